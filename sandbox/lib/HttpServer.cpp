/*
 * A small HTTP/1.1 server over plain TCP or TLS. listen binds the socket and starts an accept
 * thread. That thread gives each connection its own thread running serve, which reads requests
 * through Stream and readRequest, passes them to the handler and writes what serialize produces.
 * Connections are kept in a list guarded by a mutex. A finished one marks itself done, and
 * reapFinished, on the accept thread, joins its thread and closes its socket. stop wakes the
 * accept thread through an eventfd, shuts down the remaining sockets and joins their threads. The
 * file also holds the request helpers for headers, query, form and multipart bodies.
 */
#include "HttpServer.h"

#include <nlohmann/json.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace nmp::sandbox {

namespace {

// A head longer than 64 KiB or a declared body larger than 64 MiB makes readRequest report Bad,
// which is answered with 400.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 64 * 1024 * 1024;
// Idle keep-alive connections end after this, so that a forgotten client
// does not pin a thread for the life of the server.
constexpr int kIdleSeconds = 30;

std::string lower(std::string_view s)
{
    std::string r(s);
    for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Blanks and tabs are removed from the front; blanks, tabs, CR and LF are removed from the end. A
// value that is all blank gives an empty string.
std::string trim(std::string_view s)
{
    auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// -1 marks a character that is not hex, so urlDecode keeps the '%' as it is.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One connection's byte stream, plain or TLS.
class Stream {
public:
    Stream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

    // Returns the number of bytes read, or 0 for end of stream, an error or a timeout alike, and
    // every caller treats 0 as closed. A plain recv is retried on EINTR. The SSL_read size is
    // capped at 2^30 so that it fits an int.
    long read(char* buf, std::size_t n)
    {
        if (ssl_) {
            int r = SSL_read(ssl_, buf, static_cast<int>(std::min<std::size_t>(n, 1 << 30)));
            return r > 0 ? r : 0;
        }
        for (;;) {
            ssize_t r = ::recv(fd_, buf, n, 0);
            if (r < 0 && errno == EINTR) continue;
            return r > 0 ? static_cast<long>(r) : 0;
        }
    }

    // Loops because send and SSL_write may take only part of the data. MSG_NOSIGNAL stops a peer
    // that hung up from raising SIGPIPE on plain sockets.
    bool write(std::string_view data)
    {
        while (!data.empty()) {
            if (ssl_) {
                int r = SSL_write(ssl_, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30)));
                if (r <= 0) return false;
                data.remove_prefix(static_cast<std::size_t>(r));
            } else {
                ssize_t r = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) return false;
                data.remove_prefix(static_cast<std::size_t>(r));
            }
        }
        return true;
    }

