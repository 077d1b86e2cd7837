// The engine's HTTP layer and tokens against the sandbox over real loopback
// HTTPS.

#include "engine/Adaptadores.h"
#include "engine/Integracao.h"
#include "engine/http/ClienteHttp.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

using namespace nmp;
using namespace nmp::engine;
using nmp::sandbox::Fault;
using nmp::sandbox::FaultKind;
using nmp::test::AmbienteServicos;
using namespace nmp::test;

namespace {

struct Tokens : ::testing::Test, AmbienteServicos {
    std::unique_ptr<TIntegracao> engine(int perfil, bool thread = false)
    {
        auto e = std::make_unique<TIntegracao>(*dm);
        e->SetThread(thread);
        e->SetPerfilIntegracao(perfil);
        sink.mensagens.clear();
        sb->clearRequests();
        return e;
    }
};

}  // namespace

TEST_F(Tokens, ShopeeTokenIsReusedWhileValid)
{
    auto e = engine(kShopee);
    std::string t = shopee(*e).getTokenShopee();
    EXPECT_FALSE(t.empty());
    EXPECT_EQ(pedidosPara("/auth/token"), 1u);
    EXPECT_EQ(pedidosPara("sistema/accesstoken"), 1u);
    auto req = sb->requests();
    EXPECT_EQ(req[1].queryValue("sistema"), "NorvikMP");
    EXPECT_EQ(req[1].queryValue("versao"), versaoPrograma());
    ASSERT_TRUE(shopee(*e).Token().Expira);
    EXPECT_GT(*shopee(*e).Token().Expira, db::Timestamp::now().addSeconds(3000));
    EXPECT_EQ(shopee(*e).getTokenShopee(), t);
    EXPECT_EQ(sb->requests().size(), 2u);
}

TEST_F(Tokens, TiktokAndMercadoLivreRenewAfterTheirFiveMinutes)
{
    for (int perfil : {kTiktok, kML}) {
        auto e = engine(perfil);
        std::string t = perfil == kML ? mercadoLivre(*e).getTokenML() : tiktok(*e).getTokenTiktok();
        EXPECT_FALSE(t.empty());
        const auto& exp = perfil == kML ? mercadoLivre(*e).Token().Expira : tiktok(*e).Token().Expira;
        ASSERT_TRUE(exp);
        EXPECT_LE(exp->secondsSince(db::Timestamp::now()), 300);
        if (perfil == kML) {
            EXPECT_EQ(mercadoLivre(*e).SellerId(), "777");
        }
        std::size_t antes = pedidosPara("sistema/accesstoken");
        (perfil == kML ? mercadoLivre(*e).getTokenML() : tiktok(*e).getTokenTiktok());
        EXPECT_EQ(pedidosPara("sistema/accesstoken"), antes);
        if (perfil == kML)
            mercadoLivre(*e).Token().Expirar();
        else
            tiktok(*e).Token().Expirar();
        (perfil == kML ? mercadoLivre(*e).getTokenML() : tiktok(*e).getTokenTiktok());
        EXPECT_EQ(pedidosPara("sistema/accesstoken"), antes + 1) << perfil;
    }
}

TEST_F(Tokens, SheinUsesTheMakerTokenAndSkyHubLogsInOnce)
{
    auto e = engine(kShein);
    std::string t = shein(*e).getTokenShein();
    EXPECT_EQ(t, e->TokenNorvik());
    e->EsquecerTokenNorvik();
    EXPECT_NE(shein(*e).getTokenShein(), t);
    EXPECT_EQ(pedidosPara("/auth/token"), 2u);

    auto s = engine(kSkyHub);
    std::string sky = skyhub(*s).getTokenSkyHub();
    EXPECT_FALSE(sky.empty());
    EXPECT_EQ(skyhub(*s).getTokenSkyHub(), sky);
    EXPECT_EQ(pedidosPara("/skyhub/index.php/login/login"), 1u);
}

