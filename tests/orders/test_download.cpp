// Order download against the stand-in services over HTTPS and a real
// embedded company database: windows, pages and marks of each marketplace,
// staging that never duplicates (also with two attachments at once), the
// writing phase's selection and the command line.

#include "engine/Adaptadores.h"
#include "Sandbox.h"
#include "engine/Integracao.h"
#include "orders/core/Pedidos.h"
#include "platform/IniFile.h"
#include "support/TestDatabase.h"
#include "support/TestSandbox.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <sys/wait.h>

using namespace nmp;
using namespace nmp::engine;
using nmp::sandbox::Fault;
using nmp::sandbox::FaultKind;
using nmp::sandbox::Json;
using nmp::test::AmbienteServicos;
using nmp::test::SinkGravador;
namespace fs = std::filesystem;

using nmp::test::consultar;
using nmp::test::contar;

namespace {

// Fixed origin for converting between db::Timestamp and Unix seconds, with no time-zone shift, so
// a timestamp from agoraUtc maps to the current Unix time.
const db::Timestamp kEpoca = db::Timestamp::parse("1970-01-01 00:00:00");
// deUnix inverts unixDe; together they compare the Unix bounds sent as text in request bodies with
// the marks read back from the database.
long long unixDe(const db::Timestamp& t) { return t.secondsSince(kEpoca); }
db::Timestamp deUnix(long long s) { return kEpoca.addSeconds(s); }

// Zeroes the sub-second part, so a timestamp compares equal to one that went through a
// seconds-only text form or column.
db::Timestamp semFracao(db::Timestamp t)
{
    t.time.fraction = 0;
    return t;
}

// Current UTC time cut to whole seconds: the format string drops the milliseconds before the text
// is parsed back.
db::Timestamp agoraUtc()
{
    return db::Timestamp::parse(QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm:ss").toStdString());
}

// Unix seconds of a local wall-clock time, as the stand-in of Shein reads its bounds.
long long unixLocal(const db::Timestamp& t)
{
    // Takes the first 19 characters (date and time, no fraction) and lets QDateTime read them as
    // local time. The result therefore differs from unixDe of the same value by the machine's UTC
    // offset.
    return QDateTime::fromString(QString::fromStdString(t.toIso().substr(0, 19)), "yyyy-MM-dd HH:mm:ss").toSecsSinceEpoch();
}

// Seconds-only "yyyy-MM-dd HH:mm:ss" text, the form compared with date fields in request bodies.
std::string textoData(const db::Timestamp& t) { return semFracao(t).toIso().substr(0, 19); }


// Collects column campo of every row in row order; used both for the found-numbers dataset and for
// the writing selection.
std::vector<std::string> numeros(const db::MemDataSet& ds, const char* campo)
{
    std::vector<std::string> r;
    for (int i = 0; i < ds.rowCount(); ++i) r.push_back(ds.value(i, campo).asString());
    return r;
}

// Fixture for every download test; the dm, sb, sink, inst and log members used below come from the
// AmbienteServicos base.
struct DownloadBase : ::testing::Test, AmbienteServicos {
    DownloadBase() = default;

    // Builds a fresh engine on the shared data module. thread picks the background mode, where the
    // token test shows errors logged instead of raised. Sink messages and recorded requests are
    // cleared here, at creation, so assertions see only this engine's traffic; faults set after
    // this call stay in force.
    std::unique_ptr<TIntegracao> motor(int perfil, bool thread = false)
    {
        auto e = std::make_unique<TIntegracao>(*dm);
        e->SetThread(thread);
        e->SetPerfilIntegracao(perfil);
        sink.mensagens.clear();
        sb->clearRequests();
        return e;
    }

    // Writes the profile's order-change mark in its own committed transaction, so the next
    // download reads it. nullopt stores NULL, the state the empty-mark test relies on.
    void marca(int perfil, std::optional<db::Timestamp> t)
    {
        db::Attachment& att = dm->fdConKVR();
        db::Transaction tr(att);
        db::Statement q(att, "update E_PERFIL_INTEGRACAO set DTALTER_PEDVENDA_PI = :D where ID_PI = :P", &tr);
        q.bind("D", t).bind("P", perfil);
        q.execute(tr);
        tr.commit();
    }

    // An empty result and a NULL mark both give nullopt, so tests compare directly with an
    // optional timestamp.
    std::optional<db::Timestamp> marcaNoBanco(int perfil)
    {
        auto r = consultar(dm->fdConKVR(), "select DTALTER_PEDVENDA_PI from E_PERFIL_INTEGRACAO where ID_PI = :P", {{"P", perfil}});
        if (r.empty() || r[0][0].isNull()) return std::nullopt;
        return r[0][0].asTimestamp();
    }

    /// Staged rows of a profile: number → how many rows hold it.
    std::map<std::string, int> encenados(int perfil)
    {
        std::map<std::string, int> m;
        for (const auto& r : consultar(dm->fdConKVR(), "select NUM_PEDIDO_PE from E_PEDIDOS where ID_PERFIL_INTEGRACAO_PE = :P",
                                       {{"P", perfil}}))
            ++m[r[0].asString()];
        return m;
    }

    // Fetches the single staged row of a number. Zero rows or several rows throw with the count,
    // so a duplicate shows up as an error here as well.
    db::Row linha(int perfil, const std::string& numero)
    {
        auto r = consultar(dm->fdConKVR(), "select * from E_PEDIDOS where ID_PERFIL_INTEGRACAO_PE = :P and NUM_PEDIDO_PE = :N",
                           {{"P", perfil}, {"N", numero}});
        if (r.size() != 1) throw std::runtime_error("linhas de " + numero + ": " + std::to_string(r.size()));
        return r[0];
    }

    // Parses the JSON body of every recorded request to caminho, whatever its method, in the order
    // sent; one element per window or page.
    std::vector<Json> corpos(const std::string& caminho)
    {
        std::vector<Json> r;
        for (const auto& q : sb->requests())
            if (q.path == caminho) r.push_back(Json::parse(q.body));
        return r;
    }

    // Like corpos, but keeps whole requests of a single method (GET by default), for reading query
    // strings or counting calls.
    std::vector<sandbox::RecordedRequest> pedidosA(const std::string& caminho, const std::string& metodo = "GET")
    {
        std::vector<sandbox::RecordedRequest> r;
        for (const auto& q : sb->requests())
            if (q.path == caminho && q.method == metodo) r.push_back(q);
        return r;
    }
};

// Path the order-list POSTs go to; the kShopee, kShein and kTiktok tests all read their windows
// and pages from its bodies.
const std::string kPedidoGateway = "/norvikmp/index.php/pedido";

}  // namespace

// ---- Shopee ------------------------------------------------------------------------

struct DownloadShopee : DownloadBase {};

// A mark 40 days old is split into 15-day windows: [t0, t0+15d], [t0+15d, t0+30d] and [t0+30d,
// now], each a POST with an empty offset. The order on a shared bound, and a repeated run, must
// still leave one row per number. The order with another client_id is left out of esperados.
TEST_F(DownloadShopee, FortyDayMarkReadsThreeWindowsAndStagesEachOrderOnce)
{
    const db::Timestamp inicio = agoraUtc().addDays(-40);
    // dia is one day in seconds; the window bounds are asserted as multiples of it counted from
    // t0.
    const long long t0 = unixDe(inicio), dia = 86400;
    marca(kShopee, inicio);
    // One order lies exactly on the bound shared by the first two windows.
    sb->setCollection("pedidos_shopee", Json::array({
        Json{{"order_sn", "SHP-INICIO"}, {"update_time", t0 + 3600}},
        Json{{"order_sn", "SHP-DIVISA"}, {"update_time", t0 + 15 * dia}},
        Json{{"order_sn", "SHP-MEIO"}, {"update_time", t0 + 20 * dia}},
        Json{{"order_sn", "SHP-RECENTE"}, {"update_time", t0 + 39 * dia}},
        Json{{"order_sn", "SHP-OUTRA-LOJA"}, {"update_time", t0 + dia}, {"client_id", "cliente-9"}},
    }));
    // Listed in update_time order, the order that cdsPedidosECommerce and PedidosIncluidos are
    // expected to keep.
    const std::vector<std::string> esperados = {"SHP-INICIO", "SHP-DIVISA", "SHP-MEIO", "SHP-RECENTE"};

    auto e = motor(kShopee);
    // antes and depois bracket the run, so the last window's end, taken from the clock inside the
    // run, can be checked without knowing it exactly.
    const long long antes = unixDe(agoraUtc());
    e->BaixarPedidosECommerce();
    const long long depois = unixDe(agoraUtc());

    auto janelas = corpos(kPedidoGateway);
    ASSERT_EQ(janelas.size(), 3u);
    for (const auto& j : janelas) {
        EXPECT_EQ(j["pageSize"], "100");
        EXPECT_EQ(j["offset"], "");
    }
    EXPECT_EQ(janelas[0]["timeFrom"], std::to_string(t0));
    EXPECT_EQ(janelas[0]["timeTo"], std::to_string(t0 + 15 * dia));
    EXPECT_EQ(janelas[1]["timeFrom"], std::to_string(t0 + 15 * dia));
    EXPECT_EQ(janelas[1]["timeTo"], std::to_string(t0 + 30 * dia));
    EXPECT_EQ(janelas[2]["timeFrom"], std::to_string(t0 + 30 * dia));
    // The last window ends at the run's own now; that same instant becomes the new mark, both in
    // memory and in the database.
    const long long fim = std::stoll(janelas[2]["timeTo"].get<std::string>());
    EXPECT_GE(fim, antes);
    EXPECT_LE(fim, depois);
    ASSERT_TRUE(e->Marcas().Pedidos);
    EXPECT_EQ(*e->Marcas().Pedidos, deUnix(fim));
    EXPECT_EQ(marcaNoBanco(kShopee), deUnix(fim));

    std::map<std::string, int> umaVez;
    for (const auto& n : esperados) umaVez[n] = 1;
    EXPECT_EQ(encenados(kShopee), umaVez);
    auto& ped = e->Pedidos();
    EXPECT_EQ(numeros(ped.cdsPedidosECommerce, "NUMERO"), esperados);
    EXPECT_EQ(ped.PedidosIncluidos, esperados);
    // The row on the window bound is checked for staging defaults: integration 3, label status
    // NEW, zero total and no sales order yet.
    db::Row r = linha(kShopee, "SHP-DIVISA");
    EXPECT_EQ(r["ID_INTEGRACAO_PE"].asInt(), 3);
    EXPECT_EQ(r["ETIQ_STATUS_PE"].asString(), "NEW");
    EXPECT_TRUE(r["VALOR_TOTAL_PEDIDO_PE"].asDecimal().isZero());
    EXPECT_TRUE(r["NUM_PEDVENDA_PE"].isNull());
    // Staging writes one audit row with CAMPO_LG INSERIDO per inserted order; a double insert
    // would give two rows for the key.
    auto auditoria = consultar(dm->fdConKVR(), "select CAMPO_LG from LOG where CHAVE_LG = '1|SHP-DIVISA' and ARQUIVO_LG = 'E_PEDIDOS'");
    ASSERT_EQ(auditoria.size(), 1u);
    EXPECT_EQ(auditoria[0][0].asString(), "INSERIDO");

    // A second run over the same period finds everything staged already.
    marca(kShopee, inicio);
    auto outra = motor(kShopee);
    outra->BaixarPedidosECommerce();
    EXPECT_TRUE(outra->Pedidos().PedidosIncluidos.empty());
    EXPECT_EQ(numeros(outra->Pedidos().cdsPedidosECommerce, "NUMERO"), esperados);
    EXPECT_EQ(encenados(kShopee), umaVez);
}

// 250 orders in a two-day window with pages of 100: the cursor goes "", "100", "200", so there are
// three requests and the third returns the last 50.
TEST_F(DownloadShopee, FollowsTheCursorThroughTheWindowsPages)
{
    const db::Timestamp inicio = agoraUtc().addDays(-2);
    marca(kShopee, inicio);
    Json pedidos = Json::array();
    std::map<std::string, int> todos;
    for (int i = 0; i < 250; ++i) {
        std::string sn = "SHP-PAG-" + std::to_string(1000 + i);
        // A distinct second for each order keeps the update order stable and keeps every order
        // inside the single window.
        pedidos.push_back({{"order_sn", sn}, {"update_time", unixDe(inicio) + 60 + i}});
        todos[sn] = 1;
    }
    sb->setCollection("pedidos_shopee", pedidos);
    auto e = motor(kShopee);
    e->BaixarPedidosECommerce();
    std::vector<std::string> cursores;
    for (const auto& c : corpos(kPedidoGateway)) cursores.push_back(c["offset"]);
    EXPECT_EQ(cursores, (std::vector<std::string>{"", "100", "200"}));
    EXPECT_EQ(encenados(kShopee), todos);
}

// Each case injects a fault on the gateway POST. It then checks whether the run still stages the
// order and moves the mark past the first window, or leaves both the stored mark and the in-memory
// mark at inicio.
TEST_F(DownloadShopee, AFailedWindowLeavesTheMarkAndIsAskedForAgain)
{
    struct Caso {
        const char* nome;
        Fault falha;
        bool le;  // the download ends with every order staged and the mark at now
    };
    // Template fault on POSTs to the gateway with no kind and no body. times -1 is the value every
    // "sempre" case uses; com() copies the template and changes times, kind, body and status. For
    // example, com(2, NonJson) answers the first two requests with non-JSON.
    const Fault base{kPedidoGateway, false, "POST", -1, 0, 0, 1, FaultKind::None, std::nullopt};
    auto com = [&](int vezes, FaultKind tipo, std::optional<std::string> corpo = std::nullopt, int status = 0) {
        Fault f = base;
        f.times = vezes;
        f.kind = tipo;
        f.body = std::move(corpo);
        f.status = status;
        return f;
    };
    // Cases with a bounded number of failures that retries absorb expect true. Lasting failures,
    // and replies that parse but carry an error message, no order_list array or no more flag,
    // expect false.
    const Caso casos[] = {
        {"resposta vazia uma vez", com(1, FaultKind::EmptyBody), true},
        {"JSON inválido duas vezes", com(2, FaultKind::NonJson), true},
        {"JSON inválido sempre", com(-1, FaultKind::NonJson), false},
        {"conexão derrubada sempre", com(-1, FaultKind::Drop), false},
        {"erro 503 sempre", com(-1, FaultKind::None, std::nullopt, 503), false},
        {"mensagem de erro da loja", com(-1, FaultKind::EmptyBody, R"({"message":"Loja em manutenção","response":null})"), false},
        // A passing error is tried again under the retry policy (three
        // attempts): three in a row are absorbed, a lasting one fails the window.
        {"502 com {} três vezes", com(3, FaultKind::EmptyBody, "{}", 502), true},
        {"502 com {} sempre", com(-1, FaultKind::EmptyBody, "{}", 502), false},
        {"429 com Retry-After quatro vezes", com(4, FaultKind::None, std::nullopt, 429), true},
        {"{} sempre", com(-1, FaultKind::EmptyBody, "{}"), false},
        {"null sempre", com(-1, FaultKind::EmptyBody, "null"), false},
        {"lista de outro tipo", com(-1, FaultKind::EmptyBody, R"({"response":{"order_list":{},"more":false}})"), false},
        {"sem more", com(-1, FaultKind::EmptyBody, R"({"response":{"order_list":[]}})"), false},
    };
    // n gives each case its own order number, so an order staged by an earlier case cannot make a
    // later case pass.
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Twenty days: the first window is not the last one, so a failure there is asked for again.
        const db::Timestamp inicio = agoraUtc().addDays(-20);
        marca(kShopee, inicio);
        const std::string numero = "SHP-FALHA-" + std::to_string(++n);
        sb->setCollection("pedidos_shopee", Json::array({Json{{"order_sn", numero}, {"update_time", unixDe(inicio) + 60}}}));
        auto e = motor(kShopee);
        // Faults are set after motor() and cleared before the assertions, so only this download
        // sees them and the next case starts without any.
        sb->clearFaults();
        sb->fault(c.falha);
        e->BaixarPedidosECommerce();
        sb->clearFaults();
        // A mark later than inicio+15 days proves the first window completed and the later one ran
        // as well.
        EXPECT_EQ(encenados(kShopee).count(numero), c.le ? 1u : 0u);
        if (c.le) {
            EXPECT_GT(*marcaNoBanco(kShopee), inicio.addDays(15));
        } else {
            EXPECT_EQ(marcaNoBanco(kShopee), inicio);
            EXPECT_EQ(e->Marcas().Pedidos, inicio);
        }
    }
    // The store's error text from a reply body reaches the error log.
    EXPECT_NE(log("MPErrorLog.log").find("Loja em manutenção"), std::string::npos);
}

