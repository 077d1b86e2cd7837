// The screens' message sink offscreen: a worker's message never makes the
// worker, nor the screen waiting for it, wait for the operator.

#include "shell/ApoioShell.h"

#include "shell/ui/SinkTela.h"

#include <QMessageBox>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

using namespace nmp;
using namespace nmp::test;

TEST(SinkTela, MensagemDeUmTrabalhadorNaoPrendeQuemOEspera)
{
    if (!garantirAplicacaoWidgets()) GTEST_SKIP() << "Já existe uma aplicação sem widgets neste processo";
    QWidget janela;
    janela.resize(640, 400);
    janela.show();
    ui::TSinkTela sink(&janela);

    // The screen waits for its worker without taking events, as a screen
    // that cancels its run and waits for the thread does.
    std::promise<void> terminou;
    std::unique_ptr<QThread> trabalhador(QThread::create([&] {
        sink.erro("Pedidos", "Não foi possível gravar o pedido 2401.", "HTTP 503 em https://api/pedido");
        sink.mensagem({}, "Importação concluída com avisos.", TIconeMensagem::Pergunta);
        terminou.set_value();
    }));
    trabalhador->start();
    ASSERT_EQ(terminou.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "o trabalhador ficou esperando uma caixa de mensagem";
    ASSERT_TRUE(trabalhador->wait(10000));
    EXPECT_TRUE(sink.caixasAbertas().isEmpty());

    // Afterwards the screen shows both, in order, without a loop of their own.
    processarEventos();
    const auto caixas = sink.caixasAbertas();
    ASSERT_EQ(caixas.size(), 2);
    EXPECT_EQ(caixas[0]->windowTitle(), QStringLiteral("Pedidos"));
    EXPECT_EQ(caixas[0]->text(), QStringLiteral("Não foi possível gravar o pedido 2401."));
    EXPECT_EQ(caixas[0]->detailedText(), QStringLiteral("HTTP 503 em https://api/pedido"));
    EXPECT_EQ(caixas[0]->icon(), QMessageBox::Critical);
    EXPECT_EQ(caixas[1]->text(), QStringLiteral("Importação concluída com avisos."));
    EXPECT_EQ(caixas[0]->windowModality(), Qt::NonModal);
    capturar(*caixas[0], QStringLiteral("sink_tela_caixa_do_trabalhador"));

    // Closing them frees them.
    for (auto* c : caixas) c->close();
    processarEventos();
    EXPECT_TRUE(sink.caixasAbertas().isEmpty());
}
