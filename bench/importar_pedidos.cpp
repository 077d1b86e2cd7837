// Order import of Shopee, Shein or TikTok Shop: orders per second and peak
// memory, as ratios against floors measured in the same run on the same machine.
//
//   importar_pedidos [--pedidos N] [--latencia MS] [--historico K] [--repeticoes R] [--pasta DIR]
//                    [--marketplace shopee|shein|tiktok] [--escala-download A,B] [--apenas-download]
//
// N orders (default 1000) of three items each, a fifth of the units taken
// from a reservation, four buyers in five new and one returning, listed,
// detailed and settled by the stand-in services (Shein's and TikTok's orders
// are staged beforehand: their runs write, the download is Shopee's). Every figure is the median
// of R runs (default 3), each on the company database as it was before.
//  - writing: the writing phase alone with no latency, the orders staged by
//    a download before the clock starts; with --historico K also on an ERP
//    that already holds K imported orders with their payments and customers;
//  - import: download and writing with MS of latency on every request
//    (default 50), at the installation's settings and one request and one
//    commit at a time (settlements one by one, one order per transaction);
//  - download: the download alone at MS; and again at A and B orders
//    (default 1,000 and 10,000), each on an installation of its own, as a
//    cost per order and the ratio of the largest to the smallest
//    (--apenas-download: only these);
//  - database floors: the rows the import writes, inserted straight through
//    the Firebird layer in one transaction, forced writes on and off;
//  - network floors: the requests each run made that carry the latency, the
//    settlements divided by those asked at once, the details of a stretch
//    of orders (asked together) likewise, the rest one after another;
//  - peak memory: the resident peak of `norvikmp-cli importar-pedidos`.

#include "Sandbox.h"
#include "catalogue/core/Estoque.h"
#include "catalogue/core/RegistrosProduto.h"
#include "cli/CriarDemo.h"
#include "database/DPrinc.h"
#include "engine/Integracao.h"
#include "orders/core/GravacaoPedidos.h"
#include "orders/core/Pedidos.h"
#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace nmp;
using nmp::sandbox::Json;
namespace fs = std::filesystem;

