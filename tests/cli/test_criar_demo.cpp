// A demo installation made by criar-demo, opened as the program opens it.

#include "engine/Adaptadores.h"
#include "database/DPrinc.h"
#include "database/IntegrationSchema.h"
#include "database/SenhaERP.h"
#include "engine/Integracao.h"
#include "support/TestDatabase.h"
#include "support/TestInstallation.h"
#include "Sandbox.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <map>

using namespace nmp;
using namespace nmp::db;
using nmp::test::SinkGravador;
namespace fs = std::filesystem;

namespace {

// One demo for the whole suite: making it is the expensive part.
struct Demo : ::testing::Test {
    // Static, so every test in the suite reads and writes the one copy made in SetUpTestSuite.
    static inline fs::path pasta;
    static void SetUpTestSuite()
    {
        pasta = nmp::test::runDir() / "demo";
        nmp::test::copiarDemo(pasta);
    }
};

std::string tipoDeclarado(const Row& r)
{
    int tipo = int(r["TIPO"].asInt());
    int sub = int(r["SUB"].asInt());
    // The catalog keeps the scale as a negative number, so it is negated here. For example, a
    // stored ESCALA of -2 with PRECISAO 15 and TIPO 16 gives "NUMERIC(15,2)".
    int escala = -int(r["ESCALA"].asInt());
    int precisao = int(r["PRECISAO"].asInt());
    int tamanho = int(r["TAMANHO"].asInt());
    switch (tipo) {
        case 8:
        case 16:
            // A SUB of 1 or 2, or any positive scale, turns an integer storage type into NUMERIC.
            // Otherwise the type is INTEGER for 8 and BIGINT for 16.
            if (sub == 1 || sub == 2 || escala > 0)
                return "NUMERIC(" + std::to_string(precisao) + "," + std::to_string(escala) + ")";
            return tipo == 8 ? "INTEGER" : "BIGINT";
        case 7:
            return escala > 0 ? "NUMERIC(" + std::to_string(precisao) + "," + std::to_string(escala) + ")" : "SMALLINT";
        case 37:
            return "VARCHAR(" + std::to_string(tamanho) + ")";
        case 14:
            return "CHAR(" + std::to_string(tamanho) + ")";
        case 35:
            return "TIMESTAMP";
        case 12:
            return "DATE";
        case 13:
            return "TIME";
        case 27:
            return "DOUBLE PRECISION";
        case 261:
            return "BLOB SUB_TYPE " + std::to_string(sub);
        default:
            // Any other code yields "?" plus the code, so the comparison fails and shows the raw
            // value.
            return "?" + std::to_string(tipo);
    }
}

}  // namespace

TEST_F(Demo, HoldsTheFullIntegrationSchema)
{
    SinkGravador sink;
    TdmPrinc dm(TInstalacao(pasta), sink);
    Attachment& att = dm.fdConKVR();
    Transaction tr(att, Transaction::Mode::ReadOnly);
    Statement q(att,
                "select trim(rf.rdb$relation_name) as TABELA, trim(rf.rdb$field_name) as CAMPO, "
                "f.rdb$field_type as TIPO, f.rdb$field_sub_type as SUB, f.rdb$field_scale as ESCALA, "
                "f.rdb$field_precision as PRECISAO, f.rdb$character_length as TAMANHO, "
                "coalesce(rf.rdb$null_flag, f.rdb$null_flag, 0) as NN "
                "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source",
                &tr);
    // Maps "TABLE.COLUMN" to the declared type and whether the column is NOT NULL. NN takes the
    // column's own flag first, then the domain's.
    std::map<std::string, std::pair<std::string, bool>> real;
    for (const auto& r : q.query(tr))
        real[r["TABELA"].asString() + "." + r["CAMPO"].asString()] = {tipoDeclarado(r), r["NN"].asInt() != 0};
    int verificados = 0;
    for (const auto& c : esquemaIntegracaoEsperado()) {
        std::string nome = std::string(c.table) + "." + std::string(c.column);
        auto it = real.find(nome);
        // A missing column is reported and skipped, so it is not counted in verificados.
        if (it == real.end()) {
            ADD_FAILURE() << "coluna ausente: " << nome;
            continue;
        }
        EXPECT_EQ(it->second.first, c.type) << nome;
        // Only NOT NULL is checked one way. A column expected to be nullable passes even if it is
        // NOT NULL in the database.
        if (c.notNull) {
            EXPECT_TRUE(it->second.second) << nome << " deveria ser NOT NULL";
        }
        ++verificados;
    }
    // Makes sure a near-empty expected list cannot pass unnoticed.
    EXPECT_GT(verificados, 200);
}

