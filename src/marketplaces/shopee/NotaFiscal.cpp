// Shopee invoice data: the authorised NF-e XML of an invoiced order sent as
// it is to "notafiscal/upload", and the keys Shopee already holds read back
// from "notafiscal/nfepedido".

#include "engine/http/ClienteHttp.h"
#include "fulfilment/core/NotaFiscal.h"
#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/shopee/Shopee.h"

#include <filesystem>

namespace nmp::marketplaces {

namespace {

// The most order numbers sent in one nfepedido query.
constexpr std::size_t kPedidosPorConsultaNFe = 50;

}  // namespace

void TShopee::EnviarNFeShopee(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    // When the status check fails, no invoice of this set is sent.
    if (!ConsultarStatusShopee(p)) return;
    fulfilment::TEnvioNFe envio;
    // Reports true only while getTokenShopee yields a non-empty token.
    envio.token = [this] { return !getTokenShopee().empty(); };
    envio.enviar = [&](int row, const fulfilment::TDadosNFe& nfe, const std::filesystem::path& xml) {
        // The order number in the invoice data wins, and the row's own number is used only when
        // that is empty.
        const std::string pedido = nfe.Pedido.empty() ? p.Numero(row) : nfe.Pedido;
        const TRespostaGateway r = postGateway(motor_, "notafiscal/upload?order=" + http::codificarUrl(pedido),
                                               fulfilment::LerArquivo(xml), engine::TEfeito::Alteracao);
        motor_.AddLogFile("Enviar dados NFE: " + r.http.RespStr);
        // Returns true only when texto("message", "") holds for the reply.
        if (r.texto("message", "")) return true;
        // A reply without its verdict is a failure, never a silent pass.
        fulfilment::NFeRecusada(p, row, detalheFalhaNFe(r.descricaoFalha("message")));
        // Any other reply records the refusal with the reply's failure description before
        // returning false.
        return false;
    };
    fulfilment::EnviarNFeLinhas(p, envio);
}

void TShopee::ImportarDadosNFeShopee(db::MemDataSet& cdsImportarNFe)
{
    std::vector<std::string> numeros;
    // Only rows without a stored key are queried, so orders that already hold one are not asked
    // for again.
    for (int i = 0; i < cdsImportarNFe.rowCount(); ++i)
        if (cdsImportarNFe.value(i, "CHAVE_NFE_PE").asString().empty())
            numeros.push_back(cdsImportarNFe.value(i, "NUM_PEDIDO_PE").asString());
    for (const auto& lote : lotes(numeros, kPedidosPorConsultaNFe)) {
        // The token is checked before each batch, and a missing token stops the remaining batches
        // while batches already written stay.
        if (getTokenShopee().empty()) return;
        ConsultaDadosNFeShopee(juntar(lote));
    }
}

bool TShopee::ConsultaDadosNFeShopee(const std::string& pListaPed)
{
    const TRespostaGateway r = postGateway(motor_, "notafiscal/nfepedido", "{\"orderList\": \"" + pListaPed + "\" }");
    const Json& lista = valorJson(r.j, {"response", "order_list"});
    // A reply without its verdict, or without an order_list array, writes nothing and returns
    // false.
    if (!r.texto("message", "") || !lista.is_array()) return false;
    bool gravou = false;
    for (const Json& o : lista) {
        const std::string numero = textoJson(o, "order_sn");
        // Entries without an order_sn are skipped.
        if (numero.empty()) continue;
        const bool marcou = fulfilment::GravarDadosNFeImportados(motor_.dm(), motor_.Pedidos(), motor_.PerfilIntegracao(),
                                                                 numero, textoJson(o, "order_status"),
                                                                 textoJson(valorJson(o, {"invoice_data"}), "access_key"));
        // marcou is computed first, so every order is still written after the first success; the
        // result is true if any order was marked.
        gravou = gravou || marcou;
    }
    return gravou;
}

}  // namespace nmp::marketplaces
