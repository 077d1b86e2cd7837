// The order import of every marketplace run from the command line against
// the stand-in services while one of its requests misbehaves: each run with
// the fault ends non-zero and says why in Portuguese, leaves no mark past
// what it did not read and no sales order without lines; once the fault is
// gone the next run stages every order once and writes it once, with its
// lines. One demo installation serves every case, each case with orders of
// its own numbers.

#include "Sandbox.h"
#include "cli/Processo.h"
#include "database/DPrinc.h"
#include "platform/IniFile.h"
#include "support/TestDatabase.h"
#include "support/TestInstallation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace nmp;
using nmp::sandbox::Fault;
using nmp::sandbox::FaultKind;
using nmp::sandbox::Json;
using nmp::test::Processo;
using nmp::test::SinkGravador;
namespace fs = std::filesystem;

namespace {

constexpr int kShopee = 1, kShein = 2, kTiktok = 3, kML = 4, kSkyHub = 5;

long long agoraUnix()
{
    return std::chrono::duration_cast<std::chrono::seconds>(sandbox::Clock::now().time_since_epoch()).count();
}

std::string isoUtc(long long unix)
{
    std::string s = sandbox::utcText(sandbox::Clock::time_point(std::chrono::seconds(unix)));
    s[10] = 'T';
    return s;
}

/// Serves one order of a marketplace numbered 'n', changed ten minutes ago,
/// with a stock item of the demo ERP; replaces whatever the collections held.
void servirPedido(sandbox::Sandbox& sb, int perfil, const std::string& n)
{
    const long long alterado = agoraUnix() - 600;
    switch (perfil) {
        case kShopee: {
            const std::vector<sandbox::ItemShopee> itens = {
                {"22918374650", "1001", "180334512", "1001-001-39", 1, 279.90, 299.90}};
            sb.setCollection("pedidos_shopee", Json::array({Json{{"order_sn", n}, {"update_time", alterado}}}));
            sb.setCollection("detalhes_shopee", Json::array({sandbox::detalheShopee(n, alterado - 60, itens)}));
            sb.setCollection("pagamentos_shopee", Json::array({sandbox::pagamentoShopee(n, itens)}));
            break;
        }
        case kShein:
            sb.setCollection("pedidos_shein", Json::array({Json{{"orderNo", n}, {"update_time", alterado}}}));
            sb.setCollection("detalhes_shein", Json::array({sandbox::detalheShein(
                                                   n, isoUtc(alterado - 60) + "+00:00",
                                                   {{"sw2301010001", "1001-002-39", "I0000123401", 1, 189.90}})}));
            sb.setCollection("enderecos_shein",
                             Json::array({sandbox::enderecoShein(n, "28461937008", "Patrícia", "Gonçalves")}));
            break;
        case kTiktok:
            sb.setCollection("pedidos_tiktok", Json::array({Json{{"id", n}, {"update_time", alterado}}}));
            sb.setCollection("detalhes_tiktok",
                             Json::array({sandbox::detalheTiktok(
                                 n, alterado - 60, {{"1729384756001", "1002-010-38", "1729384756101", 1, 139.90, 159.90}})}));
            break;
        case kML:
            sb.setCollection(
                "pedidos_ml",
                Json::array({Json{
                    {"id", n}, {"status", "paid"}, {"date_created", isoUtc(alterado - 60) + ".000-00:00"},
                    {"date_last_updated", isoUtc(alterado) + ".000-00:00"}, {"pack_id", nullptr},
                    {"shipping", {{"id", nullptr}}}, {"fulfilled", nullptr}, {"tags", {"paid", "not_delivered"}},
                    {"total_amount", 59.9},
                    {"buyer", {{"id", 310000002}, {"first_name", "JOÃO"}, {"last_name", "SOUZA"}}},
                    {"order_items", Json::array({Json{{"item", {{"id", "MLB2001001"}, {"seller_sku", "2001-021-M"},
                                                                {"variation_id", 177201}}},
                                                      {"quantity", 1}, {"unit_price", 59.9}, {"full_unit_price", 69.9},
                                                      {"sale_fee", 7.19}}})},
                    {"billing_info",
                     {{"doc_type", "CPF"},
                      {"doc_number", "52998224725"},
                      {"additional_info", Json::array({Json{{"type", "STREET_NAME"}, {"value", "Avenida Sete de Setembro"}},
                                                       Json{{"type", "STATE_NAME"}, {"value", "Bahia"}}})}}}}}));
            break;
        case kSkyHub:
            sb.setCollection(
                "fila_skyhub",
                Json::array({Json{{"code", n}, {"placed_at", isoUtc(alterado) + ".000-00:00"}, {"total_ordered", 212.4},
                                  {"discount", 0}, {"shipping_cost", 12.5},
                                  {"customer", {{"name", "ANA PEREIRA"}, {"vat_number", "39053344705"}, {"email", "ana@exemplo.com.br"}}},
                                  {"billing_address", {{"street", "Rua Voluntários da Pátria"}, {"number", "45"},
                                                       {"neighborhood", "Botafogo"}, {"city", "Rio de Janeiro"},
                                                       {"region", "RJ"}, {"postcode", "22270000"}, {"phone", "21988880000"}}},
                                  {"shipping_address", {{"street", "Rua São Clemente"}, {"number", "210"},
                                                        {"neighborhood", "Botafogo"}, {"city", "Rio de Janeiro"},
                                                        {"region", "RJ"}, {"postcode", "22260000"}, {"phone", "21988880000"}}},
                                  {"items", Json::array({Json{{"id", "NMP1001-002-40"}, {"qty", 1},
                                                              {"original_price", 219.9}, {"special_price", 199.9}}})}}}));
            break;
    }
}

/// Puts an element numbered 'n' beside the served order in the marketplace's list.
void listarTambem(sandbox::Sandbox& sb, int perfil, const std::string& n)
{
    const long long alterado = agoraUnix() - 300;
    switch (perfil) {
        case kShopee: sb.append("pedidos_shopee", Json{{"order_sn", n}, {"update_time", alterado}}); break;
        case kShein: sb.append("pedidos_shein", Json{{"orderNo", n}, {"update_time", alterado}}); break;
        case kTiktok: sb.append("pedidos_tiktok", Json{{"id", n}, {"update_time", alterado}}); break;
        case kML: {
            Json o = sb.collection("pedidos_ml")[0];
            o["id"] = n;
            sb.append("pedidos_ml", o);
            break;
        }
        case kSkyHub: {
            Json o = sb.collection("fila_skyhub")[0];
            o["code"] = n;
            sb.setCollection("fila_skyhub", Json::array({o, sb.collection("fila_skyhub")[0]}));
            break;
        }
    }
}

/// A request of an order import: whose, which path ("{N}" stands for the
/// order's number) and, for the list, whether a long number can come in it.
struct Caminho {
    int perfil;
    const char* nome;
    std::string path;
    std::string metodo;
    bool lista;
    /// A reply with the keys the reader needs, of the wrong types.
    std::string tiposErrados;
};

const std::string kGateway = "/norvikmp/index.php/";
const std::string kTokenErrado = R"({"success":true,"access_token":12345,"expires":false})";

const std::vector<Caminho>& caminhos()
{
    static const std::vector<Caminho> c = {
        {kShopee, "Shopee: token do fabricante", "/v2/index.php/auth/token", "POST", false,
         R"({"access_token":12345,"expires_in":"uma hora","token_type":"Bearer"})"},
        {kShopee, "Shopee: token", kGateway + "sistema/accesstoken", "", false, kTokenErrado},
        {kShopee, "Shopee: lista", kGateway + "pedido", "POST", true,
         R"({"error":"","message":"","response":{"order_list":{},"more":"false"}})"},
        {kShopee, "Shopee: detalhes", kGateway + "pedido/detalhe", "POST", false,
         R"({"error":"","message":"","response":{"order_list":{"order_sn":"{N}"}}})"},
        {kShopee, "Shopee: pagamento", kGateway + "pagamento/detalhe", "POST", false,
         R"({"error":"","message":"","response":{"order_sn":"{N}","order_income":{"buyer_total_amount":"muito","items":{}}}})"},
        // Shein's calls carry the maker's token: its own token reply is asked
        // for but none of its keys is read.
        {kShein, "Shein: token", kGateway + "sistema/accesstoken", "", false, ""},
        {kShein, "Shein: lista", kGateway + "pedido", "POST", true, R"({"code":"0","msg":"OK","info":{"orderList":{}}})"},
        {kShein, "Shein: detalhes", kGateway + "pedido/detalhe", "POST", false, R"({"code":"0","msg":"OK","info":{"orderNo":"{N}"}})"},
        {kShein, "Shein: endereço", kGateway + "pedido/endereco", "POST", false,
         R"({"code":"0","msg":"OK","info":{"receiveMsgList":"{N}"}})"},
        // TikTok Shop and Mercado Livre still take an "access_token" that is a
        // number as its text: their token reply is judged here by status and
        // body only.
        {kTiktok, "TikTok: token", kGateway + "sistema/accesstoken", "", false, ""},
        {kTiktok, "TikTok: lista", kGateway + "pedido", "POST", true,
         R"({"code":0,"message":"Success","data":{"orders":{},"next_page_token":0}})"},
        {kTiktok, "TikTok: detalhes", kGateway + "pedido/detalhe", "POST", false,
         R"({"code":0,"message":"Success","data":{"orders":{"id":"{N}"}}})"},
        {kML, "Mercado Livre: token", kGateway + "sistema/accesstoken", "", false, ""},
        {kML, "Mercado Livre: lista", "/ml/orders/search", "GET", true, R"({"display":"complete","results":{}})"},
        {kML, "Mercado Livre: pedido", "/ml/orders/{N}", "GET", false, R"({"id":"{N}","status":"paid","order_items":{}})"},
        {kSkyHub, "SkyHub: fila", "/skyhub-api/queues/orders", "GET", true, R"([{"code":"{N}"}])"},
        {kSkyHub, "SkyHub: remoção da fila", "/skyhub-api/queues/orders/{N}", "DELETE", false, ""},
    };
    return c;
}

/// A misbehaviour of a request; 'numeroLongo' puts a number too long for the
/// staging table in the list instead.
struct Falha {
    const char* nome;
    int status = 0;
    FaultKind tipo = FaultKind::None;
    std::optional<std::string> corpo;
    bool numeroLongo = false;
    bool tiposErrados = false;
};

const std::vector<Falha>& falhas()
{
    static const std::vector<Falha> f = {
        {"4xx com mensagem", 400, FaultKind::None, std::nullopt, false, false},
        {"4xx sem mensagem", 403, FaultKind::EmptyBody, std::nullopt, false, false},
        {"5xx com mensagem", 500, FaultKind::None, std::string(R"({"message":"Serviço fora do ar","error":"internal"})"),
         false, false},
        {"5xx sem mensagem", 503, FaultKind::EmptyBody, std::nullopt, false, false},
        {"{}", 0, FaultKind::EmptyBody, std::string("{}"), false, false},
        {"null", 0, FaultKind::EmptyBody, std::string("null"), false, false},
        {"não JSON", 0, FaultKind::NonJson, std::nullopt, false, false},
        {"corpo vazio", 0, FaultKind::EmptyBody, std::nullopt, false, false},
        {"conexão derrubada", 0, FaultKind::Drop, std::nullopt, false, false},
        {"429 com Retry-After", 429, FaultKind::None, std::nullopt, false, false},
        {"número longo", 0, FaultKind::None, std::nullopt, true, false},
        {"tipos errados", 0, FaultKind::EmptyBody, std::nullopt, false, true},
    };
    return f;
}

std::string trocarNumero(std::string s, const std::string& n)
{
    for (std::size_t p; (p = s.find("{N}")) != std::string::npos;) s.replace(p, 3, n);
    return s;
}

struct Saida {
    int codigo = -1;
    std::string texto;
};

Saida importar(const fs::path& pasta, int perfil)
{
    Processo p({NORVIKMP_CLI, "--pasta", pasta.string(), "importar-pedidos", "--perfil", std::to_string(perfil),
                "--usuario", "DEMO", "--senha", "demo"});
    auto status = p.esperarFim(std::chrono::seconds(120));
    Saida s;
    s.texto = p.texto();
    if (status && WIFEXITED(*status)) s.codigo = WEXITSTATUS(*status);
    return s;
}

/// What the company database holds of one case's order.
struct Estado {
    std::int64_t encenados = 0;        // staged rows of the number
    std::int64_t escritos = 0;         // sales orders of the number
    std::int64_t linhas = 0;           // lines of those sales orders
    std::int64_t semLinhas = 0;        // sales orders of the import without a line, in the whole ERP
    std::int64_t repetidos = 0;        // numbers of the import written more than once, in the whole ERP
    std::optional<db::Timestamp> marca;
};

Estado estado(const fs::path& pasta, int perfil, const std::string& n)
{
    SinkGravador s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s};
    db::Attachment& att = dm.fdConKVR();
    Estado e;
    e.encenados = test::contar(att, "select count(*) from E_PEDIDOS where ID_PERFIL_INTEGRACAO_PE = :P and NUM_PEDIDO_PE = :N",
                               {{"P", perfil}, {"N", n}});
    e.escritos = test::contar(att, "select count(*) from PEDVENDA where NUMPEDCLI_PV = :N and ID_PERFIL_INTEGRACAO_PV = :P",
                              {{"P", perfil}, {"N", n}});
    e.linhas = test::contar(att, "select count(*) from ITENSPV I join PEDVENDA P on P.NUM_PV = I.PEDIDO_IT where "
                                 "P.NUMPEDCLI_PV = :N and P.ID_PERFIL_INTEGRACAO_PV = :P",
                            {{"P", perfil}, {"N", n}});
    e.semLinhas = test::contar(att, "select count(*) from PEDVENDA P where P.NUM_PV starting with 'EC0' and not exists "
                                    "(select 1 from ITENSPV I where I.PEDIDO_IT = P.NUM_PV)");
    e.repetidos = test::contar(att, "select count(*) from (select NUMPEDCLI_PV, ID_PERFIL_INTEGRACAO_PV from PEDVENDA "
                                    "where NUM_PV starting with 'EC0' group by 1, 2 having count(*) > 1)");
    auto r = test::consultar(att, "select DTALTER_PEDVENDA_PI from E_PERFIL_INTEGRACAO where ID_PI = :P", {{"P", perfil}});
    if (!r.empty() && !r[0][0].isNull()) e.marca = r[0][0].asTimestamp();
    return e;
}

