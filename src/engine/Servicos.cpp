#include "engine/Servicos.h"

#include "platform/Texto.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>
#include <vector>

namespace nmp::engine {

namespace {

constexpr const char* kSecao = "SERVICOS";
// A demo installation gets these values from the stand-in services, which
// write what they serve under their own section.
constexpr const char* kSecaoSandbox = "SANDBOX";

// Every call of the engine goes to one of these; an installation without
// one of them cannot work, whatever its profiles.
constexpr const char* kUrlsObrigatorias[] = {"URL_API",          "URL_WEB",         "URL_SERVICOS",
                                             "URL_MERCADOLIVRE", "URL_MERCADOPAGO", "URL_SKYHUB"};

struct TValor {
    std::string texto;
    const char* secao = kSecao;  // where it was found, or where it belongs when absent
};

TValor lerValor(const db::TImplantacao& imp, const char* chave)
{
    if (std::string s = imp.valor(kSecao, chave); !s.empty()) return {std::move(s), kSecao};
    if (std::string s = imp.valor(kSecaoSandbox, chave); !s.empty()) return {std::move(s), kSecaoSandbox};
    return {};
}

std::string minusculas(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool comecaCom(const std::string& s, std::string_view prefixo)
{
    return s.size() >= prefixo.size() && minusculas(s.substr(0, prefixo.size())) == prefixo;
}

// The host of "scheme://[user@]host[:port][/...]", in lower case and
// without an IPv6 literal's brackets.
std::string hostDe(const std::string& url)
{
    std::string autoridade = url.substr(url.find("://") + 3);
    autoridade = autoridade.substr(0, autoridade.find_first_of("/?#"));
    if (auto arroba = autoridade.rfind('@'); arroba != std::string::npos) autoridade.erase(0, arroba + 1);
    std::string host;
    if (!autoridade.empty() && autoridade.front() == '[')
        host = autoridade.substr(1, autoridade.find(']') - 1);
    else
        host = autoridade.substr(0, autoridade.find(':'));
    return minusculas(host);
}

std::string semColchetes(std::string host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}

// These addresses receive the maker's token, the program's secret, the
// service password and the SkyHub credentials: only TLS carries them,
// unless the deployment lists the host as one that may be reached in the
// clear (the stand-in services on loopback, a test bench).
void verificarTLS(const db::TImplantacao& imp, const char* chave, const TValor& url,
                  const std::vector<std::string>& permitidos)
{
    if (comecaCom(url.texto, "https://")) return;
    // The text of an address may carry a user and password: the messages
    // name its host only.
    if (!comecaCom(url.texto, "http://"))
        imp.recusar(url.secao, chave, "o endereço deve começar com https://.");
    const std::string host = hostDe(url.texto);
    if (!host.empty() && std::find(permitidos.begin(), permitidos.end(), host) != permitidos.end()) return;
    imp.recusar(url.secao, chave,
                "o endereço de " + (host.empty() ? std::string("(sem host)") : host) +
                    " usa http:// e levaria senhas e tokens sem criptografia; use https:// ou inclua o host em [" +
                    kSecao + "] PERMITIR_HTTP.");
}

}  // namespace

TConfigServicos TConfigServicos::ler(const db::TImplantacao& imp, const std::filesystem::path& pasta)
{
    imp.verificarArquivo();
    auto v = [&](const char* chave) { return lerValor(imp, chave).texto; };

    // [SERVICOS] PERMITIR_HTTP: hosts (names or addresses, without port,
    // separated by commas) whose service addresses may use plain http://,
    // e.g. "127.0.0.1,localhost". Read from the program's own section only:
    // sending secrets in the clear is a decision of the deployment, never
    // something the stand-in services write back. Empty: TLS everywhere.
    std::vector<std::string> permitidos;
    for (const std::string& h : texto::separar(imp.valor(kSecao, "PERMITIR_HTTP"), ','))
        if (std::string t = semColchetes(minusculas(texto::trim(h))); !t.empty()) permitidos.push_back(std::move(t));

    TConfigServicos c;
    std::string* destinos[] = {&c.urlApi, &c.urlWeb, &c.urlServicos, &c.urlMercadoLivre, &c.urlMercadoPago, &c.urlSkyHub};
    for (std::size_t i = 0; i < std::size(kUrlsObrigatorias); ++i) {
        const char* chave = kUrlsObrigatorias[i];
        TValor url = lerValor(imp, chave);
        if (url.texto.empty()) imp.recusar(kSecao, chave, "valor obrigatório não informado.");
        verificarTLS(imp, chave, url, permitidos);
        *destinos[i] = std::move(url.texto);
    }

    // Optional: without it the system's store verifies the peers.
    const TValor ca = lerValor(imp, "ARQUIVO_CA");
    c.caArquivo = ca.texto;
    if (!c.caArquivo.empty() && std::filesystem::path(c.caArquivo).is_relative())
        c.caArquivo = (pasta / c.caArquivo).string();
    if (!c.caArquivo.empty() && !std::filesystem::is_regular_file(c.caArquivo))
        imp.recusar(ca.secao, "ARQUIVO_CA", "o arquivo " + c.caArquivo + " não foi encontrado.");

    // Credentials belong to some operations only (the program's token, the
    // technician's check, SkyHub); each reports its own refusal.
    c.clienteProgramaId = v("CLIENTE_PROGRAMA_ID");
    c.clienteProgramaSegredo = v("CLIENTE_PROGRAMA_SEGREDO");
    c.skyhubChaveGerente = v("SKYHUB_CHAVE_GERENTE");
    c.skyhubUsuario = v("SKYHUB_USUARIO");
    if (c.skyhubUsuario.empty()) c.skyhubUsuario = "norvik";
    c.skyhubSenha = v("SKYHUB_SENHA");
    c.skyhubEmail = v("SKYHUB_EMAIL");
    c.skyhubApiKey = v("SKYHUB_API_KEY");
    c.senhaServico = v("SENHA_SERVICO");

    // Beyond 16 the settlement service gains nothing; fewer than 1 would stop it.
    const TValor conc = lerValor(imp, "CONCORRENCIA_PAGAMENTOS");
    if (!conc.texto.empty())
        c.concorrenciaPagamentos = int(std::clamp(
            imp.inteiro(conc.secao, "CONCORRENCIA_PAGAMENTOS", c.concorrenciaPagamentos, std::numeric_limits<int>::min(),
                         std::numeric_limits<int>::max()), 1LL, 16LL));

    // Orders written per commit, and the longest a commit waits for more.
    // One forced write to disk per order is most of a run's time; a
    // transaction of one order is still allowed (1).
    for (auto [chave, valor, maximo] : {std::tuple{"PEDIDOS_POR_TRANSACAO", &c.pedidosPorTransacao, 1000LL},
                                        std::tuple{"INTERVALO_TRANSACAO_MS", &c.intervaloTransacaoMs, 60000LL}}) {
        const TValor t = lerValor(imp, chave);
        if (!t.texto.empty())
            *valor = int(imp.inteiro(t.secao, chave, *valor, 0, maximo));
    }
    if (c.pedidosPorTransacao < 1) c.pedidosPorTransacao = 1;
    const TValor concEstoque = lerValor(imp, "CONCORRENCIA_ESTOQUE");
    if (!concEstoque.texto.empty())
        c.concorrenciaEstoque = int(imp.inteiro(concEstoque.secao, "CONCORRENCIA_ESTOQUE", c.concorrenciaEstoque, 1, 32));
    const TValor fila = lerValor(imp, "MAXIMO_FILA_PEDIDOS");
    if (!fila.texto.empty())
        c.maximoFilaPedidos = int(imp.inteiro(fila.secao, "MAXIMO_FILA_PEDIDOS", c.maximoFilaPedidos, 1, 1000000));
    const TValor pausa = lerValor(imp, "PAUSA_PUBLICACAO_MS");
    if (!pausa.texto.empty())
        c.pausaPublicacaoMs = int(imp.inteiro(pausa.secao, "PAUSA_PUBLICACAO_MS", c.pausaPublicacaoMs, 0, 600000));
    // The address is only put before a file name that the gateway answers;
    // it is published to the marketplace, so it must be a TLS address too.
    TValor imagens = lerValor(imp, "URL_IMAGENS_SKYHUB");
    if (imagens.texto.empty()) imagens.texto = c.urlWeb + "/skyhub/imagens";
    verificarTLS(imp, "URL_IMAGENS_SKYHUB", imagens, permitidos);
    c.urlImagensSkyHub = imagens.texto;
    return c;
}

}  // namespace nmp::engine
