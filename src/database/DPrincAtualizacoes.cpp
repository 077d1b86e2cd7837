/*
 * Applies each update of the configured list to the company database at most once. After running
 * an update, it records that update in E_INTEGRACAO_ATUALIZACOES with its code, the current date
 * and its version. TabelaAtualizacoes says whether that control table exists yet. AtualizarScripts
 * walks the list in order and skips items that are already recorded or disabled. It collects
 * applied codes, failed codes and failure causes in the result. A non-fatal failure is logged and
 * shown, and the loop goes on with the next item.
 */
#include "database/DPrinc.h"
#include "database/ErrosOperador.h"
#include "database/UpdateList.h"

namespace nmp::db {

bool TdmPrinc::TabelaAtualizacoes()
{
    Attachment& att = fdConKVR();
    Transaction tr(att, Transaction::Mode::ReadOnly);
    Statement q(att,
                "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$VIEW_BLR IS NULL AND RDB$RELATION_NAME = "
                "'E_INTEGRACAO_ATUALIZACOES';",
                &tr);
    // Views are excluded by RDB$VIEW_BLR IS NULL, so only a real table named exactly so makes a
    // row.
    return q.queryOne(tr).has_value();
}

TResultadoAtualizacao TdmPrinc::AtualizarScripts()
{
    TResultadoAtualizacao r;
    const auto& lista = lstAtualizacoes().List();
    Attachment& att = fdConKVR();
    for (int i = 0; i < lista.Count(); ++i) {
        // Between updates, never inside one: each is whole or absent.
        if (sink().cancelado()) break;
        const TVQUpdateItem& item = lista.Items(i);
        try {
            bool aplicada = false;
            // Asked for every item: an update may create what later ones use.
            if (TabelaAtualizacoes()) {
                Transaction tr(att, Transaction::Mode::ReadOnly);
                Statement q(att, "SELECT COD_IA FROM E_INTEGRACAO_ATUALIZACOES WHERE COD_IA = :CODIGO;", &tr);
                q.bind("CODIGO", std::to_string(item.ID()));
                aplicada = q.queryOne(tr).has_value();
            }
            if (aplicada || !item.Enabled()) continue;
            // The script commits in a transaction of its own before the record below is written in
            // a second one.
            att.executeImmediate(item.sqlText());
            Transaction tr(att);
            Statement ins(att,
                          "INSERT INTO E_INTEGRACAO_ATUALIZACOES(COD_IA,DATA_IA,VERSAO_IA) VALUES (:CODIGO, "
                          "CURRENT_DATE, :VERSAO);",
                          &tr);
            ins.bind("CODIGO", std::to_string(item.ID())).bind("VERSAO", item.Versao());
            ins.execute(tr);
            tr.commit();
            r.aplicadas.push_back(item.ID());
        } catch (const TErroFatal&) {
            // A fatal error leaves the method at once, so r is lost; items recorded before it stay
            // recorded.
            throw;
        } catch (const std::exception& e) {
            // The operator is told which update failed; why it failed (the
            // server's words) is what support needs to fix it.
            const std::string texto = "Falha ao executar o script número " + std::to_string(item.ID());
            const std::string causa = linhaDeLog(descreverErro(e));
            r.falhas.push_back(item.ID());
            r.causas.push_back(causa);
            AddLogFile("MPErrorLog.log", texto + ": " + causa);
            sink().mensagem("NorvikMP", texto, TIconeMensagem::Informacao);
        }
    }
    return r;
}

}  // namespace nmp::db
