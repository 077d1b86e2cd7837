// One client keeps one connection handle for all its requests: nothing of a
// request (its method, form, headers, body, a time-out) may carry into the
// next.

#include "Sandbox.h"
#include "engine/http/BuscaParalela.h"
#include "engine/http/ClienteHttp.h"

#include <set>

#include <gtest/gtest.h>

using namespace nmp;
using nmp::sandbox::Fault;
using nmp::sandbox::FaultKind;

TEST(ClienteHttp, NothingOfOneRequestCarriesIntoTheNext)
{
    sandbox::Sandbox sb;
    sb.start();
    sb.fault(Fault{"/cliente-http/lento", false, "", 1, 1500, 0, 1, FaultKind::None, std::nullopt});
    http::TClienteHttp cliente(sb.caFile().string());

    struct Caso {
        const char* metodo;
        const char* caminho;
        bool formulario = false;
        const char* corpo = "";
        long tempoRespostaMs = 30000;
    } casos[] = {
        {"POST", "/cliente-http/formulario", true},
        {"DELETE", "/cliente-http/apagar"},
        {"GET", "/cliente-http/lento", false, "", 300},
        {"PUT", "/cliente-http/corpo", false, "{\"a\":1}"},
        {"GET", "/cliente-http/simples"},
    };
    for (const auto& c : casos) {
        http::TRequisicao req;
        req.metodo = c.metodo;
        req.url = sb.httpsUrl() + c.caminho;
        req.corpo = c.corpo;
        req.tempoRespostaMs = c.tempoRespostaMs;
        if (c.formulario) {
            req.cabecalhos = {{"X-Formulario", "1"}};
            req.multipart.push_back({"imagem", "imagem.jpg", "image/jpeg", std::string("\xff\xd8\xff\xe0", 4)});
        }
        try {
            cliente.enviar(req);
            EXPECT_NE(c.tempoRespostaMs, 300) << c.caminho << ": no time-out";
        } catch (const http::ErroTransporte& e) {
            EXPECT_TRUE(e.tempoEsgotado()) << c.caminho << ": " << e.what();
        }
    }

    auto pedidos = sb.requests();
    ASSERT_EQ(pedidos.size(), std::size(casos));
    for (std::size_t i = 0; i < pedidos.size(); ++i) {
        const auto& p = pedidos[i];
        const auto& c = casos[i];
        SCOPED_TRACE(c.caminho);
        EXPECT_EQ(p.path, c.caminho);
        EXPECT_EQ(p.method, c.metodo);
        EXPECT_EQ(p.hasHeader("X-Formulario"), c.formulario);
        EXPECT_EQ(p.header("Content-Type").find("multipart/form-data") != std::string::npos, c.formulario);
        if (!c.formulario) {
            EXPECT_EQ(p.body, c.corpo);
        }
        EXPECT_EQ(p.header("Accept"), "*/*");
    }
}

// A run asks its orders a stretch at a time, each stretch with a new set of
// workers: the second set goes on over the connections the first left open.
TEST(BuscaParalela, TheNextSetOfWorkersTakesTheConnectionsTheLastOneLeft)
{
    sandbox::Sandbox sb;
    sb.start();
    constexpr int kConcorrencia = 3;
    auto buscar = [&](const std::string& caminho) {
        std::vector<http::TRequisicao> reqs(9);
        for (auto& r : reqs) r.url = sb.httpsUrl() + caminho;
        http::TBuscaParalela busca(std::move(reqs), kConcorrencia, sb.caFile().string());
        for (std::size_t i = 0; i < 9; ++i) busca.resposta(i);
    };
    buscar("/busca-paralela/primeira");
    buscar("/busca-paralela/segunda");

    std::set<std::uint64_t> primeira, segunda;
    for (const auto& r : sb.requests()) {
        ASSERT_NE(r.connection, 0u);
        (r.path == "/busca-paralela/primeira" ? primeira : segunda).insert(r.connection);
    }
    EXPECT_LE(primeira.size(), std::size_t(kConcorrencia));
    EXPECT_FALSE(segunda.empty());
    for (std::uint64_t c : segunda) EXPECT_TRUE(primeira.count(c)) << "a connection opened again: " << c;
}

// A certificate that names its host only in the subject's CN, with no
// subject alternative name, is refused as current clients refuse it.
TEST(ClienteHttp, ACertificateWithoutAlternativeNamesIsRefused)
{
    for (bool somenteNomeComum : {false, true}) {
        SCOPED_TRACE(somenteNomeComum ? "somente CN" : "com nomes alternativos");
        sandbox::SandboxConfig cfg;
        cfg.certificadoSomenteNomeComum = somenteNomeComum;
        sandbox::Sandbox sb(cfg);
        sb.start();
        http::TClienteHttp cliente(sb.caFile().string());
        for (const std::string& base : {sb.httpsUrl(), "https://localhost:" + std::to_string(sb.tlsPort())}) {
            http::TRequisicao req;
            req.url = base + "/cliente-http/simples";
            try {
                const http::TResposta r = cliente.enviar(req);
                EXPECT_FALSE(somenteNomeComum) << base << ": accepted, status " << r.status;
            } catch (const http::ErroTransporte& e) {
                EXPECT_TRUE(somenteNomeComum) << base << ": " << e.what();
            }
        }
    }
}
