// The engine's profile and group selection on a real company database.

#include "engine/Integracao.h"
#include "platform/SinkArquivo.h"
#include "support/TestInstallation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <unistd.h>

using namespace nmp;
using namespace nmp::db;
using namespace nmp::engine;
using nmp::test::SinkGravador;
using nmp::test::TestInstalacao;

namespace {

// Runs one statement on the attachment and reads no result, so each fixture row reads as a single
// call.
void executar(Attachment& att, const std::string& sql)
{
    att.executeImmediate(sql);
}

// A company with one branch, a price table, a payment term and profiles of
// each kind the rules look at.
struct Perfis : ::testing::Test {
    TestInstalacao inst{true};
    SinkGravador sink;
    // Members are built in declaration order, so inst and sink must stay above dm, which takes
    // both; the engine's warnings then arrive in this sink.
    TdmPrinc dm{inst.instalacao(), sink};

    void SetUp() override
    {
        // Rows are written through the data module's own connection, the one every engine built on
        // dm reads.
        Attachment& a = dm.fdConKVR();
        executar(a, "insert into FILIAL (COD_FI, NOME_FI, CGC_FI) values (1, 'MATRIZ', '34861725000196')");
        executar(a, "insert into TABELA_PRECOS (ID_TP, COD_TP, DESC_TP) values (7, 'ECOM', 'E-COMMERCE')");
        executar(a, "insert into PRAZOPAGTO (ID_PP, COD_PP, DESC_PP) values (9, 'AV', 'À VISTA')");
        executar(a, "update E_INTEGRACAO set STATUS_IN = 'A'");
        // The group's level is left null; UnknownProfileAndUnifiedStock relies on that null
        // reading as 2.
        executar(a, "insert into E_GRUPO_PERFIL (ID_GP, DESCRICAO_GP, NIVEL_ENVIO_PROD_GP) values (1, 'GRUPO', null)");
        // 10: complete Shopee profile in group 1; 11: Mercado Livre, nothing set;
        // 12: TikTok of branch 150 without warehouse; 13: Shopee with a branch that has no row.
        executar(a,
                 "insert into E_PERFIL_INTEGRACAO (ID_PI, ID_INTEGRACAO_PI, DESCRICAO_PI, COD_TAB_PRECO_PADRAO_PI, "
                 "COD_PRAZO_PADRAO_PI, ID_REPRES_PADRAO_PI, ID_TRANSP_PADRAO_PI, FILIAL_PEDVENDA_PI, TOKEN_ACESSO_PI, "
                 "SENHA_ACESSO_PI, STATUS_PI, LOGISTIC_PI, GRUPO_PERFIL_PI, NIVEIS_ENVIO_PROD_PI) values "
                 "(10, 3, 'SHOPEE', 'ECOM', 'AV', 1, 1, 1, 'cli', 'seg', 'A', '91003', 1, 0)");
        // Profile 11 sets only integrator, description, status and level, so every default the
        // rules check is null.
        executar(a, "insert into E_PERFIL_INTEGRACAO (ID_PI, ID_INTEGRACAO_PI, DESCRICAO_PI, STATUS_PI, NIVEIS_ENVIO_PROD_PI) "
                    "values (11, 2, 'ML', 'A', 0)");
        // Branch 150 has no FILIAL row; with profile 10 it makes up group 1's two profiles.
        executar(a, "insert into E_PERFIL_INTEGRACAO (ID_PI, ID_INTEGRACAO_PI, DESCRICAO_PI, FILIAL_PEDVENDA_PI, STATUS_PI, "
                    "GRUPO_PERFIL_PI) values (12, 5, 'TIKTOK', 150, 'A', 1)");
        executar(a, "insert into E_PERFIL_INTEGRACAO (ID_PI, ID_INTEGRACAO_PI, DESCRICAO_PI, FILIAL_PEDVENDA_PI, STATUS_PI) "
                    "values (13, 3, 'SHOPEE 2', 5, 'A')");
    }

