/*
 * Works out the stock quantities a marketplace re-send publishes for each stock item. Availability
 * is read in batches of kItensPorConsulta items through the quantity query TEstoque builds, and
 * Preparar caches it per item. QtdeEstoqueUnificado then shifts that value by the listing's stock
 * increment and clamps it at zero. The three statements are prepared once in the constructor and
 * rebound on every call, and increments are cached per profile and listing for the object's
 * lifetime. Calling Preparar with a run's items before the per-item calls spares one query per
 * item.
 */
#include "catalogue/core/EstoqueSync.h"

#include "catalogue/core/Estoque.h"

#include <algorithm>
#include <cmath>

namespace nmp::catalogue {

using db::Statement;
using db::Transaction;

namespace {

// Items per quantity query: the statement is prepared once with this many
// parameters, and a shorter list repeats its last item.
constexpr std::size_t kItensPorConsulta = 50;

// "+ 0": ordered by the bare key, the engine walks the whole primary key
// instead of the profile and listing index.
constexpr const char* kSqlIncremento =
    "SELECT FIRST 1 COALESCE(INCREMENTO_ESTOQUE_EP, 0) AS INCREMENTO FROM E_PRODUTOS\n"
    "WHERE ID_PERFIL_INTEGRACAO_EP = :PERFIL AND COD_PRODUTO_EP = :COD_PRODUTO\n"
    "ORDER BY ID_EP + 0";

constexpr const char* kSqlItemLog =
    "INSERT INTO LOG_ATUALIZ_ESTOQUE_MP_ITENS (ID_LI, ID_LOG_LI, ID_PROD_ITEM_ESTOQUE_LI, QTDE_LI, ID_PERFIL_LI)\n"
    "VALUES (0, :ID_LOG, :ID_ITEM, :QTDE, :PERFIL)";

// The profile stands in each branch of the status test: the engine then
// reaches the active listings through both columns of the index, not every
// listing the profile ever had.
constexpr const char* kSqlListagensAtivas =
    "SELECT P.ID_EP, P.COD_PRODUTO_EP, P.PRODUTO_EP, P.PADRONIZ_EP, V.COD_VARIACAO_ECOMMERCE_PV,\n"
    "  V.ID_PROD_ITEM_ESTOQUE_PV, E.PROD_PI, E.PADRON_PI, E.TAMANHO_PI\n"
    "FROM E_PRODUTOS P\n"
    "  INNER JOIN E_PRODUTOS_VARIACOES V ON V.ID_E_PRODUTOS_PV = P.ID_EP\n"
    "  INNER JOIN PROD_ITEM_ESTOQUE E ON E.ID_PI = V.ID_PROD_ITEM_ESTOQUE_PV\n"
    "WHERE ((P.ID_PERFIL_INTEGRACAO_EP = :PERFIL AND P.STATUS_ECOMMERCE_EP = 'NORMAL')\n"
    "    OR (P.ID_PERFIL_INTEGRACAO_EP = :PERFIL AND P.STATUS_ECOMMERCE_EP = 'active'))\n"
    "  AND V.ID_PROD_ITEM_ESTOQUE_PV > 0\n";

}  // namespace

// An item without positive stock publishes nothing, even with a positive increment; otherwise the
// increment shifts the stock and the result never drops below zero: 3 boxes with increment 2 give
// 5, with increment -5 give 0. The negated test also sends NaN to 0.
double QuantidadePublicavel(double caixas, std::int32_t incremento)
{
    if (!(caixas > 0)) return 0;
    return std::max(0.0, caixas + incremento);
}

// nearbyint follows the current floating-point rounding mode; under the default round-to-nearest
// mode halves go to the even neighbour, so 2.5 is logged as 2 and 3.5 as 4.
std::int64_t ArredondarMeioPar(double qtde) { return std::int64_t(std::nearbyint(qtde)); }

struct TSincEstoque::Consultas {
    Statement qtde;
    Statement incremento;
    Statement itemLog;
};

TSincEstoque::TSincEstoque(db::TdmPrinc& dm, Transaction& tr, std::int32_t grupo) : grupo_(grupo)
{
    // The query is built with exactly kItensPorConsulta item parameters, so each batch in
    // lerDisponiveis reuses this one prepared statement.
    sql_ = TEstoque(dm).SQLQuantidades(tr, grupo, kItensPorConsulta);
    dm.instalacao().gravarRastroSQL("MP_sqlQtdeEstoqueUnificado.sql", sql_);
    db::Attachment& att = tr.attachment();
    q_ = std::make_unique<Consultas>(
        Consultas{Statement(att, sql_, &tr), Statement(att, kSqlIncremento, &tr), Statement(att, kSqlItemLog, &tr)});
}

TSincEstoque::~TSincEstoque() = default;

void TSincEstoque::lerDisponiveis(Transaction& tr, const std::int32_t* itens, std::size_t n,
                                  std::unordered_map<std::int32_t, double>& out)
{
    // Example: 120 items run as batches 0–49, 50–99 and 100–119.
    for (std::size_t ini = 0; ini < n; ini += kItensPorConsulta) {
        const std::size_t fim = std::min(n, ini + kItensPorConsulta);
        // In a short batch the unused slots repeat its last item: for items 100–119, parameters
        // I20 … I49 all take itens[119]. Its rows then come more than once, but only the first
        // branch's rows are kept for any item.
        for (std::size_t i = 0; i < kItensPorConsulta; ++i)
            q_->qtde.bind("I" + std::to_string(i), itens[std::min(ini + i, fim - 1)]);
        // Rows come by item and branch: in movement mode one per entry
        // document is summed already. An item's stock is every row of its
        // first branch (under unified stock the single row of the group).
        std::map<std::int32_t, std::pair<std::int64_t, db::Decimal>> primeira;
        for (const db::Row& r : q_->qtde.query(tr)) {
            // Rows with no stock records behind them add nothing and do not fix the item's first
            // branch.
            if (r["REGISTROS"].asInt() == 0) continue;
            const auto item = std::int32_t(r["ID_PI"].asInt());
            const std::int64_t filial = r["FILIAL_ES"].asInt();
            auto [it, nova] = primeira.try_emplace(item, filial, db::Decimal());
            // Only rows of the first branch seen for an item are summed; rows of any later branch
            // leave the sum unchanged.
            if (nova || it->second.first == filial) it->second.second = it->second.second + r["CAIXAS"].asDecimal();
        }
        for (std::size_t i = ini; i < fim; ++i) {
            auto it = primeira.find(itens[i]);
            const double disponivel = it == primeira.end() ? 0 : it->second.second.toDouble();
            // Items without rows, or with a sum of zero or less, are stored as 0, so every item of
            // the batch gets an entry.
            out[itens[i]] = disponivel > 0 ? disponivel : 0;
        }
    }
}

void TSincEstoque::Preparar(Transaction& tr, const std::vector<std::int32_t>& itens)
{
    // Values of an earlier run are dropped, so an item absent from the new list is read again on
    // its own.
    disponiveis_.clear();
    // Sorting and removing duplicates keeps an item from taking two parameter slots and gives the
    // batches a fixed order.
    std::vector<std::int32_t> distintos = itens;
    std::sort(distintos.begin(), distintos.end());
    distintos.erase(std::unique(distintos.begin(), distintos.end()), distintos.end());
    lerDisponiveis(tr, distintos.data(), distintos.size(), disponiveis_);
}

double TSincEstoque::QtdeEstoqueUnificado(Transaction& tr, std::int32_t idProdItemEstoque,
                                          const std::string& idListagem, std::int32_t perfil)
{
    double disponivel = 0;
    if (auto lido = disponiveis_.find(idProdItemEstoque); lido != disponiveis_.end()) {
        disponivel = lido->second;
    } else {
        // An item that was not prepared is read alone, and its value is not kept in disponiveis_,
        // so each such call queries again.
        std::unordered_map<std::int32_t, double> um;
        lerDisponiveis(tr, &idProdItemEstoque, 1, um);
        disponivel = um[idProdItemEstoque];
    }
    // With nothing available the increment is never looked up.
    if (!(disponivel > 0)) return 0;

    auto chave = std::make_pair(perfil, idListagem);
    auto it = incrementos_.find(chave);
    // The increment is read once per profile and listing; a listing with no E_PRODUTOS row is
    // cached as 0.
    if (it == incrementos_.end()) {
        q_->incremento.bind("PERFIL", perfil).bind("COD_PRODUTO", idListagem);
        auto r = q_->incremento.queryOne(tr);
        it = incrementos_.emplace(chave, r ? std::int32_t((*r)[0].asInt()) : 0).first;
    }
    return QuantidadePublicavel(disponivel, it->second);
}

void TSincEstoque::InsereItensLogAtualizacaoEstoque(Transaction& tr, std::int64_t idLog,
                                                    std::int32_t idProdItemEstoque, std::int32_t perfil, double qtde)
{
    // The quantity is logged as a whole number, rounded as ArredondarMeioPar does.
    q_->itemLog.bind("ID_LOG", idLog)
        .bind("ID_ITEM", idProdItemEstoque)
        .bind("QTDE", ArredondarMeioPar(qtde))
        .bind("PERFIL", perfil);
    q_->itemLog.execute(tr);
}

std::vector<TLinhaListagemEstoque> TSincEstoque::ListagensAtivas(Transaction& tr, std::int32_t perfil,
                                                                 const std::string& produto,
                                                                 const std::string& padronizacao)
{
    std::string sql = kSqlListagensAtivas;
    // An empty product or padronização means no filter; each condition and its binding sit under
    // the same test, so the SQL and its parameters always match.
    if (!produto.empty()) sql += "  AND E.PROD_PI = :PRODUTO\n";
    if (!padronizacao.empty()) sql += "  AND E.PADRON_PI = :PADRON\n";
    // Rows come by listing and then by variation.
    sql += "ORDER BY P.ID_EP, V.ID_PV";
    Statement q(tr.attachment(), sql, &tr);
    q.bind("PERFIL", perfil);
    if (!produto.empty()) q.bind("PRODUTO", produto);
    if (!padronizacao.empty()) q.bind("PADRON", padronizacao);
    std::vector<TLinhaListagemEstoque> out;
    for (const db::Row& r : q.query(tr)) {
        TLinhaListagemEstoque l;
        l.IdEP = std::int32_t(r["ID_EP"].asInt());
        l.CodProdutoEP = r["COD_PRODUTO_EP"].asString();
        l.Produto = r["PRODUTO_EP"].asString();
        l.Padronizacao = r["PADRONIZ_EP"].asString();
        l.CodVariacao = r["COD_VARIACAO_ECOMMERCE_PV"].asString();
        l.IdProdItemEstoque = std::int32_t(r["ID_PROD_ITEM_ESTOQUE_PV"].asInt());
        out.push_back(std::move(l));
    }
    return out;
}

}  // namespace nmp::catalogue