// A wrong password breaks the token call. In screen mode the engine throws an error prefixed
// "Perfil 1: ". In thread mode it logs the error and returns without any order POST, leaving the
// mark untouched.
TEST_F(DownloadShopee, TokenFailureRaisesOnAScreenAndEndsTheDownloadInTheThread)
{
    // Profile 1 is the one whose failure the kShopee engine reports, as the "Perfil 1: " prefix
    // checked below shows.
    dm->fdConKVR().executeImmediate("update E_PERFIL_INTEGRACAO set SENHA_ACESSO_PI = 'errada' where ID_PI = 1");
    const db::Timestamp inicio = agoraUtc().addDays(-3);
    marca(kShopee, inicio);
    auto tela = motor(kShopee);
    try {
        tela->BaixarPedidosECommerce();
        ADD_FAILURE() << "o erro do token não chegou à tela";
    } catch (const std::runtime_error& x) {
        // rfind at position 0 acts as a prefix check.
        EXPECT_EQ(std::string(x.what()).rfind("Perfil 1: ", 0), 0u) << x.what();
    }
    auto thread = motor(kShopee, true);
    thread->BaixarPedidosECommerce();
    EXPECT_TRUE(pedidosA(kPedidoGateway, "POST").empty());
    EXPECT_EQ(marcaNoBanco(kShopee), inicio);
    EXPECT_NE(log("MPErrorLog.log").find("Erro ao getTokenShopee"), std::string::npos);
}

// ---- marks ------------------------------------------------------------------------------

struct DownloadMarca : DownloadBase {};

// For each marketplace profile with a NULL mark, the engine shows one warning titled Pedidos that
// names the marketplace. It sends neither gateway POSTs nor searches, and the mark stays NULL.
TEST_F(DownloadMarca, AnEmptyMarkWarnsAndAsksForNothing)
{
    const std::pair<int, const char*> casos[] = {{kShopee, "dos pedidos na Shopee."},
                                                 {kShein, "dos pedidos na Shein."},
                                                 {kTiktok, "dos pedidos no Tiktok."},
                                                 {kML, "dos pedidos no Mercado Livre."}};
    for (const auto& [perfil, fim] : casos) {
        SCOPED_TRACE(perfil);
        marca(perfil, std::nullopt);
        auto e = motor(perfil);
        e->BaixarPedidosECommerce();
        // Exactly one message: motor() cleared earlier ones, so this is the warning alone.
        ASSERT_EQ(sink.mensagens.size(), 1u);
        EXPECT_EQ(sink.mensagens[0].titulo, "Pedidos");
        EXPECT_EQ(sink.mensagens[0].icone, TIconeMensagem::Aviso);
        EXPECT_EQ(sink.mensagens[0].texto.rfind("É necessário configurar a Data de Alteração de Pedidos no Perfil de Integração", 0), 0u);
        EXPECT_NE(sink.mensagens[0].texto.find(fim), std::string::npos) << sink.mensagens[0].texto;
        EXPECT_TRUE(pedidosA(kPedidoGateway, "POST").empty());
        EXPECT_TRUE(pedidosA("/ml/orders/search").empty());
        EXPECT_FALSE(marcaNoBanco(perfil));
    }
}