    // Keeps only the texts, in arrival order, so a test can compare the whole sequence of
    // warnings.
    std::vector<std::string> textos() const
    {
        std::vector<std::string> t;
        for (const auto& m : sink.mensagens) t.push_back(m.texto);
        return t;
    }
};

}  // namespace

TEST_F(Perfis, CompleteProfileLoadsEverySettingWithoutMessages)
{
    TIntegracao e(dm);
    e.SetPerfilIntegracao(10);
    // The message is streamed only when one exists, so indexing [0] never runs on an empty list.
    EXPECT_TRUE(sink.mensagens.empty()) << (sink.mensagens.empty() ? "" : sink.mensagens[0].texto);
    EXPECT_EQ(e.Integrador(), kShopee);
    // The profile stores codes 'ECOM' and 'AV'; the engine resolves them to the ids of the rows
    // inserted in SetUp.
    EXPECT_EQ(e.Perfil().IdTabPrecosPadrao, 7);
    EXPECT_EQ(e.Perfil().IdPrazoPadrao, 9);
    // The document comes from branch 1's CGC_FI, not from a profile column.
    EXPECT_EQ(e.Perfil().DocumentoAcesso, "34861725000196");
    EXPECT_EQ(e.Perfil().NiveisEnvioProd, 2);  // Shopee without a level sends two
    EXPECT_EQ(e.Grupo(), 1);
    // Group 1 holds profiles 10 and 12.
    ASSERT_EQ(e.ListaPerfisGrupo().size(), 2u);
    EXPECT_EQ(e.GetTipoEtiqueta(), "THERMAL_AIR_WAYBILL");
    ASSERT_TRUE(e.Perfil().Marcas.Produtos);
    // SetUp gave no date, yet Marcas.Produtos is filled when the profile loads.
    EXPECT_EQ(e.Perfil().Marcas.Produtos->toIso(), "2010-01-01 00:00:00");
    EXPECT_EQ(e.Perfil().EnviarNFe, "S");
}

TEST_F(Perfis, RulesReportEveryMissingSettingInOrder)
{
    TIntegracao e(dm);
    e.SetPerfilIntegracao(11);
    // The order is fixed: price table, term, representative, carrier, branch, token, password.
    EXPECT_EQ(textos(), (std::vector<std::string>{
                            "A Tabela de Preços padrão não foi definida para o Perfil selecionado.",
                            "O Prazo de Pagamento padrão não foi definido para o Perfil selecionado.",
                            "O Representante padrão não foi definido para o Perfil selecionado.",
                            "A Transportadora padrão não foi definida para o Perfil selecionado.",
                            "A Filial de Pedido padrão não foi definida para o Perfil selecionado.",
                            "O Token de Acesso não foi definido para o Perfil selecionado.",
                            "A Senha de Acesso não foi definida para o Perfil selecionado.",
                        }));
    EXPECT_EQ(e.Perfil().DocumentoAcesso, "*");  // no branch at all compares as "not below 100"
    // Title and icon are checked on the first warning only.
    EXPECT_EQ(sink.mensagens[0].titulo, "Perfil");
    EXPECT_EQ(sink.mensagens[0].icone, TIconeMensagem::Aviso);
    EXPECT_EQ(e.Perfil().NiveisEnvioProd, 0);  // only Shopee gets the default level

    // Cleared between selections so each check sees only the newly selected profile's warnings.
    sink.mensagens.clear();
    e.SetPerfilIntegracao(12);  // branch 150: document "*"; TikTok without warehouse
    EXPECT_EQ(e.Perfil().DocumentoAcesso, "*");
    EXPECT_EQ(textos().back(), "O Armazem não foi definido para o Perfil selecionado.");

    sink.mensagens.clear();
    e.SetPerfilIntegracao(13);  // branch 5 has no row: empty document
    auto t = textos();
    // Searched anywhere in the list, since this case does not fix the order of the other warnings.
    EXPECT_NE(std::find(t.begin(), t.end(), "O Documento de Acesso não foi definido para o Perfil selecionado."), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "O Canal de Transporte não foi definido para o Perfil selecionado."), t.end());
}

