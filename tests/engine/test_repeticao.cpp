// The retry policy: what a reply asks for, the back-off, and the attempts a
// request gets against the stand-in services' faults.

#include "engine/Adaptadores.h"
#include "engine/Integracao.h"
#include "engine/http/Repeticao.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

using namespace nmp;
using namespace std::chrono;
using nmp::sandbox::Fault;
using nmp::sandbox::FaultKind;

namespace {

// An empty value adds no header at all, so the first case tests a missing Retry-After, not an
// empty one.
http::TResposta comRetryAfter(const std::string& valor)
{
    http::TResposta r;
    r.status = 429;
    if (!valor.empty()) r.cabecalhos.emplace_back("retry-after", valor);
    return r;
}

}  // namespace

TEST(Repeticao, WaitAskedByTheReply)
{
    const auto agora = system_clock::from_time_t(1445412480);  // Wed, 21 Oct 2015 07:28:00 GMT
    struct Caso {
        const char* valor;
        std::optional<milliseconds> esperado;
    } casos[] = {
        {"", std::nullopt},
        {"3", milliseconds(3000)},
        {"0", milliseconds(0)},
        {"Wed, 21 Oct 2015 07:28:30 GMT", milliseconds(30000)},
        {"Wed, 21 Oct 2015 07:27:00 GMT", milliseconds(0)},  // already past
        {"amanhã", std::nullopt},
        {"-5", std::nullopt},
    };
    // Seconds or an HTTP date; a date already past clamps to 0, while negative or unreadable
    // values give no wait.
    for (const auto& c : casos) EXPECT_EQ(http::esperaPedida(comRetryAfter(c.valor), agora), c.esperado) << c.valor;
}

TEST(Repeticao, BackOffDoublesWithJitterUnderTheCeiling)
{
    // As the checks below read it: 100 ms first wait, 1000 ms ceiling.
    http::TPoliticaRepeticao p{6, 100, 1000};
    // A fixed seed makes the jitter repeat from run to run.
    std::mt19937 aleatorio(7);
    for (int vez = 0; vez < 50; ++vez) {
        // The base doubles per attempt from 100 ms at attempt 2, and jitter adds at most a
        // quarter: attempt 5 gives 800 to 1000, since 800 + 200 reaches the ceiling.
        for (auto [tentativa, base] : {std::pair{2, 100}, {3, 200}, {4, 400}, {5, 800}}) {
            const auto e = http::espera(p, tentativa, std::nullopt, aleatorio).count();
            EXPECT_GE(e, base);
            EXPECT_LE(e, std::min(base + base / 4, 1000));
        }
        // Attempt 6's base of 1600 passes the ceiling, so the wait is exactly 1000 with no jitter.
        EXPECT_EQ(http::espera(p, 6, std::nullopt, aleatorio).count(), 1000);
    }
    // What the reply asks for is taken as it is, but never above the ceiling.
    EXPECT_EQ(http::espera(p, 2, milliseconds(300), aleatorio).count(), 300);
    EXPECT_EQ(http::espera(p, 2, milliseconds(60000), aleatorio).count(), 1000);
}

namespace {

struct RepeticaoServicos : ::testing::Test, test::AmbienteServicos {
    // Counts the requests the sandbox recorded for one path.
    std::size_t pedidos(const std::string& caminho)
    {
        std::size_t n = 0;
        for (const auto& q : sb->requests()) n += q.path == caminho;
        return n;
    }
};

const std::string kPedido = "/norvikmp/index.php/pedido";

}  // namespace

TEST_F(RepeticaoServicos, PassingFailuresAreTriedAgainUntilTheAttemptsRunOut)
{
    engine::TIntegracao e(*dm);
    e.SetPerfilIntegracao(kShopee);
    test::shopee(e).getTokenShopee();
    // Three attempts, so every persistent retryable fault yields three requests.
    ASSERT_EQ(e.PoliticaRepeticao().tentativas, 3);
    struct Caso {
        const char* nome;
        Fault falha;
        std::size_t pedidos;  // requests the routine sent
        long status;          // 0: a transport failure was raised
    };
    auto f = [](int vezes, int status, FaultKind tipo = FaultKind::None) {
        // A fault on POST to the order path; vezes -1 means it fails every time, as the "sempre"
        // cases use it.
        return Fault{kPedido, false, "POST", vezes, 0, status, 1, tipo, std::nullopt};
    };
    const Caso casos[] = {
        {"429 duas vezes", f(2, 429), 3, 200},
        {"503 uma vez", f(1, 503), 2, 200},
        {"503 sempre", f(-1, 503), 3, 503},
        {"502 sempre", f(-1, 502), 3, 502},
        {"conexão derrubada uma vez", f(1, 0, FaultKind::Drop), 2, 200},
        {"conexão derrubada sempre", f(-1, 0, FaultKind::Drop), 3, 0},
        {"404 não se repete", f(-1, 404), 1, 404},
        {"400 não se repete", f(-1, 400), 1, 400},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Faults and recorded requests are reset per case so counts do not carry over.
        sb->clearFaults();
        sb->clearRequests();
        sb->fault(c.falha);
        std::string corpo = "{}";
        try {
            auto r = e.HttpRequestAPI(engine::THttpRequestMethod::hmPost, e.getURLParamsAPI("pedido"), corpo);
            EXPECT_EQ(r.StatusCode, c.status);
        } catch (const http::ErroTransporte&) {
            EXPECT_EQ(c.status, 0) << "a transport failure where a reply was due";
        }
        // curl itself may send once more on a connection the server dropped.
        if (c.falha.kind == FaultKind::Drop)
            EXPECT_GE(pedidos(kPedido), c.pedidos);
        else
            EXPECT_EQ(pedidos(kPedido), c.pedidos);
    }
    sb->clearFaults();
}
