// Shein order download, the wire side: 2-day windows of 30-order pages of the
// orders in status 1, bounds in Shein's zone. The driver (orders::TDownload)
// walks the windows, stages and moves the mark.

#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/shein/Shein.h"
#include "orders/core/Download.h"

namespace nmp::marketplaces {

namespace {

using engine::THttpRequestMethod;

constexpr int kDiasJanelaShein = 2;
// Shein reads its bounds in its own zone, 11 hours ahead of the sellers' local time.
constexpr std::int64_t kAvancoShein = 11 * 3600;
constexpr const char* kTamanhoPaginaShein = "30";

class TFontePedidosShein : public orders::IFonteDownload {
public:
    TFontePedidosShein(TShein& shein, engine::TIntegracao& e) : shein_(shein), e_(e) {}

    orders::TPlanoDownload Plano() const override
    {
        orders::TPlanoDownload p;
        p.Onde = "na Shein";
        p.DiasJanela = kDiasJanelaShein;
        // Whole seconds: the mark is then exactly the bound that was sent.
        p.Agora = [] {
            db::Timestamp agora = db::Timestamp::now();
            agora.time.fraction = 0;
            return agora;
        };
        p.FalhaLancada = true;
        p.MotivoSemToken = "Não foi possível obter o token da Shein (veja MPErrorLog.log).";
        return p;
    }

    orders::TPaginaDownload Pagina(const orders::TJanela& j, const std::string& cursor) override
    {
        using orders::TFalhaPagina;
        const int pagina = cursor.empty() ? 1 : std::stoi(cursor);
        tokenDaPagina(e_, [&] { return shein_.getTokenShein(); }, "getTokenShein");
        std::string corpo = Json{{"queryType", 2},
                                 {"startTime", textoData(j.Inicio.addSeconds(kAvancoShein))},
                                 {"endTime", textoData(j.Fim.addSeconds(kAvancoShein))},
                                 {"page", std::to_string(pagina)},
                                 {"pageSize", kTamanhoPaginaShein},
                                 {"orderStatus", "1"}}
                                .dump();
        const TRespostaGateway r = postGateway(e_, "pedido", std::move(corpo));
        if (r.j.is_discarded())
            throw TFalhaPagina(TFalhaPagina::TTipo::Ilegivel,
                               "Erro ao buscar a lista de pedidos: resposta inválida do servidor.");
        // A refusal without its words is told by its status.
        if (textoJson(valorJson(r.j, {"msg"})) != "OK")
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, "Erro ao buscar a lista de pedidos: " + r.descricaoFalha("msg"));
        const Json& lista = valorJson(r.j, {"info", "orderList"});
        // "OK" without the list is no page: the mark must not pass it.
        if (!lista.is_array())
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta,
                               "Erro ao buscar a lista de pedidos: a resposta não traz a lista de pedidos.");
        orders::TPaginaDownload p;
        // An empty page closes the window.
        if (lista.empty()) return p;
        for (const auto& o : lista)
            if (std::string n = textoJson(valorJson(o, {"orderNo"})); !n.empty()) p.Numeros.push_back(std::move(n));
        p.Proxima = std::to_string(pagina + 1);
        return p;
    }

private:
    TShein& shein_;
    engine::TIntegracao& e_;
};

}  // namespace

std::unique_ptr<orders::IFonteDownload> TShein::FontePedidos()
{
    // On a screen a token failure stops here, before anything is asked for.
    getTokenShein();
    return std::make_unique<TFontePedidosShein>(*this, motor_);
}

}  // namespace nmp::marketplaces