TEST_F(Tokens, MakerTokenErrorsAndTheirTexts)
{
    auto e = engine(kShopee);
    shopee(*e).getTokenShopee();  // a maker token from before the password changed
    dm->fdConKVR().executeImmediate("update E_PERFIL_INTEGRACAO set SENHA_ACESSO_PI = 'errada' where ID_PI = 1");
    e->SetPerfilIntegracao(kShopee);
    ASSERT_FALSE(e->TokenNorvik().empty());
    const auto gerado = e->GerarTokenNorvikSistemas();
    ASSERT_FALSE(gerado.ok());
    const std::string erro = gerado.falha().texto;
    EXPECT_EQ(erro.rfind("Erro ao gerar o Token da Norvik Sistemas\n\n", 0), 0u) << erro;
    EXPECT_GT(erro.size(), std::string("Erro ao gerar o Token da Norvik Sistemas\n\n").size());
    EXPECT_TRUE(e->TokenNorvik().empty());
    auto novo = engine(kShopee);
    try {
        shopee(*novo).getTokenShopee();
        FAIL();
    } catch (const std::runtime_error& x) {
        EXPECT_EQ(std::string(x.what()).rfind("Perfil 1: Erro ao gerar o Token", 0), 0u) << x.what();
    }
    // In the thread the error is logged and the token comes back empty.
    auto t = engine(kShopee, true);
    EXPECT_EQ(shopee(*t).getTokenShopee(), "");
    EXPECT_NE(log("ThreadLog.log").find("getTokenShopee erro:"), std::string::npos);
    // No secret of the profile reaches a log.
    EXPECT_EQ(log("MPErrorLog.log").find("errada"), std::string::npos);
    EXPECT_EQ(log("ThreadLog.log").find("errada"), std::string::npos);
}

TEST_F(Tokens, MarketplaceTokenReplies)
{
    struct Caso {
        Fault falha;
        std::string esperado;
    } casos[] = {
        {Fault{"/norvikmp/index.php/sistema/accesstoken", false, "", -1, 0, 0, 1, FaultKind::EmptyBody, std::nullopt},
         "Falha ao conectar com o servidor."},
        {Fault{"/norvikmp/index.php/sistema/accesstoken", false, "", -1, 0, 503, 1, FaultKind::Drop, std::nullopt},
         "Falha ao conectar com o servidor."},
        {Fault{"/norvikmp/index.php/sistema/accesstoken", false, "", -1, 0, 0, 1, FaultKind::NonJson, std::nullopt},
         "Falha ao gerar token de acesso.\na resposta do servidor não é um JSON válido."},
        {Fault{"/norvikmp/index.php/sistema/accesstoken", false, "", -1, 0, 0, 1, FaultKind::EmptyBody,
               std::string("[]")},
         "Falha ao gerar token de acesso.\na resposta do servidor não é um JSON válido."},
        {Fault{"/norvikmp/index.php/sistema/accesstoken", false, "", -1, 0, 0, 1, FaultKind::EmptyBody,
               std::string(R"({"success":"true"})")},
         "Falha ao gerar token de acesso.\nchave \"access_token\" ausente na resposta"},
    };
    // The shop refuses the exchange.
    sb->route("GET", "/norvikmp/index.php/sistema/accesstoken", [](sandbox::Exchange& ex) {
        ex.json(200, {{"success", "false"}, {"message", "Loja desconectada"}});
    });
    {
        auto e = engine(kShopee);
        EXPECT_EQ(shopee(*e).GerarTokenShopee().erro(), "Loja desconectada");
        EXPECT_THROW(shopee(*e).getTokenShopee(), std::runtime_error);
    }
    for (const auto& c : casos) {
        sb->clearFaults();
        sb->fault(c.falha);
        auto e = engine(kShopee);
        const auto r = shopee(*e).GerarTokenShopee();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.falha().texto, c.esperado);
        try {
            shopee(*e).getTokenShopee();
            FAIL();
        } catch (const std::runtime_error& x) {
            EXPECT_EQ(std::string(x.what()), "Perfil 1: " + c.esperado);
        }
    }
}

