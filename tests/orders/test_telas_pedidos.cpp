// The orders screen and the errors screen offscreen, on a real embedded
// company database with the stand-in services started in this process:
// the operation list, the search and its refusal, what the grid shows, the
// import run on the screen's worker (responsive, cancelled between orders,
// whole orders only, also when the screen is closed in the middle), the
// failing orders' summary and their release, printing and export.

#include "shell/ApoioShell.h"

#include "Sandbox.h"
#include "components/TTrabalho.h"
#include "components/TVQButton.h"
#include "components/TVQComboBox.h"
#include "components/TVQPanelForm.h"
#include "components/ExportacaoGrade.h"
#include "database/DPrinc.h"
#include "database/MemDataSet.h"
#include "engine/ServicoPedidos.h"
#include "orders/core/ErrosPedidos.h"
#include "orders/core/GravacaoPedidos.h"
#include "orders/core/Pedidos.h"
#include "orders/ui/FAtuPedidos.h"
#include "orders/ui/FErrosPedidos.h"
#include "orders/ui/ModeloPedidos.h"
#include "support/TestDatabase.h"
#include "support/TestSandbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

using namespace nmp;
using namespace nmp::test;
using nmp::sandbox::ItemShopee;
using nmp::sandbox::Json;
namespace fs = std::filesystem;

namespace {

// Expected refusal when a profile is chosen but no filter is filled; temMensagem matches it as a
// substring, so extra text around it in the message does not matter.
constexpr const char* kSemFiltro = "É necessário informar um filtro para pesquisa.";

// Scans every message the sink recorded and returns true at the first one containing the text; an
// empty sink gives false.
bool temMensagem(const SinkGravador& s, const std::string& texto)
{
    for (const auto& m : s.mensagens)
        if (m.texto.find(texto) != std::string::npos) return true;
    return false;
}

/// Waits for the run a call of the screen started: every read of a screen
/// runs on its worker and reaches the screen queued.
void esperarTela(const ui::TTelaOperacao& t)
{
    // Polls emExecucao until the screen reports no run in progress, with 60000 passed as the limit
    // to esperarAte; a timeout is a non-fatal expectation, so the test goes on and its next checks
    // see whatever state the screen is in.
    EXPECT_TRUE(esperarAte([&] { return !t.emExecucao(); }, 60000));
}

/// The texts of a column of the grid as the operator sees them, in grid order.
std::vector<std::string> coluna(const ui::TfrmAtuPedidos& f, const char* campo)
{
    // Texts come from the grid's own model rather than the dataset, so the order is the one the
    // grid shows (it may be sorted through a proxy) and the values are the formatted display
    // texts.
    std::vector<std::string> r;
    // Column index by field name from the screen's model; the same index is used on the grid's
    // model, so both must keep one column layout.
    const int c = f.modelo()->columnOf(campo);
    const QAbstractItemModel* m = f.dbgPedidos()->model();
    for (int i = 0; i < m->rowCount(); ++i) r.push_back(m->index(i, c).data().toString().toStdString());
    return r;
}

// ---- The screens on the services' test installation (one profile per marketplace)

struct TelasPedidos : ::testing::Test, AmbienteServicos {
    // The orders service the screens dispatch to, taken once per fixture and handed to every
    // screen this fixture opens.
    const orders::TServicoPedidos servico = engine::servicoPedidos();
    std::unique_ptr<ui::TfrmAtuPedidos> frm;

    void SetUp() override
    {
        // The tests need a widget application in this process; if another kind already exists, the
        // test is skipped instead of failing.
        if (!garantirAplicacaoWidgets()) GTEST_SKIP() << "Já existe uma aplicação sem widgets neste processo";
    }
    void TearDown() override
    {
        // The screen is destroyed first and events processed afterwards, so what its destruction
        // queued is handled inside this test, before the next test's fixture starts.
        frm.reset();
        processarEventos();
    }

    // Assigning to frm destroys any screen opened before, so a test can call this twice (as the
    // column test does) and get a fresh screen; perfil 0 means no profile is selected.
    ui::TfrmAtuPedidos& abrir(std::int32_t perfil = 0)
    {
        frm = std::make_unique<ui::TfrmAtuPedidos>(*dm, sink, servico);
        frm->resize(1366, 700);
        frm->show();
        // The screen reads its first data on its worker right after show, so the call waits before
        // returning it to the test.
        esperarTela(*frm);
        if (perfil) {
            // Selecting a profile starts another worker read, hence the second wait.
            EXPECT_TRUE(frm->selecionarPerfil(perfil));
            esperarTela(*frm);
        }
        return *frm;
    }

