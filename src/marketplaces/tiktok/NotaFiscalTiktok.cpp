// TikTok Shop invoice data: the authorised NF-e XML, in Base64, sent with the
// order's package to "notafiscal/upload".

#include "fulfilment/core/NotaFiscal.h"
#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/tiktok/Tiktok.h"

#include <QByteArray>

#include <filesystem>

namespace nmp::marketplaces {

namespace {

// Row message for an invoice already sent, used both when skipping a row and after a successful
// upload.
const std::string kEnviados = "Dados da NFe enviados.";
// Prefix of every failure message; the detail follows it.
const std::string kErroEnviar = "Erro ao enviar os dados da NFe: ";

}  // namespace

// Sends each row's invoice after a status refresh, one row at a time: rows are skipped when no
// token is had, when cancelled or when already sent; the rest run inside p.ComReivindicacao, and a
// success writes NF_ENVIADA_PE = "S" and the NF-e key through that transaction.
void TTiktok::EnviarNFeTiktok(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    if (!ConsultarStatusTikTok(p)) return;
    for (int row = 0; row < p.Quantidade(); ++row) {
        // A cancellation checked before each row ends the whole loop; rows already handled keep
        // their messages.
        if (motor_.dm().sink().cancelado()) return;
        const std::string numero = p.Numero(row);
        // A missing token skips the row without any message; the next row asks for the token
        // again.
        if (getTokenTiktok().empty()) continue;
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
                // Checked again inside ComReivindicacao, as the flag read before it may no longer
                // hold, so an invoice already marked sent is not posted twice.
                if (p.Texto(row, "NF_ENVIADA_PE") == "S") {
                    p.Definir(row, kEnviados, "Dados da NFe enviados. " + numero);
                    return;
                }
                const fulfilment::TDadosNFe nfe =
                    fulfilment::BuscarDadosNFe(motor_.dm(), motor_.dm().fdConKVR(), p.Texto(row, "NUM_PEDVENDA_PE"));
                // A number of "0" means no invoice was found; kPedidoErro in Pedido marks a lookup
                // error, which asks to try again, rather than a plain absence.
                if (nfe.NumeroNF == "0") {
                    if (nfe.Pedido == fulfilment::kPedidoErro)
                        p.Definir(row, kErroEnviar + "Tente novamente.", kErroEnviar + "Tente novamente. " + numero);
                    else
                        p.Definir(row, kErroEnviar + "Nota não encontrada", kErroEnviar + "Nota não encontrada. " + numero);
                    return;
                }
                const std::filesystem::path xml = fulfilment::CaminhoXmlNFe(nfe);
                // The XML must exist at the path CaminhoXmlNFe builds; otherwise the row reports
                // that path and nothing is posted.
                if (!std::filesystem::exists(xml)) {
                    const std::string t = "Não foi encontrado o arquivo \"" + xml.string() + "\".";
                    p.Definir(row, t, t);
                    return;
                }
                // The NF-e files are UTF-8; they go in Base64 as they are.
                const std::string arquivo =
                    QByteArray::fromStdString(fulfilment::LerArquivo(xml)).toBase64().toStdString();
                const std::string corpo = Json{{"package_id", p.Texto(row, "PLP_NUMBER_PE")},
                                               {"order_ids", numero},
                                               {"file", arquivo}}
                                              .dump();
                const TRespostaGateway r = postGateway(motor_, "notafiscal/upload?order=" + numero, corpo);
                motor_.AddLogFile("Enviar dados NFE: " + r.http.RespStr);
                const Json& erros = valorJson(r.j, {"data", "errors"});
                // Only "Success" with no errors or an empty errors array counts as sent, and only
                // then are the flag and the key written through tr.
                if (r.texto("message", "Success") && (erros.is_null() || (erros.is_array() && erros.empty()))) {
                    p.Gravar(tr, row, {{"NF_ENVIADA_PE", db::Value("S")}, {"CHAVE_NFE_PE", db::Value(nfe.ChaveNF)}});
                    p.Definir(row, kEnviados, "Dados da NFe enviados. " + numero);
                    return;
                }
                std::string detalhe;
                // The detail comes from the reply's failure description, else the first listed
                // error, else up to 200 characters of the raw reply.
                if (!r.texto("message", "Success"))
                    detalhe = detalheFalhaNFe(r.descricaoFalha("message"));
                else if (erros.is_array() && !erros.empty())
                    detalhe = detalheFalhaNFe(textoJson(erros[0], "message"));
                else
                    detalhe = "resposta sem a lista de erros: " + r.http.RespStr.substr(0, 200);
                // A failure leaves NF_ENVIADA_PE as it was, so a later run tries this row again.
                p.Definir(row, kErroEnviar + detalhe, kErroEnviar + numero + " " + detalhe);
            });
        } catch (const std::exception& e) {
            // Anything thrown inside the claim, from the lookup, the file read or the post,
            // becomes the row's error and the loop goes on to the next row.
            p.Definir(row, kErroEnviar + e.what(), kErroEnviar + numero + " " + e.what());
        }
    }
}

}  // namespace nmp::marketplaces
