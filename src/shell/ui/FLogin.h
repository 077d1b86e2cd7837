#pragma once
// The login window: the operator's ERP user and password, and the company
// database when the ERP's access server lists more than one.
//
// Creating the window starts the search for the access server's databases on
// a worker; the window shows at once and fills its list when the answer
// comes. The server's sign-in runs on a worker as well, and so do the local
// checks (permission, password) and the schema updates, against a data
// module and attachments of the worker's own; meanwhile the inputs are
// disabled, the window tells what is being done and keeps painting. What
// the worker would have said (a failing schema update) is shown when it
// ends. A login produces the session value, which the main window gets.
//
// Keys: Enter in the user field moves to the password; Enter in the
// password or the list logs in in entry mode, F1 there in normal mode; Esc
// anywhere ends the program.
//
// Lifetime rules: the data module, the access-server client and the main
// window outlive the login window; it is hidden, not destroyed, after a
// successful login. Its destructor cancels a running worker and waits for
// it: the schema updates stop between two updates, a server call ends by
// itself (at most the server's time-outs).

#include "platform/MessageSink.h"
#include "shell/core/Argumentos.h"

#include <QPoint>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QThread;
class QTimer;
class QToolButton;

namespace nmp::db {
class TdmPrinc;
struct TEmpresaSessao;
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
    /// Start-up without the login, when the ERP has already signed its user
    /// in: the support user in normal mode, the schema updates, the main
    /// window; the window itself stays hidden unless that fails (the error
    /// is shown and the operator logs in by hand).
    void EntrarPelaAssinaturaERP();
    /// Asks a running worker to stop at its next check (the program is
    /// ending).
    void cancelar() { *cancelar_ = true; }

    TTipoLogin TipoLogin() const { return tipoLogin_; }
    /// A call to the access server is running.
    bool ocupado() const { return ocupado_; }
    /// The window asked the program to end (Esc, the close image, an
    /// access server that cannot be configured, a fatal error).
    bool encerrando() const { return encerrando_; }
    /// The exit code a fatal error asked for.
    std::optional<int> codigoSaida() const { return codigoSaida_; }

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
    struct TResultadoLogin;
    void aoAutenticar(bool sucesso, const std::string& mensagem, const std::string& usuario, const std::string& senha,
                      bool enterModo);
    void concluirLogin(const std::string& usuario, const std::string& senha, bool enterModo);
    /// The local checks ('verificar'; the ERP's sign-on skips them) and the
    /// schema updates on a worker.
    void validarNoTrabalhador(std::string usuario, std::string senha, bool enterModo, bool verificar);
    void aoValidar(const TResultadoLogin& r, bool verificar);
    void aoTick();
    void encerrar(std::optional<int> codigo = std::nullopt);
    void esperarTrabalhador();

    db::TdmPrinc& dm_;
    shell::TKVRConnection& kvr_;
    TfrmPrinc& principal_;
    std::unique_ptr<TSinkTela> sinkProprio_;
    IMessageSink* sink_;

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
    std::optional<int> codigoSaida_;
    bool loginPendente_ = false;  // the automatic login fired while the server was being asked
    bool arrastando_ = false;
    QPoint origemArraste_;
    std::unique_ptr<QThread> trabalhador_;
    // Read by the worker, which the destructor waits for.
    std::shared_ptr<std::atomic<bool>> cancelar_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace nmp::ui
