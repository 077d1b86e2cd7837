#pragma once
// The frame of every screen that runs long operations: a worker
// (TTrabalho) with its own engine and attachment, the processing panel
// (the operation's text, a progress bar naming the current record, and
// "Cancelar", which stops between records), the screen's controls disabled
// while it runs and restored after (also on failure), and closing the
// screen cancelling the run and waiting for it.
//
// What the worker says reaches the screen queued: memo lines and outcomes
// as they come; message boxes after the run, once the controls are back;
// an error last, in the operator's words with the support details behind
// the box's details button. Boxes go through the screen's message sink.
//
// Lifetime rules: a child screen of the main window; the data module and
// the sink must outlive it. The worker makes its own data module from the
// screen's installation and session.

#include "platform/MessageSink.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace nmp::db {
class TdmPrinc;
}

namespace nmp::ui {

class TTrabalho;

class TTelaOperacao : public QWidget {
    Q_OBJECT

public:
    TTelaOperacao(db::TdmPrinc& dm, IMessageSink& sink, QWidget* parent = nullptr);
    ~TTelaOperacao() override;

    TTrabalho& trabalho() const { return *trabalho_; }
    bool emExecucao() const;
    QFrame* pnlProcessamento() const { return pnlProcessamento_; }
    QLabel* lblProcessamento() const { return lblProcessamento_; }
    QProgressBar* pbProcessamento() const { return pbProcessamento_; }
    QPushButton* btnCancelar() const { return btnCancelar_; }
    /// The messages the last run raised, in the order they came.
    const QStringList& mensagensDaExecucao() const { return mensagens_; }

signals:
    /// A run ended and the screen has restored its controls ('ok' false
    /// when it failed).
    void execucaoConcluida(bool ok);
    /// A run met a failure after which the program cannot go on (shown
    /// already); whoever owns the screen ends the program with 'codigoSaida'.
    void falhaFatal(int codigoSaida);

protected:
    /// The controls disabled while a run goes on.
    void setControlesOperacao(QList<QWidget*> controles) { controles_ = std::move(controles); }
    /// When the processing panel shows: at once (an operation the operator
    /// started and waits for), or once a read has lasted long enough to be
    /// noticed (a quick read does not flash it).
    enum class TPainel { Imediato, SeDemorar };
    /// Starts 'funcao' on the worker with the panel's text; 'aoTerminar'
    /// runs on the screen's thread once the controls are restored and
    /// before any box shows. False when a run is going on.
    using TFuncaoTrabalho = std::function<void(db::TdmPrinc&, TTrabalho&)>;
    bool iniciarOperacao(const QString& textoPainel, TFuncaoTrabalho funcao,
                         std::function<void(bool ok)> aoTerminar = {}, TPainel painel = TPainel::Imediato);
    /// A read of the screen on the worker: 'consulta(dm, trabalho)' runs
    /// there on the worker's own data module and returns a plain value,
    /// which 'aoReceber' gets on the screen's thread once the worker has
    /// ended (moved across, never shared while the worker runs), before
    /// 'aoTerminar' and any box. A read that failed or was cancelled
    /// delivers nothing. False when a run is going on.
    template <class Consulta, class Receber>
    bool consultar(const QString& textoPainel, Consulta consulta, Receber aoReceber,
                   std::function<void(bool ok)> aoTerminar = {})
    {
        using TValor = std::invoke_result_t<Consulta&, db::TdmPrinc&, TTrabalho&>;
        auto valor = std::make_shared<std::optional<TValor>>();
        return iniciarOperacao(
            textoPainel,
            [consulta = std::move(consulta), valor](db::TdmPrinc& dm, TTrabalho& t) mutable {
                valor->emplace(consulta(dm, t));
            },
            [this, valor, aoReceber = std::move(aoReceber), aoTerminar = std::move(aoTerminar)](bool ok) mutable {
                if (ok && *valor && !execucaoCancelada()) aoReceber(std::move(**valor));
                if (aoTerminar) aoTerminar(ok);
            },
            TPainel::SeDemorar);
    }
    /// The last run was cancelled ("Cancelar", or the screen closing).
    bool execucaoCancelada() const;
    /// Tells an exception caught on the screen's thread.
    void relatar(const std::exception& e);
    /// A memo line of the run (the screen's log); nothing by default.
    virtual void aoLinha(const QString& texto) { (void)texto; }

    void closeEvent(QCloseEvent* evento) override;

    db::TdmPrinc& dm_;
    IMessageSink& sink_;

private:
    void aoProgresso(int posicao, int total, const QString& texto);
    void aoConcluir(bool ok, const QString& titulo, const QString& texto, const QString& detalhes,
                    int codigoSaida = 0);

    TTrabalho* trabalho_;
    QTimer* atrasoPainel_;
    QFrame* pnlProcessamento_;
    QLabel* lblProcessamento_;
    QProgressBar* pbProcessamento_;
    QPushButton* btnCancelar_;
    QList<QWidget*> controles_;
    QList<QPointer<QWidget>> desabilitados_;
    std::function<void(bool)> aoTerminar_;
    QStringList mensagens_;
    struct TMensagem {
        QString titulo, texto;
        int icone;
    };
    QList<TMensagem> caixas_;
};

}  // namespace nmp::ui
