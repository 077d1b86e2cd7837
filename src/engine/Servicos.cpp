#include "engine/Servicos.h"

#include <algorithm>
#include <exception>
#include <string>

namespace nmp::engine {

TConfigServicos TConfigServicos::ler(const db::TImplantacao& imp, const std::filesystem::path& pasta)
{
    auto v = [&](const char* chave) {
        std::string s = imp.valor("SERVICOS", chave);
        return s.empty() ? imp.valor("SANDBOX", chave) : s;
    };
    TConfigServicos c;
    c.urlApi = v("URL_API");
    c.urlWeb = v("URL_WEB");
    c.urlServicos = v("URL_SERVICOS");
    c.urlMercadoLivre = v("URL_MERCADOLIVRE");
    c.urlMercadoPago = v("URL_MERCADOPAGO");
    c.urlSkyHub = v("URL_SKYHUB");
    c.caArquivo = v("ARQUIVO_CA");
    if (!c.caArquivo.empty() && std::filesystem::path(c.caArquivo).is_relative())
        c.caArquivo = (pasta / c.caArquivo).string();
    c.clienteProgramaId = v("CLIENTE_PROGRAMA_ID");
    c.clienteProgramaSegredo = v("CLIENTE_PROGRAMA_SEGREDO");
    c.skyhubChaveGerente = v("SKYHUB_CHAVE_GERENTE");
    c.skyhubUsuario = v("SKYHUB_USUARIO");
    if (c.skyhubUsuario.empty()) c.skyhubUsuario = "norvik";
    c.skyhubSenha = v("SKYHUB_SENHA");
    c.skyhubEmail = v("SKYHUB_EMAIL");
    c.skyhubApiKey = v("SKYHUB_API_KEY");
    c.senhaServico = v("SENHA_SERVICO");
    try {
        if (std::string n = v("CONCORRENCIA_PAGAMENTOS"); !n.empty()) c.concorrenciaPagamentos = std::clamp(std::stoi(n), 1, 16);
    } catch (const std::exception&) {
        // Not a number: the default stays.
    }
    return c;
}

}  // namespace nmp::engine
