// norvikmp-cli: the engine's operations without a display.
//   norvikmp-cli criar-demo PASTA
//   norvikmp-cli --pasta PASTA atualizar-banco
//   norvikmp-cli --pasta PASTA baixar-pedidos --perfil N --usuario U --senha S
//   norvikmp-cli --pasta PASTA importar-pedidos --perfil N --usuario U --senha S
//   norvikmp-cli --pasta PASTA executar-acao --perfil N --acao NOME [--pedido NUM] --usuario U --senha S
//   norvikmp-cli --pasta PASTA reutilizar-pedidos --perfil N [--pedido NUM] --usuario U --senha S
//
// Exit codes: 0 the run did all it had to, 1 some items failed, 2 the run
// failed or was stopped (SIGTERM, SIGINT: the order in hand is finished or
// undone, the next run takes up the rest).

#include "cli/CriarDemo.h"
#include "database/DPrinc.h"
#include "database/ErrosOperador.h"
#include "database/Firebird.h"
#include "engine/Integracao.h"
#include "engine/ServicoPedidos.h"
#include "orders/core/ErrosPedidos.h"
#include "orders/core/ExibicaoPedidos.h"
#include "orders/core/PesquisaPedidos.h"
#include "orders/core/GravacaoPedidos.h"
#include "orders/core/Pedidos.h"
#include "platform/SinaisParada.h"
#include "platform/Texto.h"
#include "shell/core/Login.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace nmp;

namespace {

constexpr int kFalhouOuInterrompido = 2;
// Some orders failed (each with its outcome on standard output); the rest was done.
constexpr int kAlgunsFalharam = 1;

// The console, and a stop asked by the system as the cancellation that the
// operations check between records.
class TSinkLinhaDeComando : public TConsoleSink {
public:
    bool cancelado() const override { return platform::paradaSolicitada(); }
};

int interrompido(const char* oQue)
{
    std::fprintf(stderr, "%s interrompida a pedido do sistema; a próxima execução continua de onde esta parou.\n",
                 oQue);
    return kFalhouOuInterrompido;
}

struct Argumentos {
    std::map<std::string, std::string> opcoes;
    std::vector<std::string> posicionais;
};

Argumentos lerArgumentos(int argc, char** argv)
{
    Argumentos a;
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        if (s.rfind("--", 0) == 0) {
            if (i + 1 >= argc) throw std::runtime_error("Opção sem valor: " + s);
            a.opcoes[s.substr(2)] = argv[++i];
        } else {
            a.posicionais.push_back(s);
        }
    }
    return a;
}

fs::path pastaDoPrograma(const char* argv0)
{
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (ec) exe = fs::absolute(argv0);
    return exe.parent_path();
}

void uso()
{
    std::fputs("Uso:\n"
               "  norvikmp-cli criar-demo PASTA\n"
               "  norvikmp-cli [--pasta PASTA] atualizar-banco\n"
               "  norvikmp-cli [--pasta PASTA] baixar-pedidos --perfil N --usuario USUARIO --senha SENHA\n"
               "  norvikmp-cli [--pasta PASTA] importar-pedidos --perfil N --usuario USUARIO --senha SENHA\n"
               "  norvikmp-cli [--pasta PASTA] executar-acao --perfil N --acao NOME [--pedido NUM] --usuario USUARIO "
               "--senha SENHA\n"
               "  norvikmp-cli [--pasta PASTA] reutilizar-pedidos --perfil N [--pedido NUM] --usuario USUARIO "
               "--senha SENHA\n",
               stderr);
}

void prepararMotor(const fs::path& pasta)
{
    fs::create_directories(pasta / ".firebird");
    db::configureEmbeddedLockDir((pasta / ".firebird").string());
}

int atualizarBanco(const fs::path& pasta, IMessageSink& sink)
{
    db::TdmPrinc dm(db::TInstalacao(pasta), sink, db::sessaoSuporte());
    auto r = dm.AtualizarScripts();
    std::printf("Atualizações aplicadas: %zu\n", r.aplicadas.size());
    if (sink.cancelado()) return interrompido("Atualização do banco");
    if (r.falhas.empty()) {
        std::printf("Nenhuma atualização falhou.\n");
        return 0;
    }
    std::printf("Atualizações com falha:");
    for (int id : r.falhas) std::printf(" %d", id);
    std::printf("\n");
    return 1;
}

std::string textoMarca(const engine::TDataHora& marca) { return marca ? marca->toIso() : "(vazia)"; }

// The operator logs in with the desktop login's checks (permission first:
// an operator without the right never learns whether his password was
// right) and the profile is selected.
struct Sessao {
    db::TdmPrinc dm;
    engine::TIntegracao motor;
    Sessao(const fs::path& pasta, IMessageSink& sink) : dm(db::TInstalacao(pasta), sink), motor(dm) {}
};

