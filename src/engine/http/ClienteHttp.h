#pragma once
// HTTP over libcurl: one client owns one connection handle, so consecutive
// requests to the same host reuse the connection (keep-alive). TLS 1.2 or
// newer, always with the peer verified — against the system's store or the
// CA file of the installation.
//
// A response with any HTTP status is a TResposta; only transport failures
// (no connection, time-out, TLS refused, dropped connection) throw
// ErroTransporte. Error texts never carry the query string of the URL, where
// tokens travel.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nmp::http {

using TCabecalhos = std::vector<std::pair<std::string, std::string>>;

struct TParteMultipart {
    std::string nome;
    std::string arquivo;       // file name sent with the part
    std::string tipo;          // content type
    std::string dados;
};

struct TRequisicao {
    /// It changes something at the other side (creates, uploads, ships,
    /// sets stock): once it may have arrived it is never sent again blindly.
    bool alteraEstado = false;
    std::string metodo = "GET";
    std::string url;
    TCabecalhos cabecalhos;                   // an empty value suppresses that header
    std::string corpo;                        // sent for POST and PUT
    std::vector<TParteMultipart> multipart;   // when not empty, the body is this form
    long tempoConexaoMs = 10000;
    long tempoRespostaMs = 30000;             // whole transfer; 0 = no limit
};

struct TResposta {
    long status = 0;
    std::string corpo;
    TCabecalhos cabecalhos;
    std::string cabecalho(std::string_view nome) const;  // case-insensitive, first match
};

class ErroTransporte : public std::runtime_error {
public:
    ErroTransporte(const std::string& mensagem, int codigoCurl, bool talvezEntregue = true)
        : std::runtime_error(mensagem), codigo_(codigoCurl), talvezEntregue_(talvezEntregue) {}
    int codigoCurl() const { return codigo_; }
    bool tempoEsgotado() const;
    /// Whether any of the request left this machine, so that the other side
    /// may have acted on it although no reply came back (false: refused
    /// connection, unknown host, failed handshake, nothing sent).
    bool talvezEntregue() const { return talvezEntregue_; }

private:
    int codigo_;
    bool talvezEntregue_;
};

/// An HTTP status that the calling routine treats as a failure.
class ErroHttp : public std::runtime_error {
public:
    ErroHttp(long status, const std::string& mensagem) : std::runtime_error(mensagem), status_(status) {}
    long status() const { return status_; }

private:
    long status_;
};

class TClienteHttp {
public:
    /// 'caArquivo' empty: the system's certificate store.
    explicit TClienteHttp(std::string caArquivo = {});
    ~TClienteHttp();
    TClienteHttp(TClienteHttp&&) noexcept;
    TClienteHttp& operator=(TClienteHttp&&) noexcept;
    TClienteHttp(const TClienteHttp&) = delete;
    TClienteHttp& operator=(const TClienteHttp&) = delete;

    TResposta enviar(const TRequisicao& req);
    const std::string& caArquivo() const { return ca_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string ca_;
};

/// Percent-encodes a URL component (RFC 3986 unreserved characters kept).
std::string codificarUrl(std::string_view texto);
/// "a=1&b=2", names and values URL-encoded, in the given order.
std::string formulario(const std::vector<std::pair<std::string, std::string>>& campos);
/// The URL without its query string, for messages and logs.
std::string urlSemConsulta(std::string_view url);

}  // namespace nmp::http
