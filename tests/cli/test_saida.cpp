// What the command line tells and how it ends when a run cannot go on: the
// operator's text with the server's words below it, and exit code 2.

#include "cli/Processo.h"
#include "database/ErrosOperador.h"
#include "shell/ApoioShell.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace nmp;
using namespace nmp::test;

TEST(LinhaDeComando, FalhasDizemOQueFazerESaemCom2)
{
    const struct {
        const char* nome;
        std::function<std::unique_ptr<OutroProgramaComBanco>(InstalacaoLogin&)> preparar;
        const char* senha;
        std::string mensagem;  // in the output
        std::string detalhe;   // the server's words, when the failure is the server's
    } casos[] = {
        {"banco de acesso ausente",
         [](InstalacaoLogin& i) {
             i.conexao("BD-ACESSO", "DATABASE", (i.pasta / "SUMIDO.FDB").string());
             return nullptr;
         },
         "demo", "Conectar: Caminho do banco de Acesso não localizado.", "SUMIDO.FDB"},
        {"banco da empresa aberto por outro programa",
         [](InstalacaoLogin& i) { return std::make_unique<OutroProgramaComBanco>(i.empresa); }, "demo",
         db::sentencaParaOperador(db::TFalhaBanco::ArquivoEmUso), "Database already opened"},
        {"banco de acesso aberto por outro programa",
         [](InstalacaoLogin& i) { return std::make_unique<OutroProgramaComBanco>(i.acesso); }, "demo",
         db::sentencaParaOperador(db::TFalhaBanco::ArquivoEmUso), "Database already opened"},
        {"senha errada", [](InstalacaoLogin&) { return nullptr; }, "errada", "Usuário ou senha inválidos.", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        InstalacaoLogin inst;
        auto outro = c.preparar(inst);
        Processo p({NORVIKMP_CLI, "--pasta", inst.pasta.string(), "importar-pedidos", "--perfil", "1", "--usuario",
                    "DEMO", "--senha", c.senha});
        auto status = p.esperarFim(std::chrono::seconds(60));
        ASSERT_TRUE(status && WIFEXITED(*status)) << p.texto();
        EXPECT_EQ(WEXITSTATUS(*status), 2) << p.texto();
        EXPECT_NE(p.texto().find(c.mensagem), std::string::npos) << p.texto();
        if (!c.detalhe.empty()) {
            EXPECT_NE(p.texto().find(c.detalhe), std::string::npos) << p.texto();
        }
    }
}

// A mistyped --pasta is refused, and no folder is made in its place.
TEST(LinhaDeComando, PastaQueNaoExisteERecusada)
{
    const std::filesystem::path pasta = std::filesystem::temp_directory_path() / "norvikmp-pasta-que-nao-existe";
    std::filesystem::remove_all(pasta);
    Processo p({NORVIKMP_CLI, "--pasta", pasta.string(), "importar-pedidos", "--perfil", "1", "--usuario", "DEMO",
                "--senha", "demo"});
    auto status = p.esperarFim(std::chrono::seconds(60));
    ASSERT_TRUE(status && WIFEXITED(*status)) << p.texto();
    EXPECT_EQ(WEXITSTATUS(*status), 2) << p.texto();
    EXPECT_NE(p.texto().find("não existe"), std::string::npos) << p.texto();
    EXPECT_FALSE(std::filesystem::exists(pasta));
}

// The user name as the login window takes it: in capitals whatever was
// typed; a name no user can have is told as such, not as the engine's text.
TEST(LinhaDeComando, UsuarioComoAJanelaDeEntradaOToma)
{
    InstalacaoLogin inst;
    const struct {
        std::string usuario;
        int saida;
        const char* mensagem;
    } casos[] = {
        {"demo", 0, "Pedidos liberados para nova importação: 0 de 0"},
        {std::string(100 * 1024, 'A'), 2, "O usuário informado é longo demais"},
        {"DEMO\xff\xfe", 2, "O usuário informado contém caracteres inválidos"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.mensagem);
        Processo p({NORVIKMP_CLI, "--pasta", inst.pasta.string(), "reutilizar-pedidos", "--perfil", "1", "--usuario",
                    c.usuario, "--senha", "demo"});
        auto status = p.esperarFim(std::chrono::seconds(60));
        ASSERT_TRUE(status && WIFEXITED(*status)) << p.texto();
        EXPECT_EQ(WEXITSTATUS(*status), c.saida) << p.texto();
        EXPECT_NE(p.texto().find(c.mensagem), std::string::npos) << p.texto();
    }
}

// A demo asked where no folder can be made is told as such, the system's
// words after the sentence.
TEST(LinhaDeComando, DemoOndeNaoSeCriaPastaDizPorQue)
{
    Processo p({NORVIKMP_CLI, "criar-demo", "/proc/norvikmp-sem-pasta/demo"});
    auto status = p.esperarFim(std::chrono::seconds(60));
    ASSERT_TRUE(status && WIFEXITED(*status)) << p.texto();
    EXPECT_EQ(WEXITSTATUS(*status), 2) << p.texto();
    EXPECT_NE(p.texto().find("Não foi possível criar a pasta /proc/norvikmp-sem-pasta/demo/.firebird."),
              std::string::npos)
        << p.texto();
}
