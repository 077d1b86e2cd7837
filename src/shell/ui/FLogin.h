#pragma once
// The login window: the operator's ERP user and password, and the company
// database when the ERP's access server lists more than one.
//
// Creating the window starts the search for the access server's databases on
// a worker; the window shows at once and fills its list when the answer
// comes. The server's sign-in runs on a worker as well; meanwhile the inputs
// are disabled and the window keeps painting. The local checks (permission,
// password) and the schema updates run on this thread against the data
// module.
//
// Keys: Enter in the user field moves to the password; Enter in the
// password or the list logs in in entry mode, F1 there in normal mode; Esc
// anywhere ends the program.
//
// Lifetime rules: the data module, the access-server client and the main
// window outlive the login window; it is hidden, not destroyed, after a
// successful login. Its destructor waits for a running server call (at most
// the server's time-outs).

#include "platform/MessageSink.h"
#include "shell/core/Argumentos.h"

#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QThread;
class QTimer;
class QToolButton;

namespace nmp::db {
class TdmPrinc;
}
namespace nmp::shell {
class TKVRConnection;
}

namespace nmp::ui {

class TfrmPrinc;
class TSinkTela;
class TVQButton;

enum class TTipoLogin { tlPadrao, tlMuvltDB };

class TfrmLogin : public QWidget {
    Q_OBJECT

public:
    /// Without 'sink' the window shows its messages in boxes of its own.
    /// Points the data module's messages at the window's sink.
    TfrmLogin(db::TdmPrinc& dm, shell::TKVRConnection& kvr, TfrmPrinc& principal, const shell::TArgumentosLogin& args,
              IMessageSink* sink = nullptr, QWidget* parent = nullptr);
    ~TfrmLogin() override;

    /// Logs in with the typed user and password; the outcome is the main
    /// window shown, or a message with the login window still open.
    void EfetuarLogin(bool enterModo);

    TTipoLogin TipoLogin() const { return tipoLogin_; }
    /// A call to the access server is running.
    bool ocupado() const { return ocupado_; }
    /// The window asked the program to end (Esc, the close image, or an
    /// access server that cannot be configured).
    bool encerrando() const { return encerrando_; }

    QLineEdit* edtUsuario() const { return edtUsuario_; }
    QLineEdit* edtSenha() const { return edtSenha_; }
    QComboBox* cbEmpresa() const { return cbEmpresa_; }
    TVQButton* btLogin() const { return btLogin_; }
    QLabel* lblVersao() const { return lblVersao_; }
    QLabel* lblStatus() const { return lblStatus_; }
    QToolButton* imgFechar() const { return imgFechar_; }
    IMessageSink& sink() const { return *sink_; }

signals:
    /// The main window was shown.
    void loginEfetuado();
    /// The access server's answer arrived and the list was filled (or left empty).
    void servidorConsultado();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;
    void paintEvent(QPaintEvent* evento) override;
    void showEvent(QShowEvent* evento) override;
    void mousePressEvent(QMouseEvent* evento) override;
    void mouseMoveEvent(QMouseEvent* evento) override;
    void mouseReleaseEvent(QMouseEvent* evento) override;

private:
    void BuscarServidor();
    void preencherBancos();
    void setTipoLogin(TTipoLogin tipo);
    void setOcupado(bool ocupado, const QString& texto = {});
    void aoAutenticar(bool sucesso, const std::string& mensagem, const std::string& usuario, const std::string& senha);
    void concluirLogin(const std::string& usuario, const std::string& senha);
    void aoTick();
    void encerrar();
    void esperarTrabalhador();

    db::TdmPrinc& dm_;
    shell::TKVRConnection& kvr_;
    TfrmPrinc& principal_;
    std::unique_ptr<TSinkTela> sinkProprio_;
    IMessageSink* sink_;

    QPixmap fundo_;
    QLineEdit* edtUsuario_;
    QLineEdit* edtSenha_;
    QLabel* lblEmpresa_;
    QComboBox* cbEmpresa_;
    TVQButton* btLogin_;
    QLabel* lblVersao_;
    QLabel* lblStatus_;
    QToolButton* imgFechar_;
    QTimer* tmpLogin_;

    TTipoLogin tipoLogin_ = TTipoLogin::tlPadrao;
    bool ocupado_ = false;
    bool encerrando_ = false;
    bool loginPendente_ = false;  // the automatic login fired while the server was being asked
    bool arrastando_ = false;
    QPoint origemArraste_;
    std::unique_ptr<QThread> trabalhador_;
};

/// Start-up without the login window, when the ERP has already signed its
/// user in: the support user, normal mode, schema updates, main window.
/// False, with the error shown, when that failed (the caller then shows the
/// login window).
bool entrarPelaAssinaturaERP(db::TdmPrinc& dm, TfrmPrinc& principal);

}  // namespace nmp::ui