// ---- Shein ---------------------------------------------------------------------------------

struct DownloadShein : DownloadBase {};

// kShein bounds are local wall-clock text shifted 11 hours forward: startTime is mark + 11h and
// endTime is now + 11h. For example, a mark at 08:00 local gives a startTime of 19:00. Only orders
// updated after the mark with orderStatus 1 are staged.
TEST_F(DownloadShein, OneDayMarkMakesOneWindowEndingNowWithBoundsElevenHoursAhead)
{
    // Local time, not UTC, because the bounds and the stored mark are local wall-clock values. The
    // fraction is removed so the mark survives the seconds-only text.
    const db::Timestamp inicio = semFracao(db::Timestamp::now().addDays(-1));
    marca(kShein, inicio);
    sb->setCollection("pedidos_shein", Json::array({
        Json{{"orderNo", "GSH-ANTIGO"}, {"update_time", unixLocal(inicio) - 3600}},
        Json{{"orderNo", "GSH-1"}, {"update_time", unixLocal(inicio) + 3600}},
        Json{{"orderNo", "GSH-2"}, {"update_time", unixLocal(inicio) + 7200}},
        Json{{"orderNo", "GSH-ENVIADO"}, {"update_time", unixLocal(inicio) + 7200}, {"orderStatus", 2}},
    }));
    auto e = motor(kShein);
    // antes has no fraction, matching endTime text, which carries none; depois keeps its fraction
    // as the upper bound.
    const db::Timestamp antes = semFracao(db::Timestamp::now());
    e->BaixarPedidosECommerce();
    const db::Timestamp depois = db::Timestamp::now();

    auto paginas = corpos(kPedidoGateway);
    ASSERT_EQ(paginas.size(), 2u);  // the page with the orders, then the empty one that closes the window
    // Pages count from 1, and every page repeats the same filters and the same start bound.
    for (std::size_t i = 0; i < paginas.size(); ++i) {
        const Json& p = paginas[i];
        EXPECT_EQ(p["queryType"], 2);
        EXPECT_EQ(p["page"], std::to_string(i + 1));
        EXPECT_EQ(p["pageSize"], "30");
        EXPECT_EQ(p["orderStatus"], "1");
        EXPECT_EQ(p["startTime"], textoData(inicio.addSeconds(11 * 3600)));
    }
    // Undoing the 11-hour shift gives the engine's now. It must lie within [antes, depois] and
    // equal the stored mark.
    const db::Timestamp fimEnviado = db::Timestamp::parse(paginas[0]["endTime"].get<std::string>()).addSeconds(-11 * 3600);
    EXPECT_GE(fimEnviado, antes);
    EXPECT_LE(fimEnviado, depois);
    ASSERT_TRUE(marcaNoBanco(kShein));
    EXPECT_EQ(marcaNoBanco(kShein), fimEnviado);
    // GSH-ANTIGO predates the mark and GSH-ENVIADO has orderStatus 2, so only two rows are staged.
    EXPECT_EQ(encenados(kShein), (std::map<std::string, int>{{"GSH-1", 1}, {"GSH-2", 1}}));
    EXPECT_EQ(linha(kShein, "GSH-1")["ID_INTEGRACAO_PE"].asInt(), 4);
}

// A reply with a non-success code raises with its msg text. A success reply that lacks the page's
// list raises too. Neither moves the mark.
TEST_F(DownloadShein, ARefusedQueryRaisesAndKeepsTheMark)
{
    const db::Timestamp inicio = semFracao(db::Timestamp::now().addDays(-5));
    marca(kShein, inicio);
    auto e = motor(kShein);
    sb->fault(Fault{kPedidoGateway, false, "POST", -1, 0, 0, 1, FaultKind::EmptyBody,
                    std::string(R"({"code":"20001","msg":"Loja sem autorização","info":null})")});
    try {
        e->BaixarPedidosECommerce();
        ADD_FAILURE() << "a recusa não chegou ao chamador";
    } catch (const std::runtime_error& x) {
        EXPECT_EQ(std::string(x.what()), "Erro ao buscar a lista de pedidos: Loja sem autorização");
    }
    EXPECT_EQ(marcaNoBanco(kShein), inicio);

    // "OK" without the page's list is no page either.
    sb->clearFaults();
    sb->fault(Fault{kPedidoGateway, false, "POST", -1, 0, 0, 1, FaultKind::EmptyBody,
                    std::string(R"({"code":"0","msg":"OK"})")});
    EXPECT_THROW(e->BaixarPedidosECommerce(), std::runtime_error);
    EXPECT_EQ(marcaNoBanco(kShein), inicio);
}

// A 200-character number fails its own insert and is logged. The other order is staged and the
// mark advances, and a second run behaves the same way, so the bad order never stops later
// downloads.
TEST_F(DownloadShopee, AnOrderNumberTooLongIsReportedAndTheOthersAreStaged)
{
    const db::Timestamp inicio = agoraUtc().addDays(-2);
    marca(kShopee, inicio);
    const std::string longo(200, '9');
    sb->setCollection("pedidos_shopee", Json::array({Json{{"order_sn", longo}, {"update_time", unixDe(inicio) + 60}},
                                                     Json{{"order_sn", "SHP-CURTO"}, {"update_time", unixDe(inicio) + 61}}}));
    for (int vez = 0; vez < 2; ++vez) {  // the next download is not held by it either
        marca(kShopee, inicio);
        auto e = motor(kShopee);
        e->BaixarPedidosECommerce();
        EXPECT_EQ(encenados(kShopee).count("SHP-CURTO"), 1u);
        EXPECT_GT(*marcaNoBanco(kShopee), inicio);
    }
    // Across both runs only SHP-CURTO was staged.
    EXPECT_EQ(encenados(kShopee).size(), 1u);
    EXPECT_NE(log("MPErrorLog.log").find("o número tem 200 caracteres"), std::string::npos);
}

// ---- TikTok -----------------------------------------------------------------------------------

struct DownloadTiktok : DownloadBase {};

// kTiktok pages by next_page, with the mark sent as an integer update_time_ge. 130 orders pass the
// filters, giving pages "" and "100". After one pass the mark becomes the start of today, not the
// run's instant.
TEST_F(DownloadTiktok, OnePassOverThePagesMovesTheMarkToTodaysMidnight)
{
    const db::Timestamp inicio = semFracao(db::Timestamp::now().addDays(-3));
    marca(kTiktok, inicio);
    // 577-ANTES lies one second before the mark and 577-CANCELADO has status CANCELLED; neither is
    // in esperados.
    Json pedidos = Json::array({Json{{"id", "577-ANTES"}, {"update_time", unixDe(inicio) - 1}},
                                Json{{"id", "577-CANCELADO"}, {"update_time", unixDe(inicio) + 5}, {"status", "CANCELLED"}}});
    std::map<std::string, int> esperados;
    for (int i = 0; i < 130; ++i) {
        std::string id = "577" + std::to_string(100000 + i);
        pedidos.push_back({{"id", id}, {"update_time", unixDe(inicio) + i}});
        esperados[id] = 1;
    }
    sb->setCollection("pedidos_tiktok", pedidos);
    auto e = motor(kTiktok);
    e->BaixarPedidosECommerce();
    auto paginas = corpos(kPedidoGateway);
    ASSERT_EQ(paginas.size(), 2u);
    EXPECT_EQ(paginas[0]["next_page"], "");
    EXPECT_EQ(paginas[1]["next_page"], "100");
    for (const auto& p : paginas) {
        // The bound must be a JSON integer, unlike page_size and next_page, which are sent as
        // strings.
        EXPECT_TRUE(p["update_time_ge"].is_number_integer()) << p.dump();
        EXPECT_EQ(p["update_time_ge"], unixDe(inicio));
        EXPECT_EQ(p["order_status"], "AWAITING_SHIPMENT");
        EXPECT_EQ(p["page_size"], "100");
    }
    EXPECT_EQ(encenados(kTiktok), esperados);
    // fromDate of today's date gives today's midnight.
    EXPECT_EQ(marcaNoBanco(kTiktok), db::Timestamp::fromDate(db::Timestamp::now().date));
}

// An error code, an empty body, invalid JSON, success without data, or a null orders list each
// leave the mark at inicio and stage nothing. The loop has no try, so none of them may raise.
TEST_F(DownloadTiktok, AFailedPageKeepsTheMark)
{
    const std::pair<const char*, Fault> casos[] = {
        {"mensagem de erro", Fault{kPedidoGateway, false, "POST", -1, 0, 0, 1, FaultKind::EmptyBody,
                                   std::string(R"({"code":105001,"message":"Loja desconectada","data":{}})")}},
        {"resposta vazia", Fault{kPedidoGateway, false, "POST", -1, 0, 0, 1, FaultKind::EmptyBody, std::nullopt}},
        {"JSON inválido", Fault{kPedidoGateway, false, "POST", -1, 0, 0, 1, FaultKind::NonJson, std::nullopt}},
        {"sucesso sem dados", Fault{kPedidoGateway, false, "POST", -1, 0, 0, 1, FaultKind::EmptyBody,
                                    std::string(R"({"code":0,"message":"Success"})")}},
        {"sucesso com lista nula", Fault{kPedidoGateway, false, "POST", -1, 0, 0, 1, FaultKind::EmptyBody,
                                         std::string(R"({"code":0,"message":"Success","data":{"orders":null}})")}},
    };
    for (const auto& [nome, falha] : casos) {
        SCOPED_TRACE(nome);
        const db::Timestamp inicio = semFracao(db::Timestamp::now().addDays(-3));
        marca(kTiktok, inicio);
        sb->setCollection("pedidos_tiktok", Json::array({Json{{"id", "577-FALHA"}, {"update_time", unixDe(inicio) + 5}}}));
        auto e = motor(kTiktok);
        sb->clearFaults();
        sb->fault(falha);
        e->BaixarPedidosECommerce();
        sb->clearFaults();
        EXPECT_EQ(marcaNoBanco(kTiktok), inicio);
        EXPECT_TRUE(encenados(kTiktok).empty());
    }
}

