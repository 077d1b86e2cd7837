#pragma once
// The main window: the frame in which every operator screen opens as a
// child window, with the menu, the footer (user, database, company key,
// version) and the synchronisation thread's log.
//
// Menu items that open a screen go through abrirTela(): one instance per
// screen (the item brings an open one to the front), refused in entry mode
// with the support message. A screen added later registers its item with
// adicionarItemTela() and the visibility rule of shell/core/RegrasMenu.h.
//
// The session (user, master flag, entry mode, company) is the data
// module's, given once through abrirSessao(); the window shows and obeys it.
//
// Lifetime rules: the window does not own the data module nor the lists; it
// owns its child screens and, when none is given, its message sink. Closing
// it asks the application to end.

#include "platform/MessageSink.h"
#include "shell/core/RegrasMenu.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QPlainTextEdit;
class QProgressBar;

namespace nmp::db {
class TdmPrinc;
struct TSessao;
}
namespace nmp::shell {
class TListasIntegracao;
}

namespace nmp::ui {

class TSinkTela;
class TTelaOperacao;
class TTrabalho;
class TVQPanelForm;

class TfrmPrinc : public QMainWindow {
    Q_OBJECT

public:
    using TFabricaTela = std::function<QWidget*()>;

    /// 'assinaturaERP' tells whether the ERP's sign-on window is open now.
    /// Without 'sink' the window shows its messages in boxes of its own.
    TfrmPrinc(db::TdmPrinc& dm, shell::TListasIntegracao& listas, std::function<bool()> assinaturaERP,
              IMessageSink* sink = nullptr, QWidget* parent = nullptr);
    ~TfrmPrinc() override;

    /// The login's outcome: hands the session to the data module and shows
    /// the window (Mostrar()).
    void abrirSessao(const db::TSessao& sessao);
    QString Usuario() const;
    bool Master() const;
    bool modoEntrada() const;
    /// The footer's database (its path in full in the tool tip).
    void setBanco(const QString& banco);

    /// Shows the window maximised at once, with its menu disabled and the
    /// footer telling what is being loaded, and reads on a worker (an
    /// attachment of its own) what it shows: the shared lists, the
    /// database and company of the footer, the unified-stock setting of the
    /// visibility rules and whether entry mode still holds. When the worker
    /// ends the window takes them and gives the menu back; a failure is
    /// shown and the window works all the same (a fatal one ends the
    /// program). aberta() tells it ended.
    void Mostrar();
    /// The worker of Mostrar() (or of aplicarVisibilidade()) is running.
    bool carregando() const { return carregando_; }
    /// The visibility rules, with the unified-stock setting read now on the
    /// window's worker, as Mostrar() reads (applied when carregando() ends).
    void aplicarVisibilidade();

    /// The entry-mode guard and single instance, then the screen from
    /// 'fabrica' in a child window. Returns the screen, or nullptr when none
    /// opened (refused, or the factory failed and the error was shown).
    QWidget* abrirTela(const QString& nome, const TFabricaTela& fabrica);
    QAction* adicionarItemTela(QMenu* menu, const QString& texto, const QString& icone, const QString& nome,
                               TFabricaTela fabrica, shell::TItemMenu regra = shell::TItemMenu::Comum);
    /// The open child window of a screen, nullptr when it is not open.
    QMdiSubWindow* telaAberta(const QString& nome) const;

    /// Thread-log window: modal, "Atualizar" reloads "ThreadLog.log".
    void mostrarLogThread();
    void atualizarLogThread();
    QPlainTextEdit* memoLogThread() const { return memoLog_; }
    TVQPanelForm* frmLogThread() const { return frmLog_; }

    QMdiArea* mdi() const { return mdi_; }
    QMenu* menuPrincipal() const { return mnuPrincipal_; }
    QAction* actConfiguracao() const { return actConfiguracao_; }
    QAction* actLogThread() const { return actLogThread_; }
    /// "Pedidos" → "Importar / Atualizar" and "Erros".
    QAction* actAtuPedidos() const { return actAtuPedidos_; }
    QAction* actErrosPedidos() const { return actErrosPedidos_; }
    QLabel* lblUsuario() const { return lblUsuario_; }
    QLabel* lblBanco() const { return lblBanco_; }
    QLabel* lblConfig() const { return lblConfig_; }
    QLabel* lblVersao() const { return lblVersao_; }
    /// "Modo de entrada", shown in the footer while the session is in entry mode.
    QLabel* lblModoEntrada() const { return lblModoEntrada_; }
    IMessageSink& sink() const { return *sink_; }

    QLabel* lblCarregando() const { return lblCarregando_; }
    /// Set when a fatal error closed the window: the program's exit code.
    std::optional<int> codigoSaida() const { return codigoSaida_; }

    static QColor corModoEntrada();
    /// The colour of the frame's background: light blue in entry mode.
    QColor corFundo() const { return corFundo_; }

signals:
    /// What Mostrar() or aplicarVisibilidade() reads has been read (or
    /// failed: 'ok' false, told already) and the menu is back.
    void aberta(bool ok);

protected:
    void closeEvent(QCloseEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void criarMenu();
    void criarRodape();
    void criarLogThread();
    void mostrarErro(const std::exception& e);
    QWidget* fimSeFatal(TTelaOperacao* tela);
    void atualizarRodape();
    void atualizarFundo();
    struct TDadosAbertura;
    /// Reads on the window's worker: the footer tells it, the menu waits,
    /// aoAbrir() takes what was read.
    void lerNoTrabalhador(std::function<void(db::TdmPrinc&, TDadosAbertura&)> leitura);
    void aoAbrir(bool ok, const QString& titulo, const QString& texto, const QString& detalhes, int codigoSaida);
    void aplicarVisibilidade(const std::string& estoqueUnificado);
    bool precisaEstoqueUnificado() const;

    db::TdmPrinc& dm_;
    shell::TListasIntegracao& listas_;
    std::function<bool()> assinaturaERP_;
    std::unique_ptr<TSinkTela> sinkProprio_;
    IMessageSink* sink_;

    QColor corFundo_;
    bool carregando_ = false;
    TTrabalho* abertura_ = nullptr;
    std::shared_ptr<TDadosAbertura> dadosAbertura_;
    std::function<void(db::TdmPrinc&, TDadosAbertura&)> leituraPendente_;
    // What the worker said while it read, shown once the window has it all.
    struct TMensagemAbertura {
        QString titulo, texto;
        int icone;
    };
    QList<TMensagemAbertura> mensagensAbertura_;
    std::optional<int> codigoSaida_;

    QMdiArea* mdi_ = nullptr;
    QMenu* mnuPrincipal_ = nullptr;
    QAction* actConfiguracao_ = nullptr;
    QAction* actLogThread_ = nullptr;
    QAction* actAtuPedidos_ = nullptr;
    QAction* actErrosPedidos_ = nullptr;
    QLabel* lblUsuario_ = nullptr;
    QLabel* lblBanco_ = nullptr;
    QLabel* lblConfig_ = nullptr;
    QLabel* lblVersao_ = nullptr;
    QLabel* lblModoEntrada_ = nullptr;
    QLabel* lblCarregando_ = nullptr;
    QProgressBar* pbCarregando_ = nullptr;
    QPlainTextEdit* memoLog_ = nullptr;
    TVQPanelForm* frmLog_ = nullptr;

    std::map<QAction*, shell::TItemMenu> regras_;
    std::map<QString, QPointer<QMdiSubWindow>> telas_;
};

}  // namespace nmp::ui
