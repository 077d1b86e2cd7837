/*
 * Lends the widgets and layout of a hidden design panel to a QDialog for each showing, then gives
 * them back to the panel when the dialog finishes. Show and ShowModal both go through abrir, which
 * creates the dialog once, moves the widgets, sets the frame and places the window. The dialog's
 * finished signal reaches aoTerminar, which records the result, returns the widgets and emits
 * closed. mostrando_ is true from abrir until devolverWidgets, and while it holds the event filter
 * turns the dialog's Show event into shown.
 */
#include "components/TVQPanelForm.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <stdexcept>

namespace nmp::ui {

TVQDesignPanel::TVQDesignPanel(QWidget* dono) : QWidget(dono)
{
    // Hidden from the start, so the panel's widgets never appear inside the owner; they are seen
    // only after abrir moves them to the dialog.
    hide();
}

TVQPanelForm::TVQPanelForm(TVQDesignPanel* painel, QObject* parent)
    : QObject(parent ? parent : (painel ? painel->parentWidget() : nullptr)), painel_(painel),
      dono_(painel ? painel->parentWidget() : nullptr)
{
    if (!painel) throw std::invalid_argument("TVQPanelForm sem painel");
}

TVQPanelForm::~TVQPanelForm()
{
    // Widgets go back before the dialog is deleted, or they would be deleted with it as its
    // children.
    if (mostrando_ && janela_) {
        janela_->hide();
        devolverWidgets();
    }
    // janela_ is a QPointer, so this is a null delete when the dialog is already gone.
    delete janela_.data();
}

void TVQPanelForm::setCaption(const QString& titulo)
{
    titulo_ = titulo;
    if (janela_) janela_->setWindowTitle(titulo_);
}

void TVQPanelForm::Show()
{
    // A second Show only brings the window forward; calling abrir again would move the widgets a
    // second time.
    if (mostrando_) {
        janela_->raise();
        janela_->activateWindow();
        return;
    }
    abrir();
    // Modality is set before show(), because Qt applies a window's modality when the window is
    // shown.
    janela_->setWindowModality(modal_ ? Qt::ApplicationModal : Qt::NonModal);
    janela_->show();
}

int TVQPanelForm::ShowModal()
{
    // Refused rather than nested: the non-modal showing already owns the widgets.
    if (mostrando_)
        throw std::logic_error("A janela \"" + titulo_.toStdString() + "\" já está aberta e não pode ser exibida como modal");
    abrir();
    janela_->setWindowModality(Qt::ApplicationModal);
    // Guards the read of resultado_ after exec() returns.
    QPointer<TVQPanelForm> vivo(this);
    janela_->exec();
    // A slot run inside the modal loop may have destroyed the form.
    return vivo ? resultado_ : QDialog::Rejected;
}

void TVQPanelForm::Close(int resultado)
{
    // done() emits finished, and aoTerminar does the rest.
    if (mostrando_ && janela_) janela_->done(resultado);
}

void TVQPanelForm::setModalResult(QAbstractButton* botao, int resultado)
{
    // The result is captured by value, so each button keeps its own code.
    connect(botao, &QAbstractButton::clicked, this, [this, resultado] { Close(resultado); });
}

void TVQPanelForm::abrir()
{
    // painel_ is a QPointer and reads null once the screen has deleted the panel.
    if (!painel_) throw std::logic_error("O painel da janela \"" + titulo_.toStdString() + "\" não existe mais");
    if (!janela_) {
        janela_ = new QDialog(dono_);
        // finished also fires when the operator closes the window, with QDialog::Rejected.
        connect(janela_, &QDialog::finished, this, &TVQPanelForm::aoTerminar);
        janela_->installEventFilter(this);
    }
    janela_->setWindowTitle(titulo_);

    // The panel keeps its size only when the screen gave it one; a panel
    // that was never resized reports a default that means nothing.
    const bool painelDimensionado = painel_->testAttribute(Qt::WA_Resized);
    const QSize tamanhoPainel = painel_->size();

    if (QLayout* layout = painel_->layout()) janela_->setLayout(layout);  // Qt moves the layout's widgets with it
    // Only direct children that the layout did not already take are still under the panel, so
    // soltos_ ends up holding just the widgets placed by hand.
    soltos_.clear();
    const auto filhos = painel_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : filhos) {
        // Child windows keep their own parent.
        if (w->isWindow()) continue;
        // setParent hides a widget, so visibility is restored by hand: a widget the screen hid
        // explicitly stays hidden and all others show.
        const bool ocultoPelaTela = w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
        const QRect geometria = w->geometry();
        w->setParent(janela_);
        w->setGeometry(geometria);
        w->setVisible(!ocultoPelaTela);
        soltos_.emplace_back(w);
    }

