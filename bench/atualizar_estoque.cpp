// Stock re-send of a profile's listings under unified stock, on catalogues of
// growing size: the cost per listing, against a floor measured in the same
// run on the same machine.
//
//   atualizar_estoque [--anuncios N] [--latencia MS] [--repeticoes R]
//                     [--extras A,B,C] [--pasta DIR]
//
// N Shopee listings (default 2000) of five variations each, served by the
// stand-in services with MS of latency on every stock request (default 50),
// sent [SERVICOS] CONCORRENCIA_ESTOQUE = 4 at a time. The catalogue gets
// A, then B, then C extra products (default 0, 2000, 20000), each with five
// sizes in stock in two branches, none of them listed: what the re-send
// must not read. At each size, medians of R runs (default 3) of:
//  - re-send: AtualizarEstoque of the profile;
//  - request floor: the same requests, built by the same adapter and sent
//    by the same concurrent sender, and the same log lines in one commit per
//    listing, with the quantities already known: no stock query at all.
// Beside each, what the database did per listing (the attachment's counters
// in MON$RECORD_STATS and MON$IO_STATS) and how many statements it prepared.

#include "Sandbox.h"
#include "catalogue/core/Estoque.h"
#include "catalogue/core/EstoqueSync.h"
#include "cli/CriarDemo.h"
#include "database/DPrinc.h"
#include "engine/EnvioEstoque.h"
#include "engine/Integracao.h"
#include "engine/http/BuscaParalela.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace nmp;
using nmp::sandbox::Json;
namespace fs = std::filesystem;

namespace {

// The profile whose listings are re-sent and logged. The listing rows in prepararBanco hard-code 1
// as ID_PERFIL_INTEGRACAO_EP, so this value and that literal must change together.
constexpr int kPerfil = 1;
// The variations per listing. Sizes are 36 + v, so they run 36..40. idModelo packs v into the last
// digit of i * 10 + v, so the count must stay below 10 for model ids to stay distinct.
constexpr int kVariacoes = 5;
// The five stock items of the measured product get ids 880000..880004. The extra products start at
// 1000000, so they never reuse these ids.
constexpr int kPrimeiroItem = 880000;
// Both measurements send this many requests at a time. concorrencia() writes it into the
// installation for the re-send, and pisoRequisicoes passes it straight to BuscaParalela.
constexpr int kConcorrencia = 4;

// Writes each message's title and text to stderr and ignores the icon, so stdout carries only the
// results.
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

/// What one attachment did: rows and pages from the monitoring tables, and
/// the statements it prepared (counted by the data layer's observer).
struct TContadores {
    // The counters are doubles so that printing can divide them by the listing count. ler never
    // fills comandos; medir does.
    double lidasSeq = 0, lidasIndice = 0, inseridas = 0, alteradas = 0, paginas = 0, comandos = 0;
    /// Rows read whole, by table.
    std::map<std::string, double> lidasSeqTabela;