    /// Stages an order with the columns given (values bound), returns its ID_PE.
    std::int64_t encenar(int perfil, int integrador, const std::string& numero, const std::string& emissao,
                         std::initializer_list<std::pair<const char*, db::Value>> colunas = {},
                         const std::vector<orders::TEPedidoItem>& itens = {})
    {
        // Inclusion goes through TdmPedidos, then the extra columns are written straight to
        // E_PEDIDOS, so columns the inclusion does not take can still be set.
        orders::TdmPedidos ped(*dm);
        orders::TEPedido e;
        e.Integracao = integrador;
        e.Perfil = perfil;
        e.Numero = numero;
        // The issue date text is parsed as "YYYY-MM-DD hh:mm:ss"; the search tests rely on the
        // exact time, e.g. 23:59:30 on the last day of a range.
        e.DataEmissao = db::Timestamp::parse(emissao);
        // Customer name built from the number, e.g. "CLIENTE SHP-NOVO".
        e.Nome = "CLIENTE " + numero;
        auto id = ped.IncluirEPedido(e, itens);
        EXPECT_TRUE(id);
        db::Attachment& att = dm->fdConKVR();
        // Each column gets its own committed update with the value bound and only the column name
        // spliced into the SQL; {{"NUM_PEDVENDA_PE", "FULL"}, {"STATUS_ECOMMERCE_PE",
        // "READY_TO_SHIP"}} runs two updates.
        for (const auto& [coluna, valor] : colunas) {
            db::Transaction tr(att);
            db::Statement st(att, std::string("update E_PEDIDOS set ") + coluna + " = :V where ID_PE = :ID", &tr);
            st.bind("V", valor).bind("ID", *id);
            st.execute(tr);
            tr.commit();
        }
        return *id;
    }
};

TEST_F(TelasPedidos, AcoesDoPerfilEFiltrosDoMarketplace)
{
    // Expected look of the screen per profile: the action list in order and the entry counts of
    // the two status combos.
    struct Caso {
        int perfil;
        std::vector<std::string> acoes;
        int statusEcom;  // "Todos" included
        int logistica;
    } casos[] = {
        {kShopee, {"Filtrar Pedidos", "Enviar Dados NFe", "Gerar Rastreio", "Atualizar Rastreio", "Atualizar Dados Cliente"}, 10, 14},
        {kShein, {"Filtrar Pedidos", "Enviar Dados NFe", "Atualizar Rastreio", "Agendar Envio"}, 10, 1},
        {kSkyHub, {"Filtrar Pedidos"}, 1, 1},
    };
    // One screen serves every case; each profile switch must rebuild the combos, not append to
    // them.
    auto& f = abrir();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.perfil);
        ASSERT_TRUE(f.selecionarPerfil(c.perfil));
        esperarTela(f);
        std::vector<std::string> acoes;
        for (int i = 0; i < f.cbAcao()->count(); ++i) acoes.push_back(f.cbAcao()->itemText(i).toStdString());
        EXPECT_EQ(acoes, c.acoes);
        // After each switch the action resets to the plain search and the run button stays off
        // until an operation is chosen.
        EXPECT_EQ(f.cbAcao()->currentText(), "Filtrar Pedidos");
        EXPECT_FALSE(f.btnExecutar()->isEnabled());
        EXPECT_EQ(f.cbStatusEcom()->count(), c.statusEcom);
        EXPECT_EQ(f.cbStatusLogistica()->count(), c.logistica);
    }
    // Choosing an operation enables "Executar Ação"; going back disables it.
    // "NFe Enviada" is the operator's to choose only for "Enviar Dados NFe".
    ASSERT_TRUE(f.selecionarPerfil(kShopee));
    esperarTela(f);
    // setCurrentIndex alone does not emit activated in Qt, so the test emits it as a user's choice
    // would.
    for (const char* acao : {"Enviar Dados NFe", "Gerar Rastreio"}) {
        const int i = f.cbAcao()->findText(QString::fromUtf8(acao));
        f.cbAcao()->setCurrentIndex(i);
        emit f.cbAcao()->activated(i);
        EXPECT_TRUE(f.btnExecutar()->isEnabled()) << acao;
        // In the Shopee list index 0 is "Filtrar Pedidos" and 1 is "Enviar Dados NFe", so i == 1
        // means the NFe operation; for "Gerar Rastreio" the combo must be disabled.
        EXPECT_EQ(f.cbNFeEnviada()->isEnabled(), i == 1) << acao;
    }
}

TEST_F(TelasPedidos, PesquisaSemFiltroEhRecusadaESoComAteRoda)
{
    // SHP-ANTIGO falls before the upper date used below and SHP-NOVO after it.
    encenar(kShopee, 3, "SHP-ANTIGO", "2026-11-10 10:00:00");
    encenar(kShopee, 3, "SHP-NOVO", "2026-12-10 09:00:00");
    // At 23:59:30 on the last day: shows only if the upper date covers the whole day and not just
    // its midnight.
    encenar(kShopee, 3, "SHP-NO-LIMITE", "2026-11-20 23:59:30");
    // Same date as SHP-ANTIGO on another profile: it must never appear in the Shopee search.
    encenar(kShein, 4, "SHEIN-ANTIGO", "2026-11-10 10:00:00");
    // The search writes its trace under SQL in the installation folder, read further down through
    // log().
    fs::create_directories(inst.pasta / "SQL");
    auto& f = abrir();

    // No profile chosen yet: the first refusal asks for one.
    f.Pesquisar();
    EXPECT_TRUE(temMensagem(sink, "Informe o Perfil de Integração."));
    ASSERT_TRUE(f.selecionarPerfil(kShopee));
    esperarTela(f);
    // Cleared so the next check sees only this search's messages.
    sink.mensagens.clear();
    f.Pesquisar();
    EXPECT_TRUE(temMensagem(sink, kSemFiltro));
    // A refused search opens nothing and leaves the count label at zero.
    EXPECT_FALSE(f.aberto());
    EXPECT_EQ(f.lblQtde()->text(), "0");

    sink.mensagens.clear();
    // Upper date 2026-11-20: SHP-ANTIGO (11-10) and SHP-NO-LIMITE (11-20 23:59:30) qualify,
    // SHP-NOVO (12-10) does not.
    f.edtAte()->setDate(QDate(2026, 11, 20));
    f.Pesquisar();
    esperarTela(f);
    EXPECT_TRUE(sink.mensagens.empty());
    ASSERT_TRUE(f.aberto());
    auto numeros = coluna(f, "NUM_PEDIDO_PE");
    // Sorted because the grid order is not what this part checks.
    std::sort(numeros.begin(), numeros.end());
    // The whole last day counts; another profile's orders never show.
    EXPECT_EQ(numeros, (std::vector<std::string>{"SHP-ANTIGO", "SHP-NO-LIMITE"}));
    EXPECT_EQ(f.lblQtde()->text(), "2");

    // Text typed by the operator is a value, never SQL.
    f.edtAte()->setDate(ui::TfrmAtuPedidos::dataVazia());
    // If this text were spliced into the SQL it would match every row; as a bound value it matches
    // no order number, so the search opens with zero rows.
    f.edtPedido()->setText("X' OR '1'='1");
    f.Pesquisar();
    esperarTela(f);
    EXPECT_TRUE(f.aberto());
    EXPECT_EQ(f.fdQryEPed().rowCount(), 0);
    f.edtPedido()->setText("SHP-NOVO");
    f.Pesquisar();
    esperarTela(f);
    EXPECT_EQ(coluna(f, "NUM_PEDIDO_PE"), (std::vector<std::string>{"SHP-NOVO"}));
    // The search leaves its trace, without values.
    EXPECT_NE(log("SQL/MP_sqlpesquisa.sql").find(":PEDIDO"), std::string::npos);

    // Changing a list filter closes the rows found.
    f.cbStatusEtiqueta()->setCurrentIndex(1);
    emit f.cbStatusEtiqueta()->activated(1);
    EXPECT_FALSE(f.aberto());
    EXPECT_EQ(f.lblQtde()->text(), "0");
}

