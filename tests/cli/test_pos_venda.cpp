// The fulfilment operations from the command line on a demo installation:
// the demo's invoiced Shopee orders carried from their invoice to a stored
// label, and two workstations sending the same invoices at once.

#include "Sandbox.h"
#include "cli/Processo.h"
#include "support/ServidorFirebird.h"
#include "support/TestDatabase.h"
#include "support/TestInstallation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

using namespace nmp;
using nmp::sandbox::Json;
namespace fs = std::filesystem;

namespace {

// Outcome of one command-line run. saida stays -1 unless the process exits normally within the
// wait. A timed-out run or one killed by a signal therefore fails any comparison with 0, 1 or 2.
// texto holds whatever the process printed, even when no exit code was read.
struct Execucao {
    int saida = -1;
    std::string texto;
};

/// The command line run as the demo's user on one profile.
Execucao comando(const fs::path& pasta, std::vector<std::string> comando, const std::string& perfil,
                  const std::vector<std::string>& ambiente = {})
{
    // The installation folder goes before the subcommand, and the profile and the demo's
    // credentials go after it. A call thus yields, for example, "<cli> --pasta P pos-venda
    // enviar-nfe --perfil 1 --usuario DEMO --senha demo".
    std::vector<std::string> args = {NORVIKMP_CLI, "--pasta", pasta.string()};
    args.insert(args.end(), comando.begin(), comando.end());
    args.insert(args.end(), {"--perfil", perfil, "--usuario", "DEMO", "--senha", "demo"});
    // ambiente is handed to Processo next to the arguments. One test uses it to narrow PATH for a
    // single run.
    test::Processo p(args, ambiente);
    // Each run is given 180 s. If that passes, status is empty and saida keeps its -1.
    auto status = p.esperarFim(std::chrono::seconds(180));
    Execucao e;
    e.texto = p.texto();
    // WEXITSTATUS means something only once WIFEXITED is true, so only a normal exit sets saida.
    if (status && WIFEXITED(*status)) e.saida = WEXITSTATUS(*status);
    return e;
}

// Builds "pos-venda <operacao> [extra...]" and runs it through comando. It defaults to profile "1"
// with no extra environment, which is how most calls below use it.
Execucao posVenda(const fs::path& pasta, const std::string& operacao, std::vector<std::string> extra = {},
                  const std::string& perfil = "1", const std::vector<std::string>& ambiente = {})
{
    std::vector<std::string> c = {"pos-venda", operacao};
    c.insert(c.end(), extra.begin(), extra.end());
    return comando(pasta, c, perfil, ambiente);
}

// Reads the stored label of order sn as raw bytes and returns them byte for byte as a std::string.
// r.at(0) throws when no row matches, so an unknown order fails loudly instead of reading as an
// empty label.
std::string etiqueta(db::Attachment& att, const std::string& sn)
{
    auto r = test::consultar(att, "select ETIQ_CONTEUDO_PE from E_PEDIDOS where NUM_PEDIDO_PE = :N", {{"N", sn}});
    const db::Bytes b = r.at(0)[0].asBytes();
    return std::string(b.begin(), b.end());
}

/// A fresh copy of the demo in 'pasta', with the stand-in services of its
/// marketplace orders running and written into its settings.
std::unique_ptr<sandbox::Sandbox> servicosDaDemo(const fs::path& pasta)
{
    // Removing the folder first means a previous run's sent invoices and stored labels cannot
    // change what this test sees.
    fs::remove_all(pasta);
    test::copiarDemo(pasta);
    auto cfg = sandbox::SandboxConfig::fromInstallation(pasta);
    cfg.caFile = pasta / "sandbox-ca.pem";
    // Only the "collections" part of the demo orders' state is seeded. It is built from the
    // current clock, so the orders' dates are current in every run.
    cfg.initialState["collections"] = sandbox::pedidosDemonstracao(sandbox::Clock::now())["collections"];
    // The services are started before gravarEnderecos writes their addresses into the
    // installation's settings. The returned pointer keeps them running for as long as the caller
    // holds it.
    auto sb = std::make_unique<sandbox::Sandbox>(cfg);
    sb->start();
    sb->gravarEnderecos(pasta);
    return sb;
}

}  // namespace