namespace {

// The demo profile of the marketplace measured (--marketplace).
int kPerfil = 1;
const char* const kTamanhos[] = {"38", "39", "40"};
const std::string kPagamento = "pagamento/detalhe";
const std::string kDetalhe = "pedido/detalhe";
// Shopee's details come 50 orders to a request, and the writer asks for a
// stretch of orders at a time.
constexpr int kDetalhesPorEtapa = int(orders::TGravacaoPedidos::kPedidosPorEtapa / 50);

class SinkSilencioso : public IMessageSink {
public:
    void mensagem(const std::string& t, const std::string& x, TIconeMensagem) override
    {
        std::fprintf(stderr, "%s: %s\n", t.c_str(), x.c_str());
    }
};

/// What differs between the marketplaces measured: the demo profile, its
/// integrator code, and whether its orders come through the download.
struct TMarketplaceBench {
    std::string nome;
    int perfil = 1, integrador = 3;
    bool baixa = true;
};

TMarketplaceBench marketplaceBench(const std::string& nome)
{
    if (nome == "shopee") return {nome, 1, 3, true};
    if (nome == "shein") return {nome, 2, 4, false};
    if (nome == "tiktok") return {nome, 3, 5, false};
    throw std::runtime_error("Marketplace desconhecido: " + nome + " (use shopee, shein ou tiktok).");
}

struct TOpcoes {
    int pedidos = 1000, latencia = 50, historico = 0, repeticoes = 3;
    // Only the command line's peak memory: a 10,000-order run without the
    // hour the timed runs would take at that size.
    bool apenasMemoria = false;
    // Only the download's cost per order at the sizes of escalaDownload.
    bool apenasDownload = false;
    TMarketplaceBench marketplace = marketplaceBench("shopee");
    fs::path base = fs::temp_directory_path() / "norvikmp-bench-importar";
    // The download alone at these sizes, each on an installation of its
    // own: its cost per order must not grow with the orders of a run.
    std::vector<int> escalaDownload = {1000, 10000};
};

std::vector<int> listaInteiros(const std::string& texto)
{
    std::vector<int> v;
    std::stringstream ss(texto);
    for (std::string parte; std::getline(ss, parte, ',');)
        if (!parte.empty()) v.push_back(std::stoi(parte));
    return v;
}

std::string numero(int i) { return "BENCH" + std::to_string(1000000 + i); }

/// Four orders in five come from a new buyer; the fifth from the buyer of
/// an earlier order.
std::string cpfComprador(int i) { return std::to_string(30000000000LL + (i % 5 == 4 ? i / 5 : i)); }

std::vector<sandbox::ItemShopee> itens()
{
    std::vector<sandbox::ItemShopee> r;
    for (const char* t : kTamanhos) {
        sandbox::ItemShopee it;
        it.itemId = "990001";
        it.itemSku = "1001";
        it.modelSku = std::string("1001-001-") + t;
        it.qtde = 1;
        it.preco = 199.9;
        r.push_back(it);
    }
    return r;
}

double segundos(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// The company database of one ERP state, copied back before every run (the
/// installation finds its databases through the access database, so the
/// file itself is swapped).
struct TBanco {
    fs::path original;
    void restaurar(const fs::path& pasta) const
    {
        fs::copy_file(original, pasta / "dados" / "EMPRESA.FDB", fs::copy_options::overwrite_existing);
    }
};

/// Forced writes of a database file, switched with the engine's own tool
/// while nobody has it open.
void escritaForcada(const fs::path& arquivo, bool ligada)
{
    const std::string cmd = "gfix -user SYSDBA -write " + std::string(ligada ? "sync " : "async ") + "'" +
                            arquivo.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("gfix falhou: " + cmd);
}

/// The stand-in services' orders of the marketplace: the same three units of
/// one product in every order, the buyers as cpfComprador says.
Json colecoesBench(const TMarketplaceBench& m, int n)
{
    const long long agora = std::time(nullptr);
    std::vector<sandbox::ItemMarketplace> unidades;
    for (const auto& it : itens()) unidades.push_back({it.itemSku, it.modelSku, "", 1, it.preco, 0});
    Json lista = Json::array(), a = Json::array(), b = Json::array();
    for (int i = 0; i < n; ++i) {
        if (m.nome == "shopee") {
            lista.push_back(Json{{"order_sn", numero(i)}, {"update_time", agora - 3600}});
            Json d = sandbox::detalheShopee(numero(i), 1765000000 + i, itens());
            d["buyer_cpf_id"] = cpfComprador(i);
            a.push_back(std::move(d));
            b.push_back(sandbox::pagamentoShopee(numero(i), itens()));
        } else if (m.nome == "shein") {
            a.push_back(sandbox::detalheShein(numero(i), "2026-12-10T09:30:00+08:00", unidades));
            b.push_back(sandbox::enderecoShein(numero(i), cpfComprador(i), "Ana", "Lima"));
        } else {
            Json d = sandbox::detalheTiktok(numero(i), 1765000000 + i, unidades);
            d["cpf"] = cpfComprador(i);
            a.push_back(std::move(d));
        }
    }
    if (m.nome == "shopee") return {{"pedidos_shopee", lista}, {"detalhes_shopee", a}, {"pagamentos_shopee", b}};
    if (m.nome == "shein") return {{"detalhes_shein", a}, {"enderecos_shein", b}};
    return {{"detalhes_tiktok", a}};
}

/// The profile's order mark a day back, and a reservation of a fifth of the
/// units of size 39; the orders staged when the marketplace's are not
/// downloaded.
void prepararBanco(const fs::path& pasta, int n, const TMarketplaceBench& m)
{
    SinkSilencioso s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s};
    if (!m.baixa) {
        orders::TdmPedidos ped(dm);
        std::vector<orders::TEPedido> pedidos;
        for (int i = 0; i < n; ++i) {
            orders::TEPedido e;
            e.Integracao = m.integrador;
            e.Perfil = kPerfil;
            e.Numero = numero(i);
            pedidos.push_back(e);
        }
        ped.IncluirEPedidos(pedidos);
    }
    db::Transaction tr(dm.fdConKVR());
    db::Statement marca(dm.fdConKVR(), "update E_PERFIL_INTEGRACAO set DTALTER_PEDVENDA_PI = :D where ID_PI = :P", &tr);
    marca.bind("D", db::Timestamp::fromUnix(std::time(nullptr) - 86400)).bind("P", kPerfil).execute(tr);
    catalogue::TItemPedvenda r{"1001", "001", double(n * 3 / 5), "", "001", "39", 0};
    catalogue::TEstoque(dm).CriarPedidoReserva(tr, kPerfil, {r});
    tr.commit();
}

/// K orders imported before: staged rows with their item, payment, sales
/// order and line, customer and audit entries.
void preencherHistorico(const fs::path& pasta, int k)
{
    SinkSilencioso s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s};
    db::Transaction tr(dm.fdConKVR());
    db::Statement bloco(dm.fdConKVR(), R"(
execute block (K integer = :K) as
  declare i integer = 0;
  declare id integer;
  declare cli integer;
  declare pv varchar(20);
begin
  while (i < k) do begin
    pv = 'H' || lpad(i, 7, '0');
    cli = gen_id(COD_CLIENTE, 1);
    insert into CLIENTE (COD_CL, NOME_CL, CGC_CL, RUA_CL, ENDER_NUMERO_CL, BAIRRO_CL, CIDADE_CL, CEP_CL, UF_CL,
                         DTCADAST_CL)
      values (:cli, 'CLIENTE HISTORICO', 20000000000 + :i, 'RUA A', '1', 'CENTRO', 'SAO PAULO', '01304001', 'SP',
              current_timestamp);
    id = gen_id(ID_E_PEDIDOS, 1);
    insert into E_PEDIDOS (ID_PE, ID_INTEGRACAO_PE, ID_PERFIL_INTEGRACAO_PE, NUM_PEDIDO_PE, DATA_SINC_PE,
                           STATUS_ECOMMERCE_PE, NUM_PEDVENDA_PE, COD_CLI_PE, VALOR_TOTAL_PEDIDO_PE, VALOR_DESCTO_PE,
                           VR_CUSTO_ENTREGA_PE, VALOR_RECEBER_PEDIDO_PE)
      values (:id, 3, 1, 'HIST' || :i, current_timestamp, 'COMPLETED', :pv, :cli, 199.9, 0, 0, 170);
    insert into E_PEDIDOS_ITENS (ID_PI, ID_PEDIDOS_PI, COD_PRODUTO_PI, SKU_PI, QTDE_PI, PRECO_PI, PRECO_ORIGINAL_PI,
                                 STATUS_PI)
      values (gen_id(ID_E_PEDIDOS_ITENS, 1), :id, '1001', '1001-001-39', 1, 199.9, 199.9, 'A');
    insert into E_PEDIDOS_INFO_PAGAMENTO (ID_IP, ID_E_PEDIDOS_IP, METODO_PAGAMENTO_IP)
      values (gen_id(GEN_E_PEDIDOS_INFO_PAGAMENTO_ID, 1), :id, 'Credit Card');
    insert into PEDVENDA (NUM_PV, CODCLI_PV, EMISSAO_PV, DTDIGIT_PV, REPRES_PV, VRDESCTO_PV, TPFRETE_PV, BLOQUEIO_PV,
                          USUARIO_INC_PV, NUMPEDCLI_PV, ID_PERFIL_INTEGRACAO_PV, ID_E_PEDIDO_PV)
      values (:pv, :cli, current_timestamp, current_timestamp, 1, 0, 1, 'O', 'SHOPEE', 'HIST' || :i, 1, :id);
    insert into ITENSPV (PEDIDO_IT, ITEM_IT, PROD_IT, PRODCLI_IT, PADRON_IT, MARCA_IT, SIT_IT, PRECO_IT, PRLIQ_IT)
      values (:pv, '001', '1001', '1001', '001', '001', 'F', 199.9, 199.9);
    execute procedure GRAVALOG(:pv, 'PEDVENDA', 'INSERIDO', 'DEMO', current_timestamp, '', 'X');
    execute procedure GRAVALOG(:pv || '|001', 'ITENSPV', 'INSERIDO', 'DEMO', current_timestamp, '', 'X');
    i = i + 1;
  end
end)",
                        &tr);
    bloco.bind("K", k).execute(tr);
    tr.commit();
}

