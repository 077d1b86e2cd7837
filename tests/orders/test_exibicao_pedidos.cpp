// How staged orders read on the orders screen: status texts, label states,
// the invoice number of an access key, the error colour, the presets of the
// operations, the label-type check and the operation list per marketplace.

#include "engine/Adaptador.h"
#include "engine/ServicoPedidos.h"
#include "orders/core/ExibicaoPedidos.h"
#include "orders/core/OperacoesPedidos.h"
#include "orders/core/Pedidos.h"
#include "orders/core/PesquisaPedidos.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace nmp;
using namespace nmp::orders;

namespace {

// Checks the orders screen's display and query helpers against the traits that
// engine::tracosMarketplace returns for each integrator number declared here. The same numbers
// also serve as profile ids when the service's operation lists are asked for. Most tests are
// tables of cases run in a loop, and each expectation streams the case's key so a failure names
// its row. The last tests read the SQL lines that TdmPedidos::SQLPedidos and MontarPesquisa build,
// checking which status conditions go in as literal text and which operator values travel as bound
// parameters.
constexpr int kSkyHub = 1, kML = 2, kShopee = 3, kShein = 4, kTikTok = 5;

// An empty expected text means the marketplace has no wording for that code. The same "2" reads as
// a Shein state and as nothing for Shopee, so the lookup goes through the traits and not through
// the code alone. Mercado Livre's "cancelled" and Shopee's "Cancelled" both land on the same text.
TEST(ExibicaoPedidos, StatusDoMarketplaceEmPortugues)
{
    struct Caso {
        const char* status;
        int integrador;
        const char* texto;
    } casos[] = {
        {"2", kShein, "A ser enviado"},
        {"9", kShein, "Rejeitado"},
        {"2", kShopee, ""},  // the Shein numbers mean nothing elsewhere
        {"cancelled", kML, "Cancelado"},
        {"Cancelled", kShopee, "Cancelado"},
        {"full", kShopee, "Fulfilled by Shopee"},
        {"READY_TO_SHIP", kShopee, "Pronto para Envio"},
        {"ready_to_ship", kShopee, ""},  // exact comparison outside CANCELLED and FULL
        {"paid", kML, "Creditado"},
        {"AWAITING_COLLECTION", kTikTok, "Aguardando Coleta"},
        {"COMPLETED", kTikTok, "Completo"},
        {"", kShopee, ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(StatusECommerceBR(c.status, engine::tracosMarketplace(c.integrador)), c.texto)
            << c.status << " / " << c.integrador;
}

// The label text depends on the marketplace, the label status and whether the label content is
// already stored: a ready label reads "Pronto" once stored and "Baixar" before. "printed" has a
// text for Mercado Livre but none for Shopee, and TikTok and SkyHub give no text for "NEW".
TEST(ExibicaoPedidos, EstadoDaEtiquetaPorMarketplace)
{
    struct Caso {
        int integrador;
        const char* status;
        bool gravada;
        const char* texto;
    } casos[] = {
        {kML, "ready_to_ship", true, "Pronto"},  {kML, "ready_to_ship", false, "Baixar"},
        {kML, "printed", false, "Impressa"},     {kShopee, "READY", true, "Pronto"},
        {kShopee, "READY", false, "Baixar"},     {kShein, "CANT_PRINT", false, "Sem Impressão"},
        {kShopee, "printed", false, ""},         {kTikTok, "NEW", false, ""},
        {kSkyHub, "NEW", false, ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(EtiqStatusDesc(engine::tracosMarketplace(c.integrador), c.status, c.gravada), c.texto)
            << c.integrador << " " << c.status;
    // Label type codes are matched exactly: the uppercase code has a description, and the
    // lowercase one gets an empty string.
    EXPECT_EQ(EtiqTipoDesc("ZPLI"), "ZPL com Itens");
    EXPECT_EQ(EtiqTipoDesc("zpl"), "");
    const auto& shopee = engine::tracosMarketplace(kShopee);
    // Logistics states and cancel reasons are read through the Shopee traits. The reason is
    // translated as a whole sentence, and the expected text keeps its trailing space; an unknown
    // reason yields an empty string rather than the reason echoed back.
    EXPECT_EQ(LogisticStatusDesc(shopee, "LOGISTICS_PICKUP_RETRY"), "Nova tentativa de coleta");
    EXPECT_EQ(MotivoCancelamentoDesc(shopee, "You are unable to place order at the moment."),
              "Você não pode fazer o pedido no momento ");
    EXPECT_EQ(MotivoCancelamentoDesc(shopee, "Something new"), "");
}

TEST(ExibicaoPedidos, NotaFiscalDaChaveDeAcesso)
{
    const std::string chave = "35261234861725000196550010000123451000123458";
    // An access key has 44 characters, so a mistyped literal fails here and not inside the
    // extraction.
    ASSERT_EQ(chave.size(), 44u);
    // With a key present, the stored number "999" is ignored and the nine-digit invoice number
    // carried inside the key is shown with its leading zeros; with no key, the stored number comes
    // back unchanged.
    EXPECT_EQ(NotaFiscalExibida(chave, "999"), "000012345");
    EXPECT_EQ(NotaFiscalExibida("", "4711"), "4711");
}

// Traced through the cases: the sales-order marker "FULL" is an error until the marketplace status
// is COMPLETED, "SKUINV" is an error, the import-error result is an error, and a cancelled status
// turns even a success result into an error. Blank text, label notes and customer-update notes
// leave the row normal.
TEST(ExibicaoPedidos, CorDaLinha)
{
    struct Caso {
        const char* resultado;
        const char* pedVenda;
        const char* status;
        TCorPedido cor;
    } casos[] = {
        {"", "FULL", "READY_TO_SHIP", TCorPedido::Erro},
        {"", "FULL", "COMPLETED", TCorPedido::Completo},
        {"", "SKUINV", "", TCorPedido::Erro},
        {"", "EC000123", "", TCorPedido::Normal},
        {"Pedido importado com sucesso.", "EC000123", "READY_TO_SHIP", TCorPedido::Normal},
        {"Erro ao importar o pedido. Item com SKU inválido.", "", "", TCorPedido::Erro},
        {"  ", "", "", TCorPedido::Normal},
        {"Status Etiqueta: READY", "", "", TCorPedido::Normal},
        {"Dados do Cliente Atualizado. Endereço: Rua A, 1", "EC1", "", TCorPedido::Normal},
        {"Pedido importado com sucesso.", "EC1", "CANCELLED", TCorPedido::Erro},
    };
    for (const auto& c : casos)
        EXPECT_EQ(CorPedido(c.resultado, c.pedVenda, c.status), c.cor) << c.resultado << " | " << c.pedVenda;
}

TEST(ExibicaoPedidos, FiltrosQueCadaAcaoPreenche)
{
    struct Caso {
        const char* acao;
        int integrador;
        const char* nfe;
        const char* situacao;
        bool nfeHabilitado, executar;
    } casos[] = {
        {"Filtrar Pedidos", kShopee, "Todos", "*", false, false},
        {"Enviar Dados NFe", kShopee, "Não", "F", true, true},
        {"Gerar Rastreio", kTikTok, "Sim", "*", false, true},
        {"Atualizar Rastreio", kShein, "Sim", "*", false, true},
        {"Atualizar Rastreio", kML, "Todos", "*", false, true},
        {"Atualizar Dados Cliente", kShopee, "Todos", "*", false, true},
    };
    for (const auto& c : casos) {
        const TPresetOperacao p = PresetOperacao(c.acao, engine::tracosMarketplace(c.integrador));
        EXPECT_EQ(p.nfeEnviada, c.nfe) << c.acao;
        EXPECT_EQ(p.situacaoKVR, c.situacao) << c.acao;
        EXPECT_EQ(p.nfeEnviadaHabilitado, c.nfeHabilitado) << c.acao;
        EXPECT_EQ(p.executarHabilitado, c.executar) << c.acao;
    }
}

// Under the tracking update, each marketplace accepts its own label types: Mercado Livre takes ZPL
// and PDF but not the thermal waybill, Shopee the reverse. TikTok and SkyHub accept any type, an
// empty one included.
TEST(ExibicaoPedidos, TipoDeEtiquetaDoAtualizarRastreio)
{
    struct Caso {
        int integrador;
        const char* tipo;
        bool aceito;
    } casos[] = {
        {kML, "THERMAL_AIR_WAYBILL", false}, {kML, "ZPL", true},         {kML, "PDF", true},
        {kShopee, "THERMAL_AIR_WAYBILL", true}, {kShopee, "ZPL", false},  {kShein, "PDF_ITENS", true},
        {kShein, "ZPL", false},              {kTikTok, "QUALQUER", true}, {kSkyHub, "", true},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TipoEtiquetaAceito("Atualizar Rastreio", engine::tracosMarketplace(c.integrador), c.tipo), c.aceito)
            << c.integrador << " " << c.tipo;
    // The type check belongs to the tracking update: the thermal type Mercado Livre refuses there
    // passes under the NFe action.
    EXPECT_TRUE(TipoEtiquetaAceito("Enviar Dados NFe", engine::tracosMarketplace(kML), "THERMAL_AIR_WAYBILL"));
}

// The integrator constants are passed here as profile ids, with the account name second. Vectors
// are compared whole, so the order of the operations is part of what is checked.
TEST(ExibicaoPedidos, AcoesDeCadaPerfil)
{
    const TServicoPedidos s = engine::servicoPedidos();
    using L = std::vector<std::string>;
    EXPECT_EQ(s.OperacoesDoPerfil(kShopee, "DEMO"), (L{"Filtrar Pedidos", "Enviar Dados NFe", "Gerar Rastreio",
                                                       "Atualizar Rastreio", "Atualizar Dados Cliente"}));
    EXPECT_EQ(s.OperacoesDoPerfil(kShein, "DEMO"),
              (L{"Filtrar Pedidos", "Enviar Dados NFe", "Atualizar Rastreio", "Agendar Envio"}));
    EXPECT_EQ(s.OperacoesDoPerfil(kML, "DEMO"), (L{"Filtrar Pedidos", "Enviar Dados NFe", "Atualizar Rastreio"}));
    EXPECT_EQ(s.OperacoesDoPerfil(kTikTok, "DEMO"),
              (L{"Filtrar Pedidos", "Enviar Dados NFe", "Gerar Rastreio", "Atualizar Rastreio"}));
    EXPECT_EQ(s.OperacoesDoPerfil(kSkyHub, "DEMO"), (L{"Filtrar Pedidos"}));
    // Clearing labels is the support account's, last, on every marketplace.
    EXPECT_EQ(s.OperacoesDoPerfil(kSkyHub, "NORVIK"), (L{"Filtrar Pedidos", "Limpar Etiqueta"}));
    EXPECT_EQ(s.OperacoesDoPerfil(kShein, "NORVIK").back(), "Limpar Etiqueta");
    for (const auto& op : s.operacoes) EXPECT_FALSE(op.textoPainel.empty()) << op.nome;

    // An operation of the support account comes last, and for him only.
    EXPECT_EQ(s.OperacoesDoPerfil(kShopee, "NORVIK"), (L{"Filtrar Pedidos", "Enviar Dados NFe", "Gerar Rastreio",
                                                         "Atualizar Rastreio", "Atualizar Dados Cliente", "Limpar Etiqueta"}));
    EXPECT_EQ(s.OperacoesDoPerfil(kSkyHub, "DEMO"), (L{"Filtrar Pedidos"}));
}

// SQLPedidos returns the query as a list of lines. The cases keep only the lines naming
// STATUS_ECOMMERCE_PE, so each operation's status condition is checked on its own. Integrator 0
// gets no status condition.
TEST(ExibicaoPedidos, TracosDeCadaMarketplace)
{
    // The statuses each operation's selection takes, as each marketplace
    // states them ("" = the operation takes every status).
    struct Caso {
        int integrador;
        const char* operacao;
        const char* linhaStatus;
    } casos[] = {
        {kShein, "Enviar Dados NFe", " AND (COALESCE(STATUS_ECOMMERCE_PE, '') IN ('1')) "},
        {kShein, "Atualizar Rastreio", " AND (COALESCE(STATUS_ECOMMERCE_PE, '') IN ('1')) "},
        {kShein, "Agendar Envio", " AND (COALESCE(STATUS_ECOMMERCE_PE, '') IN ('2')) "},
        {kShein, "Gerar Rastreio", ""},
        {kShein, "Salvar Etiquetas", ""},
        {kML, "Enviar Dados NFe", " AND (COALESCE(UPPER(STATUS_ECOMMERCE_PE), '') NOT IN ('CANCELLED', 'INVALID')) "},
        {kML, "Salvar Etiquetas",
         " AND (COALESCE(STATUS_ECOMMERCE_PE, '') NOT IN ('CANCELLED', 'COMPLETED', 'SHIPPED', 'TO_CONFIRM_RECEIVE')) "},
        {kShopee, "Gerar Rastreio",
         " AND (COALESCE(STATUS_ECOMMERCE_PE, '') NOT IN ('CANCELLED', 'COMPLETED', 'SHIPPED', 'TO_CONFIRM_RECEIVE')) "},
        {kShopee, "Agendar Envio", ""},
        {kTikTok, "Enviar Dados NFe",
         " AND (COALESCE(STATUS_ECOMMERCE_PE, '') NOT IN ('CANCELLED', 'COMPLETED', 'SHIPPED', 'TO_CONFIRM_RECEIVE')) "},
        {kTikTok, "Atualizar Dados Cliente", ""},
        {0, "Enviar Dados NFe", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.operacao) + " / " + std::to_string(c.integrador));
        std::vector<std::string> status;
        for (const auto& l : TdmPedidos::SQLPedidos(c.operacao, 7, engine::tracosMarketplace(c.integrador)))
            if (l.find("STATUS_ECOMMERCE_PE") != std::string::npos) status.push_back(l);
        // An empty expected text means no status line at all; otherwise exactly one line must
        // match, spaces included.
        EXPECT_EQ(status, *c.linhaStatus ? std::vector<std::string>{c.linhaStatus} : std::vector<std::string>{});
    }
    // Mercado Livre's shipment states end the tracking; elsewhere the ERP's label states do.
    auto rastreio = [](int integrador) {
        std::string sql;
        for (const auto& l : TdmPedidos::SQLPedidos("Atualizar Rastreio", 7, engine::tracosMarketplace(integrador)))
            sql += l;
        return sql;
    };
    // Mercado Livre's tracking selection stops at shipped or printed labels and never mentions
    // CANT_PRINT. Shopee's excludes CANT_PRINT, reading a null label status as NEW.
    EXPECT_NE(rastreio(kML).find("(E.ETIQ_STATUS_PE NOT IN ('shipped', 'printed'))"), std::string::npos);
    EXPECT_EQ(rastreio(kML).find("CANT_PRINT"), std::string::npos);
    EXPECT_NE(rastreio(kShopee).find("(COALESCE(ETIQ_STATUS_PE,'NEW') <> 'CANT_PRINT')"), std::string::npos);

    // A status of the program goes into the text as a literal, its quote doubled.
    TTracosMarketplace t;
    // A fresh traits object with one selection for one operation lets the test feed a status
    // holding a quote without touching the marketplace table.
    t.selecionar({"Agendar Envio"}, {{"A'B"}, true});
    const auto linhas = TdmPedidos::SQLPedidos("Agendar Envio", 7, t);
    const std::string esperada = " AND (COALESCE(STATUS_ECOMMERCE_PE, '') IN ('A''B')) ";
    // std::find needs the whole line to be equal, so spacing and parentheses are checked along
    // with the escaped literal.
    EXPECT_NE(std::find(linhas.begin(), linhas.end(), esperada), linhas.end());

    // The screen's lists and the items panel.
    struct Lista {
        // The logistics count includes the leading "*" entry, which is why it is 1 where a
        // marketplace has no logistics states.
        int integrador;
        std::size_t statusEcom, logistica;
        const char* primeiroStatus;
        bool armazens, vendedor;
    } listas[] = {
        {kShopee, 9, 14, "READY_TO_SHIP", false, false}, {kML, 9, 1, "confirmed", false, false},
        {kShein, 9, 1, "1", false, false},               {kTikTok, 8, 1, "ON_HOLD", true, true},
        {kSkyHub, 0, 1, "", false, false},               {0, 0, 1, "", false, false},
    };
    for (const auto& l : listas) {
        SCOPED_TRACE(l.integrador);
        const TTracosMarketplace& tr = engine::tracosMarketplace(l.integrador);
        // An ASSERT inside the loop ends the whole test on a size mismatch, so later rows go
        // unchecked.
        ASSERT_EQ(OpcoesStatusEcom(tr).size(), l.statusEcom);
        if (l.statusEcom) {
            EXPECT_EQ(OpcoesStatusEcom(tr).front().valor, l.primeiroStatus);
        }
        EXPECT_EQ(OpcoesStatusLogistica(tr).size(), l.logistica);
        // Every row expects at least one logistics option, so front() is never taken on an empty
        // list here.
        EXPECT_EQ(OpcoesStatusLogistica(tr).front().valor, "*");
        EXPECT_EQ(tr.transportadorasDosArmazens, l.armazens);
        EXPECT_EQ(tr.vendedorInformaRastreio, l.vendedor);
    }
    EXPECT_EQ(OpcoesStatusLogistica(engine::tracosMarketplace(kShopee))[10].texto, "Pronta");
}

// A default filter has no field set. A single field, a date or a label type, is enough to count as
// a restriction.
TEST(PesquisaPedidos, UmFiltroBastaENenhumEhPesquisaSemRestricao)
{
    TFiltrosPedidos f;
    EXPECT_TRUE(SemFiltro(f));
    f.ate = db::Date{2026, 12, 1};
    EXPECT_FALSE(SemFiltro(f));
    TFiltrosPedidos g;
    g.tipoEtiqueta = "ZPL";
    EXPECT_FALSE(SemFiltro(g));
}

// The order number, written as an injection attempt, and the marketplace status stay out of the
// SQL text and travel as parameters. The label state "Baixar" becomes a literal null-content
// condition and adds no parameter.
TEST(PesquisaPedidos, ValoresDoOperadorVaoComoParametros)
{
    TFiltrosPedidos f;
    f.pedido = "X' OR '1'='1";
    f.statusEcom = "READY_TO_SHIP";
    f.situacaoKVR = "F";
    f.ate = db::Date{2026, 12, 1};
    f.statusEtiqueta = "Baixar";
    const TConsultaPedidos c = MontarPesquisa({"SELECT * FROM E_PEDIDOS E WHERE 1 = 1"}, f);
    EXPECT_EQ(c.sql.find("X'"), std::string::npos);
    EXPECT_EQ(c.sql.find("READY_TO_SHIP"), std::string::npos);
    EXPECT_NE(c.sql.find("(ETIQ_CONTEUDO_PE IS NULL)"), std::string::npos);
    ASSERT_EQ(c.parametros.size(), 4u);
    EXPECT_EQ(c.parametros[0].first, "PEDIDO");
    EXPECT_EQ(c.parametros[1].first, "DATAFIM");
    // The end date is bound as the last second of that day, so orders from any time on the final
    // day are included.
    EXPECT_EQ(c.parametros[1].second.asTimestamp().toIso(), "2026-12-01 23:59:59");
}

}  // namespace
