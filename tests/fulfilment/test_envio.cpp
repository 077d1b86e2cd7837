// Invoices, tracking and labels of Shopee orders on a real ERP database
// against the stand-in services: the invoice found on disk and sent once,
// the status refresh and its ERP cancellation, ship requests, tracking codes
// and the labels stored in the staged row.

#include "Sandbox.h"
#include "engine/Integracao.h"
#include "fulfilment/core/Conversor.h"
#include "fulfilment/core/NotaFiscal.h"
#include "fulfilment/core/PosVenda.h"
#include "marketplaces/shein/Shein.h"
#include "marketplaces/shopee/Shopee.h"
#include "orders/core/Pedidos.h"
#include "support/TestDatabase.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

using namespace nmp;
using namespace nmp::engine;
using nmp::sandbox::Json;
using nmp::test::AmbienteServicos;
using nmp::test::consultar;
using nmp::test::contar;

namespace fs = std::filesystem;

namespace {

/// A 44-digit NF-e key issued in May 2024 by the test company, with its
/// check digit.
std::string chaveNFe(int numero)
{
    // Builds the first 43 digits: a fixed prefix, then numero zero-padded to five digits (101
    // becomes "00101"), then a fixed suffix. The 44th digit is worked out below and appended.
    std::string k = "35240534861725000196550010000" + std::string(5 - std::to_string(numero).size(), '0') +
                    std::to_string(numero) + "112345678";
    // The check digit is a weighted sum mod 11. Weights start at 2 on the rightmost digit and rise
    // by one per digit leftwards, wrapping from 9 back to 2.
    int soma = 0, peso = 2;
    for (auto it = k.rbegin(); it != k.rend(); ++it) {
        soma += (*it - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    // A remainder of 0 or 1 gives digit 0, and any other remainder r gives 11 - r. For example, r
    // = 3 gives 8, and r = 10 gives 1, so the result is always one digit.
    const int resto = soma % 11;
    return k + std::to_string(resto < 2 ? 0 : 11 - resto);
}

// Fixture that pairs a gtest case with the services environment, which supplies dm, inst, sb,
// sink, log() and pedidosPara(). Members are initialised in declaration order before the
// constructor body runs, so att, dirNFe and pathOriginal_ are ready before any SQL is issued.
struct EnvioShopee : ::testing::Test, AmbienteServicos {
    // Direct attachment to the ERP database, used for every setup statement and check in these
    // tests.
    db::Attachment& att = dm->fdConKVR();
    // Invoice folder inside the installation folder. The constructor writes it into FILIAL so the
    // lookup code searches here for the authorised XML.
    fs::path dirNFe = inst.pasta / "NFe";
    // Invoice number counter. encenar() pre-increments it, so the first invoice is number 101;
    // that is why a lookup expects NumeroNF "000000101".
    int proximaNota = 100;

    EnvioShopee()
    {
        // Points every existing branch at dirNFe before branch 3 is added, so branches 1 and 3
        // share one invoice folder.
        att.executeImmediate("update FILIAL set EMISNOTA_DIR_NFE_FI = '" + dirNFe.string() + "'");
        // Branch 3 exists for the test that looks up a branch invoice's XML. Its row carries the
        // same invoice folder.
        att.executeImmediate("insert into FILIAL (COD_FI, NOME_FI, CGC_FI, EMISNOTA_DIR_NFE_FI) values (3, 'FILIAL 3', "
                             "'34861725000358', '" + dirNFe.string() + "')");
        // Turns on per-branch XML folders by default. This matches the Filial_<n> folder that
        // encenar() writes each XML into.
        att.executeImmediate("insert into PARAM (GRUPO_PA, PARAM_PA, VALOR_PA) values ('DANFE', 'SEPARA_XML_POR_FILIAL', 'S')");
    }

    /// An order of the fixture's profile written into the ERP as 'pv' (one
    /// line); with 'nota' it is invoiced by 'filial' and its authorised XML
    /// is on disk. Returns the invoice key (empty without one).
    std::string encenar(const std::string& sn, const std::string& pv, bool nota = true, int filial = 1,
                        const std::string& status = "READY_TO_SHIP")
    {
        // Stages the order through the engine's own order insert, so the row has the columns the
        // integration itself would fill.
        orders::TEPedido e;
        e.Integracao = integrador_;
        e.Perfil = perfil_;
        e.Numero = sn;
        e.StatusECommerce = status;
        auto id = motor().Pedidos().IncluirEPedido(e);
        EXPECT_TRUE(id);
        // All ERP writes share one transaction that is committed only at the end. The order, its
        // line, the invoice and its link therefore appear together.
        db::Transaction tr(att);
        // Runs one statement inside tr, binding each named parameter from the list before
        // executing.
        auto exec = [&](const std::string& sql, std::initializer_list<std::pair<const char*, db::Value>> p) {
            db::Statement q(att, sql, &tr);
            for (const auto& [k, v] : p) q.bind(k, v);
            q.execute(tr);
        };
        // Links the staged row to ERP order pv. The invoice lookup and cancellation reach the ERP
        // through this number.
        exec("update E_PEDIDOS set NUM_PEDVENDA_PE = :PV where ID_PE = :ID", {{"PV", pv}, {"ID", *id}});
        // "update or insert ... matching" keeps one PEDVENDA row per number. Two staged rows can
        // therefore share one ERP order, which the duplicate-order test relies on.
        exec("update or insert into PEDVENDA (NUM_PV, FILIAL_PV) values (:PV, 1) matching (NUM_PV)", {{"PV", pv}});
        // Each staged ERP order gets exactly one line, '001', with situation 'F'. The cancellation
        // tests read that line's STATUS_IT.
        exec("update or insert into ITENSPV (PEDIDO_IT, ITEM_IT, SIT_IT) values (:PV, '001', 'F') matching (PEDIDO_IT, ITEM_IT)",
             {{"PV", pv}});
        std::string chave;
        if (nota) {
            // Invoice numbers run 101, 102, ... across the whole test. The key is built from the
            // same number, so docto and key always agree.
            const std::string docto = std::to_string(++proximaNota);
            chave = chaveNFe(proximaNota);
            exec("insert into NOTASAI (FILIAL_NS, DOCTO_NS, SERIE_NS, TPNOTA_NS, VALOR_NS, VRMERC_NS, CHAVE_NFE_NS) "
                 "values (:F, :D, '1', 'V', 100, 90, :C)",
                 {{"F", filial}, {"D", docto}, {"C", chave}});
            // Ties the invoice to the ERP order. The lookup goes from the staged row to PEDVENDA,
            // then through this link to NOTASAI.
            exec("insert into NOTASAI_PEDVEND (FILIAL_NP, NUMNOTA_NP, SERIENOTA_NP, NUMPED_NP) values (:F, :D, '1', :PV)",
                 {{"F", filial}, {"D", docto}, {"PV", pv}});
            // The XML path is xml_nfe_prot/Filial_<filial>/202405/<key>-NFe-protocolo.xml. The
            // month folder matches the issue month stated for chaveNFe().
            fs::path xml = dirNFe / "xml_nfe_prot" / ("Filial_" + std::to_string(filial)) / "202405" /
                           (chave + "-NFe-protocolo.xml");
            fs::create_directories(xml.parent_path());
            // A minimal authorised XML: an nfeProc holding the key with cStat 100. This is enough
            // for the upload step to find and send it.
            std::ofstream(xml) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\"><NFe/><protNFe>"
                                  "<infProt><chNFe>" << chave << "</chNFe><cStat>100</cStat></infProt></protNFe></nfeProc>";
        }
        // Commits everything at once. Without 'nota' the returned key stays empty.
        tr.commit();
        return chave;
    }

    /// A Shopee order as encenar() writes it, served by the stand-in
    /// services with 'envio' merged into its state.
    std::string pedido(const std::string& sn, const std::string& pv, bool nota = true, Json envio = Json::object(),
                       int filial = 1)
    {
        // The ERP side is written first, then the marketplace state the sandbox serves for the
        // same order number.
        const std::string chave = encenar(sn, pv, nota, filial);
        // Default marketplace state: ready to ship, with drop-off as the information Shopee needs
        // for the ship request.
        Json estado = {{"order_sn", sn}, {"order_status", "READY_TO_SHIP"}, {"info_needed", "dropoff"}};
        // update() replaces top-level keys, so {"order_status","CANCELLED"} overrides the default
        // status. An envio that is not an object is ignored.
        if (envio.is_object()) estado.update(envio);
        sb->append("envio_shopee", estado);
        return chave;
    }

    // The engine is built on first use. Derived fixtures can therefore set perfil_ in their
    // constructors, and a test can reset motor_ after changing the profile row so it is read
    // again.
    TIntegracao& motor()
    {
        if (!motor_) {
            motor_ = std::make_unique<TIntegracao>(*dm);
            motor_->SetPerfilIntegracao(perfil_);
        }
        return *motor_;
    }
    // Casting a reference throws std::bad_cast if the engine's adapter is not the Shopee one, so
    // this is only useful under a Shopee profile.
    marketplaces::TShopee& shopee() { return dynamic_cast<marketplaces::TShopee&>(*motor().Adaptador()); }

    /// Runs an operation over the rows its selection takes; each order's outcome.
    std::map<std::string, std::string> rodar(const std::string& selecao, void (TIntegracao::*op)(db::MemDataSet&))
    {
        // The selection is opened before the operation runs. The operation writes its outcome into
        // each row's RESULTADO column, which is read back below.
        db::MemDataSet ds = motor().AbrirPedidosPosVenda(selecao);
        (motor().*op)(ds);
        std::map<std::string, std::string> r;
        for (int i = 0; i < ds.rowCount(); ++i) r[ds.value(i, "NUM_PEDIDO_PE").asString()] = ds.value(i, "RESULTADO").asString();
        return r;
    }

    db::Row linha(const std::string& sn)
    {
        // at(0) throws std::out_of_range when no staged row has that number, which fails the test
        // instead of reading past the end.
        return consultar(att, "select * from E_PEDIDOS where NUM_PEDIDO_PE = :N", {{"N", sn}}).at(0);
    }

    // Every ship request the sandbox received, in order of arrival.
    Json solicitacoes() { return sb->collection("envios_solicitados"); }

    /// Whether the label converter is found: on the PATH, as an installation
    /// without it beside the program finds it, or nowhere. The PATH is put
    /// back when the test ends.
    void conversorAchavel(bool achavel)
    {
        // The converter's folder comes from the build-time NORVIKMP_PDF2ZPL path. With 'achavel'
        // false, PATH holds only system folders, so the converter cannot be found.
        const std::string pasta = fs::path(NORVIKMP_PDF2ZPL).parent_path().string();
        ::setenv("PATH", (achavel ? pasta + ":" + pathOriginal_ : std::string("/usr/bin:/bin")).c_str(), 1);
    }
    // PATH is put back even when an assertion fails, because the destructor always runs at the end
    // of the test.
    ~EnvioShopee() override { ::setenv("PATH", pathOriginal_.c_str(), 1); }
    // Captured at construction, before any conversorAchavel() call. An unset PATH is kept as an
    // empty string.
    const std::string pathOriginal_ = std::getenv("PATH") ? std::getenv("PATH") : "";

    /// A refused tracking request leaves the row to be asked again, with the
    /// marketplace's reason: refused at the step that reads what shipping
    /// needs (named 'etapa' in the outcome) or at the ship request itself.
    /// 'criar' stages one order of the fixture's marketplace.
    void recusasDoRastreio(const std::string& etapa, const std::function<void(const std::string&, const std::string&)>& criar)
    {
        // The same reason is served in the refusal's body and expected in the outcome, which shows
        // the marketplace's message is passed through.
        const std::string motivo = "Fora do horário de coleta.";
        struct Caso {
            const char* sn;
            const char* caminho;
            std::string resultado;
        };
        // Two refusal points. At param_rastreio the outcome is prefixed with the step name
        // 'etapa'; at agendar_envio it is not.
        const Caso casos[] = {
            {"RECPARAM", "/norvikmp/index.php/pedido/param_rastreio",
             " " + etapa + ": Não foi possível gerar o rastreio: " + motivo},
            {"RECENVIO", "/norvikmp/index.php/pedido/agendar_envio", " Não foi possível gerar o rastreio: " + motivo},
        };
        // The cases get ERP orders EC000061 and EC000062.
        int pv = 60;
        for (const Caso& c : casos) {
            criar(c.sn, "EC0000" + std::to_string(++pv));
            // Faults are cleared before each case, so the first case's refusal cannot hit the
            // second order's calls.
            sb->clearFaults();
            sandbox::Fault recusa;
            recusa.path = c.caminho;
            recusa.status = 400;
            recusa.body = Json{{"message", motivo}}.dump();
            // A 400 whose JSON body carries "message". The expected outcome shows that this text
            // reaches the row's result.
            sb->fault(recusa);
            // The selection is narrowed to this one order, so exactly one row is processed.
            db::MemDataSet ds = motor().AbrirPedidosPosVenda("Gerar Rastreio", c.sn);
            motor().GerarRastreioECommerce(ds);
            ASSERT_EQ(ds.rowCount(), 1) << c.sn;
            EXPECT_EQ(ds.value(0, "RESULTADO").asString(), c.resultado);
            // Not marked REQUESTED, so the next "Gerar Rastreio" selection takes the order again.
            EXPECT_NE(linha(c.sn)["ETIQ_STATUS_PE"].asString(), "REQUESTED") << c.sn;
        }
        sb->clearFaults();
        // Neither refused request was recorded as a ship request.
        EXPECT_TRUE(solicitacoes().empty());
    }

    // Owned engine. reset() drops it so the next motor() call builds a fresh one that reads the
    // profile again.
    std::unique_ptr<TIntegracao> motor_;
    // Shopee by default; the derived fixtures replace both ids in their constructors.
    int perfil_ = AmbienteServicos::kShopee;
    int integrador_ = kShopee;
};

TEST_F(EnvioShopee, ShopCheckTellsTheShopOrWhyNot)
{
    // One shop check per case: profile, injected fault, expected verdict and the operator message
    // that should follow.
    struct Caso {
        int perfil;
        sandbox::FaultKind tipo;
        int status;  // with a body: the stand-in's reply replaced
        const char* corpo;
        const char* resultado;
        const char* mensagem;  // what the operator is told; empty: nothing
    };
    using K = sandbox::FaultKind;
    // Shopee's success names the shop, while Shein's success tells the operator nothing. Each
    // refusal shows its status and the marketplace's message.
    const Caso casos[] = {
        {AmbienteServicos::kShopee, K::None, 0, nullptr, "OK", "Shop Name: Loja Norvik Demonstração"},
        {AmbienteServicos::kShopee, K::None, 403, R"({"message":"Loja suspensa."})", "erro",
         "Erro ao executar a requisição - ShopInfo: 403: Loja suspensa."},
        {AmbienteServicos::kShein, K::None, 0, nullptr, "OK", ""},
        {AmbienteServicos::kShein, K::None, 401, R"({"msg":"Token expirado"})", "erro",
         "Erro ao executar a requisição - ShopInfo: 401: Token expirado"},
        // A verdict absent or of another type, or a body that is no object
        // (the stand-in's "empty body" switch with the body given): a
        // failure, never a success.
        {AmbienteServicos::kShopee, K::EmptyBody, 0, "{}", "erro", "Erro ao executar a requisição - ShopInfo: 200: "},
        {AmbienteServicos::kShein, K::EmptyBody, 0, R"({"msg":1})", "erro", "Erro ao executar a requisição - ShopInfo: 200: "},
        {AmbienteServicos::kShein, K::EmptyBody, 0, R"({"msg":null})", "erro", "Erro ao executar a requisição - ShopInfo: 200: "},
        // Never readable: given up after a few tries, and told.
        {AmbienteServicos::kShopee, K::NonJson, 0, nullptr, "erro", "Erro ao executar a requisição - ShopInfo: 200: "},
        {AmbienteServicos::kShopee, K::EmptyBody, 0, "null", "erro", "Erro ao executar a requisição - ShopInfo: 200: "},
    };
    // Faults, the request log and messages are cleared per case, so every check sees only this
    // case's traffic.
    for (const Caso& c : casos) {
        sb->clearFaults();
        sb->clearRequests();
        sink.mensagens.clear();
        // A fault is set only when it changes something: a fault kind, or a body that replaces the
        // reply along with its status.
        if (c.tipo != K::None || c.corpo) {
            sandbox::Fault f;
            f.path = "/norvikmp/index.php/sistema/shopinfo";
            f.kind = c.tipo;
            f.status = c.status;
            if (c.corpo) f.body = c.corpo;
            sb->fault(f);
        }
        // A fresh engine per case, not motor(), so each case runs under its own profile.
        TIntegracao e(*dm);
        e.SetPerfilIntegracao(c.perfil);
        // Cleared again after construction, so only messages raised by the shop check itself are
        // counted.
        sink.mensagens.clear();
        EXPECT_EQ(e.GetShopInfoEcommerce(), c.resultado) << c.perfil << " " << (c.corpo ? c.corpo : "");
        std::vector<std::string> ditas;
        // Only messages titled "Shop Info" count; other messages from the run are ignored.
        for (const auto& m : sink.mensagens)
            if (m.titulo == "Shop Info") ditas.push_back(m.texto);
        // An empty expected message means the operator must be told nothing. Otherwise exactly one
        // message must start with the expected text (rfind at 0 is a prefix test).
        if (*c.mensagem) {
            ASSERT_EQ(ditas.size(), 1u) << c.mensagem;
            EXPECT_EQ(ditas[0].rfind(c.mensagem, 0), 0u) << ditas[0];
        } else {
            EXPECT_TRUE(ditas.empty());
        }
    }
    // The request log is cleared per case, so this counts only the last unreadable case: it was
    // asked three times before giving up.
    EXPECT_EQ(pedidosPara("sistema/shopinfo"), 3u);  // the last unreadable case, asked three times
}

TEST_F(EnvioShopee, XmlOfABranchInvoiceIsSearchedWhereTheErpKeepsIt)
{
    // Invoiced by branch 3 with invoice number 101. The XML is written only under Filial_3.
    const std::string chave = pedido("SN3", "EC000003", true, {}, 3);
    struct Caso {
        const char* param;  // SEPARA_XML_POR_FILIAL; null: no PARAM row
        bool porFilial;
    };
    // Three settings: "S" separates by branch, "N" does not, and no PARAM row at all behaves like
    // "N".
    for (const Caso& c : {Caso{"S", true}, Caso{"N", false}, Caso{nullptr, false}}) {
        // The DANFE parameters are wiped each round, so only this case's setting is present.
        att.executeImmediate("delete from PARAM where GRUPO_PA = 'DANFE'");
        if (c.param)
            att.executeImmediate(std::string("insert into PARAM (GRUPO_PA, PARAM_PA, VALOR_PA) values ('DANFE', "
                                             "'SEPARA_XML_POR_FILIAL', '") + c.param + "')");
        // Looks up by the ERP order and returns the staged marketplace order and invoice data.
        const fulfilment::TDadosNFe nfe = fulfilment::BuscarDadosNFe(*dm, att, "EC000003");
        EXPECT_EQ(nfe.Pedido, "SN3");
        // Invoice 101 is padded to nine digits and series '1' to three, which is how the lookup
        // formats them.
        EXPECT_EQ(nfe.NumeroNF, "000000101");
        EXPECT_EQ(nfe.SerieNF, "001");
        EXPECT_EQ(nfe.Filial, 3);
        fs::path esperado = dirNFe / "xml_nfe_prot";
        if (c.porFilial) esperado /= "Filial_3";
        esperado = esperado / "202405" / (chave + "-NFe-protocolo.xml");
        // Checks only the computed path, not that the file exists; the file exists only in the
        // per-branch folder.
        EXPECT_EQ(fulfilment::CaminhoXmlNFe(nfe), esperado) << (c.param ? c.param : "sem PARAM");
    }
}

TEST_F(EnvioShopee, InvoiceIsSentOnceAndTheRowMarkedSent)
{
    const std::string chave = pedido("SN1", "EC000001");
    // Selects orders under "Enviar Dados NFe" and uploads their invoices.
    auto r = rodar("Enviar Dados NFe", &TIntegracao::EnviarNFeECommerce);
    EXPECT_EQ(r["SN1"], "Dados da NFe enviados.");
    Json notas = sb->collection("notas_enviadas");
    // Exactly one invoice reached the marketplace, carrying the key of the ERP invoice.
    ASSERT_EQ(notas.size(), 1u);
    EXPECT_EQ(notas[0]["chave"], chave);
    // The row is marked sent and gets the key, which keeps it out of the next selection.
    EXPECT_EQ(linha("SN1")["NF_ENVIADA_PE"].asString(), "S");
    EXPECT_EQ(linha("SN1")["CHAVE_NFE_PE"].asString(), chave);
    // Each upload names the order in its query string and sends the XML as application/xml.
    for (const auto& q : sb->requests())
        if (q.path.find("notafiscal/upload") != std::string::npos) {
            EXPECT_EQ(q.queryValue("order"), "SN1");
            EXPECT_NE(q.header("Content-Type").find("application/xml"), std::string::npos);
        }
    // The next run finds nothing left to send.
    EXPECT_TRUE(rodar("Enviar Dados NFe", &TIntegracao::EnviarNFeECommerce).empty());
    // Still one upload after the second run.
    EXPECT_EQ(sb->collection("notas_enviadas").size(), 1u);
}

TEST_F(EnvioShopee, MissingInvoiceAndFailedLookupAreToldApart)
{
    // Four cases: no invoice, two staged rows sharing one ERP order, and an invoice whose XML file
    // is missing.
    pedido("SEMNOTA", "EC000010", false);
    // Two staged rows of one ERP order: the invoice lookup cannot tell
    // which marketplace order it is and fails.
    pedido("DUP1", "EC000011");
    // DUP2 has no invoice of its own, but shares EC000011 (invoiced as 101) with DUP1. The lookup
    // from that ERP order therefore finds two marketplace orders.
    pedido("DUP2", "EC000011", false);
    // This order is invoiced as 102, since SEMNOTA and DUP2 took no number.
    const std::string chave = pedido("SEMXML", "EC000012");
    // Only the XML file is removed; the invoice rows stay. The lookup succeeds and the file search
    // fails.
    fs::remove(dirNFe / "xml_nfe_prot" / "Filial_1" / "202405" / (chave + "-NFe-protocolo.xml"));

    auto r = rodar("Enviar Dados NFe", &TIntegracao::EnviarNFeECommerce);
    // "Not found" is reported for a missing invoice, while the ambiguous lookup is reported as
    // "try again". The two failures read differently.
    EXPECT_EQ(r["SEMNOTA"], "Erro ao enviar os dados da NFe: Nota não encontrada");
    EXPECT_EQ(r["DUP1"], "Erro ao enviar os dados da NFe: Tente novamente.");
    EXPECT_EQ(r["DUP2"], "Erro ao enviar os dados da NFe: Tente novamente.");
    // The outcome quotes the missing file's path, ending in the invoice's key.
    EXPECT_NE(r["SEMXML"].find("Não foi encontrado o arquivo \""), std::string::npos);
    EXPECT_NE(r["SEMXML"].find(chave + "-NFe-protocolo.xml"), std::string::npos);
    // None of the failing orders reached the marketplace.
    EXPECT_EQ(pedidosPara("notafiscal/upload"), 0u);
    // The failed lookup is logged under the ERP order number.
    EXPECT_NE(log("MPErrorLog.log").find("Erro ao buscar dados da NF. Pedido: EC000011"), std::string::npos);
}

TEST_F(EnvioShopee, RefusedUploadsLeaveTheRowUnsent)
{
    struct Caso {
        const char* sn;
        Json envio;
        sandbox::Fault falha;
        const char* resultado;
    };
    // The marketplace's invalid-status refusal, which the engine turns into a hint to check
    // whether this profile needs invoices at all.
    const std::string invalido =
        "Wrong parameters, detail: The invoice status is invalid to upload invoice data. status: INVOICE_STATUS_INVALID";
    // The upload reply is replaced by a body that is not JSON.
    sandbox::Fault semJson;
    semJson.path = "/norvikmp/index.php/notafiscal/upload";
    semJson.kind = sandbox::FaultKind::NonJson;
    // The first two cases refuse through the order's state ('upload_erro'), with an empty fault.
    // The third breaks the reply through a fault.
    const Caso casos[] = {
        {"INVAL", {{"upload_erro", invalido}}, {}, "Erro ao enviar os dados da NFe: Verifique a necessidade de envio de Notas para este perfil."},
        {"OUTRO", {{"upload_erro", "Invoice number is duplicated."}}, {}, "Erro ao enviar os dados da NFe: Invoice number is duplicated."},
        {"SEMJSON", Json::object(), semJson, "Erro ao enviar os dados da NFe: HTTP 200: "},
    };
    // ERP orders EC000021 to EC000023.
    int pv = 20;
    for (const Caso& c : casos) {
        pedido(c.sn, "EC0000" + std::to_string(++pv), true, c.envio);
        sb->clearFaults();
        // An empty fault path means the case sets no fault.
        if (!c.falha.path.empty()) sb->fault(c.falha);
        db::MemDataSet ds = motor().AbrirPedidosPosVenda("Enviar Dados NFe", c.sn);
        motor().EnviarNFeECommerce(ds);
        ASSERT_EQ(ds.rowCount(), 1);
        // Prefix match, because the outcome may carry more text after the expected start.
        EXPECT_EQ(ds.value(0, "RESULTADO").asString().rfind(c.resultado, 0), 0u) << ds.value(0, "RESULTADO").asString();
        // A refused upload never marks the row sent, so it is tried again.
        EXPECT_NE(linha(c.sn)["NF_ENVIADA_PE"].asString(), "S") << c.sn;
    }
    // No upload was accepted in any case.
    EXPECT_TRUE(sb->collection("notas_enviadas").empty());
}

TEST_F(EnvioShopee, StatusRefreshAsksTwentyOrdersAtATime)
{
    // 45 staged rows with no ERP order behind them; the status refresh needs only the marketplace
    // numbers.
    for (int i = 0; i < 45; ++i) {
        orders::TEPedido e;
        e.Integracao = kShopee;
        e.Perfil = AmbienteServicos::kShopee;
        e.Numero = "ST" + std::to_string(100 + i);
        motor().Pedidos().IncluirEPedido(e);
        // Every order is SHIPPED with the same ship-by time. Only the first (ST100) carries an
        // invoice key, chaveNFe(9).
        sb->append("envio_shopee", {{"order_sn", e.Numero}, {"order_status", "SHIPPED"}, {"ship_by_date", 1765000000},
                                    {"invoice_data", {{"access_key", i == 0 ? chaveNFe(9) : ""}}}});
    }
    // An empty selection name, passed as is, opens the rows the refresh works on.
    db::MemDataSet ds = motor().AbrirPedidosPosVenda("");
    fulfilment::TPedidosPosVenda p(*dm, ds, false);
    // The refresh reports success as a bool.
    ASSERT_TRUE(shopee().ConsultarStatusShopee(p));
    std::vector<std::size_t> tamanhos;
    for (const auto& q : sb->requests())
        if (q.path.find("pedido/status") != std::string::npos)
            tamanhos.push_back(std::size_t(std::count(q.body.begin(), q.body.end(), ',')) + 1);
    EXPECT_EQ(tamanhos, (std::vector<std::size_t>{20, 20, 5}));
    // The key held by the marketplace marks ST100 as sent and stores that key.
    EXPECT_EQ(linha("ST100")["NF_ENVIADA_PE"].asString(), "S");
    EXPECT_EQ(linha("ST100")["CHAVE_NFE_PE"].asString(), chaveNFe(9));
    EXPECT_EQ(linha("ST144")["STATUS_ECOMMERCE_PE"].asString(), "SHIPPED");
    // Unix seconds kept as UTC.
    EXPECT_EQ(linha("ST144")["ENVIAR_ATE_PE"].asTimestamp(), db::Timestamp::parse("2025-12-06 05:46:40"));
}

TEST_F(EnvioShopee, OrderCancelledBeforeItsInvoiceIsCancelledInTheErpOnce)
{
    // Both orders are cancelled at the marketplace: CANCNOTA after it was invoiced, CANCSEM
    // before, with a buyer's reason.
    pedido("CANCNOTA", "EC000031", true, {{"order_status", "CANCELLED"}});
    pedido("CANCSEM", "EC000032", false, {{"order_status", "CANCELLED"}, {"cancel_reason", "BUYER_REQUEST"}});
    // Refreshed twice, to show the ERP cancellation happens on the first pass and is not repeated.
    for (int vez = 0; vez < 2; ++vez) {
        db::MemDataSet ds = motor().AbrirPedidosPosVenda("");
        fulfilment::TPedidosPosVenda p(*dm, ds, false);
        ASSERT_TRUE(shopee().ConsultarStatusShopee(p));
    }
    // The invoiced order's ERP line is left as it was.
    EXPECT_EQ(consultar(att, "select STATUS_IT from ITENSPV where PEDIDO_IT = 'EC000031'").at(0)[0].asString(), "");
    auto itens = consultar(att, "select STATUS_IT, MOTCANC_IT, DTCANCELA_IT from ITENSPV where PEDIDO_IT = 'EC000032'");
    // The uninvoiced order's line is cancelled with reason 'EC' and a cancel date.
    EXPECT_EQ(itens.at(0)[0].asString(), "C");
    EXPECT_EQ(itens.at(0)[1].asString(), "EC");
    EXPECT_FALSE(itens.at(0)[2].isNull());
    // One LOG entry after two refreshes shows the cancellation ran once.
    EXPECT_EQ(contar(att, "select count(*) from LOG where CHAVE_LG = 'EC000032' and CAMPO_LG = 'CANCELADO'"), 1);
    EXPECT_EQ(contar(att, "select count(*) from LOG where CHAVE_LG = 'EC000031'"), 0);
    // The marketplace's cancel reason is kept in the staged row.
    EXPECT_EQ(linha("CANCSEM")["MOTIVO_CANCELAMENTO_PE"].asString(), "BUYER_REQUEST");
    // The invoice step reports the cancelled order without sending anything.
    auto r = rodar("", &TIntegracao::EnviarNFeECommerce);
    // The invoice step reports the cancellation instead of uploading.
    EXPECT_EQ(r["CANCNOTA"], "Pedido cancelado.");
    // No upload at all, not even for the invoiced order.
    EXPECT_EQ(pedidosPara("notafiscal/upload"), 0u);
}

TEST_F(EnvioShopee, RowMarkedSentByAnotherStationIsNotTurnedBackByTheRefresh)
{
    // The marketplace's reply holds no key for either order yet.
    const std::string corrida = pedido("CORRIDA", "EC000071", true, {{"invoice_data", {{"access_key", ""}}}});
    // Both orders are invoiced (101 and 102). VOLTA is then marked sent with an unrelated key,
    // chaveNFe(99).
    const std::string volta = pedido("VOLTA", "EC000072", true, {{"invoice_data", {{"access_key", ""}}}});
    att.executeImmediate("update E_PEDIDOS set NF_ENVIADA_PE = 'S', CHAVE_NFE_PE = '" + chaveNFe(99) +
                         "' where NUM_PEDIDO_PE = 'VOLTA'");
    // This run reads its rows ...
    db::MemDataSet ds = motor().AbrirPedidosPosVenda("");
    {
        // ... and another station, on an attachment of its own, sends
        // CORRIDA's invoice before this run's refresh writes.
        db::Attachment outra = db::Attachment::connect(att.params());
        // A second attachment with its own transaction plays the other station. Its commit lands
        // after this run read its rows and before it writes.
        db::Transaction tr(outra);
        db::Statement q(outra, "update E_PEDIDOS set NF_ENVIADA_PE = 'S', CHAVE_NFE_PE = :C where NUM_PEDIDO_PE = 'CORRIDA'",
                        &tr);
        q.bind("C", corrida);
        q.execute(tr);
        tr.commit();
    }
    // The invoice step refreshes the rows it read and then uploads. The expectations below show it
    // sees CORRIDA's mark despite the stale read.
    motor().EnviarNFeECommerce(ds);

    // The other station's mark stands, and the invoice is not sent twice.
    EXPECT_EQ(linha("CORRIDA")["NF_ENVIADA_PE"].asString(), "S");
    EXPECT_EQ(linha("CORRIDA")["CHAVE_NFE_PE"].asString(), corrida);
    std::map<std::string, int> envios;
    // Uploads counted per order; an order with none reads 0 from the map.
    for (const Json& n : sb->collection("notas_enviadas")) ++envios[n["order_sn"].get<std::string>()];
    EXPECT_EQ(envios["CORRIDA"], 0);
    // A row this run read as sent, and the marketplace holds no key for:
    // back to unsent as always, so its invoice goes (once).
    EXPECT_EQ(envios["VOLTA"], 1);
    // VOLTA now holds its own invoice's key, not the one written by hand.
    EXPECT_EQ(linha("VOLTA")["CHAVE_NFE_PE"].asString(), volta);
    // Both rows report success, CORRIDA included, although nothing was uploaded for it.
    for (int i = 0; i < ds.rowCount(); ++i)
        EXPECT_EQ(ds.value(i, "RESULTADO").asString(), "Dados da NFe enviados.") << ds.value(i, "NUM_PEDIDO_PE").asString();
}

TEST_F(EnvioShopee, ShipRequestTakesPickUpOrDropOffAsShopeeAsks)
{
    // One address with the given flags and a single time slot named "slot-<id>".
    auto endereco = [](long long id, Json flags) {
        return Json{{"address_id", id}, {"address_flag", flags}, {"city", "Franca"},
                    {"time_slot_list", Json::array({Json{{"pickup_time_id", "slot-" + std::to_string(id)}}})}};
    };
    // Address 11 is only the default, 22 is for pickup, and 33 is for both return and pickup. The
    // expected choice below is 33.
    Json tres = Json::array({endereco(11, Json::array({"default_address"})), endereco(22, Json::array({"pickup_address"})),
                             endereco(33, Json::array({"return_address", "pickup_address"}))});
    pedido("RETIRA", "EC000041", true, {{"info_needed", "pickup"}, {"address_list", tres}});
    // No address list: the pickup request is still sent, with id 0 and an empty slot.
    pedido("SEMEND", "EC000042", true, {{"info_needed", "pickup"}, {"address_list", nullptr}});
    pedido("POSTA", "EC000043", true, {{"info_needed", "dropoff"}});
    // Already SHIPPED, so no ship request is made.
    pedido("ENVIADO", "EC000044", true, {{"order_status", "SHIPPED"}});

    // One run asks tracking for every selected order.
    auto r = rodar("Gerar Rastreio", &TIntegracao::GerarRastreioECommerce);
    for (const char* sn : {"RETIRA", "SEMEND", "POSTA"}) {
        // Every pickup or drop-off order is asked for, and its row is marked REQUESTED.
        EXPECT_EQ(r[sn], " Solicitada a geração do código de rastreio. Processando.") << sn;
        EXPECT_EQ(linha(sn)["ETIQ_STATUS_PE"].asString(), "REQUESTED") << sn;
    }
    EXPECT_EQ(r["ENVIADO"], "Pedido já enviado.");
    // Each recorded request body keyed by order number.
    std::map<std::string, Json> pedidos;
    for (const Json& s : solicitacoes()) pedidos[s["order_sn"].get<std::string>()] = s["pedido"];
    EXPECT_EQ(pedidos.count("ENVIADO"), 0u);
    EXPECT_EQ(pedidos["RETIRA"]["pickup"], (Json{{"address_id", 33}, {"pickup_time_id", "slot-33"}}));
    EXPECT_EQ(pedidos["SEMEND"]["pickup"], (Json{{"address_id", 0}, {"pickup_time_id", ""}}));
    // Drop-off sends only an empty slug beside the order number.
    EXPECT_EQ(pedidos["POSTA"].dump(), R"({"dropoff":{"slug":""},"order_sn":"POSTA"})");
    // Asked once: the next run's selection no longer takes them.
    EXPECT_TRUE(rodar("Gerar Rastreio", &TIntegracao::GerarRastreioECommerce).count("RETIRA") == 0);
    // The second run added no request: the three from the first run remain.
    EXPECT_EQ(solicitacoes().size(), 3u);
}

TEST_F(EnvioShopee, RefusedShipRequestsTellWhyAndAreAskedAgain)
{
    // Shopee names the step that reads shipping needs "Dados Rastreio".
    recusasDoRastreio("Dados Rastreio", [&](const std::string& sn, const std::string& pv) { pedido(sn, pv); });
}

TEST_F(EnvioShopee, TrackingAndTransportDataLeadToAStoredThermalLabel)
{
    struct Caso {
        const char* sn;
        // Which of the archive's two text entries the sandbox puts first.
        const char* ordem;  // of the two text entries in the zip
        const char* esperado;
    };
    // With the default order the thermal entry is last. With "termica_primeiro" the simple label
    // comes last, and the last entry wins.
    const Caso casos[] = {{"ZIPA", "", "^XA^FDTERMICA ZIPA^XZ"}, {"ZIPB", "termica_primeiro", "^XA^FO40,40^FDETIQUETA SIMPLES BR"}};
    // sn[3] is 'A' or 'B', so the orders get EC000051 and EC000052.
    for (const Caso& c : casos)
        pedido(c.sn, std::string("EC0000") + (c.sn[3] == 'A' ? "51" : "52"), true,
               {{"order_status", "PROCESSED"}, {"tracking_number", std::string("BR") + c.sn},
                {"plp_number", std::string("PLP") + c.sn}, {"label_status", "READY"},
                {"etiqueta_zpl", std::string("^XA^FDTERMICA ") + c.sn + "^XZ"}, {"etiqueta_ordem", c.ordem}});

    // The tracking refresh stores tracking, PLP, destination code, carrier and the label in one
    // pass.
    auto r = rodar("Atualizar Rastreio", &TIntegracao::AtualizarRastreioECommerce);
    for (const Caso& c : casos) {
        EXPECT_EQ(r[c.sn], "Rastreio atualizado com sucesso. Código de Classificação do Destinatário atualizado com "
                           "sucesso. Status Etiqueta: READY") << c.sn;
        db::Row l = linha(c.sn);
        EXPECT_EQ(l["TRACKING_NUMBER_PE"].asString(), std::string("BR") + c.sn);
        EXPECT_EQ(l["PLP_NUMBER_PE"].asString(), std::string("PLP") + c.sn);
        // Destination code, carrier name and carrier id come from the sandbox's transport data,
        // the same for both orders.
        EXPECT_EQ(l["PRIM_COD_CLASS_DEST_PE"].asString(), "SP-FRA");
        EXPECT_EQ(l["TRANSP_NOME_PE"].asString(), "Shopee Xpress");
        EXPECT_EQ(l["TRANSP_ID_PE"].asString(), "91003");
        EXPECT_EQ(l["ETIQ_STATUS_PE"].asString(), "READY");
        EXPECT_EQ(l["ETIQ_TIPO_PE"].asString(), "ZPL");
        const db::Bytes b = l["ETIQ_CONTEUDO_PE"].asBytes();
        // The entry that comes last in the archive wins.
        EXPECT_EQ(std::string(b.begin(), b.end()).rfind(c.esperado, 0), 0u) << c.sn;
        // The downloaded archive is kept as <sn>-<ID_PE>.zip under EtiqMP.
        EXPECT_TRUE(fs::exists(inst.pasta / "EtiqMP" / (std::string(c.sn) + "-" + l["ID_PE"].asString() + ".zip")));
    }
}

TEST_F(EnvioShopee, SixtyQueuedLabelsAreGeneratedTwentyFiveAtATime)
{
    // 60 rows staged directly in PROCESSED with tracking and label status NEW, each with ERP order
    // EC1000 + i and one line.
    for (int i = 0; i < 60; ++i) {
        const std::string sn = "LOTE" + std::to_string(100 + i);
        orders::TEPedido e;
        e.Integracao = kShopee;
        e.Perfil = AmbienteServicos::kShopee;
        e.Numero = sn;
        e.StatusECommerce = "PROCESSED";
        e.TrackingNumber = "BR" + sn;
        e.EtiqStatus = "NEW";
        auto id = motor().Pedidos().IncluirEPedido(e);
        // Carrier 91003 and the ERP order link are written after the insert, by ID.
        att.executeImmediate("update E_PEDIDOS set TRANSP_ID_PE = '91003', NUM_PEDVENDA_PE = 'EC" + std::to_string(1000 + i) +
                             "' where ID_PE = " + std::to_string(*id));
        att.executeImmediate("insert into ITENSPV (PEDIDO_IT, ITEM_IT, SIT_IT) values ('EC" + std::to_string(1000 + i) +
                             "', '001', 'F')");
        // The expectations below show this state leaves each label still in progress at the
        // marketplace.
        sb->append("envio_shopee", {{"order_sn", sn}, {"order_status", "PROCESSED"}, {"tracking_number", "BR" + sn},
                                    {"etiquetas_pendentes", 5}});
    }
    auto r = rodar("Atualizar Rastreio", &TIntegracao::AtualizarRastreioECommerce);
    // Every staged order got an outcome.
    ASSERT_EQ(r.size(), 60u);
    std::vector<int> lotes;
    for (const Json& g : sb->collection("etiquetas_geradas")) lotes.push_back(g["pedidos"].get<int>());
    // Label generation goes out in batches of at most 25: 60 gives 25 + 25 + 10.
    EXPECT_EQ(lotes, (std::vector<int>{25, 25, 10}));
    // One status check per batch.
    EXPECT_EQ(pedidosPara("pedido/status_etiqueta"), 3u);
    // Still being made: the status is kept, no label is asked for yet.
    EXPECT_EQ(r["LOTE100"], " Status Etiqueta: PROCESSING");
    EXPECT_EQ(linha("LOTE159")["ETIQ_STATUS_PE"].asString(), "PROCESSING");
    EXPECT_EQ(pedidosPara("pedido/etiqueta"), 0u);
}

TEST_F(EnvioShopee, FailedLabelDownloadKeepsTheStoredLabel)
{
    // NULA has a ready label whose download serves null content. PRESA's transport data fails with
    // a "cannot be printed now" message.
    pedido("NULA", "EC000061", true,
           {{"order_status", "PROCESSED"}, {"tracking_number", "BRNULA"}, {"label_status", "READY"}, {"etiqueta_nula", true}});
    pedido("PRESA", "EC000062", true,
           {{"order_status", "PROCESSED"}, {"tracking_number", "BRPRESA"}, {"transporte_erro",
                                                                         "Logistics error: the document cannot be printed now, try later."}});
    const std::string antiga = "^XA^FDETIQUETA ANTERIOR^XZ";
    // NULA already holds an older label in PROCESSING status; the failed download must not
    // overwrite it.
    db::Transaction tr(att);
    db::Statement q(att, "update E_PEDIDOS set ETIQ_STATUS_PE = 'PROCESSING', TRACKING_NUMBER_PE = 'BRNULA', "
                         "TRANSP_ID_PE = '91003', ETIQ_CONTEUDO_PE = :E, ETIQ_TIPO_PE = 'ZPL' where NUM_PEDIDO_PE = 'NULA'",
                    &tr);
    q.bind("E", db::Bytes(antiga.begin(), antiga.end()));
    q.execute(tr);
    tr.commit();

    auto r = rodar("Atualizar Rastreio", &TIntegracao::AtualizarRastreioECommerce);
    // The outcome keeps the status part and appends the download error.
    EXPECT_EQ(r["NULA"], " Status Etiqueta: READY Erro ao realizar o download da etiqueta. Conteúdo nulo.");
    const db::Bytes b = linha("NULA")["ETIQ_CONTEUDO_PE"].asBytes();
    // Byte-for-byte the label stored before the run.
    EXPECT_EQ(std::string(b.begin(), b.end()), antiga);
    // "cannot be printed now" anywhere in the message: no label is queued.
    EXPECT_EQ(r["PRESA"], "Rastreio atualizado com sucesso. Etiqueta não pode ser impressa.");
    // PRESA is marked CANT_PRINT instead of being queued.
    EXPECT_EQ(linha("PRESA")["ETIQ_STATUS_PE"].asString(), "CANT_PRINT");
    // Only NULA went into label generation, as a batch of one.
    EXPECT_EQ(sb->collection("etiquetas_geradas").at(0)["pedidos"], 1);
}

TEST_F(EnvioShopee, PdfLabelsWithItemsAreConvertedAndAFailedConversionKeepsTheLabel)
{
    // This profile asks for PDF labels with the item list, which need the converter.
    att.executeImmediate("update E_PERFIL_INTEGRACAO set ETIQ_TIPO_PI = 'PDF_ITENS' where ID_PI = " +
                         std::to_string(perfil_));
    // The invoice's lines, by the key stored in the staged row.
    auto comItens = [&](const std::string& sn, const std::string& pv, int linhas) {
        const std::string chave = pedido(sn, pv, true,
                                         {{"order_status", "PROCESSED"}, {"tracking_number", "BR" + sn}, {"label_status", "READY"}});
        const std::string docto = consultar(att, "select DOCTO_NS from NOTASAI where CHAVE_NFE_NS = :C", {{"C", chave}}).at(0)[0].asString();
        att.executeImmediate("update E_PEDIDOS set CHAVE_NFE_PE = '" + chave + "', ETIQ_STATUS_PE = 'PROCESSING', "
                             "TRACKING_NUMBER_PE = 'BR" + sn + "', TRANSP_ID_PE = '91003' where NUM_PEDIDO_PE = '" + sn + "'");
        for (int i = 1; i <= linhas; ++i) {
            const std::string id = std::to_string(90000 + std::stoi(docto) * 10 + i);
            att.executeImmediate("insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI) values (" + id + ", 'SKU-" + id + "')");
            att.executeImmediate("insert into ITENSNS (FILIAL_SA, DOCTO_SA, SERIE_SA, ITEM_SA, ID_PROD_ITEM_ESTOQUE_SA, "
                                 "DESC_SA, QTDE_SA) values (1, '" + docto + "', '1', '00" + std::to_string(i) + "', " + id +
                                 ", 'Produto " + std::to_string(i) + "', 2)");
        }
    };
    // Without the converter the label is not made, and the one stored stays.
    comItens("SEMCONV", "EC000090", 2);
    const std::string antiga = "^XA^FDETIQUETA ANTERIOR^XZ";
    // Stores an older ZPL label on SEMCONV, so the check can see it survive.
    db::Transaction tr(att);
    db::Statement q(att, "update E_PEDIDOS set ETIQ_CONTEUDO_PE = :E, ETIQ_TIPO_PE = 'ZPL' where NUM_PEDIDO_PE = 'SEMCONV'", &tr);
    q.bind("E", db::Bytes(antiga.begin(), antiga.end()));
    q.execute(tr);
    tr.commit();
    // PATH without the converter's folder.
    conversorAchavel(false);
    auto r = rodar("Atualizar Rastreio", &TIntegracao::AtualizarRastreioECommerce);
    // The outcome says the converter file was not found.
    EXPECT_NE(r["SEMCONV"].find(" Erro ao salvar a etiqueta: Não foi encontrado o arquivo"), std::string::npos) << r["SEMCONV"];
    db::Bytes b = linha("SEMCONV")["ETIQ_CONTEUDO_PE"].asBytes();
    // The failed conversion left the stored label untouched.
    EXPECT_EQ(std::string(b.begin(), b.end()), antiga);

    // With it: the PDF asked as a normal waybill, converted; three lines
    // fit under the label ("ZPLI"), six do not ("ZPL").
    conversorAchavel(true);
    // With the converter: three lines go to ITENS3 (invoice 102) and six to ITENS6 (invoice 103).
    comItens("ITENS3", "EC000091", 3);
    comItens("ITENS6", "EC000092", 6);
    // This run also takes SEMCONV again; only the two new orders are checked.
    r = rodar("Atualizar Rastreio", &TIntegracao::AtualizarRastreioECommerce);
    struct Caso {
        const char* sn;
        const char* tipo;
        bool comLista;
    };
    // Three lines fit under the label and give "ZPLI" with a SKU list. Six do not, and give plain
    // "ZPL" without one.
    for (const Caso& c : {Caso{"ITENS3", "ZPLI", true}, Caso{"ITENS6", "ZPL", false}}) {
        SCOPED_TRACE(c.sn);
        EXPECT_EQ(r[c.sn], " Status Etiqueta: READY");
        db::Row l = linha(c.sn);
        EXPECT_EQ(l["ETIQ_TIPO_PE"].asString(), c.tipo);
        b = l["ETIQ_CONTEUDO_PE"].asBytes();
        const std::string zpl(b.begin(), b.end());
        // The output is ZPL starting with ^XA and holding a ^GFA graphic field, the converted PDF
        // page.
        EXPECT_EQ(zpl.rfind("^XA", 0), 0u);
        EXPECT_NE(zpl.find("^GFA,"), std::string::npos);
        // The ^FH_^FDSKU- field appears only when the item list is printed.
        EXPECT_EQ(zpl.find("^FH_^FDSKU-") != std::string::npos, c.comLista);
        const std::string nome = std::string(c.sn) + "-" + l["ID_PE"].asString();
        // Both the downloaded PDF and the converted ZPL are kept under EtiqMP.
        EXPECT_TRUE(fs::exists(inst.pasta / "EtiqMP" / (nome + ".pdf")));
        EXPECT_TRUE(fs::exists(inst.pasta / "EtiqMP" / (nome + ".zpl")));
    }
    // Every label request asks for the normal waybill, even with the item list on.
    for (const auto& req : sb->requests()) {
        if (req.path.find("pedido/etiqueta") != std::string::npos) {
            EXPECT_NE(req.body.find("NORMAL_AIR_WAYBILL"), std::string::npos);
        }
    }
}

TEST_F(EnvioShopee, ChannelListSavedTwiceAddsNothing)
{
    // The first list names channel 91003 twice.
    sb->setCollection("canais_shopee", Json::array({Json{{"logistics_channel_id", 91003}, {"logistics_channel_name", "Xpress"}},
                                                    Json{{"logistics_channel_id", 90021}, {"logistics_channel_name", "Correios"}},
                                                    Json{{"logistics_channel_id", 91003}, {"logistics_channel_name", "Xpress"}}}));
    // Each save reports "ok".
    EXPECT_EQ(motor().ListaCanaisTransporte(), "ok");
    // A second save renames 91003.
    sb->setCollection("canais_shopee", Json::array({Json{{"logistics_channel_id", 91003}, {"logistics_channel_name", "Shopee Xpress"}},
                                                    Json{{"logistics_channel_id", 90021}, {"logistics_channel_name", "Correios"}}}));
    EXPECT_EQ(motor().ListaCanaisTransporte(), "ok");
    auto canais = consultar(att, "select COD_CANAL_TRANSPORTE_CT, DESCRICAO_CT from E_CANAL_TRANSPORTE where "
                                 "ID_PERFIL_INTEGRACAO_CT = 1 order by COD_CANAL_TRANSPORTE_CT");
    // Two rows in the end: the repeat in the list and the second save added nothing, and 91003
    // took the newer name.
    ASSERT_EQ(canais.size(), 2u);
    EXPECT_EQ(canais[0][0].asString(), "90021");
    EXPECT_EQ(canais[1][1].asString(), "Shopee Xpress");
}

}  // namespace

namespace {

// Only the profile and integrator ids change. The base constructor never calls motor(), so the
// engine is first built with the TikTok profile.
struct EnvioTiktok : EnvioShopee {
    EnvioTiktok()
    {
        perfil_ = AmbienteServicos::kTiktok;
        integrador_ = kTikTok;
    }
    /// A TikTok order of one package, served with 'envio' merged into its state.
    std::string pedidoTiktok(const std::string& id, const std::string& pv, Json envio = Json::object())
    {
        // Staged with TikTok's "AWAITING_SHIPMENT" status and invoiced by branch 1.
        const std::string chave = encenar(id, pv, true, 1, "AWAITING_SHIPMENT");
        // One package named "PK" + id, pickup handover, and a single line item with no tracking
        // yet.
        Json estado = {{"id", id}, {"status", "AWAITING_SHIPMENT"}, {"packages", Json::array({Json{{"id", "PK" + id}}})},
                       {"shipping_type", "PICKUP"}, {"line_items", Json::array({Json{{"tracking_number", ""}}})}};
        // Merged unconditionally here, so envio must be an object; the default is one.
        estado.update(envio);
        sb->append("envio_tiktok", estado);
        return chave;
    }
};

TEST_F(EnvioTiktok, InvoiceGoesInBase64AndSuccessWithErrorsIsAFailure)
{
    const std::string chave = pedidoTiktok("T1", "EC000071");
    // T2's upload reply carries an error list, so it counts as a failure even though the call
    // itself succeeded.
    pedidoTiktok("T2", "EC000072", {{"upload_erros", Json::array({Json{{"code", 1}, {"message", "Invoice already exists."}}})}});
    auto r = rodar("Enviar Dados NFe", &TIntegracao::EnviarNFeECommerce);
    EXPECT_EQ(r["T1"], "Dados da NFe enviados.");
    EXPECT_EQ(r["T2"], "Erro ao enviar os dados da NFe: Invoice already exists.");
    EXPECT_EQ(linha("T1")["NF_ENVIADA_PE"].asString(), "S");
    // The package id becomes the row's PLP number.
    EXPECT_EQ(linha("T1")["PLP_NUMBER_PE"].asString(), "PKT1");
    EXPECT_NE(linha("T2")["NF_ENVIADA_PE"].asString(), "S");
    Json notas = sb->collection("notas_enviadas");
    ASSERT_EQ(notas.size(), 1u);
    // Only T1's invoice was recorded as sent.
    EXPECT_EQ(notas[0]["chave"], chave);
    // Both orders refreshed in one request.
    EXPECT_EQ(pedidosPara("pedido/detalhe"), 1u);
}

TEST_F(EnvioTiktok, RefusedShipRequestsTellWhyAndAreAskedAgain)
{
    // TikTok names the step that reads shipping needs "Package Detail".
    recusasDoRastreio("Package Detail", [&](const std::string& sn, const std::string& pv) { pedidoTiktok(sn, pv); });
}

TEST_F(EnvioTiktok, SellerShipmentSendsItsOwnTrackingCode)
{
    pedidoTiktok("COLETA", "EC000081");
    pedidoTiktok("PROPRIO", "EC000082", {{"shipping_type", "SELLER"}});
    // PROPRIO carries its own tracking code and carrier, with 'SELLER' in PRIM_COD_CLASS_DEST_PE.
    att.executeImmediate("update E_PEDIDOS set TRACKING_NUMBER_PE = 'JD123BR', TRANSP_ID_PE = '7117', PRIM_COD_CLASS_DEST_PE = 'SELLER' "
                         "where NUM_PEDIDO_PE = 'PROPRIO'");
    auto r = rodar("Gerar Rastreio", &TIntegracao::GerarRastreioECommerce);
    // Both shipment kinds are requested the same way from the operator's view.
    EXPECT_EQ(r["COLETA"], " Solicitada a geração do código de rastreio. Processando.");
    EXPECT_EQ(r["PROPRIO"], " Solicitada a geração do código de rastreio. Processando.");
    std::map<std::string, Json> pedidos;
    for (const Json& s : solicitacoes()) pedidos[s["order_sn"].get<std::string>()] = s["pedido"];
    // The self-shipment request holds only the package and the row's tracking code and carrier,
    // with no pickup slot.
    EXPECT_EQ(pedidos["PROPRIO"].dump(),
              R"({"package_id":"PKPROPRIO","self_shipment":{"tracking_number":"JD123BR","shipping_provider_id":"7117"}})");
    // The pickup order gets a handover method and slot and no self_shipment.
    EXPECT_EQ(pedidos["COLETA"]["handover_method"], "PICKUP");
    EXPECT_TRUE(pedidos["COLETA"]["pickup_slot"].is_object());
    EXPECT_FALSE(pedidos["COLETA"].contains("self_shipment"));
}

}  // namespace

namespace {

TEST_F(EnvioTiktok, LabelsAreStoredAsTheProfileTypeAsks)
{
    struct Caso {
        // Profile label type written into ETIQ_TIPO_PI; an empty string writes null.
        const char* tipoPerfil;  // ETIQ_TIPO_PI; empty: the marketplace's default
        const char* tipoGravado;
        const char* inicio;      // of the stored label
    };
    // "PDF" keeps the PDF. With no type set the label is stored as ZPL.
    const Caso casos[] = {{"PDF", "PDF", "%PDF-"}, {"", "ZPL", "^XA"}};
    int pv = 90;
    for (const Caso& c : casos) {
        // The engine is dropped each round, so the profile change below is read.
        motor_.reset();
        // Updates profile row 3, writing null when the case gives no type.
        att.executeImmediate(std::string("update E_PERFIL_INTEGRACAO set ETIQ_TIPO_PI = ") +
                             (*c.tipoPerfil ? std::string("'") + c.tipoPerfil + "'" : "null") + " where ID_PI = 3");
        // Order ids ETQPDF and ETQPADRAO.
        const std::string id = std::string("ETQ") + (*c.tipoPerfil ? c.tipoPerfil : "PADRAO");
        // ERP orders EC000091 and EC000092, awaiting collection so a label is due.
        pedidoTiktok(id, "EC0000" + std::to_string(++pv), {{"status", "AWAITING_COLLECTION"}});
        db::MemDataSet ds = motor().AbrirPedidosPosVenda("Atualizar Rastreio", id);
        motor().AtualizarRastreioECommerce(ds);
        ASSERT_EQ(ds.rowCount(), 1);
        // A saved label reports " Etiqueta salva." and leaves the row READY.
        EXPECT_EQ(ds.value(0, "RESULTADO").asString(), " Etiqueta salva.") << id;
        db::Row l = linha(id);
        EXPECT_EQ(l["ETIQ_TIPO_PE"].asString(), c.tipoGravado);
        EXPECT_EQ(l["ETIQ_STATUS_PE"].asString(), "READY");
        const db::Bytes b = l["ETIQ_CONTEUDO_PE"].asBytes();
        // The stored bytes start as the chosen type does: "%PDF-" or "^XA".
        EXPECT_EQ(std::string(b.begin(), b.end()).rfind(c.inicio, 0), 0u) << id;
    }
    for (const auto& q : sb->requests())
        if (q.path.find("pedido/etiqueta") != std::string::npos) {
            // Each label request names the staged package id.
            EXPECT_NE(q.body.find("\"package_id\":\"PKETQ"), std::string::npos);
        }
}

TEST_F(EnvioTiktok, StoredLabelOfANewRowOnlyGetsItsStatusAndAFailedOneKeepsIt)
{
    // GUARDADA is a NEW row that already holds a label. FALHA is REQUESTED with a label, and its
    // label service refuses.
    pedidoTiktok("GUARDADA", "EC000095", {{"status", "AWAITING_COLLECTION"}});
    pedidoTiktok("FALHA", "EC000096", {{"status", "AWAITING_COLLECTION"}, {"etiqueta_erro", "Label service unavailable."}});
    const std::string antiga = "^XA^FDANTERIOR^XZ";
    for (const char* sn : {"GUARDADA", "FALHA"}) {
        db::Transaction tr(att);
        db::Statement q(att, "update E_PEDIDOS set ETIQ_STATUS_PE = :S, ETIQ_CONTEUDO_PE = :E where NUM_PEDIDO_PE = :N", &tr);
        // GUARDADA gets status NEW, FALHA gets REQUESTED, and both get the same old label.
        q.bind("S", std::string(sn) == "GUARDADA" ? "NEW" : "REQUESTED").bind("E", db::Bytes(antiga.begin(), antiga.end())).bind("N", sn);
        q.execute(tr);
        tr.commit();
    }
    auto r = rodar("Atualizar Rastreio", &TIntegracao::AtualizarRastreioECommerce);
    // GUARDADA only has its status set to READY, with an empty outcome and no label request.
    EXPECT_EQ(r["GUARDADA"], "");
    EXPECT_EQ(linha("GUARDADA")["ETIQ_STATUS_PE"].asString(), "READY");
    EXPECT_EQ(r["FALHA"], " Erro ao buscar dados da etiqueta: Label service unavailable.");
    const db::Bytes b = linha("FALHA")["ETIQ_CONTEUDO_PE"].asBytes();
    // FALHA's refusal keeps the label it had.
    EXPECT_EQ(std::string(b.begin(), b.end()), antiga);
    std::size_t pedidosEtiqueta = 0;
    for (const auto& q : sb->requests())
        if (q.path.find("pedido/etiqueta") != std::string::npos) {
            ++pedidosEtiqueta;
            // No label request names GUARDADA's package.
            EXPECT_EQ(q.body.find("PKGUARDADA"), std::string::npos);
        }
    // One label request in all, for FALHA.
    EXPECT_EQ(pedidosEtiqueta, 1u);
}

TEST_F(EnvioTiktok, BackgroundLogNamesTheOrderOfEveryFailedLabel)
{
    // The background run's log tells a label's failure after a line naming
    // its order, whether TikTok refused the label or fetching it failed.
    struct Caso {
        const char* id;
        Json envio;
        const char* falha;  // the start of the failure's text
    };
    // RECUSADA is refused by TikTok itself. INACESSIVEL gets a label whose download fails with
    // 404.
    const Caso casos[] = {
        {"RECUSADA", {{"status", "AWAITING_COLLECTION"}, {"etiqueta_erro", "Label service unavailable."}},
         "Label service unavailable."},
        {"INACESSIVEL", {{"status", "AWAITING_COLLECTION"}}, "HTTP 404 ao baixar "},
    };
    // ERP orders EC000131 and EC000132.
    int pv = 130;
    for (const Caso& c : casos) pedidoTiktok(c.id, "EC000" + std::to_string(++pv), c.envio);
    sandbox::Fault semDocumento;
    semDocumento.path = "/documentos/etiqueta/";
    // A prefix fault: every path under /documentos/etiqueta/ answers 404.
    semDocumento.prefix = true;
    semDocumento.status = 404;
    sb->fault(semDocumento);
    // Background mode: the run writes its progress into ThreadLog.log.
    motor().SetThread(true);
    db::MemDataSet ds = motor().AbrirPedidosPosVenda("Atualizar Rastreio");
    motor().AtualizarRastreioECommerce(ds);
    // Faults are cleared only after the run finishes.
    sb->clearFaults();

    std::vector<std::string> linhas;
    std::istringstream texto(log("ThreadLog.log"));
    for (std::string l; std::getline(texto, l);) linhas.push_back(l);
    for (const Caso& c : casos) {
        const std::string resultado = std::string("Resultado: Erro ao buscar dados da etiqueta: ") + c.falha;
        // Finds the line with this order's failure; the line just before it must name the order.
        const auto it = std::find_if(linhas.begin(), linhas.end(), [&](const std::string& l) {
            return l.find(resultado) != std::string::npos;
        });
        ASSERT_NE(it, linhas.end()) << c.id;
        // Not the first line, so std::prev(it) is a valid line.
        ASSERT_NE(it, linhas.begin()) << c.id;
        EXPECT_NE(std::prev(it)->find(std::string("Pedido: ") + c.id), std::string::npos) << c.id << ": " << *std::prev(it);
    }
}

TEST_F(EnvioTiktok, WarehouseListSavedTwiceAddsNothing)
{
    // Warehouse W1 has option D1 (carriers 7117 and 7118) and D2 (7117). The return warehouse W2
    // has no options. nomeOpcao names D1.
    auto armazens = [](const char* nomeOpcao) {
        return Json::array({Json{{"id", "W1"}, {"name", "Franca"}, {"type", "SALES_WAREHOUSE"},
                                 {"delivery_options",
                                  Json::array({Json{{"id", "D1"}, {"name", nomeOpcao}, {"type", "STANDARD"},
                                                    {"shipping_providers", Json::array({Json{{"id", "7117"}, {"name", "J&T"}},
                                                                                        Json{{"id", "7118"}, {"name", "Correios"}}})}},
                                              Json{{"id", "D2"}, {"name", "Expressa"}, {"type", "EXPRESS"},
                                                   {"shipping_providers", Json::array({Json{{"id", "7117"}, {"name", "J&T"}}})}}})}},
                            Json{{"id", "W2"}, {"name", "Retorno"}, {"type", "RETURN_WAREHOUSE"}, {"delivery_options", Json::array()}}});
    };
    sb->setCollection("armazens_tiktok", armazens("Padrão"));
    EXPECT_EQ(motor().ListaArmazem(), "ok");
    // The second save renames D1 only.
    sb->setCollection("armazens_tiktok", armazens("Padrão Nacional"));
    EXPECT_EQ(motor().ListaArmazem(), "ok");
    // Two warehouses and two options after two saves, so the repeat added no rows.
    EXPECT_EQ(contar(att, "select count(*) from E_ARMAZEM where ID_PERFIL_INTEGRACAO_AR = 3"), 2);
    EXPECT_EQ(contar(att, "select count(*) from E_ARMAZEM_OPCAO_ENTREGA"), 2);
    // One carrier under each option it serves.
    EXPECT_EQ(contar(att, "select count(*) from E_ARMAZEM_OPCAO_ENT_TRANSP"), 3);
    auto opcao = consultar(att, "select DESCRICAO_AE, TIPO_AE from E_ARMAZEM_OPCAO_ENTREGA where ID_OPCAO_ENTREGA_AE = 'D1'");
    // D1 holds the newer name from the second save.
    EXPECT_EQ(opcao.at(0)[0].asString(), "Padrão Nacional");
    EXPECT_EQ(opcao.at(0)[1].asString(), "STANDARD");
    EXPECT_EQ(consultar(att, "select TIPO_AR from E_ARMAZEM where COD_ARMAZEM_AR = 'W2'").at(0)[0].asString(), "RETURN_WAREHOUSE");

    // A delivery option list that cannot be read saves nothing.
    sb->setCollection("armazens_tiktok", Json::array({Json{{"id", "W3"}, {"name", "Novo"}, {"type", "SALES_WAREHOUSE"}}}));
    // The delivery option reply for the new warehouse W3 is not JSON.
    sandbox::Fault falha;
    falha.path = "/norvikmp/index.php/armazem/opcao_entrega";
    falha.kind = sandbox::FaultKind::NonJson;
    sb->fault(falha);
    // The failure is thrown out of ListaArmazem, and W3 is not saved.
    EXPECT_THROW(motor().ListaArmazem(), std::runtime_error);
    EXPECT_EQ(contar(att, "select count(*) from E_ARMAZEM where COD_ARMAZEM_AR = 'W3'"), 0);
}

struct EnvioShein : EnvioShopee {
    EnvioShein()
    {
        perfil_ = AmbienteServicos::kShein;
        integrador_ = kShein;
    }
    /// A paid Shein order, invoiced in the ERP, served with 'envio' merged
    /// into its state.
    std::string pedidoShein(const std::string& sn, const std::string& pv, Json envio = Json::object())
    {
        // Staged with Shein status "1" and invoiced by branch 1.
        const std::string chave = encenar(sn, pv, true, 1, "1");
        // The default state: status "1", invoiceStatus "1", printOrderStatus "0".
        Json estado = {{"orderNo", sn}, {"orderStatus", "1"}, {"invoiceStatus", "1"}, {"printOrderStatus", "0"}};
        estado.update(envio);
        sb->append("envio_shein", estado);
        return chave;
    }
};

TEST_F(EnvioShein, InvoiceLabelAndSchedulingCarryAnOrderToDispatch)
{
    // SH1 is accepted with a normal reply, SHVAZIA with an empty one, and SHRECUSA is refused.
    const std::string chave = pedidoShein("SH1", "EC000101");
    pedidoShein("SHVAZIA", "EC000102", {{"upload_resposta", "vazia"}});
    pedidoShein("SHRECUSA", "EC000103", {{"upload_erro", "Nota fiscal com CNPJ divergente."}});
    auto r = rodar("Enviar Dados NFe", &TIntegracao::EnviarNFeECommerce);
    EXPECT_EQ(r["SH1"], "Dados da NFe enviados.");
    // An empty reply is how Shein accepts some uploads.
    EXPECT_EQ(r["SHVAZIA"], "Dados da NFe enviados.");
    EXPECT_EQ(r["SHRECUSA"], "Erro ao enviar os dados da NFe: Nota fiscal com CNPJ divergente.");
    EXPECT_EQ(linha("SH1")["CHAVE_NFE_PE"].asString(), chave);
    // The refused order stays unsent.
    EXPECT_NE(linha("SHRECUSA")["NF_ENVIADA_PE"].asString(), "S");
    // SH1 and SHVAZIA were recorded as sent.
    EXPECT_EQ(sb->collection("notas_enviadas").size(), 2u);

    // Shein has the labels of the invoiced orders ready: the refresh gives
    // their packages, and each PDF label is stored.
    r = rodar("Atualizar Rastreio", &TIntegracao::AtualizarRastreioECommerce);
    for (const char* sn : {"SH1", "SHVAZIA"}) {
        // Both invoiced orders get tracking "SHP" + order, status "2" and a stored PDF label.
        EXPECT_EQ(r[sn], " Etiqueta salva.") << sn;
        db::Row l = linha(sn);
        EXPECT_EQ(l["TRACKING_NUMBER_PE"].asString(), std::string("SHP") + sn);
        EXPECT_EQ(l["ETIQ_STATUS_PE"].asString(), "READY");
        EXPECT_EQ(l["ETIQ_TIPO_PE"].asString(), "PDF");
        EXPECT_EQ(l["STATUS_ECOMMERCE_PE"].asString(), "2");
        const db::Bytes b = l["ETIQ_CONTEUDO_PE"].asBytes();
        EXPECT_EQ(std::string(b.begin(), b.end()).rfind("%PDF-", 0), 0u);
    }
    // The refused order gets no outcome text and no label.
    EXPECT_EQ(r["SHRECUSA"], "");
    EXPECT_TRUE(linha("SHRECUSA")["ETIQ_CONTEUDO_PE"].isNull());

    // Scheduling takes only the two orders with labels.
    r = rodar("Agendar Envio", &TIntegracao::AgendarEnvioEcommerce);
    EXPECT_EQ(r.size(), 2u);
    EXPECT_EQ(r["SH1"], " Envio agendado.");
    // A scheduled order moves to status "7".
    EXPECT_EQ(linha("SH1")["STATUS_ECOMMERCE_PE"].asString(), "7");
    Json agendados = sb->collection("envios_agendados");
    ASSERT_EQ(agendados.size(), 2u);
    // The request carries the order and its tracking codes as express numbers.
    EXPECT_EQ(agendados[0]["pedido"].dump(), R"({"orderNo":"SH1","expressNos":["SHPSH1"]})");
}

TEST_F(EnvioShein, StatusRefreshCancelsWithoutInvoiceAndTakesTheGoodsIds)
{
    // SHCANC is invoiced; both orders are cancelled (status "6") at Shein.
    pedidoShein("SHCANC", "EC000121", {{"orderStatus", "6"}});
    // SHCANCSEM has no invoice, and its Shein state lists one goods entry.
    encenar("SHCANCSEM", "EC000122", false, 1, "1");
    sb->append("envio_shein", {{"orderNo", "SHCANCSEM"}, {"orderStatus", "6"}, {"invoiceStatus", "1"},
                               {"orderGoodsInfoList", Json::array({Json{{"goodsId", "G9001"}, {"sellerSku", "1001-001-39"},
                                                                        {"skuCode", "I0001"}, {"spuName", "sw0001"}}})}});
    // A staged item whose SKU matches sellerSku, with ITEM_ID 'sw0001'. The refresh replaces the
    // ITEM_ID with goodsId.
    att.executeImmediate("insert into E_PEDIDOS_ITENS (ID_PI, ID_PEDIDOS_PI, SKU_PI, COD_VARIACAO_PI, ITEM_ID_PI, QTDE_PI, "
                         "PRECO_PI, PRECO_ORIGINAL_PI, STATUS_PI) values (gen_id(ID_E_PEDIDOS_ITENS, 1), (select ID_PE from E_PEDIDOS where "
                         "NUM_PEDIDO_PE = 'SHCANCSEM'), '1001-001-39', 'I0001', 'sw0001', 1, 10, 10, 'A')");
    // Refreshed twice, so the single LOG entry shows the cancellation was not repeated.
    for (int vez = 0; vez < 2; ++vez) {
        db::MemDataSet ds = motor().AbrirPedidosPosVenda("");
        fulfilment::TPedidosPosVenda p(*dm, ds, false);
        ASSERT_TRUE(dynamic_cast<marketplaces::TShein&>(*motor().Adaptador()).ConsultarStatusShein(p));
    }
    // The invoiced order's ERP line is not cancelled.
    EXPECT_EQ(consultar(att, "select STATUS_IT from ITENSPV where PEDIDO_IT = 'EC000121'").at(0)[0].asString(), "");
    EXPECT_EQ(consultar(att, "select STATUS_IT from ITENSPV where PEDIDO_IT = 'EC000122'").at(0)[0].asString(), "C");
    EXPECT_EQ(contar(att, "select count(*) from LOG where CHAVE_LG = 'EC000122' and CAMPO_LG = 'CANCELADO'"), 1);
    EXPECT_EQ(linha("SHCANCSEM")["STATUS_ECOMMERCE_PE"].asString(), "6");
    // The staged item now carries Shein's goodsId.
    EXPECT_EQ(consultar(att, "select ITEM_ID_PI from E_PEDIDOS_ITENS where SKU_PI = '1001-001-39'").at(0)[0].asString(), "G9001");
}

TEST_F(EnvioShein, SchedulingAnswersEachPackage)
{
    // The state of an order ready to schedule: status "2", invoice "2", label printed.
    Json pronto = {{"orderStatus", "2"}, {"invoiceStatus", "2"}, {"printOrderStatus", "1"}};
    struct Caso {
        const char* sn;
        Json info;  // the reply's per-package answers; null: an empty list
        const char* resultado;
        const char* status;
    };
    // AGUM gets an empty list and is scheduled. AGDOIS has one failing and one good package,
    // giving both texts and status "7". AGERRO has only a failure and stays at "2".
    const Caso casos[] = {
        {"AGUM", nullptr, " Envio agendado.", "7"},
        {"AGDOIS", Json::array({Json{{"packageNo", "P1"}, {"errorMessage", "Pacote já coletado."}}, Json{{"packageNo", "P2"}}}),
         " Erro ao agendar envio: Pacote já coletado. Envio agendado.", "7"},
        {"AGERRO", Json::array({Json{{"packageNo", "P1"}, {"errorMessage", "Janela de coleta encerrada."}}}),
         " Erro ao agendar envio: Janela de coleta encerrada.", "2"},
    };
    // ERP orders EC000111 to EC000113.
    int pv = 110;
    for (const Caso& c : casos) {
        Json estado = pronto;
        estado["packageNo"] = std::string("PK") + c.sn;
        // A null info leaves 'agendar_info' absent from the state.
        if (!c.info.is_null()) estado["agendar_info"] = c.info;
        pedidoShein(c.sn, "EC000" + std::to_string(++pv), estado);
        // Puts each row where scheduling selects it: status "2", label READY, tracking PK<sn>.
        att.executeImmediate(std::string("update E_PEDIDOS set STATUS_ECOMMERCE_PE = '2', ETIQ_STATUS_PE = 'READY', "
                                         "TRACKING_NUMBER_PE = 'PK") + c.sn + "' where NUM_PEDIDO_PE = '" + c.sn + "'");
    }
    auto r = rodar("Agendar Envio", &TIntegracao::AgendarEnvioEcommerce);
    for (const Caso& c : casos) {
        EXPECT_EQ(r[c.sn], c.resultado) << c.sn;
        EXPECT_EQ(linha(c.sn)["STATUS_ECOMMERCE_PE"].asString(), c.status) << c.sn;
    }
    // Scheduled once: the next run's selection no longer takes them.
    r = rodar("Agendar Envio", &TIntegracao::AgendarEnvioEcommerce);
    // Only AGERRO, whose one package failed, is taken again.
    EXPECT_EQ(r.size(), 1u);
    EXPECT_EQ(r.count("AGERRO"), 1u);
}

}  // namespace

namespace {

struct EnvioML : EnvioShopee {
    EnvioML()
    {
        perfil_ = AmbienteServicos::kML;
        integrador_ = kMercadoLivre;
    }
    /// A Mercado Livre order invoiced in the ERP, shipped by 'envio' (served
    /// as its shipment "SHIP" + number).
    std::string pedidoML(const std::string& numero, const std::string& pv, Json envio)
    {
        // Staged with status "paid" and invoiced by branch 1.
        const std::string chave = encenar(numero, pv, true, 1, "paid");
        // Label status NEW; the shipment id "SHIP" + numero is kept in PRIM_COD_CLASS_DEST_PE.
        att.executeImmediate("update E_PEDIDOS set ETIQ_STATUS_PE = 'NEW', PRIM_COD_CLASS_DEST_PE = 'SHIP" + numero +
                             "' where NUM_PEDIDO_PE = '" + numero + "'");
        // The default shipment: ready to ship, invoice pending, drop-off, tracking "ML" + numero.
        Json estado = {{"id", "SHIP" + numero}, {"pedido", numero}, {"status", "ready_to_ship"},
                       {"substatus", "invoice_pending"}, {"logistic_type", "drop_off"}, {"tracking_number", "ML" + numero}};
        // Only an object envio is merged, so pedidoML(..., {}) uses the defaults.
        if (envio.is_object()) estado.update(envio);
        sb->append("envios_ml", estado);
        return chave;
    }
};

TEST_F(EnvioML, InvoiceIsSentOnlyWhereMercadoLivreHoldsNone)
{
    const std::string chaveML = chaveNFe(901), chaveDoc = chaveNFe(902);
    // MLCHAVE already has a key at Mercado Livre.
    pedidoML("MLCHAVE", "EC000201", {{"fiscal_key", chaveML}});
    pedidoML("MLDOC", "EC000202", {});
    // MLDOC has a fiscal document at Mercado Livre whose filename carries chaveDoc.
    sb->append("documentos_ml", {{"pack_id", "MLDOC"}, {"id", "FD77"}, {"file_type", "application/xml"},
                                 {"filename", chaveDoc + "-NFe-protocolo.xml"}});
    // MLPACK and the cross-docking MLCROSS hold no invoice there. MLESPERA, drop-off at a hub, is
    // waiting.
    const std::string chavePack = pedidoML("MLPACK", "EC000203", {});
    const std::string chaveCross = pedidoML("MLCROSS", "EC000204", {{"logistic_type", "cross_docking"}});
    pedidoML("MLESPERA", "EC000205", {{"logistic_type", "xd_drop_off"}, {"substatus", "in_hub"}});

    auto r = rodar("Enviar Dados NFe", &TIntegracao::EnviarNFeECommerce);
    struct Caso {
        const char* numero;
        const char* resultado;
        std::string chave;  // stored in the row; empty: not sent
    };
    const Caso casos[] = {{"MLCHAVE", "Dados da NFe enviados.", chaveML},
                          {"MLDOC", "Dados da NFe enviados.", chaveDoc},
                          {"MLPACK", "Dados da NFe enviados.", chavePack},
                          {"MLCROSS", "Dados da NFe enviados.", chaveCross},
                          {"MLESPERA", "Pedido não autorizado para o Envio de Nota Fiscal.", ""}};
    for (const Caso& c : casos) {
        EXPECT_EQ(r[c.numero], c.resultado) << c.numero;
        db::Row l = linha(c.numero);
        // A row is marked sent exactly when a key is expected.
        EXPECT_EQ(l["NF_ENVIADA_PE"].asString() == "S", !c.chave.empty()) << c.numero;
        // Orders with an invoice at Mercado Livre take that key; uploaded orders take the ERP
        // invoice's key.
        EXPECT_EQ(l["CHAVE_NFE_PE"].asString(), c.chave) << c.numero;
    }
    // Only the two without an invoice at Mercado Livre were uploaded: the
    // pack's fiscal document (multipart) and the cross-docking shipment's XML.
    Json notas = sb->collection("notas_enviadas");
    ASSERT_EQ(notas.size(), 2u);
    std::map<std::string, std::string> enviadas;
    for (const Json& n : notas) enviadas[n["order_sn"].get<std::string>()] = n["chave"].get<std::string>();
    EXPECT_EQ(enviadas["MLPACK"], chavePack);
    EXPECT_EQ(enviadas["MLCROSS"], chaveCross);
    // The pack's XML is copied under XmlMP before upload.
    EXPECT_TRUE(fs::exists(inst.pasta / "XmlMP" / (chavePack + "-NFe-protocolo.xml")));
}

TEST_F(EnvioML, KeyImportTakesOnlyWhatMercadoLivreHolds)
{
    const std::string chave = chaveNFe(921);
    pedidoML("MLIMP1", "EC000221", {{"fiscal_key", chave}});
    pedidoML("MLIMP2", "EC000222", {});
    db::MemDataSet cds;
    // The search for Mercado Livre orders to import finds both staged orders.
    fulfilment::PesquisarPedidosImportarDadosNFe(*dm, cds, AmbienteServicos::kML, "", "N", std::nullopt, std::nullopt);
    ASSERT_EQ(cds.rowCount(), 2);
    // Import takes only keys Mercado Livre already holds and uploads nothing.
    motor().ImportarDadosNFeECommerce(cds);
    EXPECT_EQ(linha("MLIMP1")["NF_ENVIADA_PE"].asString(), "S");
    EXPECT_EQ(linha("MLIMP1")["CHAVE_NFE_PE"].asString(), chave);
    // MLIMP2 holds no key there, so it stays unsent.
    EXPECT_NE(linha("MLIMP2")["NF_ENVIADA_PE"].asString(), "S");
    EXPECT_TRUE(sb->collection("notas_enviadas").empty());
}

TEST_F(EnvioML, ShipmentRefreshStoresTrackingAndTheTextLabel)
{
    // The buffering date carries a -03:00 offset.
    pedidoML("MLETQ", "EC000211",
             {{"substatus", "ready_to_print"}, {"tracking_number", "MLBR123"},
              {"shipping_option", {{"buffering", {{"date", "2026-11-21T10:30:15.000-03:00"}}}}}});
    // PACK9 names the saved text label file.
    att.executeImmediate("update E_PEDIDOS set SEG_COD_CLASS_DEST_PE = 'PACK9' where NUM_PEDIDO_PE = 'MLETQ'");
    // A pending, buffered shipment has no label yet.
    pedidoML("MLCEDO", "EC000212", {{"status", "pending"}, {"substatus", "buffered"}});
    // Its label download answers 403.
    pedidoML("MLERRO", "EC000213", {{"substatus", "ready_to_print"}, {"etiqueta_erro", 403}});

    auto r = rodar("Atualizar Rastreio", &TIntegracao::AtualizarRastreioECommerce);
    EXPECT_EQ(r["MLETQ"], " Rastreio atualizado com sucesso. Etiqueta salva.");
    db::Row l = linha("MLETQ");
    EXPECT_EQ(l["TRACKING_NUMBER_PE"].asString(), "MLBR123");
    // The carrier name stored is the shipment's logistic type.
    EXPECT_EQ(l["TRANSP_NOME_PE"].asString(), "drop_off");
    EXPECT_EQ(l["STATUS_ECOMMERCE_PE"].asString(), "ready_to_ship");
    // Read at its fixed positions, without a zone conversion.
    EXPECT_EQ(l["ENVIAR_APARTIR_PE"].asTimestamp(), db::Timestamp::parse("2026-11-21 10:30:15"));
    // The label status becomes "printed" and the ZPL text is stored.
    EXPECT_EQ(l["ETIQ_STATUS_PE"].asString(), "printed");
    EXPECT_EQ(l["ETIQ_TIPO_PE"].asString(), "ZPL");
    const db::Bytes b = l["ETIQ_CONTEUDO_PE"].asBytes();
    EXPECT_EQ(std::string(b.begin(), b.end()), "^XA^FO40,40^A0N,40,40^FDML MLBR123^FS^XZ");
    EXPECT_TRUE(fs::exists(inst.pasta / "EtiqMP" / "PACK9.txt"));

    EXPECT_EQ(r["MLCEDO"], " Rastreio atualizado com sucesso.");
    // Tracking is updated, but no label is stored.
    EXPECT_TRUE(linha("MLCEDO")["ETIQ_CONTEUDO_PE"].isNull());
    EXPECT_EQ(r["MLERRO"], " Rastreio atualizado com sucesso. Erro ao salvar a etiqueta.");
    // The error reaches the operator through the sink, not a box of its own.
    EXPECT_TRUE(std::any_of(sink.mensagens.begin(), sink.mensagens.end(), [](const auto& m) {
        return m.texto.find("Erro ao fazer o Download da Etiqueta de Envio.") != std::string::npos;
    }));
}

}  // namespace

namespace {

TEST_F(EnvioShopee, ItemsUnderAConvertedLabelAreListedUpToFive)
{
    // Profile row 1 asks for PDF labels with the item list.
    att.executeImmediate("update E_PERFIL_INTEGRACAO set ETIQ_TIPO_PI = 'PDF_ITENS' where ID_PI = 1");
    // One stock item, 9901, backs every invoice line in this test.
    att.executeImmediate("insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI) values "
                         "(9901, '1001-001-39', '1001', '001', '39')");
    struct Caso {
        const char* sn;
        int linhas;
        const char* tipo;
    };
    const Caso casos[] = {{"ITENS3", 3, "ZPLI"}, {"ITENS6", 6, "ZPL"}};
    int pv = 300;
    for (const Caso& c : casos) {
        // ERP orders EC000301 and EC000302, with ready labels.
        const std::string chave = pedido(c.sn, "EC000" + std::to_string(++pv), true,
                                         {{"order_status", "PROCESSED"}, {"tracking_number", std::string("BR") + c.sn},
                                          {"label_status", "READY"}});
        // The key in the staged row is how ItensEtiqueta reaches the invoice lines.
        att.executeImmediate("update E_PEDIDOS set CHAVE_NFE_PE = '" + chave + "' where NUM_PEDIDO_PE = '" + c.sn + "'");
        // proximaNota still holds the number pedido() just used, so this is this order's invoice
        // (101, then 102).
        const std::string docto = std::to_string(proximaNota);
        // Line i has quantity i, price 10 and a description with quotes inside.
        for (int i = 1; i <= c.linhas; ++i)
            att.executeImmediate("insert into ITENSNS (FILIAL_SA, DOCTO_SA, SERIE_SA, ITEM_SA, ID_PROD_ITEM_ESTOQUE_SA, "
                                 "DESC_SA, CFOP_SA, QTDE_SA, PRECO_SA) values (1, '" + docto + "', '1', '00" +
                                 std::to_string(i) + "', 9901, 'TENIS \"CORRIDA\" " + std::to_string(i) + "', '5102', " +
                                 std::to_string(i) + ", 10)");
        const std::int64_t id = linha(c.sn)["ID_PE"].asInt();
        // The item list of the label, found from the staged row's id and the profile.
        const auto itens = fulfilment::ItensEtiqueta(att, id, AmbienteServicos::kShopee);
        ASSERT_EQ(itens.size(), std::size_t(c.linhas));
        // Round-tripped through dump() and parse(), so the check reads what the converter would
        // read as text.
        const Json cfg = Json::parse(fulfilment::ConfiguracaoConversor(fulfilment::NomeEtiqueta(c.sn, id), itens).dump());
        // The converter reads "<sn>-<id>.pdf".
        EXPECT_EQ(cfg["file"]["from"], std::string(c.sn) + "-" + std::to_string(id) + ".pdf");
        // Past five lines the list is not printed: no columns, no lines.
        EXPECT_EQ(cfg["produtos"].contains("columns"), c.linhas <= 5) << c.sn;
        EXPECT_EQ(cfg["produtos"].contains("itens"), c.linhas <= 5) << c.sn;
        if (c.linhas <= 5) {
            // Each product is the stock code, " - ", then the description with its quotes kept.
            EXPECT_EQ(cfg["produtos"]["itens"][0]["produto"], "1001-001-39 - TENIS \"CORRIDA\" 1");
            // The third line's quantity is read back as the number 3.
            EXPECT_EQ(cfg["produtos"]["itens"][2]["quantidade"], 3.0);
        }
    }
    conversorAchavel(true);
    // The real run converts both labels.
    auto r = rodar("Atualizar Rastreio", &TIntegracao::AtualizarRastreioECommerce);
    for (const Caso& c : casos) {
        // Three lines give ZPLI, six give ZPL.
        EXPECT_EQ(linha(c.sn)["ETIQ_TIPO_PE"].asString(), c.tipo) << r[c.sn];
        // The downloaded PDF is kept under EtiqMP in each case.
        EXPECT_TRUE(fs::exists(inst.pasta / "EtiqMP" / (std::string(c.sn) + "-" + linha(c.sn)["ID_PE"].asString() + ".pdf")));
    }
    for (const auto& q : sb->requests())
        if (q.path.find("pedido/etiqueta") != std::string::npos) {
            // The label is asked for as a normal waybill here too.
            EXPECT_NE(q.body.find("NORMAL_AIR_WAYBILL"), std::string::npos);
        }
}

}  // namespace
