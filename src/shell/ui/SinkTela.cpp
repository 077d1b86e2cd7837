/*
 * Shows the message sink's output on screen: messages and errors become message boxes parented to
 * a given window, and line, result and progress reports are emitted again as Qt signals with
 * QString arguments. A box asked for on the sink's own thread runs modally with exec() and is
 * deleted when that returns. A box asked for from another thread is queued to the sink's thread,
 * shown non-modal and kept in caixas_, so caixasAbertas() can list those still visible. Ending the
 * program is a quit queued on the application object.
 */
#include "shell/ui/SinkTela.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <memory>

namespace nmp::ui {

// janela_ is only the parent for the boxes.
TSinkTela::TSinkTela(QWidget* janela) : janela_(janela) {}

void TSinkTela::mensagem(const std::string& titulo, const std::string& texto, TIconeMensagem icone)
{
    mostrarCaixa(titulo, texto, {}, icone);
}

void TSinkTela::erro(const std::string& titulo, const std::string& texto, const std::string& detalhes)
{
    mostrarCaixa(titulo, texto, detalhes, TIconeMensagem::Erro);
}

namespace {

QMessageBox* novaCaixa(const QString& titulo, const QString& texto, const QString& detalhes, TIconeMensagem icone,
                       QWidget* janela)
{
    // Information is the fallback for any other icon value.
    QMessageBox::Icon i = icone == TIconeMensagem::Erro      ? QMessageBox::Critical
                          : icone == TIconeMensagem::Aviso   ? QMessageBox::Warning
                          : icone == TIconeMensagem::Pergunta ? QMessageBox::Question
                                                              : QMessageBox::Information;
    // An empty title falls back to the application's name.
    auto* box = new QMessageBox(i, titulo.isEmpty() ? QApplication::applicationName() : titulo, texto,
                                QMessageBox::Ok, janela);
    // The server's own words, for whoever supports the operator.
    if (!detalhes.isEmpty()) box->setDetailedText(detalhes);
    return box;
}

}  // namespace

void TSinkTela::mostrarCaixa(const std::string& titulo, const std::string& texto, const std::string& detalhes,
                             TIconeMensagem icone)
{
    const QString t = QString::fromStdString(titulo), x = QString::fromStdString(texto),
                  d = QString::fromStdString(detalhes);
    // thread() is the thread this sink object lives on; a worker's call takes the queued branch
    // below.
    if (QThread::currentThread() == thread()) {
        // unique_ptr deletes the box once exec() returns.
        std::unique_ptr<QMessageBox> box(novaCaixa(t, x, d, icone, janela_));
        box->exec();
        return;
    }
    // From a worker: queued, and shown without a loop of its own, so that
    // neither the worker nor whoever waits for it waits for the operator.
    QMetaObject::invokeMethod(
        this,
        [this, t, x, d, icone] {
            QMessageBox* box = novaCaixa(t, x, d, icone, janela_);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::NonModal);
            box->show();
            // Entries whose boxes have closed and deleted themselves are pruned on each append, so
            // the list does not grow without end.
            caixas_.removeIf([](const QPointer<QMessageBox>& b) { return b.isNull(); });
            caixas_.append(box);
        },
        Qt::QueuedConnection);
}

QList<QMessageBox*> TSinkTela::caixasAbertas() const
{
    QList<QMessageBox*> caixas;
    // A box that was deleted is null here, and a hidden one is skipped.
    for (const auto& box : caixas_)
        if (box && box->isVisible()) caixas.append(box.data());
    return caixas;
}

// Signals cross threads by queued connections on their own.
void TSinkTela::linha(const std::string& texto) { emit novaLinha(QString::fromStdString(texto)); }

void TSinkTela::resultado(const std::string& chave, const std::string& texto)
{
    emit novoResultado(QString::fromStdString(chave), QString::fromStdString(texto));
}

void TSinkTela::progresso(int posicao, int total, const std::string& texto)
{
    emit novoProgresso(posicao, total, QString::fromStdString(texto));
}

void TSinkTela::solicitarEncerramento()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace nmp::ui