/// The rows the import writes for each order, inserted directly in one
/// transaction: the floor of the database work.
double pisoBanco(const fs::path& pasta, int n, int integrador)
{
    // The staged row keeps the order and its settlement as the import stores them.
    std::vector<std::string> conteudos;
    for (int i = 0; i < n; ++i)
        conteudos.push_back("Order: " + sandbox::detalheShopee(numero(i), 1765000000 + i, itens()).dump() +
                            " Escrow: " + sandbox::pagamentoShopee(numero(i), itens())["order_income"].dump());
    SinkSilencioso s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s};
    db::Attachment& att = dm.fdConKVR();
    db::Transaction prep(att);
    db::Statement cliente(att,
                          "insert into CLIENTE (COD_CL, NOME_CL, CGC_CL, RUA_CL, ENDER_NUMERO_CL, BAIRRO_CL, CIDADE_CL, "
                          "CEP_CL, UF_CL, DTCADAST_CL) values (gen_id(COD_CLIENTE, 1), 'CARLA MENDES', :DOC, "
                          "'RUA AUGUSTA', '1500', 'CONSOLACAO', 'SAO PAULO', '01304001', 'SP', current_timestamp) "
                          "returning COD_CL",
                          &prep);
    db::Statement staged(att,
                         "insert into E_PEDIDOS (ID_PE, ID_INTEGRACAO_PE, ID_PERFIL_INTEGRACAO_PE, NUM_PEDIDO_PE, DATA_SINC_PE, "
                         "STATUS_ECOMMERCE_PE, CONTEUDO_ORIG_PE, VALOR_TOTAL_PEDIDO_PE, NUM_PEDVENDA_PE, COD_CLI_PE, VALOR_DESCTO_PE, "
                         "VR_CUSTO_ENTREGA_PE, VALOR_RECEBER_PEDIDO_PE) "
                         "values (gen_id(ID_E_PEDIDOS, 1), :INTEGRADOR, :PERFIL, :N, current_timestamp, 'READY_TO_SHIP', :C, 599.7, :PV, :CLI, 0, 0, 515.7) returning ID_PE",
                         &prep);
    db::Statement item(att,
                       "insert into E_PEDIDOS_ITENS (ID_PI, ID_PEDIDOS_PI, COD_PRODUTO_PI, SKU_PI, QTDE_PI, PRECO_PI, "
                       "PRECO_ORIGINAL_PI, STATUS_PI) values (gen_id(ID_E_PEDIDOS_ITENS, 1), :ID, '1001', :SKU, 1, "
                       "199.9, 199.9, 'A') returning ID_PI",
                       &prep);
    db::Statement pagto(att,
                        "insert into E_PEDIDOS_INFO_PAGAMENTO (ID_IP, ID_E_PEDIDOS_IP, METODO_PAGAMENTO_IP) values "
                        "(gen_id(GEN_E_PEDIDOS_INFO_PAGAMENTO_ID, 1), :ID, 'Credit Card')",
                        &prep);
    db::Statement pv(att,
                     "insert into PEDVENDA (NUM_PV, CODCLI_PV, EMISSAO_PV, DTDIGIT_PV, REPRES_PV, VRDESCTO_PV, "
                     "TPFRETE_PV, BLOQUEIO_PV, USUARIO_INC_PV, NUMPEDCLI_PV, ID_PERFIL_INTEGRACAO_PV, ID_E_PEDIDO_PV) "
                     "values (:PV, :CLI, current_timestamp, current_timestamp, 1, 0, 1, 'O', 'SHOPEE', :N, 1, :ID)",
                     &prep);
    db::Statement itpv(att,
                       "insert into ITENSPV (PEDIDO_IT, ITEM_IT, PROD_IT, PRODCLI_IT, PADRON_IT, MARCA_IT, SIT_IT, "
                       "PRECO_IT, PRLIQ_IT) values (:PV, :IT, '1001', '1001', '001', '001', 'B', 199.9, 199.9)",
                       &prep);
    db::Statement grade(att,
                        "insert into ITENSPVGRADE (PEDIDO_IT, ITEM_IT, TAM_IT, QTPED_IT) values (:PV, :IT, :TAM, 1)",
                        &prep);
    db::Statement mov(att,
                      "insert into PROD_ESTOQUE_MOV (CODIGO_MV, DOCTO_MV, DATA_MV, ENTSAI_MV, PROD_MV, PADRON_MV, "
                      "MARCA_MV, FILIAL_MV, NUMERACAO_MV, GRADE_MV, QTDE_MV, USUARIO_MV) values "
                      "(gen_id(PROD_ESTOQUE_MOV_CODIGO, 1), :PV, current_timestamp, 'S', '1001', '001', '001', 1, "
                      ":TAM, '**', 1, 'NORVIKMP')",
                      &prep);
    db::Statement vinculo(att,
                          "insert into E_PEDIDOS_ITENS_ITENSPV (ID_II, ID_E_PEDIDOS_ITENS_II, PEDIDO_II, ITEM_II) "
                          "values (gen_id(ID_E_PEDIDOS_ITENS_ITENSPV, 1), :ID, :PV, :IT)",
                          &prep);
    db::Statement log(att, "execute procedure GRAVALOG(:CHAVE, :ARQ, 'INSERIDO', 'DEMO', current_timestamp, '', 'X')",
                      &prep);
    prep.commit();

    const auto t0 = std::chrono::steady_clock::now();
    db::Transaction tr(att);
    for (int i = 0; i < n; ++i) {
        const std::string sn = numero(i);
        char b[16];
        std::snprintf(b, sizeof b, "EB%06d", i);
        const std::string numPv = b;
        cliente.bind("DOC", cpfComprador(i));
        cliente.execute(tr);
        const auto cli = cliente.current()[0].asInt();
        staged.bind("C", conteudos[std::size_t(i)]).bind("PV", numPv).bind("CLI", cli).bind("N", sn);
        staged.bind("INTEGRADOR", integrador).bind("PERFIL", kPerfil);
        staged.execute(tr);
        const auto id = staged.current()[0].asInt();
        pagto.bind("ID", id).execute(tr);
        pv.bind("PV", numPv).bind("CLI", cli).bind("N", sn).bind("ID", id).execute(tr);
        log.bind("CHAVE", numPv).bind("ARQ", "PEDVENDA").execute(tr);
        log.execute(tr);
        for (int k = 0; k < 3; ++k) {
            const std::string it = "00" + std::to_string(k + 1);
            item.bind("ID", id).bind("SKU", std::string("1001-001-") + kTamanhos[k]).execute(tr);
            const auto idItem = item.current()[0].asInt();
            itpv.bind("PV", numPv).bind("IT", it).execute(tr);
            grade.bind("PV", numPv).bind("IT", it).bind("TAM", kTamanhos[k]).execute(tr);
            mov.bind("PV", numPv).bind("TAM", kTamanhos[k]).execute(tr);
            vinculo.bind("ID", idItem).bind("PV", numPv).bind("IT", it).execute(tr);
            for (int l = 0; l < 6; ++l) log.bind("CHAVE", numPv + "|" + it).bind("ARQ", "ITENSPV").execute(tr);
        }
        log.bind("CHAVE", sn).bind("ARQ", "E_PEDIDOS").execute(tr);
    }
    tr.commit();
    return segundos(std::chrono::steady_clock::now() - t0);
}