std::int32_t lerPerfil(Argumentos& a)
{
    const std::string textoPerfil = a.opcoes["perfil"];
    try {
        std::size_t usados = 0;
        const std::int32_t perfil = std::stoi(textoPerfil, &usados);
        if (usados != textoPerfil.size() || perfil <= 0) throw std::invalid_argument(textoPerfil);
        return perfil;
    } catch (const std::exception&) {
        throw std::runtime_error("Informe o perfil de integração: --perfil N (recebido: \"" + textoPerfil + "\").");
    }
}

std::unique_ptr<Sessao> entrar(const fs::path& pasta, Argumentos& a, IMessageSink& sink)
{
    const std::int32_t perfil = lerPerfil(a);
    const std::string textoPerfil = a.opcoes["perfil"];
    const std::string usuario = a.opcoes["usuario"], senha = a.opcoes["senha"];

    auto s = std::make_unique<Sessao>(pasta, sink);
    // Normal mode: the company database the ERP registered.
    shell::validarSessao(s->dm, usuario, senha, false, {});
    s->motor.SetPerfilIntegracao(perfil);
    if (s->motor.Integrador() == engine::kSemIntegrador)
        throw std::runtime_error("Perfil de integração " + textoPerfil + " não encontrado ou sem integrador.");
    return s;
}

// Downloads one profile's orders and shows what was staged and how the mark moved.
int baixarPedidos(const fs::path& pasta, Argumentos& a, IMessageSink& sink)
{
    auto s = entrar(pasta, a, sink);
    const std::int32_t perfil = s->motor.PerfilIntegracao();
    engine::TIntegracao& motor = s->motor;
    std::printf("Perfil %d, integrador %d\n", perfil, motor.Integrador());
    std::printf("Data de alteração de pedidos antes : %s\n", textoMarca(motor.Marcas().Pedidos).c_str());
    std::fflush(stdout);
    const bool completo = motor.BaixarPedidosECommerce();
    if (sink.cancelado()) return interrompido("Consulta de pedidos");
    const auto& ped = motor.Pedidos();
    for (const auto& numero : ped.PedidosIncluidos) std::printf("Pedido incluído: %s\n", numero.c_str());
    for (int i = 0; i < ped.cdsPedidosECommerce.rowCount(); ++i) {
        std::string numero = ped.cdsPedidosECommerce.value(i, "NUMERO").asString();
        if (std::find(ped.PedidosIncluidos.begin(), ped.PedidosIncluidos.end(), numero) == ped.PedidosIncluidos.end())
            std::printf("Pedido já importado: %s\n", numero.c_str());
    }
    std::printf("Pedidos incluídos: %zu\n", ped.PedidosIncluidos.size());
    std::printf("Data de alteração de pedidos depois: %s\n", textoMarca(motor.Marcas().Pedidos).c_str());
    if (!completo) {
        std::fprintf(stderr, "Erro: %s\n", motor.MotivoDownloadIncompleto().c_str());
        return kFalhouOuInterrompido;
    }
    return 0;
}

// Downloads and writes one profile's orders; each order's outcome is printed
// as it is known ("number<TAB>outcome"), so a run cut short shows how far it got.
int importarPedidos(const fs::path& pasta, Argumentos& a, IMessageSink& sink)
{
    auto s = entrar(pasta, a, sink);
    // A download that could not read everything still lets the staged
    // orders be written; the run then ends as failed.
    const bool completo = s->motor.BaixarPedidosECommerce();
    if (sink.cancelado()) return interrompido("Importação de pedidos");
    s->motor.GravarPedidosECommerce();
    const auto& ds = s->motor.Pedidos().fdQryEPed;
    int importados = 0, falhas = 0;
    for (int i = 0; i < ds.rowCount(); ++i) {
        const std::string r = ds.value(i, "RESULTADO").asString();
        importados += r == orders::kResultadoImportado;
        falhas += orders::resultadoDeFalha(r);
    }
    std::printf("Pedidos processados: %d, importados: %d, com falha: %d\n", ds.rowCount(), importados, falhas);
    if (sink.cancelado()) return interrompido("Importação de pedidos");
    if (!completo) {
        std::fprintf(stderr, "Erro: %s\n", s->motor.MotivoDownloadIncompleto().c_str());
        return kFalhouOuInterrompido;
    }
    return falhas > 0 ? kAlgunsFalharam : 0;
}

