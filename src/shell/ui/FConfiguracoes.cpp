/*
 * Settings screen for five program parameters, plus one stock parameter that is only read. The
 * constructor builds the widgets. carregar reads the values on the base's worker and hands them to
 * aoCarregar on the screen's thread. Gravar copies the widget values on the screen's thread,
 * writes them on the worker and closes the screen when that succeeds. estoqueMovimentado_ is
 * filled by the read and consulted when the unified stock box is ticked, so the warning depends on
 * the read having finished.
 */
#include "shell/ui/FConfiguracoes.h"

#include "components/TTrabalho.h"
#include "components/TVQButton.h"
#include "database/DPrinc.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QSpinBox>
#include <QVBoxLayout>

#include <stdexcept>

namespace nmp::ui {

namespace {

// Group of the five settings this screen reads and writes; PROD_ESTOQUE_MOV comes from another
// group and is never written here.
constexpr const char* kGrupo = "NORVIK_MP";
// Bounds of the interval box. QSpinBox::setValue clamps, so a stored "2000" shows as 1440 and is
// saved as 1440 by the next Gravar.
constexpr int kIntervaloMinimo = 1;
constexpr int kIntervaloMaximo = 1440;

constexpr const char* kAvisoEstoque =
    "Para o correto funcionamento do Estoque Unificado, o parâmetro PROD_ESTOQUE_MOV, do grupo PROD_ESTOQUE deve "
    "estar desativado.";

// Trims before parsing, so " 15 " gives 15, while "", "abc" or "1.5" throw. The exception fails
// the whole read in carregar, which then closes the screen.
int inteiro(const std::string& valor)
{
    bool ok = false;
    int n = QString::fromStdString(valor).trimmed().toInt(&ok);
    if (!ok) throw std::runtime_error("'" + valor + "' não é um valor inteiro válido.");
    return n;
}

// The stored flag form. Reads treat only an exact "S" as true, so a stored "s" reads as false.
std::string sn(bool marcado) { return marcado ? "S" : "N"; }

}  // namespace

// The settings as the screen shows them, read or to be written.
struct TfrmConfiguracoes::TValores {
    bool threadAtiva = true;
    int intervalo = 3;
    bool estoqueUnificado = false;
    bool exibirNotificacoes = true;
    int limitePedidos = 30;
    // Filled only by carregar. Gravar leaves it false and never writes it.
    bool estoqueMovimentado = false;
};

TfrmConfiguracoes::TfrmConfiguracoes(db::TdmPrinc& dm, IMessageSink& sink, QWidget* parent)
    : TTelaOperacao(dm, sink, parent)
{
    setObjectName(QStringLiteral("frmConfiguracoes"));
    setWindowTitle(QStringLiteral("Configurações"));

    auto* grpSinc = new QGroupBox(QStringLiteral("Sincronização"), this);
    chkThreadAtiva_ = new QCheckBox(QStringLiteral("Thread Ativa"), grpSinc);
    edtIntervalo_ = new QSpinBox(grpSinc);
    // Whole minutes, from one minute to a day.
    edtIntervalo_->setRange(kIntervaloMinimo, kIntervaloMaximo);
    edtIntervalo_->setFixedWidth(90);
    edtIntervalo_->setAlignment(Qt::AlignRight);
    auto* linhaIntervalo = new QHBoxLayout;
    linhaIntervalo->addWidget(new QLabel(QStringLiteral("Intervalo"), grpSinc));
    linhaIntervalo->addWidget(edtIntervalo_);
    linhaIntervalo->addWidget(new QLabel(QStringLiteral("min."), grpSinc));
    linhaIntervalo->addStretch();
    auto* laySinc = new QVBoxLayout(grpSinc);
    laySinc->addWidget(chkThreadAtiva_);
    laySinc->addLayout(linhaIntervalo);

    auto* grpPedidos = new QGroupBox(QStringLiteral("Estoque e pedidos"), this);
    chkEstoqueUnificado_ = new QCheckBox(QStringLiteral("Ativar Estoque Unificado"), grpPedidos);
    edtLimitePedidos_ = new QSpinBox(grpPedidos);
    // Stored limits outside 1..500 are clamped when shown, as with the interval.
    edtLimitePedidos_->setRange(1, 500);
    edtLimitePedidos_->setFixedWidth(90);
    edtLimitePedidos_->setAlignment(Qt::AlignRight);
    auto* linhaLimite = new QHBoxLayout;
    linhaLimite->addWidget(new QLabel(QStringLiteral("Limite de Pedidos por Consulta"), grpPedidos));
    linhaLimite->addWidget(edtLimitePedidos_);
    linhaLimite->addStretch();
    auto* layPedidos = new QVBoxLayout(grpPedidos);
    layPedidos->addWidget(chkEstoqueUnificado_);
    layPedidos->addLayout(linhaLimite);

    auto* grpMonitor = new QGroupBox(QStringLiteral("Norvik Monitor"), this);
    chkExibirNotificacoes_ = new QCheckBox(QStringLiteral("Exibir Notificações do Norvik Monitor"), grpMonitor);
    auto* layMonitor = new QVBoxLayout(grpMonitor);
    layMonitor->addWidget(chkExibirNotificacoes_);

    btnGravar_ = new TVQButton(QStringLiteral("Gravar"), QStringLiteral("gravar"), this);
    btnFechar_ = new TVQButton(QStringLiteral("Fechar"), QStringLiteral("fechar"), this);
    btnGravar_->setDefault(true);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnGravar_);
    botoes->addWidget(btnFechar_);

