/*
 * Shared helpers for one listing's stock update: ItensEstoque builds the request items of its
 * variations through a per-marketplace callback, the Memo helpers write the blocks of what cannot
 * be sent, and RespostaEstoqueAceita judges the reply and records a refusal. The request-side
 * lines go through the send's TEnvioEstoque, the refusal lines to the engine.
 */
#include "engine/EnvioEstoque.h"

namespace nmp::engine {

void MemoSemIdListagem(TAdaptadorMarketplace::TEnvioEstoque& envio, const catalogue::TRegProd& prod)
{
    envio.Memo("");
    envio.Memo("Atualização de Estoque");
    envio.Memo("Produto    : " + prod.CodProduto);
    envio.Memo("Padroniz.  : " + prod.CodPadronizacao);
    envio.Memo("Erro       : IDEcommerce não encontrado.");
}

// Yields one item per variation that has a marketplace id, in list order, asking 'envio' for each
// quantity once; a variation without an id gets its memo block and no item, so a listing with none
// yields an empty array.
Json ItensEstoque(TAdaptadorMarketplace::TEnvioEstoque& envio, const catalogue::TRegProd& prod, bool registroDetalhado,
                  const std::function<Json(const catalogue::TRegVariacoes&, double)>& item)
{
    Json itens = Json::array();
    for (const catalogue::TRegVariacoes& v : prod.ListaVariacoes) {
        if (registroDetalhado) envio.Arquivo("Atualizar Estoque - Variacao: " + v.IdECommerce);
        if (v.IdECommerce.empty()) {
            if (registroDetalhado) envio.Arquivo("Atualizar Estoque - IDEcommerce da Variação não encontrado");
            MemoSemIdVariacao(envio, prod, v);
            continue;
        }
        const double q = envio.Quantidade(v);
        if (registroDetalhado) envio.Arquivo("Atualizar Estoque - Saldo Estoque: " + textoQuantidade(q));
        envio.Memo("Saldo Estoque: " + textoQuantidade(q));
        itens.push_back(item(v, q));
    }
    return itens;
}

void MemoSemIdVariacao(TAdaptadorMarketplace::TEnvioEstoque& envio, const catalogue::TRegProd& prod,
                       const catalogue::TRegVariacoes& v)
{
    envio.Memo("");
    envio.Memo("Atualização de Estoque");
    envio.Memo("Produto    : " + prod.CodProduto);
    envio.Memo("Padroniz.  : " + prod.CodPadronizacao);
    envio.Memo("ID Estoque : " + std::to_string(v.IdProdItemEstoque));
    envio.Memo("Erro       : IDEcommerce da Variação não encontrado.");
}

// Writes to the engine's sink rather than the send's memo and names the listing by SKU; the error
// line appears only when 'erro' is set.
void MemoEstoqueRecusado(TIntegracao& motor, const catalogue::TRegProd& prod, const THttpResp& r,
                         const std::string& erro)
{
    auto& memo = motor.dm().sink();
    memo.linha("");
    memo.linha("Atualização de Estoque");
    memo.linha("Produto    : " + prod.SKU);
    memo.linha("Resposta   : " + r.RespStr);
    memo.linha("Cód. Status: " + std::to_string(r.StatusCode));
    memo.linha("Cód. Erro  : " + std::to_string(r.ErrorCode));
    if (!erro.empty()) memo.linha("Erro       : " + erro);
}

bool RespostaEstoqueAceita(TIntegracao& motor, const catalogue::TRegProd& prod, const THttpResp& r,
                           std::string& mensagem)
{
    // Parsing without exceptions marks a malformed body as discarded instead of throwing.
    const Json j = Json::parse(r.RespStr, nullptr, false);
    const bool legivel = !j.is_discarded() && j.is_object();
    mensagem = legivel ? textoJson(j, "message") : std::string();
    // Status 200 with {"message":"x"} is refused and logs "x"; status 500 with a plain-text body
    // logs that body and the memo reads "Resposta inválida do serviço.".
    if (r.StatusCode >= 200 && r.StatusCode < 300 && legivel && mensagem.empty()) return true;
    motor.AddLogFile("Atualizar Estoque - Fim");
    motor.AddLogFile(mensagem.empty() ? r.RespStr : mensagem);
    MemoEstoqueRecusado(motor, prod, r, legivel ? std::string() : "Resposta inválida do serviço.");
    return false;
}

}  // namespace nmp::engine