// A reply without a usable token is a failure on every token path, with the
// texts the operator knows; never a success with an empty or made-up token.
TEST_F(Tokens, MalformedTokenRepliesFailOnEveryPath)
{
    const std::string acesso = "/norvikmp/index.php/sistema/accesstoken";
    const std::string norvik = "/v2/index.php/auth/token";
    const std::string sky = "/skyhub/index.php/login/login";
    const std::string expira = R"("expires":"2099-01-01 00:00:00")";
    struct Caso {
        int perfil;
        std::string caminho;
        std::optional<std::string> corpo;  // none: a body that is not JSON
        std::string trecho;                // part of the failure's text
    } casos[] = {
        // The marketplace token the maker hands out.
        {kShopee, acesso, std::nullopt, "não é um JSON válido"},
        {kShopee, acesso, "{}", "chave \"success\" ausente"},
        {kShopee, acesso, R"({"success":null})", "chave \"success\" nula"},
        {kShopee, acesso, R"({"success":1})", "chave \"success\" com tipo inválido"},
        {kShopee, acesso, R"({"success":"false","message":null})", "chave \"message\" nula"},
        {kShopee, acesso, R"({"success":"false","message":""})", "chave \"message\" vazia"},
        {kShopee, acesso, R"({"success":true,"access_token":null,)" + expira + "}", "chave \"access_token\" nula"},
        {kShopee, acesso, R"({"success":true,"access_token":12345,)" + expira + "}", "chave \"access_token\" com tipo inválido"},
        {kShopee, acesso, R"({"success":true,"access_token":"tk","expires":null})", "chave \"expires\" nula"},
        {kShopee, acesso, R"({"success":true,"access_token":"tk","expires":20990101})", "chave \"expires\" com tipo inválido"},
        {kTiktok, acesso, "{}", "chave \"success\" ausente"},
        {kTiktok, acesso, R"({"success":true,"access_token":null})", "chave \"access_token\" nula"},
        {kTiktok, acesso, R"({"success":true,"access_token":{"valor":"tk"}})", "chave \"access_token\" com tipo inválido"},
        {kML, acesso, std::nullopt, "não é um JSON válido"},
        {kML, acesso, "{}", "chave \"success\" ausente"},
        {kML, acesso, R"({"success":true,"access_token":null})", "chave \"access_token\" nula"},
        {kML, acesso, R"({"success":true,"access_token":["tk"]})", "chave \"access_token\" com tipo inválido"},
        {kShein, acesso, std::nullopt, "não é um JSON válido"},
        {kShein, acesso, "{}", "chave \"success\" ausente"},
        {kShein, acesso, R"({"success":null})", "chave \"success\" nula"},
        {kShein, acesso, R"({"success":false})", "chave \"message\" ausente"},
        // The maker's own token, which every gateway marketplace asks first.
        {kShopee, norvik, std::nullopt, "não é um JSON válido"},
        {kShein, norvik, "{}", "chave \"access_token\" ausente"},
        {kTiktok, norvik, R"({"access_token":null,"expires_in":3600})", "chave \"access_token\" nula"},
        {kML, norvik, R"({"access_token":"tk","expires_in":"logo"})", "chave \"expires_in\" com tipo inválido"},
        {kShopee, norvik, R"({"access_token":"tk","expires_in":null})", "chave \"expires_in\" nula"},
        // The SkyHub gateway's session.
        {kSkyHub, sky, std::nullopt, "Falha ao conectar com o servidor."},
        {kSkyHub, sky, "{}", "chave \"success\" ausente"},
        {kSkyHub, sky, R"({"success":true,"token":null})", "chave \"token\" nula"},
        {kSkyHub, sky, R"({"success":true,"token":7})", "chave \"token\" com tipo inválido"},
    };
    auto gerar = [](TIntegracao& e) -> TResultado<void> {
        switch (e.PerfilIntegracao()) {
            case kShopee: return shopee(e).GerarTokenShopee();
            case kShein: return shein(e).GerarTokenShein();
            case kTiktok: return tiktok(e).GerarTokenTiktok();
            case kML: return mercadoLivre(e).GerarTokenML();
            default: return skyhub(e).GerarTokenSkyHub();
        }
    };
    auto obter = [](TIntegracao& e) -> std::string {
        switch (e.PerfilIntegracao()) {
            case kShopee: return shopee(e).getTokenShopee();
            case kShein: return shein(e).getTokenShein();
            case kTiktok: return tiktok(e).getTokenTiktok();
            case kML: return mercadoLivre(e).getTokenML();
            default: return skyhub(e).getTokenSkyHub();
        }
    };
    for (const auto& c : casos) {
        SCOPED_TRACE("perfil " + std::to_string(c.perfil) + " " + c.caminho + " " + c.corpo.value_or("(não JSON)"));
        sb->clearFaults();
        sb->fault(Fault{c.caminho, false, "", -1, 0, 0, 1, c.corpo ? FaultKind::EmptyBody : FaultKind::NonJson, c.corpo});
        auto e = engine(c.perfil);
        const auto r = gerar(*e);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.falha().texto.find(c.trecho), std::string::npos) << r.falha().texto;
        const std::string prefixo = c.caminho == acesso   ? "Falha ao gerar token de acesso."
                                    : c.caminho == norvik ? "Erro ao gerar o Token da Norvik Sistemas"
                                                          : "";
        EXPECT_EQ(r.falha().texto.rfind(prefixo, 0), 0u) << r.falha().texto;
        if (c.caminho == norvik) {
            EXPECT_TRUE(e->TokenNorvik().empty());
        }
        // A screen's engine raises it before any request of the operation;
        // SkyHub's gateway session stays empty and its requests are refused.
        if (c.perfil == kSkyHub) {
            EXPECT_EQ(obter(*e), "");
        } else {
            try {
                obter(*e);
                ADD_FAILURE() << "sem erro";
            } catch (const ErroToken& x) {
                EXPECT_EQ(std::string(x.what()).rfind("Perfil " + std::to_string(c.perfil) + ": ", 0), 0u) << x.what();
            }
        }
        // On the thread's engine the failure is logged and the token is empty.
        if (c.perfil != kML && c.perfil != kSkyHub) {
            auto t = engine(c.perfil, true);
            EXPECT_EQ(obter(*t), "");
        }
    }
    sb->clearFaults();
    auto e = engine(kShopee);
    EXPECT_TRUE(gerar(*e).ok());
}