TEST_F(TelasPedidos, GradeMostraTextosECoresDoPedido)
{
    // A 44-digit NF-e access key; in that layout positions 26 to 34 hold the invoice number, here
    // 000012345, which the NFe column is expected to show.
    const std::string chave = "35261234861725000196550010000123451000123458";
    // Shein status "2" is expected to show as "A ser enviado".
    encenar(kShein, 4, "SHEIN-2", "2026-12-01 10:00:00", {{"STATUS_ECOMMERCE_PE", "2"}});
    // Two Shopee rows with NUM_PEDVENDA_PE "FULL": this one ready to ship is expected with the
    // error colour, the completed one below with the completed colour.
    encenar(kShopee, 3, "SHP-FULL", "2026-12-01 10:00:00",
            {{"NUM_PEDVENDA_PE", "FULL"}, {"STATUS_ECOMMERCE_PE", "READY_TO_SHIP"}, {"CHAVE_NFE_PE", chave},
             {"VALOR_TOTAL_PEDIDO_PE", db::Decimal::parse("1234.5")}, {"NF_ENVIADA_PE", "S"},
             {"ETIQ_STATUS_PE", "READY"}, {"LOGISTIC_STATUS_PE", "LOGISTICS_READY"}});
    encenar(kShopee, 3, "SHP-FULL-COMPLETO", "2026-12-01 11:00:00",
            {{"NUM_PEDVENDA_PE", "FULL"}, {"STATUS_ECOMMERCE_PE", "COMPLETED"}});
    auto& f = abrir(kShein);
    f.edtPedido()->setText("SHEIN-2");
    f.Pesquisar();
    esperarTela(f);
    EXPECT_EQ(coluna(f, "STATUS_ECOMMERCE_DESC"), (std::vector<std::string>{"A ser enviado"}));

    ASSERT_TRUE(f.selecionarPerfil(kShopee));
    esperarTela(f);
    f.edtPedido()->clear();
    // Lower date 2026-12-01 with the order number cleared catches both Shopee rows of that day and
    // nothing of Shein.
    f.edtDe()->setDate(QDate(2026, 12, 1));
    f.Pesquisar();
    esperarTela(f);
    ASSERT_EQ(f.fdQryEPed().rowCount(), 2);
    const QAbstractItemModel* m = f.dbgPedidos()->model();
    for (int i = 0; i < 2; ++i) {
        const std::string numero = m->index(i, f.modelo()->columnOf("NUM_PEDIDO_PE")).data().toString().toStdString();
        // The row colour is read from column 0's background role.
        const QColor fundo = m->index(i, 0).data(Qt::BackgroundRole).value<QBrush>().color();
        SCOPED_TRACE(numero);
        if (numero == "SHP-FULL") {
            EXPECT_EQ(fundo, ui::TModeloPedidos::corErro());
            auto texto = [&](const char* c) { return m->index(i, f.modelo()->columnOf(c)).data().toString(); };
            EXPECT_EQ(texto("NFE"), "000012345");
            // Decimal 1234.5 is shown Brazilian style, dot for thousands and comma for decimals:
            // "1.234,50".
            EXPECT_EQ(texto("VALOR_TOTAL_PEDIDO_PE"), "1.234,50");
            EXPECT_EQ(texto("NF_ENVIADA_PE"), "Sim");
            EXPECT_EQ(texto("ETIQ_STATUS_DESC"), "Baixar");
            EXPECT_EQ(texto("LOGISTIC_STATUS_DESC"), "Pronta");
            // The timestamp 2026-12-01 10:00:00 is shown as a date only, day first.
            EXPECT_EQ(texto("DATA_EMISSAO_PE"), "01/12/2026");
            EXPECT_EQ(texto("STATUS_ECOMMERCE_DESC"), "Pronto para Envio");
        } else {
            EXPECT_EQ(fundo, ui::TModeloPedidos::corCompleto());
        }
    }
    capturar(f, "tela_pedidos_pesquisa");

    // Export and print take the grid as it shows.
    const QString csv = QString::fromStdString((inst.pasta / "pedidos.csv").string());
    ASSERT_TRUE(f.exportar(csv));
    QFile arq(csv);
    ASSERT_TRUE(arq.open(QIODevice::ReadOnly));
    const QByteArray bytes = arq.readAll();
    // The file starts with the UTF-8 byte order mark EF BB BF; the text check skips those three
    // bytes.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString texto = QString::fromUtf8(bytes.mid(3));
    EXPECT_TRUE(texto.startsWith("ID;Id. Integracao;Núm. Pedido;")) << texto.left(80).toStdString();
    EXPECT_TRUE(texto.contains(";1.234,50;")) << texto.toStdString();
    // Three CRLF line ends: the header line and one for each of the two rows.
    EXPECT_EQ(texto.count("\r\n"), 3);

    QPrinter impressora;
    impressora.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = QString::fromStdString((inst.pasta / "pedidos.pdf").string());
    impressora.setOutputFileName(pdf);
    ui::imprimirGrade(*f.dbgPedidos(), "Pedidos", impressora);
    // More than 1000 bytes is taken as evidence that the grid was drawn into the PDF, not just an
    // empty document.
    EXPECT_GT(QFile(pdf).size(), 1000);
}

// ---- Errors screen

struct TelaErros : TelasPedidos {
    // Destroyed before the base TearDown, so both screens are gone before events are processed.
    std::unique_ptr<ui::TfrmErrosPedidos> erros;

    void TearDown() override
    {
        erros.reset();
        TelasPedidos::TearDown();
    }

    // Builds a staged item with CodProduto and ItemId both set to itemId; a null situacao leaves
    // Status and Situacao unset, which stands for an item that matched.
    static orders::TEPedidoItem item(const std::string& sku, const std::string& itemId, const std::string& variacao,
                                     const char* situacao)
    {
        orders::TEPedidoItem i;
        i.CodProduto = itemId;
        i.Sku = sku;
        i.ItemId = itemId;
        i.CodVariacao = variacao;
        i.Qtde = db::Decimal::parse("1");
        i.Preco = db::Decimal::parse("10");
        i.PrecoOriginal = db::Decimal::parse("10");
        if (situacao) {
            i.Status = "I";
            i.Situacao = std::string(situacao);
        }
        return i;
    }

