// The download driver on its own, with a scripted listing in place of a
// marketplace and a real company database: how windows are cut, where the
// mark goes, and the one failure policy (a reply that does not parse asked
// again, a failed window read again and then the run stopped, an element
// that could not be read left for the next run, a queue entry that comes
// back).

#include "orders/core/Download.h"
#include "support/TestDatabase.h"
#include "support/TestInstallation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace nmp;
using namespace nmp::orders;
using nmp::test::SinkGravador;
using nmp::test::TestInstalacao;

namespace {

// kPerfil is the integration profile whose staged rows encenados() counts; kIntegrador is passed
// beside it into every download context.
constexpr std::int32_t kPerfil = 1, kIntegrador = 3;
// A fixed clock returned by each plan's Agora, so window ends and marks can be compared exactly
// against kAgora.addDays(...).
const db::Timestamp kAgora = db::Timestamp::parse("2026-03-21 12:00:00");

/// A listing told by a script: what each page of each window answers.
struct FonteRoteiro : IFonteDownload {
    // Returned as is by Plano(); tests build it with plano() and then set queue fields such as
    // Fila on it.
    TPlanoDownload plano;
    /// The page of (window start, cursor); it may throw.
    std::function<TPaginaDownload(const TJanela&, const std::string&, int vez)> pagina;
    // By default every element is read and only its number is copied into the order, so each
    // listed number becomes one staged order.
    std::function<TLeitura(const TElementoLista&)> ler = [](const TElementoLista& el) {
        TLeitura l;
        l.Tipo = TLeitura::TTipo::Lido;
        l.Lido.Pedido.Numero = el.Numero;
        return l;
    };
    // Every page request is logged here, and its size after logging is the 'vez' handed to pagina,
    // so 'vez' counts requests across all windows of the run, not per window.
    std::vector<std::pair<std::string, std::string>> pedidas;  // (window start, cursor)
    // Filled by Confirmar; the queue scripts use its size as the index of the queue's head.
    std::vector<std::string> confirmados;

    TPlanoDownload Plano() const override { return plano; }
    TPaginaDownload Pagina(const TJanela& j, const std::string& cursor) override
    {
        // The first 19 characters of the ISO start are kept, which is the date and the time to the
        // second.
        pedidas.emplace_back(j.Inicio.toIso().substr(0, 19), cursor);
        return pagina(j, cursor, int(pedidas.size()));
    }
    TLeitura Ler(const TElementoLista& el) override { return ler(el); }
    void Confirmar(const std::string& n) override { confirmados.push_back(n); }
};

// Builds a plan of 'dias'-day windows on the fixed clock. With lancada, MotivoFalha is empty, and
// the test expecting a throw sees the page's own message escape instead of a result.
TPlanoDownload plano(int dias, bool lancada = false)
{
    TPlanoDownload p;
    p.Onde = "no Teste";
    p.DiasJanela = dias;
    p.Agora = [] { return kAgora; };
    p.FalhaLancada = lancada;
    p.MotivoFalha = lancada ? "" : "Falha ao buscar os pedidos.";
    p.MotivoSemToken = "Sem token.";
    p.AvisoIncompleto = "Alguns pedidos ficaram para a próxima importação.";
    return p;
}

// A page of bare numbers; a present Proxima asks for one more page with that cursor, and nullopt
// ends the window.
TPaginaDownload numeros(std::vector<std::string> n, std::optional<std::string> proxima = std::nullopt)
{
    TPaginaDownload p;
    p.Numeros = std::move(n);
    p.Proxima = std::move(proxima);
    return p;
}

struct Driver : ::testing::Test {
    TestInstalacao inst{true};
    SinkGravador sink;
    // Messages the driver reports go to sink, where tests read the warnings back from
    // sink.mensagens.
    db::TdmPrinc dm{inst.instalacao(), sink};
    TdmPedidos pedidos{dm};
    // Each mark the driver reports, in the order it moved.
    std::vector<db::Timestamp> marcas;
    // The number of times the retry callback was asked, so 0 means no attempt was repeated.
    int repeticoes = 0;

    // A fresh TDownload is built on each call with the given starting mark. The retry callback
    // bumps the caller's failure count and allows another try while it stays below 3: counting
    // from 0, failures one and two retry and the third stops.
    TResultadoDownload baixar(IFonteDownload& fonte, std::optional<db::Timestamp> marca)
    {
        TDownload d(TContextoDownload{dm, pedidos, kIntegrador, kPerfil, marca,
                                      [this](const db::Timestamp& t) { marcas.push_back(t); },
                                      [](const std::string&) {},
                                      [this](int& falhas) {
                                          ++repeticoes;
                                          return ++falhas < 3;
                                      }});
        return d.Executar(fonte);
    }