/// The measured runs over one installation and its stand-in services.
class TBancada {
public:
    TBancada(const TOpcoes& o, const fs::path& pasta, sandbox::Sandbox& sb) : o_(o), pasta_(pasta), sb_(sb) {}

    /// Writing, download or both, timed; 'pedidosPorTransacao' and
    /// 'concorrencia' 0 keep the installation's settings.
    struct TExecucao {
        bool baixar = true, gravar = true, cronometrarDownload = true;
        int latencia = 0, pedidosPorTransacao = 0, concorrencia = 0;
    };
    struct TMedida {
        double segundos = 0, pisoRede = 0;
    };

    TMedida executar(const TBanco& banco, const TExecucao& x)
    {
        banco.restaurar(pasta_);
        configurar(x);
        SinkSilencioso s;
        db::TdmPrinc dm{db::TInstalacao(pasta_), s, db::sessaoLocal("DEMO")};
        engine::TIntegracao motor(dm);
        motor.SetPerfilIntegracao(kPerfil);
        latencia(x.cronometrarDownload ? x.latencia : 0);
        sb_.clearRequests();
        auto t0 = std::chrono::steady_clock::now();
        if (x.baixar && o_.marketplace.baixa && !motor.BaixarPedidosECommerce())
            throw std::runtime_error("download incompleto: " + motor.MotivoDownloadIncompleto());
        if (!x.cronometrarDownload) {
            latencia(x.latencia);
            sb_.clearRequests();
            t0 = std::chrono::steady_clock::now();
        }
        if (x.gravar) motor.GravarPedidosECommerce();
        TMedida m;
        m.segundos = segundos(std::chrono::steady_clock::now() - t0);
        m.pisoRede = pisoRede(x.latencia, motor.servicos().concorrenciaPagamentos);
        if (x.gravar) conferir(motor);
        return m;
    }

