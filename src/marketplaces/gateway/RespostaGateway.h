#pragma once
// Reading the replies of the maker's gateway for the fulfilment operations
// (Shopee, Shein, TikTok Shop): a reply counts only when its HTTP status is
// a success and its body is a JSON object; its verdict key must be there as
// text, never read as empty when it is absent.

#include "engine/Integracao.h"
#include "fulfilment/core/PosVenda.h"

#include <functional>
#include <string>

namespace nmp::marketplaces {

struct TRespostaGateway {
    engine::THttpResp http;
    Json j;          // the parsed body; discarded when it is not JSON
    bool json = false;
    bool ok() const { return json && http.StatusCode >= 200 && http.StatusCode < 300; }
    /// Whether 'chave' is there as text equal to 'valor' ("" for Shopee's
    /// empty "message" of success).
    bool texto(const char* chave, const std::string& valor) const;
    /// The text of 'chave' (empty when absent), for failure messages.
    std::string mensagem(const char* chave) const;
    /// What a failure shows: the key's text, or the status and the body's
    /// beginning when the reply says nothing.
    std::string descricaoFalha(const char* chave) const;
};

/// POSTs 'corpo' to a gateway resource with the maker token. A change
/// (TEfeito::Alteracao) is not sent again once it may have arrived.
TRespostaGateway postGateway(engine::TIntegracao& e, const std::string& recurso, std::string corpo,
                             engine::TEfeito efeito = engine::TEfeito::Leitura);

/// A document the marketplace hands out by address (a label file): GET
/// under the retry policy with a read time-out of 5 s. An error status
/// raises; the body may be empty.
std::string baixarDocumento(engine::TIntegracao& e, const std::string& url);

/// The shop check of a gateway marketplace ("sistema/shopinfo"): "OK" when
/// the reply's 'chave' is 'sucesso' (the shop's name told when there is
/// one), "erro" with a warning otherwise, also when no reply could be read
/// in a few tries. 'token' renews the marketplace token first.
std::string consultarLoja(engine::TIntegracao& e, const std::function<void()>& token, const char* chave,
                          const std::string& sucesso);

/// A tracking request's failed step ("Dados Rastreio", "Ship Order"...) of
/// one row: told in the run's log and as the row's outcome.
void falhaRastreio(engine::TIntegracao& e, fulfilment::TPedidosPosVenda& p, int row, const char* etapa,
                   const std::string& texto);
/// Asks the marketplace to ship a row's order ("pedido/agendar_envio").
/// On the marketplace's success text ('sucesso') the row's label status
/// becomes "REQUESTED" within the row's claim, so the next run does not ask
/// again; otherwise the row tells why it was refused or could not be asked.
void agendarEnvioGateway(engine::TIntegracao& e, fulfilment::TPedidosPosVenda& p, fulfilment::TReivindicacao& rv,
                         const Json& pedido, const std::string& sucesso);

/// The failure text of an invoice upload: the marketplace's sentence for
/// an order that takes no invoice data becomes the operator's advice.
std::string detalheFalhaNFe(const std::string& detalhe);

/// Numbers cut into batches of 'tamanho', in order.
std::vector<std::vector<std::string>> lotes(const std::vector<std::string>& numeros, std::size_t tamanho);
/// "a,b,c".
std::string juntar(const std::vector<std::string>& numeros, const char* separador = ",");

}  // namespace nmp::marketplaces