    // The order numbers staged in E_PEDIDOS under kPerfil; as a set, a number staged twice counts
    // once.
    std::set<std::string> encenados()
    {
        std::set<std::string> r;
        for (const auto& l : test::consultar(dm.fdConKVR(), "select NUM_PEDIDO_PE from E_PEDIDOS where "
                                                            "ID_PERFIL_INTEGRACAO_PE = :P",
                                             {{"P", kPerfil}}))
            r.insert(l[0].asString());
        return r;
    }
};

}  // namespace

// Traced: from 20 days ago in 7-day windows the ends are -13, -6 and then now, clipped. Each
// window has two pages (empty cursor, then "p2"), so there are 3×2 = 6 requests and 6 staged
// orders. The mark moves after each window.
TEST_F(Driver, WindowsFromTheMarkToNowEachPageStagedAndTheMarkPastEachWindowReadWhole)
{
    FonteRoteiro f;
    f.plano = plano(7);
    f.pagina = [](const TJanela& j, const std::string& cursor, int) {
        const std::string dia = j.Inicio.toIso().substr(0, 10);
        // Numbers carry the window's start day, so the six pages stage six distinct orders.
        return cursor.empty() ? numeros({dia + "-a"}, "p2") : numeros({dia + "-b"});
    };
    const auto r = baixar(f, kAgora.addDays(-20));
    EXPECT_TRUE(r.Completo) << r.Motivo;
    // 20 days in 7-day windows: three, the last one ending now.
    EXPECT_EQ(marcas, (std::vector<db::Timestamp>{kAgora.addDays(-13), kAgora.addDays(-6), kAgora}));
    EXPECT_EQ(f.pedidas.size(), 6u);
    EXPECT_EQ(encenados().size(), 6u);
    EXPECT_EQ(pedidos.cdsPedidosECommerce.rowCount(), 6);
    EXPECT_EQ(repeticoes, 0);
}

// The mark starts 15 days back with 10-day windows, so the first window always reads A and moves
// the mark to +10. Only the second window's answers vary by case. The case whose empty Proxima
// does not advance the cursor also stops the run incomplete.
TEST_F(Driver, EachFailureKeepsTheMarkBeforeWhatWasNotReadWhole)
{
    struct Caso {
        const char* nome;
        bool lancada;
        // How the second window's first page answers on attempt 'vez'.
        std::function<TPaginaDownload(int vez)> segunda;
        bool completo;
        std::size_t marcasMovidas;
    };
    // marcasMovidas is 2 when the second window is finally read whole and 1 when the run stops in
    // it.
    const Caso casos[] = {
        {"ilegível uma vez", false,
         [](int vez) {
             // Request 1 was the first window, so vez 2 is the second window's first try; the
             // repeat as request 3 answers.
             if (vez == 2) throw TFalhaPagina(TFalhaPagina::TTipo::Ilegivel, "não é JSON");
             return numeros({"B"});
         },
         true, 2},
        {"ilegível sempre", false,
         [](int) -> TPaginaDownload { throw TFalhaPagina(TFalhaPagina::TTipo::Ilegivel, "não é JSON"); }, false, 1},
        {"recusa sempre, lançada", true,
         [](int) -> TPaginaDownload { throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, "Loja fechada"); }, false, 1},
        {"falha de transporte sempre", false,
         [](int) -> TPaginaDownload { throw std::runtime_error("conexão perdida"); }, false, 1},
        {"recusa uma vez: a janela é lida de novo", false,
         [](int vez) {
             if (vez == 2) throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, "Loja fechada");
             return numeros({"B"});
         },
         true, 2},
        {"cursor que não avança", false, [](int) { return numeros({"B"}, ""); }, false, 1},
        {"sem token", false,
         [](int) -> TPaginaDownload { throw TFalhaPagina(TFalhaPagina::TTipo::SemToken, "sem token"); }, false, 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        marcas.clear();
        FonteRoteiro f;
        f.plano = plano(10, c.lancada);
        const db::Timestamp inicio = kAgora.addDays(-15);
        f.pagina = [&](const TJanela& j, const std::string&, int vez) {
            // Windows are told apart by their start; only the first one starts at inicio.
            if (j.Inicio == inicio) return numeros({"A"});
            return c.segunda(vez);
        };
        bool lancou = false;
        TResultadoDownload r;
        try {
            // In the lancada case the Resposta failure is expected to escape as a runtime_error
            // carrying the page's message, rather than come back in a result.
            r = baixar(f, inicio);
        } catch (const std::runtime_error& x) {
            lancou = true;
            EXPECT_EQ(std::string(x.what()), "Loja fechada");
        }
        EXPECT_EQ(lancou, c.lancada);
        if (!c.lancada) {
            EXPECT_EQ(r.Completo, c.completo) << r.Motivo;
        }
        ASSERT_EQ(marcas.size(), c.marcasMovidas);
        // In every case the first mark is the end of the first window, which was read whole before
        // anything failed.
        EXPECT_EQ(marcas[0], inicio.addDays(10));
        if (!c.completo && !c.lancada) {
            // A missing token reports the plan's MotivoSemToken; every other stopped run here
            // reports MotivoFalha.
            EXPECT_EQ(r.Motivo, std::string(c.nome) == "sem token" ? "Sem token." : "Falha ao buscar os pedidos.");
        }
    }
}

