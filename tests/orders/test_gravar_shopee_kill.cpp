// The order import killed at random points, over orders of Shopee, Shein,
// TikTok Shop and Mercado Livre: each order is one transaction,
// so whatever moment the process dies, the ERP holds whole orders only (with
// their lines, stock exits, reservation changes and staged state), and the
// next run writes each remaining order exactly once.

#include "Sandbox.h"
#include "catalogue/core/Estoque.h"
#include "catalogue/core/RegistrosProduto.h"
#include "orders/core/Pedidos.h"
#include "database/Installation.h"
#include "platform/IniFile.h"
#include "support/TestDatabase.h"
#include "support/TestInstallation.h"
#include "support/TestSandbox.h"
#include "support/ServidorFirebird.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace nmp;
using nmp::sandbox::ItemShopee;
using nmp::sandbox::Json;
using nmp::test::SinkGravador;
namespace fs = std::filesystem;

using nmp::test::contar;
using nmp::test::consultar;
using nmp::test::servirPeloServidor;

namespace {

constexpr int kPedidos = 150;
constexpr int kExecucoesInterrompidas = 24;
constexpr double kReservado = 40;

double somar(db::Attachment& att, const std::string& sql)
{
    auto rows = test::consultar(att, sql);
    return rows.empty() ? 0 : rows[0][0].asDouble();
}

/// Starts the command line writing the profile's orders; returns its pid and
/// the read end of its standard output.
std::pair<pid_t, int> iniciarImportacao(const fs::path& pasta, int perfil = 1)
{
    const std::string textoPerfil = std::to_string(perfil);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        int nulo = open("/dev/null", O_WRONLY);
        dup2(nulo, STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        const std::string p = pasta.string();
        execl(NORVIKMP_CLI, NORVIKMP_CLI, "--pasta", p.c_str(), "importar-pedidos", "--perfil", textoPerfil.c_str(),
              "--usuario", "DEMO", "--senha", "demo", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

/// Reads lines of the child's output until 'linhas' order outcomes came (or
/// it ended); the outcomes are "number<TAB>text".
void aguardarResultados(int fd, int linhas)
{
    std::string buffer;
    int vistas = 0;
    char b[4096];
    while (vistas < linhas) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) return;
        ssize_t n = read(fd, b, sizeof b);
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i)
            if (b[i] == '\n') vistas += buffer.find('\t') != std::string::npos, buffer.clear();
            else buffer += b[i];
    }
}

/// Reads the child's output to its end and waits for it: exit status and lines.
std::pair<int, std::vector<std::string>> concluir(pid_t pid, int fd)
{
    std::vector<std::string> linhas(1);
    char b[4096];
    for (ssize_t n; (n = read(fd, b, sizeof b)) > 0;)
        for (ssize_t i = 0; i < n; ++i)
            if (b[i] == '\n')
                linhas.emplace_back();
            else
                linhas.back() += b[i];
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), linhas};
}


/// Stages the orders on the demo's Shopee profile, with a reservation that
/// some of them consume.
void encenar(const fs::path& pasta, const std::vector<std::string>& numeros)
{
    SinkGravador s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s};
    orders::TdmPedidos ped(dm);
    for (const auto& sn : numeros) {
        orders::TEPedido e;
        e.Integracao = 3;
        e.Perfil = 1;
        e.Numero = sn;
        ASSERT_TRUE(ped.IncluirEPedido(e));
    }
    db::Transaction tr(dm.fdConKVR());
    catalogue::TItemPedvenda r{"1001", "001", kReservado, "", "001", "39", 0};
    catalogue::TEstoque(dm).CriarPedidoReserva(tr, 1, {r});
    tr.commit();
}

/// The demo's profiles of the other marketplaces the kill test writes to:
/// profile, integrator code and the prefix of its order numbers.
struct TPerfilOutro {
    int perfil, integrador;
    const char* prefixo;
};
constexpr TPerfilOutro kOutros[] = {{2, 4, "KSH"}, {3, 5, "KTK"}, {4, 2, "KML"}};

