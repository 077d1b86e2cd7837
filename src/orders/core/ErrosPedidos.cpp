/*
 * Lists a profile's orders held with 'SKUINV' in NUM_PEDVENDA_PE and their items that carry a
 * non-empty SITUACAO_PI. It groups those items into a summary keyed by error, item id and
 * variation, and releases the orders the user selects. PesquisarErros fills the three datasets of
 * TErrosPedidos, each read in its own read-only transaction. selecionados reads the SELECT column
 * that PesquisarErros adds, and ReutilizarSelecionados takes those ids and releases one order per
 * committed transaction.
 */
#include "orders/core/ErrosPedidos.h"

#include <algorithm>

namespace nmp::orders {

namespace {

constexpr const char* kSqlPedidos =
    "SELECT E.ID_PE, E.NUM_PEDIDO_PE, E.NOME_CLI_PE, E.NUM_PEDVENDA_PE FROM E_PEDIDOS E "
    "WHERE E.NUM_PEDVENDA_PE = 'SKUINV' AND ID_PERFIL_INTEGRACAO_PE = :PERFIL";

// Items with a null or empty SITUACAO_PI are left out by the COALESCE.
constexpr const char* kSqlItens =
    "SELECT I.ID_PI, I.ID_PEDIDOS_PI, I.SKU_PI, I.SITUACAO_PI, E.NUM_PEDIDO_PE, I.ITEM_ID_PI, I.COD_VARIACAO_PI "
    "FROM E_PEDIDOS_ITENS I INNER JOIN E_PEDIDOS E ON E.ID_PE = I.ID_PEDIDOS_PI "
    "WHERE E.NUM_PEDVENDA_PE = 'SKUINV' AND ID_PERFIL_INTEGRACAO_PE = :PERFIL AND COALESCE(I.SITUACAO_PI,'') <> ''";

// Appended to either query when an order number is given, so orders and items are narrowed to the
// same order.
constexpr const char* kFiltroPedido = " AND E.NUM_PEDIDO_PE = :PEDIDO";

// Only an order still waiting for its items is released: one that another
// station wrote or released since the list was read keeps what it has.
constexpr const char* kSqlReutilizar =
    "UPDATE E_PEDIDOS E SET E.NUM_PEDVENDA_PE = NULL WHERE E.ID_PE = :ID AND E.NUM_PEDVENDA_PE = 'SKUINV'";

void abrir(db::TdmPrinc& dm, db::MemDataSet& ds, std::string sql, std::int32_t perfil, const std::string& pedido)
{
    if (!pedido.empty()) sql += kFiltroPedido;
    db::Attachment& att = dm.fdConKVR();
    db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
    db::Statement st(att, sql, &tr);
    st.bind("PERFIL", perfil);
    if (!pedido.empty()) st.bind("PEDIDO", pedido);
    ds.load(st, tr);
}

}  // namespace

void TErrosPedidos::limpar()
{
    cdsPedidosErros.clear();
    cdsItensPedidosErros.clear();
    cdsResumoErros.clear();
}

// Returns row indexes of cdsItensPedidosErros, not item ids, by scanning every row.
std::vector<int> TErrosPedidos::itensDoPedido(std::int64_t idPe) const
{
    std::vector<int> r;
    for (int i = 0; i < cdsItensPedidosErros.rowCount(); ++i)
        if (cdsItensPedidosErros.value(i, "ID_PEDIDOS_PI").asInt() == idPe) r.push_back(i);
    return r;
}

std::vector<std::int64_t> TErrosPedidos::selecionados() const
{
    std::vector<std::int64_t> r;
    for (int i = 0; i < cdsPedidosErros.rowCount(); ++i)
        if (cdsPedidosErros.value(i, "SELECT").asBool()) r.push_back(cdsPedidosErros.value(i, "ID_PE").asInt());
    return r;
}

void PesquisarErros(db::TdmPrinc& dm, TErrosPedidos& erros, std::int32_t pPerfil, const std::string& pPedido)
{
    erros.limpar();
    auto& ped = erros.cdsPedidosErros;
    // The SELECT column is added on the first search only; every row then starts unchecked, and
    // mergeChangeLog makes those values the dataset's base state.
    if (ped.fieldIndex("SELECT") < 0) ped.addField("SELECT", db::FieldType::Boolean, 0, 0, 0, true);
    abrir(dm, ped, kSqlPedidos, pPerfil, pPedido);
    for (int i = 0; i < ped.rowCount(); ++i) ped.setValue(i, "SELECT", false);
    ped.mergeChangeLog();

    abrir(dm, erros.cdsItensPedidosErros, kSqlItens, pPerfil, pPedido);

    auto& resumo = erros.cdsResumoErros;
    // The summary's columns are defined once; later searches reuse them.
    if (resumo.fieldCount() == 0) {
        resumo.addField("ERRO", db::FieldType::String, 100);
        resumo.addField("SKU_ITEM", db::FieldType::String, 100);
        resumo.addField("PEDIDOS", db::FieldType::Memo);
        resumo.addField("ITEM_ID", db::FieldType::String);
        resumo.addField("VARIACAO_ID", db::FieldType::String);
    }
    const auto& itens = erros.cdsItensPedidosErros;
    for (int i = 0; i < itens.rowCount(); ++i) {
        const std::string erro = itens.value(i, "SITUACAO_PI").asString();
        const std::string item = itens.value(i, "ITEM_ID_PI").asString();
        const std::string variacao = itens.value(i, "COD_VARIACAO_PI").asString();
        const std::string numero = itens.value(i, "NUM_PEDIDO_PE").asString();
        // The key is error, item and variation, not SKU, so the first item's SKU stands for the
        // group. Two matching items in orders 101 and 102 give one row with PEDIDOS "101\n102".
        int achado = -1;
        for (int r = 0; r < resumo.rowCount() && achado < 0; ++r)
            if (resumo.value(r, "ERRO").asString() == erro && resumo.value(r, "ITEM_ID").asString() == item &&
                resumo.value(r, "VARIACAO_ID").asString() == variacao)
                achado = r;
        if (achado >= 0)
            resumo.setValue(achado, "PEDIDOS", resumo.value(achado, "PEDIDOS").asString() + "\n" + numero);
        else
            resumo.appendRow(std::map<std::string, db::Value>{{"ERRO", erro},
                                                              {"SKU_ITEM", itens.value(i, "SKU_PI")},
                                                              {"PEDIDOS", numero},
                                                              {"ITEM_ID", item},
                                                              {"VARIACAO_ID", variacao}});
    }
    resumo.sortBy({{"ERRO", false}, {"SKU_ITEM", false}});
    resumo.mergeChangeLog();
}

// An order released or written by another station meanwhile affects no row; it is then neither
// logged, nor committed, nor counted. A cancel keeps the releases already committed.
int ReutilizarSelecionados(db::TdmPrinc& dm, const std::vector<std::int64_t>& ids)
{
    int liberados = 0;
    db::Attachment& att = dm.fdConKVR();
    for (std::int64_t id : ids) {
        if (dm.sink().cancelado()) break;
        db::Transaction tr(att);
        db::Statement upd(att, kSqlReutilizar, &tr);
        upd.bind("ID", id);
        upd.execute(tr);
        if (upd.rowsAffected() == 0) continue;
        // The audit entry shares the update's transaction, so both are committed together.
        dm.GravarLog(std::to_string(id), "E_PEDIDOS", "REUTILIZADO", "REUTILIZADO", "REUTILIZADO", tr);
        tr.commit();
        ++liberados;
    }
    return liberados;
}

}  // namespace nmp::orders