    // Reads the attachment's cumulative counters (totals since it attached) in a read-only
    // transaction. A measurement is therefore the difference of two reads, through menos.
    static TContadores ler(db::Attachment& att)
    {
        db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
        db::Statement q(att,
                        "select R.MON$RECORD_SEQ_READS, R.MON$RECORD_IDX_READS, R.MON$RECORD_INSERTS, "
                        "R.MON$RECORD_UPDATES, I.MON$PAGE_FETCHES from MON$ATTACHMENTS A "
                        "join MON$RECORD_STATS R on R.MON$STAT_ID = A.MON$STAT_ID "
                        "join MON$IO_STATS I on I.MON$STAT_ID = A.MON$STAT_ID "
                        "where A.MON$ATTACHMENT_ID = CURRENT_CONNECTION",
                        &tr);
        TContadores c;
        // If the monitoring query returns no row, every total stays 0.
        if (auto r = q.queryOne(tr)) {
            c.lidasSeq = double((*r)[0].asInt());
            c.lidasIndice = double((*r)[1].asInt());
            c.inseridas = double((*r)[2].asInt());
            c.alteradas = double((*r)[3].asInt());
            c.paginas = double((*r)[4].asInt());
        }
        db::Statement t(att,
                        "select trim(T.MON$TABLE_NAME), R.MON$RECORD_SEQ_READS from MON$ATTACHMENTS A "
                        "join MON$TABLE_STATS T on T.MON$STAT_ID = A.MON$STAT_ID "
                        "join MON$RECORD_STATS R on R.MON$STAT_ID = T.MON$RECORD_STAT_ID "
                        "where A.MON$ATTACHMENT_ID = CURRENT_CONNECTION and R.MON$RECORD_SEQ_READS > 0",
                        &tr);
        // Only tables with sequential reads above zero are kept. Names are trimmed in SQL so that
        // the keys of two reads compare equal.
        for (const db::Row& l : t.query(tr)) c.lidasSeqTabela[l[0].asString()] = double(l[1].asInt());
        tr.commit();
        return c;
    }
    // Subtracts field by field. For example, 130 index reads after and 100 before give 30.
    // Per-table entries keep only tables whose whole-row reads grew. A table missing from 'a'
    // counts from 0, and a table present only in 'a' is dropped.
    TContadores menos(const TContadores& a) const
    {
        TContadores d{lidasSeq - a.lidasSeq,   lidasIndice - a.lidasIndice, inseridas - a.inseridas,
                      alteradas - a.alteradas, paginas - a.paginas,         comandos - a.comandos, {}};
        for (const auto& [tabela, n] : lidasSeqTabela) {
            const auto antes = a.lidasSeqTabela.find(tabela);
            const double feitas = n - (antes == a.lidasSeqTabela.end() ? 0 : antes->second);
            if (feitas > 0) d.lidasSeqTabela[tabela] = feitas;
        }
        return d;
    }
};

/// One measured run: its time and what its attachment did.
struct TMedida {
    double segundos = 0;
    TContadores banco;
};

/// Measures 'corpo' on the attachment 'att': time, counters and prepared statements.
template <typename F>
TMedida medir(db::Attachment& att, F corpo)
{
    // The observer bumps this local counter. It is removed at the end of medir so the lambda never
    // outlives 'comandos'.
    int comandos = 0;
    att.observarComandos([&](const std::string&) { ++comandos; });
    const TContadores antes = TContadores::ler(att);
    // The baseline is taken after the first ler, and 'feitos' is computed before the second ler.
    // So the statements the two monitoring reads prepare are never counted.
    const int comandosAntes = comandos;
    // The clock starts after the first counter read, so the monitoring queries stay out of the
    // time.
    const auto t0 = std::chrono::steady_clock::now();
    corpo();
    TMedida m;
    m.segundos = segundos(std::chrono::steady_clock::now() - t0);
    const int feitos = comandos - comandosAntes;
    m.banco = TContadores::ler(att).menos(antes);
    m.banco.comandos = feitos;
    att.observarComandos({});
    return m;
}

/// Unified stock, one product of five sizes with stock in the group's
/// branches, and N listings of profile 1 with every size.
void prepararBanco(const fs::path& pasta, int n)
{
    SinkSilencioso s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s};
    db::Attachment& att = dm.fdConKVR();
    db::Transaction tr(att);
    auto exec = [&](const std::string& sql) { db::Statement(att, sql, &tr).execute(tr); };
    // Turns unified stock on. reenviar throws if AtualizarEstoque returns false, which it treats
    // as unified stock being off.
    exec("update PARAM set VALOR_PA = 'S' where GRUPO_PA = 'NORVIK_MP' and PARAM_PA = 'ESTOQUE_UNIFICADO'");
    exec("insert into PRODUTO (COD_PR, DESC_PR, MARCA_PR) values ('BENCH', 'PRODUTO DE MEDIDA', '001')");
    exec("insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP) values ('BENCH', '001', 'PRETO')");
    db::Statement item(att,
                       "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
                       "values (:ID, :COD, 'BENCH', '001', :TAM, 'A')",
                       &tr);
    db::Statement saldo(att,
                        "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, "
                        "GRADE_ES, QTDE_ES) values (:COD, 'BENCH', '001', '001', :FILIAL, :TAM, '**', :QTDE)",
                        &tr);
    // Each size gets one stock item and stock in branches 1 and 2, with quantity 10 + v. For v = 2
    // that is size 38, item 880002, quantity 12 in each branch, and stock codes 880021 and 880022.
    for (int v = 0; v < kVariacoes; ++v) {
        const std::string tam = std::to_string(36 + v);
        item.bind("ID", kPrimeiroItem + v).bind("COD", "BENCH-001-" + tam).bind("TAM", tam).execute(tr);
        for (int f = 1; f <= 2; ++f)
            saldo.bind("COD", 880000 + v * 10 + f).bind("FILIAL", f).bind("TAM", tam).bind("QTDE", 10 + v).execute(tr);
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
    // Every listing links its five variations to the same five stock items. Because of this, the
    // floor can read the quantities once, for listing 0, and reuse them for all n listings.
    for (int i = 0; i < n; ++i) {
        p.bind("EP", 500000 + i).bind("ID", idItem(i)).execute(tr);
        for (int v = 0; v < kVariacoes; ++v)
            var.bind("EP", 500000 + i).bind("VAR", idModelo(i, v)).bind("ITEM", kPrimeiroItem + v).execute(tr);
    }
    tr.commit();
}

/// Grows the catalogue from 'de' to 'ate' extra products: each with one
/// padronização, five sizes and stock of each size in branches 1 and 2, in
/// one statement.
void acrescentarProdutos(const fs::path& pasta, int de, int ate)
{
    // An empty or shrinking range adds nothing. main passes the largest size already built, so
    // products are never inserted twice.
    if (ate <= de) return;
    SinkSilencioso s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s};
    db::Attachment& att = dm.fdConKVR();
    db::Transaction tr(att);
    db::Statement q(att,
                    "execute block (INI integer = :INI, FIM integer = :FIM) as\n"
                    "declare I integer; declare V integer; declare F integer; declare COD varchar(8);\n"
                    "begin\n"
                    "  I = INI;\n"
                    "  while (I < FIM) do begin\n"
                    "    COD = 'X' || lpad(I, 7, '0');\n"
                    "    insert into PRODUTO (COD_PR, DESC_PR, MARCA_PR) values (:COD, 'EXTRA ' || :COD, '001');\n"
                    "    insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP) values (:COD, '001', 'PRETO');\n"
                    "    V = 0;\n"
                    "    while (V < 5) do begin\n"
                    "      insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI)\n"
                    "        values (1000000 + :I * 10 + :V, :COD || '-' || (36 + :V), :COD, '001', 36 + :V, 'A');\n"
                    "      F = 1;\n"
                    "      while (F <= 2) do begin\n"
                    "        insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES,\n"
                    "          GRADE_ES, QTDE_ES) values (2000000 + :I * 10 + :V * 2 + :F, :COD, '001', '001', :F,\n"
                    "          36 + :V, '**', 7);\n"
                    "        F = F + 1;\n"
                    "      end\n"
                    "      V = V + 1;\n"
                    "    end\n"
                    "    I = I + 1;\n"
                    "  end\n"
                    "end",
                    &tr);
    q.bind("INI", de).bind("FIM", ate).execute(tr);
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

// Sets CONCORRENCIA_ESTOQUE in the installation's Implantacao.ini. main calls it before the
// services read the installation.
void concorrencia(const fs::path& pasta, int c)
{
    platform::IniFile imp(pasta / "Implantacao.ini");
    imp.writeString("SERVICOS", "CONCORRENCIA_ESTOQUE", std::to_string(c));
    imp.save();
}

// A run counts only with zero send failures and exactly n * kVariacoes received quantities, for
// example 2000 * 5 = 10000. Otherwise it throws with both numbers, and main prints them and exits
// with 1.
void conferirRecebidos(sandbox::Sandbox& sb, int n, int falhas)
{
    const std::size_t recebidos = sb.collection("estoque_recebido").size();
    if (falhas != 0 || recebidos != std::size_t(n * kVariacoes))
        throw std::runtime_error("falhas: " + std::to_string(falhas) + ", quantidades recebidas: " +
                                 std::to_string(recebidos));
}

/// The profile's re-send; checks that every quantity arrived.
TMedida reenviar(const fs::path& pasta, sandbox::Sandbox& sb, int n)
{
    // Empties the received quantities so that conferirRecebidos counts only this run.
    sb.setCollection("estoque_recebido", Json::array());
    SinkSilencioso s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s, db::sessaoLocal("DEMO")};
    engine::TIntegracao motor(dm);
    motor.SetPerfilIntegracao(kPerfil);
    // Only AtualizarEstoque is timed; opening the data module and building the engine happen
    // before. The check of what arrived runs after the clock stops.
    const TMedida m = medir(dm.fdConKVR(), [&] {
        if (!motor.AtualizarEstoque(motor.Grupo(), kPerfil, "", "")) throw std::runtime_error("estoque não unificado");
    });
    conferirRecebidos(sb, n, motor.FalhasEnvio());
    return m;
}