TEST_F(Perfis, UnknownProfileAndUnifiedStock)
{
    // Set before the engine is built on dm.
    dm.setParam("NORVIK_MP", "ESTOQUE_UNIFICADO", "S");
    TIntegracao e(dm);
    e.SetPerfilIntegracao(10);
    EXPECT_EQ(e.Perfil().NiveisEnvioProd, 2);  // group level null reads as 2
    sink.mensagens.clear();
    // No profile has id 999.
    e.SetPerfilIntegracao(999);
    EXPECT_EQ(e.Integrador(), 0);
    // The integrator and group fall back to 0, but the requested number is kept.
    EXPECT_EQ(e.PerfilIntegracao(), 999);
    EXPECT_EQ(e.Grupo(), 0);
    auto t = textos();
    // Ten warnings, from the missing integrator first to the missing group last.
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(t.front(), "O Integrador não foi definido para o Perfil selecionado.");
    EXPECT_EQ(t.back(), "O Grupo do Perfil não foi definido para o Perfil selecionado.");
}

TEST_F(Perfis, TokensSurviveReselectingTheSameProfileOnly)
{
    TIntegracao e(dm);
    // The tokens live in the engine (the maker's) and in the profile's
    // adapter (the marketplace's): reselecting the profile keeps both
    // objects, another profile starts afresh.
    e.SetPerfilIntegracao(10);
    // The address is kept to check identity, not contents, after reselecting.
    const TAdaptadorMarketplace* adaptador = e.Adaptador();
    ASSERT_TRUE(adaptador);
    // With no token fetched, the expiry holds a fixed moment in the past.
    EXPECT_EQ(e.ExpiraTokenNorvik()->toIso(), "2000-01-01 00:00:00");
    e.SetPerfilIntegracao(10);
    // Same pointer: reselecting profile 10 did not rebuild its adapter.
    EXPECT_EQ(e.Adaptador(), adaptador);
    e.SetPerfilIntegracao(12);
    EXPECT_EQ(e.Adaptador()->Codigo(), kTikTok);
    // Switching to profile 12 clears the engine's token and resets its expiry.
    EXPECT_TRUE(e.TokenNorvik().empty());
    EXPECT_EQ(e.ExpiraTokenNorvik()->toIso(), "2000-01-01 00:00:00");
}

// The background synchronisation's engine warns through its own sink, which
// writes its log: nothing waits for an operator.
TEST_F(Perfis, ThreadEngineWarningsGoToTheBackgroundLog)
{
    TSinkArquivo fundo(inst.pasta / "ThreadLog.log");
    // A second data module on the same installation, whose warnings go to the file and not to the
    // fixture's sink.
    TdmPrinc dmFundo{inst.instalacao(), fundo};
    TIntegracao e(dmFundo);
    e.SetThread(true);
    e.SetPerfilIntegracao(11);
    EXPECT_TRUE(sink.mensagens.empty());
    std::ifstream log(inst.pasta / "ThreadLog.log");
    std::string linha;
    int n = 0;
    while (std::getline(log, linha)) ++n;
    // Seven lines, one per warning that profile 11 raises, as listed in
    // RulesReportEveryMissingSettingInOrder.
    EXPECT_EQ(n, 7);
}

