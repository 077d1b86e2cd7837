#include "shell/ui/SinkTela.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace nmp::ui {

TSinkTela::TSinkTela(QWidget* janela) : janela_(janela) {}

void TSinkTela::mensagem(const std::string& titulo, const std::string& texto, TIconeMensagem icone)
{
    mostrarCaixa(titulo, texto, {}, icone);
}

void TSinkTela::erro(const std::string& titulo, const std::string& texto, const std::string& detalhes)
{
    mostrarCaixa(titulo, texto, detalhes, TIconeMensagem::Erro);
}

void TSinkTela::mostrarCaixa(const std::string& titulo, const std::string& texto, const std::string& detalhes,
                             TIconeMensagem icone)
{
    auto mostrar = [this, t = QString::fromStdString(titulo), x = QString::fromStdString(texto),
                    d = QString::fromStdString(detalhes), icone] {
        QMessageBox::Icon i = icone == TIconeMensagem::Erro      ? QMessageBox::Critical
                              : icone == TIconeMensagem::Aviso   ? QMessageBox::Warning
                              : icone == TIconeMensagem::Pergunta ? QMessageBox::Question
                                                                  : QMessageBox::Information;
        QMessageBox box(i, t.isEmpty() ? QApplication::applicationName() : t, x, QMessageBox::Ok, janela_);
        // The server's own words, for whoever supports the operator.
        if (!d.isEmpty()) box.setDetailedText(d);
        box.exec();
    };
    if (QThread::currentThread() == thread())
        mostrar();
    else
        QMetaObject::invokeMethod(this, mostrar, Qt::BlockingQueuedConnection);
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