/// The same requests and log lines with the quantities known beforehand.
TMedida pisoRequisicoes(const fs::path& pasta, sandbox::Sandbox& sb, int n)
{
    // Same reset as reenviar, so each run is checked on its own deliveries.
    sb.setCollection("estoque_recebido", Json::array());
    SinkSilencioso s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s, db::sessaoLocal("DEMO")};
    engine::TIntegracao motor(dm);
    motor.SetPerfilIntegracao(kPerfil);
    db::Attachment& att = dm.fdConKVR();

    // The listings as the re-send builds them, and their quantities, read
    // before the clock starts.
    catalogue::TListaProdutos lista;
    // The listings are built in memory with the fields the adapter reads. None of this touches the
    // database, and all of it happens before timing starts.
    for (int i = 0; i < n; ++i) {
        catalogue::TRegProd p;
        p.CodProduto = "BENCH";
        p.CodPadronizacao = "001";
        p.IdECommerce = p.SKU = idItem(i);
        for (int v = 0; v < kVariacoes; ++v) {
            catalogue::TRegVariacoes var;
            var.IdProdItemEstoque = kPrimeiroItem + v;
            var.IdECommerce = idModelo(i, v);
            p.ListaVariacoes.push_back(var);
        }
        lista.push_back(std::move(p));
    }
    std::map<std::int32_t, double> quantidades;
    std::int64_t idLog = 0;
    {
        db::Transaction tr(att);
        catalogue::TSincEstoque sinc(dm, tr, motor.Grupo());
        // The five quantities are read once, with listing 0's id, outside the clock. The floor
        // then does no stock query at all.
        for (int v = 0; v < kVariacoes; ++v)
            quantidades[kPrimeiroItem + v] = sinc.QtdeEstoqueUnificado(tr, kPrimeiroItem + v, idItem(0), kPerfil);
        // One log header is created ahead of time. Every listing's log lines point to it.
        idLog = catalogue::TEstoque(dm).InsereLogAtualizacaoEstoque(tr, motor.Grupo(), "ATUALIZAR_ESTOQUE");
        tr.commit();
    }

    engine::TAdaptadorMarketplace& adaptador = *motor.Adaptador();
    int falhas = 0;
    const TMedida m = medir(att, [&] {
        // The log insert is prepared in its own committed transaction. It is then reused in each
        // listing's transaction, and this preparation is counted among the floor's statements.
        db::Transaction prep(att);
        db::Statement log(att,
                          "INSERT INTO LOG_ATUALIZ_ESTOQUE_MP_ITENS (ID_LI, ID_LOG_LI, ID_PROD_ITEM_ESTOQUE_LI, "
                          "QTDE_LI, ID_PERFIL_LI) VALUES (0, :LOG, :ITEM, :QTDE, :PERFIL)",
                          &prep);
        prep.commit();
        auto paralelo = motor.BuscaParalela(kConcorrencia);
        std::vector<engine::TAdaptadorMarketplace::TEnvioEstoque> envios(lista.size());
        // One transaction and one commit per listing, the same granularity the log lines have in
        // the re-send.
        for (std::size_t i = 0; i < lista.size(); ++i) {
            db::Transaction tr(att);
            envios[i].IdLog = idLog;
            // The callback logs the quantity rounded with ArredondarMeioPar and returns the
            // unrounded value. It captures 'tr' by reference, so it is cleared before 'tr' ends.
            envios[i].CalcularQuantidade = [&](const catalogue::TRegVariacoes& v) {
                const double q = quantidades.at(v.IdProdItemEstoque);
                log.bind("LOG", idLog)
                    .bind("ITEM", v.IdProdItemEstoque)
                    .bind("QTDE", catalogue::ArredondarMeioPar(q))
                    .bind("PERFIL", kPerfil)
                    .execute(tr);
                return q;
            };
            adaptador.PrepararEstoque(lista[i], envios[i]);
            envios[i].CalcularQuantidade = nullptr;
            tr.commit();
            // The request is queued only after the listing's commit. Responses are later read back
            // by the same index i.
            paralelo->adicionar(envios[i].Requisicao);
        }
        // Closes the sender before any response is read.
        paralelo->fechar();
        for (std::size_t i = 0; i < lista.size(); ++i) {
            engine::THttpResp r;
            const http::TResposta h = paralelo->resposta(i);
            r.RespStr = h.corpo;
            r.StatusCode = std::int32_t(h.status);
            // A response that LerRespostaEstoque rejects counts as a failure, and
            // conferirRecebidos then throws.
            if (!adaptador.LerRespostaEstoque(lista[i], envios[i], r)) ++falhas;
        }
    });
    conferirRecebidos(sb, n, falhas);
    return m;
}

