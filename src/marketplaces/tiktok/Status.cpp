// TikTok Shop order status refresh, the first step of its fulfilment
// operations: "pedido/detalhe" 50 orders at a time.

#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/tiktok/Tiktok.h"

namespace nmp::marketplaces {

namespace {

// Orders per "pedido/detalhe" request, given to ConsultarStatusLotes as the batch size.
constexpr std::size_t kPedidosPorStatus = 50;

// Builds the columns to write from one order: status and shipping type always, the first package's
// id when there is one, the cancel reason only for "CANCELLED", and the first line item's tracking
// code only when not empty, so an empty code is not written.
fulfilment::TColunas valoresDoStatus(const Json& o)
{
    const std::string status = textoJson(o, "status");
    fulfilment::TColunas c = {{"STATUS_ECOMMERCE_PE", db::Value(status)}};
    const Json& pacotes = valorJson(o, {"packages"});
    // Only the first package is kept; an order with several packages records just that one.
    if (pacotes.is_array() && !pacotes.empty()) c.emplace_back("PLP_NUMBER_PE", db::Value(textoJson(pacotes[0], "id")));
    c.emplace_back("PRIM_COD_CLASS_DEST_PE", db::Value(textoJson(o, "shipping_type")));
    if (status == "CANCELLED") c.emplace_back("MOTIVO_CANCELAMENTO_PE", db::Value(textoJson(o, "cancel_reason")));
    const Json& itens = valorJson(o, {"line_items"});
    if (itens.is_array() && !itens.empty()) {
        const std::string rastreio = textoJson(itens[0], "tracking_number");
        if (!rastreio.empty()) c.emplace_back("TRACKING_NUMBER_PE", db::Value(rastreio));
    }
    return c;
}

}  // namespace

// Hands the batch size, the token check and the request below to fulfilment::ConsultarStatusLotes
// and returns its result.
bool TTiktok::ConsultarStatusTikTok(fulfilment::TPedidosPosVenda& p)
{
    fulfilment::TConsultaStatus consulta;
    consulta.tamanho = kPedidosPorStatus;
    consulta.token = [this] { return !getTokenTiktok().empty(); };
    consulta.consultar = [this](const std::vector<std::string>& lote) {
        std::vector<fulfilment::TStatusPedido> r;
        // The batch ids are joined by juntar into one string under "ids".
        const TRespostaGateway resp = postGateway(motor_, "pedido/detalhe", "{\"ids\": \"" + juntar(lote) + "\" }");
        const Json& lista = valorJson(resp.j, {"data", "orders"});
        // A refused reply or one without the orders array gives an empty result for the batch,
        // logged, not an exception.
        if (!resp.texto("message", "Success") || !lista.is_array()) {
            motor_.AddLogFile("Consultar Status Tiktok: resposta não aceita: " + resp.descricaoFalha("message"));
            return r;
        }
        for (const Json& o : lista) {
            const std::string numero = textoJson(o, "id");
            motor_.AddLogThread("Order Detail: " + numero);
            // Each order yields its id, its columns, a cancelled flag and an empty last member.
            r.push_back({numero, valoresDoStatus(o), textoJson(o, "status") == "CANCELLED", {}});
        }
        return r;
    };
    return fulfilment::ConsultarStatusLotes(p, consulta);
}

}  // namespace nmp::marketplaces