    auto* lay = new QVBoxLayout(this);
    // The window takes the layout's size hint and cannot be resized.
    lay->setSizeConstraint(QLayout::SetFixedSize);
    lay->addWidget(grpSinc);
    lay->addWidget(grpPedidos);
    lay->addWidget(grpMonitor);
    lay->addWidget(pnlProcessamento());
    lay->addSpacing(4);
    lay->addLayout(botoes);
    // Controls handed to the base for the running operation; Fechar is not among them.
    setControlesOperacao({chkThreadAtiva_, edtIntervalo_, chkEstoqueUnificado_, edtLimitePedidos_,
                          chkExibirNotificacoes_, btnGravar_});

    setTabOrder(chkThreadAtiva_, edtIntervalo_);
    setTabOrder(edtIntervalo_, chkEstoqueUnificado_);
    setTabOrder(chkEstoqueUnificado_, edtLimitePedidos_);
    setTabOrder(edtLimitePedidos_, chkExibirNotificacoes_);
    setTabOrder(chkExibirNotificacoes_, btnGravar_);
    setTabOrder(btnGravar_, btnFechar_);

    // Only the operator's tick warns: loading a stored "S" does not.
    connect(chkEstoqueUnificado_, &QCheckBox::clicked, this, &TfrmConfiguracoes::aoMarcarEstoqueUnificado);
    connect(btnGravar_, &QPushButton::clicked, this, &TfrmConfiguracoes::Gravar);
    connect(btnFechar_, &QPushButton::clicked, this, &TfrmConfiguracoes::fechar);
}

void TfrmConfiguracoes::carregar()
{
    // Three callbacks: the read on the worker, the result on the screen, then the outcome flag.
    consultar(
        QStringLiteral("Aguarde, Carregando as configurações..."),
        [](db::TdmPrinc& dm, TTrabalho&) {
            TValores v;
            // Each setting falls back to its default when the parameter is absent; only an exact
            // "S" counts as on.
            v.threadAtiva = dm.getParam(kGrupo, "THREAD_ATIVA", "S") == "S";
            v.intervalo = inteiro(dm.getParam(kGrupo, "THREAD_INTERVALO", "3"));
            v.estoqueUnificado = dm.getParam(kGrupo, "ESTOQUE_UNIFICADO", "N") == "S";
            v.exibirNotificacoes = dm.getParam(kGrupo, "EXIBIR_NOTIFICACOES", "S") == "S";
            v.limitePedidos = inteiro(dm.getParam(kGrupo, "LIMITE_PEDIDOS_CONSULTAS", "30"));
            // No default is given here; the warning turns on only for an exact "S".
            v.estoqueMovimentado = dm.getParam("PROD_ESTOQUE", "PROD_ESTOQUE_MOV") == "S";
            return v;
        },
        [this](TValores&& v) { aoCarregar(v); },
        // Settings that could not be read are never shown for editing.
        [this](bool ok) {
            if (!ok) fechar();
        });
}

void TfrmConfiguracoes::aoCarregar(const TValores& v)
{
    chkThreadAtiva_->setChecked(v.threadAtiva);
    // Values outside the box's range are clamped here.
    edtIntervalo_->setValue(v.intervalo);
    chkEstoqueUnificado_->setChecked(v.estoqueUnificado);
    chkExibirNotificacoes_->setChecked(v.exibirNotificacoes);
    edtLimitePedidos_->setValue(v.limitePedidos);
    // Kept for aoMarcarEstoqueUnificado, which runs on later clicks.
    estoqueMovimentado_ = v.estoqueMovimentado;
}

void TfrmConfiguracoes::aoMarcarEstoqueUnificado(bool marcado)
{
    // 'clicked' carries the new state, so unticking never warns, and ticking warns only when the
    // read found the movement parameter on.
    if (marcado && estoqueMovimentado_) sink_.mensagem("Estoque Unificado", kAvisoEstoque, TIconeMensagem::Aviso);
}

void TfrmConfiguracoes::Gravar()
{
    // The widgets are read here on the screen's thread; the worker gets only this copy.
    TValores v;
    v.threadAtiva = chkThreadAtiva_->isChecked();
    v.estoqueUnificado = chkEstoqueUnificado_->isChecked();
    v.intervalo = edtIntervalo_->value();
    v.exibirNotificacoes = chkExibirNotificacoes_->isChecked();
    v.limitePedidos = edtLimitePedidos_->value();
    iniciarOperacao(
        QStringLiteral("Aguarde, Gravando as configurações..."),
        [v](db::TdmPrinc& dm, TTrabalho&) {
            // Five values and their five audit entries, all or none: a failure half
            // way leaves the settings as they were, and no change without its entry.
            db::Transaction tr(dm.fdConKVR());
            dm.setParam(kGrupo, "THREAD_ATIVA", sn(v.threadAtiva), tr);
            dm.setParam(kGrupo, "ESTOQUE_UNIFICADO", sn(v.estoqueUnificado), tr);
            // The spin boxes keep the value within their ranges, so only 1..1440 and 1..500 reach
            // the table.
            dm.setParam(kGrupo, "THREAD_INTERVALO", std::to_string(v.intervalo), tr);
            dm.setParam(kGrupo, "EXIBIR_NOTIFICACOES", sn(v.exibirNotificacoes), tr);
            dm.setParam(kGrupo, "LIMITE_PEDIDOS_CONSULTAS", std::to_string(v.limitePedidos), tr);
            tr.commit();
        },
        // Nothing was saved after a failure: the screen stays for another try.
        [this](bool ok) {
            if (ok) fechar();
        },
        TPainel::SeDemorar);
}

void TfrmConfiguracoes::fechar()
{
    // Embedded in an MDI area, closing the subwindow removes the frame together with the screen; a
    // free window closes itself.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

}  // namespace nmp::ui