// Runs an operation of the orders screen over the orders its selection
// finds (optionally one order number); each order's outcome is printed.
int executarAcao(const fs::path& pasta, Argumentos& a, IMessageSink& sink)
{
    const std::string acao = a.opcoes["acao"];
    const orders::TServicoPedidos servico = engine::servicoPedidos();
    auto s = entrar(pasta, a, sink);
    const auto oferecidas = servico.OperacoesDoPerfil(s->motor.Integrador(), s->dm.sessao().usuario);
    if (!servico.Operacao(acao) || std::find(oferecidas.begin(), oferecidas.end(), acao) == oferecidas.end())
        throw std::runtime_error("Ação \"" + acao + "\" não disponível para o perfil.");
    if (!orders::TipoEtiquetaAceito(acao, s->motor.Integrador(), s->motor.GetTipoEtiqueta()))
        throw std::runtime_error("Tipo de Etiqueta informado inválido.");
    orders::TFiltrosPedidos f;
    f.pedido = a.opcoes["pedido"];
    const orders::TConsultaPedidos c = orders::MontarPesquisa(s->motor.SQLPedidos(acao), f);
    db::MemDataSet linhas;
    orders::CampoResultado(linhas);
    {
        db::Attachment& att = s->dm.fdConKVR();
        db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
        db::Statement st = c.preparar(att, tr);
        linhas.load(st, tr);
    }
    auto motor = servico.criarMotor(s->dm);
    motor->SelecionarPerfil(s->motor.PerfilIntegracao());
    motor->Executar(acao, linhas);
    int falhas = 0;
    for (int i = 0; i < linhas.rowCount(); ++i) {
        const std::string r = linhas.value(i, "RESULTADO").asString();
        falhas += !orders::ResultadoDeSucesso(texto::trim(r));
    }
    std::printf("Pedidos selecionados: %d, com falha: %d\n", linhas.rowCount(), falhas);
    if (sink.cancelado()) return interrompido(acao.c_str());
    return falhas > 0 ? kAlgunsFalharam : 0;
}

// Releases the profile's orders that failed for want of a stock item (all,
// or one order number), so that the next import writes them again.
int reutilizarPedidos(const fs::path& pasta, Argumentos& a, IMessageSink& sink)
{
    // Database work only: no engine, so no service address is needed.
    const std::int32_t perfil = lerPerfil(a);
    db::TdmPrinc dm(db::TInstalacao(pasta), sink);
    shell::validarSessao(dm, a.opcoes["usuario"], a.opcoes["senha"], false, {});
    orders::TErrosPedidos erros;
    orders::PesquisarErros(dm, erros, perfil, a.opcoes["pedido"]);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < erros.cdsPedidosErros.rowCount(); ++i) {
        ids.push_back(erros.cdsPedidosErros.value(i, "ID_PE").asInt());
        std::printf("Pedido: %s\n", erros.cdsPedidosErros.value(i, "NUM_PEDIDO_PE").asString().c_str());
    }
    const int liberados = orders::ReutilizarSelecionados(dm, ids);
    std::printf("Pedidos liberados para nova importação: %d de %zu\n", liberados, ids.size());
    if (sink.cancelado()) return interrompido("Liberação de pedidos");
    return 0;
}

/// An error as the operator's text, with what support needs below it.
int falhou(IMessageSink& sink, const std::exception& e)
{
    const db::TDescricaoErro d = db::descreverErro(e);
    sink.erro(d.titulo, d.texto, d.detalhes);
    return kFalhouOuInterrompido;
}

}  // namespace

int main(int argc, char** argv)
{
    platform::instalarSinaisParada();
    TSinkLinhaDeComando sink;
    try {
        Argumentos a = lerArgumentos(argc, argv);
        if (a.posicionais.empty()) {
            uso();
            return 2;
        }
        const std::string& comando = a.posicionais[0];
        if (comando == "criar-demo") {
            if (a.posicionais.size() != 2) {
                uso();
                return 2;
            }
            fs::path pasta = fs::absolute(a.posicionais[1]);
            prepararMotor(pasta);
            cli::criarDemo(pasta, sink);
            return 0;
        }
        fs::path pasta = a.opcoes.count("pasta") ? fs::absolute(a.opcoes["pasta"]) : pastaDoPrograma(argv[0]);
        prepararMotor(pasta);
        if (comando == "atualizar-banco") return atualizarBanco(pasta, sink);
        if (comando == "baixar-pedidos") return baixarPedidos(pasta, a, sink);
        if (comando == "importar-pedidos") return importarPedidos(pasta, a, sink);
        if (comando == "executar-acao") return executarAcao(pasta, a, sink);
        if (comando == "reutilizar-pedidos") return reutilizarPedidos(pasta, a, sink);
        std::fprintf(stderr, "Comando desconhecido: %s\n", comando.c_str());
        uso();
        return 2;
    } catch (const std::exception& e) {
        return falhou(sink, e);
    }
}
