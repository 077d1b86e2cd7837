#include "catalogue/core/EstoqueSync.h"

#include "catalogue/core/Estoque.h"

#include <cmath>

namespace nmp::catalogue {

using db::Statement;
using db::Transaction;

namespace {

// Joined to the stock query of the group: only loose stock of a brand
// counts, and only the rows of the stock item's product, padronização and
// size (a "*" size matches no stock row).
constexpr const char* kFiltroItem =
    "INNER JOIN PROD_ITEM_ESTOQUE IE ON IE.PROD_PI = E.PROD_ES AND IE.PADRON_PI = E.PADRON_ES AND IE.TAMANHO_PI = "
    "E.NUMERACAO_ES\n"
    "WHERE COALESCE(E.MARCA_ES,'') <> ''  AND  E.GRADE_ES = '**'  AND  IE.ID_PI = :ID_PI\n";

constexpr const char* kSqlIncremento =
    "SELECT FIRST 1 COALESCE(INCREMENTO_ESTOQUE_EP, 0) AS INCREMENTO FROM E_PRODUTOS\n"
    "WHERE ID_PERFIL_INTEGRACAO_EP = :PERFIL AND COD_PRODUTO_EP = :COD_PRODUTO\n"
    "ORDER BY ID_EP";

constexpr const char* kSqlItemLog =
    "INSERT INTO LOG_ATUALIZ_ESTOQUE_MP_ITENS (ID_LI, ID_LOG_LI, ID_PROD_ITEM_ESTOQUE_LI, QTDE_LI, ID_PERFIL_LI)\n"
    "VALUES (0, :ID_LOG, :ID_ITEM, :QTDE, :PERFIL)";

constexpr const char* kSqlListagensAtivas =
    "SELECT P.ID_EP, P.COD_PRODUTO_EP, P.PRODUTO_EP, P.PADRONIZ_EP, V.COD_VARIACAO_ECOMMERCE_PV,\n"
    "  V.ID_PROD_ITEM_ESTOQUE_PV, E.PROD_PI, E.PADRON_PI, E.TAMANHO_PI\n"
    "FROM E_PRODUTOS P\n"
    "  INNER JOIN E_PRODUTOS_VARIACOES V ON V.ID_E_PRODUTOS_PV = P.ID_EP\n"
    "  INNER JOIN PROD_ITEM_ESTOQUE E ON E.ID_PI = V.ID_PROD_ITEM_ESTOQUE_PV\n"
    "WHERE P.STATUS_ECOMMERCE_EP IN ('NORMAL', 'active')\n"
    "  AND V.ID_PROD_ITEM_ESTOQUE_PV > 0\n"
    "  AND P.ID_PERFIL_INTEGRACAO_EP = :PERFIL\n";

}  // namespace

double QuantidadePublicavel(double caixas, std::int32_t incremento)
{
    if (!(caixas > 0)) return 0;
    return std::max(0.0, caixas + incremento);
}

std::int64_t ArredondarMeioPar(double qtde) { return std::int64_t(std::nearbyint(qtde)); }

struct TSincEstoque::Consultas {
    Statement qtde;
    Statement incremento;
    Statement itemLog;
};

TSincEstoque::TSincEstoque(db::TdmPrinc& dm, Transaction& tr, std::int32_t grupo) : grupo_(grupo)
{
    TSQLEstoque e = TEstoque(dm).MontarSQL(tr, grupo);
    sql_ = e.SQL + kFiltroItem + e.GroupBy + e.OrderBy;
    dm.instalacao().gravarRastroSQL("MP_sqlQtdeEstoqueUnificado.sql", sql_);
    db::Attachment& att = tr.attachment();
    q_ = std::make_unique<Consultas>(
        Consultas{Statement(att, sql_, &tr), Statement(att, kSqlIncremento, &tr), Statement(att, kSqlItemLog, &tr)});
}

TSincEstoque::~TSincEstoque() = default;

double TSincEstoque::QtdeEstoqueUnificado(Transaction& tr, std::int32_t idProdItemEstoque,
                                          const std::string& idListagem, std::int32_t perfil)
{
    q_->qtde.bind("ID_PI", idProdItemEstoque);
    const std::vector<db::Row> linhas = q_->qtde.query(tr);
    if (linhas.empty()) return 0;
    // Movement mode gives one row per entry document: the item's stock is
    // every row of the first row's branch (under unified stock every row
    // is branch 999, the group).
    const std::int64_t filial = linhas.front()["FILIAL_ES"].asInt();
    db::Decimal caixas;
    for (const db::Row& r : linhas)
        if (r["FILIAL_ES"].asInt() == filial) caixas = caixas + r["CAIXAS"].asDecimal();
    const double disponivel = caixas.toDouble();
    if (!(disponivel > 0)) return 0;

    auto chave = std::make_pair(perfil, idListagem);
    auto it = incrementos_.find(chave);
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
    if (!produto.empty()) sql += "  AND E.PROD_PI = :PRODUTO\n";
    if (!padronizacao.empty()) sql += "  AND E.PADRON_PI = :PADRON\n";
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