TEST_F(Driver, AnElementThatCouldNotBeReadKeepsTheMarkAndTheOthersAreStaged)
{
    FonteRoteiro f;
    f.plano = plano(0);
    f.pagina = [](const TJanela&, const std::string&, int) {
        TPaginaDownload p;
        // L-1 is listed twice with orders O-1 and O-3, and L-2 between them fails to read.
        p.Elementos = {{"L-1", "O-1", {}, {}}, {"L-2", "O-2", {}, {}}, {"L-1", "O-3", {}, {}}};
        return p;
    };
    f.ler = [](const TElementoLista& el) {
        TLeitura l;
        if (el.Numero == "L-2") {
            l.Tipo = TLeitura::TTipo::Falhou;
            l.Motivo = "Erro ao ler o pedido.";
            return l;
        }
        l.Tipo = TLeitura::TTipo::Lido;
        l.Lido.Pedido.Numero = el.Numero;
        l.Lido.Ordens = {el.Ordem};
        return l;
    };
    // Because L-2 could not be read, no mark is reported, so the same span is asked for again on
    // the next run. The readable L-1 is still staged, and the plan's AvisoIncompleto goes to the
    // sink once.
    const auto r = baixar(f, kAgora.addDays(-2));
    EXPECT_FALSE(r.Completo);
    EXPECT_TRUE(marcas.empty());
    EXPECT_EQ(encenados(), (std::set<std::string>{"L-1"}));
    // The second order of L-1 joins the staged row instead of a second row.
    EXPECT_EQ(test::contar(dm.fdConKVR(), "select count(*) from E_PEDIDOS_ORDERS"), 2);
    ASSERT_EQ(sink.mensagens.size(), 1u);
    EXPECT_EQ(sink.mensagens[0].texto, "Alguns pedidos ficaram para a próxima importação.");
}

TEST_F(Driver, ANumberTooLongIsReportedAndTheRestOfThePageStaged)
{
    FonteRoteiro f;
    f.plano = plano(0);
    // One character over kTamNumPedido, so the number is refused into PedidosRecusados, while
    // "CURTO" on the same page is staged and the window still counts as whole.
    const std::string longo(kTamNumPedido + 1, '7');
    f.pagina = [&](const TJanela&, const std::string&, int) { return numeros({longo, "CURTO"}); };
    const auto r = baixar(f, kAgora.addDays(-1));
    EXPECT_TRUE(r.Completo);
    EXPECT_EQ(encenados(), (std::set<std::string>{"CURTO"}));
    ASSERT_EQ(pedidos.PedidosRecusados.size(), 1u);
    EXPECT_NE(pedidos.PedidosRecusados[0].find("caracteres"), std::string::npos);
    EXPECT_EQ(marcas.size(), 1u);
}

TEST_F(Driver, AnEmptyMarkWarnsAndAsksForNothing)
{
    FonteRoteiro f;
    f.plano = plano(7);
    f.pagina = [](const TJanela&, const std::string&, int) { return numeros({"X"}); };
    // With no mark there is no span to cut, so not one page is requested. The warning names the
    // plan's Onde.
    const auto r = baixar(f, std::nullopt);
    EXPECT_FALSE(r.Completo);
    EXPECT_TRUE(f.pedidas.empty());
    ASSERT_EQ(sink.mensagens.size(), 1u);
    EXPECT_EQ(sink.mensagens[0].texto, mensagemMarcaVazia("no Teste"));
}

