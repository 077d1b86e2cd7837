/*
 * Base of screens that run one piece of work at a time through a TTrabalho, with a processing
 * panel (label, progress bar, cancel button) shown while it runs. iniciarOperacao disables the
 * registered controls that are enabled, arms the panel and starts the work with the data module's
 * installation and session. The work's signals then drive aoProgresso, aoLinha and a queue of
 * message boxes. aoConcluir undoes all of that, calls the caller's callback, shows the queued
 * boxes and any error, and emits execucaoConcluida; closing or destroying the screen waits for a
 * run in hand to end.
 */
#include "components/TTelaOperacao.h"

#include "components/TTrabalho.h"
#include "components/TVQButton.h"
#include "database/DPrinc.h"
#include "database/ErrosOperador.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace nmp::ui {

namespace {

// A read that ends sooner than this never shows the processing panel.
constexpr int kAtrasoPainelMs = 300;

}  // namespace

TTelaOperacao::TTelaOperacao(db::TdmPrinc& dm, IMessageSink& sink, QWidget* parent)
    : QWidget(parent), dm_(dm), sink_(sink), trabalho_(new TTrabalho(this))
{
    pnlProcessamento_ = new QFrame(this);
    pnlProcessamento_->setObjectName(QStringLiteral("pnlProcessamento"));
    pnlProcessamento_->setFrameShape(QFrame::StyledPanel);
    pnlProcessamento_->setStyleSheet(
        QStringLiteral("#pnlProcessamento { background: #fff8dc; border: 1px solid #c9b458; border-radius: 3px; }"));
    lblProcessamento_ = new QLabel(pnlProcessamento_);
    lblProcessamento_->setObjectName(QStringLiteral("lblProcessamento"));
    QFont negrito = lblProcessamento_->font();
    negrito.setBold(true);
    lblProcessamento_->setFont(negrito);
    pbProcessamento_ = new QProgressBar(pnlProcessamento_);
    pbProcessamento_->setObjectName(QStringLiteral("pbProcessamento"));
    pbProcessamento_->setTextVisible(true);
    btnCancelar_ = new TVQButton(QStringLiteral("Cancelar"), QStringLiteral("cancelar"), pnlProcessamento_);
    btnCancelar_->setObjectName(QStringLiteral("btnCancelar"));
    auto* lay = new QHBoxLayout(pnlProcessamento_);
    lay->setContentsMargins(8, 4, 8, 4);
    lay->addWidget(lblProcessamento_);
    lay->addWidget(pbProcessamento_, 1);
    lay->addWidget(btnCancelar_);
    pnlProcessamento_->hide();
    // Single shot, started once per delayed run; its handler shows the panel only if the run is
    // still going, so a short run never flashes it.
    atrasoPainel_ = new QTimer(this);
    atrasoPainel_->setSingleShot(true);
    atrasoPainel_->setInterval(kAtrasoPainelMs);
    connect(atrasoPainel_, &QTimer::timeout, this, [this] {
        if (trabalho_->emExecucao()) pnlProcessamento_->show();
    });

    // Cancelling only asks the work to stop; the button is disabled against repeated clicks, and
    // the panel stays until concluido arrives.
    connect(btnCancelar_, &QPushButton::clicked, this, [this] {
        trabalho_->cancelar();
        btnCancelar_->setEnabled(false);
        lblProcessamento_->setText(QStringLiteral("Cancelando, aguarde o término do pedido em andamento..."));
    });
    connect(trabalho_, &TTrabalho::progresso, this, &TTelaOperacao::aoProgresso);
    connect(trabalho_, &TTrabalho::linha, this, [this](const QString& t) { aoLinha(t); });
    connect(trabalho_, &TTrabalho::mensagem, this, [this](const QString& titulo, const QString& texto, int icone) {
        // Kept for after the run: a box now would stand in front of a
        // screen that is still working.
        mensagens_ << texto;
        caixas_.push_back({titulo, texto, icone});
        aoLinha(texto);
    });
    connect(trabalho_, &TTrabalho::concluido, this,
            [this](bool ok, const QString& titulo, const QString& texto, const QString& detalhes, int codigo) {
                aoConcluir(ok, titulo, texto, detalhes, codigo);
            });
}

