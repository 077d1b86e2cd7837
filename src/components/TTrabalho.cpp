/*
 * Runs a screen's work on a QThread made for each run, giving the work a data module built on that
 * thread from the installation and session, with a sink that turns each message, memo line,
 * outcome and progress report into a signal of the worker. iniciar resets the run's outcome and
 * starts the thread. When the thread's finished signal reaches the worker's own thread, it deletes
 * the thread and emits concluido with what executar recorded. esperar and the destructor set the
 * cancel flag and block until the thread ends; the work sees that flag only when it asks its sink.
 */
#include "components/TTrabalho.h"

#include "database/DPrinc.h"
#include "database/ErrosOperador.h"
#include "database/MemDataSet.h"
#include "platform/MessageSink.h"

#include <QThread>

#include <algorithm>
#include <optional>

namespace nmp::ui {

// The worker's sink: every call becomes a signal queued to the screen's
// thread; none waits for the screen.
class TTrabalho::TSink : public IMessageSink {
public:
    explicit TSink(TTrabalho& t) : t_(t) {}

    void mensagem(const std::string& titulo, const std::string& texto, TIconeMensagem icone) override
    {
        emit t_.mensagem(QString::fromStdString(titulo), QString::fromStdString(texto), int(icone));
    }
    void erro(const std::string& titulo, const std::string& texto, const std::string& detalhes) override
    {
        // The details follow the text after a blank line, so the screen shows one box with the
        // error icon.
        mensagem(titulo, detalhes.empty() ? texto : texto + "\n\n" + detalhes, TIconeMensagem::Erro);
    }
    void linha(const std::string& texto) override { emit t_.linha(QString::fromStdString(texto)); }
    void resultado(const std::string& chave, const std::string& texto) override
    {
        // This runs on the worker thread, before the outcome is emitted.
        if (t_.aoResultado_) t_.aoResultado_(chave, texto);
        emit t_.resultado(QString::fromStdString(chave), QString::fromStdString(texto));
    }
    void progresso(int posicao, int total, const std::string& texto) override
    {
        emit t_.progresso(posicao, total, QString::fromStdString(texto));
    }
    bool cancelado() const override { return t_.cancelado(); }

private:
    TTrabalho& t_;
};

TTrabalho::TTrabalho(QObject* parent) : QObject(parent), sink_(std::make_unique<TSink>(*this))
{
    // Registering the shared pointer type under its qualified name lets linhasEntregues carry rows
    // from the worker thread to the screen's thread.
    qRegisterMetaType<TLinhasEntregues>("nmp::ui::TLinhasEntregues");
}

TTrabalho::~TTrabalho()
{
    // The thread's lambda uses this, so the object must not go before that lambda has returned.
    esperar();
    delete thread_;
}

bool TTrabalho::emExecucao() const { return thread_ != nullptr; }

bool TTrabalho::iniciar(const db::TInstalacao& instalacao, const db::TSessao& sessao, TFuncao funcao)
{
    // thread_ is cleared just before concluido is emitted, so a receiver of concluido may start
    // the next run.
    if (thread_) return false;
    // Resetting the outcome keeps a failure of the previous run from being reported for this one.
    cancelado_ = false;
    aoResultado_ = nullptr;
    ok_ = true;
    codigoSaida_ = 0;
    titulo_.clear();
    texto_.clear();
    detalhes_.clear();
    // instalacao and sessao are captured by copy, so the caller's objects need not outlive the
    // run.
    thread_ = QThread::create([this, instalacao, sessao, funcao = std::move(funcao)] {
        executar(instalacao, sessao, funcao);
    });
    connect(thread_, &QThread::finished, this, [this] {
        if (!thread_) return;
        // finished is emitted while the thread is still ending, so waiting first makes deleting it
        // safe.
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
        // ok_ and the texts were written on the worker thread and are read only here, after
        // wait().
        emit concluido(ok_, titulo_, texto_, detalhes_, codigoSaida_);
    });
    thread_->start();
    return true;
}

void TTrabalho::executar(const db::TInstalacao& instalacao, const db::TSessao& sessao, const TFuncao& funcao)
{
    // An optional lets the catch tell whether the data module was built, and so whether the log
    // can be written.
    std::optional<db::TdmPrinc> dm;
    try {
        dm.emplace(instalacao, *sink_, sessao);
        funcao(*dm, *this);
    } catch (const std::exception& e) {
        const db::TDescricaoErro d = db::descreverErro(e);
        // Support reads the cause in the error log, as for the screen's own errors.
        if (dm && !d.detalhes.empty()) dm->AddLogFile("MPErrorLog.log", db::linhaDeLog(d));
        ok_ = false;
        // A fatal error always yields a code of at least 1: fatal with code 0 gives 1, fatal with
        // code 3 gives 3, and a non-fatal error gives 0 whatever code it carries.
        codigoSaida_ = d.fatal ? std::max(d.codigoSaida, 1) : 0;
        titulo_ = QString::fromStdString(d.titulo);
        texto_ = QString::fromStdString(d.texto);
        detalhes_ = QString::fromStdString(d.detalhes);
    }
}

void TTrabalho::esperar()
{
    if (!thread_) return;
    // Cancelling first makes the work stop at its next check instead of running to the end.
    cancelar();
    thread_->wait();
}

void TTrabalho::entregar(const db::MemDataSet& linhas)
{
    // The rows are copied into a pointer to const, so later changes on the worker do not reach the
    // screen's copy.
    emit linhasEntregues(std::make_shared<const db::MemDataSet>(linhas));
}

}  // namespace nmp::ui