db::Timestamp marcarUmDiaAtras(const fs::path& pasta, int perfil)
{
    SinkGravador s;
    db::TdmPrinc dm{db::TInstalacao(pasta), s};
    db::Attachment& att = dm.fdConKVR();
    db::Timestamp m = db::Timestamp::parse(sandbox::utcText(sandbox::Clock::now() - std::chrono::hours(24)));
    db::Transaction tr(att);
    db::Statement q(att, "update E_PERFIL_INTEGRACAO set DTALTER_PEDVENDA_PI = :D where ID_PI = :P", &tr);
    q.bind("D", m).bind("P", perfil);
    q.execute(tr);
    tr.commit();
    return m;
}

bool emPortugues(const std::string& texto)
{
    for (const char* marca : {"Erro", "erro", "Falha", "falha", "Não foi possível", "não foi possível", "ignorado"})
        if (texto.find(marca) != std::string::npos) return true;
    return false;
}

/// A line that announces a reason and gives none: one that ends in ": "
/// (a sentence joined to an empty reason), or in ":" with nothing after it.
/// The operator must learn at least the status the service answered.
std::string motivoVazio(const std::string& texto)
{
    std::vector<std::string> linhas;
    for (std::size_t inicio = 0; inicio <= texto.size();) {
        std::size_t fim = texto.find('\n', inicio);
        if (fim == std::string::npos) fim = texto.size();
        std::string l = texto.substr(inicio, fim - inicio);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        linhas.push_back(std::move(l));
        inicio = fim + 1;
    }
    auto temTexto = [](const std::string& l) { return l.find_first_not_of(" \t") != std::string::npos; };
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const std::string& l = linhas[i];
        if (l.size() >= 2 && l.compare(l.size() - 2, 2, ": ") == 0) return l;
        if (!l.empty() && l.back() == ':' &&
            std::none_of(linhas.begin() + long(i) + 1, linhas.end(), temTexto))
            return l;
    }
    return {};
}

