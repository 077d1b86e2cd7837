// Widget tests of the shared user-interface components, run offscreen.
#include "components/ColumnLayout.h"
#include "components/Recursos.h"
#include "components/TDataSetModel.h"
#include "components/TVQButton.h"
#include "components/TVQComboBox.h"
#include "components/TVQImageList.h"
#include "components/TVQPanelForm.h"
#include "database/MemDataSet.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace nmp::ui;
namespace db = nmp::db;

namespace {

// The shared test main may not have made an application; widgets need one.
// It is never destroyed: other suites may still hold widgets at exit.
bool garantirAplicacao()
{
    // Only the first call creates the application; later calls reuse it. The offscreen platform is
    // set only when the environment names none, so a run can still choose a real display.
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // argc and argv are static because QApplication keeps references to them for its whole
        // lifetime. Here that lifetime is the rest of the process.
        static int argc = 1;
        static char nome[] = "norvikmp_tests";
        static char* argv[] = {nome, nullptr};
        new QApplication(argc, argv);
        // Resources are registered once, right after the application exists and before any widget
        // asks for an icon.
        inicializarRecursos();
    }
    // Returns false when the existing application is a QCoreApplication or QGuiApplication without
    // widget support. SetUp then skips the test rather than crashing on widget creation.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Every suite in this file aliases this fixture. Each TEST_F therefore starts by making sure a
// widget application exists.
class Componentes : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!garantirAplicacao()) GTEST_SKIP() << "Já existe uma aplicação sem widgets neste processo";
    }
};

// Normalises to ARGB32. Images from different sources then compare pixel by pixel, and qAlpha
// reads a real alpha channel.
QImage argb(const QImage& i) { return i.convertToFormat(QImage::Format_ARGB32); }

QImage imagemLisa(QColor cor, int largura = 16, int altura = 16)
{
    QImage i(largura, altura, QImage::Format_ARGB32);
    i.fill(cor);
    return i;
}

// Counts pixels whose alpha is above 64 of 255, so faint anti-aliased edges do not count. A 16x16
// icon has 256 pixels, and the standard-list test wants more than 25 of them.
int pixelsVisiveis(const QImage& imagem)
{
    const QImage i = argb(imagem);
    int n = 0;
    for (int y = 0; y < i.height(); ++y)
        for (int x = 0; x < i.width(); ++x) n += qAlpha(i.pixel(x, y)) > 64;
    return n;
}

// Renders the button's icon at 16x16 and normalises it, so it can be compared with the list's
// image for the same name.
QImage imagemDoBotao(const QAbstractButton& b) { return argb(b.icon().pixmap(QSize(16, 16)).toImage()); }

/// Screenshots for a person to look at; their folder comes from the
/// environment so a run can keep them apart.
QString arquivoDeImagem(const QString& nome)
{
    // Falls back to the system temp folder when NORVIKMP_TEST_SCREENSHOTS is not set.
    const QString pasta = qEnvironmentVariable("NORVIKMP_TEST_SCREENSHOTS", QDir::tempPath());
    return QDir(pasta).filePath(nome);
}

}  // namespace

// --- TVQImageList --------------------------------------------------------------

using ComponentesImageList = Componentes;

TEST_F(ComponentesImageList, PadraoTemUmIconeProprioDe16PorAcao)
{
    // Every action name must be present, be 16x16, be visibly drawn and differ from every earlier
    // name. Two actions sharing one drawing fail here.
    const QStringList acoes = {"incluir",  "alterar",   "excluir",   "gravar",    "cancelar", "pesquisar",
                               "atualizar", "importar", "exportar",  "imprimir",  "fechar",   "confirmar",
                               "enviar",   "etiqueta",  "configurar", "log",      "ajuda"};
    TVQImageList* lista = TVQImageList::standard();
    ASSERT_NE(lista, nullptr);
    std::vector<QImage> vistas;
    for (const QString& acao : acoes) {
        SCOPED_TRACE(acao.toStdString());
        ASSERT_TRUE(lista->contains(acao));
        const QImage img = lista->image(acao);
        EXPECT_EQ(img.size(), QSize(16, 16));
        EXPECT_GT(pixelsVisiveis(img), 25) << "ícone vazio ou quase";
        // Compares each image with all earlier ones, which for 17 names makes 136 comparisons.
        for (const QImage& outra : vistas) EXPECT_NE(argb(img), argb(outra)) << "dois nomes com o mesmo desenho";
        vistas.push_back(img);
    }
}

TEST_F(ComponentesImageList, NomesSemDiferencaDeMaiusculas)
{
    // A private list, so the changed signal can be counted from its first add.
    TVQImageList lista;
    int mudancas = 0;
    QObject::connect(&lista, &TVQImageList::changed, [&] { ++mudancas; });
    lista.addImage("Gravar", imagemLisa(Qt::red));
    lista.addImage("fechar", imagemLisa(Qt::green));

    // Lookup ignores case and surrounding spaces. Indices follow insertion order: "Gravar" is 0
    // and "fechar" is 1.
    EXPECT_EQ(lista.indexOf("GRAVAR"), 0);
    EXPECT_EQ(lista.indexOf(" gravar "), 0);
    EXPECT_EQ(lista.indexOf("Fechar"), 1);
    EXPECT_EQ(lista.indexOf("salvar"), -1);
    // An unknown name gives index -1, a null icon and a null image, not an exception.
    EXPECT_TRUE(lista.icon("salvar").isNull());
    EXPECT_TRUE(lista.image("salvar").isNull());
    // Pixel (5, 5) lies inside the flat image, so its colour tells which image the name found.
    EXPECT_EQ(argb(lista.image("gRaVaR")).pixel(5, 5), QColor(Qt::red).rgba());

    // The same name in another case replaces the image and keeps the first spelling.
    lista.addImage("GRAVAR", imagemLisa(Qt::blue));
    EXPECT_EQ(lista.count(), 2);
    EXPECT_EQ(lista.names(), QStringList({"Gravar", "fechar"}));
    EXPECT_EQ(argb(lista.image("gravar")).pixel(5, 5), QColor(Qt::blue).rgba());
    // Three adds gave three changed signals, so replacing an image counts as a change too.
    EXPECT_EQ(mudancas, 3);
}

TEST_F(ComponentesImageList, ImagemDeOutroTamanhoCabeEm16SemDeformar)
{
    TVQImageList lista;
    lista.addImage("largo", imagemLisa(Qt::red, 32, 16));
    const QImage i = argb(lista.image("largo"));
    ASSERT_EQ(i.size(), QSize(16, 16));
    // 32 x 16 becomes 16 x 8, centred: rows 4 to 11 painted, the rest clear.
    EXPECT_EQ(qAlpha(i.pixel(8, 1)), 0);
    // Worked case: 32x16 scaled to fit 16 becomes 16x8, leaving (16 - 8) / 2 = 4 clear rows above
    // and below. Row 1 and row 14 fall in those bands, and row 7 falls in the painted band.
    EXPECT_EQ(qAlpha(i.pixel(8, 14)), 0);
    EXPECT_EQ(i.pixel(8, 7), QColor(Qt::red).rgba());
}

