#pragma once
// A dialog that a screen lays out on a panel of its own instead of in a
// class of its own: the screen builds the dialog's widgets inside a
// TVQDesignPanel, which never shows in the screen, and a TVQPanelForm shows
// them in a window of their own when asked.
//
//     auto* pnlLog = new TVQDesignPanel(this);           // the screen owns it
//     auto* memo = new QPlainTextEdit(pnlLog);           // ... laid out in pnlLog
//     auto* frmLog = new TVQPanelForm(pnlLog);           // owned by the screen too
//     frmLog->setCaption("Log - Thread");
//     frmLog->setClientSize({694, 321});
//     frmLog->setModalResult(btnFechar, QDialog::Rejected);
//     frmLog->ShowModal();
//
// While the window shows, the panel's widgets (and its layout) belong to
// the window; when it closes they go back to the panel, so the screen's
// pointers to them stay valid throughout and their contents survive from
// one showing to the next.
//
// Lifetime rules: the panel and the form belong to the screen. The window is
// made on the first showing, as a child of the screen, and kept hidden
// between showings; the form deletes it. Destroying the form while the
// window shows puts the widgets back first.

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <vector>

class QAbstractButton;

namespace nmp::ui {

/// A plain container for a dialog's widgets; it hides itself at once, so it
/// never shows inside its owner screen.
class TVQDesignPanel : public QWidget {
    Q_OBJECT

public:
    explicit TVQDesignPanel(QWidget* dono);
};

enum class TVQBorderStyle {
    bsNone,         // no title bar, fixed size
    bsSingle,       // title bar with minimise and close, fixed size
    bsSizeable,     // title bar with minimise, maximise and close, resizable
    bsDialog,       // title bar with close only, fixed size
    bsToolWindow,   // small tool title bar, fixed size
    bsSizeToolWin,  // small tool title bar, resizable
};

enum class TVQPosition {
    poDesigned,         // at designedPosition(), in screen coordinates
    poOwnerFormCenter,  // centred on the owner screen; on the display when the owner is not visible
    poScreenCenter,     // centred on the display that shows the owner
};

class TVQPanelForm : public QObject {
    Q_OBJECT

public:
    /// The owner is the panel's parent widget; it becomes the QObject parent
    /// of the form unless 'parent' is given.
    explicit TVQPanelForm(TVQDesignPanel* painel, QObject* parent = nullptr);
    ~TVQPanelForm() override;

    TVQDesignPanel* panel() const { return painel_; }

    void setCaption(const QString& titulo);
    QString caption() const { return titulo_; }
    void setBorderStyle(TVQBorderStyle estilo) { borda_ = estilo; }
    TVQBorderStyle borderStyle() const { return borda_; }
    void setPosition(TVQPosition posicao) { posicao_ = posicao; }
    TVQPosition position() const { return posicao_; }
    void setDesignedPosition(const QPoint& topoEsquerdaGlobal) { posDefinida_ = topoEsquerdaGlobal; }
    QPoint designedPosition() const { return posDefinida_; }
    /// Size of the window's inside. When not set: the panel's size if the
    /// screen resized the panel, else what the panel's layout asks for.
    void setClientSize(const QSize& tamanho) { tamanho_ = tamanho; }
    QSize clientSize() const { return tamanho_; }
    /// Whether Show() blocks input to the other windows. ShowModal() always does.
    void setModal(bool modal) { modal_ = modal; }
    bool isModal() const { return modal_; }

    /// Shows the window and returns at once. Showing a window already shown
    /// brings it to the front.
    void Show();
    /// Shows the window modal and returns once it closes, with the result
    /// given to Close() (QDialog::Rejected when the operator closed the
    /// window). Throws std::logic_error when the window is already shown.
    int ShowModal();
    /// Closes the window with 'resultado'; nothing happens when it is not shown.
    void Close(int resultado = QDialog::Rejected);
    /// Clicking 'botao' (a widget of the panel) closes the window with 'resultado'.
    void setModalResult(QAbstractButton* botao, int resultado);

    bool isShowing() const { return mostrando_; }
    /// Result of the last closing.
    int result() const { return resultado_; }
    /// The run-time window: nullptr before the first showing.
    QDialog* dialog() const { return janela_; }

signals:
    void shown();
    void closed(int resultado);

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void abrir();
    void aoTerminar(int resultado);
    void devolverWidgets();
    void aplicarBorda(const QSize& tamanho);
    QPoint posicaoCentrada(const QSize& tamanho) const;

    QPointer<TVQDesignPanel> painel_;
    QPointer<QWidget> dono_;
    QPointer<QDialog> janela_;
    QString titulo_;
    TVQBorderStyle borda_ = TVQBorderStyle::bsDialog;
    TVQPosition posicao_ = TVQPosition::poOwnerFormCenter;
    QPoint posDefinida_;
    QSize tamanho_;
    bool modal_ = false;
    bool mostrando_ = false;
    int resultado_ = QDialog::Rejected;
    // Widgets outside the panel's layout, moved one by one with their geometry.
    std::vector<QPointer<QWidget>> soltos_;
};

}  // namespace nmp::ui