    // Appends to 'buf' until it holds at least 'need' bytes.
    bool fill(std::string& buf, std::size_t need)
    {
        char tmp[16384];
        while (buf.size() < need) {
            long n = read(tmp, sizeof tmp);
            if (n <= 0) return false;
            buf.append(tmp, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Bytes already in 'buf' are searched first. The call fails as a close does when 'buf' grows
    // past kMaxHead without a CRLF.
    bool readLine(std::string& buf, std::string& line)
    {
        char tmp[4096];
        std::size_t pos;
        while ((pos = buf.find("\r\n")) == std::string::npos) {
            if (buf.size() > kMaxHead) return false;
            long n = read(tmp, sizeof tmp);
            if (n <= 0) return false;
            buf.append(tmp, static_cast<std::size_t>(n));
        }
        line = buf.substr(0, pos);
        buf.erase(0, pos + 2);
        return true;
    }

private:
    int fd_;
    SSL* ssl_;
};

// Closed means the peer left or timed out and gets no reply; Bad means the request is malformed
// and is answered with 400.
enum class ReadResult { Ok, Closed, Bad };

// 'buf' carries the bytes read past one request over to the next call on the same connection, so
// pipelined requests are not lost.
ReadResult readRequest(Stream& s, std::string& buf, HttpRequest& req)
{
    char tmp[16384];
    std::size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        if (buf.size() > kMaxHead) return ReadResult::Bad;
        long n = s.read(tmp, sizeof tmp);
        if (n <= 0) return ReadResult::Closed;
        buf.append(tmp, static_cast<std::size_t>(n));
    }
    std::string head = buf.substr(0, end);
    buf.erase(0, end + 4);

    std::size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    auto sp1 = requestLine.find(' ');
    // The method and version are split at the first and the last space, so the target may hold
    // spaces: "GET /a b HTTP/1.1" gives the target "/a b".
    auto sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return ReadResult::Bad;
    req.method = requestLine.substr(0, sp1);
    req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    req.version = requestLine.substr(sp2 + 1);
    if (req.version.rfind("HTTP/1.", 0) != 0 || req.target.empty()) return ReadResult::Bad;

    // Each header line needs a colon that is not its first character. Repeated headers are all
    // kept in order, and header() returns the first.
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        std::size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string line = head.substr(pos, e - pos);
        pos = e + 2;
        auto colon = line.find(':');
        if (colon == std::string::npos || colon == 0) return ReadResult::Bad;
        req.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
    }

    std::string target = req.target;
    if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
        auto slash = target.find('/', target.find("//") + 2);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    auto q = target.find('?');
    // The path is percent-decoded but keeps '+'. The query stays raw and is decoded on each lookup
    // by parseUrlEncoded.
    req.path = urlDecode(target.substr(0, q), false);
    req.query = q == std::string::npos ? std::string() : target.substr(q + 1);

    // A chunked body takes precedence, and Content-Length is then ignored.
    bool chunked = lower(req.header("Transfer-Encoding")).find("chunked") != std::string::npos;
    std::size_t length = 0;
    if (!chunked && req.hasHeader("Content-Length")) {
        try {
            // stoull stops at the first character that is not a digit, so "12abc" is read as 12.
            length = std::stoull(req.header("Content-Length"));
        } catch (const std::exception&) {
            // The cause is the header itself: the client is told so (400).
            return ReadResult::Bad;
        }
        if (length > kMaxBody) return ReadResult::Bad;
    }
    // 100 Continue is sent only when no body bytes came with the head, so a client that has
    // already started sending is not told to go on.
    if ((chunked || length > 0) && buf.empty() && iequals(req.header("Expect"), "100-continue"))
        if (!s.write("HTTP/1.1 100 Continue\r\n\r\n")) return ReadResult::Closed;

    if (chunked) {
        for (;;) {
            std::string line;
            if (!s.readLine(buf, line)) return ReadResult::Closed;
            std::size_t size = 0;
            try {
                // Chunk extensions after ';' are dropped. The size is hexadecimal: "1a" is 26
                // bytes.
                size = std::stoull(line.substr(0, line.find(';')), nullptr, 16);
            } catch (const std::exception&) {
                // A chunk size that is no number: the client is told (400).
                return ReadResult::Bad;
            }
            // A chunk of size zero ends the body. Trailer lines are read and thrown away up to the
            // blank line.
            if (size == 0) {
                do {
                    if (!s.readLine(buf, line)) return ReadResult::Closed;
                } while (!line.empty());
                break;
            }
            if (req.body.size() + size > kMaxBody) return ReadResult::Bad;
            // size + 2 covers the CRLF after the chunk data, which is erased without being
            // checked.
            if (!s.fill(buf, size + 2)) return ReadResult::Closed;
            req.body.append(buf, 0, size);
            buf.erase(0, size + 2);
        }
    } else if (length > 0) {
        if (!s.fill(buf, length)) return ReadResult::Closed;
        req.body = buf.substr(0, length);
        buf.erase(0, length);
    }
    return ReadResult::Ok;
}

// Any Content-Length or Connection the handler set is dropped and written again from the real body
// and the close decision.
std::string serialize(const HttpRequest& req, const HttpResponse& res, bool close)
{
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reasonPhrase(res.status) + "\r\n";
    for (const auto& [k, v] : res.headers) {
        if (iequals(k, "Content-Length") || iequals(k, "Connection")) continue;
        out += k + ": " + v + "\r\n";
    }
    // 1xx, 204 and 304 replies carry neither a body nor a Content-Length. A HEAD request gets the
    // Content-Length of the body but not its bytes.
    bool noBody = res.status == 204 || res.status == 304 || res.status < 200;
    if (!noBody) out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    if (!noBody && req.method != "HEAD") out += res.body;
    return out;
}

void ignoreSigpipe()
{
    // TLS writes go through write(2); a peer that hung up must not kill the
    // process that hosts the stand-ins.
    struct sigaction current {};
    // Only the default action is replaced, so a handler the host process installed stays in place.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGPIPE, &ign, nullptr);
    }
}

}  // namespace

bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string urlDecode(std::string_view s, bool plusIsSpace)
{
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // A '%' needs two more characters that are both hex; otherwise it is copied as it is, so
        // "%zz" and a trailing "%4" stay literal.
        if (c == '%' && i + 2 < s.size()) {
            int h = hexValue(s[i + 1]), l = hexValue(s[i + 2]);
            if (h >= 0 && l >= 0) {
                r.push_back(static_cast<char>(h * 16 + l));
                i += 2;
                continue;
            }
        }
        r.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return r;
}

std::vector<std::pair<std::string, std::string>> parseUrlEncoded(std::string_view s)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t pos = 0;
    // The '<=' lets the last item, after the final '&', be read. Empty items, as in "a=1&&b=2",
    // are skipped.
    while (pos <= s.size()) {
        std::size_t amp = s.find('&', pos);
        if (amp == std::string_view::npos) amp = s.size();
        std::string_view item = s.substr(pos, amp - pos);
        if (!item.empty()) {
            auto eq = item.find('=');
            if (eq == std::string_view::npos)
                out.emplace_back(urlDecode(item, true), std::string());
            else
                out.emplace_back(urlDecode(item.substr(0, eq), true), urlDecode(item.substr(eq + 1), true));
        }
        pos = amp + 1;
    }
    return out;
}

std::string HttpRequest::header(std::string_view name) const
{
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return {};
}

bool HttpRequest::hasHeader(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

// The query is parsed again on each call. The first match wins, and both an absent key and "key="
// give an empty string, which hasQuery tells apart.
std::string HttpRequest::queryValue(std::string_view key) const
{
    for (const auto& [k, v] : parseUrlEncoded(query))
        if (k == key) return v;
    return {};
}

bool HttpRequest::hasQuery(std::string_view key) const
{
    auto items = parseUrlEncoded(query);
    return std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.first == key; });
}

std::string HttpRequest::formValue(std::string_view key) const
{
    for (const auto& [k, v] : parseUrlEncoded(body))
        if (k == key) return v;
    return {};
}

bool HttpRequest::hasForm(std::string_view key) const
{
    auto items = parseUrlEncoded(body);
    return std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.first == key; });
}

namespace {

// Value of a parameter of a header such as 'multipart/form-data; boundary=x'
// or 'form-data; name="imagem"; filename="a.jpg"'.
std::string headerParam(std::string_view value, std::string_view param)
{
    std::size_t pos = 0;
    // The segment before the first ';' (the media type or disposition) is never matched. A quoted
    // value ends at the next quote, with no escapes. An unquoted one ends at the next ';'.
    while ((pos = value.find(';', pos)) != std::string_view::npos) {
        ++pos;
        while (pos < value.size() && value[pos] == ' ') ++pos;
        auto eq = value.find('=', pos);
        if (eq == std::string_view::npos) break;
        if (iequals(trim(value.substr(pos, eq - pos)), param)) {
            std::string_view v = value.substr(eq + 1);
            if (!v.empty() && v.front() == '"') {
                auto close = v.find('"', 1);
                return std::string(v.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            }
            return trim(v.substr(0, v.find(';')));
        }
    }
    return {};
}

}  // namespace

// Not multipart, or no boundary, gives an empty list. Parsing stops at the closing delimiter or at
// the first broken structure, and the parts read so far are kept.
std::vector<MultipartPart> HttpRequest::multipart() const
{
    std::vector<MultipartPart> parts;
    std::string ct = header("Content-Type");
    if (lower(ct).rfind("multipart/form-data", 0) != 0) return parts;
    std::string boundary = headerParam(ct, "boundary");
    if (boundary.empty()) return parts;
    const std::string delim = "--" + boundary;
    std::size_t pos = body.find(delim);
    while (pos != std::string::npos) {
        pos += delim.size();
        if (body.compare(pos, 2, "--") == 0) break;
        if (body.compare(pos, 2, "\r\n") != 0) break;
        pos += 2;
        std::size_t headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == std::string::npos) break;
        MultipartPart part;
        std::string head = body.substr(pos, headEnd - pos);
        std::size_t hp = 0;
        // The '<=' lets the last head line be read. Lines without a colon are ignored.
        while (hp <= head.size()) {
            std::size_t e = head.find("\r\n", hp);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(hp, e - hp);
            auto colon = line.find(':');
            if (colon != std::string::npos) part.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
            hp = e + 2;
        }
        for (const auto& [k, v] : part.headers) {
            if (iequals(k, "Content-Disposition")) {
                part.name = headerParam(v, "name");
                part.filename = headerParam(v, "filename");
            } else if (iequals(k, "Content-Type")) {
                part.contentType = v;
            }
        }
        std::size_t dataStart = headEnd + 4;
        // A part counts only if another delimiter follows it, so a cut-off last part is dropped.
        std::size_t next = body.find("\r\n" + delim, dataStart);
        if (next == std::string::npos) break;
        part.data = body.substr(dataStart, next - dataStart);
        parts.push_back(std::move(part));
        // pos is left at the next delimiter, so the next turn checks for "--" or CRLF after it.
        pos = next + 2;
    }
    return parts;
}