// Takes the demo's two orders, 0101 and 0102, through the whole sequence, and the order matters.
// The invoice is sent, tracking is requested, and status is polled twice before the labels are
// checked. One label is then cleared and fetched again with another label type, and the combined
// operation runs last.
TEST(PosVendaCli, DemoInvoicedShopeeOrdersReachAStoredLabel)
{
    const fs::path pasta = test::runDir() / "demo-pos-venda";
    auto servicos = servicosDaDemo(pasta);
    sandbox::Sandbox& sb = *servicos;

    // Two orders sent must leave exactly two entries in the services' "notas_enviadas" collection.
    // A third entry would mean an invoice went twice.
    Execucao e = posVenda(pasta, "enviar-nfe");
    EXPECT_EQ(e.saida, 0) << e.texto;
    EXPECT_NE(e.texto.find("261120DEMO0101\tDados da NFe enviados."), std::string::npos) << e.texto;
    EXPECT_NE(e.texto.find("261120DEMO0102\tDados da NFe enviados."), std::string::npos) << e.texto;
    EXPECT_EQ(sb.collection("notas_enviadas").size(), 2u);

    e = posVenda(pasta, "gerar-rastreio");
    EXPECT_EQ(e.saida, 0) << e.texto;
    // Only 0102's line is matched here. The text after the tab begins with a space, and the match
    // is exact, so that space is part of the expected output.
    EXPECT_NE(e.texto.find("261120DEMO0102\t Solicitada a geração do código de rastreio. Processando."), std::string::npos)
        << e.texto;

    // The second order's label takes one more status request to be ready.
    e = posVenda(pasta, "atualizar-rastreio");
    // First status poll. The existing comment above explains why a second one follows.
    EXPECT_EQ(e.saida, 0) << e.texto;
    e = posVenda(pasta, "atualizar-rastreio");
    EXPECT_EQ(e.saida, 0) << e.texto;
    {
        test::SinkGravador s;
        db::TdmPrinc dm{db::TInstalacao(pasta), s};
        // rfind(prefix, 0) == 0 is a starts-with test. Both labels must begin with "^XA" after the
        // two polls.
        for (const char* sn : {"261120DEMO0101", "261120DEMO0102"})
            EXPECT_EQ(etiqueta(dm.fdConKVR(), sn).rfind("^XA", 0), 0u) << sn;
    }

    // --pedido limits the clearing to 0101. 0102's label must still be there afterwards.
    e = posVenda(pasta, "limpar-etiqueta", {"--pedido", "261120DEMO0101"});
    EXPECT_EQ(e.saida, 0) << e.texto;
    {
        test::SinkGravador s;
        db::TdmPrinc dm{db::TInstalacao(pasta), s};
        EXPECT_EQ(etiqueta(dm.fdConKVR(), "261120DEMO0101"), "");
        EXPECT_NE(etiqueta(dm.fdConKVR(), "261120DEMO0102"), "");
        // Changes profile 1's label type directly in the database. The next fetch for 0101 then
        // takes the 'PDF_ITENS' path.
        test::executar(dm.fdConKVR(), "update E_PERFIL_INTEGRACAO set ETIQ_TIPO_PI = 'PDF_ITENS' where ID_PI = 1");
    }

    // A label with the invoice's items, its converter beside the command
    // line and none on the PATH, as an installation lays them out.
    e = posVenda(pasta, "atualizar-rastreio", {"--pedido", "261120DEMO0101"}, "1", {"PATH=/usr/bin:/bin"});
    // The run above had PATH cut to /usr/bin:/bin. Its exit 0, and a label that again starts with
    // "^XA", show the converter was found without a PATH lookup.
    EXPECT_EQ(e.saida, 0) << e.texto;
    {
        test::SinkGravador s;
        db::TdmPrinc dm{db::TInstalacao(pasta), s};
        EXPECT_EQ(etiqueta(dm.fdConKVR(), "261120DEMO0101").rfind("^XA", 0), 0u) << e.texto;
    }

    // Exit code 2 is expected for enviar-tudo here, the same code the refusal test below checks
    // for operations a marketplace lacks.
    e = posVenda(pasta, "enviar-tudo");
    EXPECT_EQ(e.saida, 2) << e.texto;
}

