// Stock re-send of a profile's listings under unified stock: listings per
// second, against the floor measured in the same run on the same machine.
//
//   atualizar_estoque [--anuncios N] [--latencia MS] [--pasta DIR]
//
// N Shopee listings (default 2000) of five variations each, served by the
// stand-in services with MS of latency on every stock request (default 20):
//  - re-send: AtualizarEstoque of the profile, the requests sent
//    [SERVICOS] CONCORRENCIA_ESTOQUE at a time (default 4);
//  - sequential: the same with one request at a time;
//  - database floor: the same quantity queries and log inserts through the
//    Firebird layer directly, statements prepared once, one commit per listing;
//  - network floor: requests × latency ÷ concurrency.

#include "Sandbox.h"
#include "catalogue/core/Estoque.h"
#include "catalogue/core/EstoqueSync.h"
#include "cli/CriarDemo.h"
#include "database/DPrinc.h"
#include "engine/Integracao.h"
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

constexpr int kPerfil = 1;
constexpr int kVariacoes = 5;
constexpr int kPrimeiroItem = 880000;

class SinkSilencioso : public IMessageSink {
public:
    void mensagem(const std::string& t, const std::string& x, TIconeMensagem) override
    {
        std::fprintf(stderr, "%s: %s\n", t.c_str(), x.c_str());
    }
};

double segundos(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string idItem(int i) { return std::to_string(7700000 + i); }
std::string idModelo(int i, int v) { return std::to_string(990000000LL + i * 10 + v); }

/// Unified stock, one product of five sizes with stock in the group's
/// branches, and N listings of profile 1 with every size.
void prepararBanco(const fs::path& pasta, int n)
{
    SinkSilencioso s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s};
    db::Attachment& att = dm.fdConKVR();
    db::Transaction tr(att);
    auto exec = [&](const std::string& sql) { db::Statement(att, sql, &tr).execute(tr); };
    exec("update PARAM set VALOR_PA = 'S' where GRUPO_PA = 'NORVIK_MP' and PARAM_PA = 'ESTOQUE_UNIFICADO'");
    exec("insert into PRODUTO (COD_PR, DESC_PR, MARCA_PR) values ('BENCH', 'PRODUTO DE MEDIDA', '001')");
    exec("insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP) values ('BENCH', '001', 'PRETO')");
    for (int v = 0; v < kVariacoes; ++v) {
        const std::string tam = std::to_string(36 + v);
        exec("insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) values (" +
             std::to_string(kPrimeiroItem + v) + ", 'BENCH-001-" + tam + "', 'BENCH', '001', '" + tam + "', 'A')");
        for (int f = 1; f <= 2; ++f)
            exec("insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, "
                 "GRADE_ES, QTDE_ES) values (" + std::to_string(880000 + v * 10 + f) + ", 'BENCH', '001', '001', " +
                 std::to_string(f) + ", '" + tam + "', '**', " + std::to_string(10 + v) + ")");
    }
    db::Statement p(att,
                    "insert into E_PRODUTOS (ID_EP, ID_PERFIL_INTEGRACAO_EP, ID_INTEGRACAO_EP, COD_PRODUTO_EP, "
                    "PRODUTO_EP, PADRONIZ_EP, STATUS_ECOMMERCE_EP, INCREMENTO_ESTOQUE_EP) values "
                    "(:EP, 1, 3, :ID, 'BENCH', '001', 'NORMAL', 0)",
                    &tr);
    db::Statement var(att,
                      "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
                      "ID_PROD_ITEM_ESTOQUE_PV) values (0, :EP, :VAR, :ITEM)",
                      &tr);
    for (int i = 0; i < n; ++i) {
        p.bind("EP", 500000 + i).bind("ID", idItem(i)).execute(tr);
        for (int v = 0; v < kVariacoes; ++v)
            var.bind("EP", 500000 + i).bind("VAR", idModelo(i, v)).bind("ITEM", kPrimeiroItem + v).execute(tr);
    }
    tr.commit();
}

Json itensShopee(int n, const std::string& cliente)
{
    Json itens = Json::array();
    for (int i = 0; i < n; ++i) {
        Json modelos = Json::array();
        for (int v = 0; v < kVariacoes; ++v)
            modelos.push_back({{"model_id", std::stoll(idModelo(i, v))},
                               {"tier_index", Json::array({0, v})},
                               {"stock_info_v2", {{"seller_stock", Json::array({Json{{"stock", 0}}})}}}});
        itens.push_back({{"client_id", cliente},
                         {"item_id", std::stoll(idItem(i))},
                         {"item_status", "NORMAL"},
                         {"tier_variation", Json::array()},
                         {"model", modelos}});
    }
    return itens;
}

void concorrencia(const fs::path& pasta, int c)
{
    platform::IniFile imp(pasta / "Implantacao.ini");
    imp.writeString("SERVICOS", "CONCORRENCIA_ESTOQUE", std::to_string(c));
    imp.save();
}

/// The profile's re-send; checks that every quantity arrived.
double reenviar(const fs::path& pasta, sandbox::Sandbox& sb, int n)
{
    sb.setCollection("estoque_recebido", Json::array());
    SinkSilencioso s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s, db::sessaoLocal("DEMO")};
    engine::TIntegracao motor(dm);
    motor.SetPerfilIntegracao(kPerfil);
    const auto t0 = std::chrono::steady_clock::now();
    if (!motor.AtualizarEstoque(motor.Grupo(), kPerfil, "", "")) throw std::runtime_error("estoque não unificado");
    const double t = segundos(std::chrono::steady_clock::now() - t0);
    const std::size_t recebidos = sb.collection("estoque_recebido").size();
    if (motor.FalhasEnvio() != 0 || recebidos != std::size_t(n * kVariacoes))
        throw std::runtime_error("falhas: " + std::to_string(motor.FalhasEnvio()) + ", quantidades recebidas: " +
                                 std::to_string(recebidos));
    return t;
}

