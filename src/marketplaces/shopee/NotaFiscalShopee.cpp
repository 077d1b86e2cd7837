// Shopee invoice data: the authorised NF-e XML of an invoiced order sent as
// it is to "notafiscal/upload", and the keys Shopee already holds read back
// from "notafiscal/nfepedido".

#include "engine/http/ClienteHttp.h"
#include "fulfilment/core/NotaFiscal.h"
#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/shopee/Shopee.h"
#include "orders/core/Pedidos.h"

#include <filesystem>

namespace nmp::marketplaces {

namespace {

// The most order numbers sent in one nfepedido query.
constexpr std::size_t kPedidosPorConsultaNFe = 50;

// The profile filter keeps the same order number under another integration profile untouched.
constexpr const char* kSqlChaveImportada =
    "UPDATE E_PEDIDOS E SET E.NF_ENVIADA_PE = 'S', E.CHAVE_NFE_PE = :CHAVE WHERE E.NUM_PEDIDO_PE = :PEDIDO AND "
    "E.ID_PERFIL_INTEGRACAO_PE = :PERFIL";

}  // namespace

void TShopee::EnviarNFeShopee(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    if (!ConsultarStatusShopee(p)) return;
    fulfilment::TEnvioNFe envio;
    envio.token = [this] { return !getTokenShopee().empty(); };
    envio.enviar = [&](db::Transaction& tr, int row, const fulfilment::TDadosNFe& nfe, const std::filesystem::path& xml) {
        const std::string pedido = nfe.Pedido.empty() ? p.Numero(row) : nfe.Pedido;
        const TRespostaGateway r = postGateway(motor_, "notafiscal/upload?order=" + http::codificarUrl(pedido),
                                               fulfilment::LerArquivo(xml));
        motor_.AddLogFile("Enviar dados NFE: " + r.http.RespStr);
        // On success, NFeEnviada records the key inside the transaction this callback receives,
        // and its result is returned.
        if (r.texto("message", "")) return fulfilment::NFeEnviada(p, tr, row, nfe.ChaveNF);
        // A reply without its verdict is a failure, never a silent pass.
        fulfilment::NFeRecusada(
            p, row, detalheFalhaNFe(r.json && r.j.contains("message") ? r.mensagem("message") : r.descricaoFalha("message")));
    };
    fulfilment::EnviarNFeLinhas(p, envio);
}

void TShopee::ImportarDadosNFeShopee(db::MemDataSet& cdsImportarNFe)
{
    std::vector<std::string> numeros;
    for (int i = 0; i < cdsImportarNFe.rowCount(); ++i)
        if (cdsImportarNFe.value(i, "CHAVE_NFE_PE").asString().empty())
            numeros.push_back(cdsImportarNFe.value(i, "NUM_PEDIDO_PE").asString());
    for (const auto& lote : lotes(numeros, kPedidosPorConsultaNFe)) {
        // A missing token stops the remaining batches, and orders from earlier batches stay
        // committed.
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
    // Every write goes through this one attachment, with a transaction of its own for each order.
    db::Attachment& att = motor_.dm().fdConKVR();
    for (const Json& o : lista) {
        const std::string numero = textoJson(o, "order_sn");
        if (numero.empty()) continue;
        db::Transaction tr(att);
        // The status is updated even when the order has no key yet.
        motor_.Pedidos().AtualizaStatusPedidoEcommerce(tr, motor_.PerfilIntegracao(), numero, textoJson(o, "order_status"));
        // An empty key is no invoice: it must not mark the order as sent.
        const std::string chave = textoJson(valorJson(o, {"invoice_data"}), "access_key");
        if (!chave.empty()) {
            db::Statement q(att, kSqlChaveImportada, &tr);
            q.bind("CHAVE", chave).bind("PEDIDO", numero).bind("PERFIL", motor_.PerfilIntegracao());
            q.execute(tr);
            // A count above zero means a row matched both the order and the profile; gravou
            // becomes true once any order matches.
            gravou = gravou || q.rowsAffected() > 0;
        }
        // The status update and the key are committed together, so a later order cannot undo this
        // one.
        tr.commit();
    }
    return gravou;
}

}  // namespace nmp::marketplaces