/// Serves 'n' orders of each of Shein, TikTok and Mercado Livre, of the same
/// three units as the Shopee ones: details and addresses, details, and the
/// orders with their billing (one buyer for every Mercado Livre order).
/// Returns the numbers of each profile.
std::map<int, std::vector<std::string>> servirOutros(sandbox::SandboxConfig& cfg, int n)
{
    std::vector<sandbox::ItemMarketplace> itens;
    for (const char* tam : {"38", "39", "40"}) itens.push_back({"1001", std::string("1001-001-") + tam, "", 1, 199.9, 0});
    Json detShein = Json::array(), endShein = Json::array(), detTiktok = Json::array(), ml = Json::array();
    std::map<int, std::vector<std::string>> numeros;
    for (int i = 0; i < n; ++i) {
        for (const auto& o : kOutros) numeros[o.perfil].push_back(o.prefixo + std::to_string(100000 + i));
        detShein.push_back(sandbox::detalheShein(numeros[2].back(), "2026-12-10T09:30:00+08:00", itens));
        endShein.push_back(sandbox::enderecoShein(numeros[2].back(), "28461937008", "Ana", "Lima"));
        detTiktok.push_back(sandbox::detalheTiktok(numeros[3].back(), 1765000000 + i, itens));
        ml.push_back(Json{{"id", numeros[4].back()}, {"status", "paid"},
                          {"buyer", {{"id", 91}, {"first_name", "MARIA"}, {"last_name", "SILVA"}}},
                          {"billing_info", {{"doc_number", "11144477735"},
                                            {"additional_info", Json::array({Json{{"type", "STREET_NAME"}, {"value", "Rua Augusta"}},
                                                                             Json{{"type", "STATE_NAME"}, {"value", "São Paulo"}}})}}}});
    }
    auto& c = cfg.initialState["collections"];
    c["detalhes_shein"] = detShein;
    c["enderecos_shein"] = endShein;
    c["detalhes_tiktok"] = detTiktok;
    c["pedidos_ml"] = ml;
    return numeros;
}

/// Stages them on the demo's profiles; Mercado Livre's with their items, as
/// its download stages them.
void encenarOutros(const fs::path& pasta, const std::map<int, std::vector<std::string>>& numeros)
{
    SinkGravador s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s};
    orders::TdmPedidos ped(dm);
    for (const auto& o : kOutros)
        for (const auto& n : numeros.at(o.perfil)) {
            orders::TEPedido e;
            e.Integracao = o.integrador;
            e.Perfil = o.perfil;
            e.Numero = n;
            std::vector<orders::TEPedidoItem> itens;
            if (o.integrador == 2) {
                e.CnpjCpf = "11144477735";
                for (const char* tam : {"38", "39", "40"}) {
                    orders::TEPedidoItem it;
                    it.CodProduto = "MLB1001";
                    it.Sku = std::string("1001-001-") + tam;
                    it.Qtde = db::Decimal(1);
                    it.Preco = it.PrecoOriginal = db::Decimal::parse("199.9");
                    itens.push_back(it);
                }
            }
            ASSERT_TRUE(ped.IncluirEPedido(e, itens));
        }
}

struct Verificacao {
    std::int64_t pedidosERP = 0;
};

/// Whole orders only, whatever the moment of the kill.
Verificacao verificar(const fs::path& pasta)
{
    SinkGravador sink;
    db::TdmPrinc dm{db::TInstalacao(pasta), sink};
    db::Attachment& att = dm.fdConKVR();
    Verificacao v;
    v.pedidosERP = contar(att, "select count(*) from PEDVENDA where NUM_PV starting with 'EC0'");
    // Each ERP order is the staged row's, and each written row has its order.
    EXPECT_EQ(contar(att, "select count(*) from PEDVENDA P where P.NUM_PV starting with 'EC0' and not exists "
                          "(select 1 from E_PEDIDOS E where E.NUM_PEDVENDA_PE = P.NUM_PV)"),
              0);
    EXPECT_EQ(contar(att, "select count(*) from E_PEDIDOS E where E.NUM_PEDVENDA_PE starting with 'EC0' and not exists "
                          "(select 1 from PEDVENDA P where P.NUM_PV = E.NUM_PEDVENDA_PE)"),
              0);
    EXPECT_EQ(contar(att, "select count(*) from (select NUMPEDCLI_PV from PEDVENDA where NUM_PV starting with 'EC0' "
                          "group by 1 having count(*) > 1)"),
              0);
    // Every order has all its lines: three items of one unit each.
    EXPECT_EQ(contar(att, "select count(*) from PEDVENDA P where P.NUM_PV starting with 'EC0' and (select "
                          "sum(G.QTPED_IT) from ITENSPVGRADE G where G.PEDIDO_IT = P.NUM_PV) is distinct from 3"),
              0);
    EXPECT_EQ(contar(att, "select count(*) from ITENSPV I where I.PEDIDO_IT starting with 'EC0' and not exists "
                          "(select 1 from PEDVENDA P where P.NUM_PV = I.PEDIDO_IT)"),
              0);
    // Free stock left exactly for the "B" lines, reservations exactly for the "R" lines.
    EXPECT_DOUBLE_EQ(somar(att, "select coalesce(sum(QTDE_MV), 0) from PROD_ESTOQUE_MOV where ENTSAI_MV = 'S'"),
                     somar(att, "select coalesce(sum(G.QTPED_IT), 0) from ITENSPVGRADE G join ITENSPV I on "
                                "I.PEDIDO_IT = G.PEDIDO_IT and I.ITEM_IT = G.ITEM_IT where I.SIT_IT = 'B' and "
                                "I.PEDIDO_IT starting with 'EC0'"));
    EXPECT_DOUBLE_EQ(kReservado - somar(att, "select coalesce(sum(QTPED_IT), 0) from ITENSPVGRADE where PEDIDO_IT "
                                             "starting with 'EPE'"),
                     somar(att, "select coalesce(sum(G.QTPED_IT), 0) from ITENSPVGRADE G join ITENSPV I on "
                                "I.PEDIDO_IT = G.PEDIDO_IT and I.ITEM_IT = G.ITEM_IT where I.SIT_IT = 'R' and "
                                "I.PEDIDO_IT starting with 'EC0'"));
    EXPECT_EQ(contar(att, "select count(*) from E_PEDIDOS_ITENS_ITENSPV L where not exists (select 1 from ITENSPV I "
                          "where I.PEDIDO_IT = L.PEDIDO_II and I.ITEM_IT = L.ITEM_II)"),
              0);
    return v;
}

}  // namespace