    /// Two orders failing on one item and variation, one of them also on a second item.
    void encenarFalhas()
    {
        // SHP-ERRO-1 fails on SKU-X and SKU-Y and has SKU-OK, which matched; the errors screen
        // must show only the two failing items.
        encenar(kShopee, 3, "SHP-ERRO-1", "2026-12-01 10:00:00", {{"NUM_PEDVENDA_PE", "SKUINV"}},
                {item("SKU-X", "880001", "V1", "SKU não encontrado"), item("SKU-Y", "880002", "V2", "SKU não encontrado"),
                 item("SKU-OK", "880003", "V3", nullptr)});
        // SHP-ERRO-2 fails only on SKU-X, the same item and variation as SHP-ERRO-1, so the
        // summary groups them in one row.
        encenar(kShopee, 3, "SHP-ERRO-2", "2026-12-01 11:00:00", {{"NUM_PEDVENDA_PE", "SKUINV"}},
                {item("SKU-X", "880001", "V1", "SKU não encontrado")});
        // Written order: never listed as failing.
        encenar(kShopee, 3, "SHP-BOM", "2026-12-01 12:00:00", {{"NUM_PEDVENDA_PE", "EC000001"}});
        // Failing order of another profile: must stay out of the Shopee list, yet it still counts
        // in the SKUINV total checked by the release test.
        encenar(kShein, 4, "SHEIN-ERRO", "2026-12-01 12:00:00", {{"NUM_PEDVENDA_PE", "SKUINV"}},
                {item("SKU-X", "880001", "V1", "SKU não encontrado")});
    }

    ui::TfrmErrosPedidos& abrirErros()
    {
        // The errors screen takes no orders service, only the data module and the sink.
        erros = std::make_unique<ui::TfrmErrosPedidos>(*dm, sink);
        erros->resize(1000, 640);
        erros->show();
        esperarTela(*erros);
        // Selection is not waited for here; every caller searches next and waits then.
        EXPECT_TRUE(erros->selecionarPerfil(kShopee));
        return *erros;
    }

    std::vector<std::string> listados() const
    {
        std::vector<std::string> r;
        // Reads the screen's dataset directly, so the numbers come in dataset order, not the
        // grid's display order.
        const auto& ds = erros->erros().cdsPedidosErros;
        for (int i = 0; i < ds.rowCount(); ++i) r.push_back(ds.value(i, "NUM_PEDIDO_PE").asString());
        return r;
    }

    bool liberar()
    {
        bool concluiu = false;
        // Connected before the click so a quick finish cannot be missed, and disconnected
        // afterwards so a later run never writes to this call's dead local flag.
        auto c = QObject::connect(erros.get(), &ui::TTelaOperacao::execucaoConcluida, [&](bool) { concluiu = true; });
        erros->btnReutilizar()->click();
        const bool ok = esperarAte([&] { return concluiu; });
        QObject::disconnect(c);
        return ok;
    }
};

TEST_F(TelaErros, ResumoAgrupaPorItemEVariacao)
{
    encenarFalhas();
    auto& f = abrirErros();
    // Nothing listed yet, so there is nothing to release.
    EXPECT_FALSE(f.btnReutilizar()->isEnabled());
    f.Pesquisar();
    esperarTela(f);
    EXPECT_EQ(listados(), (std::vector<std::string>{"SHP-ERRO-1", "SHP-ERRO-2"}));
    EXPECT_TRUE(f.btnReutilizar()->isEnabled());
    // The first order is current: its two failing items, not the one that matched.
    EXPECT_EQ(f.itensVisiveis(), 2);

    const auto& resumo = f.erros().cdsResumoErros;
    ASSERT_EQ(resumo.rowCount(), 2);
    EXPECT_EQ(resumo.value(0, "SKU_ITEM").asString(), "SKU-X");
    // The orders sharing an item are joined by a newline, in list order.
    EXPECT_EQ(resumo.value(0, "PEDIDOS").asString(), "SHP-ERRO-1\nSHP-ERRO-2");
    EXPECT_EQ(resumo.value(1, "PEDIDOS").asString(), "SHP-ERRO-1");
    capturar(f, "tela_erros");

    // One order number at a time.
    f.edtPedido()->setText("SHP-ERRO-2");
    f.Pesquisar();
    esperarTela(f);
    EXPECT_EQ(listados(), (std::vector<std::string>{"SHP-ERRO-2"}));
    EXPECT_EQ(f.erros().cdsResumoErros.rowCount(), 1);
}

TEST_F(TelaErros, LiberarTiraOPedidoDaListaENadaMarcadoNadaMuda)
{
    encenarFalhas();
    auto& f = abrirErros();
    f.Pesquisar();
    esperarTela(f);
    db::Attachment& att = dm->fdConKVR();
    // Taken before, so the check below can require exactly one new row per released order.
    const auto logAntes = contar(att, "select count(*) from LOG where CAMPO_LG = 'REUTILIZADO'");

    // Run with nothing marked: it completes, but the list and all three SKUINV rows (both Shopee
    // orders and the Shein one) stay as they were.
    ASSERT_TRUE(liberar());
    EXPECT_EQ(listados(), (std::vector<std::string>{"SHP-ERRO-1", "SHP-ERRO-2"}));
    EXPECT_EQ(contar(att, "select count(*) from E_PEDIDOS where NUM_PEDVENDA_PE = 'SKUINV'"), 3);

    // Row 1 is SHP-ERRO-2, the second order listed.
    f.marcar(1, true);
    ASSERT_TRUE(liberar());
    EXPECT_EQ(listados(), (std::vector<std::string>{"SHP-ERRO-1"}));
    EXPECT_TRUE(f.btnReutilizar()->isEnabled());
    // Release clears the ERP order number, so the row has no written order again.
    EXPECT_EQ(contar(att, "select count(*) from E_PEDIDOS where NUM_PEDIDO_PE = 'SHP-ERRO-2' and NUM_PEDVENDA_PE is null"),
              1);
    EXPECT_EQ(contar(att, "select count(*) from LOG where CAMPO_LG = 'REUTILIZADO'"), logAntes + 1);
    // The released order is pending again: the next import's writing phase takes it.
    orders::TdmPedidos ped(*dm);
    // Reloads the orders pending writing for Shopee; the released order must be among them, which
    // is how the next import picks it up.
    ped.AbrirEPedidos(false, kShopee);
    bool pendente = false;
    for (int i = 0; i < ped.PedidosGravacao.rowCount(); ++i)
        pendente |= ped.PedidosGravacao.value(i, "NUM_PEDIDO_PE").asString() == "SHP-ERRO-2";
    EXPECT_TRUE(pendente);
}