TEST_F(ComponentesImageList, EntradasInvalidasFalham)
{
    TVQImageList lista;
    // A blank name and a null image both throw std::invalid_argument before anything is stored.
    EXPECT_THROW(lista.addImage("  ", imagemLisa(Qt::red)), std::invalid_argument);
    EXPECT_THROW(lista.addImage("vazia", QImage()), std::invalid_argument);
    try {
        lista.addFile("sumido", "/nao/existe/sumido.png");
        FAIL() << "sem exceção";
    } catch (const std::runtime_error& e) {
        // A missing file throws std::runtime_error whose text carries the path.
        EXPECT_NE(std::string(e.what()).find("/nao/existe/sumido.png"), std::string::npos) << e.what();
    }
    // None of the failed adds left an entry behind.
    EXPECT_EQ(lista.count(), 0);
}

// --- TVQButton -----------------------------------------------------------------

using ComponentesButton = Componentes;

TEST_F(ComponentesButton, IconeDaAcaoSegueNomeELista)
{
    // Heap-allocated so it can be deleted mid-test. The button does not own the list.
    auto* lista = new TVQImageList;
    lista->addImage("incluir", imagemLisa(Qt::green));
    lista->addImage("excluir", imagemLisa(Qt::red));
    TVQButton botao;
    botao.setImages(lista);

    botao.setActionName("INCLUIR");
    // The action name is matched without regard to case, as in the list itself.
    EXPECT_EQ(imagemDoBotao(botao), argb(lista->image("incluir")));
    botao.setActionName("Excluir");
    EXPECT_EQ(imagemDoBotao(botao), argb(lista->image("excluir")));

    botao.setActionName("gravar");
    EXPECT_TRUE(botao.icon().isNull()) << "ação sem imagem não deve mostrar ícone";
    lista->addImage("Gravar", imagemLisa(Qt::blue));
    // The icon follows an image added to the list after the action name was set.
    EXPECT_EQ(imagemDoBotao(botao), argb(lista->image("gravar"))) << "imagem acrescentada depois";

    delete lista;
    // After the list is deleted, the button clears its pointer and icon. It does not fall back to
    // the standard list.
    EXPECT_EQ(botao.images(), nullptr);
    EXPECT_TRUE(botao.icon().isNull());
    botao.setActionName("incluir");
    EXPECT_TRUE(botao.icon().isNull()) << "lista destruída não volta a ser a padrão";
}

TEST_F(ComponentesButton, SemListaUsaOsIconesDoPrograma)
{
    // Built with text and action name and given no list, the button uses the standard list and a
    // 16x16 icon size.
    TVQButton botao("Gravar", "Gravar");
    EXPECT_EQ(botao.text(), "Gravar");
    EXPECT_EQ(botao.images(), TVQImageList::standard());
    EXPECT_EQ(imagemDoBotao(botao), argb(TVQImageList::standard()->image("gravar")));
    EXPECT_EQ(botao.iconSize(), QSize(16, 16));

    // A list of its own, then back to the standard one.
    TVQImageList propria;
    propria.addImage("gravar", imagemLisa(Qt::magenta));
    botao.setImages(&propria);
    EXPECT_EQ(imagemDoBotao(botao), argb(propria.image("gravar")));
    // Passing nullptr explicitly restores the standard list, unlike a deleted list.
    botao.setImages(nullptr);
    EXPECT_EQ(imagemDoBotao(botao), argb(TVQImageList::standard()->image("gravar")));
}

// --- TVQComboBox ---------------------------------------------------------------

using ComponentesComboBox = Componentes;

TEST_F(ComponentesComboBox, ValorDoItemSelecionado)
{
    const QStringList itens = {"Todos", "Não programado", "Faturado"};
    struct Caso {
        const char* nome;
        QStringList valores;
        int indice;
        std::optional<QString> valor;  // nullopt: must fail
    };
    // The rules the rows cover are these. Index -1 gives an empty string whatever the values.
    // Values beyond the item count are ignored. An empty declared value is returned as is. An
    // index with no matching value throws.
    const std::vector<Caso> casos = {
        {"nenhum selecionado", {"*", "N", "F"}, -1, QString()},
        {"primeiro", {"*", "N", "F"}, 0, QString("*")},
        {"com acento no texto", {"*", "N", "F"}, 1, QString("N")},
        {"valores a mais", {"*", "N", "F", "X"}, 2, QString("F")},
        {"valor vazio declarado", {"*", "", "F"}, 1, QString("")},
        {"lista de valores curta", {"*", "N"}, 2, std::nullopt},
        {"nenhum valor", {}, 0, std::nullopt},
        {"curta mas nada selecionado", {}, -1, QString()},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TVQComboBox cb;
        cb.setItems(itens);
        cb.setValues(c.valores);
        cb.setCurrentIndex(c.indice);
        if (c.valor) {
            EXPECT_EQ(cb.SelectedValue(), *c.valor);
        } else {
            try {
                cb.SelectedValue();
                ADD_FAILURE() << "sem exceção";
            } catch (const std::runtime_error& e) {
                // e.what() is UTF-8, and the message ends with the selected item's text. For index
                // 2 that text is "Faturado".
                EXPECT_EQ(QString::fromUtf8(e.what()), "Valor não encontrado para o item " + itens[c.indice]);
            }
        }
    }
}

TEST_F(ComponentesComboBox, SelecionaPorValor)
{
    TVQComboBox cb;
    cb.setItems({"Todos", "PDF", "ZPL", "ZPL com Itens", "Outro"});
    EXPECT_EQ(cb.Items(), QStringList({"Todos", "PDF", "ZPL", "ZPL com Itens", "Outro"}));
    EXPECT_EQ(cb.currentIndex(), -1) << "setItems não escolhe item";
    cb.setValues({"*", "PDF", "ZPL", "ZPLI"});

    // selectValue matches case-sensitively, selects that item and returns true. The miss below
    // returns false and also clears the selection to -1.
    EXPECT_TRUE(cb.selectValue("ZPLI"));
    EXPECT_EQ(cb.currentText(), "ZPL com Itens");
    EXPECT_EQ(cb.SelectedValue(), "ZPLI");
    EXPECT_FALSE(cb.selectValue("zpli")) << "valores comparam exatamente";
    EXPECT_EQ(cb.currentIndex(), -1);
    // With nothing selected, SelectedValue returns an empty string instead of throwing.
    EXPECT_EQ(cb.SelectedValue(), "");
    // "Outro" has no entry in the four values, and asking for "" does not select it.
    EXPECT_FALSE(cb.selectValue("")) << "o item sem valor não tem valor vazio";
}

TEST_F(ComponentesComboBox, ItensAcrescentadosComValor)
{
    TVQComboBox cb;
    cb.addItem("Sem valor");  // a plain QComboBox item: no value of its own
    cb.addItemValue("Sim", "S");
    cb.addItemValue("Não", "N");
    // A plain addItem leaves an empty value in its slot. Values therefore stays aligned with item
    // indices.
    EXPECT_EQ(cb.Values(), QStringList({"", "S", "N"}));
    EXPECT_TRUE(cb.selectValue("N"));
    EXPECT_EQ(cb.currentText(), "Não");
    EXPECT_TRUE(cb.selectValue("S"));
    EXPECT_EQ(cb.currentIndex(), 1);
}

// --- TVQPanelForm ----------------------------------------------------------------