// A reply lost after the marketplace did what was asked: the invoice and
// the ship request are not sent again in the run (the marketplace would
// hold them twice); the order fails with its reason, and the next run,
// which asks the orders' state first, goes on from what the marketplace holds.
TEST(PosVendaCli, ARequestWhoseReplyIsLostIsNotSentAgain)
{
    const fs::path pasta = test::runDir() / "demo-pos-venda-resposta-perdida";
    auto servicos = servicosDaDemo(pasta);
    sandbox::Sandbox& sb = *servicos;
    // Replaces any earlier faults with one that drops the reply on the named resource. Clearing
    // first keeps only that resource affected.
    auto perderResposta = [&](const char* recurso) {
        sb.clearFaults();
        sandbox::Fault f;
        f.path = std::string("/norvikmp/index.php/") + recurso;
        f.kind = sandbox::FaultKind::DropReply;
        sb.fault(f);
    };
    // Counts the logged requests whose path is exactly this resource, adding each comparison as 0
    // or 1. It covers everything since the last clearRequests.
    auto pedidosPara = [&](const char* recurso) {
        std::size_t n = 0;
        for (const auto& r : sb.requests()) n += r.path == std::string("/norvikmp/index.php/") + recurso;
        return n;
    };

    perderResposta("notafiscal/upload");
    Execucao e = posVenda(pasta, "enviar-nfe");
    EXPECT_EQ(e.saida, 1) << e.texto;
    // Two orders give two uploads. A count of 4 would mean each lost reply led to a resend within
    // the run.
    EXPECT_EQ(pedidosPara("notafiscal/upload"), 2u) << "one upload per order\n" << e.texto;
    // The services stored both invoices although the command line never saw a reply. Exit 1 shows
    // the run reported those orders as failed.
    EXPECT_EQ(sb.collection("notas_enviadas").size(), 2u);

    // The invoices are there; the ship request's reply is lost in turn.
    sb.clearFaults();
    // Emptying the request log makes the later agendar_envio counts start from zero.
    sb.clearRequests();
    perderResposta("pedido/agendar_envio");
    // The exit code is not checked here, only that the lost reply was not followed by a second
    // ship request.
    e = posVenda(pasta, "gerar-rastreio", {"--pedido", "261120DEMO0102"});
    EXPECT_EQ(pedidosPara("pedido/agendar_envio"), 1u) << e.texto;
    sb.clearFaults();
    // With the faults gone, the rerun succeeds while the count stays at 1. It learns the order is
    // already shipped and sends no new ship request.
    e = posVenda(pasta, "gerar-rastreio", {"--pedido", "261120DEMO0102"});
    EXPECT_EQ(e.saida, 0) << e.texto;
    EXPECT_EQ(pedidosPara("pedido/agendar_envio"), 1u) << "the next run sees the order shipped\n" << e.texto;
}

// An operation the profile's marketplace does not have is refused, as the
// orders screen does not offer it, instead of ending as a run that did all.
TEST(PosVendaCli, AnOperationTheMarketplaceLacksIsRefused)
{
    const fs::path pasta = test::runDir() / "demo-pos-venda-indisponivel";
    auto servicos = servicosDaDemo(pasta);
    // Each row pairs a profile with an operation its marketplace lacks, and with the exact refusal
    // text. Every row must exit with 2.
    const struct {
        const char* perfil;
        const char* operacao;
        const char* mensagem;
    } casos[] = {
        {"5", "enviar-nfe", "Operação não disponível para SkyHub: enviar-nfe."},
        {"2", "gerar-rastreio", "Operação não disponível para Shein: gerar-rastreio."},
        {"1", "agendar-envio", "Operação não disponível para Shopee: agendar-envio."},
        {"3", "importar-nfe", "Operação não disponível para TikTok Shop: importar-nfe."},
    };
    // All rows share one installation and one set of services.
    for (const auto& c : casos) {
        const Execucao e = posVenda(pasta, c.operacao, {}, c.perfil);
        EXPECT_EQ(e.saida, 2) << c.perfil << " " << c.operacao << "\n" << e.texto;
        EXPECT_NE(e.texto.find(c.mensagem), std::string::npos) << e.texto;
    }
}