TEST_F(TelaErros, PedidoMudadoPorOutraEstacaoNaoEhLiberado)
{
    encenarFalhas();
    auto& f = abrirErros();
    f.Pesquisar();
    esperarTela(f);
    // All rows are marked before another connection changes one of them underneath the screen.
    f.marcarTodos(true);
    // Another station wrote the first order after the list was read.
    dm->fdConKVR().executeImmediate(
        "update E_PEDIDOS set NUM_PEDVENDA_PE = 'EC000777' where NUM_PEDIDO_PE = 'SHP-ERRO-1'");
    ASSERT_TRUE(liberar());
    // SHP-ERRO-2 was released and SHP-ERRO-1 no longer fails, so both leave the list and the
    // button turns off with nothing to release.
    EXPECT_TRUE(listados().empty());
    EXPECT_FALSE(f.btnReutilizar()->isEnabled());
    // The value the other station wrote stays; the release did not overwrite it.
    EXPECT_EQ(test::consultar(dm->fdConKVR(), "select NUM_PEDVENDA_PE from E_PEDIDOS where NUM_PEDIDO_PE = 'SHP-ERRO-1'")
                  .at(0)[0]
                  .asString(),
              "EC000777");
}

// ---- The import on the screen, on a copy of the demo with orders served slowly

struct ImportacaoNaTela : ::testing::Test {
    // Enough orders that one cancelled run stops well before the last.
    static constexpr int kPedidos = 60;
    fs::path pasta;
    SinkGravador sink;
    std::unique_ptr<sandbox::Sandbox> sb;
    std::unique_ptr<db::TdmPrinc> dm;
    const orders::TServicoPedidos servico = engine::servicoPedidos();
    std::unique_ptr<ui::TfrmAtuPedidos> frm;

    void SetUp() override
    {
        if (!garantirAplicacaoWidgets()) GTEST_SKIP() << "Já existe uma aplicação sem widgets neste processo";
        // Folder named after the test, so the two tests of this fixture never share a database.
        pasta = runDir() / ("demo-tela-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(pasta);  // a repeated run starts afresh
        copiarDemo(pasta);
        auto cfg = sandbox::SandboxConfig::fromInstallation(pasta);
        cfg.caFile = pasta / "sandbox-ca.pem";
        const db::Timestamp agora = db::Timestamp::now();
        Json lista = Json::array(), detalhes = Json::array(), pagamentos = Json::array();
        for (int i = 0; i < kPedidos; ++i) {
            // Numbers TELA100000 to TELA100059; the checks below find them with "starting with
            // 'TELA'".
            const std::string sn = "TELA" + std::to_string(100000 + i);
            std::vector<ItemShopee> itens;
            // Three sizes of one unit each: the 3 units every written order must hold.
            for (const char* tam : {"38", "39", "40"}) {
                ItemShopee it;
                it.itemId = "990001";
                it.itemSku = "1001";
                it.modelSku = std::string("1001-001-") + tam;
                it.qtde = 1;
                it.preco = 199.9;
                itens.push_back(it);
            }
            // Yesterday plus i seconds, so every order has its own update time and they come in a
            // fixed order (i = 59 is 59 s after i = 0).
            const long long quando = agora.addDays(-1).toUnix() + i;
            lista.push_back({{"order_sn", sn}, {"update_time", quando}});
            detalhes.push_back(sandbox::detalheShopee(sn, quando, itens));
            pagamentos.push_back(sandbox::pagamentoShopee(sn, itens));
        }
        // These three collections replace whatever the installation's sandbox configuration held.
        cfg.initialState["collections"] = {
            {"pedidos_shopee", lista}, {"detalhes_shopee", detalhes}, {"pagamentos_shopee", pagamentos}};
        sb = std::make_unique<sandbox::Sandbox>(cfg);
        sb->start();
        sb->gravarEnderecos(pasta);
        dm = std::make_unique<db::TdmPrinc>(db::TInstalacao(pasta), sink, db::sessaoLocal("DEMO", true));
        frm = std::make_unique<ui::TfrmAtuPedidos>(*dm, sink, servico);
        frm->resize(1366, 700);
        frm->show();
        esperarTela(*frm);
        // A fatal failure in SetUp ends the test before its body runs.
        ASSERT_TRUE(frm->selecionarPerfil(1));
        esperarTela(*frm);
    }
    void TearDown() override
    {
        frm.reset();
        processarEventos();
        dm.reset();
        if (sb) sb->stop();
    }

    /// Whole orders only: every written row has its ERP order with its three
    /// units, every ERP order its written row.
    std::int64_t verificarPedidosInteiros()
    {
        SinkGravador s;
        // A second data module with its own connection, so the check sees only what was committed
        // and not the screen's session.
        db::TdmPrinc outro(db::TInstalacao(pasta), s);
        db::Attachment& att = outro.fdConKVR();
        EXPECT_EQ(contar(att, "select count(*) from E_PEDIDOS E where E.NUM_PEDVENDA_PE starting with 'EC' and not "
                              "exists (select 1 from PEDVENDA P where P.NUM_PV = E.NUM_PEDVENDA_PE)"),
                  0);
        EXPECT_EQ(contar(att, "select count(*) from PEDVENDA P where P.NUM_PV starting with 'EC' and P.NUMPEDCLI_PV "
                              "starting with 'TELA' and (select sum(G.QTPED_IT) from ITENSPVGRADE G where G.PEDIDO_IT = "
                              "P.NUM_PV) is distinct from 3"),
                  0);
        EXPECT_EQ(contar(att, "select count(*) from PEDVENDA P where P.NUMPEDCLI_PV starting with 'TELA' and not exists "
                              "(select 1 from E_PEDIDOS E where E.NUM_PEDVENDA_PE = P.NUM_PV)"),
                  0);
        // Written orders counted from the staged rows' side; the three checks above make this the
        // same number as on the ERP side.
        return contar(att, "select count(*) from E_PEDIDOS where NUM_PEDIDO_PE starting with 'TELA' and "
                           "NUM_PEDVENDA_PE starting with 'EC'");
    }
};

TEST_F(ImportacaoNaTela, CancelarParaEntrePedidosComATelaRespondendo)
{
    // Every settlement takes a while, so the run lasts long enough to be cancelled.
    sandbox::Fault lento;
    // 120 ms on every settlement call: the 60 orders need at least 7.2 s from the delay alone,
    // ample time to cancel.
    lento.path = "/norvikmp/index.php/pagamento/detalhe";
    lento.latencyMs = 120;
    sb->fault(lento);

    int batidas = 0, linhasNaGrade = 0;
    bool concluiu = false, okFinal = true;
    // Ticks every 20 ms on the screen's thread; they only grow if the event loop keeps running
    // during the import.
    QTimer relogio;
    QObject::connect(&relogio, &QTimer::timeout, [&] { ++batidas; });
    relogio.start(20);
    QObject::connect(frm.get(), &ui::TTelaOperacao::execucaoConcluida, [&](bool ok) {
        concluiu = true;
        okFinal = ok;
    });
    // Cancelled from the screen as soon as the first written order shows.
    auto cancelar = QObject::connect(&frm->trabalho(), &ui::TTrabalho::linhasEntregues, [&](const ui::TLinhasEntregues&) {
        linhasNaGrade = frm->fdQryEPed().rowCount();
        if (!frm->btnCancelar()->isEnabled()) return;
        capturar(*frm, "tela_pedidos_processando");
        frm->btnCancelar()->click();
    });

    frm->btnImportar()->click();
    // Checked right after the click, before any event runs: the run is already marked and the
    // other buttons are off.
    ASSERT_TRUE(frm->emExecucao());
    EXPECT_FALSE(frm->btnImportar()->isEnabled());
    EXPECT_FALSE(frm->btnPesquisar()->isEnabled());
    EXPECT_TRUE(frm->pnlProcessamento()->isVisible());
    EXPECT_EQ(frm->lblProcessamento()->text(), "Aguarde, Buscando os pedidos...");
    // Baseline so only ticks during the run count.
    const int batidasAntes = batidas;
    ASSERT_TRUE(esperarAte([&] { return concluiu; }, 120000));
    // The window went on processing its events while the worker ran.
    EXPECT_GT(batidas - batidasAntes, 5);
    EXPECT_TRUE(okFinal);
    EXPECT_GE(linhasNaGrade, 1);
    EXPECT_FALSE(frm->pnlProcessamento()->isVisible());
    EXPECT_TRUE(frm->btnImportar()->isEnabled());
    EXPECT_TRUE(frm->btnPesquisar()->isEnabled());
    EXPECT_TRUE(temMensagem(sink, "Importação interrompida a pedido do operador."));

    // At least the order shown before the cancel, and fewer than all 60.
    const std::int64_t escritos = verificarPedidosInteiros();
    EXPECT_GE(escritos, 1);
    EXPECT_LT(escritos, kPedidos) << "the run was not interrupted before the end";
    // The grid shows each order the run reached with its outcome.
    int importadosNaGrade = 0;
    // Each match adds 1; the orders marked imported on the grid must equal the orders actually
    // written.
    for (const auto& r : coluna(*frm, "RESULTADO")) importadosNaGrade += r == orders::kResultadoImportado;
    EXPECT_EQ(importadosNaGrade, escritos);

    // The next import writes the rest, each order once.
    QObject::disconnect(cancelar);
    sb->clearFaults();
    // okFinal is still set by the lambda connected above; only the done flag needs resetting.
    concluiu = false;
    frm->btnImportar()->click();
    ASSERT_TRUE(esperarAte([&] { return concluiu; }, 120000));
    EXPECT_TRUE(okFinal);
    EXPECT_EQ(verificarPedidosInteiros(), kPedidos);
    // The grid holds the orders this import wrote, each once.
    EXPECT_EQ(frm->fdQryEPed().rowCount(), kPedidos - escritos);
    EXPECT_TRUE(temMensagem(sink, "Processamento finalizado. Verifique os pedidos para possíveis erros."));
    capturar(*frm, "tela_pedidos_importacao");
}

TEST_F(ImportacaoNaTela, FecharATelaNoMeioCancelaEEspera)
{
    sandbox::Fault lento;
    lento.path = "/norvikmp/index.php/pagamento/detalhe";
    lento.latencyMs = 120;
    sb->fault(lento);
    // Set by the first delivery of rows, which means the import is under way.
    bool primeira = false;
    QObject::connect(&frm->trabalho(), &ui::TTrabalho::linhasEntregues,
                     [&](const ui::TLinhasEntregues&) { primeira = true; });
    frm->btnImportar()->click();
    ASSERT_TRUE(esperarAte([&] { return primeira; }, 120000));
    // Closing waits for the order in hand; nothing on the worker waits for the screen.
    frm->close();
    EXPECT_TRUE(frm->trabalho().cancelado());
    frm.reset();
    processarEventos();
    const std::int64_t escritos = verificarPedidosInteiros();
    // Only fewer than all is required: how many were written depends on when the close arrived.
    EXPECT_LT(escritos, kPedidos);
}

}  // namespace

