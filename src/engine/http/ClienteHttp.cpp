#include "engine/http/ClienteHttp.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace nmp::http {

namespace {

void iniciarCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t escreverCorpo(char* p, std::size_t tam, std::size_t n, void* dest)
{
    static_cast<std::string*>(dest)->append(p, tam * n);
    return tam * n;
}

std::size_t escreverCabecalho(char* p, std::size_t tam, std::size_t n, void* dest)
{
    std::string linha(p, tam * n);
    auto* cab = static_cast<TCabecalhos*>(dest);
    if (linha.rfind("HTTP/", 0) == 0) {
        cab->clear();  // a new response (after 100-continue) starts over
        return tam * n;
    }
    auto dois = linha.find(':');
    if (dois != std::string::npos) {
        std::string nome = linha.substr(0, dois);
        std::string valor = linha.substr(dois + 1);
        auto b = valor.find_first_not_of(" \t");
        auto e = valor.find_last_not_of(" \t\r\n");
        valor = b == std::string::npos ? std::string() : valor.substr(b, e - b + 1);
        cab->emplace_back(std::move(nome), std::move(valor));
    }
    return tam * n;
}

// One owner per curl resource, each with its own release.
struct FimEasy {
    void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct FimLista {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
struct FimMime {
    void operator()(curl_mime* m) const noexcept { curl_mime_free(m); }
};
using CurlEasy = std::unique_ptr<CURL, FimEasy>;
using ListaCabecalhos = std::unique_ptr<curl_slist, FimLista>;
using FormularioMime = std::unique_ptr<curl_mime, FimMime>;

// curl_slist_append leaves the list as it was when it fails.
void acrescentar(ListaCabecalhos& lista, const std::string& linha)
{
    curl_slist* cabeca = curl_slist_append(lista.get(), linha.c_str());
    if (!cabeca) throw ErroTransporte("Falha ao montar os cabeçalhos da requisição.", CURLE_OUT_OF_MEMORY);
    (void)lista.release();
    lista.reset(cabeca);
}

// The handle keeps pointers to one request's header list, form, error
// buffer and reply; they end with the request, so the handle forgets them
// first. Resetting keeps the connection cache.
class EsquecerRequisicao {
public:
    explicit EsquecerRequisicao(CURL* c) : c_(c) {}
    ~EsquecerRequisicao() { curl_easy_reset(c_); }
    EsquecerRequisicao(const EsquecerRequisicao&) = delete;
    EsquecerRequisicao& operator=(const EsquecerRequisicao&) = delete;

private:
    CURL* c_;
};

bool iguais(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The host a request goes to, as its certificate must name it: without the
// brackets of an IPv6 address. Empty when the URL does not parse.
std::string hostDaUrl(const std::string& url)
{
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
    char* host = nullptr;
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return {};
    std::string h = host;
    curl_free(host);
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return h;
}

// The peer's certificate must name the host among its subject alternative
// names: the library's own check still falls back to the subject's CN,
// which current clients refuse. The check is put into the chain
// verification, so a certificate without the name fails the handshake.
CURLcode exigirNomeAlternativo(CURL*, void* contexto, void* dados)
{
    const std::string& host = *static_cast<const std::string*>(dados);
    X509_VERIFY_PARAM* p = SSL_CTX_get0_param(static_cast<SSL_CTX*>(contexto));
    X509_VERIFY_PARAM_set_hostflags(p, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    // An address is matched against the IP names, a name against the DNS names.
    if (X509_VERIFY_PARAM_set1_ip_asc(p, host.c_str()) == 1) return CURLE_OK;
    return X509_VERIFY_PARAM_set1_host(p, host.c_str(), host.size()) == 1 ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

}  // namespace

bool ErroTransporte::tempoEsgotado() const { return codigo_ == CURLE_OPERATION_TIMEDOUT; }

std::string TResposta::cabecalho(std::string_view nome) const
{
    for (const auto& [n, v] : cabecalhos)
        if (iguais(n, nome)) return v;
    return {};
}

struct TClienteHttp::Impl {
    CurlEasy curl;
};

TClienteHttp::TClienteHttp(std::string caArquivo) : impl_(std::make_unique<Impl>()), ca_(std::move(caArquivo))
{
    iniciarCurl();
    impl_->curl.reset(curl_easy_init());
    if (!impl_->curl) throw ErroTransporte("Falha ao iniciar o cliente HTTP.", CURLE_FAILED_INIT);
}

TClienteHttp::~TClienteHttp() = default;
TClienteHttp::TClienteHttp(TClienteHttp&&) noexcept = default;
TClienteHttp& TClienteHttp::operator=(TClienteHttp&&) noexcept = default;

TResposta TClienteHttp::enviar(const TRequisicao& req)
{
    CURL* c = impl_->curl.get();
    // Declared before the guard: the handle forgets them before they end.
    TResposta resp;
    char erro[CURL_ERROR_SIZE] = {0};
    ListaCabecalhos lista;
    FormularioMime mime;
    const std::string host = hostDaUrl(req.url);
    EsquecerRequisicao esquecer(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, req.tempoConexaoMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, req.tempoRespostaMs);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    // On a reused connection the library sends a request again by itself
    // when the connection turns out closed without a reply; a change must
    // not go twice, so it takes a connection of its own.
    if (req.alteraEstado) curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, exigirNomeAlternativo);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &host);
    if (!ca_.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_.c_str());
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // gzip/deflate replies are inflated
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, escreverCorpo);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &resp.corpo);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, escreverCabecalho);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &resp.cabecalhos);

    bool temAccept = false;
    for (const auto& [n, v] : req.cabecalhos) {
        // "Name:" with nothing after it keeps curl from sending its own default.
        acrescentar(lista, v.empty() ? n + ":" : n + ": " + v);
        if (iguais(n, "Accept")) temAccept = true;
    }
    if (!temAccept) acrescentar(lista, "Accept: */*");
    // No "Expect: 100-continue" round trip on large bodies.
    acrescentar(lista, "Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, lista.get());

    if (!req.multipart.empty()) {
        mime.reset(curl_mime_init(c));
        if (!mime) throw ErroTransporte("Falha ao montar o formulário da requisição.", CURLE_OUT_OF_MEMORY);
        for (const auto& p : req.multipart) {
            curl_mimepart* part = curl_mime_addpart(mime.get());
            if (!part) throw ErroTransporte("Falha ao montar o formulário da requisição.", CURLE_OUT_OF_MEMORY);
            curl_mime_name(part, p.nome.c_str());
            curl_mime_data(part, p.dados.data(), p.dados.size());
            if (!p.arquivo.empty()) curl_mime_filename(part, p.arquivo.c_str());
            if (!p.tipo.empty()) curl_mime_type(part, p.tipo.c_str());
        }
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
        if (req.metodo != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.metodo.c_str());
    } else if (req.metodo == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (req.metodo == "POST" || req.metodo == "PUT") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.corpo.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.corpo.size()));
        if (req.metodo == "PUT") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.metodo.c_str());
    }

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        std::string detalhe = *erro ? erro : curl_easy_strerror(rc);
        // Bytes of the request handed to the connection: none means the
        // other side cannot have seen it.
        long enviados = 0;
        curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &enviados);
        throw ErroTransporte("Falha na comunicação com " + urlSemConsulta(req.url) + ": " + detalhe, int(rc),
                             enviados > 0);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
    return resp;
}

std::string codificarUrl(std::string_view t)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : t) {
        if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
            out.push_back(char(ch));
        } else {
            out.push_back('%');
            out.push_back(hex[ch >> 4]);
            out.push_back(hex[ch & 15]);
        }
    }
    return out;
}

std::string formulario(const std::vector<std::pair<std::string, std::string>>& campos)
{
    std::string out;
    for (const auto& [n, v] : campos) {
        if (!out.empty()) out += '&';
        out += codificarUrl(n) + "=" + codificarUrl(v);
    }
    return out;
}

std::string urlSemConsulta(std::string_view url)
{
    auto q = url.find('?');
    return std::string(url.substr(0, q));
}

}  // namespace nmp::http