TEST_F(Tokens, RequestRoutinesStatusesAndHeaders)
{
    auto e = engine(kShopee);
    shopee(*e).getTokenShopee();
    sb->clearRequests();
    // An invoice goes as XML; JSON goes with no content type at all.
    std::string xml = "<?xml version=\"1.0\"?><nfe/>";
    std::string json = R"({"a":1})";
    e->HttpRequestAPI(THttpRequestMethod::hmPost, e->getURLParamsAPI("notafiscal/upload"), xml);
    e->HttpRequestAPI(THttpRequestMethod::hmPost, e->getURLParamsAPI("notafiscal/upload"), json);
    auto req = sb->requests();
    ASSERT_EQ(req.size(), 2u);
    EXPECT_EQ(req[0].header("Content-Type"), "application/xml");
    EXPECT_FALSE(req[1].hasHeader("Content-Type"));
    EXPECT_EQ(req[0].header("Authorization"), "Bearer " + e->TokenNorvik());

    // A 404 comes back as a value, body in the request text.
    sb->fault(Fault{"/norvikmp/index.php/pedido", false, "GET", -1, 0, 404, 1, FaultKind::None, std::string("nao achei")});
    std::string s;
    THttpResp r = e->HttpRequestAPI(THttpRequestMethod::hmGet, e->getURLParamsAPI("pedido?x=1"), s);
    EXPECT_EQ(r.StatusCode, 404);
    EXPECT_EQ(s, "nao achei");
    EXPECT_EQ(e->getEndPoint(), "");

    // Mercado Livre: 400-410 as "ERROR: ..." text, 500 raises.
    auto ml = engine(kML);
    std::string base = ml->getEndPoint();
    EXPECT_EQ(base, ml->servicos().urlMercadoLivre);
    sb->fault(Fault{"/ml/items/404", false, "", -1, 0, 404, 1, FaultKind::None, std::string("sem item")});
    sb->fault(Fault{"/ml/items/500", false, "", -1, 0, 500, 1, FaultKind::None, std::nullopt});
    std::string corpo;
    r = mercadoLivre(*ml).HttpRequestML(THttpRequestMethod::hmGet, base + "/items/404", corpo);
    EXPECT_EQ(r.ErrorCode, 404);
    EXPECT_EQ(r.RespStr, "ERROR: 404 sem item");
    EXPECT_THROW(mercadoLivre(*ml).HttpRequestML(THttpRequestMethod::hmGet, base + "/items/500", corpo), http::ErroHttp);

    // SkyHub: 400 as text, 401 raises; the account headers go along.
    auto sky = engine(kSkyHub);
    std::string skyBase = sky->getEndPoint();
    sb->fault(Fault{"/skyhub-api/orders/400", false, "", -1, 0, 400, 1, FaultKind::None, std::string("invalido")});
    r = skyhub(*sky).HttpRequestSkyHub(THttpRequestMethod::hmGet, skyBase + "/orders/400", corpo);
    EXPECT_EQ(r.RespStr, "ERROR: 400 invalido");
    sb->fault(Fault{"/skyhub-api/orders/401", false, "", -1, 0, 401, 1, FaultKind::None, std::nullopt});
    EXPECT_THROW(skyhub(*sky).HttpRequestSkyHub(THttpRequestMethod::hmGet, skyBase + "/orders/401", corpo), http::ErroHttp);
    EXPECT_EQ(sb->requests().back().header("x-Api-Key"), "api-key-skyhub");
}

