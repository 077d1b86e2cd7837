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

const std::string kEnviados = "Dados da NFe enviados.";
const std::string kErroEnviar = "Erro ao enviar os dados da NFe: ";
constexpr std::size_t kPedidosPorConsultaNFe = 50;

constexpr const char* kSqlChaveImportada =
    "UPDATE E_PEDIDOS E SET E.NF_ENVIADA_PE = 'S', E.CHAVE_NFE_PE = :CHAVE WHERE E.NUM_PEDIDO_PE = :PEDIDO AND "
    "E.ID_PERFIL_INTEGRACAO_PE = :PERFIL";

}  // namespace

void TShopee::EnviarNFeShopee(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    if (!ConsultarStatusShopee(p)) return;
    for (int row = 0; row < p.Quantidade(); ++row) {
        if (motor_.dm().sink().cancelado()) return;
        motor_.dm().sink().progresso(row + 1, p.Quantidade(), "Aguarde, enviando os dados das notas fiscais...");
        const std::string numero = p.Numero(row);
        if (getTokenShopee().empty()) continue;
        if (p.Texto(row, "STATUS_ECOMMERCE_PE") == "CANCELLED") {
            p.Definir(row, "Pedido cancelado.", "Pedido cancelado. " + numero);
            continue;
        }
        if (p.Texto(row, "NF_ENVIADA_PE") == "S") {
            p.Definir(row, kEnviados, "Dados da NFe enviados. " + numero);
            continue;
        }
        try {
            p.ComReivindicacao(row, [&](db::Transaction& tr) {
                // Another run may have sent it while this one waited.
                if (p.Texto(row, "NF_ENVIADA_PE") == "S") {
                    p.Definir(row, kEnviados, "Dados da NFe enviados. " + numero);
                    return;
                }
                const fulfilment::TDadosNFe nfe =
                    fulfilment::BuscarDadosNFe(motor_.dm(), motor_.dm().fdConKVR(), p.Texto(row, "NUM_PEDVENDA_PE"));
                if (nfe.NumeroNF == "0") {
                    if (nfe.Pedido == fulfilment::kPedidoErro)
                        p.Definir(row, kErroEnviar + "Tente novamente.", kErroEnviar + "Tente novamente. " + numero);
                    else
                        p.Definir(row, kErroEnviar + "Nota não encontrada",
                                  kErroEnviar + "Nota não encontrada. " + numero);
                    return;
                }
                const std::filesystem::path xml = fulfilment::CaminhoXmlNFe(nfe);
                if (!std::filesystem::exists(xml)) {
                    const std::string t = "Não foi encontrado o arquivo \"" + xml.string() + "\".";
                    p.Definir(row, t, t);
                    return;
                }
                const std::string pedido = nfe.Pedido.empty() ? numero : nfe.Pedido;
                const TRespostaGateway r = postGateway(
                    motor_, "notafiscal/upload?order=" + http::codificarUrl(pedido), fulfilment::LerArquivo(xml));
                motor_.AddLogFile("Enviar dados NFE: " + r.http.RespStr);
                if (r.texto("message", "")) {
                    p.Gravar(tr, row, {{"NF_ENVIADA_PE", db::Value("S")}, {"CHAVE_NFE_PE", db::Value(nfe.ChaveNF)}});
                    p.Definir(row, kEnviados, "Dados da NFe enviados. " + numero);
                    return;
                }
                // A reply without its verdict is a failure, never a silent pass.
                const std::string detalhe =
                    detalheFalhaNFe(r.json && r.j.contains("message") ? r.mensagem("message") : r.descricaoFalha("message"));
                p.Definir(row, kErroEnviar + detalhe, kErroEnviar + numero + " " + detalhe);
            });
        } catch (const std::exception& e) {
            p.Definir(row, kErroEnviar + e.what(), kErroEnviar + numero + " " + e.what());
        }
    }
}

void TShopee::ImportarDadosNFeShopee(db::MemDataSet& cdsImportarNFe)
{
    std::vector<std::string> numeros;
    for (int i = 0; i < cdsImportarNFe.rowCount(); ++i)
        if (cdsImportarNFe.value(i, "CHAVE_NFE_PE").asString().empty())
            numeros.push_back(cdsImportarNFe.value(i, "NUM_PEDIDO_PE").asString());
    for (const auto& lote : lotes(numeros, kPedidosPorConsultaNFe)) {
        if (getTokenShopee().empty()) return;
        ConsultaDadosNFeShopee(juntar(lote));
    }
}

bool TShopee::ConsultaDadosNFeShopee(const std::string& pListaPed)
{
    const TRespostaGateway r = postGateway(motor_, "notafiscal/nfepedido", "{\"orderList\": \"" + pListaPed + "\" }");
    const Json& lista = valorJson(r.j, {"response", "order_list"});
    if (!r.texto("message", "") || !lista.is_array()) return false;
    bool gravou = false;
    db::Attachment& att = motor_.dm().fdConKVR();
    for (const Json& o : lista) {
        const std::string numero = textoJson(o, "order_sn");
        if (numero.empty()) continue;
        db::Transaction tr(att);
        motor_.Pedidos().AtualizaStatusPedidoEcommerce(tr, motor_.PerfilIntegracao(), numero, textoJson(o, "order_status"));
        // An empty key is no invoice: it must not mark the order as sent.
        const std::string chave = textoJson(valorJson(o, {"invoice_data"}), "access_key");
        if (!chave.empty()) {
            db::Statement q(att, kSqlChaveImportada, &tr);
            q.bind("CHAVE", chave).bind("PEDIDO", numero).bind("PERFIL", motor_.PerfilIntegracao());
            q.execute(tr);
            gravou = gravou || q.rowsAffected() > 0;
        }
        tr.commit();
    }
    return gravou;
}

}  // namespace nmp::marketplaces
