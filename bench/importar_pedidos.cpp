// Order import of Shopee, Shein or TikTok Shop: orders per second, against
// two floors measured in the same run on the same machine.
//
//   importar_pedidos [--pedidos N] [--latencia MS] [--pasta DIR] [--marketplace shopee|shein|tiktok]
//
// N staged orders (default 1000) of three items each, a fifth of the units
// taken from a reservation, served by the stand-in services:
//  - writing: the whole import with no latency injected (the database work
//    and the loopback requests);
//  - import: the same with MS of latency on every request (default 20);
//  - database floor: the same ERP and staging rows inserted straight through
//    the Firebird layer, statements prepared once, one commit per order;
//  - network floor: the requests the import needs × latency, the requests
//    asked at once counted once (Shopee: a detail request per 50 orders and a
//    settlement per order, CONCORRENCIA_PAGAMENTOS at a time; Shein: a detail
//    request per 30 orders and an address per order, one at a time; TikTok: a
//    detail request per 50 orders).

#include "Sandbox.h"
#include "catalogue/core/Estoque.h"
#include "cli/CriarDemo.h"
#include "database/DPrinc.h"
#include "engine/Integracao.h"
#include "catalogue/core/RegistrosProduto.h"
#include "orders/core/Pedidos.h"
#include "platform/IniFile.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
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

class SinkSilencioso : public IMessageSink {
public:
    void mensagem(const std::string& t, const std::string& x, TIconeMensagem) override
    {
        std::fprintf(stderr, "%s: %s\n", t.c_str(), x.c_str());
    }
};

std::string numero(int i) { return "BENCH" + std::to_string(1000000 + i); }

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

/// What differs between the marketplaces measured: the demo profile, its
/// integrator code and the requests of the import.
struct TMarketplaceBench {
    std::string nome;
    int perfil = 1, integrador = 3;
    int porDetalhe = 50;          // orders per detail request
    bool pagamentoPorPedido = false;  // Shopee's settlements, asked a few at a time
    bool clientePorPedido = false;    // Shein's addresses, one at a time
};

TMarketplaceBench marketplaceBench(const std::string& nome)
{
    if (nome == "shopee") return {nome, 1, 3, 50, true, false};
    if (nome == "shein") return {nome, 2, 4, 30, false, true};
    if (nome == "tiktok") return {nome, 3, 5, 50, false, false};
    throw std::runtime_error("Marketplace desconhecido: " + nome + " (use shopee, shein ou tiktok).");
}

/// The stand-in services' orders of the marketplace: the same three units of
/// one product in every order.
Json colecoesBench(const TMarketplaceBench& m, int n)
{
    std::vector<sandbox::ItemMarketplace> unidades;
    for (const auto& it : itens()) unidades.push_back({it.itemSku, it.modelSku, "", 1, it.preco, 0});
    Json a = Json::array(), b = Json::array();
    for (int i = 0; i < n; ++i) {
        if (m.nome == "shopee") {
            a.push_back(sandbox::detalheShopee(numero(i), 1765000000 + i, itens()));
            b.push_back(sandbox::pagamentoShopee(numero(i), itens()));
        } else if (m.nome == "shein") {
            a.push_back(sandbox::detalheShein(numero(i), "2026-12-10T09:30:00+08:00", unidades));
            b.push_back(sandbox::enderecoShein(numero(i), std::to_string(10000000000LL + i), "Ana", "Lima"));
        } else {
            Json d = sandbox::detalheTiktok(numero(i), 1765000000 + i, unidades);
            d["cpf"] = std::to_string(10000000000LL + i);
            a.push_back(std::move(d));
        }
    }
    if (m.nome == "shopee") return {{"detalhes_shopee", a}, {"pagamentos_shopee", b}};
    if (m.nome == "shein") return {{"detalhes_shein", a}, {"enderecos_shein", b}};
    return {{"detalhes_tiktok", a}};
}

/// The requests of the import that cannot overlap, as whole round trips.
double viagensBench(const TMarketplaceBench& m, int n, int concorrencia, int& requisicoes)
{
    const int detalhes = (n + m.porDetalhe - 1) / m.porDetalhe;
    requisicoes = detalhes + (m.pagamentoPorPedido || m.clientePorPedido ? n : 0);
    if (m.pagamentoPorPedido) return detalhes + double(n) / concorrencia;
    return requisicoes;
}

/// Puts back the company database as it was before any measurement (the
/// installation finds its databases through the access database, so the
/// file itself is swapped).
void restaurarBanco(const fs::path& original, const fs::path& pasta)
{
    fs::copy_file(original, pasta / "dados" / "EMPRESA.FDB", fs::copy_options::overwrite_existing);
}

/// Stages the orders and a reservation of a fifth of the units of size 39.
void prepararBanco(const fs::path& pasta, int n, int integrador)
{
    SinkSilencioso s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s};
    orders::TdmPedidos ped(dm);
    for (int i = 0; i < n; ++i) {
        orders::TEPedido e;
        e.Integracao = integrador;
        e.Perfil = kPerfil;
        e.Numero = numero(i);
        ped.IncluirEPedido(e);
    }
    db::Transaction tr(dm.fdConKVR());
    catalogue::TItemPedvenda r{"1001", "001", double(n * 3 / 5), "", "001", "39", 0};
    catalogue::TEstoque(dm).CriarPedidoReserva(tr, kPerfil, {r});
    tr.commit();
}