// Splits on commas and sorts ascending, so "20000,0" becomes {0, 20000} and main grows the
// catalogue in order. An empty piece, as in "0,,5", makes stoi throw, and main reports it as an
// error.
std::vector<int> listaInteiros(const std::string& texto)
{
    std::vector<int> v;
    std::stringstream ss(texto);
    for (std::string parte; std::getline(ss, parte, ',');) v.push_back(std::stoi(parte));
    std::sort(v.begin(), v.end());
    return v;
}

/// Medians of the runs: time, and each counter of the median-time run.
TMedida medianaDe(std::vector<TMedida> ms)
{
    std::sort(ms.begin(), ms.end(), [](const TMedida& a, const TMedida& b) { return a.segundos < b.segundos; });
    return ms[ms.size() / 2];
}

// Row and page counters are divided by n to give per-listing figures. Prepared statements and
// per-table whole-row reads are printed as totals.
void imprimirBanco(const char* nome, const TContadores& c, int n)
{
    std::printf("    %-8s por anúncio: %7.1f lidas por índice, %7.1f lidas inteiras, %5.1f inseridas, %5.1f alteradas, "
                "%8.1f páginas; %d comandos preparados\n",
                nome, c.lidasIndice / n, c.lidasSeq / n, c.inseridas / n, c.alteradas / n, c.paginas / n,
                int(c.comandos));
    for (const auto& [tabela, lidas] : c.lidasSeqTabela)
        std::printf("             lidas inteiras em %s: %.0f no todo\n", tabela.c_str(), lidas);
}

}  // namespace

