// Shopee order download: the orders changed since the profile's mark, in
// 15-day windows read page by page along the gateway's cursor.

#include "engine/http/ClienteHttp.h"
#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/shopee/Shopee.h"

#include <future>

namespace nmp::marketplaces {

namespace {

using engine::THttpRequestMethod;

constexpr int kDiasJanelaShopee = 15;
constexpr const char* kTamanhoPaginaShopee = "100";

enum class TFimJanela { Lida, Falhou, SemToken };

// One Shopee window, page by page along the reply's cursor.
TFimJanela janelaShopee(TShopee& shopee, engine::TIntegracao& e, const db::Timestamp& inicio, const db::Timestamp& fim)
{
    const std::string periodo = textoData(inicio) + " a " + textoData(fim);
    auto falha = [&](const std::string& motivo) {
        e.AddLogAmbos("Falha ao buscar os pedidos da Shopee de " + periodo + ": " + motivo);
        return TFimJanela::Falhou;
    };
    auto pedir = [&e, &inicio, &fim](const std::string& offset) {
        std::string corpo = Json{{"pageSize", kTamanhoPaginaShopee},
                                 {"offset", offset},
                                 {"timeFrom", std::to_string(inicio.toUnix())},
                                 {"timeTo", std::to_string(fim.toUnix())}}
                                .dump();
        return e.HttpRequestAPI(THttpRequestMethod::hmPost, e.getURLParamsAPI("pedido"), corpo);
    };
    // The next page is asked for while this one is staged: the request
    // (HTTP only, on the engine's connection) runs beside the database work
    // of this thread, and a download costs about its requests' time.
    std::future<engine::THttpResp> adiantada;
    std::string cursor;
    int semJson = 0;
    for (;;) {
        engine::THttpResp r;
        try {
            if (adiantada.valid()) {
                r = adiantada.get();
            } else {
                if (tokenDaPagina(e, [&] { return shopee.getTokenShopee(); }, "getTokenShopee").empty())
                    return TFimJanela::SemToken;
                r = pedir(cursor);
            }
        } catch (const http::ErroTransporte& x) {
            return falha(x.what());
        }
        const std::string& resposta = r.RespStr;
        if (resposta.empty()) return falha("resposta vazia.");
        Json j = Json::parse(resposta, nullptr, false);
        if (j.is_discarded()) {
            if (!e.RepetirPasso(semJson)) return falha("a resposta não é um JSON válido.");
            continue;
        }
        semJson = 0;
        if (std::string msg = textoJson(valorJson(j, {"message"})); !msg.empty()) return falha(msg);
        // Only a successful reply that holds the page counts as read: "{}",
        // an error status or a page without its list would move the mark
        // past orders never seen.
        if (r.StatusCode < 200 || r.StatusCode >= 300)
            return falha("HTTP " + std::to_string(r.StatusCode) + ": " + resposta.substr(0, 200));
        const Json& lista = valorJson(j, {"response", "order_list"});
        const Json& mais = valorJson(j, {"response", "more"});
        if (!lista.is_array() || !mais.is_boolean()) return falha("a resposta não traz a lista de pedidos.");
        std::vector<std::string> numeros;
        for (const auto& o : lista) {
            numeros.push_back(textoJson(valorJson(o, {"order_sn"})));
            if (numeros.back().empty()) return falha("pedido sem número na lista.");
        }
        const bool ultima = !mais.get<bool>();
        if (!ultima) {
            std::string proximo = textoJson(valorJson(j, {"response", "next_cursor"}));
            // A cursor that does not move would bring the same page forever.
            if (proximo.empty() || proximo == cursor) return falha("o cursor da próxima página não avançou.");
            cursor = std::move(proximo);
            if (tokenDaPagina(e, [&] { return shopee.getTokenShopee(); }, "getTokenShopee").empty())
                return TFimJanela::SemToken;
            adiantada = std::async(std::launch::async, pedir, cursor);
        }
        incluirPedidosGateway(e, numeros);
        if (ultima) return TFimJanela::Lida;
    }
}

}  // namespace

void TShopee::BaixarPedidosShopee()
{
    int falhasSeguidas = 0;
    for (;;) {
        const engine::TDataHora& marca = motor_.Marcas().Pedidos;
        if (marcaVazia(marca)) {
            motor_.Avisar("Pedidos", mensagemMarcaVazia("na Shopee"));
            motor_.DownloadIncompleto(mensagemMarcaVazia("na Shopee"));
            return;
        }
        // The mark is kept in UTC, as the marketplace counts its windows.
        const db::Timestamp inicio = *marca;
        const db::Timestamp agora = agoraUtc();
        db::Timestamp fim = inicio.addDays(kDiasJanelaShopee);
        const bool ultima = fim >= agora;
        if (ultima) fim = agora;
        if (fim <= inicio) return;
        switch (janelaShopee(*this, motor_, inicio, fim)) {
            case TFimJanela::SemToken:
                motor_.DownloadIncompleto("Não foi possível obter o token da Shopee (veja MPErrorLog.log).");
                return;
            case TFimJanela::Lida:
                motor_.AvancarMarcaPedidos(fim);
                falhasSeguidas = 0;
                if (ultima) return;
                break;
            case TFimJanela::Falhou:
                if (ultima) {
                    motor_.DownloadIncompleto("Falha ao buscar os pedidos da Shopee (veja MPErrorLog.log).");
                    return;
                }
                if (!motor_.RepetirPasso(falhasSeguidas)) {
                    motor_.DownloadIncompleto("Falha ao buscar os pedidos da Shopee (veja MPErrorLog.log).");
                    motor_.AddLogAmbos("Download de pedidos da Shopee interrompido: a janela a partir de " +
                                       textoData(inicio) + " falhou " + std::to_string(falhasSeguidas) + " vezes.");
                    return;
                }
                break;
        }
    }
}

}  // namespace nmp::marketplaces
