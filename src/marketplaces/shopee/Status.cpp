// Shopee order status refresh, the first step of every fulfilment operation:
// "pedido/status" 20 orders at a time refreshes the staged rows, and the
// orders Shopee cancelled before their invoice are cancelled in the ERP.

#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/shopee/Shopee.h"

namespace nmp::marketplaces {

namespace {

constexpr std::size_t kPedidosPorStatus = 20;

const db::Value& valorNulo()
{
    static const db::Value nulo;
    return nulo;
}

// The row's new values from one element of the reply.
fulfilment::TColunas valoresDoStatus(const fulfilment::TPedidosPosVenda& p, int row, const Json& o)
{
    fulfilment::TColunas c;
    const Json& envio = valorJson(o, {"ship_by_date"});
    // Unix seconds kept as UTC, as the marketplace sends them.
    if (envio.is_number() && envio.get<double>() > 0)
        c.emplace_back("ENVIAR_ATE_PE", db::Value(db::Timestamp::fromUnix(envio.get<std::int64_t>())));
    c.emplace_back("STATUS_ECOMMERCE_PE", db::Value(textoJson(o, "order_status")));
    c.emplace_back("MOTIVO_CANCELAMENTO_PE", db::Value(textoJson(o, "cancel_reason")));
    const Json& nota = valorJson(o, {"invoice_data"});
    if (nota.is_object() && nota.contains("access_key")) {
        const std::string chave = textoJson(nota, "access_key");
        c.emplace_back("NF_ENVIADA_PE", db::Value(chave.empty() ? "N" : "S"));
        db::Value valorChave;
        if (!chave.empty()) valorChave = db::Value(chave);
        c.emplace_back("CHAVE_NFE_PE", valorChave);
    } else if (p.Texto(row, "NF_ENVIADA_PE") == "S") {
        c.emplace_back("NF_ENVIADA_PE", db::Value("N"));
        c.emplace_back("CHAVE_NFE_PE", valorNulo());
    }
    const Json& pacotes = valorJson(o, {"package_list"});
    if (pacotes.is_array() && !pacotes.empty())
        c.emplace_back("LOGISTIC_STATUS_PE", db::Value(textoJson(pacotes[0], "logistics_status")));
    return c;
}

}  // namespace

bool TShopee::ConsultarStatusShopee(fulfilment::TPedidosPosVenda& p)
{
    const std::vector<std::string> numeros = p.Numeros();
    if (numeros.empty()) return true;
    motor_.AddLogThread("Consultar Status Shopee");
    motor_.AddLogFile("Consultar Status Shopee: " + juntar(numeros));
    fulfilment::TConsultaStatus consulta;
    consulta.tamanho = kPedidosPorStatus;
    consulta.token = [this] {
        if (!getTokenShopee().empty()) return true;
        motor_.AddLogThread("Erro ao getTokenShopee");
        return false;
    };
    consulta.consultar = [&](const std::vector<std::string>& lote) {
        std::vector<fulfilment::TStatusPedido> r;
        const TRespostaGateway resp = postGateway(motor_, "pedido/status", "{\"orderList\": \"" + juntar(lote) + "\" }");
        const Json& lista = valorJson(resp.j, {"response", "order_list"});
        // Only a reply that says success and holds its list refreshes anything.
        if (!resp.texto("message", "") || !lista.is_array()) {
            motor_.AddLogFile("Consultar Status Shopee: resposta não aceita: " + resp.descricaoFalha("message"));
            return r;
        }
        for (const Json& o : lista) {
            const std::string numero = textoJson(o, "order_sn");
            motor_.AddLogThread("Order Detail: " + numero);
            const int row = p.Linha(numero);
            if (row < 0) continue;
            r.push_back({numero, valoresDoStatus(p, row, o), textoJson(o, "order_status") == "CANCELLED", {}});
        }
        return r;
    };
    return fulfilment::ConsultarStatusLotes(p, consulta);
}

}  // namespace nmp::marketplaces
