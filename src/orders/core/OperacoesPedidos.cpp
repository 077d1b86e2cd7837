/*
 * Backs the orders screen's service with the action list of a profile, the look-up of an operation
 * by name, the active profiles of active integrations and two helpers that move staged-order rows
 * between in-memory datasets. OperacoesDoPerfil filters the service's operations through the
 * marketplace traits given by tracos. IncorporarLinhas matches rows by ID_PE through a hash map,
 * so merging a run's outcome list into a grid stays linear.
 */
#include "orders/core/OperacoesPedidos.h"

#include "orders/core/ExibicaoPedidos.h"

#include <algorithm>
#include <unordered_map>

namespace nmp::orders {

std::vector<std::string> TServicoPedidos::OperacoesDoPerfil(std::int32_t integrador, const std::string& usuario) const
{
    std::vector<std::string> r = {kFiltrarPedidos};
    const std::vector<std::string>& oferecidas = tracos(integrador).operacoes;
    // Two passes put the ordinary operations first and the support-only ones after them, each pass
    // in the order of operacoes; an operation joins only when the marketplace's traits offer it.
    for (bool suporte : {false, true})
        for (const auto& op : operacoes) {
            // Support-only operations are skipped unless the user name matches the support account
            // exactly.
            if (op.somenteSuporte != suporte || (suporte && usuario != "NORVIK")) continue;
            if (std::find(oferecidas.begin(), oferecidas.end(), op.nome) != oferecidas.end()) r.push_back(op.nome);
        }
    return r;
}

const TOperacaoPedidos* TServicoPedidos::Operacao(const std::string& nome) const
{
    for (const auto& op : operacoes)
        if (op.nome == nome) return &op;
    return nullptr;
}

std::vector<TPerfilAtivo> PerfisAtivos(db::TdmPrinc& dm)
{
    db::Attachment& att = dm.fdConKVR();
    db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
    db::Statement st(att,
                     "SELECT P.ID_PI, P.DESCRICAO_PI, P.ID_INTEGRACAO_PI\n"
                     "FROM E_PERFIL_INTEGRACAO P\n"
                     "INNER JOIN E_INTEGRACAO I ON I.ID_IN = P.ID_INTEGRACAO_PI\n"
                     "WHERE P.STATUS_PI = 'A'  AND I.STATUS_IN = 'A'\n"
                     "ORDER BY P.DESCRICAO_PI",
                     &tr);
    std::vector<TPerfilAtivo> r;
    for (const db::Row& l : st.query(tr))
        r.push_back({std::int32_t(l[0].asInt()), l[1].asString(), std::int32_t(l[2].asInt())});
    return r;
}

db::MemDataSet CopiarLinhas(const db::MemDataSet& origem, const std::vector<int>& linhas)
{
    db::MemDataSet c;
    for (const auto& f : origem.fields()) c.addField(f);
    for (int l : linhas) {
        std::vector<db::Value> v;
        for (int f = 0; f < origem.fieldCount(); ++f) v.push_back(origem.value(l, f));
        c.appendRow(v);
    }
    c.mergeChangeLog();
    return c;
}

int IncorporarLinhas(db::MemDataSet& destino, const db::MemDataSet& novas)
{
    if (destino.fieldCount() == 0)
        for (const auto& f : novas.fields()) destino.addField(f);
    const int idNovas = novas.fieldIndex("ID_PE"), idDestino = destino.fieldIndex("ID_PE");
    std::vector<std::pair<int, int>> comuns;  // (field of novas, field of destino)
    for (int f = 0; f < novas.fieldCount(); ++f)
        if (int d = destino.fieldIndex(novas.fields()[f].name); d >= 0) comuns.emplace_back(f, d);
    // A run's whole outcome list meets a grid of as many rows: found by key,
    // not by a walk of the grid per row.
    std::unordered_map<std::int64_t, int> porId;
    // Without an ID_PE field on both sides nothing matches, and every row of novas is appended.
    if (idNovas >= 0 && idDestino >= 0)
        for (int d = 0; d < destino.rowCount(); ++d) porId.emplace(destino.value(d, idDestino).asInt(), d);
    int acrescentadas = 0;
    for (int r = 0; r < novas.rowCount(); ++r) {
        int alvo = -1;
        if (idNovas >= 0 && idDestino >= 0)
            if (auto it = porId.find(novas.value(r, idNovas).asInt()); it != porId.end()) alvo = it->second;
        if (alvo < 0) {
            alvo = destino.appendRow();
            ++acrescentadas;
            // Registering the appended row makes a repeated ID in novas overwrite it: two rows
            // with ID 7 into an empty destino append one row, return 1, and the second row's
            // values win.
            if (idNovas >= 0 && idDestino >= 0) porId.emplace(novas.value(r, idNovas).asInt(), alvo);
        }
        // Only fields present in both are written; fields found only in destino keep their values.
        for (const auto& [f, d] : comuns) destino.setValue(alvo, d, novas.value(r, f));
    }
    destino.mergeChangeLog();
    return acrescentadas;
}

}  // namespace nmp::orders