// Waits for any run still going, so no run outlives the screen's members.
TTelaOperacao::~TTelaOperacao() { trabalho_->esperar(); }

bool TTelaOperacao::emExecucao() const { return trabalho_->emExecucao(); }

bool TTelaOperacao::execucaoCancelada() const { return trabalho_->cancelado(); }

bool TTelaOperacao::iniciarOperacao(const QString& textoPainel, TFuncaoTrabalho funcao,
                                    std::function<void(bool)> aoTerminar, TPainel painel)
{
    if (trabalho_->emExecucao()) return false;
    mensagens_.clear();
    caixas_.clear();
    aoTerminar_ = std::move(aoTerminar);
    desabilitados_.clear();
    // Only controls enabled now are disabled and remembered, so a control that was already off
    // stays off after the run.
    for (QWidget* w : controles_)
        if (w && w->isEnabled()) {
            desabilitados_ << w;
            w->setEnabled(false);
        }
    lblProcessamento_->setText(textoPainel);
    // The bar stays hidden, as a busy bar with range 0..0, until the first progress report shows
    // it.
    pbProcessamento_->hide();
    pbProcessamento_->setRange(0, 0);
    btnCancelar_->setEnabled(true);
    if (painel == TPainel::Imediato)
        pnlProcessamento_->show();
    else
        atrasoPainel_->start();
    setCursor(Qt::BusyCursor);
    // When the work cannot start, aoConcluir restores the screen at once and calls aoTerminar with
    // true, while the caller gets false.
    if (!trabalho_->iniciar(dm_.instalacao(), dm_.sessao(), std::move(funcao))) {
        aoConcluir(true, {}, {}, {});
        return false;
    }
    return true;
}

void TTelaOperacao::aoProgresso(int posicao, int total, const QString& texto)
{
    pbProcessamento_->show();
    // A total of 0 or less keeps a busy bar showing just the text; otherwise posicao 3 of total 10
    // reads "3 de 10 - " plus the text, and a position past the total is clamped to it.
    pbProcessamento_->setRange(0, std::max(total, 0));
    pbProcessamento_->setValue(std::min(posicao, std::max(total, 0)));
    pbProcessamento_->setFormat(total > 0 ? QStringLiteral("%1 de %2 - %3").arg(posicao).arg(total).arg(texto) : texto);
}

void TTelaOperacao::aoConcluir(bool ok, const QString& titulo, const QString& texto, const QString& detalhes,
                               int codigoSaida)
{
    atrasoPainel_->stop();
    pnlProcessamento_->hide();
    unsetCursor();
    for (const auto& w : desabilitados_)
        if (w) w->setEnabled(true);
    desabilitados_.clear();
    // The callback runs with the controls already enabled again and before the queued boxes and
    // the error; std::exchange clears it first, so it runs once per run.
    if (auto f = std::exchange(aoTerminar_, nullptr)) f(ok);
    for (const auto& c : std::exchange(caixas_, {}))
        sink_.mensagem(c.titulo.toStdString(), c.texto.toStdString(), TIconeMensagem(c.icone));
    if (!ok) {
        aoLinha(QStringLiteral("Erro       : ") + texto);
        sink_.erro(titulo.toStdString(), texto.toStdString(), detalhes.toStdString());
    }
    emit execucaoConcluida(ok);
    // A nonzero exit code also raises falhaFatal, after execucaoConcluida.
    if (codigoSaida != 0) emit falhaFatal(codigoSaida);
}

void TTelaOperacao::relatar(const std::exception& e)
{
    const db::TDescricaoErro d = db::descreverErro(e);
    // Only errors that carry details are written to MPErrorLog.log; every error goes to the sink.
    if (!d.detalhes.empty()) dm_.AddLogFile("MPErrorLog.log", db::linhaDeLog(d));
    sink_.erro(d.titulo, d.texto, d.detalhes);
}

void TTelaOperacao::closeEvent(QCloseEvent* evento)
{
    // The order in hand is finished or undone before the screen goes.
    if (trabalho_->emExecucao()) {
        // The run is not cancelled here; the close blocks until it ends on its own.
        lblProcessamento_->setText(QStringLiteral("Cancelando, aguarde o término do pedido em andamento..."));
        trabalho_->esperar();
    }
    QWidget::closeEvent(evento);
}

}  // namespace nmp::ui