TEST(PosVendaCli, ShopCheckTellsTheShopOrWhyNot)
{
    const fs::path pasta = test::runDir() / "demo-consultar-loja";
    auto servicos = servicosDaDemo(pasta);
    sandbox::Sandbox& sb = *servicos;
    // status 0 means no fault is injected. Otherwise shopinfo answers with that HTTP status. saida
    // is the expected exit code.
    struct Caso {
        const char* perfil;
        int status;  // of the stand-in's refusal; 0: none
        int saida;
        const char* texto;
    };
    const Caso casos[] = {
        {"1", 0, 0, "Shop Name: Loja Norvik Demonstração"},
        {"2", 0, 0, "Consulta da loja: OK"},
        {"4", 0, 0, "O marketplace deste perfil não tem consulta da loja."},
        {"1", 403, 2, "Erro ao executar a requisição - ShopInfo: 403"},
    };
    for (const Caso& c : casos) {
        // Faults are cleared on every pass. Only the 403 row injects one, and a later row must not
        // see it.
        sb.clearFaults();
        if (c.status) {
            sandbox::Fault f;
            f.path = "/norvikmp/index.php/sistema/shopinfo";
            f.status = c.status;
            sb.fault(f);
        }
        // consultar-loja is a top-level command, so comando is called directly rather than through
        // posVenda.
        const Execucao e = comando(pasta, {"consultar-loja"}, c.perfil);
        EXPECT_EQ(e.saida, c.saida) << c.perfil << ": " << e.texto;
        // Profile 4's row expects exit 0 together with a message that its marketplace has no shop
        // check. This differs from the pos-venda refusals, which exit with 2.
        EXPECT_NE(e.texto.find(c.texto), std::string::npos) << c.perfil << ": " << e.texto;
    }
}

TEST(PosVendaCli, DemoInvoicedOrdersOfTheOtherMarketplacesReachTheirLabels)
{
    const fs::path pasta = test::runDir() / "demo-pos-venda-outros";
    auto servicos = servicosDaDemo(pasta);
    sandbox::Sandbox& sb = *servicos;

    struct Passo {
        const char* perfil;
        const char* operacao;
        const char* linha;  // the order's line the run prints
    };
    // The steps run in array order. Within each profile the invoice is sent before the tracking
    // and shipping steps that follow it.
    const Passo passos[] = {
        {"2", "enviar-nfe", "GSHDEMO0000101\tDados da NFe enviados."},
        {"2", "atualizar-rastreio", "GSHDEMO0000101\t Etiqueta salva."},
        {"2", "agendar-envio", "GSHDEMO0000101\t Envio agendado."},
        {"3", "enviar-nfe", "577000000000000101\tDados da NFe enviados."},
        {"3", "gerar-rastreio", "577000000000000101\t Solicitada a geração do código de rastreio. Processando."},
        {"3", "atualizar-rastreio", "577000000000000101\t Etiqueta salva."},
        {"4", "enviar-nfe", "2000009876500101\tDados da NFe enviados."},
        {"4", "atualizar-rastreio", "2000009876500101\t Rastreio atualizado com sucesso. Etiqueta salva."},
    };
    for (const Passo& p : passos) {
        Execucao e = posVenda(pasta, p.operacao, {}, p.perfil);
        EXPECT_EQ(e.saida, 0) << p.perfil << " " << p.operacao << "\n" << e.texto;
        EXPECT_NE(e.texto.find(p.linha), std::string::npos) << p.perfil << " " << p.operacao << "\n" << e.texto;
    }
    // Profiles 2, 3 and 4 sent one invoice each. The services start fresh in servicosDaDemo, so no
    // other entries are expected.
    EXPECT_EQ(sb.collection("notas_enviadas").size(), 3u);
    test::SinkGravador s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s};
    // Profile 2's label is expected to be a PDF, starting "%PDF-". Profiles 3 and 4 are expected
    // to store "^XA" text.
    EXPECT_EQ(etiqueta(dm.fdConKVR(), "GSHDEMO0000101").rfind("%PDF-", 0), 0u);
    EXPECT_EQ(etiqueta(dm.fdConKVR(), "577000000000000101").rfind("^XA", 0), 0u);
    EXPECT_EQ(etiqueta(dm.fdConKVR(), "2000009876500101").rfind("^XA", 0), 0u);
}