int main(int argc, char** argv)
{
    int n = 2000, latencia = 50, repeticoes = 3;
    std::vector<int> extras = {0, 2000, 20000};
    fs::path base = fs::temp_directory_path() / "norvikmp-bench-estoque";
    // Options are read in pairs. A flag with no value after it is ignored, and an unknown flag
    // also skips the word that follows it.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--anuncios") n = std::stoi(argv[i + 1]);
        else if (a == "--latencia") latencia = std::stoi(argv[i + 1]);
        else if (a == "--repeticoes") repeticoes = std::max(1, std::stoi(argv[i + 1]));
        else if (a == "--extras") extras = listaInteiros(argv[i + 1]);
        else if (a == "--pasta") base = argv[i + 1];
    }
    try {
        // Wipes any earlier folder at 'base'. It is removed again only on success, so a failed run
        // leaves it in place.
        fs::remove_all(base);
        fs::create_directories(base);
        const fs::path modelo = base / "modelo";
        fs::create_directories(modelo / ".firebird");
        // The embedded engine's lock folder is set before the first database is created or opened.
        db::configureEmbeddedLockDir((modelo / ".firebird").string());
        {
            SinkSilencioso s;
            cli::criarDemo(modelo, s);
        }
        // The database and the .ini are prepared before SandboxConfig::fromInstallation reads the
        // installation.
        prepararBanco(modelo, n);
        concorrencia(modelo, kConcorrencia);

        auto cfg = sandbox::SandboxConfig::fromInstallation(modelo);
        cfg.caFile = base / "sandbox-ca.pem";
        std::string cliente;
        // The last client with integrator 3 wins. If there is none, 'cliente' stays empty.
        for (const auto& c : cfg.initialState.value("clients", Json::array()))
            if (c.value("integrator", 0) == 3) cliente = c.value("client_id", std::string());
        // Replaces the collections wholesale; the services start with the listings only.
        cfg.initialState["collections"] = {{"itens_shopee", itensShopee(n, cliente)}};
        sandbox::Sandbox sb(cfg);
        sb.start();
        sb.gravarEnderecos(modelo);
        // Latency is added only on the stock update path, so no other request is delayed.
        sandbox::Fault f;
        f.path = "/norvikmp/index.php/produto/atualizar_estoque";
        f.latencyMs = latencia;
        sb.fault(f);

        std::printf("anúncios: %d, variações por anúncio: %d, latência: %d ms, envios simultâneos: %d, "
                    "medianas de %d\n",
                    n, kVariacoes, latencia, kConcorrencia, repeticoes);
        int produtos = 0;
        std::vector<double> porAnuncio;
        double piorRazao = 0;
        for (int e : extras) {
            acrescentarProdutos(modelo, produtos, e);
            // Keeps the largest size built so far, so a repeated size such as {2000, 2000} adds
            // nothing the second time.
            produtos = std::max(produtos, e);
            std::vector<TMedida> programa, piso;
            // The re-send and the floor alternate within each repetition, so both see the same
            // machine state.
            for (int r = 0; r < repeticoes; ++r) {
                programa.push_back(reenviar(modelo, sb, n));
                piso.push_back(pisoRequisicoes(modelo, sb, n));
            }
            const TMedida p = medianaDe(programa), q = medianaDe(piso);
            // The median re-send over the median floor, for example 130 s / 100 s = 1.30. The 1.3
            // target is only printed, never enforced.
            const double razao = p.segundos / q.segundos;
            piorRazao = std::max(piorRazao, razao);
            porAnuncio.push_back(p.segundos / n);
            std::printf("produtos a mais: %6d  reenvio %6.2f s (%6.2f ms/anúncio)  piso das requisições %6.2f s "
                        "(%6.2f ms/anúncio)  razão %.2f (meta <= 1.3)\n",
                        produtos, p.segundos, 1000 * p.segundos / n, q.segundos, 1000 * q.segundos / n, razao);
            imprimirBanco("reenvio", p.banco, n);
            imprimirBanco("piso", q.banco, n);
        }
        // Compares the cost per listing at the last (largest) catalogue size with the first
        // (smallest). For example, 0.060 s / 0.055 s = 1.09. It is printed only when there are at
        // least two sizes.
        if (porAnuncio.size() > 1)
            std::printf("custo por anúncio com %d produtos a mais ÷ com %d: %.2f (meta <= 1.2); pior razão sobre o "
                        "piso: %.2f\n",
                        extras.back(), extras.front(), porAnuncio.back() / porAnuncio.front(), piorRazao);
        // The base folder is removed only here, after a successful run.
        fs::remove_all(base);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Erro: %s\n", e.what());
        return 1;
    }
}
