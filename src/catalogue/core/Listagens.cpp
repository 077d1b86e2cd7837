/*
 * Writes and reads a profile's listing rows on the data module's fdConKVR attachment. Each method
 * opens its own transaction, binds every value by name and runs one statement. InserirListagem
 * commits at once and returns the ID_EP that the caller passes as IdEProduto to each
 * InserirVariacao for that listing. The status update also commits on its own. The two reads use
 * read-only transactions and return an empty string or nullopt when no row matches.
 */
#include "catalogue/core/Listagens.h"

#include "platform/Texto.h"

namespace nmp::catalogue {

using db::Statement;
using db::Transaction;

namespace {

// The id goes in as 0 and is read back through RETURNING, so the caller gets the stored ID_EP
// rather than 0. Creation and sync time are both stamped by the database clock.
constexpr const char* kSqlInserirListagem =
    "INSERT INTO E_PRODUTOS (ID_EP, ID_INTEGRACAO_EP, SKU_PRODUTO_EP, COD_PRODUTO_EP, DATA_SINC_EP, DATA_CRIACAO_EP,\n"
    "  ID_PERFIL_INTEGRACAO_EP, PRODUTO_EP, PADRONIZ_EP, DESC_PRODUTO_ECOMMERCE_EP, INCREMENTO_ESTOQUE_EP)\n"
    "VALUES (0, :INTEGRADOR, :SKU, :COD_PRODUTO, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, :PERFIL, :PRODUTO, :PADRON,\n"
    "  :DESCRICAO, :INCREMENTO)\n"
    "RETURNING ID_EP";

// The variation hangs off its listing through :ID_EP, the value InserirListagem returned. Its own
// id again goes in as 0, and its sync time is stamped here.
constexpr const char* kSqlInserirVariacao =
    "INSERT INTO E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, SKU_VARIACAO_ECOMMERCE_PV, COD_VARIACAO_ECOMMERCE_PV,\n"
    "  ID_PROD_ITEM_ESTOQUE_PV, DATA_SINC_PV, VARIACAO_ECOMMERCE_PV)\n"
    "VALUES (0, :ID_EP, :SKU, :COD_VARIACAO, :ID_ITEM, CURRENT_TIMESTAMP, :NOME)";

// "+ 0" in the ORDER BY of these FIRST 1 look-ups: ordered by the bare key,
// the engine walks the whole primary key instead of the look-up's index.
// A variation is found by its marketplace id, the listing then by its key:
// neither the profile nor the listing's variations ("+ 0") may lead to
// every listing of the profile.
constexpr const char* kSqlStatus =
    "SELECT FIRST 1 STATUS_ECOMMERCE_EP FROM E_PRODUTOS\n"
    "WHERE ID_PERFIL_INTEGRACAO_EP = :PERFIL AND COD_PRODUTO_EP = :COD_PRODUTO ORDER BY ID_EP + 0";

// The COALESCE guard leaves rows whose status already equals :STATUS untouched, so rowsAffected
// counts only real changes. A NULL status compares as '', so any non-empty status replaces it.
constexpr const char* kSqlAtualizarStatus =
    "UPDATE E_PRODUTOS SET STATUS_ECOMMERCE_EP = :STATUS\n"
    "WHERE ID_PERFIL_INTEGRACAO_EP = :PERFIL AND COD_PRODUTO_EP = :COD_PRODUTO\n"
    "  AND COALESCE(STATUS_ECOMMERCE_EP, '') <> :STATUS";

// Walks from the variation to its listing (restricted to the profile) and to the linked stock
// item. When a marketplace variation id appears more than once, FIRST 1 ordered by ID_PV takes the
// oldest variation row.
constexpr const char* kSqlProdutoVariacao =
    "SELECT FIRST 1 E.PROD_PI, E.PADRON_PI FROM E_PRODUTOS_VARIACOES V\n"
    "INNER JOIN E_PRODUTOS P ON P.ID_EP = V.ID_E_PRODUTOS_PV + 0\n"
    "INNER JOIN PROD_ITEM_ESTOQUE E ON E.ID_PI = V.ID_PROD_ITEM_ESTOQUE_PV\n"
    "WHERE P.ID_PERFIL_INTEGRACAO_EP + 0 = :PERFIL AND V.COD_VARIACAO_ECOMMERCE_PV = :COD_VARIACAO\n"
    "ORDER BY V.ID_PV + 0";

// Column sizes: a longer marketplace text is cut rather than failing the
// row that records what the marketplace already created.
constexpr std::size_t kTamSku = 50, kTamDesc = 300, kTamSkuVariacao = 100, kTamNome = 100, kTamStatus = 30;

}  // namespace

std::int32_t TListagens::InserirListagem(const TNovaListagem& l)
{
    db::Attachment& att = dm_->fdConKVR();
    Transaction tr(att);
    Statement q(att, kSqlInserirListagem, &tr);
    // SKU and description are cut to their column widths before binding, so an overlong
    // marketplace text is stored shortened instead of failing the insert.
    q.bind("INTEGRADOR", l.Integrador)
        .bind("SKU", texto::esquerda(l.SKU, kTamSku))
        .bind("COD_PRODUTO", l.IdECommerce)
        .bind("PERFIL", l.Perfil)
        .bind("PRODUTO", l.Produto)
        .bind("PADRON", l.Padronizacao)
        .bind("DESCRICAO", texto::esquerda(l.Descricao, kTamDesc))
        .bind("INCREMENTO", l.IncrementoEstoque);
    auto r = q.queryOne(tr);
    tr.commit();
    // The first column is the RETURNING ID_EP. 0 is returned only when the statement gave back no
    // row.
    return r ? std::int32_t((*r)[0].asInt()) : 0;
}

void TListagens::InserirVariacao(const TNovaVariacao& v)
{
    db::Attachment& att = dm_->fdConKVR();
    Transaction tr(att);
    Statement q(att, kSqlInserirVariacao, &tr);
    q.bind("ID_EP", v.IdEProduto)
        .bind("SKU", texto::esquerda(v.SKU, kTamSkuVariacao))
        .bind("COD_VARIACAO", v.IdECommerce)
        .bind("ID_ITEM", v.IdProdItemEstoque)
        .bind("NOME", texto::esquerda(v.Nome, kTamNome));
    // No key comes back here. A failing insert ends before commit, so nothing of this variation is
    // kept.
    q.execute(tr);
    tr.commit();
}

std::string TListagens::StatusListagem(std::int32_t perfil, const std::string& idECommerce)
{
    db::Attachment& att = dm_->fdConKVR();
    Transaction tr(att, Transaction::Mode::ReadOnly);
    Statement q(att, kSqlStatus, &tr);
    q.bind("PERFIL", perfil).bind("COD_PRODUTO", idECommerce);
    // The oldest listing of the profile with that marketplace id decides. No row gives an empty
    // string.
    auto r = q.queryOne(tr);
    return r ? (*r)[0].asString() : std::string();
}

bool TListagens::AtualizarStatusListagem(std::int32_t perfil, const std::string& idECommerce,
                                         const std::string& status)
{
    db::Attachment& att = dm_->fdConKVR();
    Transaction tr(att);
    Statement q(att, kSqlAtualizarStatus, &tr);
    // The status is cut to 30 characters before it is both written and compared. A 40-character
    // status is therefore stored and compared as its first 30 characters, and sending it again
    // changes nothing.
    q.bind("STATUS", texto::esquerda(status, kTamStatus)).bind("PERFIL", perfil).bind("COD_PRODUTO", idECommerce);
    q.execute(tr);
    // Read before commit, while the statement still holds the count of the update it ran.
    const bool mudou = q.rowsAffected() > 0;
    tr.commit();
    return mudou;
}

std::optional<TProdutoVariacao> TListagens::ProdutoDaVariacao(std::int32_t perfil, const std::string& idVariacao)
{
    db::Attachment& att = dm_->fdConKVR();
    Transaction tr(att, Transaction::Mode::ReadOnly);
    Statement q(att, kSqlProdutoVariacao, &tr);
    q.bind("PERFIL", perfil).bind("COD_VARIACAO", idVariacao);
    auto r = q.queryOne(tr);
    if (!r) return std::nullopt;
    // Columns are read by name, matching the aliases of the SELECT.
    return TProdutoVariacao{(*r)["PROD_PI"].asString(), (*r)["PADRON_PI"].asString()};
}

}  // namespace nmp::catalogue
