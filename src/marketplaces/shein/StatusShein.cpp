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

constexpr const char* kSqlItemGoods =
    "UPDATE E_PEDIDOS_ITENS I SET I.ITEM_ID_PI = :GOODS WHERE I.ID_PEDIDOS_PI = :ID_PE AND I.SKU_PI = :SKU AND "
    "I.COD_VARIACAO_PI = :VARIACAO AND I.ITEM_ID_PI = :SPU";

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
void gravarItens(fulfilment::TPedidosPosVenda& p, int row, const Json& bens)
{
    if (!bens.is_array() || bens.empty()) return;
    db::Transaction tr(p.dm().fdConKVR());
    db::Statement q(tr.attachment(), kSqlItemGoods, &tr);
    for (const Json& b : bens) {
        q.bind("GOODS", textoJson(b, "goodsId"))
            .bind("ID_PE", p.Id(row))
            .bind("SKU", textoJson(b, "sellerSku"))
            .bind("VARIACAO", textoJson(b, "skuCode"))
            .bind("SPU", textoJson(b, "spuName"));
        q.execute(tr);
    }
    tr.commit();
}

}  // namespace

bool TShein::ConsultarStatusShein(fulfilment::TPedidosPosVenda& p)
{
    for (const auto& lote : lotes(p.Numeros(), kPedidosPorStatus)) {
        if (getTokenShein().empty()) return false;
        const TRespostaGateway r = postGateway(motor_, "pedido/detalhe", Json{{"orderNoList", lote}}.dump());
        const Json& lista = valorJson(r.j, {"info"});
        if (!r.texto("msg", "OK") || !lista.is_array()) {
            motor_.AddLogFile("Consultar Status Shein: resposta não aceita: " + r.descricaoFalha("msg"));
            continue;
        }
        for (const Json& o : lista) {
            const std::string numero = textoJson(o, "orderNo");
            motor_.AddLogThread("Order Detail: " + numero);
            if (!fulfilment::AplicarStatus(p, numero, valoresDoStatus(o), textoJson(o, "orderStatus") == kCanceladoShein))
                continue;
            gravarItens(p, p.Linha(numero), valorJson(o, {"orderGoodsInfoList"}));
        }
    }
    return true;
}

}  // namespace nmp::marketplaces