TEST_F(Demo, UsersPrincipalPathAndProfilesAreReady)
{
    SinkGravador sink;
    TdmPrinc dm(TInstalacao(pasta), sink);
    const TImplantacao& imp = dm.implantacao();
    // The stored passwords depend on the LOGIN ordering settings, so the query only finds a user
    // when formatarSenhaERP is given the same orders.
    auto ordens = TOrdensSenha::ler(imp.valor("LOGIN", "ORDEM1"), imp.valor("LOGIN", "ORDEM2"));
    {
        Attachment& acesso = dm.fdConAcesso();
        Transaction tr(acesso, Transaction::Mode::ReadOnly);
        Statement q(acesso, "select GRUPOS_US from USUARIOS where NOME_US = :N and SENHA_US = :S", &tr);
        for (auto [nome, senha, grupos] : {std::tuple{"DEMO", "demo", "MASTER"}, {"OPERADOR", "operador", ""},
                                           {"VISITANTE", "visitante", ""}}) {
            q.bind("N", std::string(nome)).bind("S", formatarSenhaERP(nome, senha, ordens));
            auto r = q.queryOne(tr);
            ASSERT_TRUE(r) << nome;
            // The group check runs only when an expected group is given. Here that is DEMO with
            // MASTER.
            if (*grupos) {
                EXPECT_EQ((*r)[0].asString(), grupos);
            }
        }
        // A wrong password must produce no row at all, not merely a different one.
        q.bind("N", std::string("DEMO")).bind("S", formatarSenhaERP("DEMO", "errada", ordens));
        EXPECT_FALSE(q.queryOne(tr));
    }
    // The principal path leads to the company database of the demo.
    EXPECT_EQ(decifrarCaminhoPrincipal(dm.getSenha(), imp.cifraPrincipal()), (pasta / "dados" / "EMPRESA.FDB").string());
    EXPECT_EQ(dm.BuscaCodEmpresa(), "NORVIK DEMONSTRAÇÃO LTDA");

    // The message after << is built only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(sink.mensagens.empty()) << sink.mensagens.front().texto;
    // Until its stand-in services run and write their addresses, the demo
    // has none, and the engine says which setting is missing.
    try {
        // This line must throw. If construction succeeds, the test records a failure.
        engine::TIntegracao e(dm);
        ADD_FAILURE() << "motor criado sem endereços de serviço";
    } catch (const ErroConfiguracao& e) {
        EXPECT_STREQ(e.what(), "Implantacao.ini, seção [SERVICOS], chave URL_API: valor obrigatório não informado.");
    }
}

TEST_F(Demo, EveryDemoProfileGetsItsTokenFromTheSandbox)
{
    auto cfg = sandbox::SandboxConfig::fromInstallation(pasta);
    cfg.caFile = pasta / "sandbox-ca.pem";
    sandbox::Sandbox sb(cfg);
    sb.start();
    {
        // The block closes and saves the ini file before TdmPrinc reads the installation. Only
        // string-valued addresses are written, under [SANDBOX].
        platform::IniFile imp(pasta / "Implantacao.ini");
        auto a = sb.addresses();
        for (const auto& [k, v] : a.items())
            if (v.is_string()) imp.writeString("SANDBOX", k, v.get<std::string>());
        imp.save();
    }
    SinkGravador sink;
    TdmPrinc dm(TInstalacao(pasta), sink);
    engine::TIntegracao e(dm);
    for (int perfil = 1; perfil <= 5; ++perfil) {
        e.SetPerfilIntegracao(perfil);
        // Profiles 1 to 5 map to integrators 3, 4, 5, 2 and 1.
        EXPECT_EQ(e.Integrador(), perfil == 1 ? 3 : perfil == 2 ? 4 : perfil == 3 ? 5 : perfil == 4 ? 2 : 1);
        std::string token;
        // An integrator that matches no case leaves the token empty, and the check below then
        // fails for that profile.
        switch (e.Integrador()) {
            case engine::kShopee: token = test::shopee(e).getTokenShopee(); break;
            case engine::kShein: token = test::shein(e).getTokenShein(); break;
            case engine::kTikTok: token = test::tiktok(e).getTokenTiktok(); break;
            case engine::kMercadoLivre: token = test::mercadoLivre(e).getTokenML(); break;
            case engine::kSkyHub: token = test::skyhub(e).getTokenSkyHub(); break;
        }
        EXPECT_FALSE(token.empty()) << "perfil " << perfil;
    }
    std::string pid;
    // pid is filled in by the call, and its value is not checked.
    EXPECT_TRUE(e.ValidarTecNorvikADM(pid));
    const auto programa = e.GerarTokenNorvikSistemasIntegracao();
    EXPECT_TRUE(programa.ok()) << programa.erro();
    EXPECT_TRUE(sink.mensagens.empty()) << sink.mensagens.front().texto;
}