// Log files stay open between lines; a file that another program's start
// removed (the daily rotation) is made anew, and lines written at once by
// several threads arrive whole.
TEST(ArquivoLog, LinesArriveWholeAndARemovedFileIsMadeAnew)
{
    // The process id in the name keeps test processes that run at the same time in separate
    // folders.
    const auto pasta = std::filesystem::temp_directory_path() / ("nmp-log-" + std::to_string(::getpid()));
    // Removes leftovers of an earlier run so the line counts start from zero.
    std::filesystem::remove_all(pasta);
    std::filesystem::create_directories(pasta);
    const auto arquivo = pasta / "MPErrorLog.log";
    auto linhas = [&] {
        std::vector<std::string> v;
        std::ifstream in(arquivo);
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    };
    acrescentarLinhaLog(arquivo, "primeira");
    // Removing the file after a write tests that a handle kept open is not written to a file that
    // is gone.
    std::filesystem::remove(arquivo);
    acrescentarLinhaLog(arquivo, "depois da rotação");
    ASSERT_EQ(linhas().size(), 1u);
    // A line ends in "\r" before the newline that getline strips.
    EXPECT_NE(linhas()[0].find("depois da rotação\r"), std::string::npos);

    // A 3000-character line makes any interleaving between threads show up as a wrong line length.
    const std::string longa(3000, 'x');
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&] {
            for (int i = 0; i < 200; ++i) acrescentarLinhaLog(arquivo, longa);
        });
    for (auto& t : ts) t.join();
    const auto todas = linhas();
    // 801 = the line written after the rotation + 4 threads × 200 lines.
    ASSERT_EQ(todas.size(), 801u);
    // Each line is 20 characters added before the text, the text, and the '\r'; index 0 is the
    // short line written earlier.
    for (std::size_t i = 1; i < todas.size(); ++i) ASSERT_EQ(todas[i].size(), 20 + longa.size() + 1) << i;
    std::filesystem::remove_all(pasta);
}

TEST_F(Perfis, GroupListIsReadOnceAndTraceIsWritten)
{
    // The folder must exist for the trace file to be written.
    std::filesystem::create_directories(inst.pasta / "SQL");
    TIntegracao e(dm);
    e.SetGrupo(1);
    ASSERT_EQ(e.ListaPerfisGrupo().size(), 2u);
    // Profile 11 joins group 1 directly in the database, behind the engine's back.
    dm.fdConKVR().executeImmediate("update E_PERFIL_INTEGRACAO set GRUPO_PERFIL_PI = 1 where ID_PI = 11");
    e.SetGrupo(1);
    // Still two: selecting the same group again does not read the list again.
    EXPECT_EQ(e.ListaPerfisGrupo().size(), 2u);
    e.SelecionaPrimeiroPerfil();
    EXPECT_EQ(e.PerfilIntegracao(), e.ListaPerfisGrupo().front().Codigo);
    EXPECT_TRUE(std::filesystem::exists(inst.pasta / "SQL" / "MP_sqlIntegracao.sql"));

    TIntegracao vazio(dm);
    vazio.SetPerfilIntegracao(11);
    // With group 0, SelecionaPrimeiroPerfil leaves the selected profile as it was.
    vazio.SetGrupo(0);
    vazio.SelecionaPrimeiroPerfil();
    EXPECT_EQ(vazio.PerfilIntegracao(), 11);
}

TEST_F(Perfis, DispatchGoesToTheProfilesAdapter)
{
    TIntegracao e(dm);
    // Before any profile is selected there is no adapter.
    EXPECT_EQ(e.Adaptador(), nullptr);
    e.BaixarPedidosECommerce();  // no profile: nothing is asked for, nothing fails
    const std::pair<int, TCodigoIntegrador> casos[] = {{10, kShopee}, {12, kTikTok}};
    for (const auto& [perfil, codigo] : casos) {
        e.SetPerfilIntegracao(perfil);
        ASSERT_TRUE(e.Adaptador()) << perfil;
        EXPECT_EQ(e.Adaptador()->Codigo(), codigo);
    }
    // TikTok refreshes no customers: its member leaves the rows untouched.
    db::MemDataSet pedidos;
    pedidos.addField("NUM_PEDIDO_PE", db::FieldType::String, 50);
    // One row holding only the order number; no RESULTADO column is added.
    pedidos.appendRow({db::Value(std::string("1"))});
    e.AtualizarDadosCliente(pedidos);
    // -1 means no RESULTADO column was added.
    EXPECT_EQ(pedidos.fieldIndex("RESULTADO"), -1);
    e.SetPerfilIntegracao(999);
    // An unknown profile drops the adapter.
    EXPECT_EQ(e.Adaptador(), nullptr);
}