namespace {

// ---- The demo as the operator meets it: its orders of every marketplace
// imported from the screen, and its failing order on the errors screen.

struct DemoNaTela : ::testing::Test {
    fs::path pasta;
    SinkGravador sink;
    std::unique_ptr<sandbox::Sandbox> sb;
    std::unique_ptr<db::TdmPrinc> dm;
    const orders::TServicoPedidos servico = engine::servicoPedidos();

    void SetUp() override
    {
        if (!garantirAplicacaoWidgets()) GTEST_SKIP() << "Já existe uma aplicação sem widgets neste processo";
        pasta = runDir() / "demo-telas";
        fs::remove_all(pasta);  // a repeated run starts afresh
        copiarDemo(pasta);
        auto cfg = sandbox::SandboxConfig::fromInstallation(pasta);
        cfg.caFile = pasta / "sandbox-ca.pem";
        // The demonstration orders are generated from the current clock, so their dates stay
        // inside the screen's default range.
        cfg.initialState["collections"] = sandbox::pedidosDemonstracao(sandbox::Clock::now())["collections"];
        sb = std::make_unique<sandbox::Sandbox>(cfg);
        sb->start();
        sb->gravarEnderecos(pasta);
        dm = std::make_unique<db::TdmPrinc>(db::TInstalacao(pasta), sink, db::sessaoLocal("DEMO", true));
    }
    void TearDown() override
    {
        // The screens are locals in these tests and are already gone here; events are processed
        // before the database and services go away.
        processarEventos();
        dm.reset();
        if (sb) sb->stop();
    }
};

TEST_F(DemoNaTela, ImportaOsPedidosDeCadaMarketplaceEMostraOErro)
{
    ui::TfrmAtuPedidos frm(*dm, sink, servico);
    frm.resize(1366, 700);
    frm.show();
    esperarTela(frm);
    // Profile and the orders its import shows (the Shopee ones with the writer's outcome).
    const std::pair<int, std::vector<std::string>> casos[] = {
        {1, {"261201DEMO0001", "261202DEMO0002", "261203DEMO0003"}},
        {2, {"GSHDEMO0000001", "GSHDEMO0000002"}},
        {3, {"577000000000000001", "577000000000000002"}},
        {4, {"2000000000000003", "2000000000000100"}},
        {5, {"LASA-DEMO0001", "LASA-DEMO0002"}},
    };
    for (const auto& [perfil, numeros] : casos) {
        SCOPED_TRACE(perfil);
        ASSERT_TRUE(frm.selecionarPerfil(perfil));
        esperarTela(frm);
        bool concluiu = false, ok = false;
        // A connection per profile, disconnected after its run, so the captured locals of an ended
        // iteration are never written.
        auto c = QObject::connect(&frm, &ui::TTelaOperacao::execucaoConcluida, [&](bool r) {
            concluiu = true;
            ok = r;
        });
        // Cleared so a failure reports this profile's last message.
        sink.mensagens.clear();
        frm.btnImportar()->click();
        ASSERT_TRUE(esperarAte([&] { return concluiu; }, 120000));
        QObject::disconnect(c);
        EXPECT_TRUE(ok) << (sink.mensagens.empty() ? "" : sink.mensagens.back().texto);
        auto naGrade = coluna(frm, "NUM_PEDIDO_PE");
        std::sort(naGrade.begin(), naGrade.end());
        EXPECT_EQ(naGrade, numeros);
        // Only the Shopee profile has the writer's outcome checked on every row.
        if (perfil == 1) {
            for (const auto& r : coluna(frm, "RESULTADO")) EXPECT_EQ(r, orders::kResultadoImportado);
            EXPECT_TRUE(temMensagem(sink, "Processamento finalizado. Verifique os pedidos para possíveis erros."));
            capturar(frm, "demo_pedidos_shopee");
        }
    }
    // Closed before opening the errors screen, so the two never run at once.
    frm.close();

    ui::TfrmErrosPedidos erros(*dm, sink);
    erros.resize(1000, 600);
    erros.show();
    esperarTela(erros);
    ASSERT_TRUE(erros.selecionarPerfil(1));
    erros.Pesquisar();
    esperarTela(erros);
    // Of the demo's Shopee orders, exactly one fails, on one item.
    ASSERT_EQ(erros.erros().cdsPedidosErros.rowCount(), 1);
    EXPECT_EQ(erros.erros().cdsPedidosErros.value(0, "NUM_PEDIDO_PE").asString(), "261128DEMO0009");
    EXPECT_EQ(erros.itensVisiveis(), 1);
    EXPECT_EQ(erros.erros().cdsResumoErros.value(0, "SKU_ITEM").asString(), "9001-001-M");
    capturar(erros, "demo_erros");
}

// The screen's fulfilment operations run on its worker through the same
// dispatchers as the command line: the demo's invoiced Shopee orders, found
// by the filters the operation presets, get their invoices sent and then
// their ship requests, each outcome in its row.
TEST_F(DemoNaTela, EnviaAsNotasEGeraORastreioDosPedidosFaturados)
{
    ui::TfrmAtuPedidos frm(*dm, sink, servico);
    frm.resize(1366, 700);
    frm.show();
    esperarTela(frm);
    ASSERT_TRUE(frm.selecionarPerfil(1));
    esperarTela(frm);
    // Picks an operation, lets it preset its filters, searches, runs it and returns each order
    // number with its outcome text.
    auto executar = [&](const char* acao) {
        const int i = frm.cbAcao()->findText(QString::fromUtf8(acao));
        EXPECT_GE(i, 0) << acao;
        frm.cbAcao()->setCurrentIndex(i);
        emit frm.cbAcao()->activated(i);
        frm.Pesquisar();
        esperarTela(frm);
        bool concluiu = false, ok = false;
        auto c = QObject::connect(&frm, &ui::TTelaOperacao::execucaoConcluida, [&](bool r) {
            concluiu = true;
            ok = r;
        });
        frm.btnExecutar()->click();
        // Running right after the click, before any event is processed.
        EXPECT_TRUE(frm.emExecucao());
        EXPECT_TRUE(esperarAte([&] { return concluiu; }, 120000));
        QObject::disconnect(c);
        EXPECT_TRUE(ok) << (sink.mensagens.empty() ? "" : sink.mensagens.back().texto);
        std::map<std::string, std::string> r;
        // Both columns are read in the same grid order, so index k pairs a number with its
        // outcome.
        const auto numeros = coluna(frm, "NUM_PEDIDO_PE"), resultados = coluna(frm, "RESULTADO");
        for (std::size_t k = 0; k < numeros.size(); ++k) r[numeros[k]] = resultados[k];
        return r;
    };

    // "Enviar Dados NFe" finds the invoiced orders whose invoice was not sent.
    auto r = executar("Enviar Dados NFe");
    // The preset filter chose "Não" for NFe sent, the orders whose invoice has not gone yet.
    EXPECT_EQ(frm.cbNFeEnviada()->currentText(), QString::fromUtf8("Não"));
    EXPECT_EQ(r, (std::map<std::string, std::string>{{"261120DEMO0101", "Dados da NFe enviados."},
                                                     {"261120DEMO0102", "Dados da NFe enviados."}}));
    EXPECT_EQ(sb->collection("notas_enviadas").size(), 2u);
    capturar(frm, "demo_pedidos_enviar_nfe");

    // "Gerar Rastreio" takes the orders whose invoice went.
    r = executar("Gerar Rastreio");
    // Compared verbatim, leading space included.
    EXPECT_EQ(r["261120DEMO0102"], " Solicitada a geração do código de rastreio. Processando.");
    capturar(frm, "demo_pedidos_gerar_rastreio");
}

}  // namespace

