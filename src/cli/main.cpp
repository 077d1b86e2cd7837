// norvikmp-cli: the engine's operations without a display.
//   norvikmp-cli criar-demo PASTA
//   norvikmp-cli --pasta PASTA atualizar-banco
//   norvikmp-cli --pasta PASTA baixar-pedidos --perfil N --usuario U --senha S
//   norvikmp-cli --pasta PASTA importar-pedidos --perfil N --usuario U --senha S
//   norvikmp-cli --pasta PASTA publicar --perfil N --produto CODIGO [--padronizacao C]
//                [--modo completo|estoque|ean] --usuario U --senha S
//   norvikmp-cli --pasta PASTA atualizar-estoque (--grupo G | --perfil N) [--produto CODIGO]
//                --usuario U --senha S
//   norvikmp-cli --pasta PASTA pos-venda OPERACAO --perfil N --usuario U --senha S [--pedido NUMERO]
//   norvikmp-cli --pasta PASTA executar-acao --perfil N --acao NOME [--pedido NUM] --usuario U --senha S
//   norvikmp-cli --pasta PASTA reutilizar-pedidos --perfil N [--pedido NUM] --usuario U --senha S
//   norvikmp-cli --pasta PASTA consultar-loja --perfil N --usuario U --senha S
//
// Exit codes: 0 the run did all it had to, 1 some items failed, 2 the run
// failed or was stopped (SIGTERM, SIGINT: the order in hand is finished or
// undone, the next run takes up the rest).

#include "catalogue/core/SelecaoEstoque.h"
#include "cli/CriarDemo.h"
#include "database/DPrinc.h"
#include "database/ErrosOperador.h"
#include "database/Firebird.h"
#include "engine/Adaptador.h"
#include "engine/Integracao.h"
#include "fulfilment/core/PosVenda.h"
#include "engine/ServicoPedidos.h"
#include "orders/core/ErrosPedidos.h"
#include "orders/core/ExibicaoPedidos.h"
#include "orders/core/PesquisaPedidos.h"
#include "orders/core/GravacaoPedidos.h"
#include "orders/core/Pedidos.h"
#include "platform/Programa.h"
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

void uso()
{
    std::fputs("Uso:\n"
               "  norvikmp-cli criar-demo PASTA\n"
               "  norvikmp-cli [--pasta PASTA] atualizar-banco\n"
               "  norvikmp-cli [--pasta PASTA] baixar-pedidos --perfil N --usuario USUARIO --senha SENHA\n"
               "  norvikmp-cli [--pasta PASTA] importar-pedidos --perfil N --usuario USUARIO --senha SENHA\n"
               "  norvikmp-cli [--pasta PASTA] publicar --perfil N --produto CODIGO [--padronizacao C]\n"
               "               [--modo completo|estoque|ean] --usuario USUARIO --senha SENHA\n"
               "  norvikmp-cli [--pasta PASTA] atualizar-estoque (--grupo G | --perfil N) [--produto CODIGO]\n"
               "               --usuario USUARIO --senha SENHA\n"
               "  norvikmp-cli [--pasta PASTA] pos-venda OPERACAO --perfil N --usuario USUARIO --senha SENHA "
               "[--pedido NUMERO]\n"
               "    OPERACAO: enviar-nfe, importar-nfe, gerar-rastreio, atualizar-rastreio, agendar-envio, "
               "limpar-etiqueta\n"
               "  norvikmp-cli [--pasta PASTA] executar-acao --perfil N --acao NOME [--pedido NUM] --usuario USUARIO "
               "--senha SENHA\n"
               "  norvikmp-cli [--pasta PASTA] reutilizar-pedidos --perfil N [--pedido NUM] --usuario USUARIO "
               "--senha SENHA\n"
               "  norvikmp-cli [--pasta PASTA] consultar-loja --perfil N --usuario USUARIO --senha SENHA\n",
               stderr);
}

