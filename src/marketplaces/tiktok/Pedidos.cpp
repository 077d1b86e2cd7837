// TikTok Shop order download, the wire side: the orders awaiting shipment
// updated since the mark, page by page; the driver (orders::TDownload) stages
// them and moves the mark to today's midnight.

#include "engine/http/ClienteHttp.h"
#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/tiktok/Tiktok.h"
#include "orders/core/Download.h"

namespace nmp::marketplaces {

namespace {

using engine::THttpRequestMethod;

constexpr const char* kTamanhoPaginaTiktok = "100";

class TFontePedidosTiktok : public orders::IFonteDownload {
public:
    TFontePedidosTiktok(TTiktok& tiktok, engine::TIntegracao& e) : tiktok_(tiktok), e_(e) {}

    orders::TPlanoDownload Plano() const override
    {
        orders::TPlanoDownload p;
        p.Onde = "no Tiktok";
        p.Agora = [] { return db::Timestamp::now(); };
        // Today's midnight: the next run asks again for everything changed today.
        p.MarcaAposJanela = [](const orders::TJanela&) { return db::Timestamp::fromDate(db::Timestamp::now().date); };
        p.MotivoSemToken = "Falha ao buscar os pedidos do Tiktok: não foi possível obter o token.";
        return p;
    }

    std::string FalhaJanela(const orders::TJanela&, const std::string& motivo) const override
    {
        return "Falha ao buscar os pedidos do Tiktok: " + motivo;
    }

    orders::TPaginaDownload Pagina(const orders::TJanela& j, const std::string& cursor) override
    {
        using orders::TFalhaPagina;
        tokenDaPagina(e_, [&] { return tiktok_.getTokenTiktok(); }, "getTokenTiktok");
        std::string corpo = Json{{"page_size", kTamanhoPaginaTiktok},
                                 {"next_page", cursor},
                                 {"update_time_ge", j.Inicio.toUnix()},
                                 {"order_status", "AWAITING_SHIPMENT"}}
                                .dump();
        TRespostaGateway r;
        try {
            r = postGateway(e_, "pedido", std::move(corpo));
        } catch (const http::ErroTransporte& x) {
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, x.what());
        }
        if (r.http.RespStr.empty()) throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, "resposta vazia.");
        if (r.j.is_discarded()) throw TFalhaPagina(TFalhaPagina::TTipo::Ilegivel, "a resposta não é um JSON válido.");
        // A refusal without its words is told by its status.
        if (textoJson(valorJson(r.j, {"message"})) != "Success")
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, r.descricaoFalha("message"));
        const Json& lista = valorJson(r.j, {"data", "orders"});
        const Json& token = valorJson(r.j, {"data", "next_page_token"});
        // "Success" without the page's list and token is no page.
        if (!lista.is_array() || !token.is_string())
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, "a resposta não traz a lista de pedidos.");
        orders::TPaginaDownload p;
        for (const auto& o : lista)
            if (std::string id = textoJson(valorJson(o, {"id"})); !id.empty()) p.Numeros.push_back(std::move(id));
        if (std::string proxima = token.get<std::string>(); !proxima.empty()) p.Proxima = std::move(proxima);
        return p;
    }

private:
    TTiktok& tiktok_;
    engine::TIntegracao& e_;
};

}  // namespace

std::unique_ptr<orders::IFonteDownload> TTiktok::FontePedidos()
{
    return std::make_unique<TFontePedidosTiktok>(*this, motor_);
}

}  // namespace nmp::marketplaces