namespace {

TEST_F(TelasPedidos, ItensDoPedidoERastreioDoVendedorTikTok)
{
    // The seller ships this order himself, the case where the items panel accepts a tracking code.
    encenar(kTiktok, 5, "TT-VENDEDOR", "2026-12-01 10:00:00", {{"PRIM_COD_CLASS_DEST_PE", "SELLER"}},
            {TelaErros::item("SKU-T", "7001", "V9", nullptr)});
    encenar(kShopee, 3, "SHP-ITENS", "2026-12-01 10:00:00", {},
            {TelaErros::item("SKU-S", "8001", "V1", nullptr), TelaErros::item("SKU-S2", "8002", "V2", nullptr)});
    // -1 items marks that the panel was never seen, distinct from a panel with no items.
    struct Visto {
        int itens = -1;
        bool somenteLeitura = false, gravar = false;
    };
    // The checks run from a 10 ms timer while Info is in progress; the timer acts once, when the
    // items have come and the panel shows.
    auto verItens = [](ui::TfrmAtuPedidos& f, std::function<void()> acao) {
        Visto v;
        bool visto = false;
        // The items are read on the worker; the panel opens once they came.
        QTimer relogio;
        QObject::connect(&relogio, &QTimer::timeout, [&] {
            // Acts only on the first tick that finds the panel showing.
            if (visto || !f.frmItens()->isShowing()) return;
            visto = true;
            v.itens = f.dbgItens()->model()->rowCount();
            v.somenteLeitura = f.edtRastreio()->isReadOnly();
            v.gravar = f.btnGravarItens()->isVisible();
            if (acao) acao();
            esperarTela(f);  // what the action started
            // Never left open, whatever the action did: the test would wait forever.
            if (f.frmItens()->isShowing()) f.frmItens()->Close();
        });
        relogio.start(10);
        f.Info();
        // Done only once the panel was seen and then closed again.
        EXPECT_TRUE(esperarAte([&] { return visto && !f.frmItens()->isShowing(); }, 60000));
        return v;
    };
    auto& f = abrir(kShopee);
    f.edtPedido()->setText("SHP-ITENS");
    f.Pesquisar();
    esperarTela(f);
    const Visto s = verItens(f, {});
    // Shopee's order: both items listed, tracking read-only, no save button.
    EXPECT_EQ(s.itens, 2);
    EXPECT_TRUE(s.somenteLeitura);
    EXPECT_FALSE(s.gravar);

    // The order the TikTok seller ships himself takes its tracking code here.
    ASSERT_TRUE(f.selecionarPerfil(kTiktok));
    esperarTela(f);
    f.edtPedido()->setText("TT-VENDEDOR");
    f.Pesquisar();
    esperarTela(f);
    const Visto t = verItens(f, [&] {
        f.edtRastreio()->setText("BR123456789");
        f.btnGravarItens()->click();
    });
    // The TikTok seller's order: editable tracking and a visible save button.
    EXPECT_EQ(t.itens, 1);
    EXPECT_FALSE(t.somenteLeitura);
    EXPECT_TRUE(t.gravar);
    // Saving closed the panel.
    EXPECT_FALSE(f.frmItens()->isShowing());
    db::Attachment& att = dm->fdConKVR();
    EXPECT_EQ(contar(att, "select count(*) from E_PEDIDOS where NUM_PEDIDO_PE = 'TT-VENDEDOR' and "
                          "TRACKING_NUMBER_PE = 'BR123456789'"),
              1);
    // The tracking change leaves exactly one LOG row for that field.
    EXPECT_EQ(contar(att, "select count(*) from LOG where ARQUIVO_LG = 'E_PEDIDOS' and CAMPO_LG = 'TRACKING_NUMBER_PE'"),
              1);
    // The grid row shows the saved code.
    EXPECT_EQ(coluna(f, "TRACKING_NUMBER_PE"), (std::vector<std::string>{"BR123456789"}));
}

TEST_F(TelasPedidos, ColunasEscolhidasValemNaProximaAbertura)
{
    auto& f = abrir(kShopee);
    const int email = f.modelo()->columnOf("EMAIL_CLI_PE");
    ASSERT_FALSE(f.dbgPedidos()->isColumnHidden(email));
    // Queued before the click so it runs once the column dialog is up: unchecks "Email Cliente",
    // saves and closes the dialog if the save left it open.
    QTimer::singleShot(0, [&] {
        auto* lista = f.frmColunas()->dialog()->findChild<QListWidget*>(QStringLiteral("lstColunas"));
        for (int i = 0; lista && i < lista->count(); ++i)
            if (lista->item(i)->text() == QStringLiteral("Email Cliente")) lista->item(i)->setCheckState(Qt::Unchecked);
        for (auto* b : f.frmColunas()->dialog()->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Gravar")) b->click();
        if (f.frmColunas()->isShowing()) f.frmColunas()->Close();
    });
    // The column button has no name to look up, so it is found by its tooltip.
    for (auto* b : f.findChildren<ui::TVQButton*>())
        if (b->toolTip() == QStringLiteral("Colunas da grade")) b->click();
    EXPECT_TRUE(f.dbgPedidos()->isColumnHidden(email));
    f.close();
    // Closing stores the chosen columns in a file named after the form and the grid.
    EXPECT_TRUE(fs::exists(inst.pasta / "ConfigNorvikMP" / "frmAtuPedidos.dbgPedidos.col"));
    // A new screen reads that file; the column index is the same since the model's layout does not
    // change.
    auto& outra = abrir(kShopee);
    EXPECT_TRUE(outra.dbgPedidos()->isColumnHidden(email));
}

}  // namespace

namespace {

// The search runs on the screen's worker: the call returns at once with its
// button disabled and the rows come queued; a search that fails is told by
// the screen, and the button comes back all the same.
TEST_F(TelasPedidos, PesquisaRodaNoTrabalhadorEDevolveOBotaoTambemNaFalha)
{
    encenar(kShopee, 3, "SHP-TRABALHO", "2026-12-01 10:00:00");
    auto& f = abrir(kShopee);
    f.edtPedido()->setText("SHP-TRABALHO");
    // Returns at once: the run is marked and the button is off before any row was read.
    f.Pesquisar();
    EXPECT_TRUE(f.emExecucao());
    EXPECT_FALSE(f.btnPesquisar()->isEnabled());
    EXPECT_FALSE(f.aberto()) << "nothing read on the screen's thread";
    esperarTela(f);
    EXPECT_TRUE(f.btnPesquisar()->isEnabled());
    EXPECT_EQ(coluna(f, "NUM_PEDIDO_PE"), (std::vector<std::string>{"SHP-TRABALHO"}));

    // The worker's own connection cannot be opened.
    inst.conexao("BD-KVR", "CHAVE", "9");
    sink.mensagens.clear();
    f.Pesquisar();
    esperarTela(f);
    EXPECT_TRUE(f.btnPesquisar()->isEnabled());
    EXPECT_FALSE(f.aberto());
    // Exactly one message, an error, whose text starts with the prefix (rfind at position 0 is a
    // prefix test).
    ASSERT_EQ(sink.mensagens.size(), 1u);
    EXPECT_EQ(sink.mensagens[0].icone, TIconeMensagem::Erro);
    EXPECT_EQ(sink.mensagens[0].texto.rfind("Falha ao carregar o arquivo de configurações: BD-KVR", 0), 0u)
        << sink.mensagens[0].texto;
}

}  // namespace
