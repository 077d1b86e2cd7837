// Shein order status refresh, the first step of its fulfilment operations:
// "pedido/detalhe" 20 orders at a time refreshes the staged rows (status,
// invoice and label state, package number), the orders Shein cancelled
// before their invoice are cancelled in the ERP, and the items' ids become
// Shein's goods ids.

#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/shein/Shein.h"

namespace nmp::marketplaces {

namespace {

constexpr std::size_t kPedidosPorStatus = 20;
const std::string kCanceladoShein = "6";

fulfilment::TColunas valoresDoStatus(const Json& o)
{
    fulfilment::TColunas c = {{"STATUS_ECOMMERCE_PE", db::Value(textoJson(o, "orderStatus"))}};
    // An element that does not say how its invoice stands leaves the flag:
    // an absent key is no sign that Shein holds the invoice.
    const Json& nota = valorJson(o, {"invoiceStatus"});
    const bool semNota = textoJson(nota) == "1";
    if (!nota.is_null()) c.emplace_back("NF_ENVIADA_PE", db::Value(semNota ? "N" : "S"));
    if (textoJson(o, "printOrderStatus") == "1")
        c.emplace_back("ETIQ_STATUS_PE", db::Value("READY"));
    else if (semNota)
        c.emplace_back("ETIQ_STATUS_PE", db::Value("REQUESTED"));
    const Json& pacotes = valorJson(o, {"packageWaybillList"});
    if (pacotes.is_array() && !pacotes.empty()) {
        const std::string pacote = textoJson(pacotes[0], "packageNo");
        if (!pacote.empty()) c.emplace_back("TRACKING_NUMBER_PE", db::Value(pacote));
    }
    return c;
}

// The ids the order import wrote (the SPU name) become the goods ids.
std::vector<fulfilment::TIdItem> idsDosItens(const Json& bens)
{
    std::vector<fulfilment::TIdItem> r;
    if (!bens.is_array()) return r;
    for (const Json& b : bens)
        r.push_back({textoJson(b, "sellerSku"), textoJson(b, "skuCode"), textoJson(b, "spuName"), textoJson(b, "goodsId")});
    return r;
}

}  // namespace

bool TShein::ConsultarStatusShein(fulfilment::TPedidosPosVenda& p)
{
    fulfilment::TConsultaStatus consulta;
    consulta.tamanho = kPedidosPorStatus;
    consulta.token = [this] { return !getTokenShein().empty(); };
    consulta.consultar = [this](const std::vector<std::string>& lote) {
        std::vector<fulfilment::TStatusPedido> r;
        const TRespostaGateway resp = postGateway(motor_, "pedido/detalhe", Json{{"orderNoList", lote}}.dump());
        const Json& lista = valorJson(resp.j, {"info"});
        if (!resp.texto("msg", "OK") || !lista.is_array()) {
            motor_.AddLogFile("Consultar Status Shein: resposta não aceita: " + resp.descricaoFalha("msg"));
            return r;
        }
        for (const Json& o : lista) {
            const std::string numero = textoJson(o, "orderNo");
            motor_.AddLogThread("Order Detail: " + numero);
            r.push_back({numero, valoresDoStatus(o), textoJson(o, "orderStatus") == kCanceladoShein,
                         idsDosItens(valorJson(o, {"orderGoodsInfoList"}))});
        }
        return r;
    };
    return fulfilment::ConsultarStatusLotes(p, consulta);
}

}  // namespace nmp::marketplaces