TEST(GravarShopeeInterrompido, KilledAtRandomPointsLeavesWholeOrdersOnly)
{
    const fs::path pasta = test::runDir() / "demo-importacao-interrompida";
    test::copiarDemo(pasta);
    auto cfg = sandbox::SandboxConfig::fromInstallation(pasta);
    cfg.caFile = pasta / "sandbox-ca.pem";
    // Two orders per commit: kills land inside a shared transaction as often
    // as between two, and the interrupted runs end well before the last order.
    {
        platform::IniFile imp(pasta / "Implantacao.ini");
        imp.writeString("SERVICOS", "PEDIDOS_POR_TRANSACAO", "2");
        imp.save();
    }
    // A mix of marketplaces: half the orders Shopee's, the rest shared by
    // Shein, TikTok Shop and Mercado Livre.
    const int porOutro = kPedidos / 2 / int(std::size(kOutros));
    const std::vector<std::string> numeros = test::servirPedidosShopee(cfg, "KILL", kPedidos - porOutro * int(std::size(kOutros)));
    const auto outros = servirOutros(cfg, porOutro);
    sandbox::Sandbox sb(cfg);
    sb.start();
    sb.gravarEnderecos(pasta);
    // Staged orders, and a reservation that some of them consume.
    encenar(pasta, numeros);
    encenarOutros(pasta, outros);
    if (HasFatalFailure()) return;

    const int perfis[] = {1, 2, 3, 4};
    std::mt19937 aleatorio(20261213);
    std::int64_t anteriores = 0;
    for (int execucao = 0; execucao < kExecucoesInterrompidas; ++execucao) {
        SCOPED_TRACE(execucao);
        auto [pid, fd] = iniciarImportacao(pasta, perfis[execucao % 4]);
        aguardarResultados(fd, int(aleatorio() % 4));
        usleep(useconds_t(aleatorio() % 6000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(fd);
        Verificacao v = verificar(pasta);
        EXPECT_GE(v.pedidosERP, anteriores);
        anteriores = v.pedidosERP;
        if (HasFailure()) return;
    }
    ASSERT_LT(anteriores, kPedidos) << "the runs were not interrupted before the end";

    // A run to the end on each profile writes what is left, each order once.
    for (int perfil : perfis) {
        SCOPED_TRACE(perfil);
        auto [pid, fd] = iniciarImportacao(pasta, perfil);
        auto [codigo, linhas] = concluir(pid, fd);
        std::string saida;
        for (const auto& l : linhas) saida += l + "\n";
        ASSERT_EQ(codigo, 0) << saida;
    }
    Verificacao v = verificar(pasta);
    EXPECT_EQ(v.pedidosERP, kPedidos);
}

TEST(GravarShopeeConcorrente, ThreeWorkstationsWriteEachOrderOnce)
{
    const char* servidor = std::getenv("NORVIKMP_TEST_FBSERVER");
    const char* senha = std::getenv("NORVIKMP_TEST_FBPASSWORD");
    if (!servidor || !*servidor || !senha) GTEST_SKIP() << "sem servidor Firebird (NORVIKMP_TEST_FBSERVER)";
    constexpr int kConcorrentes = 600;
    const fs::path pasta = test::runDir() / "demo-importacao-concorrente";
    fs::remove_all(pasta);
    test::copiarDemo(pasta);
    auto cfg = sandbox::SandboxConfig::fromInstallation(pasta);
    cfg.caFile = pasta / "sandbox-ca.pem";
    const std::vector<std::string> numeros = test::servirPedidosShopee(cfg, "CONC", kConcorrentes);
    sandbox::Sandbox sb(cfg);
    sb.start();
    sb.gravarEnderecos(pasta);
    servirPeloServidor(pasta, servidor, senha);
    encenar(pasta, numeros);
    if (HasFatalFailure()) return;

    // Three workstations at once, then one more run for whatever they left
    // to another workstation.
    std::vector<std::pair<pid_t, int>> processos;
    for (int i = 0; i < 3; ++i) processos.push_back(iniciarImportacao(pasta));
    std::vector<std::pair<int, std::vector<std::string>>> saidas(processos.size());
    {
        std::vector<std::thread> leitores;
        for (std::size_t i = 0; i < processos.size(); ++i)
            leitores.emplace_back([&, i] { saidas[i] = concluir(processos[i].first, processos[i].second); });
        for (auto& t : leitores) t.join();
    }
    auto [pidFim, fdFim] = iniciarImportacao(pasta);
    saidas.push_back(concluir(pidFim, fdFim));
    EXPECT_EQ(saidas.back().first, 0);

    // No raw server text reaches an outcome.
    for (const auto& [status, linhas] : saidas)
        for (const auto& l : linhas)
            for (const char* cru : {"deadlock", "conflict", "lock", "violation", "SQLSTATE"})
                EXPECT_EQ(l.find(cru), std::string::npos) << l;

    Verificacao v = verificar(pasta);
    EXPECT_EQ(v.pedidosERP, kConcorrentes);
    SinkGravador s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s};
    db::Attachment& att = dm.fdConKVR();
    // Every line link points at an existing staged item of its own order.
    EXPECT_EQ(contar(att, "select count(*) from E_PEDIDOS_ITENS_ITENSPV L where not exists (select 1 from "
                          "E_PEDIDOS_ITENS I where I.ID_PI = L.ID_E_PEDIDOS_ITENS_II)"),
              0);
    // Each staged order holds exactly the customer its ERP order has.
    EXPECT_EQ(contar(att, "select count(*) from E_PEDIDOS E join PEDVENDA P on P.NUM_PV = E.NUM_PEDVENDA_PE "
                          "where E.COD_CLI_PE is distinct from P.CODCLI_PV"),
              0);
}

TEST(GravarShopeeSaida, SomeFailedOrdersEndTheRunWithOne)
{
    const fs::path pasta = test::runDir() / "demo-importacao-saida";
    fs::remove_all(pasta);
    test::copiarDemo(pasta);
    auto cfg = sandbox::SandboxConfig::fromInstallation(pasta);
    cfg.caFile = pasta / "sandbox-ca.pem";
    const std::vector<std::string> numeros = test::servirPedidosShopee(cfg, "SAIDA", 2);
    // The second order's settlement sells a negative quantity.
    cfg.initialState["collections"]["pagamentos_shopee"][1]["order_income"]["items"][0]["quantity_purchased"] = -2;
    sandbox::Sandbox sb(cfg);
    sb.start();
    sb.gravarEnderecos(pasta);
    encenar(pasta, numeros);
    if (HasFatalFailure()) return;

    auto [pid, fd] = iniciarImportacao(pasta);
    auto [codigo, linhas] = concluir(pid, fd);
    EXPECT_EQ(codigo, 1);
    std::string saida;
    for (const auto& l : linhas) saida += l + "\n";
    EXPECT_NE(saida.find(numeros[0] + "\tPedido importado com sucesso."), std::string::npos) << saida;
    EXPECT_NE(saida.find(numeros[1] + "\tErro ao importar o pedido. O item 1001-001-38 tem quantidade inválida: -2."),
              std::string::npos)
        << saida;
    EXPECT_NE(saida.find("importados: 1, com falha: 1"), std::string::npos) << saida;
}
