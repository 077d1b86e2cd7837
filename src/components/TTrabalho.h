#pragma once
// Long work of a screen on a thread of its own: the work gets its own data
// module (its own attachment, from the screen's installation and session)
// whose message sink turns everything into queued signals to the screen.
// Nothing on the worker waits for the screen: a message the work raises is
// carried to the screen and the work goes on, so the screen may cancel and
// wait for the worker at any moment without a deadlock.
//
// Lifetime rules: the screen owns its TTrabalho. Destroying it (or calling
// esperar()) cancels the work and waits for the thread; the work stops at
// the next check between records. One run at a time.

#include "database/Installation.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class QThread;

// Declared only: moc cannot parse the C++20 library headers the data module
// brings in.
namespace nmp::db {
class TdmPrinc;
class MemDataSet;
struct TSessao;
}  // namespace nmp::db

namespace nmp::ui {

/// A set of rows handed from the worker to the screen (a copy it owns).
using TLinhasEntregues = std::shared_ptr<const db::MemDataSet>;

class TTrabalho : public QObject {
    Q_OBJECT

public:
    /// The work, run on the worker thread with its own data module.
    using TFuncao = std::function<void(db::TdmPrinc& dm, TTrabalho& trabalho)>;

    explicit TTrabalho(QObject* parent = nullptr);
    ~TTrabalho() override;

    /// Starts 'funcao' on a new thread. False when a run is still going.
    bool iniciar(const db::TInstalacao& instalacao, const db::TSessao& sessao, TFuncao funcao);
    bool emExecucao() const;
    /// Asks the work to stop between two records.
    void cancelar() { cancelado_ = true; }
    bool cancelado() const { return cancelado_.load(); }
    /// Cancels and waits until the thread has ended (its finishing signal
    /// is still delivered afterwards, queued).
    void esperar();

    // ---- For the work, on the worker thread
    /// Hands rows to the screen (a copy is taken).
    void entregar(const db::MemDataSet& linhas);
    /// Called on the worker for every outcome the work reports through its
    /// sink (the key as the work names it), before the outcome is sent on.
    void setAoResultado(std::function<void(const std::string& chave, const std::string& texto)> f)
    {
        aoResultado_ = std::move(f);
    }

signals:
    void mensagem(const QString& titulo, const QString& texto, int icone);
    void linha(const QString& texto);
    void resultado(const QString& chave, const QString& texto);
    void progresso(int posicao, int total, const QString& texto);
    void linhasEntregues(nmp::ui::TLinhasEntregues linhas);
    /// The run ended: 'ok' false when the work raised an exception, whose
    /// text, details and caption follow; 'codigoSaida' is not 0 when the
    /// program cannot go on (the exit code it ends with).
    void concluido(bool ok, const QString& titulo, const QString& texto, const QString& detalhes, int codigoSaida);

private:
    class TSink;
    void executar(const db::TInstalacao& instalacao, const db::TSessao& sessao, const TFuncao& funcao);

    QThread* thread_ = nullptr;
    std::atomic<bool> cancelado_{false};
    std::unique_ptr<TSink> sink_;
    std::function<void(const std::string&, const std::string&)> aoResultado_;
    // The outcome of the run, read by the screen's thread once the thread ended.
    bool ok_ = true;
    int codigoSaida_ = 0;
    QString titulo_, texto_, detalhes_;
};

}  // namespace nmp::ui

Q_DECLARE_METATYPE(nmp::ui::TLinhasEntregues)
