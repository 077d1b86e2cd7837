#pragma once
// The message sink of the screens: message boxes owned by the given window,
// memo lines and per-row results as signals. Calls from a worker thread are
// carried to the window's thread; a message box blocks the worker until the
// operator closes it, as it would block the screen.

#include "platform/MessageSink.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>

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

signals:
    void novaLinha(const QString& texto);
    void novoResultado(const QString& chave, const QString& texto);
    void novoProgresso(int posicao, int total, const QString& texto);

private:
    void mostrarCaixa(const std::string& titulo, const std::string& texto, const std::string& detalhes,
                      TIconeMensagem icone);

    QPointer<QWidget> janela_;
    std::atomic<bool> cancelado_{false};
};

}  // namespace nmp::ui