TEST(PosVendaConcorrente, TwoWorkstationsSendEachInvoiceAndShipRequestOnce)
{
    const char* servidor = std::getenv("NORVIKMP_TEST_FBSERVER");
    const char* senha = std::getenv("NORVIKMP_TEST_FBPASSWORD");
    // Skipped unless the server variable is set and non-empty and the password variable is set. An
    // empty password is accepted.
    if (!servidor || !*servidor || !senha) GTEST_SKIP() << "sem servidor Firebird (NORVIKMP_TEST_FBSERVER)";
    // The extra orders are CONC1000 to CONC1039, on sales orders EC810000 to EC810039, with
    // invoice numbers 70000 to 70039.
    constexpr int kPedidos = 40;
    const fs::path pasta = test::runDir() / "demo-pos-venda-concorrente";
    fs::remove_all(pasta);
    test::copiarDemo(pasta);
    auto cfg = sandbox::SandboxConfig::fromInstallation(pasta);
    cfg.caFile = pasta / "sandbox-ca.pem";

    // More invoiced orders like the demo's, each with its NF-e file; the
    // services know the demo's own invoiced orders too.
    Json envio = sandbox::pedidosDemonstracao(sandbox::Clock::now())["collections"].value("envio_shopee", Json::array());
    {
        test::SinkGravador s;
        db::TdmPrinc dm{db::TInstalacao(pasta), s};
        db::Attachment& att = dm.fdConKVR();
        // Reads the NF-e folder configured for branch 1. Each order's XML file is written under
        // it.
        const fs::path dir = test::consultar(att, "select EMISNOTA_DIR_NFE_FI from FILIAL where COD_FI = 1").at(0)[0].asString();
        for (int i = 0; i < kPedidos; ++i) {
            const std::string sn = "CONC" + std::to_string(1000 + i), pv = "EC8" + std::to_string(10000 + i);
            const std::string docto = std::to_string(70000 + i);
            // The invoice number is left-padded to nine digits inside the key. For i = 0, "70000"
            // gets 9 - 5 = 4 zeros, giving "000070000".
            const std::string chave = "3526113486172500019655001" + std::string(9 - docto.size(), '0') + docto + "1000000000";
            for (const std::string& sql :
                 {"insert into PEDVENDA (NUM_PV, FILIAL_PV) values ('" + pv + "', 1)",
                  "insert into ITENSPV (PEDIDO_IT, ITEM_IT, SIT_IT) values ('" + pv + "', '001', 'F')",
                  "insert into NOTASAI (FILIAL_NS, DOCTO_NS, SERIE_NS, TPNOTA_NS, CHAVE_NFE_NS) values (1, '" + docto +
                      "', '1', 'V', '" + chave + "')",
                  "insert into NOTASAI_PEDVEND (FILIAL_NP, NUMNOTA_NP, SERIENOTA_NP, NUMPED_NP) values (1, '" + docto +
                      "', '1', '" + pv + "')",
                  "insert into E_PEDIDOS (ID_PE, ID_INTEGRACAO_PE, NUM_PEDIDO_PE, DATA_SINC_PE, VALOR_TOTAL_PEDIDO_PE, "
                  "VALOR_DESCTO_PE, VR_CUSTO_ENTREGA_PE, VALOR_RECEBER_PEDIDO_PE, NUM_PEDVENDA_PE, ID_PERFIL_INTEGRACAO_PE, "
                  "STATUS_ECOMMERCE_PE) values (gen_id(ID_E_PEDIDOS, 1), 3, '" + sn +
                      "', current_timestamp, 10, 0, 0, 10, '" + pv + "', 1, 'READY_TO_SHIP')"})
                att.executeImmediate(sql);
            // std::ofstream does not create folders. The xml_nfe_prot/Filial_1/202611 path must
            // therefore already be present in the demo copy.
            const fs::path xml = dir / "xml_nfe_prot" / "Filial_1" / "202611" / (chave + "-NFe-protocolo.xml");
            std::ofstream(xml) << "<?xml version=\"1.0\"?><nfeProc><protNFe><infProt><chNFe>" << chave
                               << "</chNFe></infProt></protNFe></nfeProc>";
            // Each new order joins the services' shipping state as READY_TO_SHIP, next to the
            // demo's own orders.
            envio.push_back({{"order_sn", sn}, {"order_status", "READY_TO_SHIP"}});
        }
    }
    // Only envio_shopee is set in initialState. The services are started only after all the orders
    // above are in the database.
    cfg.initialState["collections"]["envio_shopee"] = envio;
    sandbox::Sandbox sb(cfg);
    sb.start();
    sb.gravarEnderecos(pasta);
    // Each upload waits a little, so that the two runs overlap.
    sandbox::Fault lento;
    lento.path = "/norvikmp/index.php/notafiscal/upload";
    // At 50 ms per upload, 40 orders keep each run busy for at least about 2 s, enough for the two
    // runs to overlap.
    lento.latencyMs = 50;
    sb.fault(lento);
    test::servirPeloServidor(pasta, servidor, senha);

    Execucao a, b;
    // Each thread writes only its own Execucao. Both are read only after both joins.
    std::thread t1([&] { a = posVenda(pasta, "enviar-nfe"); });
    std::thread t2([&] { b = posVenda(pasta, "enviar-nfe"); });
    t1.join();
    t2.join();
    EXPECT_EQ(a.saida, 0) << a.texto;
    EXPECT_EQ(b.saida, 0) << b.texto;

    std::map<std::string, int> envios;
    // Counts the invoices sent per order number. Every CONC order must appear exactly once, and no
    // order number, the demo's included, may appear more than once.
    for (const Json& n : sb.collection("notas_enviadas")) ++envios[n["order_sn"].get<std::string>()];
    for (int i = 0; i < kPedidos; ++i) EXPECT_EQ(envios["CONC" + std::to_string(1000 + i)], 1) << i;
    for (const auto& [sn, n] : envios) EXPECT_EQ(n, 1) << sn;
    // Database error words in either output would mean a clash between the two runs reached the
    // operator.
    for (const std::string* t : {&a.texto, &b.texto})
        for (const char* cru : {"deadlock", "conflict", "SQLSTATE"}) EXPECT_EQ(t->find(cru), std::string::npos) << *t;

    // Then both ask Shopee to ship the same invoiced orders: each is asked once.
    sandbox::Fault lentoEnvio;
    // The slow upload fault is still in place. The overlap that matters now comes from the ship
    // requests.
    lentoEnvio.path = "/norvikmp/index.php/pedido/agendar_envio";
    lentoEnvio.latencyMs = 50;
    sb.fault(lentoEnvio);
    // a and b are reused; their upload results have already been checked.
    std::thread t3([&] { a = posVenda(pasta, "gerar-rastreio"); });
    std::thread t4([&] { b = posVenda(pasta, "gerar-rastreio"); });
    t3.join();
    t4.join();
    EXPECT_EQ(a.saida, 0) << a.texto;
    EXPECT_EQ(b.saida, 0) << b.texto;
    std::map<std::string, int> pedidos;
    // The same once-each check, applied to the ship requests the services recorded.
    for (const Json& n : sb.collection("envios_solicitados")) ++pedidos[n["order_sn"].get<std::string>()];
    for (int i = 0; i < kPedidos; ++i) EXPECT_EQ(pedidos["CONC" + std::to_string(1000 + i)], 1) << i;
    for (const auto& [sn, n] : pedidos) EXPECT_EQ(n, 1) << sn;
    for (const std::string* t : {&a.texto, &b.texto})
        for (const char* cru : {"deadlock", "conflict", "SQLSTATE"}) EXPECT_EQ(t->find(cru), std::string::npos) << *t;
}
