// The schema updates on the stand-in ERP's company database.

#include "database/DPrinc.h"
#include "database/UpdateList.h"
#include "support/TestInstallation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <numeric>

using namespace nmp;
using namespace nmp::db;
using nmp::test::SinkGravador;
using nmp::test::TestInstalacao;

namespace {

// Reads the applied-update register in ascending COD_IA through a read-only transaction on the
// company connection. The tests compare its size and its first and last rows against the list.
std::vector<Row> registro(TdmPrinc& dm)
{
    Attachment& att = dm.fdConKVR();
    Transaction tr(att, Transaction::Mode::ReadOnly);
    Statement q(att, "select COD_IA, VERSAO_IA, DATA_IA from E_INTEGRACAO_ATUALIZACOES order by COD_IA", &tr);
    return q.query(tr);
}

}  // namespace

TEST(ListaAtualizacoes, NumberedInOrderWithTheStoredTitles)
{
    const auto& l = lstAtualizacoes().List();
    // At least 138, so every fixed index used below, up to 136, exists.
    ASSERT_GE(l.Count(), 138);
    // IDs are 1-based and contiguous, so Items(i) has ID i + 1. Items(54) is update 55, and
    // Items(57) further down is update 58.
    for (int i = 0; i < l.Count(); ++i) EXPECT_EQ(l.Items(i).ID(), i + 1);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(l.Items(i).Enabled());
    EXPECT_TRUE(l.Items(4).Enabled());
    EXPECT_EQ(l.Items(54).Titulo(), "Cria o campo LOGISTIC_STATUS_PE  na tabela E_PEDIDOS");
    EXPECT_EQ(l.Items(99).sqlText(), "ALTER TABLE PEDVENDA ALTER NUMPEDCLI_PV TYPE VARCHAR(90);");
    // Items(102) is update 103, the first of the range the database test expects to be stored with
    // an empty version.
    EXPECT_EQ(l.Items(102).Versao(), "");
    EXPECT_EQ(l.Items(136).Versao(), "1.1.13");

    // A new collection numbers added items by position: the second Add gets ID 2 and the default
    // display name.
    TVQUpdateCollection c;
    c.Add();
    auto& b = c.Add();
    EXPECT_EQ(b.ID(), 2);
    EXPECT_EQ(b.DisplayName(), "Nova Atualização");
}

TEST(Atualizacoes, FreshDatabaseGetsEveryEnabledUpdateOnce)
{
    TestInstalacao inst(false);
    SinkGravador sink;
    TdmPrinc dm(inst.instalacao(), sink);
    EXPECT_TRUE(dm.TabelaAtualizacoes());
    auto r = dm.AtualizarScripts();
    EXPECT_TRUE(r.falhas.empty());
    // Every update but the four disabled first ones.
    const std::size_t habilitadas = std::size_t(lstAtualizacoes().List().Count() - 4);
    std::vector<int> esperado(habilitadas);
    std::iota(esperado.begin(), esperado.end(), 5);
    EXPECT_EQ(r.aplicadas, esperado);
    EXPECT_TRUE(sink.mensagens.empty());

    auto reg = registro(dm);
    ASSERT_EQ(reg.size(), habilitadas);
    EXPECT_EQ(reg.front()["COD_IA"].asInt(), 5);  // disabled 1 to 4 never recorded
    for (const auto& row : reg) {
        auto id = row["COD_IA"].asInt();
        if (id >= 103 && id <= 112) {
            EXPECT_EQ(row["VERSAO_IA"].asString(), "") << id;
        }
    }
    // The newest row carries the server's date without time, not the client clock.
    EXPECT_EQ(reg.back()["DATA_IA"].asDate(), dm.DataServidorSemHora(dm.fdConKVR()));

    // A second run on the same database finds every enabled ID registered and applies nothing.
    auto segunda = dm.AtualizarScripts();
    EXPECT_TRUE(segunda.aplicadas.empty());
    EXPECT_TRUE(segunda.falhas.empty());
}

TEST(Atualizacoes, OnlyTheMissingRegisterRowRunsAndFailuresGoOn)
{
    // Here the register starts complete: after one row is deleted below, its size is habilitadas -
    // 1.
    TestInstalacao inst(true);
    SinkGravador sink;
    TdmPrinc dm(inst.instalacao(), sink);
    Attachment& att = dm.fdConKVR();
    // Register without row 58 while its index still exists: the update is
    // tried, fails, is reported, and is not recorded.
    att.executeImmediate("delete from E_INTEGRACAO_ATUALIZACOES where COD_IA = 58");
    auto r = dm.AtualizarScripts();
    EXPECT_TRUE(r.aplicadas.empty());
    // Only 58 is tried. The registered IDs are skipped even though the schema is already theirs,
    // so the run is driven by register rows.
    EXPECT_EQ(r.falhas, std::vector<int>{58});
    ASSERT_EQ(sink.mensagens.size(), 1u);
    EXPECT_EQ(sink.mensagens[0].texto, "Falha ao executar o script número 58");
    const std::size_t habilitadas = std::size_t(lstAtualizacoes().List().Count() - 4);
    // A failed update leaves no register row.
    EXPECT_EQ(registro(dm).size(), habilitadas - 1);

    // With the index gone the same run applies exactly update 58.
    att.executeImmediate("drop index E_PEDIDOS_PAGAMENTOS_UNIQUE_IDX");
    sink.mensagens.clear();
    r = dm.AtualizarScripts();
    EXPECT_EQ(r.aplicadas, std::vector<int>{58});
    EXPECT_TRUE(sink.mensagens.empty());
    EXPECT_EQ(registro(dm).size(), habilitadas);
}

TEST(Atualizacoes, AFailedUpdateKeepsTheServersWordsInTheOutcomeAndTheErrorLog)
{
    TestInstalacao inst(true);
    SinkGravador sink;
    TdmPrinc dm(inst.instalacao(), sink);
    Attachment& att = dm.fdConKVR();
    // With row 58 gone, the next AtualizarScripts retries it, and it fails on the index it made
    // before.
    att.executeImmediate("delete from E_INTEGRACAO_ATUALIZACOES where COD_IA = 58");
    // What the server says when update 58 runs over the index it already made.
    std::string servidor;
    try {
        // Items(57) holds update 58, because index i holds ID i + 1. Running its SQL directly
        // captures the server's own error text.
        att.executeImmediate(lstAtualizacoes().List().Items(57).sqlText());
    } catch (const DbError& e) {
        servidor = e.what();
    }
    ASSERT_FALSE(servidor.empty());
    // Only the first line is kept, so the match below does not depend on anything after the first
    // newline.
    servidor = servidor.substr(0, servidor.find('\n'));

    auto r = dm.AtualizarScripts();
    ASSERT_EQ(r.falhas, std::vector<int>{58});
    ASSERT_EQ(r.causas.size(), 1u);
    // causas runs parallel to falhas: entry 0 explains failure 58 and must contain the server's
    // words.
    EXPECT_NE(r.causas[0].find(servidor), std::string::npos) << r.causas[0];

    std::ifstream in(inst.pasta / "MPErrorLog.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto linha = log.find("Falha ao executar o script número 58");
    ASSERT_NE(linha, std::string::npos) << log;
    // The search starts at linha, which ties the server's words to this failure rather than to any
    // earlier log entry.
    EXPECT_NE(log.find(servidor, linha), std::string::npos) << log;
}