// Replaces the value of the first header with a case-insensitive name match; otherwise it adds a
// new header.
void HttpResponse::setHeader(const std::string& name, const std::string& value)
{
    for (auto& [k, v] : headers)
        if (iequals(k, name)) {
            v = value;
            return;
        }
    headers.emplace_back(name, value);
}

void HttpResponse::setJson(int s, const std::string& text)
{
    status = s;
    setHeader("Content-Type", "application/json; charset=utf-8");
    body = text;
}

const char* reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Any status not listed still gets a reason phrase, so the status line stays well formed.
    default: return "Status";
    }
}

HttpServer::HttpServer(Handler handler, SSL_CTX* tls) : handler_(std::move(handler)), tls_(tls) {}

HttpServer::~HttpServer() { stop(); }

int HttpServer::listen(const std::string& host, int port)
{
    // Only the first address getaddrinfo returns is bound. The port that getsockname reports is
    // returned, so asking for port 0 tells the caller which port the system chose.
    if (listenFd_ >= 0) throw std::logic_error("servidor já iniciado");
    ignoreSigpipe();

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res); rc != 0)
        throw std::runtime_error("endereço inválido " + host + ": " + gai_strerror(rc));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(res, freeaddrinfo);

    int fd = ::socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    // SO_REUSEADDR lets a restarted server bind while old connections on the port are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, res->ai_addr, res->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
        int err = errno;
        ::close(fd);
        throw std::runtime_error("não foi possível escutar em " + host + ":" + service + ": " + std::strerror(err));
    }
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    // stop writes to this eventfd to wake the poll in acceptLoop at once.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        ::close(fd);
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    }
    listenFd_ = fd;
    stopping_ = false;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return port_;
}

