#pragma once
// A small HTTP/1.1 server for the stand-in services, plain or over TLS.
//
// Written here instead of taken from a library because the stand-ins must be
// able to misbehave on purpose: close a connection without a byte of reply,
// answer with an empty or broken body, and keep the request exactly as it
// arrived (raw target, headers in order and spelling) for the tests.
//
// Lifetime: listen() starts an accept thread and one thread per connection;
// stop() (also run by the destructor) closes the listener, shuts down every
// open connection and joins all threads. The handler runs on connection
// threads, so it must be safe to call concurrently.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace nmp::sandbox {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// Case-insensitive comparison of header names and similar tokens.
bool iequals(std::string_view a, std::string_view b);

/// Percent-decoding; 'plusIsSpace' for form and query values.
std::string urlDecode(std::string_view s, bool plusIsSpace);

/// "a=1&b=2" split and decoded, in order, repeated keys kept.
std::vector<std::pair<std::string, std::string>> parseUrlEncoded(std::string_view s);

struct MultipartPart {
    std::string name, filename, contentType;
    HeaderList headers;
    std::string data;
};

struct HttpRequest {
    std::string method;
    std::string target;  ///< as sent: path and query, percent-encoded
    std::string path;    ///< decoded path, without the query
    std::string query;   ///< raw query text after '?', without the '?'
    std::string version; ///< "HTTP/1.1"
    HeaderList headers;  ///< in arrival order, names as spelled by the client
    std::string body;    ///< de-chunked
    bool tls = false;
    std::string remoteAddress;
    /// Which accepted connection carried the request (1, 2, ... per server):
    /// how a test sees whether a client kept its connections.
    std::uint64_t connection = 0;

    /// First header of that name (case-insensitive), or empty.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    /// First query parameter of that key, decoded; std::string() when absent.
    std::string queryValue(std::string_view key) const;
    bool hasQuery(std::string_view key) const;
    /// Form field from an url-encoded body (whatever the content type says:
    /// some clients send a header "ContentType" instead of "Content-Type").
    std::string formValue(std::string_view key) const;
    bool hasForm(std::string_view key) const;
    /// Parts of a multipart/form-data body (empty for any other body).
    std::vector<MultipartPart> multipart() const;
};

struct HttpResponse {
    int status = 200;
    HeaderList headers;
    std::string body;
    /// Close the connection without sending anything.
    bool drop = false;

    void setHeader(const std::string& name, const std::string& value);
    void setJson(int status, const std::string& text);
};

const char* reasonPhrase(int status);

class HttpServer {
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

    /// 'tls' (not owned, may be null) must outlive the server.
    HttpServer(Handler handler, SSL_CTX* tls);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    /// Binds and starts accepting; port 0 picks a free one. Returns the port.
    int listen(const std::string& host, int port);
    void stop();
    int port() const { return port_; }
    bool tls() const { return tls_ != nullptr; }

private:
    struct Connection {
        int fd = -1;
        std::uint64_t number = 0;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    void serve(Connection& c);
    void reapFinished();

    Handler handler_;
    SSL_CTX* tls_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::uint64_t accepted_ = 0;  // the accept thread's own count
    std::thread acceptThread_;
    std::mutex connMutex_;
    std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace nmp::sandbox