// ---- Mercado Livre ----------------------------------------------------------------------------------

namespace {

// Current UTC as "yyyy-MM-ddTHH:mm:ss.000-00:00": character 10 is the space that becomes T. Every
// order is thus updated "now", inside the search's date range.
std::string isoAgora() { return textoData(agoraUtc()).replace(10, 1, "T") + ".000-00:00"; }

// One order_items entry. sale_fee is summed as given, not multiplied by quantity: 23.99 + 2.39 + 0
// = 26.38 for the pack.
Json itemML(const char* id, const char* sku, long long variacao, int qtde, double preco, double cheio, double tarifa)
{
    return {{"item", {{"id", id}, {"seller_sku", sku}, {"variation_id", variacao}}},
            {"quantity", qtde}, {"unit_price", preco}, {"full_unit_price", cheio}, {"sale_fee", tarifa}};
}

// A paid, not-delivered order of seller 777. The buyer id is 9100 + id % 100 (1003 gives 9103,
// 7000 gives 9100). The last name is the id, giving names such as "COMPRADOR 1003".
Json pedidoML(long long id, Json pack, Json envio, Json itens, double total)
{
    return {{"id", id}, {"status", "paid"}, {"date_created", "2026-12-01T10:20:30.000-03:00"},
            {"date_last_updated", isoAgora()}, {"expiration_date", "2026-12-20T23:59:59.000-03:00"},
            {"pack_id", pack}, {"shipping", {{"id", envio}}}, {"fulfilled", nullptr}, {"tags", {"paid", "not_delivered"}},
            {"total_amount", total}, {"seller", {{"id", 777}}},
            {"buyer", {{"id", 9100 + id % 100}, {"first_name", "COMPRADOR"}, {"last_name", std::to_string(id)},
                       {"email", "c" + std::to_string(id) + "@exemplo.com.br"}}},
            {"order_items", itens}};
}

// A pack of two orders with one shipment, an order without shipment, an
// order sent from the marketplace's warehouse and one already fulfilled.
void carregarML(sandbox::Sandbox& sb, int avulsos)
{
    // 1001 and 1002 share pack 5001 and shipment 9001; 1003 has neither; 1004 ships through 9004;
    // 1005 and 1006 are changed below.
    Json pedidos = Json::array({
        pedidoML(1001, 5001, 9001, Json::array({itemML("MLB1", "1001-001-39", 11, 1, 199.9, 219.9, 23.99)}), 199.9),
        pedidoML(1002, 5001, 9001,
                 Json::array({itemML("MLB2", "3001-001-U", 12, 2, 19.9, 19.9, 2.39),
                              itemML("MLB3", "2001-001-M", 13, 1, 0.1, 0.2, 0)}),
                 39.9),
        pedidoML(1003, nullptr, nullptr, Json::array({itemML("MLB4", "2001-002-G", 14, 1, 59.9, 69.9, 7.19)}), 59.9),
        pedidoML(1004, nullptr, 9004, Json::array({itemML("MLB5", "1002-001-36", 15, 1, 89.9, 89.9, 10.79)}), 89.9),
        pedidoML(1005, nullptr, nullptr, Json::array({itemML("MLB6", "1002-001-37", 16, 1, 89.9, 89.9, 10.79)}), 89.9),
        pedidoML(1006, nullptr, nullptr, Json::array({itemML("MLB7", "1002-001-38", 17, 1, 89.9, 89.9, 10.79)}), 89.9),
    });
    // pedidos[2] is 1003, which gets a billing document of its own.
    pedidos[2]["billing_info"] = {{"doc_type", "CPF"}, {"doc_number", "52998224725"}};
    // pedidos[4] is 1005, marked fulfilled.
    pedidos[4]["fulfilled"] = true;
    pedidos[5]["seller"]["id"] = 888;  // another seller's
    // Single orders 7000+i with no pack, shipment or billing document. 55 of them push the
    // seller's count past one page of 50.
    for (int i = 0; i < avulsos; ++i)
        pedidos.push_back(pedidoML(7000 + i, nullptr, nullptr, Json::array({itemML("MLB9", "9001-001-U", 19, 1, 10, 10, 0)}), 10));
    sb.setCollection("pedidos_ml", pedidos);
    // Shipment 9001 carries the pack's tracking number, costs, dispatch date and receiver
    // document. 9004 has logistic_type fulfillment, the shipment of 1004, which is expected not to
    // be staged.
    sb.setCollection("envios_ml",
                     Json::array({Json{{"id", 9001}, {"status", "ready_to_ship"}, {"substatus", "invoice_pending"},
                                       {"logistic_type", "cross_docking"}, {"tracking_number", "BR123456789"},
                                       {"order_cost", 239.8},
                                       {"shipping_option", {{"list_cost", 24.9}, {"cost", 5.0}, {"buffering", {{"date", "2026-12-14T10:00:00.000-03:00"}}}}},
                                       {"billing_info", {{"receiver", {{"name", "MARIA D'ÁVILA"}, {"document", {{"value", "11144477735"}}}}}}}},
                                  Json{{"id", 9004}, {"status", "ready_to_ship"}, {"logistic_type", "fulfillment"}, {"order_cost", 89.9}}}));
}

}  // namespace

struct DownloadMercadoLivre : DownloadBase {};