void HttpServer::acceptLoop()
{
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // The one-second poll timeout makes reapFinished run at least once a second, even when no
        // connections arrive.
        int r = ::poll(fds, 2, 1000);
        if (r < 0 && errno != EINTR) break;
        reapFinished();
        if (stopping_ || fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // A read or write blocked for 30 seconds fails. Stream reports this as 0 or false, which
        // ends the connection.
        timeval tv{kIdleSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_unique<Connection>();
        conn->fd = fd;
        conn->number = ++accepted_;
        Connection* c = conn.get();
        // The lock is held until c->thread has been assigned, so reapFinished cannot join or erase
        // the entry while the thread object is still being set. The raw pointer stays valid
        // because the list owns the Connection until it is reaped.
        std::lock_guard lock(connMutex_);
        connections_.push_back(std::move(conn));
        c->thread = std::thread([this, c] { serve(*c); });
    }
}

// Only connections marked done are touched, so the joins return almost at once. The sockets are
// closed here, not in serve.
void HttpServer::reapFinished()
{
    std::lock_guard lock(connMutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->done) {
            if ((*it)->thread.joinable()) (*it)->thread.join();
            ::close((*it)->fd);
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void HttpServer::serve(Connection& c)
{
    // The fd stays open until the reaper closes it, so that stop() can shut
    // it down without racing against a reused descriptor number.
    SSL* ssl = nullptr;
    if (tls_) {
        ssl = SSL_new(tls_);
        // If the TLS setup or handshake fails, the socket is shut down without any HTTP reply.
        if (!ssl || SSL_set_fd(ssl, c.fd) != 1 || SSL_accept(ssl) != 1) {
            ERR_clear_error();
            if (ssl) SSL_free(ssl);
            ::shutdown(c.fd, SHUT_RDWR);
            c.done = true;
            return;
        }
    }
    sockaddr_storage peer{};
    socklen_t plen = sizeof peer;
    // The numeric address of the peer, left empty when it cannot be read.
    char host[NI_MAXHOST] = "";
    if (getpeername(c.fd, reinterpret_cast<sockaddr*>(&peer), &plen) == 0)
        getnameinfo(reinterpret_cast<sockaddr*>(&peer), plen, host, sizeof host, nullptr, 0, NI_NUMERICHOST);

    Stream stream(c.fd, ssl);
    std::string buf;
    bool cleanClose = true;
    // stopping_ is checked between requests, so a stop ends keep-alive loops after the current
    // reply.
    while (!stopping_) {
        HttpRequest req;
        req.tls = ssl != nullptr;
        req.remoteAddress = host;
        req.connection = c.number;
        ReadResult rr = readRequest(stream, buf, req);
        if (rr == ReadResult::Closed) break;
        if (rr == ReadResult::Bad) {
            HttpResponse bad;
            bad.setJson(400, R"({"message":"Requisição HTTP malformada."})");
            // A malformed request is answered and the connection is always closed, because the
            // rest of 'buf' can no longer be framed.
            stream.write(serialize(req, bad, true));
            break;
        }
        HttpResponse res;
        try {
            handler_(req, res);
        } catch (const std::exception& e) {
            // The test that met it reads the cause in the reply.
            res = HttpResponse{};
            res.setJson(500, nlohmann::json{{"message", std::string("Erro interno do sandbox: ") + e.what()}}.dump());
        } catch (...) {
            // Something that is no std::exception carries no text to pass on.
            res = HttpResponse{};
            res.setJson(500, std::string(R"({"message":"Erro interno do sandbox: exceção desconhecida."})"));
        }
        // drop lets the handler end the connection without writing any reply.
        if (res.drop) break;
        // The connection closes on an explicit "Connection: close", or for HTTP/1.0 unless the
        // client asked for keep-alive.
        bool close = iequals(req.header("Connection"), "close") ||
                     (req.version == "HTTP/1.0" && !iequals(req.header("Connection"), "keep-alive"));
        if (!stream.write(serialize(req, res, close))) {
            cleanClose = false;
            break;
        }
        if (close) break;
    }
    if (ssl) {
        // SSL_shutdown is sent only when the last write succeeded, since the peer may already be
        // gone.
        if (cleanClose) SSL_shutdown(ssl);
        SSL_free(ssl);
        ERR_clear_error();
    }
    ::shutdown(c.fd, SHUT_RDWR);
    c.done = true;
}

void HttpServer::stop()
{
    // listenFd_ below 0 means not listening, so calling stop twice, or after a failed listen, does
    // nothing.
    if (listenFd_ < 0) return;
    stopping_ = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(wakeFd_, &one, sizeof one);
    // The accept thread is joined first, so no new connection can join the list after it is
    // swapped out.
    if (acceptThread_.joinable()) acceptThread_.join();
    ::close(listenFd_);
    ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
    std::list<std::unique_ptr<Connection>> conns;
    {
        std::lock_guard lock(connMutex_);
        conns.swap(connections_);
    }
    // Shutting down every socket before joining makes a blocked recv or SSL_read return, so each
    // serve loop ends and its join completes.
    for (auto& c : conns) ::shutdown(c->fd, SHUT_RDWR);
    for (auto& c : conns) {
        if (c->thread.joinable()) c->thread.join();
        ::close(c->fd);
    }
}

}  // namespace nmp::sandbox