bool naFila(const sandbox::Sandbox& sb, const std::string& n)
{
    for (const auto& e : sb.collection("fila_skyhub"))
        if (e.value("code", std::string()) == n) return true;
    return false;
}

}  // namespace

TEST(ImportacaoSobFalhas, CadaFalhaSaiComMensagemEARepeticaoGravaCadaPedidoUmaVez)
{
    const fs::path pasta = test::runDir() / "demo-importacao-falhas";
    fs::remove_all(pasta);
    test::copiarDemo(pasta);
    {
        // Two attempts with short waits: a lasting fault fails the step at once.
        platform::IniFile imp(pasta / "Implantacao.ini");
        imp.writeString("REPETICAO", "TENTATIVAS", "2");
        imp.writeString("REPETICAO", "ESPERA_INICIAL_MS", "10");
        imp.writeString("REPETICAO", "ESPERA_MAXIMA_MS", "50");
        imp.save();
    }
    auto cfg = sandbox::SandboxConfig::fromInstallation(pasta);
    cfg.caFile = pasta / "sandbox-ca.pem";
    sandbox::Sandbox sb(cfg);
    sb.start();
    sb.gravarEnderecos(pasta);

    int caso = 0;
    for (const Caminho& c : caminhos()) {
        for (const Falha& f : falhas()) {
            if (f.numeroLongo && !c.lista) continue;
            if (f.tiposErrados && c.tiposErrados.empty()) continue;
            ++caso;
            SCOPED_TRACE(std::string(c.nome) + " / " + f.nome);
            const std::string n = "FALHA" + std::to_string(c.perfil) + "X" + std::to_string(100000 + caso);
            const db::Timestamp marca = marcarUmDiaAtras(pasta, c.perfil);
            sb.clearFaults();
            servirPedido(sb, c.perfil, n);
            const std::string longo = n + std::string(200, '9');
            if (f.numeroLongo) {
                listarTambem(sb, c.perfil, longo);
            } else {
                Fault fault;
                fault.path = trocarNumero(c.path, n);
                fault.method = c.metodo;
                fault.status = f.status;
                fault.kind = f.tipo;
                fault.body = f.tiposErrados ? std::optional(trocarNumero(c.tiposErrados, n)) : f.corpo;
                fault.retryAfter = 1;
                sb.fault(fault);
            }

            const Saida comFalha = importar(pasta, c.perfil);
            EXPECT_NE(comFalha.codigo, 0) << comFalha.texto;
            EXPECT_TRUE(emPortugues(comFalha.texto)) << comFalha.texto;
            EXPECT_EQ(motivoVazio(comFalha.texto), "") << comFalha.texto;
            Estado e = estado(pasta, c.perfil, n);
            EXPECT_EQ(e.semLinhas, 0);
            EXPECT_EQ(e.repetidos, 0);
            EXPECT_LE(e.encenados, 1);
            EXPECT_LE(e.escritos, 1);
            // An order that was not read keeps the mark before it, or (SkyHub) its place in the queue.
            if (e.encenados == 0) {
                if (c.perfil == kSkyHub)
                    EXPECT_TRUE(naFila(sb, n));
                else
                    EXPECT_EQ(e.marca, marca);
            }

            // The marketplace answers right again.
            sb.clearFaults();
            if (f.numeroLongo) servirPedido(sb, c.perfil, n);
            const Saida limpa = importar(pasta, c.perfil);
            EXPECT_EQ(limpa.codigo, 0) << comFalha.texto << "\n---\n" << limpa.texto;
            e = estado(pasta, c.perfil, n);
            EXPECT_EQ(e.encenados, 1);
            EXPECT_EQ(e.escritos, 1);
            EXPECT_GE(e.linhas, 1);
            EXPECT_EQ(e.semLinhas, 0);
            EXPECT_EQ(e.repetidos, 0);
            if (HasFailure()) return;
        }
    }
}
