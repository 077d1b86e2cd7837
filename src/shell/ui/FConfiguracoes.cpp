#include "shell/ui/FConfiguracoes.h"

#include "components/TVQButton.h"
#include "database/DPrinc.h"
#include "shell/core/RelatoErros.h"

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

constexpr const char* kGrupo = "NORVIK_MP";
constexpr int kIntervaloMinimo = 1;
constexpr int kIntervaloMaximo = 1440;

constexpr const char* kAvisoEstoque =
    "Para o correto funcionamento do Estoque Unificado, o parâmetro PROD_ESTOQUE_MOV, do grupo PROD_ESTOQUE deve "
    "estar desativado.";

int inteiro(const std::string& valor)
{
    bool ok = false;
    int n = QString::fromStdString(valor).trimmed().toInt(&ok);
    if (!ok) throw std::runtime_error("'" + valor + "' não é um valor inteiro válido.");
    return n;
}

std::string sn(const QCheckBox* c) { return c->isChecked() ? "S" : "N"; }

}  // namespace

TfrmConfiguracoes::TfrmConfiguracoes(db::TdmPrinc& dm, IMessageSink& sink, QWidget* parent)
    : QWidget(parent), dm_(dm), sink_(sink)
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
    lay->setSizeConstraint(QLayout::SetFixedSize);
    lay->addWidget(grpSinc);
    lay->addWidget(grpPedidos);
    lay->addWidget(grpMonitor);
    lay->addSpacing(4);
    lay->addLayout(botoes);

    setTabOrder(chkThreadAtiva_, edtIntervalo_);
    setTabOrder(edtIntervalo_, chkEstoqueUnificado_);
    setTabOrder(chkEstoqueUnificado_, edtLimitePedidos_);
    setTabOrder(edtLimitePedidos_, chkExibirNotificacoes_);
    setTabOrder(chkExibirNotificacoes_, btnGravar_);
    setTabOrder(btnGravar_, btnFechar_);

    // Only the operator's tick warns: loading a stored "S" does not.
    connect(chkEstoqueUnificado_, &QCheckBox::clicked, this, &TfrmConfiguracoes::aoMarcarEstoqueUnificado);
    connect(btnGravar_, &QPushButton::clicked, this, [this] {
        try {
            Gravar();
        } catch (const std::exception& e) {
            // Nothing was saved; the screen stays for another try.
            shell::relatarErro(sink_, dm_, e);
        }
    });
    connect(btnFechar_, &QPushButton::clicked, this, &TfrmConfiguracoes::fechar);
}

void TfrmConfiguracoes::carregar()
{
    chkThreadAtiva_->setChecked(dm_.getParam(kGrupo, "THREAD_ATIVA", "S") == "S");
    edtIntervalo_->setValue(inteiro(dm_.getParam(kGrupo, "THREAD_INTERVALO", "3")));
    chkEstoqueUnificado_->setChecked(dm_.getParam(kGrupo, "ESTOQUE_UNIFICADO", "N") == "S");
    chkExibirNotificacoes_->setChecked(dm_.getParam(kGrupo, "EXIBIR_NOTIFICACOES", "S") == "S");
    edtLimitePedidos_->setValue(inteiro(dm_.getParam(kGrupo, "LIMITE_PEDIDOS_CONSULTAS", "30")));
}

void TfrmConfiguracoes::aoMarcarEstoqueUnificado(bool marcado)
{
    if (!marcado) return;
    try {
        if (dm_.getParam("PROD_ESTOQUE", "PROD_ESTOQUE_MOV") == "S")
            sink_.mensagem("Estoque Unificado", kAvisoEstoque, TIconeMensagem::Aviso);
    } catch (const std::exception& e) {
        sink_.mensagem({}, e.what(), TIconeMensagem::Erro);
    }
}

void TfrmConfiguracoes::Gravar()
{
    // Five values and their five audit entries, all or none: a failure half
    // way leaves the settings as they were, and no change without its entry.
    db::Transaction tr(dm_.fdConKVR());
    dm_.setParam(kGrupo, "THREAD_ATIVA", sn(chkThreadAtiva_), tr);
    dm_.setParam(kGrupo, "ESTOQUE_UNIFICADO", sn(chkEstoqueUnificado_), tr);
    dm_.setParam(kGrupo, "THREAD_INTERVALO", std::to_string(edtIntervalo_->value()), tr);
    dm_.setParam(kGrupo, "EXIBIR_NOTIFICACOES", sn(chkExibirNotificacoes_), tr);
    dm_.setParam(kGrupo, "LIMITE_PEDIDOS_CONSULTAS", std::to_string(edtLimitePedidos_->value()), tr);
    tr.commit();
    fechar();
}

void TfrmConfiguracoes::fechar()
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

}  // namespace nmp::ui