// A queue that delivers an order again after a change refreshes the staged
// order and reads on; one that never empties stops at the run's bound, the
// rest left in the queue and the run ending with an item failed.
TEST_F(Driver, AQueueRefreshesAnOrderThatComesBackAndStopsAtItsBound)
{
    // maximo 0 is the case that expects every entry read; 2 expects the third entry left behind.
    struct Caso {
        const char* nome;
        std::size_t maximo;
        std::vector<std::string> fila;  // "number:content"
        std::vector<std::string> confirmados;
        std::string conteudoQ1;
        bool limitada;
    };
    const Caso casos[] = {
        {"volta alterado", 0, {"Q-1:novo", "Q-2:x", "Q-1:aprovado"}, {"Q-1", "Q-2", "Q-1"}, "aprovado", false},
        {"limite", 2, {"Q-1:novo", "Q-2:x", "Q-3:y"}, {"Q-1", "Q-2"}, "novo", true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The fixture is shared across cases, so the staged rows and refusals from the previous
        // case are cleared first.
        test::executar(dm.fdConKVR(), "delete from E_PEDIDOS");
        pedidos.PedidosRecusados.clear();
        FonteRoteiro f;
        f.plano = plano(0);
        f.plano.Fila = true;
        f.plano.RenovarEncenados = true;
        f.plano.MaximoElementos = c.maximo;
        // The head of the queue is what was not confirmed (removed) yet.
        f.pagina = [&](const TJanela&, const std::string& cursor, int) {
            TPaginaDownload p;
            // Once every entry is confirmed, the page is empty, which ends the queue.
            if (f.confirmados.size() >= c.fila.size()) return p;
            const std::string e = c.fila[f.confirmados.size()];
            // The part before the colon is the number, and the part after it becomes the element's
            // text, read into ConteudoOrig.
            p.Elementos.push_back({e.substr(0, e.find(':')), {}, {}, e.substr(e.find(':') + 1)});
            // The cursor counts pages: "" gives "1", and "1" gives "2".
            p.Proxima = std::to_string(std::stoi(cursor.empty() ? "0" : cursor) + 1);
            return p;
        };
        f.ler = [](const TElementoLista& el) {
            TLeitura l;
            l.Tipo = TLeitura::TTipo::Lido;
            l.Lido.Pedido.Numero = el.Numero;
            l.Lido.Pedido.ConteudoOrig = el.Texto;
            return l;
        };
        const auto r = baixar(f, std::nullopt);
        EXPECT_TRUE(r.Completo) << r.Motivo;
        EXPECT_EQ(f.confirmados, c.confirmados);
        // In the first case Q-1 returns as "aprovado" and RenovarEncenados overwrites the staged
        // "novo". In the bounded case Q-1 keeps "novo".
        EXPECT_EQ(test::consultar(dm.fdConKVR(), "select CONTEUDO_ORIG_PE from E_PEDIDOS where NUM_PEDIDO_PE = 'Q-1'")
                      .at(0)[0]
                      .asString(),
                  c.conteudoQ1);
        EXPECT_EQ(pedidos.PedidosRecusados.size(), c.limitada ? 1u : 0u);
        // In the bounded case 3 − 2 = 1 entry was never confirmed.
        EXPECT_EQ(c.fila.size() - f.confirmados.size(), c.limitada ? 1u : 0u) << "what the bound left stays in the queue";
    }
}

TEST_F(Driver, AQueueIsReadUntilEmptyEachEntryConfirmedAndOneThatComesBackStopsIt)
{
    // Without volta each delivered entry leaves the queue. With volta it rotates to the back, so
    // the third request would deliver Q-1 again.
    for (const bool volta : {false, true}) {
        SCOPED_TRACE(volta);
        FonteRoteiro f;
        f.plano = plano(0);
        f.plano.Fila = true;
        std::vector<std::string> fila = {"Q-1", "Q-2"};
        f.pagina = [&](const TJanela&, const std::string& cursor, int) {
            TPaginaDownload p;
            if (fila.empty()) return p;
            // Requests go out with cursors "", "1" and "2", so this throws exactly when Q-1 would
            // come back. The run stops incomplete with the page's message.
            if (volta && cursor == "2") throw TFalhaPagina(TFalhaPagina::TTipo::Parada, "voltou à fila");
            p.Elementos.push_back({fila.front(), {}, {}, {}});
            p.Proxima = std::to_string(std::stoi(cursor.empty() ? "0" : cursor) + 1);
            if (!volta) fila.erase(fila.begin());
            else std::rotate(fila.begin(), fila.begin() + 1, fila.end());
            return p;
        };
        const auto r = baixar(f, std::nullopt);
        EXPECT_EQ(r.Completo, !volta);
        if (volta) {
            EXPECT_EQ(r.Motivo, "voltou à fila");
        }
        // Both entries delivered before the stop were confirmed and staged, so a stop after them
        // does not undo them.
        EXPECT_EQ(f.confirmados, (std::vector<std::string>{"Q-1", "Q-2"}));
        EXPECT_EQ(encenados(), (std::set<std::string>{"Q-1", "Q-2"}));
        // A queue run has no windows, so no mark is ever moved.
        EXPECT_TRUE(marcas.empty());
    }
}
