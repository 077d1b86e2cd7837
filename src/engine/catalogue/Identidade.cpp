// Listing identity members of the engine: the lookups that depend on the
// selected profile, and the product lists that carry stock changes from one
// profile of a group to the others.

#include "catalogue/core/Identidade.h"
#include "engine/Integracao.h"
#include "engine/RegistrosProduto.h"

namespace nmp::engine {

using db::Statement;
using db::Transaction;

namespace {

// Finds the first variation (lowest ID_PV) carrying the given marketplace variation code among
// this profile's listings; its product and padronização are what AdicionarProdutoLista groups it
// under.
constexpr const char* kSqlVariacaoDoPerfil =
    "SELECT FIRST 1 P.PRODUTO_EP, P.PADRONIZ_EP, V.ID_PROD_ITEM_ESTOQUE_PV, V.COD_VARIACAO_ECOMMERCE_PV\n"
    "FROM E_PRODUTOS_VARIACOES V\n"
    "INNER JOIN E_PRODUTOS P ON P.ID_EP = V.ID_E_PRODUTOS_PV\n"
    "WHERE P.ID_PERFIL_INTEGRACAO_EP = :PERFIL AND V.COD_VARIACAO_ECOMMERCE_PV = :VARIACAO\n"
    "ORDER BY V.ID_PV";

// Mercado Livre reports an active listing as "active"; leaving it out would
// never carry a group's stock change to that marketplace.
constexpr const char* kSqlListagensDoItem =
    "SELECT P.ID_EP, P.COD_PRODUTO_EP, P.SKU_PRODUTO_EP, P.PRODUTO_EP, P.PADRONIZ_EP,\n"
    "  V.COD_VARIACAO_ECOMMERCE_PV, V.ID_PROD_ITEM_ESTOQUE_PV, E.CODIGO_PI, CB.CODIGO_CB, CB.DV_CB\n"
    "FROM E_PRODUTOS P\n"
    "INNER JOIN E_PRODUTOS_VARIACOES V ON V.ID_E_PRODUTOS_PV = P.ID_EP\n"
    "INNER JOIN PROD_ITEM_ESTOQUE E ON E.ID_PI = V.ID_PROD_ITEM_ESTOQUE_PV\n"
    "LEFT JOIN CODBARRA CB ON CB.PRODUTO_CB = E.PROD_PI AND CB.PADRON_CB = E.PADRON_PI\n"
    "  AND CB.TAMANHO_CB = E.TAMANHO_PI\n"
    "WHERE P.ID_PERFIL_INTEGRACAO_EP = :PERFIL\n"
    "  AND P.STATUS_ECOMMERCE_EP IN ('NORMAL', 'ACTIVATE', 'active')\n"
    "  AND V.ID_PROD_ITEM_ESTOQUE_PV > 0\n"
    "  AND E.ID_PI = :ITEM\n"
    "ORDER BY P.ID_EP, V.ID_PV";

// Both listing lookups stop before their ORDER BY and end in a newline, so
// BuscaCodProdutoECommerce can append the optional filter and then kOrdemListagem, making FIRST 1
// pick the lowest ID_EP.
constexpr const char* kSqlListagemPorProduto =
    "SELECT FIRST 1 P.ID_EP, P.COD_PRODUTO_EP FROM E_PRODUTOS P\n"
    "WHERE P.ID_PERFIL_INTEGRACAO_EP = :PERFIL AND P.PRODUTO_EP = :PRODUTO AND P.PADRONIZ_EP = :PADRON\n";
constexpr const char* kSqlListagemPorSku =
    "SELECT FIRST 1 P.ID_EP, P.COD_PRODUTO_EP FROM E_PRODUTOS P\n"
    "WHERE P.ID_PERFIL_INTEGRACAO_EP = :PERFIL AND P.SKU_PRODUTO_EP = :SKU\n";
// Appended only for Shopee. COALESCE keeps listings whose status is NULL: a bare NULL <> 'DELETED'
// is unknown and would drop them.
constexpr const char* kFiltroSemRemovidos = "  AND COALESCE(P.STATUS_ECOMMERCE_EP, '') <> 'DELETED'\n";
constexpr const char* kOrdemListagem = "ORDER BY P.ID_EP";

constexpr const char* kSqlIdEProduto =
    "SELECT FIRST 1 P.ID_EP FROM E_PRODUTOS P\n"
    "WHERE P.ID_PERFIL_INTEGRACAO_EP = :PERFIL AND P.COD_PRODUTO_EP = :COD_PRODUTO\n"
    "ORDER BY P.ID_EP";

// The variation code of one stock item inside one listing; with several matching rows, the lowest
// ID_PV wins.
constexpr const char* kSqlCodVariacaoDoItem =
    "SELECT FIRST 1 V.COD_VARIACAO_ECOMMERCE_PV FROM E_PRODUTOS_VARIACOES V\n"
    "WHERE V.ID_E_PRODUTOS_PV = :ID_EP AND V.ID_PROD_ITEM_ESTOQUE_PV = :ITEM\n"
    "ORDER BY V.ID_PV";

// Widths of the columns compared with marketplace values: a longer value
// cannot be stored there, so it matches nothing.
constexpr std::size_t kTamCodVariacao = 20;   // COD_VARIACAO_ECOMMERCE_PV
constexpr std::size_t kTamCodProduto = 50;    // COD_PRODUTO_EP, SKU_PRODUTO_EP

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so the width limits compare
// characters, not bytes. For example, "ção" is 5 bytes but counts as 3.
std::size_t caracteres(const std::string& s)
{
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

// Linear scan with an exact, case-sensitive match: "ACTIVE" finds nothing. Any unknown status
// gives an empty string.
std::string DescricaoStatusECommerce(const std::string& status)
{
    struct Par {
        const char* status;
        const char* descricao;
    };
    // Shopee's statuses in capitals, Mercado Livre's in lower case.
    static constexpr Par kDescricoes[] = {
        {"NORMAL", "Normal"},
        {"BANNED", "Banido"},
        {"DELETED", "Removido"},
        {"UNLIST", "Não Listado"},
        {"REVIEWING", "Em revisão"},
        {"SELLER_DELETE", "Removido pelo Vendedor"},
        {"SHOPEE_DELETE", "Removido pela Shopee"},
        {"active", "Ativo"},
        {"under_review", "Em Revisão"},
        {"paused", "Pausado"},
    };
    for (const Par& p : kDescricoes)
        if (status == p.status) return p.descricao;
    return {};
}

// Merges one marketplace variation into lista under its product and padronização. A product is
// created on first sight, and a variation already there by IdECommerce is not added again. An
// empty or over-wide code returns without querying.
void TIntegracao::AdicionarProdutoLista(Transaction& tr, TListaProdutos& lista, const std::string& idVariacao)
{
    if (idVariacao.empty() || caracteres(idVariacao) > kTamCodVariacao) return;
    Statement q(tr.attachment(), kSqlVariacaoDoPerfil, &tr);
    q.bind("PERFIL", FPerfilIntegracao).bind("VARIACAO", idVariacao);
    auto r = q.queryOne(tr);
    // No variation with that code in this profile leaves lista unchanged.
    if (!r) return;
    TRegVariacoes var;
    var.IdProdItemEstoque = std::int32_t((*r)["ID_PROD_ITEM_ESTOQUE_PV"].asInt());
    var.IdECommerce = (*r)["COD_VARIACAO_ECOMMERCE_PV"].asString();
    std::string produto = (*r)["PRODUTO_EP"].asString();
    std::string padronizacao = (*r)["PADRONIZ_EP"].asString();

    // A negative result means no entry for this product and padronização yet.
    int chave = lista.Localizar(produto, padronizacao);
    if (chave < 0) {
        TRegProd prod;
        prod.CodProduto = produto;
        prod.CodPadronizacao = padronizacao;
        prod.ListaVariacoes.push_back(std::move(var));
        lista.push_back(std::move(prod));
        return;
    }
    TRegProd& prod = lista[std::size_t(chave)];
    if (prod.VariacaoDoIdECommerce(var.IdECommerce) < 0) prod.ListaVariacoes.push_back(std::move(var));
}

// Same as the overload above, inside a read-only transaction of its own.
void TIntegracao::AdicionarProdutoLista(TListaProdutos& lista, const std::string& idVariacao)
{
    Transaction tr(dm().fdConKVR(), Transaction::Mode::ReadOnly);
    AdicionarProdutoLista(tr, lista, idVariacao);
}

// For every stock item in origem, gathers each active listing of this profile that sells the same
// item into destino. Listings are keyed by listing code and their variations by stock item, so a
// listing reached through several items appears once. One statement is reused, and only ITEM is
// rebound per item.
void TIntegracao::PreencheListaAtualizar(const TListaProdutos& origem, TListaProdutos& destino)
{
    Transaction tr(dm().fdConKVR(), Transaction::Mode::ReadOnly);
    Statement q(tr.attachment(), kSqlListagensDoItem, &tr);
    q.bind("PERFIL", FPerfilIntegracao);
    for (const TRegProd& prod : origem) {
        for (const TRegVariacoes& var : prod.ListaVariacoes) {
            // Items below 1 have no stock link; the query excludes them anyway, so skipping them
            // saves a round trip.
            if (var.IdProdItemEstoque < 1) continue;
            q.bind("ITEM", var.IdProdItemEstoque);
            for (const db::Row& r : q.query(tr)) {
                std::string idListagem = r["COD_PRODUTO_EP"].asString();
                int chave = destino.LocalizarIdECommerce(idListagem);
                if (chave < 0) {
                    TRegProd novo;
                    novo.IdECommerce = idListagem;
                    novo.SKU = r["SKU_PRODUTO_EP"].asString();
                    novo.CodProduto = r["PRODUTO_EP"].asString();
                    novo.CodPadronizacao = r["PADRONIZ_EP"].asString();
                    destino.push_back(std::move(novo));
                    // The listing just appended is the last element.
                    chave = int(destino.size()) - 1;
                }
                TRegProd& alvo = destino[std::size_t(chave)];
                std::int32_t item = std::int32_t(r["ID_PROD_ITEM_ESTOQUE_PV"].asInt());
                // The same item can come from two origin variations; it is added to a listing only
                // once.
                if (alvo.VariacaoDoItem(item) >= 0) continue;
                TRegVariacoes nova;
                nova.IdProdItemEstoque = item;
                nova.IdECommerce = r["COD_VARIACAO_ECOMMERCE_PV"].asString();
                nova.SKU = r["CODIGO_PI"].asString();
                // The barcode joined to its check digit.
                nova.CodEan = r["CODIGO_CB"].asString() + r["DV_CB"].asString();
                alvo.ListaVariacoes.push_back(std::move(nova));
            }
        }
    }
}

// Looks for the listing first by product and padronização, then by SKU. A product given but not
// found there still falls through to the SKU search. The transaction is not read-only because a
// SKU hit may be written back.
std::string TIntegracao::BuscaCodProdutoECommerce(const std::string& sku, const std::string& produto,
                                                  const std::string& padronizacao)
{
    // Without a product or a SKU the search would pick any unlinked listing
    // (those carry empty values) and link it to this product.
    const bool shopee = FIntegrador == kShopee;
    // Builds the full statement: base, then the Shopee-only filter, then the ordering.
    auto sql = [&](const char* base) {
        std::string s = base;
        if (shopee) s += kFiltroSemRemovidos;
        return s + kOrdemListagem;
    };
    Transaction tr(dm().fdConKVR());
    if (!produto.empty()) {
        Statement q(tr.attachment(), sql(kSqlListagemPorProduto), &tr);
        q.bind("PERFIL", FPerfilIntegracao).bind("PRODUTO", produto).bind("PADRON", padronizacao);
        if (auto r = q.queryOne(tr)) return (*r)["COD_PRODUTO_EP"].asString();
    }
    // An over-wide SKU cannot be stored in SKU_PRODUTO_EP, so it returns empty without querying.
    if (sku.empty() || caracteres(sku) > kTamCodProduto) return {};
    Statement q(tr.attachment(), sql(kSqlListagemPorSku), &tr);
    q.bind("PERFIL", FPerfilIntegracao).bind("SKU", sku);
    auto r = q.queryOne(tr);
    if (!r) return {};
    // A listing found by SKU is tied to the product only when one was given. The listing's ID_EP
    // goes to TIdentidade::AtualizarEProdutos, and only this path commits.
    if (!produto.empty()) {
        catalogue::TIdentidade(dm()).AtualizarEProdutos(tr, produto, padronizacao,
                                                        std::int32_t((*r)["ID_EP"].asInt()), -1);
        tr.commit();
    }
    return (*r)["COD_PRODUTO_EP"].asString();
}

// Returns -1 for an empty code, one wider than COD_PRODUTO_EP, or no listing in this profile.
std::int32_t TIntegracao::BuscaIdEProduto(const std::string& idECommerce)
{
    if (idECommerce.empty() || caracteres(idECommerce) > kTamCodProduto) return -1;
    Transaction tr(dm().fdConKVR(), Transaction::Mode::ReadOnly);
    Statement q(tr.attachment(), kSqlIdEProduto, &tr);
    q.bind("PERFIL", FPerfilIntegracao).bind("COD_PRODUTO", idECommerce);
    auto r = q.queryOne(tr);
    return r ? std::int32_t((*r)["ID_EP"].asInt()) : -1;
}

// Returns an empty string when the item is below 1 (without querying) or when that listing has no
// variation for it. idEProduto is used as given.
std::string TIntegracao::BuscaCodVariacaoECommerce(std::int32_t idEProduto, std::int32_t idProdItemEstoque)
{
    if (idProdItemEstoque < 1) return {};
    Transaction tr(dm().fdConKVR(), Transaction::Mode::ReadOnly);
    Statement q(tr.attachment(), kSqlCodVariacaoDoItem, &tr);
    q.bind("ID_EP", idEProduto).bind("ITEM", idProdItemEstoque);
    auto r = q.queryOne(tr);
    return r ? (*r)["COD_VARIACAO_ECOMMERCE_PV"].asString() : std::string();
}

}  // namespace nmp::engine
