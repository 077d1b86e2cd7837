// Shopee order download, the wire side: a page of a window of the orders
// changed since the profile's mark, along the gateway's cursor. The driver
// (orders::TDownload) walks the windows, stages and moves the mark.

#include "engine/http/BuscaParalela.h"
#include "engine/http/ClienteHttp.h"
#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/shopee/Shopee.h"
#include "orders/core/Download.h"

#include <memory>

namespace nmp::marketplaces {

namespace {

using engine::THttpRequestMethod;
using orders::TFalhaPagina;

constexpr int kDiasJanelaShopee = 15;
constexpr const char* kTamanhoPaginaShopee = "100";

class TFontePedidosShopee : public orders::IFonteDownload {
public:
    TFontePedidosShopee(TShopee& shopee, engine::TIntegracao& e) : shopee_(shopee), e_(e) {}

    orders::TPlanoDownload Plano() const override
    {
        orders::TPlanoDownload p;
        p.Onde = "na Shopee";
        p.DiasJanela = kDiasJanelaShopee;
        // The mark is kept in UTC, as the marketplace counts its windows.
        p.Agora = agoraUtc;
        p.MotivoFalha = "Falha ao buscar os pedidos da Shopee (veja MPErrorLog.log).";
        p.MotivoSemToken = "Não foi possível obter o token da Shopee (veja MPErrorLog.log).";
        return p;
    }

    std::string FalhaJanela(const orders::TJanela& j, const std::string& motivo) const override
    {
        return "Falha ao buscar os pedidos da Shopee de " + textoData(j.Inicio) + " a " + textoData(j.Fim) + ": " +
               motivo;
    }

    orders::TPaginaDownload Pagina(const orders::TJanela& j, const std::string& cursor) override
    {
        engine::THttpResp r;
        try {
            if (adiantada_ && inicioAdiantada_ == j.Inicio && cursorAdiantado_ == cursor) {
                auto busca = std::move(adiantada_);
                const http::TResposta t = busca->resposta(0);
                r.RespStr = t.corpo;
                r.StatusCode = std::int32_t(t.status);
            } else {
                adiantada_.reset();
                exigirToken();
                std::string corpo = corpoPagina(j, cursor);
                r = e_.HttpRequestAPI(THttpRequestMethod::hmPost, e_.getURLParamsAPI("pedido"), corpo);
            }
        } catch (const http::ErroTransporte& x) {
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, x.what());
        }
        const std::string& resposta = r.RespStr;
        if (resposta.empty()) throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, "resposta vazia.");
        Json jr = Json::parse(resposta, nullptr, false);
        if (jr.is_discarded()) throw TFalhaPagina(TFalhaPagina::TTipo::Ilegivel, "a resposta não é um JSON válido.");
        if (std::string msg = textoJson(valorJson(jr, {"message"})); !msg.empty())
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, msg);
        // Only a successful reply that holds the page counts as read: "{}",
        // an error status or a page without its list would move the mark
        // past orders never seen.
        if (r.StatusCode < 200 || r.StatusCode >= 300)
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta,
                               "HTTP " + std::to_string(r.StatusCode) + ": " + resposta.substr(0, 200));
        const Json& lista = valorJson(jr, {"response", "order_list"});
        const Json& mais = valorJson(jr, {"response", "more"});
        if (!lista.is_array() || !mais.is_boolean())
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, "a resposta não traz a lista de pedidos.");
        orders::TPaginaDownload p;
        for (const auto& o : lista) {
            p.Numeros.push_back(textoJson(valorJson(o, {"order_sn"})));
            if (p.Numeros.back().empty()) throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, "pedido sem número na lista.");
        }
        if (mais.get<bool>()) {
            std::string proximo = textoJson(valorJson(jr, {"response", "next_cursor"}));
            if (proximo.empty())
                throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, "o cursor da próxima página não avançou.");
            // The next page is asked for on a connection of its own while this
            // one is staged: a download costs about its requests' time.
            if (proximo != cursor) {
                exigirToken();
                adiantada_ = e_.BuscaParalela(1);
                adiantada_->adicionar(e_.RequisicaoAPI(THttpRequestMethod::hmPost, e_.getURLParamsAPI("pedido"),
                                                       corpoPagina(j, proximo)));
                adiantada_->fechar();
                inicioAdiantada_ = j.Inicio;
                cursorAdiantado_ = proximo;
            }
            p.Proxima = std::move(proximo);
        }
        return p;
    }

private:
    void exigirToken() { tokenDaPagina(e_, [&] { return shopee_.getTokenShopee(); }, "getTokenShopee"); }

    static std::string corpoPagina(const orders::TJanela& j, const std::string& cursor)
    {
        return Json{{"pageSize", kTamanhoPaginaShopee},
                    {"offset", cursor},
                    {"timeFrom", std::to_string(j.Inicio.toUnix())},
                    {"timeTo", std::to_string(j.Fim.toUnix())}}
            .dump();
    }

    TShopee& shopee_;
    engine::TIntegracao& e_;
    std::unique_ptr<http::TBuscaParalela> adiantada_;
    db::Timestamp inicioAdiantada_;
    std::string cursorAdiantado_;
};

}  // namespace

std::unique_ptr<orders::IFonteDownload> TShopee::FontePedidos()
{
    // On a screen a token failure stops here, before anything is asked for.
    getTokenShopee();
    return std::make_unique<TFontePedidosShopee>(*this, motor_);
}

}  // namespace nmp::marketplaces