// Six orders plus 55 singles: the two orders of pack 5001 become one row with both order links and
// all three items. Shipment values feed costs and customer data, and the found list and mark are
// checked. A second run must add nothing.
TEST_F(DownloadMercadoLivre, APackOfTwoOrdersIsOneRowWithBothOrdersAndTheirItems)
{
    const db::Timestamp inicio = semFracao(db::Timestamp::now().addDays(-2));
    marca(kML, inicio);
    carregarML(*sb, 55);
    auto e = motor(kML);
    e->BaixarPedidosECommerce();

    // Of 61 orders, 1006 belongs to seller 888, so 60 match seller 777: offsets 0 and 50 with
    // limit 50.
    auto buscas = pedidosA("/ml/orders/search");
    ASSERT_EQ(buscas.size(), 2u);  // 60 orders of this seller: pages at 0 and 50
    EXPECT_EQ(buscas[0].queryValue("offset"), "0");
    EXPECT_EQ(buscas[1].queryValue("offset"), "50");
    EXPECT_EQ(buscas[0].queryValue("seller"), "777");
    EXPECT_EQ(buscas[0].queryValue("order.status"), "paid");
    EXPECT_EQ(buscas[0].queryValue("tags"), "not_delivered");
    EXPECT_EQ(buscas[0].queryValue("limit"), "50");
    // The range spans whole days in UTC notation: from the mark's date at 00:00:00 to today at
    // 23:59:59.
    EXPECT_EQ(buscas[0].queryValue("order.date_last_updated.from"), inicio.date.toIso() + "T00:00:00.000-00:00");
    EXPECT_EQ(buscas[0].queryValue("order.date_last_updated.to"), db::Timestamp::now().date.toIso() + "T23:59:59.000-00:00");

    // Staged rows are pack 5001, order 1003 and the 55 singles, 57 in all. 1001 and 1002 live
    // inside the pack, 1004 ships from the warehouse, 1005 is fulfilled and 1006 belongs to
    // another seller.
    auto linhas = encenados(kML);
    EXPECT_EQ(linhas["5001"], 1);
    EXPECT_EQ(linhas["1003"], 1);
    for (const char* fora : {"1001", "1002", "1004", "1005", "1006"}) EXPECT_EQ(linhas.count(fora), 0u) << fora;
    EXPECT_EQ(linhas.size(), 2u + 55u);

    db::Row pack = linha(kML, "5001");
    auto dec = [](const char* t) { return db::Decimal::parse(t); };
    EXPECT_EQ(pack["ID_INTEGRACAO_PE"].asInt(), 2);
    // Total 199.9 + 39.9 = 239.8.
    EXPECT_EQ(pack["VALOR_TOTAL_PEDIDO_PE"].asDecimal(), dec("239.8"));
    // Delivery is list_cost 24.9 minus cost 5.0 = 19.9.
    EXPECT_EQ(pack["VR_CUSTO_ENTREGA_PE"].asDecimal(), dec("19.9"));
    EXPECT_EQ(pack["VALOR_TARIFA_ECOMMERCE_PE"].asDecimal(), dec("26.38"));
    // 239.8 total - 26.38 fees - 19.9 delivery = 193.52.
    EXPECT_EQ(pack["VALOR_RECEBER_PEDIDO_PE"].asDecimal(), dec("193.52"));
    // The pack's document and name come from the shipment's receiver; the email comes from the
    // first order's buyer (1001).
    EXPECT_EQ(pack["CNPJ_CPF_CLI_PE"].asString(), "11144477735");
    EXPECT_EQ(pack["NOME_CLI_PE"].asString(), "MARIA D'ÁVILA");
    EXPECT_EQ(pack["EMAIL_CLI_PE"].asString(), "c1001@exemplo.com.br");
    EXPECT_EQ(pack["TRACKING_NUMBER_PE"].asString(), "BR123456789");
    EXPECT_EQ(pack["ETIQ_STATUS_PE"].asString(), "ready_to_ship");
    EXPECT_EQ(pack["STATUS_ECOMMERCE_PE"].asString(), "paid");
    // The first class code holds the shipment id and the second holds the pack id.
    EXPECT_EQ(pack["PRIM_COD_CLASS_DEST_PE"].asString(), "9001");
    EXPECT_EQ(pack["SEG_COD_CLASS_DEST_PE"].asString(), "5001");
    // Order dates keep the clock time as written and drop the offset. The ship-from date comes
    // from the shipment's buffering date.
    EXPECT_EQ(pack["DATA_EMISSAO_PE"].asTimestamp(), db::Timestamp::parse("2026-12-01 10:20:30"));
    EXPECT_EQ(pack["ENVIAR_ATE_PE"].asTimestamp(), db::Timestamp::parse("2026-12-20 23:59:59"));
    EXPECT_EQ(pack["ENVIAR_APARTIR_PE"].asTimestamp(), db::Timestamp::parse("2026-12-14 10:00:00"));

    // E_PEDIDOS_ORDERS links the pack row to each of its orders.
    const db::Value idPack = pack["ID_PE"];
    auto ordens = consultar(dm->fdConKVR(), "select ID_ORDER_PD from E_PEDIDOS_ORDERS where ID_E_PEDIDOS_PD = :ID order by ID_ORDER_PD",
                            {{"ID", idPack}});
    ASSERT_EQ(ordens.size(), 2u);
    EXPECT_EQ(ordens[0][0].asString(), "1001");
    EXPECT_EQ(ordens[1][0].asString(), "1002");
    // The three items of both orders, sorted by SKU so the indices below are stable.
    auto itens = consultar(dm->fdConKVR(),
                           "select SKU_PI, COD_PRODUTO_PI, COD_VARIACAO_PI, QTDE_PI, PRECO_PI, PRECO_ORIGINAL_PI, STATUS_PI, SITUACAO_PI "
                           "from E_PEDIDOS_ITENS where ID_PEDIDOS_PI = :ID order by SKU_PI",
                           {{"ID", idPack}});
    ASSERT_EQ(itens.size(), 3u);
    EXPECT_EQ(itens[0]["SKU_PI"].asString(), "1001-001-39");
    EXPECT_EQ(itens[1]["SKU_PI"].asString(), "2001-001-M");
    EXPECT_EQ(itens[2]["SKU_PI"].asString(), "3001-001-U");
    EXPECT_EQ(itens[2]["COD_PRODUTO_PI"].asString(), "MLB2");
    EXPECT_EQ(itens[2]["COD_VARIACAO_PI"].asString(), "12");
    EXPECT_EQ(itens[2]["QTDE_PI"].asDecimal(), dec("2"));
    EXPECT_EQ(itens[2]["PRECO_PI"].asDecimal(), dec("19.9"));
    EXPECT_EQ(itens[0]["PRECO_ORIGINAL_PI"].asDecimal(), dec("219.9"));
    // Items are staged with STATUS_PI "A" and SITUACAO_PI NULL.
    EXPECT_EQ(itens[0]["STATUS_PI"].asString(), "A");
    EXPECT_TRUE(itens[0]["SITUACAO_PI"].isNull());

    // A single order: its document comes from its own billing_info, its name from first and last
    // name, and 59.9 - 7.19 = 52.71 is left to receive. With no shipment there is no delivery
    // cost, no class code, and the label status is NEW.
    db::Row avulso = linha(kML, "1003");
    EXPECT_EQ(avulso["CNPJ_CPF_CLI_PE"].asString(), "52998224725");
    EXPECT_EQ(avulso["NOME_CLI_PE"].asString(), "COMPRADOR 1003");
    EXPECT_EQ(avulso["VALOR_TOTAL_PEDIDO_PE"].asDecimal(), dec("59.9"));
    EXPECT_TRUE(avulso["VR_CUSTO_ENTREGA_PE"].asDecimal().isZero());
    EXPECT_EQ(avulso["VALOR_RECEBER_PEDIDO_PE"].asDecimal(), dec("52.71"));
    EXPECT_TRUE(avulso["PRIM_COD_CLASS_DEST_PE"].isNull());
    EXPECT_EQ(avulso["ETIQ_STATUS_PE"].asString(), "NEW");
    // Without any billing document the buyer's id stands in.
    EXPECT_EQ(linha(kML, "7000")["CNPJ_CPF_CLI_PE"].asString(), "ML9100");

    auto& ped = e->Pedidos();
    auto lista = numeros(ped.cdsPedidosECommerce, "NUMERO");
    // The pack and 1003 head the found list, ahead of the single orders.
    EXPECT_EQ(std::vector<std::string>(lista.begin(), lista.begin() + 2), (std::vector<std::string>{"5001", "1003"}));
    // As with kTiktok, the mark moves to today's midnight.
    EXPECT_EQ(marcaNoBanco(kML), db::Timestamp::fromDate(db::Timestamp::now().date));

    // Again: nothing new, no order listed twice in the pack.
    auto outra = motor(kML);
    // The second run includes nothing new, and the pack still links exactly its two orders.
    outra->BaixarPedidosECommerce();
    EXPECT_TRUE(outra->Pedidos().PedidosIncluidos.empty());
    EXPECT_EQ(consultar(dm->fdConKVR(), "select ID_ORDER_PD from E_PEDIDOS_ORDERS where ID_E_PEDIDOS_PD = :ID", {{"ID", idPack}}).size(),
              2u);
}