void prepararMotor(const fs::path& pasta)
{
    std::error_code ec;
    fs::create_directories(pasta / ".firebird", ec);
    // The system's own words stay after the sentence that says what to do.
    if (ec)
        throw db::TErroOperador("Pasta da instalação",
                                "Não foi possível criar a pasta " + (pasta / ".firebird").string() +
                                    ". Verifique se o caminho está certo e se o usuário pode gravar nele.",
                                ec.message());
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
    for (std::size_t i = 0; i < r.falhas.size() && i < r.causas.size(); ++i)
        std::fprintf(stderr, "Atualização %d: %s\n", r.falhas[i], r.causas[i].c_str());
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
    return ped.PedidosRecusados.empty() ? 0 : kAlgunsFalharam;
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
    const auto& ds = s->motor.Pedidos().PedidosGravacao;
    // An order the download could not stage failed as well (its text went out then).
    int importados = 0, falhas = int(s->motor.Pedidos().PedidosRecusados.size());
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

// ---- Listings and stock

// Publishes one product to a profile as an operator who ticks every size row
// of it (each with its whole available quantity) and sends.
int publicar(const fs::path& pasta, Argumentos& a, IMessageSink& sink)
{
    const std::string produto = a.opcoes["produto"];
    if (produto.empty()) throw std::runtime_error("Informe o produto: --produto CODIGO.");
    const std::string textoModo = a.opcoes.count("modo") ? a.opcoes["modo"] : "completo";
    const std::map<std::string, int> modos = {{"completo", 0}, {"estoque", 1}, {"ean", 2}};
    if (!modos.count(textoModo))
        throw std::runtime_error("Modo de envio inválido: \"" + textoModo + "\" (use completo, estoque ou ean).");
    auto s = entrar(pasta, a, sink);
    engine::TIntegracao& motor = s->motor;

    catalogue::TSelecaoEstoque selecao(s->dm);
    catalogue::TPesquisaEstoque p;
    p.Grupo = motor.Grupo();
    p.Perfil = motor.PerfilIntegracao();
    p.Integrador = motor.Integrador();
    p.IdTabelaPrecos = motor.Perfil().IdTabPrecosPadrao;
    p.SemAnunciosRemovidos = motor.Adaptador() && motor.Adaptador()->TracosListagem().IgnoraAnunciosRemovidos;
    p.Filtro.Produto.Valores = produto;
    p.Filtro.Padronizacao.Valores = a.opcoes["padronizacao"];
    selecao.Pesquisar(p);
    const int linha = selecao.LinhaProduto(produto);
    if (linha < 0) throw std::runtime_error("O produto " + produto + " não tem estoque a enviar para este perfil.");
    selecao.SelecionarProduto(linha, true);
    if (!motor.EnviarProdutosEstoque(selecao, modos.at(textoModo))) return kFalhouOuInterrompido;
    if (sink.cancelado()) return interrompido("Envio de produtos");
    std::printf("Anúncios com falha: %d\n", motor.FalhasEnvio());
    return motor.FalhasEnvio() > 0 ? kAlgunsFalharam : 0;
}

// Re-sends the stock of the active listings of a profile group (or of one
// profile of it), of one product when given.
int atualizarEstoque(const fs::path& pasta, Argumentos& a, IMessageSink& sink)
{
    const bool porGrupo = a.opcoes.count("grupo") > 0;
    if (porGrupo == (a.opcoes.count("perfil") > 0))
        throw std::runtime_error("Informe o grupo (--grupo G) ou o perfil (--perfil N), um dos dois.");
    std::unique_ptr<Sessao> s;
    std::int32_t grupo = 0, perfil = 0;
    if (porGrupo) {
        try {
            std::size_t usados = 0;
            grupo = std::stoi(a.opcoes["grupo"], &usados);
            if (usados != a.opcoes["grupo"].size() || grupo <= 0) throw std::invalid_argument("grupo");
        } catch (const std::exception&) {
            throw std::runtime_error("Informe o grupo de perfis: --grupo G (recebido: \"" + a.opcoes["grupo"] + "\").");
        }
        s = std::make_unique<Sessao>(pasta, sink);
        shell::validarSessao(s->dm, a.opcoes["usuario"], a.opcoes["senha"], false, {});
    } else {
        s = entrar(pasta, a, sink);
        perfil = s->motor.PerfilIntegracao();
        grupo = s->motor.Grupo();
        if (grupo == 0) throw std::runtime_error("O perfil " + a.opcoes["perfil"] + " não pertence a um grupo de perfis.");
    }
    if (!s->motor.AtualizarEstoque(grupo, perfil, a.opcoes["produto"], ""))
        throw std::runtime_error("A atualização de estoque exige o estoque unificado (configuração "
                                 "\"ESTOQUE_UNIFICADO\" do NorvikMP).");
    if (sink.cancelado()) return interrompido("Atualização de estoque");
    std::printf("Anúncios com falha: %d\n", s->motor.FalhasEnvio());
    return s->motor.FalhasEnvio() > 0 ? kAlgunsFalharam : 0;
}

// The fulfilment operations over the orders their selection takes, one line
// per order ("number<TAB>outcome"), as the orders screen shows them.
int posVenda(const fs::path& pasta, Argumentos& a, IMessageSink& sink)
{
    if (a.posicionais.size() != 2) {
        uso();
        return kFalhouOuInterrompido;
    }
    const std::string operacao = a.posicionais[1];
    static const std::map<std::string, std::string> kSelecoes = {
        {"enviar-nfe", "Enviar Dados NFe"},     {"importar-nfe", ""},
        {"gerar-rastreio", "Gerar Rastreio"},   {"atualizar-rastreio", "Atualizar Rastreio"},
        {"agendar-envio", "Agendar Envio"},     {"limpar-etiqueta", "Limpar Etiqueta"}};
    auto selecao = kSelecoes.find(operacao);
    if (selecao == kSelecoes.end()) {
        std::fprintf(stderr, "Operação desconhecida: %s\n", operacao.c_str());
        uso();
        return kFalhouOuInterrompido;
    }
    auto s = entrar(pasta, a, sink);
    engine::TIntegracao& motor = s->motor;
    // What the orders screen does not offer for this marketplace would do
    // nothing here and end as a success: the operator is told instead.
    const orders::TTracosMarketplace& tracos = engine::tracosMarketplace(motor.Integrador());
    const bool oferecida = operacao == "importar-nfe"
                               ? tracos.importaDadosNFe
                               : std::find(tracos.operacoes.begin(), tracos.operacoes.end(), selecao->second) !=
                                     tracos.operacoes.end();
    if (!oferecida)
        throw std::runtime_error("Operação não disponível para " + (tracos.nome.empty() ? "este marketplace" : tracos.nome) +
                                 ": " + operacao + ".");
    const std::string pedido = a.opcoes.count("pedido") ? a.opcoes["pedido"] : std::string();
    db::MemDataSet pedidos;
    if (operacao == "importar-nfe") {
        fulfilment::PesquisarPedidosImportarDadosNFe(s->dm, pedidos, motor.PerfilIntegracao(), pedido, "N",
                                                     std::nullopt, std::nullopt);
        motor.ImportarDadosNFeECommerce(pedidos);
        // What each order holds now.
        db::MemDataSet depois;
        fulfilment::PesquisarPedidosImportarDadosNFe(s->dm, depois, motor.PerfilIntegracao(), pedido, "", std::nullopt,
                                                     std::nullopt);
        int importadas = 0;
        for (int i = 0; i < pedidos.rowCount(); ++i) {
            const std::string numero = pedidos.value(i, "NUM_PEDIDO_PE").asString();
            std::string chave;
            for (int j = 0; j < depois.rowCount(); ++j)
                if (depois.value(j, "NUM_PEDIDO_PE").asString() == numero) chave = depois.value(j, "CHAVE_NFE_PE").asString();
            importadas += !chave.empty();
            std::printf("%s\t%s\n", numero.c_str(), chave.empty() ? "Sem chave no marketplace." : ("Chave importada: " + chave).c_str());
        }
        std::printf("Pedidos consultados: %d, chaves importadas: %d\n", pedidos.rowCount(), importadas);
        return sink.cancelado() ? interrompido("Importação de chaves") : 0;
    }
    pedidos = motor.AbrirPedidosPosVenda(selecao->second, pedido);
    if (operacao == "enviar-nfe") motor.EnviarNFeECommerce(pedidos);
    else if (operacao == "gerar-rastreio") motor.GerarRastreioECommerce(pedidos);
    else if (operacao == "atualizar-rastreio") motor.AtualizarRastreioECommerce(pedidos);
    else if (operacao == "agendar-envio") motor.AgendarEnvioEcommerce(pedidos);
    else if (operacao == "limpar-etiqueta") motor.LimparEtiqueta(pedidos);
    const int campo = orders::CampoResultado(pedidos);
    int falhas = 0;
    for (int i = 0; i < pedidos.rowCount(); ++i) {
        std::string r = pedidos.value(i, campo).asString();
        if (r.empty()) r = operacao == "limpar-etiqueta" ? "Etiqueta limpa." : "Nenhuma alteração.";
        falhas += fulfilment::ResultadoDeFalha(r);
        std::printf("%s\t%s\n", pedidos.value(i, "NUM_PEDIDO_PE").asString().c_str(), r.c_str());
    }
    std::printf("Pedidos processados: %d, com falha: %d\n", pedidos.rowCount(), falhas);
    if (sink.cancelado()) return interrompido("Operação de pós-venda");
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
    if (!orders::TipoEtiquetaAceito(acao, servico.tracos(s->motor.Integrador()), s->motor.GetTipoEtiqueta()))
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

// The shop check of a profile, as the profile screen asks it: the shop's
// name, or why the marketplace refused (told through the sink).
int consultarLoja(const fs::path& pasta, Argumentos& a, IMessageSink& sink)
{
    auto s = entrar(pasta, a, sink);
    const std::string r = s->motor.GetShopInfoEcommerce();
    if (r.empty()) {
        std::printf("O marketplace deste perfil não tem consulta da loja.\n");
        return 0;
    }
    std::printf("Consulta da loja: %s\n", r.c_str());
    return r == "OK" ? 0 : kFalhouOuInterrompido;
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
        fs::path pasta = a.opcoes.count("pasta") ? fs::absolute(a.opcoes["pasta"]) : platform::pastaDoPrograma();
        // A mistyped folder must not become a new, empty installation.
        if (!fs::is_directory(pasta))
            throw std::runtime_error("A pasta da instalação " + pasta.string() +
                                     " não existe. Informe em --pasta a pasta onde a instalação foi criada.");
        prepararMotor(pasta);
        if (comando == "atualizar-banco") return atualizarBanco(pasta, sink);
        if (comando == "baixar-pedidos") return baixarPedidos(pasta, a, sink);
        if (comando == "importar-pedidos") return importarPedidos(pasta, a, sink);
        if (comando == "publicar") return publicar(pasta, a, sink);
        if (comando == "atualizar-estoque") return atualizarEstoque(pasta, a, sink);
        if (comando == "pos-venda") return posVenda(pasta, a, sink);
        if (comando == "executar-acao") return executarAcao(pasta, a, sink);
        if (comando == "reutilizar-pedidos") return reutilizarPedidos(pasta, a, sink);
        if (comando == "consultar-loja") return consultarLoja(pasta, a, sink);
        std::fprintf(stderr, "Comando desconhecido: %s\n", comando.c_str());
        uso();
        return 2;
    } catch (const std::exception& e) {
        return falhou(sink, e);
    }
}