    TMedida mediana(const TBanco& banco, const TExecucao& x)
    {
        std::vector<double> t, p;
        for (int r = 0; r < o_.repeticoes; ++r) {
            TMedida m = executar(banco, x);
            t.push_back(m.segundos);
            p.push_back(m.pisoRede);
        }
        return {::mediana(t), ::mediana(p)};
    }

    /// Resident peak of the command line's whole import.
    long picoMemoriaKb(const TBanco& banco, const char* cli)
    {
        banco.restaurar(pasta_);
        configurar({});
        latencia(0);
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork falhou");
        if (pid == 0) {
            const std::string pasta = pasta_.string();
            const int nulo = ::open("/dev/null", O_WRONLY);
            if (nulo >= 0) ::dup2(nulo, 1);
            const std::string perfil = std::to_string(kPerfil);
            ::execl(cli, cli, "--pasta", pasta.c_str(), "importar-pedidos", "--perfil", perfil.c_str(), "--usuario", "DEMO",
                    "--senha", "demo", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        // The kernel's maximum resident size of a child counts what it held
        // before exec, a copy of this process with the stand-in services'
        // orders in it: the command line's own peak (VmHWM) is read from
        // /proc while it runs, once it is the command line.
        long pico = 0;
        int estado = 0;
        for (;;) {
            const pid_t r = ::waitpid(pid, &estado, WNOHANG);
            if (r == pid) break;
            if (r < 0) throw std::runtime_error("waitpid falhou");
            pico = std::max(pico, picoProcesso(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
            throw std::runtime_error("norvikmp-cli importar-pedidos não terminou bem (estado " +
                                     std::to_string(estado) + ")");
        return pico;
    }

    /// VmHWM of a process that already runs norvikmp-cli, in kB (0 before).
    static long picoProcesso(pid_t pid)
    {
        const std::string base = "/proc/" + std::to_string(pid);
        std::ifstream comm(base + "/comm");
        std::string nome;
        if (!std::getline(comm, nome) || nome.rfind("norvikmp-cli", 0) != 0) return 0;
        std::ifstream status(base + "/status");
        for (std::string linha; std::getline(status, linha);)
            if (linha.rfind("VmHWM:", 0) == 0) return std::stol(linha.substr(6));
        return 0;
    }

private:
    void latencia(int ms)
    {
        sb_.clearFaults();
        if (ms <= 0) return;
        sandbox::Fault f;
        f.path = "/";
        f.prefix = true;
        f.latencyMs = ms;
        sb_.fault(f);
    }

    void configurar(const TExecucao& x)
    {
        platform::IniFile imp(pasta_ / "Implantacao.ini");
        imp.writeString("SERVICOS", "PEDIDOS_POR_TRANSACAO",
                        x.pedidosPorTransacao > 0 ? std::to_string(x.pedidosPorTransacao) : std::string());
        imp.writeString("SERVICOS", "CONCORRENCIA_PAGAMENTOS",
                        x.concorrencia > 0 ? std::to_string(x.concorrencia) : std::string());
        imp.save();
    }

    /// Every recorded request carried the latency. Settlements went
    /// 'concorrencia' at a time; the details of a stretch of orders went
    /// together too (a stretch asks for at most kDetalhesPorEtapa of them);
    /// the rest one after another.
    double pisoRede(int ms, int concorrencia) const
    {
        std::size_t pagamentos = 0, detalhes = 0, outros = 0;
        for (const auto& r : sb_.requests()) {
            if (r.path.find(kPagamento) != std::string::npos)
                ++pagamentos;
            else if (r.path.find(kDetalhe) != std::string::npos)
                ++detalhes;
            else
                ++outros;
        }
        const int c = std::max(1, concorrencia);
        return ms / 1000.0 *
               (double(outros) + double(pagamentos) / c + double(detalhes) / std::min(c, kDetalhesPorEtapa));
    }

    void conferir(engine::TIntegracao& motor) const
    {
        const auto& ds = motor.Pedidos().PedidosGravacao;
        int escritos = 0;
        for (int i = 0; i < ds.rowCount(); ++i)
            escritos += ds.value(i, "RESULTADO").asString() == "Pedido importado com sucesso.";
        if (escritos != o_.pedidos)
            throw std::runtime_error("importados " + std::to_string(escritos) + " de " + std::to_string(o_.pedidos) +
                                     ": " + (ds.rowCount() ? ds.value(0, "RESULTADO").asString() : std::string()));
    }

    const TOpcoes& o_;
    fs::path pasta_;
    sandbox::Sandbox& sb_;
};

/// A demo installation under 'modelo' with the bench's 'n' orders and
/// their stand-in services, started. The embedded engine's lock folder is
/// the caller's.
std::unique_ptr<sandbox::Sandbox> instalar(const fs::path& base, const fs::path& modelo, int n,
                                           const TMarketplaceBench& m)
{
    fs::create_directories(modelo);
    {
        SinkSilencioso s;
        cli::criarDemo(modelo, s);
    }
    prepararBanco(modelo, n, m);
    auto cfg = sandbox::SandboxConfig::fromInstallation(modelo);
    cfg.caFile = base / "sandbox-ca.pem";
    cfg.initialState["collections"] = colecoesBench(m, n);
    auto sb = std::make_unique<sandbox::Sandbox>(cfg);
    sb->start();
    sb->gravarEnderecos(modelo);
    return sb;
}

/// Seconds per order of the download alone of 'n' orders at the run's
/// latency (median of the run's repetitions), on an installation of its own,
/// and of its network floor.
TBancada::TMedida downloadPorPedido(const TOpcoes& o, int n)
{
    TOpcoes x = o;
    x.pedidos = n;
    x.base = o.base / ("escala-" + std::to_string(n));
    const fs::path modelo = x.base / "modelo";
    const auto sb = instalar(x.base, modelo, n, o.marketplace);
    const TBanco vazio{x.base / "EMPRESA.original"};
    fs::copy_file(modelo / "dados" / "EMPRESA.FDB", vazio.original);
    TBancada b(x, modelo, *sb);
    TBancada::TExecucao download;
    download.latencia = o.latencia;
    download.gravar = false;
    const TBancada::TMedida m = b.mediana(vazio, download);
    fs::remove_all(x.base);
    return {m.segundos / n, m.pisoRede / n};
}

void linha(const char* nome, double s, int n, const std::string& resto = {})
{
    std::printf("%-34s %8.2f s %8.1f pedidos/s  %s\n", nome, s, n / s, resto.c_str());
}

std::string razao(const char* sobre, double r, const char* meta)
{
    char b[160];
    std::snprintf(b, sizeof b, "%s: %.2f (meta %s)", sobre, r, meta);
    return b;
}

/// The download's cost per order at each size of --escala-download.
void imprimirDownloads(const TOpcoes& o, const std::vector<TBancada::TMedida>& porPedido)
{
    for (std::size_t i = 0; i < porPedido.size(); ++i) {
        const std::string sobre = "sobre o de " + std::to_string(o.escalaDownload[0]) + " pedidos";
        const std::string r =
            i == 0 ? "" : "  " + razao(sobre.c_str(), porPedido[i].segundos / porPedido[0].segundos, "<= 1.1");
        std::printf("download de %6d pedidos: %7.3f ms por pedido (piso da rede %7.3f)%s\n", o.escalaDownload[i],
                    1000 * porPedido[i].segundos, 1000 * porPedido[i].pisoRede, r.c_str());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    TOpcoes o;
    for (int i = 1; i < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--apenas-memoria" || a == "--apenas-download") {
            (a == "--apenas-memoria" ? o.apenasMemoria : o.apenasDownload) = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) break;
        if (a == "--pedidos") o.pedidos = std::stoi(argv[i + 1]);
        else if (a == "--latencia") o.latencia = std::stoi(argv[i + 1]);
        else if (a == "--historico") o.historico = std::stoi(argv[i + 1]);
        else if (a == "--repeticoes") o.repeticoes = std::max(1, std::stoi(argv[i + 1]));
        else if (a == "--pasta") o.base = argv[i + 1];
        else if (a == "--marketplace") o.marketplace = marketplaceBench(argv[i + 1]);
        else if (a == "--escala-download") o.escalaDownload = listaInteiros(argv[i + 1]);
    }
    const int n = o.pedidos;
    kPerfil = o.marketplace.perfil;
    // build/bench/importar_pedidos beside build/src/norvikmp-cli.
    const fs::path cli = fs::absolute(argv[0]).parent_path().parent_path() / "src" / "norvikmp-cli";
    try {
        fs::remove_all(o.base);
        fs::create_directories(o.base);
        const fs::path modelo = o.base / "modelo";
        fs::create_directories(modelo / ".firebird");
        db::configureEmbeddedLockDir((modelo / ".firebird").string());
        if (o.apenasDownload) {
            std::vector<TBancada::TMedida> porPedido;
            for (int e : o.escalaDownload) porPedido.push_back(downloadPorPedido(o, e));
            fs::remove_all(o.base);
            std::printf("%s, latência: %d ms, mediana de %d execuções\n", o.marketplace.nome.c_str(), o.latencia,
                        o.repeticoes);
            imprimirDownloads(o, porPedido);
            return 0;
        }
        const auto servicos = instalar(o.base, modelo, n, o.marketplace);
        sandbox::Sandbox& sb = *servicos;

        const fs::path empresa = modelo / "dados" / "EMPRESA.FDB";
        const TBanco vazio{o.base / "EMPRESA.original"}, semForcar{o.base / "EMPRESA.assincrono"},
            historico{o.base / "EMPRESA.historico"};
        fs::copy_file(empresa, vazio.original);
        fs::copy_file(empresa, semForcar.original);
        escritaForcada(semForcar.original, false);
        if (o.historico > 0) {
            preencherHistorico(modelo, o.historico);
            fs::copy_file(empresa, historico.original);
        }

        TBancada b(o, modelo, sb);
        if (o.apenasMemoria) {
            const long rss = b.picoMemoriaKb(vazio, cli.c_str());
            fs::remove_all(o.base);
            std::printf("%s, pedidos: %d\npico de memória de norvikmp-cli importar-pedidos: %.1f MB\n",
                        o.marketplace.nome.c_str(), n, rss / 1024.0);
            return 0;
        }
        auto pisos = [&](const TBanco& banco) {
            std::vector<double> t;
            for (int r = 0; r < o.repeticoes; ++r) {
                banco.restaurar(modelo);
                t.push_back(pisoBanco(modelo, n, o.marketplace.integrador));
            }
            return mediana(t);
        };
        const double piso = pisos(vazio), pisoSemForcar = pisos(semForcar);

        TBancada::TExecucao escrita;
        escrita.cronometrarDownload = false;
        const double tEscrita = b.mediana(vazio, escrita).segundos;
        const double tEscritaSemForcar = b.mediana(semForcar, escrita).segundos;
        double tHistorico = 0;
        if (o.historico > 0) tHistorico = b.mediana(historico, escrita).segundos;

        TBancada::TExecucao importacao;
        importacao.latencia = o.latencia;
        const TBancada::TMedida imp = b.mediana(vazio, importacao);
        TBancada::TExecucao umAUm = importacao;
        umAUm.pedidosPorTransacao = 1;
        umAUm.concorrencia = 1;
        const TBancada::TMedida lento = b.mediana(vazio, umAUm);
        TBancada::TExecucao download = importacao;
        download.gravar = false;
        const TBancada::TMedida baixar = o.marketplace.baixa ? b.mediana(vazio, download) : TBancada::TMedida{};

        const long rss = b.picoMemoriaKb(vazio, cli.c_str());
        std::vector<TBancada::TMedida> porPedido;
        if (o.marketplace.baixa)
            for (int e : o.escalaDownload) porPedido.push_back(downloadPorPedido(o, e));
        fs::remove_all(o.base);

        std::printf("%s, pedidos: %d, itens por pedido: 3, latência: %d ms, histórico: %d pedidos, mediana de %d "
                    "execuções\n",
                    o.marketplace.nome.c_str(), n, o.latencia, o.historico, o.repeticoes);
        linha("piso do banco (escrita forçada)", piso, n);
        linha("piso do banco (sem escrita forçada)", pisoSemForcar, n);
        linha("escrita", tEscrita, n, razao("sobre o piso com escrita forçada", tEscrita / piso, "<= 1.5"));
        linha("escrita sem escrita forçada", tEscritaSemForcar, n,
              razao("sobre o piso sem escrita forçada", tEscritaSemForcar / pisoSemForcar, "-"));
        if (o.historico > 0)
            linha("escrita com histórico", tHistorico, n,
                  razao("sobre a escrita sem histórico", tHistorico / tEscrita, "<= 1.2"));
        const double maiorPiso = std::max(piso, imp.pisoRede);
        linha("importação", imp.segundos, n,
              razao("sobre o maior piso", imp.segundos / maiorPiso, "<= 1.3") + "  (piso da rede " +
                  std::to_string(imp.pisoRede).substr(0, 5) + " s)");
        linha("importação um a um", lento.segundos, n,
              razao("vezes mais lenta que a importação", lento.segundos / imp.segundos, ">= 10"));
        if (o.marketplace.baixa)
            linha("download", baixar.segundos, n,
              razao("sobre o piso da rede", baixar.segundos / baixar.pisoRede, "<= 2") + "  (piso da rede " +
                  std::to_string(baixar.pisoRede).substr(0, 5) + " s)");
        imprimirDownloads(o, porPedido);
        std::printf("pico de memória de norvikmp-cli importar-pedidos: %.1f MB\n", rss / 1024.0);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Erro: %s\n", e.what());
        return 1;
    }
}
