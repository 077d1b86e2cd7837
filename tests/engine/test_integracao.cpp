// The engine's profile and group selection on a real company database.

#include "engine/Integracao.h"
#include "support/TestInstallation.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace nmp;
using namespace nmp::db;
using namespace nmp::engine;
using nmp::test::SinkGravador;
using nmp::test::TestInstalacao;

namespace {

void executar(Attachment& att, const std::string& sql)
{
    att.executeImmediate(sql);
}

// A company with one branch, a price table, a payment term and profiles of
// each kind the rules look at.
struct Perfis : ::testing::Test {
    TestInstalacao inst{true};
    SinkGravador sink;
    TdmPrinc dm{inst.instalacao(), sink};

    void SetUp() override
    {
        Attachment& a = dm.fdConKVR();
        executar(a, "insert into FILIAL (COD_FI, NOME_FI, CGC_FI) values (1, 'MATRIZ', '34861725000196')");
        executar(a, "insert into TABELA_PRECOS (ID_TP, COD_TP, DESC_TP) values (7, 'ECOM', 'E-COMMERCE')");
        executar(a, "insert into PRAZOPAGTO (ID_PP, COD_PP, DESC_PP) values (9, 'AV', 'À VISTA')");
        executar(a, "update E_INTEGRACAO set STATUS_IN = 'A'");
        executar(a, "insert into E_GRUPO_PERFIL (ID_GP, DESCRICAO_GP, NIVEL_ENVIO_PROD_GP) values (1, 'GRUPO', null)");
        // 10: complete Shopee profile in group 1; 11: Mercado Livre, nothing set;
        // 12: TikTok of branch 150 without warehouse; 13: Shopee with a branch that has no row.
        executar(a,
                 "insert into E_PERFIL_INTEGRACAO (ID_PI, ID_INTEGRACAO_PI, DESCRICAO_PI, COD_TAB_PRECO_PADRAO_PI, "
                 "COD_PRAZO_PADRAO_PI, ID_REPRES_PADRAO_PI, ID_TRANSP_PADRAO_PI, FILIAL_PEDVENDA_PI, TOKEN_ACESSO_PI, "
                 "SENHA_ACESSO_PI, STATUS_PI, LOGISTIC_PI, GRUPO_PERFIL_PI, NIVEIS_ENVIO_PROD_PI) values "
                 "(10, 3, 'SHOPEE', 'ECOM', 'AV', 1, 1, 1, 'cli', 'seg', 'A', '91003', 1, 0)");
        executar(a, "insert into E_PERFIL_INTEGRACAO (ID_PI, ID_INTEGRACAO_PI, DESCRICAO_PI, STATUS_PI, NIVEIS_ENVIO_PROD_PI) "
                    "values (11, 2, 'ML', 'A', 0)");
        executar(a, "insert into E_PERFIL_INTEGRACAO (ID_PI, ID_INTEGRACAO_PI, DESCRICAO_PI, FILIAL_PEDVENDA_PI, STATUS_PI, "
                    "GRUPO_PERFIL_PI) values (12, 5, 'TIKTOK', 150, 'A', 1)");
        executar(a, "insert into E_PERFIL_INTEGRACAO (ID_PI, ID_INTEGRACAO_PI, DESCRICAO_PI, FILIAL_PEDVENDA_PI, STATUS_PI) "
                    "values (13, 3, 'SHOPEE 2', 5, 'A')");
    }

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
    EXPECT_TRUE(sink.mensagens.empty()) << (sink.mensagens.empty() ? "" : sink.mensagens[0].texto);
    EXPECT_EQ(e.FIntegrador, kShopee);
    EXPECT_EQ(e.FIdTabPrecosPadrao, 7);
    EXPECT_EQ(e.FIdPrazoPadrao, 9);
    EXPECT_EQ(e.FDocumentoAcesso, "34861725000196");
    EXPECT_EQ(e.FNiveisEnvioProd, 2);  // Shopee without a level sends two
    EXPECT_EQ(e.FGrupo, 1);
    ASSERT_EQ(e.ListaPerfisGrupo().size(), 2u);
    EXPECT_EQ(e.GetTipoEtiqueta(), "THERMAL_AIR_WAYBILL");
    ASSERT_TRUE(e.FDtUltSincProduto);
    EXPECT_EQ(e.FDtUltSincProduto->toIso(), "2010-01-01 00:00:00");
    EXPECT_EQ(e.FEnviarNFe, "S");
}

TEST_F(Perfis, RulesReportEveryMissingSettingInOrder)
{
    TIntegracao e(dm);
    e.SetPerfilIntegracao(11);
    EXPECT_EQ(textos(), (std::vector<std::string>{
                            "A Tabela de Preços padrão não foi definida para o Perfil selecionado.",
                            "O Prazo de Pagamento padrão não foi definido para o Perfil selecionado.",
                            "O Representante padrão não foi definido para o Perfil selecionado.",
                            "A Transportadora padrão não foi definida para o Perfil selecionado.",
                            "A Filial de Pedido padrão não foi definida para o Perfil selecionado.",
                            "O Token de Acesso não foi definido para o Perfil selecionado.",
                            "A Senha de Acesso não foi definida para o Perfil selecionado.",
                        }));
    EXPECT_EQ(e.FDocumentoAcesso, "*");  // no branch at all compares as "not below 100"
    EXPECT_EQ(sink.mensagens[0].titulo, "Perfil");
    EXPECT_EQ(sink.mensagens[0].icone, TIconeMensagem::Aviso);
    EXPECT_EQ(e.FNiveisEnvioProd, 0);  // only Shopee gets the default level

    sink.mensagens.clear();
    e.SetPerfilIntegracao(12);  // branch 150: document "*"; TikTok without warehouse
    EXPECT_EQ(e.FDocumentoAcesso, "*");
    EXPECT_EQ(textos().back(), "O Armazem não foi definido para o Perfil selecionado.");

    sink.mensagens.clear();
    e.SetPerfilIntegracao(13);  // branch 5 has no row: empty document
    auto t = textos();
    EXPECT_NE(std::find(t.begin(), t.end(), "O Documento de Acesso não foi definido para o Perfil selecionado."), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "O Canal de Transporte não foi definido para o Perfil selecionado."), t.end());
}