double segundos(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

/// The whole import of the staged orders; returns seconds and checks that every order was written.
double importar(const fs::path& pasta, sandbox::Sandbox& sb, int n, int latenciaMs)
{
    sb.clearFaults();
    if (latenciaMs > 0) {
        sandbox::Fault f;
        f.path = "/norvikmp/index.php/";
        f.prefix = true;
        f.latencyMs = latenciaMs;
        sb.fault(f);
    }
    SinkSilencioso s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s, db::sessaoLocal("DEMO")};
    engine::TIntegracao motor(dm);
    motor.SetPerfilIntegracao(kPerfil);
    const auto t0 = std::chrono::steady_clock::now();
    motor.GravarPedidosECommerce();
    const double t = segundos(std::chrono::steady_clock::now() - t0);
    const auto& ds = motor.Pedidos().fdQryEPed;
    int escritos = 0;
    for (int i = 0; i < ds.rowCount(); ++i) escritos += ds.value(i, "RESULTADO").asString() == "Pedido importado com sucesso.";
    if (escritos != n)
        throw std::runtime_error("importados " + std::to_string(escritos) + " de " + std::to_string(n) + ": " +
                                 (ds.rowCount() ? ds.value(0, "RESULTADO").asString() : std::string()));
    return t;
}

/// The rows the import writes for each order, inserted directly.
double pisoBanco(const fs::path& pasta, int n)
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
                         "update E_PEDIDOS set STATUS_ECOMMERCE_PE = 'READY_TO_SHIP', CONTEUDO_ORIG_PE = :C, "
                         "VALOR_TOTAL_PEDIDO_PE = 599.7, NUM_PEDVENDA_PE = :PV, COD_CLI_PE = :CLI where "
                         "ID_PERFIL_INTEGRACAO_PE = :PERFIL and NUM_PEDIDO_PE = :N returning ID_PE",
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
    for (int i = 0; i < n; ++i) {
        const std::string sn = numero(i);
        char b[16];
        std::snprintf(b, sizeof b, "EC%06d", 900000 + i);
        const std::string numPv = b;
        db::Transaction tr(att);
        cliente.bind("DOC", std::to_string(10000000000LL + i));
        cliente.execute(tr);
        const auto cli = cliente.current()[0].asInt();
        staged.bind("C", conteudos[std::size_t(i)]).bind("PV", numPv).bind("CLI", cli).bind("N", sn).bind("PERFIL", kPerfil);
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
        tr.commit();
    }
    return segundos(std::chrono::steady_clock::now() - t0);
}

}  // namespace

int main(int argc, char** argv)
{
    int n = 1000, latencia = 20;
    std::string marketplace = "shopee";
    fs::path base = fs::temp_directory_path() / "norvikmp-bench-importar";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--pedidos") n = std::stoi(argv[i + 1]);
        else if (a == "--latencia") latencia = std::stoi(argv[i + 1]);
        else if (a == "--pasta") base = argv[i + 1];
        else if (a == "--marketplace") marketplace = argv[i + 1];
    }
    try {
        const TMarketplaceBench m = marketplaceBench(marketplace);
        kPerfil = m.perfil;
        fs::remove_all(base);
        fs::create_directories(base);
        const fs::path modelo = base / "modelo";
        fs::create_directories(modelo / ".firebird");
        db::configureEmbeddedLockDir((modelo / ".firebird").string());
        {
            SinkSilencioso s;
            cli::criarDemo(modelo, s);
        }
        prepararBanco(modelo, n, m.integrador);

        auto cfg = sandbox::SandboxConfig::fromInstallation(modelo);
        cfg.caFile = base / "sandbox-ca.pem";
        cfg.initialState["collections"] = colecoesBench(m, n);
        sandbox::Sandbox sb(cfg);
        sb.start();
        sb.gravarEnderecos(modelo);
        int concorrencia = 4;
        {
            platform::IniFile imp(modelo / "Implantacao.ini");
            std::string c = imp.readString("SERVICOS", "CONCORRENCIA_PAGAMENTOS", "");
            if (!c.empty()) concorrencia = std::stoi(c);
        }

        const fs::path original = base / "EMPRESA.original";
        fs::copy_file(modelo / "dados" / "EMPRESA.FDB", original);
        const double piso = pisoBanco(modelo, n);
        restaurarBanco(original, modelo);
        const double escrita = importar(modelo, sb, n, 0);
        restaurarBanco(original, modelo);
        const double importacao = importar(modelo, sb, n, latencia);
        int requisicoes = 0;
        const double pisoRede = viagensBench(m, n, concorrencia, requisicoes) * (latencia / 1000.0);
        const double maiorPiso = std::max(piso, pisoRede);

        std::printf("marketplace: %s, pedidos: %d, itens por pedido: 3, latência: %d ms, pagamentos simultâneos: %d\n",
                    m.nome.c_str(), n, latencia, concorrencia);
        std::printf("piso do banco   : %8.2f s (%7.1f pedidos/s)\n", piso, n / piso);
        std::printf("piso da rede    : %8.2f s (%d requisições)\n", pisoRede, requisicoes);
        std::printf("escrita         : %8.2f s (%7.1f pedidos/s)  razão sobre o piso do banco: %.2f (meta <= 1.5)\n",
                    escrita, n / escrita, escrita / piso);
        std::printf("importação      : %8.2f s (%7.1f pedidos/s)  razão sobre o maior piso : %.2f (meta <= 1.5)\n",
                    importacao, n / importacao, importacao / maiorPiso);
        fs::remove_all(base);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Erro: %s\n", e.what());
        return 1;
    }
}
