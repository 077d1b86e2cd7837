#pragma once
// The message sink of the screens: message boxes owned by the given window,
// memo lines and per-row results as signals. On the window's own thread a
// box is modal and returns when the operator closed it. From a worker
// thread nothing waits: the message is queued to the window's thread and
// shown there as a box of its own (not modal) once that thread takes its
// events, so a screen that cancels and waits for the worker never waits on
// a box the worker raised. The sink asks no questions; a message with the
// question icon from a worker is a notice like any other.

#include "platform/MessageSink.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>

class QMessageBox;

namespace nmp::ui {

class TSinkTela : public QObject, public IMessageSink {
    Q_OBJECT
public:
    explicit TSinkTela(QWidget* janela = nullptr);

    void mensagem(const std::string& titulo, const std::string& texto, TIconeMensagem icone) override;
    /// An error box whose "Mostrar detalhes..." holds 'detalhes'.
    void erro(const std::string& titulo, const std::string& texto, const std::string& detalhes) override;
    void linha(const std::string& texto) override;
    void resultado(const std::string& chave, const std::string& texto) override;
    void progresso(int posicao, int total, const std::string& texto) override;
    bool cancelado() const override { return cancelado_.load(); }
    void solicitarEncerramento() override;

    void cancelar() { cancelado_ = true; }
    void reiniciar() { cancelado_ = false; }
    /// The boxes raised from workers that are on screen now.
    QList<QMessageBox*> caixasAbertas() const;

signals:
    void novaLinha(const QString& texto);
    void novoResultado(const QString& chave, const QString& texto);
    void novoProgresso(int posicao, int total, const QString& texto);

private:
    void mostrarCaixa(const std::string& titulo, const std::string& texto, const std::string& detalhes,
                      TIconeMensagem icone);

    QPointer<QWidget> janela_;
    QList<QPointer<QMessageBox>> caixas_;
    std::atomic<bool> cancelado_{false};
};

}  // namespace nmp::ui