TEST_F(Perfis, UnknownProfileAndUnifiedStock)
{
    dm.setParam("NORVIK_MP", "ESTOQUE_UNIFICADO", "S");
    TIntegracao e(dm);
    e.SetPerfilIntegracao(10);
    EXPECT_EQ(e.FNiveisEnvioProd, 2);  // group level null reads as 2
    sink.mensagens.clear();
    e.SetPerfilIntegracao(999);
    EXPECT_EQ(e.FIntegrador, 0);
    EXPECT_EQ(e.FPerfilIntegracao, 999);
    EXPECT_EQ(e.FGrupo, 0);
    auto t = textos();
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(t.front(), "O Integrador não foi definido para o Perfil selecionado.");
    EXPECT_EQ(t.back(), "O Grupo do Perfil não foi definido para o Perfil selecionado.");
}

TEST_F(Perfis, TokensSurviveReselectingTheSameProfileOnly)
{
    TIntegracao e(dm);
    e.SetPerfilIntegracao(10);
    e.FAccessToken = "a";
    e.FAccessTokenNorvik = "n";
    e.FExpiresTokenML = Timestamp::now();
    e.SetPerfilIntegracao(10);
    EXPECT_EQ(e.FAccessToken, "a");
    EXPECT_EQ(e.FAccessTokenNorvik, "n");
    e.SetPerfilIntegracao(11);
    EXPECT_EQ(e.FAccessToken, "");
    EXPECT_EQ(e.FAccessTokenNorvik, "");
    for (const auto* exp : {&e.FExpiresAccessTokenNorvik, &e.FExpiresTokenShopee, &e.FExpiresTokenML})
        EXPECT_EQ((*exp)->toIso(), "2000-01-01 00:00:00");
}

TEST_F(Perfis, ThreadEngineLogsInsteadOfShowing)
{
    TIntegracao e(dm);
    e.FThread = true;
    e.SetPerfilIntegracao(11);
    EXPECT_TRUE(sink.mensagens.empty());
    std::ifstream log(inst.pasta / "ThreadLog.log");
    std::string linha;
    int n = 0;
    while (std::getline(log, linha)) ++n;
    EXPECT_EQ(n, 7);
}

TEST_F(Perfis, GroupListIsReadOnceAndTraceIsWritten)
{
    std::filesystem::create_directories(inst.pasta / "SQL");
    TIntegracao e(dm);
    e.SetGrupo(1);
    ASSERT_EQ(e.ListaPerfisGrupo().size(), 2u);
    dm.fdConKVR().executeImmediate("update E_PERFIL_INTEGRACAO set GRUPO_PERFIL_PI = 1 where ID_PI = 11");
    e.SetGrupo(1);
    EXPECT_EQ(e.ListaPerfisGrupo().size(), 2u);
    e.SelecionaPrimeiroPerfil();
    EXPECT_EQ(e.PerfilIntegracao(), e.ListaPerfisGrupo().front().Codigo);
    EXPECT_TRUE(std::filesystem::exists(inst.pasta / "SQL" / "MP_sqlIntegracao.sql"));

    TIntegracao vazio(dm);
    vazio.SetPerfilIntegracao(11);
    vazio.SetGrupo(0);
    vazio.SelecionaPrimeiroPerfil();
    EXPECT_EQ(vazio.PerfilIntegracao(), 11);
}

namespace {
struct Chamadas {
    static inline std::vector<std::string> log;
};
}  // namespace

TEST_F(Perfis, DispatchRunsOnlyTheIntegratorsMember)
{
    // A stand-in operation table of the dispatch rule: SkyHub no-op, Mercado
    // Livre absent, the others real.
    struct Op : TIntegracao {
        using TIntegracao::TIntegracao;
        void shopee(int x) { Chamadas::log.push_back("shopee " + std::to_string(x)); }
        void outro(int x) { Chamadas::log.push_back("outro " + std::to_string(x)); }
        void Operar(int x)
        {
            using M = void (TIntegracao::*)(int);
            despachar<int>(std::array<M, 5>{&TIntegracao::SemOperacao<int>, nullptr, static_cast<M>(&Op::shopee),
                                            static_cast<M>(&Op::outro), static_cast<M>(&Op::outro)},
                           x);
        }
    };
    Op e(dm);
    e.Operar(1);  // integrator 0
    for (int perfil : {11, 10, 12}) {
        e.SetPerfilIntegracao(perfil);
        e.Operar(perfil);
    }
    EXPECT_EQ(Chamadas::log, (std::vector<std::string>{"shopee 10", "outro 12"}));
}