namespace {

/// A screen with a thread-log dialog laid out on a design panel.
struct TelaComPainel {
    // Only the screen is owned here. Every other member is a raw pointer kept alive by the Qt
    // parent chain under it.
    std::unique_ptr<QWidget> tela = std::make_unique<QWidget>();
    TVQDesignPanel* painel = nullptr;
    QPlainTextEdit* memo = nullptr;
    QLabel* aviso = nullptr;  // hidden by the screen: stays hidden in the window
    TVQButton* btnAtualizar = nullptr;
    TVQButton* btnFechar = nullptr;
    TVQPanelForm* form = nullptr;

    TelaComPainel()
    {
        tela->setWindowTitle("Tela");
        tela->setGeometry(100, 80, 600, 400);
        // The panel is a child of the screen. The memo, label, buttons and layout are children of
        // the panel.
        painel = new TVQDesignPanel(tela.get());
        auto* layout = new QVBoxLayout(painel);
        memo = new QPlainTextEdit(painel);
        memo->setReadOnly(true);
        QFont f(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // A fixed-width family list, used by the log screenshot below.
        f.setFamilies({"Courier New", "DejaVu Sans Mono"});
        memo->setFont(f);
        layout->addWidget(memo);
        aviso = new QLabel("Arquivo não encontrado", painel);
        aviso->hide();
        layout->addWidget(aviso);
        auto* botoes = new QHBoxLayout;
        botoes->addStretch();
        btnAtualizar = new TVQButton("Atualizar", "atualizar", painel);
        btnFechar = new TVQButton("Fechar", "fechar", painel);
        botoes->addWidget(btnAtualizar);
        botoes->addWidget(btnFechar);
        layout->addLayout(botoes);
        // The form is made after the panel's content exists. Its parent becomes the screen, as one
        // test checks.
        form = new TVQPanelForm(painel);
        form->setCaption("Log - Thread");
        // Clicking btnFechar is to close the window with Rejected.
        form->setModalResult(btnFechar, QDialog::Rejected);
        // The screen is shown last. The panel must stay hidden even so.
        tela->show();
    }

    bool widgetsNoPainel() const
    {
        // Holds after a close: the memo and the close button are back under the panel, and the
        // panel again has a layout containing the memo.
        return memo->parentWidget() == painel && btnFechar->parentWidget() == painel &&
               painel->layout() && painel->layout()->indexOf(memo) >= 0;
    }
};

}  // namespace

using ComponentesPanelForm = Componentes;

TEST_F(ComponentesPanelForm, PainelNuncaApareceNaTela)
{
    TelaComPainel t;
    EXPECT_TRUE(t.tela->isVisible());
    // The design panel only holds widgets for the form. It stays invisible even though its parent
    // screen is shown.
    EXPECT_FALSE(t.painel->isVisible());
    EXPECT_FALSE(t.memo->isVisible());
    EXPECT_EQ(t.form->parent(), t.tela.get()) << "o formulário pertence à tela dona do painel";
}

TEST_F(ComponentesPanelForm, ShowLevaOsWidgetsParaAJanelaECloseDevolve)
{
    TelaComPainel t;
    t.memo->setPlainText("linha 1");
    int mostrado = 0;
    std::vector<int> fechado;
    QObject::connect(t.form, &TVQPanelForm::shown, [&] { ++mostrado; });
    QObject::connect(t.form, &TVQPanelForm::closed, [&](int r) { fechado.push_back(r); });

    // Show moves the panel's widgets and layout into a new non-modal dialog titled with the
    // caption. The shown signal fires once.
    t.form->Show();
    QDialog* janela = t.form->dialog();
    ASSERT_NE(janela, nullptr);
    EXPECT_TRUE(t.form->isShowing());
    EXPECT_TRUE(janela->isVisible());
    EXPECT_TRUE(janela->isWindow());
    EXPECT_EQ(janela->windowTitle(), "Log - Thread");
    EXPECT_EQ(janela->windowModality(), Qt::NonModal);
    EXPECT_EQ(t.memo->window(), janela);
    EXPECT_TRUE(t.memo->isVisible());
    EXPECT_TRUE(t.btnAtualizar->isVisible());
    EXPECT_FALSE(t.aviso->isVisible()) << "o que a tela ocultou continua oculto";
    // The layout moves with the widgets, so the panel is left with none until Close.
    EXPECT_EQ(t.painel->layout(), nullptr);
    EXPECT_FALSE(t.painel->isVisible());
    EXPECT_EQ(mostrado, 1);

    t.form->Show();  // already shown: no second window, no second signal
    EXPECT_EQ(t.form->dialog(), janela);
    EXPECT_EQ(mostrado, 1);

    // Closes through the modal result set on this button. The widgets and layout return to the
    // panel, and closed carries Rejected.
    t.btnFechar->click();
    EXPECT_FALSE(t.form->isShowing());
    EXPECT_FALSE(janela->isVisible());
    EXPECT_TRUE(t.widgetsNoPainel());
    EXPECT_FALSE(t.painel->isVisible());
    EXPECT_EQ(fechado, std::vector<int>{QDialog::Rejected});

    // Showing again finds the same widgets with what they held.
    t.form->Show();
    EXPECT_EQ(t.memo->window(), t.form->dialog());
    EXPECT_EQ(t.memo->toPlainText(), "linha 1");
    EXPECT_TRUE(t.memo->isVisible());
    // Close's code is what result() reports and what closed carries.
    t.form->Close(7);
    EXPECT_EQ(t.form->result(), 7);
    EXPECT_EQ(fechado, (std::vector<int>{QDialog::Rejected, 7}));
    EXPECT_TRUE(t.widgetsNoPainel());
    t.form->Close(8);  // not shown: nothing
    EXPECT_EQ(fechado.size(), 2u);
}

TEST_F(ComponentesPanelForm, ShowModalDevolveOResultado)
{
    struct Caso {
        const char* nome;
        std::function<void(TelaComPainel&)> fechar;
        int esperado;
    };
    const std::vector<Caso> casos = {
        {"botão com resultado", [](TelaComPainel& t) { t.btnFechar->click(); }, QDialog::Rejected},
        {"botão de confirmação",
         [](TelaComPainel& t) {
             t.form->setModalResult(t.btnAtualizar, QDialog::Accepted);
             t.btnAtualizar->click();
         },
         QDialog::Accepted},
        {"Close com código próprio", [](TelaComPainel& t) { t.form->Close(42); }, 42},
        {"operador fecha a janela", [](TelaComPainel& t) { t.form->dialog()->close(); }, QDialog::Rejected},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TelaComPainel t;
        bool viuDentro = false;
        bool modal = false;
        QTimer acao;
        acao.setSingleShot(true);
        // The timer fires inside ShowModal's event loop. The lambda therefore sees the dialog
        // while it is modal and then closes it.
        QObject::connect(&acao, &QTimer::timeout, [&] {
            viuDentro = t.memo->window() == t.form->dialog() && t.memo->isVisible();
            modal = t.form->dialog()->isModal();
            c.fechar(t);
        });
        // An interval of 0 runs the action on the modal loop's first pass.
        acao.start(0);
        // Leaves a test that would block forever.
        QTimer socorro;
        socorro.setSingleShot(true);
        // After 10 s the dialog ends with -99, which matches no row. A hang thus becomes a failed
        // expectation instead of a stuck run.
        QObject::connect(&socorro, &QTimer::timeout, [&] { t.form->dialog()->done(-99); });
        socorro.start(10000);

        // The row where the operator closes the window expects Rejected, so closing the window
        // counts as a rejection.
        EXPECT_EQ(t.form->ShowModal(), c.esperado);
        EXPECT_TRUE(viuDentro);
        EXPECT_TRUE(modal);
        EXPECT_FALSE(t.form->isShowing());
        EXPECT_TRUE(t.widgetsNoPainel());
    }
}

TEST_F(ComponentesPanelForm, ModalJaVisivelFalha)
{
    TelaComPainel t;
    // setModal before Show gives an application-modal window. ShowModal on a form already showing
    // then throws std::logic_error and leaves it open.
    t.form->setModal(true);
    t.form->Show();
    EXPECT_EQ(t.form->dialog()->windowModality(), Qt::ApplicationModal);
    EXPECT_THROW(t.form->ShowModal(), std::logic_error);
    EXPECT_TRUE(t.form->isShowing());
    t.form->Close();
}

TEST_F(ComponentesPanelForm, PosicaoDaJanela)
{
    const QRect tela = QGuiApplication::primaryScreen()->availableGeometry();
    struct Caso {
        const char* nome;
        TVQPosition posicao;
        bool donoVisivel;
        QPoint esperado;  // top-left of a 300 x 200 window over a 600 x 400 owner at (100, 80)
    };
    // Worked case: the owner is at (100, 80) with size 600x400 and the window is 300x200. x = 100
    // + (600 - 300) / 2 = 250 and y = 80 + (400 - 200) / 2 = 180. A hidden owner falls back to the
    // screen centre.
    const std::vector<Caso> casos = {
        {"centro do dono", TVQPosition::poOwnerFormCenter, true, {250, 180}},
        {"dono oculto vai ao centro da tela", TVQPosition::poOwnerFormCenter, false,
         {tela.x() + (tela.width() - 300) / 2, tela.y() + (tela.height() - 200) / 2}},
        {"centro da tela", TVQPosition::poScreenCenter, true,
         {tela.x() + (tela.width() - 300) / 2, tela.y() + (tela.height() - 200) / 2}},
        {"posição dada", TVQPosition::poDesigned, true, {37, 21}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TelaComPainel t;
        // Hiding the screen is what sends the owner-centre row to the screen centre.
        if (!c.donoVisivel) t.tela->hide();
        t.form->setClientSize({300, 200});
        t.form->setPosition(c.posicao);
        t.form->setDesignedPosition({37, 21});
        t.form->Show();
        const QDialog* j = t.form->dialog();
        EXPECT_EQ(j->size(), QSize(300, 200));
        // A designed position places the frame; centring centres the inside.
        EXPECT_EQ(c.posicao == TVQPosition::poDesigned ? j->frameGeometry().topLeft() : j->geometry().topLeft(),
                  c.esperado);
        t.form->Close();
    }
}

TEST_F(ComponentesPanelForm, EstiloDaBorda)
{
    struct Caso {
        TVQBorderStyle estilo;
        bool tamanhoFixo;
        bool semMoldura;
        bool ferramenta;
        bool maximizar;
    };
    // Only bsSizeable has a maximize button. Fixed size means the minimum equals the maximum. The
    // two tool styles are told apart from the rest by their window type, not by a single flag.
    const std::vector<Caso> casos = {
        {TVQBorderStyle::bsNone, true, true, false, false},
        {TVQBorderStyle::bsSingle, true, false, false, false},
        {TVQBorderStyle::bsSizeable, false, false, false, true},
        {TVQBorderStyle::bsDialog, true, false, false, false},
        {TVQBorderStyle::bsToolWindow, true, false, true, false},
        {TVQBorderStyle::bsSizeToolWin, false, false, true, false},
    };
    // One form through every style: a style must not keep what the one
    // before it set (a fixed size, above all).
    TelaComPainel t;
    t.form->setClientSize({320, 180});
    for (const Caso& c : casos) {
        SCOPED_TRACE(static_cast<int>(c.estilo));
        t.form->setBorderStyle(c.estilo);
        t.form->Show();
        QDialog* j = t.form->dialog();
        const Qt::WindowFlags f = j->windowFlags();
        // The client size stays 320x180 in every style.
        EXPECT_EQ(j->size(), QSize(320, 180));
        EXPECT_EQ(j->minimumSize() == j->maximumSize(), c.tamanhoFixo);
        EXPECT_EQ(f.testFlag(Qt::FramelessWindowHint), c.semMoldura);
        EXPECT_EQ((f & Qt::WindowType_Mask) == Qt::Tool, c.ferramenta);
        EXPECT_EQ(f.testFlag(Qt::WindowMaximizeButtonHint), c.maximizar);
        // A frameless window has no close button, so the close-button check applies only to framed
        // styles.
        if (!c.semMoldura) {
            EXPECT_TRUE(f.testFlag(Qt::WindowCloseButtonHint));
        }
        // Closed before the next style, so the next Show builds the window under that style.
        t.form->Close();
    }
}

TEST_F(ComponentesPanelForm, TamanhoDaJanela)
{
    {
        SCOPED_TRACE("tamanho dado");
        TelaComPainel t;
        // Precedence of the window size: a client size if given, otherwise the panel's size,
        // otherwise what the layout asks for.
        t.form->setClientSize({694, 321});
        t.form->Show();
        EXPECT_EQ(t.form->dialog()->size(), QSize(694, 321));
    }
    {
        SCOPED_TRACE("tamanho do painel");
        TelaComPainel t;
        t.painel->resize(410, 230);
        t.form->Show();
        EXPECT_EQ(t.form->dialog()->size(), QSize(410, 230));
        t.form->Close();
        // Closing leaves the panel with the size it had before.
        EXPECT_EQ(t.painel->size(), QSize(410, 230));
    }
    {
        SCOPED_TRACE("o que o layout pede");
        TelaComPainel t;
        t.form->Show();
        // The layout's margins in a window are not those inside the panel.
        const QSize pedido = t.form->dialog()->layout()->totalSizeHint();
        EXPECT_EQ(t.form->dialog()->size(), pedido);
        // The hint must fit both buttons side by side, so it is wider than their two widths added.
        EXPECT_GT(pedido.width(), t.btnAtualizar->sizeHint().width() + t.btnFechar->sizeHint().width());
    }
}

TEST_F(ComponentesPanelForm, WidgetsSemLayoutMantemAPosicao)
{
    QWidget tela;
    auto* painel = new TVQDesignPanel(&tela);
    auto* rotulo = new QLabel("Período:", painel);
    rotulo->setGeometry(10, 12, 80, 20);
    auto* oculto = new QLabel("oculto", painel);
    oculto->setGeometry(10, 40, 80, 20);
    oculto->hide();
    TVQPanelForm form(painel);
    tela.show();

    form.Show();
    EXPECT_EQ(rotulo->parentWidget(), form.dialog());
    EXPECT_EQ(rotulo->geometry(), QRect(10, 12, 80, 20));
    EXPECT_TRUE(rotulo->isVisible());
    EXPECT_FALSE(oculto->isVisible());
    // Worked case: the visible label spans (10, 12) to (90, 32). Adding the same 10 and 12 margins
    // gives 100x44. The hidden label, at y 40 to 60, does not count.
    EXPECT_EQ(form.dialog()->size(), QSize(100, 44)) << "sem tamanho: o que os widgets visíveis ocupam, com a mesma margem";
    form.Close();
    // Close returns both labels to the panel with their positions unchanged. The hidden one stays
    // hidden.
    EXPECT_EQ(rotulo->parentWidget(), painel);
    EXPECT_EQ(oculto->parentWidget(), painel);
    EXPECT_EQ(rotulo->geometry(), QRect(10, 12, 80, 20));
    EXPECT_TRUE(oculto->isHidden());
}

TEST_F(ComponentesPanelForm, DestruirOFormularioAbertoDevolveOsWidgets)
{
    TelaComPainel t;
    t.form->Show();
    QPointer<QDialog> janela = t.form->dialog();
    // Deleting a showing form destroys its dialog, as the QPointer going null shows, and first
    // gives the widgets back to the panel.
    delete t.form;
    EXPECT_TRUE(janela.isNull());
    EXPECT_TRUE(t.widgetsNoPainel());

    // And the other way round: the screen goes while the window shows.
    TelaComPainel u;
    u.form->Show();
    QPointer<QPlainTextEdit> memo = u.memo;
    // Dropping the screen while the window shows also destroys the memo that sat in the dialog.
    u.tela.reset();
    EXPECT_TRUE(memo.isNull());
}

TEST_F(ComponentesPanelForm, ImagemDaJanelaDeLog)
{
    // A screenshot for a person to look at. Only its 694x321 size and a successful save are
    // asserted.
    TelaComPainel t;
    t.form->setClientSize({694, 321});
    t.memo->setPlainText("13/12/2024 18:42:07 Sincronização iniciada - perfil Loja São João\n"
                         "13/12/2024 18:42:09 Pedido 240113ABCD: NF-e enviada, código de rastreio gerado\n"
                         "13/12/2024 18:42:11 Erro       : Não foi possível obter a etiqueta (ação inválida)\n");
    t.form->Show();
    const QImage img = t.form->dialog()->grab().toImage();
    EXPECT_EQ(img.size(), QSize(694, 321));
    EXPECT_TRUE(img.save(arquivoDeImagem("componentes_janela_log.png")));
    t.form->Close();
}

// --- TDataSetModel ---------------------------------------------------------------

namespace {

// Shorthand parsers for the decimal and timestamp literals below.
db::Decimal dec(const char* t) { return db::Decimal::parse(t); }

db::Timestamp momento(const char* t) { return db::Timestamp::parse(t); }

/// Orders as a screen loads them, with one in-memory outcome column.
db::MemDataSet pedidos()
{
    db::MemDataSet ds;
    ds.addField("ID_PE", db::FieldType::Integer);
    ds.addField("NOME_CLI_PE", db::FieldType::String, 60);
    ds.addField("VALOR_TOTAL_PEDIDO_PE", db::FieldType::Decimal, 0, 15, 2);
    ds.addField("DATA_EMISSAO_PE", db::FieldType::Timestamp);
    // The final true marks RESULTADO as the in-memory column. The editor test shows that writing
    // to it records no change.
    ds.addField("RESULTADO", db::FieldType::String, 0, 0, 0, true);
    // Rows 1 and 5 match except for ID, and row 4 has a null total. The names mix accents and
    // case. The sort tests below depend on all three.
    const std::vector<std::vector<db::Value>> linhas = {
        {1, "Beto Souza", dec("150.00"), momento("2024-03-05 10:00:00")},
        {2, "Ana Lima", dec("99.90"), momento("2024-03-04 09:30:00")},
        {3, "Álvaro Dias", dec("1200.5"), momento("2024-03-06 16:45:10")},
        {4, "carla Nunes", db::Value(), momento("2024-03-01 08:00:00")},
        {5, "Beto Souza", dec("150.00"), momento("2024-03-05 10:00:00")},
    };
    for (const auto& l : linhas) ds.appendRow(l);
    ds.mergeChangeLog();  // as loaded: no pending changes
    return ds;
}

QString texto(const TDataSetModel& m, int linha, int coluna)
{
    // Display role. The editing tests compare this text with EditRole text.
    return m.data(m.index(linha, coluna)).toString();
}

QStringList coluna(const TDataSetModel& m, int c)
{
    QStringList r;
    for (int l = 0; l < m.rowCount(); ++l) r << texto(m, l, c);
    return r;
}

void clicarTitulo(QTableView& grade, int coluna)
{
    QHeaderView* h = grade.horizontalHeader();
    // The click point is the section's viewport position plus half its width, at half the header's
    // height.
    const QPointF p(h->sectionViewportPosition(coluna) + h->sectionSize(coluna) / 2, h->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, p, h->viewport()->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, h->viewport()->mapToGlobal(p), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // A press and a release on the header's viewport make a click, which is what the grid sorts
    // on.
    QApplication::sendEvent(h->viewport(), &press);
    QApplication::sendEvent(h->viewport(), &release);
}

}  // namespace

using ComponentesDataSetModel = Componentes;

TEST_F(ComponentesDataSetModel, TextoDeCadaTipo)
{
    struct Caso {
        const char* nome;
        db::FieldDef campo;
        db::Value valor;
        QString texto;
        Qt::Alignment alinhamento;
    };
    auto campo = [](db::FieldType t, int precisao = 0, int escala = 0) {
        db::FieldDef f;
        f.name = "CAMPO";
        f.type = t;
        f.precision = precisao;
        f.scale = escala;
        return f;
    };
    // Numeric types align right and everything else aligns left, nulls included.
    const Qt::Alignment dir = Qt::AlignRight | Qt::AlignVCenter, esq = Qt::AlignLeft | Qt::AlignVCenter;
    // Decimals use a comma and are padded to the field's scale, so 1234.5 at scale 2 shows as
    // "1234,50". Without a declared scale the digits are shown as given. A whole double shows no
    // decimals. Timestamps drop fractions. A null shows as an empty string.
    const std::vector<Caso> casos = {
        {"inteiro", campo(db::FieldType::Integer), 123456, "123456", dir},
        {"inteiro negativo", campo(db::FieldType::Integer), -7, "-7", dir},
        {"decimal na escala do campo", campo(db::FieldType::Decimal, 15, 2), dec("1234.5"), "1234,50", dir},
        {"decimal negativo", campo(db::FieldType::Decimal, 15, 2), dec("-0.5"), "-0,50", dir},
        {"decimal de quatro casas", campo(db::FieldType::Decimal, 18, 4), dec("12345678901234.5678"),
         "12345678901234,5678", dir},
        {"decimal sem escala declarada", campo(db::FieldType::Decimal), dec("2.125"), "2,125", dir},
        {"double", campo(db::FieldType::Double), 2.5, "2,5", dir},
        {"double inteiro", campo(db::FieldType::Double), 3.0, "3", dir},
        {"texto com acento", campo(db::FieldType::String), "São João", "São João", esq},
        {"data", campo(db::FieldType::Date), db::Date{2024, 3, 5}, "05/03/2024", esq},
        {"data e hora, sem frações", campo(db::FieldType::Timestamp), momento("2024-03-05 13:04:05.1234"),
         "05/03/2024 13:04:05", esq},
        {"hora", campo(db::FieldType::Time), db::Time{8, 9, 10, 0}, "08:09:10", esq},
        {"verdadeiro", campo(db::FieldType::Boolean), true, "Sim", esq},
        {"falso", campo(db::FieldType::Boolean), false, "Não", esq},
        {"binário", campo(db::FieldType::Blob), db::Bytes{1, 2, 3}, "(BLOB)", esq},
        {"nulo numérico", campo(db::FieldType::Decimal, 15, 2), db::Value(), "", dir},
        {"nulo data", campo(db::FieldType::Timestamp), db::Value(), "", esq},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        db::MemDataSet ds;
        ds.addField(c.campo);
        ds.appendRow({c.valor});
        TDataSetModel m(&ds);
        ASSERT_EQ(m.rowCount(), 1);
        ASSERT_EQ(m.columnCount(), 1);
        EXPECT_EQ(texto(m, 0, 0), c.texto);
        // EditRole text equals display text. The editor-closed test depends on this.
        EXPECT_EQ(m.data(m.index(0, 0), Qt::EditRole).toString(), c.texto);
        EXPECT_EQ(m.data(m.index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>(), c.alinhamento);
    }
}

TEST_F(ComponentesDataSetModel, ColunasTitulosEditaveis)
{
    db::MemDataSet ds = pedidos();
    db::FieldDef calculado;
    calculado.name = "TOTAL_CALC";
    calculado.type = db::FieldType::Decimal;
    calculado.readOnly = true;
    ds.addField(calculado);

    TDataSetModel todas(&ds);
    EXPECT_EQ(todas.columnCount(), ds.fieldCount());
    EXPECT_EQ(todas.headerData(1, Qt::Horizontal).toString(), "NOME_CLI_PE");
    // Without setColumns, every field becomes a column and none is editable.
    EXPECT_FALSE(todas.flags(todas.index(0, 1)) & Qt::ItemIsEditable) << "sem pedido, nada é editável";

    TDataSetModel m(&ds);
    // The optional third element makes a column editable. Field names match without regard to
    // case. A field the dataset lacks gives an empty column. An empty caption falls back to the
    // field name.
    m.setColumns({{"num_pedido_inexistente", "Núm. Pedido"},
                  {"nome_cli_pe", "Nome Cliente"},
                  {"VALOR_TOTAL_PEDIDO_PE", "Vr. Total ", true},
                  {"TOTAL_CALC", "Calculado", true},
                  {"RESULTADO", "", false}});
    ASSERT_EQ(m.columnCount(), 5);
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "Nome Cliente");
    EXPECT_EQ(m.headerData(2, Qt::Horizontal).toString(), "Vr. Total ");
    EXPECT_EQ(m.headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter)
        << "título de coluna numérica alinhado com os números";
    EXPECT_EQ(m.headerData(4, Qt::Horizontal).toString(), "RESULTADO");
    EXPECT_EQ(m.headerData(1, Qt::Horizontal, TDataSetModel::FieldNameRole).toString(), "NOME_CLI_PE")
        << "o nome do dataset, como quer que a tela o escreva";
    // columnOf ignores case but only finds fields listed in setColumns, so ID_PE gives -1.
    EXPECT_EQ(m.columnOf("Nome_Cli_Pe"), 1);
    EXPECT_EQ(m.columnOf("ID_PE"), -1);
    EXPECT_EQ(m.fieldAt(2), "VALOR_TOTAL_PEDIDO_PE");
    EXPECT_EQ(texto(m, 0, 0), "") << "campo que o dataset não tem: coluna vazia";
    EXPECT_EQ(texto(m, 0, 1), "Beto Souza");

    EXPECT_FALSE(m.flags(m.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m.flags(m.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m.flags(m.index(0, 2)) & Qt::ItemIsEditable);
    // A readOnly field stays non-editable even when listed as editable.
    EXPECT_FALSE(m.flags(m.index(0, 3)) & Qt::ItemIsEditable) << "campo calculado nunca é editável";

    // Captions and editability can still change after setColumns, with names matched without
    // regard to case.
    m.setCaption("RESULTADO", "Resultado Importação");
    m.setEditable("resultado", true);
    EXPECT_EQ(m.headerData(4, Qt::Horizontal).toString(), "Resultado Importação");
    EXPECT_TRUE(m.flags(m.index(0, 4)) & Qt::ItemIsEditable);
}

TEST_F(ComponentesDataSetModel, EdicaoPassaPeloLogDeAlteracoes)
{
    struct Caso {
        const char* campo;
        QVariant entrada;
        bool aceita;
        QString texto;  // the cell afterwards
    };
    // Numbers take either "1.234,56" or "7.25", and empty input becomes null. Dates take d/m/y
    // with an optional time, midnight by default. "31/02/2024" is refused. Text is stored as
    // typed, spaces included.
    const std::vector<Caso> casos = {
        {"VALOR_TOTAL_PEDIDO_PE", "1.234,56", true, "1234,56"},
        {"VALOR_TOTAL_PEDIDO_PE", "10,5", true, "10,50"},
        {"VALOR_TOTAL_PEDIDO_PE", "7.25", true, "7,25"},
        {"VALOR_TOTAL_PEDIDO_PE", "", true, ""},
        {"VALOR_TOTAL_PEDIDO_PE", "abc", false, "150,00"},
        {"DATA_EMISSAO_PE", "31/12/2023", true, "31/12/2023 00:00:00"},
        {"DATA_EMISSAO_PE", "1/2/2024 7:05", true, "01/02/2024 07:05:00"},
        {"DATA_EMISSAO_PE", QDateTime(QDate(2024, 6, 30), QTime(23, 59, 58)), true, "30/06/2024 23:59:58"},
        {"DATA_EMISSAO_PE", "31/02/2024", false, "05/03/2024 10:00:00"},
        {"ID_PE", "12a", false, "1"},
        {"ID_PE", "77", true, "77"},
        {"NOME_CLI_PE", "  João  ", true, "  João  "},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.campo) + " <- " + c.entrada.toString().toStdString());
        db::MemDataSet ds = pedidos();
        TDataSetModel m(&ds);
        m.setEditable(c.campo, true);
        const int col = m.columnOf(c.campo);
        QStringList recusas;
        int mudancas = 0;
        QObject::connect(&m, &TDataSetModel::editRejected, [&](const QString& msg) { recusas << msg; });
        QObject::connect(&m, &QAbstractItemModel::dataChanged, [&] { ++mudancas; });

        // An accepted edit gives one dataChanged and one Modified log entry for row 0 with only
        // that field. A refused edit gives one editRejected message naming the field and no
        // change.
        EXPECT_EQ(m.setData(m.index(0, col), c.entrada), c.aceita);
        EXPECT_EQ(texto(m, 0, col), c.texto);
        if (c.aceita) {
            EXPECT_TRUE(recusas.isEmpty());
            EXPECT_EQ(mudancas, 1);
            const auto delta = ds.delta();
            ASSERT_EQ(delta.size(), 1u);
            EXPECT_EQ(delta[0].kind, db::ChangeKind::Modified);
            EXPECT_EQ(delta[0].row, 0);
            EXPECT_EQ(delta[0].changedFields, std::vector<int>{ds.fieldIndex(c.campo)});
        } else {
            ASSERT_EQ(recusas.size(), 1);
            EXPECT_TRUE(recusas[0].contains(c.campo)) << recusas[0].toStdString();
            EXPECT_EQ(mudancas, 0);
            EXPECT_FALSE(ds.hasChanges());
        }
    }
}

TEST_F(ComponentesDataSetModel, EditorFechadoSemMudarNaoAltera)
{
    db::MemDataSet ds = pedidos();
    // Gives row 2 a half-second fraction that the display hides, then merges it so no change is
    // pending.
    ds.setValue(2, "DATA_EMISSAO_PE", momento("2024-03-06 16:45:10.5000"));
    ds.mergeChangeLog();
    TDataSetModel m(&ds);
    m.setEditable("DATA_EMISSAO_PE", true);
    m.setEditable("RESULTADO", true);
    const QModelIndex i = m.index(2, m.columnOf("DATA_EMISSAO_PE"));

    // Writing back the displayed text is taken as no change. Otherwise the hidden fraction would
    // be lost.
    EXPECT_TRUE(m.setData(i, m.data(i, Qt::EditRole)));
    EXPECT_FALSE(ds.hasChanges()) << "a fração de segundo que o texto não mostra se perderia";
    EXPECT_EQ(ds.value(2, "DATA_EMISSAO_PE"), db::Value(momento("2024-03-06 16:45:10.5000")));

    // A column kept only in memory is edited without being a change.
    EXPECT_TRUE(m.setData(m.index(0, m.columnOf("RESULTADO")), "Pedido gravado"));
    EXPECT_EQ(ds.value(0, "RESULTADO").asString(), "Pedido gravado");
    EXPECT_FALSE(ds.hasChanges());
}

TEST_F(ComponentesDataSetModel, OrdenarPeloTituloMantemLinhasELog)
{
    db::MemDataSet ds = pedidos();
    TDataSetModel m(&ds);
    m.setColumns({{"ID_PE", "ID"},
                  {"NOME_CLI_PE", "Nome Cliente"},
                  {"VALOR_TOTAL_PEDIDO_PE", "Vr. Total ", true},
                  {"DATA_EMISSAO_PE", "Data Emissão"}});
    QTableView grade;
    // configurarGrade turns sorting on but, as the first check shows, does not sort.
    configurarGrade(grade, m);
    grade.resize(700, 300);
    grade.show();
    EXPECT_EQ(coluna(m, 0), QStringList({"1", "2", "3", "4", "5"})) << "ligar a ordenação não ordena";

    // A pending edit before sorting, on the second of two equal-looking customers.
    ASSERT_TRUE(m.setData(m.index(4, 2), "151,00"));
    grade.setCurrentIndex(m.index(3, 1));  // carla
    grade.selectionModel()->select(m.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    clicarTitulo(grade, 1);
    EXPECT_EQ(coluna(m, 1), QStringList({"Álvaro Dias", "Ana Lima", "Beto Souza", "Beto Souza", "carla Nunes"}))
        << "sem diferença de acentos e maiúsculas";
    // Ties keep their original order, so Beto's ID 1 comes before ID 5.
    EXPECT_EQ(coluna(m, 0), QStringList({"3", "2", "1", "5", "4"}));
    // The current cell was carla, ID 4, on row 3. It is now on the last row, 4.
    EXPECT_EQ(grade.currentIndex().row(), 4) << "a linha atual segue o pedido";
    EXPECT_EQ(grade.currentIndex().column(), 1);
    // The selection was on row 2, ID 3, which sorts to row 0.
    EXPECT_TRUE(grade.selectionModel()->isRowSelected(0, {})) << "a seleção segue o pedido";

    auto delta = ds.delta();
    ASSERT_EQ(delta.size(), 1u);
    // The dataset itself is reordered: ID 5 now sits at index 3, and its pending log entry follows
    // it.
    EXPECT_EQ(delta[0].row, 3);
    EXPECT_EQ(delta[0].newValues[0], db::Value(5));
    EXPECT_EQ(delta[0].newValues[2], db::Value(dec("151.00")));

    clicarTitulo(grade, 1);
    // Descending order is stable too, so Beto's IDs 1 and 5 keep their relative order.
    EXPECT_EQ(coluna(m, 0), QStringList({"4", "1", "5", "2", "3"})) << "segundo clique: decrescente, estável";
    EXPECT_EQ(grade.currentIndex().row(), 0);

    // Editing after the sort writes to the row the operator sees.
    ASSERT_TRUE(m.setData(m.index(3, 2), "88,00"));  // Ana
    // Row 3 in the view is row 3 in the dataset, because the view and the dataset share one order.
    EXPECT_EQ(ds.value(3, "NOME_CLI_PE").asString(), "Ana Lima");
    EXPECT_EQ(ds.value(3, "VALOR_TOTAL_PEDIDO_PE"), db::Value(dec("88.00")));
    clicarTitulo(grade, 2);
    // Ascending by value with the null first: ID 4, then Ana's 88, then 150 for ID 1, 151 for ID 5
    // and 1200.5 for ID 3.
    EXPECT_EQ(coluna(m, 2), QStringList({"", "88,00", "150,00", "151,00", "1200,50"})) << "nulos primeiro";
    delta = ds.delta();
    // The value sort ordered the rows by ID as 4, 2, 1, 5, 3. ID 5 is at row 3 and Ana, ID 2, at
    // row 1, with her old 99.90 kept.
    ASSERT_EQ(delta.size(), 2u);
    EXPECT_EQ(delta[0].newValues[0], db::Value(5));
    EXPECT_EQ(delta[0].row, 3);
    EXPECT_EQ(delta[1].newValues[0], db::Value(2));
    EXPECT_EQ(delta[1].oldValues[2], db::Value(dec("99.90")));
    EXPECT_EQ(delta[1].row, 1);
}

TEST_F(ComponentesDataSetModel, RecarregarODataset)
{
    db::MemDataSet ds = pedidos();
    TDataSetModel m(&ds);
    m.setCaption("NOME_CLI_PE", "Nome Cliente");
    int resets = 0;
    QObject::connect(&m, &QAbstractItemModel::modelReset, [&] { ++resets; });
    ASSERT_EQ(m.rowCount(), 5);

    ds.clear();
    // Rows given fewer values than there are fields leave the rest null.
    ds.appendRow({10, "Zé"});
    ds.appendRow({11, "Íris"});
    // refresh emits one reset and keeps the captions already set.
    m.refresh();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_EQ(coluna(m, 1), QStringList({"Zé", "Íris"}));
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "Nome Cliente");

    // A routine writes the outcome of row 1; the grid hears of that row only.
    std::vector<std::pair<int, int>> faixas;
    QObject::connect(&m, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex& b) { faixas.emplace_back(a.row(), b.row()); });
    ds.setValue(1, "RESULTADO", "Rastreio gerado");
    // rowChanged signals row 1 alone, as a single range from 1 to 1.
    m.rowChanged(1);
    EXPECT_EQ(faixas, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(texto(m, 1, m.columnOf("RESULTADO")), "Rastreio gerado");

    // A null dataset gives no rows and no columns.
    m.setDataSet(nullptr);
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.columnCount(), 0);
}

TEST_F(ComponentesDataSetModel, ImagemDaGrade)
{
    db::MemDataSet ds = pedidos();
    ds.setValue(0, "RESULTADO", "NF-e enviada");
    ds.setValue(2, "RESULTADO", "Erro: pedido não encontrado");
    ds.mergeChangeLog();
    TDataSetModel m(&ds);
    m.setColumns({{"ID_PE", "ID"},
                  {"NOME_CLI_PE", "Nome Cliente"},
                  {"DATA_EMISSAO_PE", "Data Emissão"},
                  {"VALOR_TOTAL_PEDIDO_PE", "Vr. Total ", true},
                  {"RESULTADO", "Resultado Importação"}});
    QTableView grade;
    configurarGrade(grade, m);
    grade.resize(760, 200);
    grade.show();
    grade.resizeColumnsToContents();
    // Sorted by name before the current row is set, so the screenshot shows a sorted grid with a
    // current row.
    clicarTitulo(grade, 1);
    grade.setCurrentIndex(m.index(1, 0));
    const QImage img = grade.grab().toImage();
    EXPECT_EQ(img.size(), QSize(760, 200));
    EXPECT_TRUE(img.save(arquivoDeImagem("componentes_grade.png")));
}

// --- Column layouts ---------------------------------------------------------------

namespace {

struct GradeDePedidos {
    // Member order matters: ds is built before modelo points at it, and grade is built after both.
    db::MemDataSet ds = pedidos();
    TDataSetModel modelo{&ds};
    QTableView grade;

    GradeDePedidos()
    {
        modelo.setColumns({{"ID_PE", "ID"},
                           {"NOME_CLI_PE", "Nome Cliente"},
                           {"VALOR_TOTAL_PEDIDO_PE", "Vr. Total "},
                           {"DATA_EMISSAO_PE", "Data Emissão"},
                           {"RESULTADO", "Resultado"}});
        configurarGrade(grade, modelo);
        grade.horizontalHeader()->setDefaultSectionSize(90);
        // Every column is set to 90 px, so widths read back predictably.
        for (int c = 0; c < modelo.columnCount(); ++c) grade.horizontalHeader()->resizeSection(c, 90);
    }

    QStringList ordemVisivel() const
    {
        QStringList r;
        const QHeaderView* h = grade.horizontalHeader();
        for (int v = 0; v < h->count(); ++v) {
            const int c = h->logicalIndex(v);
            // Visual order, each entry written as "FIELD:width", or as "FIELD(oculta)" when
            // hidden.
            r << modelo.fieldAt(c) + (h->isSectionHidden(c) ? "(oculta)" : ":" + QString::number(h->sectionSize(c)));
        }
        return r;
    }
};

QString lerArquivo(const QString& caminho)
{
    QFile f(caminho);
    // Empty when the file cannot be opened.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void gravarArquivo(const QString& caminho, const QByteArray& conteudo)
{
    // Creates the parent folder first. The ASSERT in this void helper returns only from the
    // helper.
    QDir().mkpath(QFileInfo(caminho).absolutePath());
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
}

}  // namespace

using ComponentesColumnLayout = Componentes;

TEST_F(ComponentesColumnLayout, CaminhoPorFormularioEGrade)
{
    // Base folder, then "ConfigNorvikMP", then "<form>.<grid>.col". A base with a trailing slash
    // does not double it.
    EXPECT_EQ(columnLayoutPath("/opt/norvik", "frmAtuPedidos", "dbgPedidos"),
              "/opt/norvik/ConfigNorvikMP/frmAtuPedidos.dbgPedidos.col");
    EXPECT_EQ(columnLayoutPath("/opt/norvik/", "frmErros", "dbgErros"),
              "/opt/norvik/ConfigNorvikMP/frmErros.dbgErros.col");
}

TEST_F(ComponentesColumnLayout, GravaEReaplicaOrdemLarguraEVisibilidade)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString arquivo = columnLayoutPath(base.path(), "frmAtuPedidos", "dbgPedidos");

    GradeDePedidos antes;
    QHeaderView* h = antes.grade.horizontalHeader();
    // Moves logical column 3 to visual position 0.
    h->moveSection(h->visualIndex(3), 0);  // DATA_EMISSAO_PE first
    h->resizeSection(1, 240);
    h->setSectionHidden(4, true);
    ASSERT_TRUE(saveColumnLayout(antes.grade, arquivo)) << "a pasta ConfigNorvikMP é criada";
    // One line per column in visual order, as field;width;S/N. The hidden column is written with
    // width 0 and N.
    EXPECT_EQ(lerArquivo(arquivo), "# NorvikMP - layout de colunas (campo;largura;visível)\n"
                                   "DATA_EMISSAO_PE;90;S\n"
                                   "ID_PE;90;S\n"
                                   "NOME_CLI_PE;240;S\n"
                                   "VALOR_TOTAL_PEDIDO_PE;90;S\n"
                                   "RESULTADO;0;N\n");

    GradeDePedidos depois;
    // Loading goes by field name, so a changed caption does not matter.
    depois.modelo.setCaption("NOME_CLI_PE", "Cliente");  // titles may change between versions
    ASSERT_TRUE(loadColumnLayout(depois.grade, arquivo));
    EXPECT_EQ(depois.ordemVisivel(), antes.ordemVisivel());
    EXPECT_EQ(depois.ordemVisivel(), QStringList({"DATA_EMISSAO_PE:90", "ID_PE:90", "NOME_CLI_PE:240",
                                                  "VALOR_TOTAL_PEDIDO_PE:90", "RESULTADO(oculta)"}));
}

TEST_F(ComponentesColumnLayout, LeituraTolerante)
{
    QTemporaryDir base;
    const QString arquivo = columnLayoutPath(base.path(), "frm", "dbg");
    // Written by an older version: a column that is gone, a new one it does
    // not know (RESULTADO), damaged lines, a repeated name, other case.
    gravarArquivo(arquivo, "# comentário\n"
                           "\n"
                           "valor_total_pedido_pe;150;S\r\n"
                           "COLUNA_REMOVIDA;80;S\n"
                           "ID_PE;abc;S\n"
                           "NOME_CLI_PE;200\n"
                           "DATA_EMISSAO_PE;70;talvez\n"
                           "ID_PE;60;N\n"
                           "NOME_CLI_PE;0;S\n"
                           "VALOR_TOTAL_PEDIDO_PE;999;N\n");
    GradeDePedidos g;
    ASSERT_TRUE(loadColumnLayout(g.grade, arquivo));
    // For each field, its first valid line wins. Lines with a non-number width, two parts or a
    // flag other than S/N are skipped, as is a field the grid lacks. CRLF and other case are read
    // as normal. Width 0 with S keeps the current 90. Fields the file does not place keep their
    // order after the placed ones.
    EXPECT_EQ(g.ordemVisivel(), QStringList({"VALOR_TOTAL_PEDIDO_PE:150", "ID_PE(oculta)", "NOME_CLI_PE:90",
                                             "DATA_EMISSAO_PE:90", "RESULTADO:90"}));
}

TEST_F(ComponentesColumnLayout, SemArquivoNadaMuda)
{
    QTemporaryDir base;
    GradeDePedidos g;
    const QStringList inicial = g.ordemVisivel();
    // With no file, loading returns false and the grid stays as it was.
    EXPECT_FALSE(loadColumnLayout(g.grade, columnLayoutPath(base.path(), "frm", "dbg")));
    EXPECT_EQ(g.ordemVisivel(), inicial);

    // A folder that cannot be made (a file is in the way) fails quietly.
    gravarArquivo(base.filePath("ConfigNorvikMP"), "arquivo no lugar da pasta");
    EXPECT_FALSE(saveColumnLayout(g.grade, columnLayoutPath(base.path(), "frm", "dbg")));
}