    // Order of choice: setClientSize, then the panel's own size if it was resized, then the
    // layout's hint, then the children's bounding box. For example, children spanning x 10..209
    // give a width of 209 + 1 + 10 = 220, which repeats the left margin on the right.
    QSize tamanho = tamanho_;
    if (!tamanho.isValid()) {
        if (painelDimensionado) {
            tamanho = tamanhoPainel;
        } else if (janela_->layout()) {
            tamanho = janela_->layout()->totalSizeHint();
        } else {
            const QRect r = janela_->childrenRect();
            tamanho = QSize(r.right() + 1 + r.left(), r.bottom() + 1 + r.top());
        }
    }
    // The flags go first, since changing a window's flags hides it and would undo geometry set
    // before.
    aplicarBorda(tamanho);
    if (posicao_ == TVQPosition::poDesigned) {
        janela_->resize(tamanho);
        janela_->move(posDefinida_);  // where the frame goes, as a designed position means
    } else {
        // The frame is not known before the window shows; the inside is what gets centred.
        janela_->setGeometry(QRect(posicaoCentrada(tamanho), tamanho));
    }
    mostrando_ = true;
}

void TVQPanelForm::aplicarBorda(const QSize& tamanho)
{
    const Qt::WindowFlags titulo =
        Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    Qt::WindowFlags flags;
    bool fixo = true;
    switch (borda_) {
        case TVQBorderStyle::bsNone:
            flags = Qt::Dialog | Qt::FramelessWindowHint;
            break;
        case TVQBorderStyle::bsSingle:
            flags = Qt::Dialog | titulo | Qt::WindowMinimizeButtonHint | Qt::MSWindowsFixedSizeDialogHint;
            break;
        case TVQBorderStyle::bsSizeable:
            flags = Qt::Window | titulo | Qt::WindowMinMaxButtonsHint;
            fixo = false;
            break;
        case TVQBorderStyle::bsDialog:
            flags = Qt::Dialog | titulo | Qt::MSWindowsFixedSizeDialogHint;
            break;
        case TVQBorderStyle::bsToolWindow:
            flags = Qt::Tool | titulo;
            break;
        case TVQBorderStyle::bsSizeToolWin:
            flags = Qt::Tool | titulo;
            fixo = false;
            break;
    }
    janela_->setWindowFlags(flags);
    if (fixo) {
        // Fixed styles pin the window's inside to the chosen size.
        janela_->setFixedSize(tamanho);
    } else {
        // The window is reused, and a previous showing may have fixed its size.
        janela_->setMinimumSize(0, 0);
        janela_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

QPoint TVQPanelForm::posicaoCentrada(const QSize& tamanho) const
{
    QRect area;
    // An owner that is not visible leaves the area invalid, which falls back to its screen.
    if (posicao_ == TVQPosition::poOwnerFormCenter && dono_ && dono_->isVisible())
        area = QRect(dono_->mapToGlobal(QPoint(0, 0)), dono_->size());
    if (!area.isValid()) {
        QScreen* tela = dono_ ? dono_->screen() : nullptr;
        if (!tela) tela = QGuiApplication::primaryScreen();
        if (tela) area = tela->availableGeometry();
    }
    // With no screen at all the designed position is used. Example: an area of 0,0 1920x1040 and a
    // size of 694x321 give 613,359.
    if (!area.isValid()) return posDefinida_;
    return {area.x() + (area.width() - tamanho.width()) / 2, area.y() + (area.height() - tamanho.height()) / 2};
}

bool TVQPanelForm::eventFilter(QObject* objeto, QEvent* evento)
{
    // Show() and ShowModal() alike: the modal loop gives no other moment
    // at which the window is up.
    if (objeto == janela_ && evento->type() == QEvent::Show && mostrando_) emit shown();
    return QObject::eventFilter(objeto, evento);
}

void TVQPanelForm::aoTerminar(int resultado)
{
    resultado_ = resultado;
    // A finished signal that arrives when the form is not showing only records the result.
    if (!mostrando_) return;
    devolverWidgets();
    emit closed(resultado);
}

void TVQPanelForm::devolverWidgets()
{
    // The flag falls first, so it is cleared even when the panel or the dialog is already gone.
    mostrando_ = false;
    if (!painel_ || !janela_) return;
    // Handing the layout back moves its widgets to the panel with it.
    if (QLayout* layout = janela_->layout()) painel_->setLayout(layout);
    for (const QPointer<QWidget>& w : soltos_) {
        // A loose widget deleted while the window showed is skipped.
        if (!w) continue;
        const bool ocultoPelaTela = w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
        const QRect geometria = w->geometry();
        w->setParent(painel_);
        w->setGeometry(geometria);
        w->setVisible(!ocultoPelaTela);
    }
    soltos_.clear();
}

}  // namespace nmp::ui