/// The quantity queries and log lines of the re-send, through the data layer.
double pisoBanco(const fs::path& pasta, int n)
{
    SinkSilencioso s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s};
    db::Attachment& att = dm.fdConKVR();
    std::int64_t idLog = 0;
    std::int32_t grupo = 1;
    std::string sql;
    {
        db::Transaction tr(att);
        idLog = catalogue::TEstoque(dm).InsereLogAtualizacaoEstoque(tr, grupo, "ATUALIZAR_ESTOQUE");
        catalogue::TSQLEstoque e = catalogue::TEstoque(dm).MontarSQL(tr, grupo);
        sql = e.SQL +
              "INNER JOIN PROD_ITEM_ESTOQUE IE ON IE.PROD_PI = E.PROD_ES AND IE.PADRON_PI = E.PADRON_ES AND "
              "IE.TAMANHO_PI = E.NUMERACAO_ES\nWHERE COALESCE(E.MARCA_ES,'') <> '' AND E.GRADE_ES = '**' AND "
              "IE.ID_PI = :ID_PI\n" + e.GroupBy + e.OrderBy;
        tr.commit();
    }
    db::Transaction prep(att);
    db::Statement qtde(att, sql, &prep);
    db::Statement inc(att,
                      "SELECT FIRST 1 COALESCE(INCREMENTO_ESTOQUE_EP, 0) FROM E_PRODUTOS WHERE "
                      "ID_PERFIL_INTEGRACAO_EP = :PERFIL AND COD_PRODUTO_EP = :COD ORDER BY ID_EP",
                      &prep);
    db::Statement log(att,
                      "INSERT INTO LOG_ATUALIZ_ESTOQUE_MP_ITENS (ID_LI, ID_LOG_LI, ID_PROD_ITEM_ESTOQUE_LI, QTDE_LI, "
                      "ID_PERFIL_LI) VALUES (0, :LOG, :ITEM, :Q, 1)",
                      &prep);
    prep.commit();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        db::Transaction tr(att);
        inc.bind("PERFIL", kPerfil).bind("COD", idItem(i));
        inc.queryOne(tr);
        for (int v = 0; v < kVariacoes; ++v) {
            qtde.bind("ID_PI", kPrimeiroItem + v);
            auto r = qtde.query(tr);
            const std::int64_t q = r.empty() ? 0 : r.front()["CAIXAS"].asInt();
            log.bind("LOG", idLog).bind("ITEM", kPrimeiroItem + v).bind("Q", q).execute(tr);
        }
        tr.commit();
    }
    return segundos(std::chrono::steady_clock::now() - t0);
}

}  // namespace

int main(int argc, char** argv)
{
    int n = 2000, latencia = 20;
    fs::path base = fs::temp_directory_path() / "norvikmp-bench-estoque";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--anuncios") n = std::stoi(argv[i + 1]);
        else if (a == "--latencia") latencia = std::stoi(argv[i + 1]);
        else if (a == "--pasta") base = argv[i + 1];
    }
    try {
        fs::remove_all(base);
        fs::create_directories(base);
        const fs::path modelo = base / "modelo";
        fs::create_directories(modelo / ".firebird");
        db::configureEmbeddedLockDir((modelo / ".firebird").string());
        {
            SinkSilencioso s;
            cli::criarDemo(modelo, s);
        }
        prepararBanco(modelo, n);

        auto cfg = sandbox::SandboxConfig::fromInstallation(modelo);
        cfg.caFile = base / "sandbox-ca.pem";
        std::string cliente;
        for (const auto& c : cfg.initialState.value("clients", Json::array()))
            if (c.value("integrator", 0) == 3) cliente = c.value("client_id", std::string());
        cfg.initialState["collections"] = {{"itens_shopee", itensShopee(n, cliente)}};
        sandbox::Sandbox sb(cfg);
        sb.start();
        sb.gravarEnderecos(modelo);
        sandbox::Fault f;
        f.path = "/norvikmp/index.php/produto/atualizar_estoque";
        f.latencyMs = latencia;
        sb.fault(f);

        const int conc = 4;
        const double piso = pisoBanco(modelo, n);
        concorrencia(modelo, conc);
        const double concorrente = reenviar(modelo, sb, n);
        concorrencia(modelo, 1);
        const double sequencial = reenviar(modelo, sb, n);
        const double pisoRede = n * (latencia / 1000.0) / conc;
        const double maiorPiso = std::max(piso, pisoRede);

        std::printf("anúncios: %d, variações por anúncio: %d, latência: %d ms, envios simultâneos: %d\n", n,
                    kVariacoes, latencia, conc);
        std::printf("piso do banco : %8.2f s (%7.1f anúncios/s)\n", piso, n / piso);
        std::printf("piso da rede  : %8.2f s (%d requisições)\n", pisoRede, n);
        std::printf("reenvio       : %8.2f s (%7.1f anúncios/s)  razão sobre o maior piso: %.2f (meta <= 1.3)\n",
                    concorrente, n / concorrente, concorrente / maiorPiso);
        std::printf("sequencial    : %8.2f s (%7.1f anúncios/s)  razão sobre o reenvio   : %.2f\n", sequencial,
                    n / sequencial, sequencial / concorrente);
        fs::remove_all(base);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Erro: %s\n", e.what());
        return 1;
    }
}
