// TikTok Shop: the token, the profile rules and the order download.

#include "engine/http/ClienteHttp.h"
#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/tiktok/Tiktok.h"

namespace nmp::marketplaces {

namespace {

using engine::THttpRequestMethod;

constexpr const char* kTamanhoPaginaTiktok = "100";

}  // namespace

std::vector<std::string> TTiktok::AvisosPerfil(const engine::TPerfilIntegracao& p) const
{
    if (p.Armazem.empty()) return {"O Armazem não foi definido para o Perfil selecionado."};
    return {};
}

TResultado<void> TTiktok::GerarTokenTiktok()
{
    engine::TIntegracao::TPedidoToken pedido;
    pedido.registroAntes = "GerarTokenNorvik - Executar";
    pedido.ler = [this](const Json& j) {
        token_.Valor = engine::exigirTexto(j, "access_token");
        token_.Expira = db::Timestamp::now().addSeconds(5 * 60);
    };
    return motor_.TokenMarketplace(pedido);
}

std::string TTiktok::getTokenTiktok()
{
    return motor_.TokenValido(token_, "getTokenTiktok", false, [this] { return GerarTokenTiktok(); });
}

void TTiktok::BaixarPedidosTiktok()
{
    const engine::TDataHora marca = motor_.Marcas().Pedidos;
    if (marcaVazia(marca)) {
        motor_.Avisar("Pedidos", mensagemMarcaVazia("no Tiktok"));
        motor_.DownloadIncompleto(mensagemMarcaVazia("no Tiktok"));
        return;
    }
    auto parar = [&](const std::string& motivo) {
        motor_.AddLogAmbos("Falha ao buscar os pedidos do Tiktok: " + motivo);
        motor_.DownloadIncompleto("Falha ao buscar os pedidos do Tiktok: " + motivo);
    };
    std::string pagina;
    int semJson = 0;
    for (;;) {
        if (tokenDaPagina(motor_, [&] { return getTokenTiktok(); }, "getTokenTiktok").empty())
            return parar("não foi possível obter o token.");
        std::string corpo = Json{{"page_size", kTamanhoPaginaTiktok},
                                 {"next_page", pagina},
                                 {"update_time_ge", marca->toUnix()},
                                 {"order_status", "AWAITING_SHIPMENT"}}
                                .dump();
        std::string resposta;
        try {
            resposta = motor_.HttpRequestAPI(THttpRequestMethod::hmPost, motor_.getURLParamsAPI("pedido"), corpo).RespStr;
        } catch (const http::ErroTransporte& x) {
            return parar(x.what());
        }
        if (resposta.empty()) return parar("resposta vazia.");
        Json j = Json::parse(resposta, nullptr, false);
        if (j.is_discarded()) {
            if (!motor_.RepetirPasso(semJson)) return parar("a resposta não é um JSON válido.");
            continue;
        }
        semJson = 0;
        if (std::string msg = textoJson(valorJson(j, {"message"})); msg != "Success") return parar(msg);
        const Json& lista = valorJson(j, {"data", "orders"});
        const Json& token = valorJson(j, {"data", "next_page_token"});
        // "Success" without the page's list and token is no page.
        if (!lista.is_array() || !token.is_string()) return parar("a resposta não traz a lista de pedidos.");
        std::vector<std::string> numeros;
        for (const auto& o : lista)
            if (std::string id = textoJson(valorJson(o, {"id"})); !id.empty()) numeros.push_back(std::move(id));
        incluirPedidosGateway(motor_, numeros);
        std::string proxima = token.get<std::string>();
        if (proxima.empty()) break;
        if (proxima == pagina) return parar("o token da próxima página não avançou.");
        pagina = proxima;
    }
    // Today's midnight: the next run asks again for everything changed today.
    motor_.AvancarMarcaPedidos(db::Timestamp::fromDate(db::Timestamp::now().date));
}

// ---- traits ------------------------------------------------------------------

const orders::TTracosMarketplace& TTiktok::TracosMarketplace()
{
    static const orders::TTracosMarketplace tracos = [] {
        orders::TTracosMarketplace t;
        t.textosStatus = {
            {"UNPAID", "Não Pago"},
            {"ON_HOLD", "Em espera"},
            {"AWAITING_SHIPMENT", "Aguardando Envio"},
            {"PARTIALLY_SHIPPING", "Envio Parcial"},
            {"AWAITING_COLLECTION", "Aguardando Coleta"},
            {"CANCEL", "Cancelado"},
            {"IN_TRANSIT", "Em trânsito"},
            {"DELIVERED", "Entregue"},
            {"COMPLETED", "Completo"},
        };
        t.textosStatusMaiusculas = {{"CANCELLED", "Cancelado"}};
        t.opcoesStatus = {{"Em espera", "ON_HOLD"},
                          {"Aguardando envio", "AWAITING_SHIPMENT"},
                          {"Envio parcial", "PARTIALLY_SHIPPING"},
                          {"Aguardando coleta", "AWAITING_COLLECTION"},
                          {"Em trânsito", "IN_TRANSIT"},
                          {"Entregue", "DELIVERED"},
                          {"Completo", "COMPLETED"},
                          {"Cancelado", "CANCELLED"}};
        t.selecionar({"Enviar Dados NFe", "Gerar Rastreio", "Atualizar Rastreio", "Salvar Etiquetas"},
                     {{"CANCELLED", "COMPLETED", "SHIPPED", "TO_CONFIRM_RECEIVE"}});
        t.operacoes = {"Enviar Dados NFe", "Gerar Rastreio", "Atualizar Rastreio", "Limpar Etiqueta"};
        // The carriers are the delivery options of the profile's warehouses,
        // and an order the seller ships takes the tracking code he types.
        t.transportadorasDosArmazens = true;
        t.vendedorInformaRastreio = true;
        return t;
    }();
    return tracos;
}

}  // namespace nmp::marketplaces