TEST_F(Tokens, TransportFailuresRaiseAndUntrustedPeersAreRefused)
{
    auto e = engine(kShopee);
    shopee(*e).getTokenShopee();
    std::string s;
    // Dropped every time: the retry policy gives up and the failure reaches the caller.
    sb->fault(Fault{"/norvikmp/index.php/pedido", false, "", -1, 0, 0, 1, FaultKind::Drop, std::nullopt});
    EXPECT_THROW(e->HttpRequestAPI(THttpRequestMethod::hmGet, e->getURLParamsAPI("pedido"), s), http::ErroTransporte);

    // A client without the sandbox's CA does not trust it.
    http::TClienteHttp semCa("/nonexistent/ca.pem");
    http::TRequisicao req;
    req.url = e->servicos().urlApi + "/v2/index.php/auth/token";
    EXPECT_THROW(semCa.enviar(req), http::ErroTransporte);
    http::TClienteHttp sistema;  // the system's store does not know the sandbox either
    EXPECT_THROW(sistema.enviar(req), http::ErroTransporte);

    // A time-out is a transport failure too.
    sb->fault(Fault{"/ml/users/me", false, "", -1, 1500, 0, 1, FaultKind::None, std::nullopt});
    auto ml = engine(kML);
    std::string base = ml->getEndPoint();
    std::string corpo;
    try {
        mercadoLivre(*ml).HttpRequestML(THttpRequestMethod::hmGet, base + "/users/me", corpo);
        SUCCEED();  // answered within the 5 s read time-out
    } catch (const std::exception& x) {
        FAIL() << "1.5 s is within the read time-out: " << x.what();
    }
    http::TClienteHttp c(e->servicos().caArquivo);
    req.url = base + "/users/me";
    req.tempoRespostaMs = 300;
    try {
        c.enviar(req);
        FAIL();
    } catch (const http::ErroTransporte& x) {
        EXPECT_TRUE(x.tempoEsgotado());
    }
}

TEST_F(Tokens, ProgramLevelServicesAndServicesSignIn)
{
    auto e = engine(kShopee);
    std::string pid;
    EXPECT_TRUE(e->ValidarTecNorvikADM(pid));
    EXPECT_EQ(pid, "pid-teste");

    const auto token = e->GerarTokenNorvikSistemasIntegracao();
    ASSERT_TRUE(token.ok()) << token.erro();
    EXPECT_FALSE(token.valor().empty());
    std::string resposta = e->NovoTokenPerfil("26", "34861725000196", "loja@norvik.test");
    auto j = nlohmann::json::parse(resposta);
    EXPECT_EQ(j["success"], true);
    auto req = sb->requests();
    const auto& gerar = req.back();
    EXPECT_EQ(gerar.formValue("empresa"), "EMPRESA TESTE");
    EXPECT_EQ(gerar.formValue("pid"), "pid-teste");
    EXPECT_EQ(gerar.formValue("template"), "26");

    EXPECT_EQ(nlohmann::json::parse(e->CNPJIntegradorEmpresa())["success"], true);
    EXPECT_EQ(e->EmailAutorizacao(), "");
    // The reply of gerar_token carries new credentials: never in a log.
    EXPECT_EQ(log("MPErrorLog.log").find(j["senha"].get<std::string>()), std::string::npos);
}

TEST(MascararSegredos, HidesTokensSecretsAndPasswords)
{
    EXPECT_EQ(mascararSegredos(R"({"access_token":"abc","expires_in":3600,"senha":"x1"})"),
              R"({"access_token":"***","expires_in":3600,"senha":"***"})");
    EXPECT_EQ(mascararSegredos("client_id=a&client_secret=b&x=1"), "client_id=a&client_secret=***&x=1");
}