// Search failures raise with a message and stage nothing. A 404 on order 1003's detail raises
// nothing, stages only the pack and shows one Pedidos message. In every case the mark stays put.
TEST_F(DownloadMercadoLivre, WhatCouldNotBeReadKeepsTheMark)
{
    struct Caso {
        const char* nome;
        Fault falha;
        const char* erro;  // what the caller is told; null: nothing raised
        std::set<std::string> encenados;
    };
    const Caso casos[] = {
        {"busca recusada", Fault{"/ml/orders/search", false, "GET", -1, 0, 403, 1, FaultKind::None, std::nullopt},
         "Erro ao buscar os pedidos do Mercado Livre: ERROR: 403 ", {}},
        {"busca com erro do servidor", Fault{"/ml/orders/search", false, "GET", -1, 0, 500, 1, FaultKind::None, std::nullopt},
         "HTTP 500", {}},
        {"busca ilegível", Fault{"/ml/orders/search", false, "GET", -1, 0, 0, 1, FaultKind::NonJson, std::nullopt},
         "Erro ao buscar os pedidos do Mercado Livre: resposta inválida do servidor.", {}},
        {"pedido ilegível", Fault{"/ml/orders/1003", false, "GET", -1, 0, 404, 1, FaultKind::None, std::nullopt}, nullptr, {"5001"}},
        {"busca {}", Fault{"/ml/orders/search", false, "GET", -1, 0, 0, 1, FaultKind::EmptyBody, std::string("{}")},
         "Erro ao buscar os pedidos do Mercado Livre: a resposta não traz os resultados.", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case starts from empty staging tables, children deleted before E_PEDIDOS.
        dm->fdConKVR().executeImmediate("delete from E_PEDIDOS_ORDERS");
        dm->fdConKVR().executeImmediate("delete from E_PEDIDOS_ITENS");
        dm->fdConKVR().executeImmediate("delete from E_PEDIDOS");
        const db::Timestamp inicio = semFracao(db::Timestamp::now().addDays(-2));
        marca(kML, inicio);
        carregarML(*sb, 0);
        auto e = motor(kML);
        sb->clearFaults();
        sb->fault(c.falha);
        std::string erro;
        try {
            e->BaixarPedidosECommerce();
        } catch (const std::exception& x) {
            erro = x.what();
        }
        sb->clearFaults();
        // The expected text is matched as a substring of the caught message.
        if (c.erro)
            EXPECT_NE(erro.find(c.erro), std::string::npos) << erro;
        else
            EXPECT_EQ(erro, "");
        std::set<std::string> feitos;
        for (const auto& [n, q] : encenados(kML)) feitos.insert(n);
        EXPECT_EQ(feitos, c.encenados);
        // Even the partial case, with 5001 staged, keeps the mark at inicio, so 1003 is searched
        // for again on the next run.
        EXPECT_EQ(marcaNoBanco(kML), inicio);
        if (!c.erro) {
            ASSERT_EQ(sink.mensagens.size(), 1u);
            EXPECT_EQ(sink.mensagens[0].titulo, "Pedidos");
        }
    }
}

// ---- SkyHub -------------------------------------------------------------------------------------------

struct DownloadSkyHub : DownloadBase {};

// Every queue entry read is deleted, LASA-2 included even though it was already staged, and its
// row keeps its earlier data. New entries become rows with fields taken from the entry and its raw
// JSON kept.
TEST_F(DownloadSkyHub, EveryQueueEntryIsDeletedAndOnlyNewOnesAreStaged)
{
    // Pre-stages LASA-2 with integration 1 directly through the data module.
    orders::TdmPedidos ped(*dm);
    orders::TEPedido ja;
    ja.Integracao = 1;
    ja.Perfil = kSkyHub;
    ja.Numero = "LASA-2";
    ja.Nome = "JÁ IMPORTADO";
    ASSERT_TRUE(ped.IncluirEPedido(ja));

    // Fields mix numbers and text: discount "5.50" and qty "2" are read as numbers, and
    // original_price "abc" is read as 0.
    const Json novo = {{"code", "LASA-1"},
                       {"placed_at", "2026-12-10T14:15:16-03:00"},
                       {"total_ordered", 212.4},
                       {"discount", "5.50"},
                       {"shipping_cost", 12.5},
                       {"customer", {{"name", "O'BRIEN'); DELETE FROM E_PEDIDOS; --"}, {"vat_number", "39053344705"}, {"email", "ob@exemplo.com"}}},
                       {"items", {{{"id", "NMP1001-002-40"}, {"qty", 1}, {"original_price", 219.9}, {"special_price", 199.9}},
                                  {{"id", "NMP2001-002-G"}, {"qty", "2"}, {"original_price", "abc"}, {"special_price", 0.15}}}}};
    sb->setCollection("fila_skyhub",
                      Json::array({novo, Json{{"code", "LASA-2"}, {"customer", {{"name", "OUTRO NOME"}}}, {"items", Json::array()}},
                                   Json{{"code", "LASA-3"}, {"total_ordered", 10}, {"items", Json::array()}}}));
    auto e = motor(kSkyHub);
    e->BaixarPedidosECommerce();

    // After the run the queue is empty, and one DELETE went out per entry, in queue order.
    EXPECT_TRUE(sb->collection("fila_skyhub").empty());
    std::vector<std::string> removidos;
    for (const auto& r : sb->requests())
        if (r.method == "DELETE") removidos.push_back(r.path);
    EXPECT_EQ(removidos, (std::vector<std::string>{"/skyhub-api/queues/orders/LASA-1", "/skyhub-api/queues/orders/LASA-2",
                                                   "/skyhub-api/queues/orders/LASA-3"}));
    EXPECT_EQ(encenados(kSkyHub), (std::map<std::string, int>{{"LASA-1", 1}, {"LASA-2", 1}, {"LASA-3", 1}}));
    // The existing row is not overwritten by the queue's other customer name.
    EXPECT_EQ(linha(kSkyHub, "LASA-2")["NOME_CLI_PE"].asString(), "JÁ IMPORTADO");

    db::Row r = linha(kSkyHub, "LASA-1");
    EXPECT_EQ(r["ID_INTEGRACAO_PE"].asInt(), 1);
    EXPECT_EQ(r["NOME_CLI_PE"].asString(), "O'BRIEN'); DELETE FROM E_PEDIDOS; --");
    // A name carrying quotes and SQL text must come back exactly as sent, stored as data and never
    // run as part of a statement.
    EXPECT_EQ(r["CNPJ_CPF_CLI_PE"].asString(), "39053344705");
    EXPECT_EQ(r["EMAIL_CLI_PE"].asString(), "ob@exemplo.com");
    EXPECT_EQ(r["DATA_EMISSAO_PE"].asTimestamp(), db::Timestamp::parse("2026-12-10 14:15:16"));
    EXPECT_EQ(r["VALOR_TOTAL_PEDIDO_PE"].asDecimal(), db::Decimal::parse("212.4"));
    // Here the amount to receive equals the total: discount and shipping cost are stored in their
    // own columns, not subtracted.
    EXPECT_EQ(r["VALOR_RECEBER_PEDIDO_PE"].asDecimal(), db::Decimal::parse("212.4"));
    EXPECT_EQ(r["VALOR_DESCTO_PE"].asDecimal(), db::Decimal::parse("5.5"));
    EXPECT_EQ(r["VR_CUSTO_ENTREGA_PE"].asDecimal(), db::Decimal::parse("12.5"));
    // The entry's JSON is compared after parsing, so key order and spacing do not matter.
    EXPECT_EQ(Json::parse(r["CONTEUDO_ORIG_PE"].asString()), novo);
    auto itens = consultar(dm->fdConKVR(),
                           "select COD_PRODUTO_PI, QTDE_PI, PRECO_PI, PRECO_ORIGINAL_PI from E_PEDIDOS_ITENS where ID_PEDIDOS_PI = :ID "
                           "order by ID_PI",
                           {{"ID", r["ID_PE"]}});
    ASSERT_EQ(itens.size(), 2u);
    EXPECT_EQ(itens[0][0].asString(), "NMP1001-002-40");
    // special_price becomes PRECO_PI and original_price becomes PRECO_ORIGINAL_PI.
    EXPECT_EQ(itens[0][2].asDecimal(), db::Decimal::parse("199.9"));
    EXPECT_EQ(itens[1][1].asDecimal(), db::Decimal::parse("2"));
    EXPECT_TRUE(itens[1][3].asDecimal().isZero());  // text that is not a number reads as 0
    EXPECT_EQ(itens[1][2].asDecimal(), db::Decimal::parse("0.15"));

    // The download lists what it staged; the writing phase takes every
    // pending row, the older one too: its queue entry is gone, so no later
    // download would ever list it again.
    auto& lista = e->Pedidos();
    // Only numbers staged by this run are listed as found.
    EXPECT_EQ(numeros(lista.cdsPedidosECommerce, "NUMERO"), (std::vector<std::string>{"LASA-1", "LASA-3"}));
    e->GravarPedidosECommerce();
    // Sorted because the writing selection's row order is not asserted.
    auto escritos = numeros(lista.PedidosGravacao, "NUM_PEDIDO_PE");
    std::sort(escritos.begin(), escritos.end());
    EXPECT_EQ(escritos, (std::vector<std::string>{"LASA-1", "LASA-2", "LASA-3"}));
}

// An entry without a code, and a delete that gets an empty reply, pass without raising. A delete
// refused with 400, or an unreadable queue, raises with "SkyHub" in the message.
TEST_F(DownloadSkyHub, AnEntryThatCannotBeRemovedDoesNotHoldTheDownloadForever)
{
    struct Caso {
        const char* nome;
        Json fila;
        std::optional<Fault> falha;
        bool lanca;
    };
    const Caso casos[] = {
        {"entrada sem código", Json::array({Json{{"items", Json::array()}}}), std::nullopt, false},
        {"remoção sem efeito", Json::array({Json{{"code", "LASA-9"}}}),
         Fault{"/skyhub-api/queues/orders/LASA-9", false, "DELETE", -1, 0, 0, 1, FaultKind::EmptyBody, std::string()}, false},
        {"remoção recusada", Json::array({Json{{"code", "LASA-8"}}}),
         Fault{"/skyhub-api/queues/orders/LASA-8", false, "DELETE", -1, 0, 400, 1, FaultKind::None, std::nullopt}, true},
        {"fila ilegível", Json::array(), Fault{"/skyhub-api/queues/orders", false, "GET", -1, 0, 0, 1, FaultKind::NonJson, std::nullopt},
         true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // The queue is set before motor(), which clears the recorded requests.
        sb->setCollection("fila_skyhub", c.fila);
        auto e = motor(kSkyHub);
        sb->clearFaults();
        if (c.falha) sb->fault(*c.falha);
        bool lancou = false;
        try {
            e->BaixarPedidosECommerce();
        } catch (const std::runtime_error& x) {
            lancou = true;
            EXPECT_NE(std::string(x.what()).find("SkyHub"), std::string::npos) << x.what();
        }
        sb->clearFaults();
        EXPECT_EQ(lancou, c.lanca);
    }
    // What was read stays staged, ready for the next run to remove it from the queue.
    EXPECT_EQ(encenados(kSkyHub).count("LASA-9"), 1u);
    EXPECT_EQ(encenados(kSkyHub).count("LASA-8"), 1u);
}

// ---- two downloads at once --------------------------------------------------------------------------------

struct DownloadConcorrente : DownloadBase {};

// Two engines on separate attachments download the same 300 orders at once. Each order must end
// with one row, one audit entry and one inclusion, credited to exactly one engine.
TEST_F(DownloadConcorrente, TwoAttachmentsDownloadingTogetherStageEachOrderOnce)
{
    const db::Timestamp inicio = agoraUtc().addDays(-3);
    marca(kShopee, inicio);
    Json pedidos = Json::array();
    std::map<std::string, int> umaVez;
    for (int i = 0; i < 300; ++i) {
        std::string sn = "SHP-CONC-" + std::to_string(1000 + i);
        pedidos.push_back({{"order_sn", sn}, {"update_time", unixDe(inicio) + 60 + i}});
        umaVez[sn] = 1;
    }
    sb->setCollection("pedidos_shopee", pedidos);

    // A screen and the background thread: each its own data module, attachment and engine.
    struct Lado {
        SinkGravador sink;
        std::unique_ptr<db::TdmPrinc> dm;
        std::unique_ptr<TIntegracao> motor;
        std::vector<std::string> incluidos;
        std::string erro;
    } lados[2];
    for (auto& l : lados) {
        // Each side opens its own TdmPrinc from the same installation, with its own sink.
        l.dm = std::make_unique<db::TdmPrinc>(inst.instalacao(), l.sink);
        l.motor = std::make_unique<TIntegracao>(*l.dm);
        l.motor->SetPerfilIntegracao(kShopee);
        // The token is fetched on each engine before the threads start.
        test::shopee(*l.motor).getTokenShopee();
    }
    std::vector<std::thread> threads;
    for (auto& l : lados)
        threads.emplace_back([&l] {
            try {
                l.motor->BaixarPedidosECommerce();
                l.incluidos = l.motor->Pedidos().PedidosIncluidos;
            } catch (const std::exception& x) {
                l.erro = x.what();
            }
        });
    for (auto& t : threads) t.join();

    for (const auto& l : lados) EXPECT_EQ(l.erro, "");
    EXPECT_EQ(encenados(kShopee), umaVez);
    std::map<std::string, int> porQuem;
    for (const auto& l : lados)
        for (const auto& n : l.incluidos) ++porQuem[n];
    EXPECT_EQ(porQuem, umaVez);  // each order staged by exactly one of them
    // Grouped by key, every staged order must have exactly one audit row.
    auto auditoria = consultar(dm->fdConKVR(), "select CHAVE_LG, count(*) from LOG where ARQUIVO_LG = 'E_PEDIDOS' group by CHAVE_LG");
    EXPECT_EQ(auditoria.size(), umaVez.size());
    for (const auto& a : auditoria) EXPECT_EQ(a[1].asInt(), 1) << a[0].asString();
}

// Attachment 1 inserts a twin row and leaves it uncommitted, so attachment 2's IncluirEPedido has
// to wait. If the twin commits, the call returns nullopt and the twin's row stays. If it rolls
// back, the call inserts its own row and returns its id.
TEST_F(DownloadConcorrente, StagingThatMeetsAnUncommittedTwinWaitsForItAndSettles)
{
    struct Caso {
        const char* numero;
        bool outroConfirma;
    };
    for (const Caso c : {Caso{"DISPUTA-CONFIRMADA", true}, Caso{"DISPUTA-DESFEITA", false}}) {
        SCOPED_TRACE(c.numero);
        SinkGravador sink2;
        db::TdmPrinc dm2(inst.instalacao(), sink2);
        orders::TdmPedidos ped2(dm2);
        // dm2's current_connection identifies its statements in the monitoring table.
        const std::int64_t conexao2 = consultar(dm2.fdConKVR(), "select current_connection from rdb$database")[0][0].asInt();

        // This attachment holds the same order staged but not yet committed.
        db::Attachment& att = dm->fdConKVR();
        db::Transaction outra(att);
        // Integration 3 and profile 1, the values IncluirEPedido gets from p below, with zero
        // amounts; ID_PE comes from generator ID_E_PEDIDOS.
        db::Statement ins(att,
                          "insert into E_PEDIDOS (ID_PE, ID_INTEGRACAO_PE, ID_PERFIL_INTEGRACAO_PE, NUM_PEDIDO_PE, DATA_SINC_PE, "
                          "VALOR_TOTAL_PEDIDO_PE, VALOR_DESCTO_PE, VR_CUSTO_ENTREGA_PE, VALOR_RECEBER_PEDIDO_PE) "
                          "values (gen_id(ID_E_PEDIDOS, 1), 3, 1, :N, current_timestamp, 0, 0, 0, 0) returning ID_PE",
                          &outra);
        ins.bind("N", std::string(c.numero));
        ins.execute(outra);
        const std::int64_t idOutro = ins.current()["ID_PE"].asInt();

        orders::TEPedido p;
        p.Integracao = 3;
        p.Perfil = kShopee;
        p.Numero = c.numero;
        std::optional<std::int64_t> resultado;
        std::string erro;
        // Runs on its own thread because the call blocks until the other transaction ends.
        std::thread t([&] {
            try {
                resultado = ped2.IncluirEPedido(p);
            } catch (const std::exception& x) {
                erro = x.what();
            }
        });
        // Wait until the other attachment's insert stands waiting on this one.
        bool esperando = false;
        // Polls for up to 60 seconds, every 5 ms, for an active (MON$STATE 1) statement of
        // attachment conexao2 whose text starts with the insert. Only then does it end the other
        // transaction, so the test covers the waiting path.
        for (auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             !esperando && std::chrono::steady_clock::now() < limite;) {
            esperando = !consultar(att,
                                   "select 1 from MON$STATEMENTS where MON$ATTACHMENT_ID = :A and MON$STATE = 1 "
                                   "and MON$SQL_TEXT starting with 'insert into E_PEDIDOS ('",
                                   {{"A", conexao2}})
                             .empty();
            if (!esperando) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Commit makes the twin win; rollback lets the waiting insert go through.
        if (c.outroConfirma)
            outra.commit();
        else
            outra.rollback();
        t.join();
        EXPECT_TRUE(esperando) << "a inclusão concorrente não chegou a esperar";
        EXPECT_EQ(erro, "");
        // Exactly one row must exist either way.
        auto linhas = consultar(att, "select ID_PE from E_PEDIDOS where ID_PERFIL_INTEGRACAO_PE = 1 and NUM_PEDIDO_PE = :N",
                                {{"N", std::string(c.numero)}});
        ASSERT_EQ(linhas.size(), 1u);
        if (c.outroConfirma) {
            EXPECT_FALSE(resultado);
            EXPECT_EQ(linhas[0][0].asInt(), idOutro);
            EXPECT_TRUE(ped2.PedidosIncluidos.empty());
        } else {
            ASSERT_TRUE(resultado);
            EXPECT_EQ(linhas[0][0].asInt(), *resultado);
            EXPECT_EQ(ped2.PedidosIncluidos, std::vector<std::string>{c.numero});
        }
    }
}

// ---- the writing phase's selection and the data-module helpers ------------------------------------------

struct DownloadSelecao : DownloadBase {
    // Stages a row through IncluirEPedido and throws if the number is already staged. Given
    // pedvenda, it then sets NUM_PEDVENDA_PE in its own committed transaction, which takes the row
    // out of the pending selection (see SHP-ESCRITO).
    std::int64_t encenar(int perfil, int integracao, const std::string& numero, const std::string& pedvenda = {},
                         const std::string& status = {})
    {
        orders::TdmPedidos ped(*dm);
        orders::TEPedido p;
        p.Integracao = integracao;
        p.Perfil = perfil;
        p.Numero = numero;
        // An empty status leaves the row's default in place.
        if (!status.empty()) p.StatusECommerce = status;
        auto id = ped.IncluirEPedido(p);
        if (!id) throw std::runtime_error("já encenado: " + numero);
        if (!pedvenda.empty()) {
            db::Attachment& att = dm->fdConKVR();
            db::Transaction tr(att);
            db::Statement q(att, "update E_PEDIDOS set NUM_PEDVENDA_PE = :V where ID_PE = :ID", &tr);
            q.bind("V", pedvenda).bind("ID", *id);
            q.execute(tr);
            tr.commit();
        }
        return *id;
    }
};

// The list of numbers a download found keeps each number once, whether the
// list was emptied by its owner, emptied behind its back, or added to
// directly: a repeat is told apart without walking the list.
TEST_F(DownloadSelecao, EachNumberFoundIsListedOnceHoweverTheListWasChanged)
{
    orders::TdmPedidos ped(*dm);
    // Repeats collapse, and first-seen order is kept: A1, A2, A3.
    for (const char* n : {"A1", "A2", "A1", "A3", "A2"}) ped.AddPedidoECommerce(n);
    EXPECT_EQ(numeros(ped.cdsPedidosECommerce, "NUMERO"), (std::vector<std::string>{"A1", "A2", "A3"}));
    ped.LimparPedidosECommerce();
    ped.AddPedidoECommerce("A2");
    EXPECT_EQ(numeros(ped.cdsPedidosECommerce, "NUMERO"), (std::vector<std::string>{"A2"}));
    // clear() bypasses LimparPedidosECommerce, yet the next add of A2 must still append it.
    ped.cdsPedidosECommerce.clear();
    ped.AddPedidoECommerce("A2");
    // A row appended straight to the dataset counts as present, so the B1 add below is ignored.
    ped.cdsPedidosECommerce.appendRow({db::Value(std::string("B1"))});
    for (const char* n : {"B1", "A2", "B2"}) ped.AddPedidoECommerce(n);
    EXPECT_EQ(numeros(ped.cdsPedidosECommerce, "NUMERO"), (std::vector<std::string>{"A2", "B1", "B2"}));
}

TEST_F(DownloadSelecao, PendingOrdersOfEarlierRunsAreSelectedForWriting)
{
    encenar(kShopee, 3, "SHP-P1");
    encenar(kShopee, 3, "SHP-ESCRITO", "EC000001");
    encenar(kShopee, 3, "SHP-P2");
    encenar(kShein, 4, "GSH-P1");
    orders::TdmPedidos ped(*dm);
    // false selects this profile's pending rows, those with no NUM_PEDVENDA_PE; SHP-ESCRITO has
    // one and the kShein row belongs to another profile.
    ped.AbrirEPedidos(false, kShopee);
    EXPECT_EQ(numeros(ped.PedidosGravacao, "NUM_PEDIDO_PE"), (std::vector<std::string>{"SHP-P1", "SHP-P2"}));
    // True when rows are pending or numbers were found. kTiktok has neither until 577-X is added.
    EXPECT_TRUE(ped.ExistePedidoImportacao(kShopee));
    EXPECT_FALSE(ped.ExistePedidoImportacao(kTiktok));
    ped.AddPedidoECommerce("577-X");
    ped.AddPedidoECommerce("577-X");
    EXPECT_EQ(ped.cdsPedidosECommerce.rowCount(), 1);
    EXPECT_TRUE(ped.ExistePedidoImportacao(kTiktok));
    // SkyHub writes only what the download listed; an empty list selects nothing.
    encenar(kSkyHub, 1, "LASA-P");
    orders::TdmPedidos vazio(*dm);
    // true selects only numbers in the found list, which is empty here.
    vazio.AbrirEPedidos(true, kSkyHub);
    EXPECT_EQ(vazio.PedidosGravacao.rowCount(), 0);
    // The match needs number, integration and profile together.
    EXPECT_TRUE(vazio.PedidoJaProcessado("LASA-P", 1, kSkyHub));
    EXPECT_FALSE(vazio.PedidoJaProcessado("LASA-P", 3, kSkyHub));

    auto e = motor(kShopee);
    // The engine's write phase selects the same two pending rows.
    e->GravarPedidosECommerce();
    EXPECT_EQ(numeros(e->Pedidos().PedidosGravacao, "NUM_PEDIDO_PE"), (std::vector<std::string>{"SHP-P1", "SHP-P2"}));
}

TEST_F(DownloadSelecao, OrdersAddedToAStagedRowAreNotRepeatedAndDuplicatesAreFoundInTheERP)
{
    const std::int64_t id = encenar(kML, 2, "5009");
    orders::TdmPedidos ped(*dm);
    // A link that is already present returns false and is not added again.
    EXPECT_TRUE(ped.AddEPedidoOrders(id, "1009"));
    EXPECT_FALSE(ped.AddEPedidoOrders(id, "1009"));
    EXPECT_TRUE(ped.AddEPedidoOrders(id, "1010"));
    EXPECT_EQ(ped.IdEPedido("5009", kML), id);

    db::Attachment& att = dm->fdConKVR();
    // 'X''1' is SQL for X'1; a number containing a quote must still find the sales order.
    att.executeImmediate("insert into PEDVENDA (NUM_PV, NUMPEDCLI_PV, ID_PERFIL_INTEGRACAO_PV) values ('EC000042', 'X''1', 1)");
    auto e = motor(kShopee);
    EXPECT_EQ(e->VerificaDuplicidade("X'1", kShopee), "EC000042");
    EXPECT_EQ(e->VerificaDuplicidade("X'1", kShein), "");
    // A 120-character number returns "" instead of raising.
    EXPECT_EQ(e->VerificaDuplicidade(std::string(120, '9'), kShopee), "");
    // The log text is matched as the engine writes it, spelling included.
    EXPECT_NE(log("MPErrorLog.log").find("Verificando duplicaidade Pedido: X'1"), std::string::npos);
}

TEST_F(DownloadSelecao, EveryOperationsSelectionRunsAndPicksItsOrders)
{
    // EC000001: an open order with an active line, not yet invoiced to the marketplace.
    db::Attachment& att = dm->fdConKVR();
    att.executeImmediate("insert into PEDVENDA (NUM_PV, NUMPEDCLI_PV, ID_PERFIL_INTEGRACAO_PV) values ('EC000001', 'A', 1)");
    att.executeImmediate("insert into ITENSPV (PEDIDO_IT, ITEM_IT, SIT_IT) values ('EC000001', '001', 'N')");
    // EC000002's only line has SIT_IT 'C', unlike EC000001's 'N'.
    att.executeImmediate("insert into PEDVENDA (NUM_PV, NUMPEDCLI_PV, ID_PERFIL_INTEGRACAO_PV) values ('EC000002', 'B', 1)");
    att.executeImmediate("insert into ITENSPV (PEDIDO_IT, ITEM_IT, SIT_IT) values ('EC000002', '001', 'C')");
    const std::string status = "READY_TO_SHIP";
    // Three rows per profile 1 to 5: ATIVO linked to EC000001, CANCELADO linked to EC000002, and
    // PENDENTE with no sales order.
    for (int perfil = 1; perfil <= 5; ++perfil) {
        // Indexed by profile number, with slot 0 unused: the integration id staged for each
        // profile.
        const int integrador[] = {0, 3, 4, 5, 2, 1};
        // The kShein profile's active row gets status "1"; every other row gets READY_TO_SHIP.
        encenar(perfil, integrador[perfil], "ATIVO-" + std::to_string(perfil), "EC000001", perfil == kShein ? "1" : status);
        encenar(perfil, integrador[perfil], "CANCELADO-" + std::to_string(perfil), "EC000002", status);
        encenar(perfil, integrador[perfil], "PENDENTE-" + std::to_string(perfil));
    }
    const char* operacoes[] = {"Filtrar Pedidos", "Enviar Dados NFe", "Gerar Rastreio", "Atualizar Rastreio", "Salvar Etiquetas",
                               "Atualizar Dados Pedido", "Atualizar Dados Cliente", "Agendar Envio", "Operação desconhecida"};
    for (int perfil = 1; perfil <= 5; ++perfil) {
        auto e = motor(perfil);
        const auto base = e->SQLPedidos("Filtrar Pedidos");
        // The last line holds the FROM clause with the profile filter; an unknown operation falls
        // back to this base.
        EXPECT_EQ(base.back(), "FROM E_PEDIDOS E where ID_PERFIL_INTEGRACAO_PE = " + std::to_string(perfil));
        EXPECT_EQ(e->SQLPedidos("Operação desconhecida"), base);
        for (const char* op : operacoes) {
            SCOPED_TRACE(std::string(op) + " perfil " + std::to_string(perfil));
            std::string sql;
            // SQLPedidos returns lines, which are joined with newlines into one statement.
            for (const auto& l : e->SQLPedidos(op)) sql += l + "\n";
            std::set<std::string> achados;
            for (const auto& r : consultar(att, sql)) achados.insert(r["NUM_PEDIDO_PE"].asString());
            const std::string p = std::to_string(perfil);
            std::set<std::string> todos = {"ATIVO-" + p, "CANCELADO-" + p, "PENDENTE-" + p};
            // The invoice-data and tracking operations pick only the active row. Labels,
            // scheduling and customer update pick none. Filtering and order update pick all three.
            if (op == std::string("Enviar Dados NFe") || op == std::string("Gerar Rastreio") ||
                op == std::string("Atualizar Rastreio"))
                EXPECT_EQ(achados, std::set<std::string>{"ATIVO-" + p});
            else if (op == std::string("Salvar Etiquetas") || op == std::string("Agendar Envio") ||
                     op == std::string("Atualizar Dados Cliente"))
                EXPECT_TRUE(achados.empty());
            else
                EXPECT_EQ(achados, todos);
        }
    }
}

// ---- the command line ----------------------------------------------------------------------------------------

namespace {

// Exit code, plus the captured standard output and standard error.
struct Saida {
    int codigo = 0;
    std::string texto, erro;
};

std::string lerArquivo(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs the CLI binary named by NORVIKMP_CLI through the shell, with --pasta first and both output
// streams redirected to files in pasta. argumentos is pasted unquoted, so the shell splits it into
// words. codigo is -1 when the process did not exit normally.
Saida executarCli(const fs::path& pasta, const std::string& argumentos)
{
    const fs::path out = pasta / "cli.out", err = pasta / "cli.err";
    std::string cmd = std::string("\"") + NORVIKMP_CLI + "\" --pasta \"" + pasta.string() + "\" " + argumentos + " > \"" +
                      out.string() + "\" 2> \"" + err.string() + "\"";
    Saida s;
    int rc = std::system(cmd.c_str());
    s.codigo = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    s.texto = lerArquivo(out);
    s.erro = lerArquivo(err);
    return s;
}

}  // namespace

// Stages the demo orders of each profile through the command line, then imports them, then checks
// login and profile refusals.
TEST(DownloadCli, BaixarPedidosStagesTheDemoOrdersOfEveryMarketplace)
{
    // Copies the demo installation into a folder of its own for this run.
    const fs::path pasta = test::runDir() / "demo-baixar-pedidos";
    test::copiarDemo(pasta);
    auto cfg = sandbox::SandboxConfig::fromInstallation(pasta);
    cfg.caFile = pasta / "sandbox-ca.pem";
    // Seeds the collections with demo orders built relative to now.
    cfg.initialState["collections"] = sandbox::pedidosDemonstracao(sandbox::Clock::now())["collections"];
    sandbox::Sandbox sb(cfg);
    sb.start();
    // Writes the sandbox's addresses into the folder so the CLI process reaches it.
    sb.gravarEnderecos(pasta);

    const std::pair<int, std::vector<std::string>> casos[] = {
        {1, {"261201DEMO0001", "261202DEMO0002", "261203DEMO0003"}},
        {2, {"GSHDEMO0000001", "GSHDEMO0000002"}},
        {3, {"577000000000000001", "577000000000000002"}},
        {4, {"2000000000000100", "2000000000000003"}},
        {5, {"LASA-DEMO0001", "LASA-DEMO0002"}},
    };
    for (const auto& [perfil, esperados] : casos) {
        SCOPED_TRACE(perfil);
        // Each download must print every included number, plus the mark before and after.
        Saida s = executarCli(pasta, "baixar-pedidos --perfil " + std::to_string(perfil) + " --usuario DEMO --senha demo");
        ASSERT_EQ(s.codigo, 0) << s.texto << s.erro;
        for (const auto& n : esperados) EXPECT_NE(s.texto.find("Pedido incluído: " + n + "\n"), std::string::npos) << s.texto;
        EXPECT_NE(s.texto.find("Data de alteração de pedidos antes : 2026-11-01 00:00:00\n"), std::string::npos) << s.texto;
        EXPECT_NE(s.texto.find("Data de alteração de pedidos depois: "), std::string::npos) << s.texto;
        // For profile 5 the after line is allowed to repeat the before value; for the others the
        // mark must move.
        if (perfil != 5) {
            EXPECT_EQ(s.texto.find("depois: 2026-11-01 00:00:00"), std::string::npos) << s.texto;
        }
    }
    // The fulfilment order of the demo is never staged.
    Saida ml = executarCli(pasta, "baixar-pedidos --perfil 4 --usuario DEMO --senha demo");
    EXPECT_EQ(ml.texto.find("2000000000000004"), std::string::npos) << ml.texto;

    // The demo's Shopee orders are written into the demo ERP, one line each.
    Saida imp = executarCli(pasta, "importar-pedidos --perfil 1 --usuario DEMO --senha demo");
    ASSERT_EQ(imp.codigo, 0) << imp.texto << imp.erro;
    for (const char* n : {"261201DEMO0001", "261202DEMO0002", "261203DEMO0003"})
        EXPECT_NE(imp.texto.find(std::string(n) + "\tPedido importado com sucesso.\n"), std::string::npos) << imp.texto;
    // The summary line counts processed, imported and failed orders.
    EXPECT_NE(imp.texto.find("Pedidos processados: 3, importados: 3, com falha: 0\n"), std::string::npos) << imp.texto;
    // And those of the other marketplaces, staged by the downloads above
    // (SkyHub's queue is empty by now: its staged orders are still written).
    for (const auto& [perfil, esperados] : casos) {
        // Profile 1 was imported above.
        if (perfil == 1) continue;
        SCOPED_TRACE(perfil);
        Saida s = executarCli(pasta, "importar-pedidos --perfil " + std::to_string(perfil) + " --usuario DEMO --senha demo");
        ASSERT_EQ(s.codigo, 0) << s.texto << s.erro;
        for (const auto& n : esperados)
            EXPECT_NE(s.texto.find(n + "\tPedido importado com sucesso.\n"), std::string::npos) << s.texto;
    }

    const std::pair<std::string, std::string> recusas[] = {
        {"--usuario DEMO --senha errada", "Usuário ou senha inválidos."},
        {"--usuario VISITANTE --senha visitante", "O usuário informado não tem permissão de acesso para esse sistema."},
        {"--usuario DEMO", "É necessário informar a senha"},
        {"--perfil 0 --usuario DEMO --senha demo", "Informe o perfil de integração"},
    };
    for (const auto& [argumentos, mensagem] : recusas) {
        SCOPED_TRACE(argumentos);
        // Adds --perfil 1 unless the case sets its own profile.
        std::string args = argumentos.find("--perfil") == std::string::npos ? "--perfil 1 " + argumentos : argumentos;
        Saida s = executarCli(pasta, "baixar-pedidos " + args);
        // Each refusal exits non-zero, puts its message on standard error and includes no order.
        EXPECT_NE(s.codigo, 0);
        EXPECT_NE(s.erro.find(mensagem), std::string::npos) << s.erro;
        EXPECT_EQ(s.texto.find("Pedido incluído"), std::string::npos);
    }
}
