// Listing identity on a real company database: stock items, prices, sizes,
// categories, SKU decoding, the listing table and the engine's product lists.

#include "catalogue/core/Identidade.h"
#include "engine/Integracao.h"
#include "catalogue/core/RegistrosProduto.h"
#include "support/TestInstallation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace nmp;
using namespace nmp::db;
using namespace nmp::engine;
using namespace nmp::catalogue;
using nmp::catalogue::TIdentidade;
using nmp::test::SinkGravador;
using nmp::test::TestInstalacao;

namespace {

// Runs each statement in list order on the given attachment without a transaction object of its
// own; the fixture and several tests use it to seed rows before calling the code under test.
void executar(Attachment& a, std::initializer_list<const char*> comandos)
{
    for (const char* sql : comandos) a.executeImmediate(sql);
}

// Parses decimal text so expected prices compare as Decimal values, as in "90.5" for table 3 or
// "0" for a price that is not found.
Decimal dec(const char* s) { return Decimal::parse(s); }

// One product TEN1 (sizes 33 to 40, made from 34 to 38, 36 blocked, 38
// published as "38/39") in padronizações PRE, BRA and PRETO, with stock
// items that cover every way an item may match a padronização and size.
struct Identidade : ::testing::Test {
    // Members start in declaration order, so inst and sink must stay above dm, which takes
    // inst.instalacao() and sink in its constructor; moving them below would hand dm objects that
    // are not yet built.
    TestInstalacao inst{true};
    SinkGravador sink;
    TdmPrinc dm{inst.instalacao(), sink};
    // The object under test; it reads and writes through dm's connections.
    TIdentidade id{dm};

    // Runs before every test, so each case sees the same grid, product and items.
    void SetUp() override
    {
        // Grid '22'/T1 lists sizes 33 to 40 and TEN1 cuts it from 34 to 38. The items cover exact,
        // wildcard and inactive matches: item 6 has an empty code and a padronização that is not
        // registered, and items 7 and 8 share code 'DUP' with only 8 active. A barcode row's EAN
        // is CODIGO_CB followed by DV_CB, so '789000000001' with '5' gives 7890000000015. Size
        // 37's empty published label and the block on 36 feed the size-range test.
        executar(dm.fdConKVR(), {
            "insert into TABELA (NUM_TA, COD_TA, DESC_TA) values ('22', 'T1', '33 34 35 36 37 38 39 40')",
            "insert into PRODUTO (COD_PR, DESC_PR, MARCA_PR, CATEGORIA_PR, TAMANHO_PR, TAM_INI_PR, TAM_FIM_PR) "
            "values ('TEN1', 'TENIS', '001', '111', 'T1', '34', '38')",
            "insert into PRODUTO (COD_PR, DESC_PR) values ('ABCDEFGH', 'OITO')",
            "insert into PRODUTO (COD_PR, DESC_PR) values ('P.1', 'COM PONTO')",
            "insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP) values ('TEN1', 'PRE', 'PRETO')",
            "insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP) values ('TEN1', 'BRA', 'BRANCO')",
            "insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP) values ('TEN1', 'PRETO', 'PRETO FOSCO')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (1, 'TEN1-PRE-35', 'TEN1', 'PRE', '35', 'A')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (2, 'TEN1-PRE', 'TEN1', 'PRE', '*', 'A')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (3, 'TEN1-36', 'TEN1', '*', '36', 'A')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (4, 'TEN1', 'TEN1', '*', '*', 'A')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (5, 'TEN1-PRE-37', 'TEN1', 'PRE', '37', 'I')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (6, '', 'TEN1', 'XXX', '40', 'A')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (7, 'DUP', 'TEN1', 'BRA', '39', 'I')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (8, 'DUP', 'TEN1', 'BRA', '40', 'A')",
            "insert into CODBARRA (PRODUTO_CB, PADRON_CB, TAMANHO_CB, CODIGO_CB, DV_CB) "
            "values ('TEN1', 'PRE', '35', '789000000001', '5')",
            "insert into CODBARRA (PRODUTO_CB, PADRON_CB, TAMANHO_CB, CODIGO_CB, DV_CB) "
            "values ('TEN1', 'BRA', '36', '789000000002', '2')",
            "insert into PRODUTO_TAMANHO (PROD_PT, TAM_ORIG_PT, TAM_SUBST_PT) values ('TEN1', '38', '38/39')",
            "insert into PRODUTO_TAMANHO (PROD_PT, TAM_ORIG_PT, TAM_SUBST_PT) values ('TEN1', '37', '')",
            "insert into PRODUTO_TAM_BLOQ (PRODUTO_PB, TAM_PB) values ('TEN1', '36')",
        });
    }

    // Listings of profile 10 (Shopee) and one of profile 11.
    void listagens()
    {
        // Profile 10 gets listings 100 to 106 and profile 11 gets 200. Listing 102 has a SKU but
        // NULL product and padronização and an increment of 3; 103 is empty apart from its code;
        // 104 uses the lowercase status 'active'; 106 has two variations of item 1. Variation 4
        // links item 0, and variation 5 links item 999, which has no row.
        executar(dm.fdConKVR(), {
            "insert into E_PRODUTOS (ID_EP, ID_PERFIL_INTEGRACAO_EP, COD_PRODUTO_EP, SKU_PRODUTO_EP, PRODUTO_EP, "
            "PADRONIZ_EP, STATUS_ECOMMERCE_EP, INCREMENTO_ESTOQUE_EP) values "
            "(100, 10, 'DEL-1', 'TEN1.PRE', 'TEN1', 'PRE', 'DELETED', 0)",
            "insert into E_PRODUTOS (ID_EP, ID_PERFIL_INTEGRACAO_EP, COD_PRODUTO_EP, SKU_PRODUTO_EP, PRODUTO_EP, "
            "PADRONIZ_EP, STATUS_ECOMMERCE_EP, INCREMENTO_ESTOQUE_EP) values "
            "(101, 10, 'OK-1', 'TEN1.PRE', 'TEN1', 'PRE', 'NORMAL', 0)",
            "insert into E_PRODUTOS (ID_EP, ID_PERFIL_INTEGRACAO_EP, COD_PRODUTO_EP, SKU_PRODUTO_EP, PRODUTO_EP, "
            "PADRONIZ_EP, STATUS_ECOMMERCE_EP, INCREMENTO_ESTOQUE_EP) values "
            "(102, 10, 'SKU-1', 'TEN1.BRA', NULL, NULL, 'NORMAL', 3)",
            "insert into E_PRODUTOS (ID_EP, ID_PERFIL_INTEGRACAO_EP, COD_PRODUTO_EP, SKU_PRODUTO_EP, PRODUTO_EP, "
            "PADRONIZ_EP, STATUS_ECOMMERCE_EP) values (103, 10, 'SOLTO', '', '', '', 'NORMAL')",
            "insert into E_PRODUTOS (ID_EP, ID_PERFIL_INTEGRACAO_EP, COD_PRODUTO_EP, SKU_PRODUTO_EP, PRODUTO_EP, "
            "PADRONIZ_EP, STATUS_ECOMMERCE_EP) values (104, 10, 'ML-1', 'TEN1', 'TEN1', '*', 'active')",
            "insert into E_PRODUTOS (ID_EP, ID_PERFIL_INTEGRACAO_EP, COD_PRODUTO_EP, SKU_PRODUTO_EP, PRODUTO_EP, "
            "PADRONIZ_EP, STATUS_ECOMMERCE_EP) values (105, 10, 'BAN-1', 'TEN1.PRE', 'TEN1', 'PRE', 'BANNED')",
            "insert into E_PRODUTOS (ID_EP, ID_PERFIL_INTEGRACAO_EP, COD_PRODUTO_EP, SKU_PRODUTO_EP, PRODUTO_EP, "
            "PADRONIZ_EP, STATUS_ECOMMERCE_EP) values (106, 10, 'DUP-1', 'TEN1', 'TEN1', '*', 'NORMAL')",
            "insert into E_PRODUTOS (ID_EP, ID_PERFIL_INTEGRACAO_EP, COD_PRODUTO_EP, SKU_PRODUTO_EP, PRODUTO_EP, "
            "PADRONIZ_EP, STATUS_ECOMMERCE_EP) values (200, 11, 'OUTRO', 'TEN1.PRE', 'TEN1', 'PRE', 'NORMAL')",
            // Variations: the deleted listing's comes first on purpose.
            "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
            "SKU_VARIACAO_ECOMMERCE_PV, ID_PROD_ITEM_ESTOQUE_PV) values (1, 100, 'V-DEL', 'TEN1-PRE-35', 1)",
            "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
            "SKU_VARIACAO_ECOMMERCE_PV, ID_PROD_ITEM_ESTOQUE_PV) values (2, 101, 'V-OK', 'TEN1-PRE-35', 1)",
            "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
            "SKU_VARIACAO_ECOMMERCE_PV, ID_PROD_ITEM_ESTOQUE_PV) values (3, 101, 'V-PRE', 'TEN1-PRE', 2)",
            "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
            "SKU_VARIACAO_ECOMMERCE_PV, ID_PROD_ITEM_ESTOQUE_PV) values (4, 103, 'V-ZERO', 'XPTO', 0)",
            "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
            "SKU_VARIACAO_ECOMMERCE_PV, ID_PROD_ITEM_ESTOQUE_PV) values (5, 103, 'V-GONE', 'SUMIU', 999)",
            "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
            "SKU_VARIACAO_ECOMMERCE_PV, ID_PROD_ITEM_ESTOQUE_PV) values (6, 104, 'V-ML', 'TEN1-PRE-35', 1)",
            "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
            "SKU_VARIACAO_ECOMMERCE_PV, ID_PROD_ITEM_ESTOQUE_PV) values (7, 105, 'V-BAN', 'TEN1-PRE-35', 1)",
            "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
            "SKU_VARIACAO_ECOMMERCE_PV, ID_PROD_ITEM_ESTOQUE_PV) values (8, 106, 'V-DUP-A', 'TEN1-PRE-35', 1)",
            "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
            "SKU_VARIACAO_ECOMMERCE_PV, ID_PROD_ITEM_ESTOQUE_PV) values (9, 106, 'V-DUP-B', 'TEN1-PRE-35', 1)",
            "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
            "SKU_VARIACAO_ECOMMERCE_PV, ID_PROD_ITEM_ESTOQUE_PV) values (10, 200, 'V-OUTRO', 'TEN1-PRE-35', 1)",
        });
    }

    // Reads one row in a read-only transaction it opens itself and never in a caller's; the
    // rollback test relies on this to check what remains after its own transaction is gone.
    Row linha(const std::string& sql)
    {
        Transaction tr(dm.fdConKVR(), Transaction::Mode::ReadOnly);
        Statement q(dm.fdConKVR(), sql, &tr);
        auto r = q.queryOne(tr);
        // Throws with the SQL text so a missing row fails the test with a message instead of
        // dereferencing an empty result.
        if (!r) throw std::runtime_error("sem linha: " + sql);
        return *r;
    }
};

// Builds text of n 'X' characters; the tests use it for SKUs and filter values longer than the
// columns they are compared with.
std::string longo(std::size_t n) { return std::string(n, 'X'); }

}  // namespace

// Ranks stock items for a product, padronização and size. Trace PRE/36: item 2 is (PRE,*) and item
// 3 is (*,36), and 2 is expected, so an exact padronização outranks an exact size. BRA/35 has no
// matching active item for either field and falls to item 4 (*,*).
TEST_F(Identidade, StockItemRanksExactPadronizacaoAndSizeBeforeWildcards)
{
    struct Caso {
        const char *pad, *tam;
        int idEsperado;  // 0 = none
        // Expected EAN of the chosen item; only item 1, which matches its barcode row exactly, has
        // one.
        const char* ean;
    } casos[] = {
        {"PRE", "35", 1, "7890000000015"},  // exact both, with its barcode
        {"PRE", "36", 2, ""},               // exact padronização and "*" size beat "*" padronização and exact size
        {"BRA", "36", 3, ""},               // a "*" item has no barcode even when the size has one
        {"BRA", "35", 4, ""},               // both "*"
        {"PRE", "37", 2, ""},               // the inactive exact item is never chosen
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.pad) + "/" + c.tam);
        // Returns an optional, empty when no item of the product matches.
        auto item = id.ProdItemEstoque("TEN1", c.pad, c.tam);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->ID_PI, c.idEsperado);
        // For BRA/36 a barcode row exists, yet item 3 is matched through its '*' padronização and
        // reports no EAN.
        EXPECT_EQ(item->Ean(), c.ean);
    }
    EXPECT_FALSE(id.ProdItemEstoque("NADA", "PRE", "35"));
    // SKUProduto gives the CODIGO_PI of the item the same ranking picks, and an empty string for
    // an unknown product.
    EXPECT_EQ(id.SKUProduto("TEN1", "PRE", "35"), "TEN1-PRE-35");
    EXPECT_EQ(id.SKUProduto("NADA", "PRE", "35"), "");
    // BuscaEAN reads the barcode row by product, padronização and size directly, so BRA/36 has an
    // EAN even though no BRA/36 stock item exists.
    EXPECT_EQ(id.BuscaEAN("TEN1", "BRA", "36"), "7890000000022");
    EXPECT_EQ(id.BuscaEAN("TEN1", "BRA", "35"), "");
}

// Finds a stock item by id when one is given, otherwise by SKU, and returns it with product
// columns joined in.
TEST_F(Identidade, StockItemByIdOrSku)
{
    // Id 3 is item 'TEN1-36', while the SKU names item 1; the id decides.
    auto porId = id.BuscaProdutoItemEstoque("TEN1-PRE-35", 3);  // the id wins over the SKU
    ASSERT_TRUE(porId);
    EXPECT_EQ(porId->ID_PI, 3);
    // MARCA_PR and TAMANHO_PR come from the PRODUTO row of TEN1, not from the item.
    EXPECT_EQ(porId->MARCA_PR, "001");
    EXPECT_EQ(porId->TAMANHO_PR, "T1");

    auto porSku = id.BuscaProdutoItemEstoque("TEN1-PRE-35", 0);
    ASSERT_TRUE(porSku);
    EXPECT_EQ(porSku->ID_PI, 1);
    EXPECT_EQ(porSku->PADRON_PI, "PRE");

    // Items 7 and 8 both have code 'DUP'; the inactive 7 is passed over.
    auto duplicado = id.BuscaProdutoItemEstoque("DUP", 0);
    ASSERT_TRUE(duplicado);
    EXPECT_EQ(duplicado->ID_PI, 8) << "the active item of a repeated code";

    // Item 6 has an empty CODIGO_PI, so an empty SKU must not be treated as a match.
    EXPECT_FALSE(id.BuscaProdutoItemEstoque("", 0)) << "an empty SKU must not find the item without a code";
    EXPECT_FALSE(id.BuscaProdutoItemEstoque("NAO-EXISTE", 0));
    // An id with no row does not fall back to the SKU, which is empty here anyway.
    EXPECT_FALSE(id.BuscaProdutoItemEstoque("", 999));
    // A SKU of 120 characters yields no item instead of an error.
    EXPECT_FALSE(id.BuscaProdutoItemEstoque(longo(120), 0));
}

// Price lookup by table, product, padronização and brand, with a ready-delivery mark per row. The
// unnamed columns follow the order table, product, padronização, brand, mark, price, as the
// expected cases bear out.
TEST_F(Identidade, PriceTablePrecedence)
{
    // Table 1 trace: PRE/002 skips (PRE,001) on brand and takes (PRE,*) = 110, and BRA/001 takes
    // (*,001) = 120.
    executar(dm.fdConKVR(), {
        // Table 1: one normal row of each kind.
        "insert into TABELA_PRECOS_PRODS values (1, 'TEN1', 'PRE', '001', 'N', 100)",
        "insert into TABELA_PRECOS_PRODS values (1, 'TEN1', 'PRE', '*', 'N', 110)",
        "insert into TABELA_PRECOS_PRODS values (1, 'TEN1', '*', '001', 'N', 120)",
        "insert into TABELA_PRECOS_PRODS values (1, 'TEN1', '*', '*', 'N', 130)",
        // Table 2: the padronização row with any brand against the exact brand.
        "insert into TABELA_PRECOS_PRODS values (2, 'TEN1', '*', '001', 'N', 120)",
        "insert into TABELA_PRECOS_PRODS values (2, 'TEN1', 'PRE', '*', 'N', 110)",
        // Table 3: the vaguest ready-delivery row against the most exact other.
        "insert into TABELA_PRECOS_PRODS values (3, 'TEN1', 'PRE', '001', 'N', 100)",
        "insert into TABELA_PRECOS_PRODS values (3, 'TEN1', '*', '*', 'S', 90.5)",
        // Table 4: no mark counts as not ready; table 5: an unknown mark is neither.
        "insert into TABELA_PRECOS_PRODS values (4, 'TEN1', '*', '*', NULL, 55)",
        "insert into TABELA_PRECOS_PRODS values (5, 'TEN1', '*', '*', 'X', 77)",
    });
    struct Caso {
        int tabela;
        const char *pad, *marca, *preco;
    } casos[] = {
        {1, "PRE", "001", "100"}, {1, "PRE", "002", "110"}, {1, "BRA", "001", "120"}, {1, "BRA", "002", "130"},
        {2, "PRE", "001", "110"}, {3, "PRE", "001", "90.5"}, {4, "PRE", "001", "55"},   {5, "PRE", "001", "0"},
        {9, "PRE", "001", "0"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.tabela) + " " + c.pad + "/" + c.marca);
        // BuscarPrecoTabela takes brand before padronização, the reverse of the case fields. Table
        // 2 yields 110, so the padronização row beats the exact brand. Table 3 yields the 'S'
        // row's 90.5 over the exact 100. Table 5's 'X' row and the absent table 9 both give zero.
        EXPECT_EQ(id.BuscarPrecoTabela(c.tabela, "TEN1", c.marca, c.pad), dec(c.preco));
    }
}

// Cuts a space-separated size description to the whole tokens from the first size to the last.
// Empty limits take everything and repeated spaces make no empty tokens. A first size that is not
// present starts at the beginning, a last size that is not present runs to the end, and a last
// size found only before the first leaves just the first.
TEST(IdentidadeFaixaTamanhos, CutsWholeSizesBetweenFirstAndLast)
{
    using V = std::vector<std::string>;
    struct Caso {
        const char *desc, *ini, *fim;
        V esperado;
    } casos[] = {
        {"33 34 35 36 37 38 39 40", "34", "38", V{"34", "35", "36", "37", "38"}},
        {"  33  34 35 ", "", "", V{"33", "34", "35"}},
        {"PP P M G GG XGG", "P", "GG", V{"P", "M", "G", "GG"}},  // "P" is not the start of "PP"
        {"33 34 35", "34", "99", V{"34", "35"}},                // last size absent: to the end
        {"33 34 35", "99", "34", V{"33", "34"}},                // first size absent: from the start
        {"33 34 35", "35", "33", V{"35"}},                      // last size only before the first
        {"", "34", "38", V{}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.desc) + " [" + c.ini + ", " + c.fim + "]");
        // Token matching is whole-word: with "P" as the first size the range starts at "P", not at
        // the earlier "PP".
        EXPECT_EQ(nmp::catalogue::RecortarFaixaTamanhos(c.desc, c.ini, c.fim), c.esperado);
    }
}

// The grid cut gives 34 to 38. Blocked 36 is dropped, 38 carries its published label "38/39", and
// 37, whose label row is empty, keeps "37". Sizes 33, 39 and 40 fall outside the product's range.
TEST_F(Identidade, SizeRangeDropsBlockedSizesAndCarriesPublishedLabels)
{
    TListaTamanhos t = id.ListaTamanhos("TEN1");
    std::vector<std::pair<std::string, std::string>> obtido;
    for (const auto& x : t) obtido.emplace_back(x.TamOrig, x.TamSubst);
    std::vector<std::pair<std::string, std::string>> esperado{
        {"34", "34"}, {"35", "35"}, {"37", "37"}, {"38", "38/39"}};
    EXPECT_EQ(obtido, esperado);
    // A product with no PRODUTO row yields an empty list, not an error.
    EXPECT_TRUE(id.ListaTamanhos("NADA").empty());

    // The published label falls back to the ERP size when there is no row (35) or an empty one
    // (37).
    EXPECT_EQ(id.BuscaNumSubstituta("TEN1", "38"), "38/39");
    EXPECT_EQ(id.BuscaNumSubstituta("TEN1", "35"), "35");
    EXPECT_EQ(id.BuscaNumSubstituta("TEN1", "37"), "37") << "an empty label publishes the ERP size";
    EXPECT_TRUE(id.TamanhoBloqueado("TEN1", "36"));
    EXPECT_FALSE(id.TamanhoBloqueado("TEN1", "35"));
}

// The category path follows COD_TABELA_PAI_TA from the given code up to the root and joins the
// descriptions root first with " > ". The ring C1 to C2 to C1 ends after one pass as "DOIS > UM".
// S1's parent S0 has an empty description, which stops the path at "FILHA".
TEST_F(Identidade, CategoriesSendLevelAndMarketplaceIds)
{
    // PRODUTO_PADRONIZ_INTEGRACAO and PRODUTO_TAMANHO_INTEGRACAO take, in order, product,
    // padronização or size, integration id, and marketplace id.
    executar(dm.fdConKVR(), {
        "insert into TABELA (NUM_TA, COD_TA, DESC_TA, COD_TABELA_PAI_TA) values ('CA', '1', 'MODA', NULL)",
        "insert into TABELA (NUM_TA, COD_TA, DESC_TA, COD_TABELA_PAI_TA) values ('CA', '11', 'CALÇADOS', '1')",
        "insert into TABELA (NUM_TA, COD_TA, DESC_TA, COD_TABELA_PAI_TA) values ('CA', '111', 'TÊNIS', '11')",
        "insert into TABELA (NUM_TA, COD_TA, DESC_TA, COD_TABELA_PAI_TA) values ('CA', 'C1', 'UM', 'C2')",
        "insert into TABELA (NUM_TA, COD_TA, DESC_TA, COD_TABELA_PAI_TA) values ('CA', 'C2', 'DOIS', 'C1')",
        "insert into TABELA (NUM_TA, COD_TA, DESC_TA, COD_TABELA_PAI_TA) values ('CA', 'S1', 'FILHA', 'S0')",
        "insert into TABELA (NUM_TA, COD_TA, DESC_TA, COD_TABELA_PAI_TA) values ('CA', 'S0', '', 'X')",
        "insert into E_CATEGORIA (ID_CA, ID_INTEGRACAO_CA, CATEGORIA_PRODUTO_CA, CATEGORIA_ECOMMERCE_CA, "
        "TIPO_PRODUTO_ECOMMERCE_CA, ID_GUIA_TAMANHO_CA) values (1, 3, '111', '100633', 'TIPO-9', 7)",
        "insert into PRODUTO_PERFIL_INTEGRACAO (ID_PP, PRODUTO_PP, ID_PERFIL_INTEGRACAO_PP, NIVEL_ENVIO_PP) "
        "values (1, 'TEN1', 10, 1)",
        "insert into PRODUTO_PERFIL_INTEGRACAO (ID_PP, PRODUTO_PP, ID_PERFIL_INTEGRACAO_PP, NIVEL_ENVIO_PP) "
        "values (2, 'TEN1', 12, NULL)",
        "insert into PRODUTO_PADRONIZ_INTEGRACAO values ('TEN1', 'PRE', 4, 'COR-PRETO')",
        "insert into PRODUTO_TAMANHO_INTEGRACAO values ('TEN1', '35', 4, 'TAM-35')",
    });
    EXPECT_EQ(id.getDescCategoriasProd("111"), "MODA > CALÇADOS > TÊNIS");
    EXPECT_EQ(id.getDescCategoriasProd("C1"), "DOIS > UM") << "a parent chain that loops ends";
    EXPECT_EQ(id.getDescCategoriasProd("S1"), "FILHA") << "a parent without a description ends the path";
    EXPECT_EQ(id.getDescCategoriasProd("NADA"), "");

    // The mapping is chosen by category and integration id; integration 2 has no row and gets
    // empty strings and a size guide of 0.
    TCategoriaECommerce cat = id.getCategoriaECommerce("111", 3);
    EXPECT_EQ(cat.ID, "100633");
    EXPECT_EQ(cat.IDTipoProduto, "TIPO-9");
    EXPECT_EQ(cat.IDGuiaTamanho, 7);
    TCategoriaECommerce semMapa = id.getCategoriaECommerce("111", 2);
    EXPECT_EQ(semMapa.ID, "");
    EXPECT_EQ(semMapa.IDTipoProduto, "");
    EXPECT_EQ(semMapa.IDGuiaTamanho, 0);

    // The level comes from the product's row for the profile; no row (profile 11) and a NULL level
    // (profile 12) both give -1.
    EXPECT_EQ(id.NivelProdutoPerfil(10, "TEN1"), 1);
    EXPECT_EQ(id.NivelProdutoPerfil(11, "TEN1"), -1);
    EXPECT_EQ(id.NivelProdutoPerfil(12, "TEN1"), -1) << "a row without a level overrides nothing";

    // Color and size ids are looked up per integration; integration 3 and size 36 have no row and
    // give empty strings.
    EXPECT_EQ(id.getIDCorECommerce("TEN1", "PRE", 4), "COR-PRETO");
    EXPECT_EQ(id.getIDCorECommerce("TEN1", "PRE", 3), "");
    EXPECT_EQ(id.getIDTamanhoECommerce("TEN1", "35", 4), "TAM-35");
    EXPECT_EQ(id.getIDTamanhoECommerce("TEN1", "36", 4), "");
}

// Reads from the catalogue connection, whose PADRONIZ_PRODUTO has other columns (PRODUTO_PP) than
// the one of the same name seeded through fdConKVR. The expected values show that a NULL send flag
// (VER) still counts as publishable, 'N' (AZU) does not, and a padronização with no row (ROX)
// gives false.
TEST_F(Identidade, CatalogueImageCountsOnlyPublishablePicturesWithContent)
{
    executar(dm.fdConCatalogo(), {
        "insert into PADRONIZ_PRODUTO (PRODUTO_PP, PADRONIZ_PP, IMAGEM_CRC_PP, ENVIAR_CATALOGO_PP) "
        "values ('TEN1', 'PRE', 'EDEBAB47', 'S')",
        "insert into PADRONIZ_PRODUTO (PRODUTO_PP, PADRONIZ_PP, IMAGEM_CRC_PP, ENVIAR_CATALOGO_PP) "
        "values ('TEN1', 'VER', 'EDEBAB47', NULL)",
        "insert into PADRONIZ_PRODUTO (PRODUTO_PP, PADRONIZ_PP, IMAGEM_CRC_PP, ENVIAR_CATALOGO_PP) "
        "values ('TEN1', 'BRA', '00000000', 'S')",
        "insert into PADRONIZ_PRODUTO (PRODUTO_PP, PADRONIZ_PP, IMAGEM_CRC_PP, ENVIAR_CATALOGO_PP) "
        "values ('TEN1', 'AZU', 'EDEBAB47', 'N')",
    });
    struct Caso {
        const char* pad;
        bool tem;
    } casos[] = {{"PRE", true}, {"VER", true}, {"BRA", false}, {"AZU", false}, {"ROX", false}};
    for (const auto& c : casos) EXPECT_EQ(id.VerificarImagem("TEN1", c.pad), c.tem) << c.pad;
}

// Decodes a marketplace SKU into product and padronização. A whole code that is a product gives
// '*', as in "P.1", whose point belongs to the code. Otherwise the text before the point is the
// product and the next five characters the padronização, so "TEN1.PRETOX" gives PRETO. An unknown
// padronização leaves it empty, and eight characters is the longest product part shown, as
// "ABCDEFGHI.PRE" finds nothing.
TEST_F(Identidade, MarketplaceSkuDecodesToProductAndPadronizacao)
{
    struct Caso {
        std::string sku, produto, pad;
    } casos[] = {
        {"TEN1", "TEN1", "*"},
        {"ABCDEFGH", "ABCDEFGH", "*"},
        {"TEN1.PRE", "TEN1", "PRE"},
        {"TEN1.PRETOX", "TEN1", "PRETO"},   // five characters after the point
        {"TEN1.ZZZ", "TEN1", ""},           // short SKU: whole code first, then the part before the point
        {"TEN1.ZZZZZZ", "TEN1", ""},        // long SKU: the part before the point
        {"P.1", "P.1", "*"},                // a product code with a point
        {"ABCDEFGHI.PRE", "", ""},          // nine characters before the point
        {"ABCDEFGHI", "", ""},
        {"NADA", "", ""},
        {"NADA.PRE", "", ""},
        {".PRE", "", ""},
        {"", "", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.sku);
        auto r = id.BuscaProdPadroniz(c.sku);
        EXPECT_EQ(r.Produto, c.produto);
        EXPECT_EQ(r.Padronizacao, c.pad);
    }
}

// Returns the variation id linked to a stock item in a profile; the first argument decides whether
// DELETED listings are skipped.
TEST_F(Identidade, VariationLookupsOfTheProfile)
{
    listagens();
    // V-DEL (variation 1, listing 100) comes first, so only skipping deleted listings reaches V-OK
    // of listing 101.
    EXPECT_EQ(id.BuscaIDEcommerceVariacao(true, 10, 1), "V-OK") << "Shopee skips the deleted listing";
    EXPECT_EQ(id.BuscaIDEcommerceVariacao(false, 10, 1), "V-DEL");
    EXPECT_EQ(id.BuscaIDEcommerceVariacao(true, 11, 1), "V-OUTRO");
    EXPECT_EQ(id.BuscaIDEcommerceVariacao(true, 12, 1), "");
    // Item 0 is how a variation records no link, so it never yields variation V-ZERO.
    EXPECT_EQ(id.BuscaIDEcommerceVariacao(true, 10, 0), "") << "unlinked variations belong to no item";

    // The link of a variation code within profile 10: whether it exists, the item id it stores,
    // and whether that item has a row.
    struct Caso {
        const char* variacao;
        bool existe;
        int item;
        bool itemExiste;
    } casos[] = {
        {"V-OK", true, 1, true},
        {"V-ZERO", true, 0, false},
        {"V-GONE", true, 999, false},
        {"V-OUTRO", false, 0, false},  // another profile's
        {"NADA", false, 0, false},
        {"", false, 0, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.variacao);
        auto v = id.BuscaVinculoVariacao(10, c.variacao);
        // V-ZERO and V-GONE are found even though their items 0 and 999 have no row, while V-OUTRO
        // belongs to profile 11's listing 200 and is not found.
        ASSERT_EQ(bool(v), c.existe);
        if (!v) continue;
        EXPECT_EQ(v->IdProdItemEstoque, c.item);
        EXPECT_EQ(v->ItemExiste, c.itemExiste);
    }
    auto ok = id.BuscaVinculoVariacao(10, "V-OK");
    // The link record also carries the linked item's PROD_PI and TAMANHO_PI.
    EXPECT_EQ(ok->PROD_PI, "TEN1");
    EXPECT_EQ(ok->TAMANHO_PI, "35");
    // A 40-character code gives no link instead of an error.
    EXPECT_FALSE(id.BuscaVinculoVariacao(10, longo(40)));
}

// The overloads that take a transaction see uncommitted rows of that transaction and write inside
// it without committing.
TEST_F(Identidade, LookupsInTheCallersTransactionSeeItsRows)
{
    listagens();
    Attachment& a = dm.fdConKVR();
    Transaction tr(a);
    Statement(a, "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
                 "ID_PROD_ITEM_ESTOQUE_PV) values (50, 101, 'NOVA', 3)", &tr)
        .execute(tr);
    auto v = id.BuscaVinculoVariacao(tr, 10, "NOVA");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->IdProdItemEstoque, 3);
    // With an empty SKU the item is still found by id 3, whose code is 'TEN1-36'.
    auto item = id.BuscaProdutoItemEstoque(tr, "", v->IdProdItemEstoque);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->CODIGO_PI, "TEN1-36");
    EXPECT_TRUE(id.AtualizarEProdutos(tr, "TEN1", "BRA", 102, 4));
    // After rollback neither the inserted variation nor the relink of listing 102 survives; linha
    // shows its product column still NULL.
    tr.rollback();
    EXPECT_FALSE(id.BuscaVinculoVariacao(10, "NOVA"));
    EXPECT_TRUE(linha("select PRODUTO_EP from E_PRODUTOS where ID_EP = 102")[0].isNull());
}

// Relinks a listing to a product and padronização and reports whether the listing exists.
TEST_F(Identidade, RelinkingAListingTouchesTheIncrementOnlyWhenGiven)
{
    listagens();
    // Listing 102 starts with increment 3; a given 5 replaces it.
    EXPECT_TRUE(id.AtualizarEProdutos("TEN1", "BRA", 102, 5));
    Row r = linha("select PRODUTO_EP, PADRONIZ_EP, INCREMENTO_ESTOQUE_EP from E_PRODUTOS where ID_EP = 102");
    EXPECT_EQ(r[0].asString(), "TEN1");
    EXPECT_EQ(r[1].asString(), "BRA");
    EXPECT_EQ(r[2].asInt(), 5);
    // -1 leaves the increment at 5 while the padronização still changes.
    EXPECT_TRUE(id.AtualizarEProdutos("TEN1", "*", 102, -1));
    r = linha("select PRODUTO_EP, PADRONIZ_EP, INCREMENTO_ESTOQUE_EP from E_PRODUTOS where ID_EP = 102");
    EXPECT_EQ(r[1].asString(), "*");
    EXPECT_EQ(r[2].asInt(), 5);
    // Listing 4242 has no row, so the call returns false.
    EXPECT_FALSE(id.AtualizarEProdutos("TEN1", "*", 4242, 0));
}

// Filters profile 10's listing table; profile 11's listing 200 never shows, and ids come in
// ascending order. Vinculo 1 takes listings with no product, whether NULL (102) or empty (103); 2
// takes product with padronização '*'; 3 takes product and padronização.
TEST_F(Identidade, ListingTableFilters)
{
    listagens();
    using V = std::vector<int>;
    struct Caso {
        const char* nome;
        nmp::catalogue::TFiltroEProdutos filtro;
        V ids;
    };
    // Builds a filter for profile 10 and lets each case adjust one or more fields.
    auto f = [](auto ajuste) {
        nmp::catalogue::TFiltroEProdutos x;
        x.Perfil = 10;
        ajuste(x);
        return x;
    };
    std::vector<Caso> casos{
        {"todos", f([](auto&) {}), V{100, 101, 102, 103, 104, 105, 106}},
        {"sem vínculo", f([](auto& x) { x.Vinculo = 1; }), V{102, 103}},
        {"apenas produto", f([](auto& x) { x.Vinculo = 2; }), V{104, 106}},
        {"produto/padronização", f([](auto& x) { x.Vinculo = 3; }), V{100, 101, 105}},
        {"status", f([](auto& x) { x.Status = "BANNED"; }), V{105}},
        {"produto", f([](auto& x) { x.Produto = "TEN1"; }), V{100, 101, 104, 105, 106}},
        {"anúncio", f([](auto& x) { x.IdECommerce = "OK-1"; }), V{101}},
        {"variação sem vínculo", f([](auto& x) { x.VariacaoSemVinculo = true; }), V{103}},
        {"variação", f([](auto& x) { x.IdVariacao = "V-PRE"; }), V{101}},
        {"combinados", f([](auto& x) { x.Vinculo = 3; x.Status = "NORMAL"; }), V{101}},
        // Operator text longer than its column finds nothing instead of failing.
        {"produto longo", f([](auto& x) { x.Produto = longo(9); }), V{}},
        {"anúncio longo", f([](auto& x) { x.IdECommerce = longo(51); }), V{}},
        {"status longo", f([](auto& x) { x.Status = longo(31); }), V{}},
        {"variação longa", f([](auto& x) { x.IdVariacao = longo(21); }), V{}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each row of the variation table must belong to a listing the filter kept; the inner loop
        // checks this for every case.
        auto t = id.ProcessarProdutos(c.filtro);
        V obtido;
        for (int i = 0; i < t.cdsEProdutosPerfil.rowCount(); ++i)
            obtido.push_back(int(t.cdsEProdutosPerfil.value(i, "ID_EP").asInt()));
        EXPECT_EQ(obtido, c.ids);
        for (int i = 0; i < t.cdsEProdutosVariacoes.rowCount(); ++i) {
            int dono = int(t.cdsEProdutosVariacoes.value(i, "ID_E_PRODUTOS_PV").asInt());
            EXPECT_NE(std::find(c.ids.begin(), c.ids.end(), dono), c.ids.end()) << "variation of listing " << dono;
        }
    }

    // The status description is a computed column; hasChanges being false shows that filling it
    // does not leave the table modified.
    auto t = id.ProcessarProdutos(f([](auto& x) { x.IdECommerce = "OK-1"; }));
    EXPECT_EQ(t.cdsEProdutosPerfil.value(0, "STATUS_ECOM_DESC").asString(), "Normal");
    EXPECT_FALSE(t.cdsEProdutosPerfil.hasChanges());
    // Listing 101 holds V-OK and V-PRE, in that order, with SKU_ITEM_ESTOQUE taken from the linked
    // items 1 and 2.
    ASSERT_EQ(t.cdsEProdutosVariacoes.rowCount(), 2);
    EXPECT_EQ(t.cdsEProdutosVariacoes.value(0, "COD_VARIACAO_ECOMMERCE_PV").asString(), "V-OK");
    EXPECT_EQ(t.cdsEProdutosVariacoes.value(0, "SKU_ITEM_ESTOQUE").asString(), "TEN1-PRE-35");
    EXPECT_EQ(t.cdsEProdutosVariacoes.value(1, "SKU_ITEM_ESTOQUE").asString(), "TEN1-PRE");
}

// Maps marketplace status text to a description. Matching is case-sensitive, so "ACTIVE" finds
// nothing while "active" gives "Ativo"; unknown or empty text gives an empty string.
TEST(IdentidadeRegistros, StatusDescriptions)
{
    struct Caso {
        const char *status, *desc;
    } casos[] = {
        {"NORMAL", "Normal"},
        {"BANNED", "Banido"},
        {"DELETED", "Removido"},
        {"UNLIST", "Não Listado"},
        {"REVIEWING", "Em revisão"},
        {"SELLER_DELETE", "Removido pelo Vendedor"},
        {"SHOPEE_DELETE", "Removido pela Shopee"},
        {"active", "Ativo"},
        {"under_review", "Em Revisão"},
        {"paused", "Pausado"},
        {"ACTIVE", ""},
        {"ACTIVATE", ""},
        {"", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(DescricaoStatusECommerce(c.status), c.desc) << c.status;
}

// Clear resets every field of the record except the size guide and the marketplace product type,
// which keep 7 and "TIPO-9".
TEST(IdentidadeRegistros, ClearKeepsSizeGuideAndProductType)
{
    TRegProd p;
    p.SKU = "TEN1.PRE";
    p.IdECommerce = "99";
    p.Desc = "TENIS";
    p.Categoria = "100633";
    p.IdGuiaTamanho = 7;
    p.CodProduto = "TEN1";
    p.CodPadronizacao = "PRE";
    p.DescDetalhes = "texto";
    p.Status = TStatusProd::spInativo;
    p.PrecoVenda = p.PrecoPromocional = p.PrecoCusto = dec("10.5");
    p.Peso = p.Altura = p.Largura = p.Comprimento = p.TotQtde = 3;
    p.Marca = "Norvik";
    p.Ncm = "64041100";
    p.TipoProdutoECommerce = "TIPO-9";
    p.ListaImagens.push_back({"uri", "P"});
    p.ListaVariacoes.emplace_back();
    p.ListaTamanhos.push_back({"38", "38/39"});

    p.Clear();
    TRegProd vazio;
    vazio.IdGuiaTamanho = 7;
    vazio.TipoProdutoECommerce = "TIPO-9";
    // Gathers the fields into a tuple so one comparison checks all of them; the lists are compared
    // by size only.
    auto campos = [](const TRegProd& r) {
        return std::make_tuple(r.SKU, r.IdECommerce, r.Desc, r.Categoria, r.IdGuiaTamanho, r.CodProduto,
                               r.CodPadronizacao, r.DescDetalhes, r.Status, r.PrecoVenda, r.PrecoPromocional,
                               r.PrecoCusto, r.Peso, r.Altura, r.Largura, r.Comprimento, r.Marca, r.Ncm, r.TotQtde,
                               r.TipoProdutoECommerce, r.ListaImagens.size(), r.ListaVariacoes.size(),
                               r.ListaTamanhos.size());
    };
    EXPECT_EQ(campos(p), campos(vazio));
}

// ---- Listings of one profile (10) ----------------------------------------------

struct IdentidadePerfil : Identidade {
    // Listings of this profile are seeded by listagens; profile 11's lone listing is used to check
    // that it stays out.
    static constexpr std::int32_t kPerfil = 10;
    // A second TIdentidade over the same dm, so these tests do not go through the base fixture's
    // id.
    TIdentidade ip{dm};
    // The base SetUp must run first so products and items exist before the listings that point at
    // them.
    void SetUp() override
    {
        Identidade::SetUp();
        listagens();
    }
    // Reduces a record's variations to (item id, variation id) pairs for compact comparisons.
    static std::vector<std::pair<int, std::string>> variacoes(const TRegProd& p)
    {
        std::vector<std::pair<int, std::string>> v;
        for (const auto& x : p.ListaVariacoes) v.emplace_back(x.IdProdItemEstoque, x.IdECommerce);
        return v;
    }
};

// Each variation code of an order is added under an entry for its listing's product and
// padronização. Repeating V-OK adds nothing new, V-PRE joins the same TEN1/PRE entry, V-ML opens a
// TEN1/'*' entry, and unknown, empty and other-profile codes add nothing.
TEST_F(IdentidadePerfil, AddingOrderedVariationsGroupsThemByProductAndPadronizacao)
{
    TListaProdutos lista;
    for (const char* v : {"V-OK", "V-OK", "V-PRE", "V-ML", "NADA", "", "V-OUTRO"}) ip.AdicionarProdutoLista(kPerfil, lista, v);
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[0].CodProduto, "TEN1");
    EXPECT_EQ(lista[0].CodPadronizacao, "PRE");
    using P = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(variacoes(lista[0]), (P{{1, "V-OK"}, {2, "V-PRE"}}));
    EXPECT_EQ(lista[1].CodPadronizacao, "*");
    EXPECT_EQ(variacoes(lista[1]), (P{{1, "V-ML"}}));

    // Inside an order's transaction the variation just recorded is found.
    Attachment& a = dm.fdConKVR();
    Transaction tr(a);
    Statement(a, "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
                 "ID_PROD_ITEM_ESTOQUE_PV) values (60, 101, 'V-NOVA', 3)", &tr)
        .execute(tr);
    // The transaction overload finds V-NOVA, inserted but not committed, and appends it to the
    // existing TEN1/PRE entry.
    ip.AdicionarProdutoLista(tr, kPerfil, lista, "V-NOVA");
    EXPECT_EQ(variacoes(lista[0]), (P{{1, "V-OK"}, {2, "V-PRE"}, {3, "V-NOVA"}}));
}

// For each stock item of the source, takes the profile's listings that are not deleted or banned
// and adds each listing once, with one variation per item.
TEST_F(IdentidadePerfil, UpdateListTakesActiveListingsOfTheStockItemsOnce)
{
    TListaProdutos origem(1);
    origem[0].CodProduto = "TEN1";
    // Item 1 is repeated and item 0 links nothing; neither adds a listing or variation beyond
    // those of items 1 and 2.
    for (int item : {1, 2, 1, 0}) {
        TRegVariacoes v;
        v.IdProdItemEstoque = item;
        origem[0].ListaVariacoes.push_back(v);
    }
    origem.emplace_back();  // an entry without variations adds nothing

    TListaProdutos destino;
    ip.PreencheListaAtualizar(kPerfil, origem, destino);
    // Deleted (100), banned (105) and the other profile's listings stay out;
    // Mercado Livre's "active" (104) is in; 106 has two variations of item 1
    // and gets one.
    std::vector<std::string> anuncios;
    for (const auto& p : destino) anuncios.push_back(p.IdECommerce);
    EXPECT_EQ(anuncios, (std::vector<std::string>{"OK-1", "ML-1", "DUP-1"}));
    using P = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(variacoes(destino[0]), (P{{1, "V-OK"}, {2, "V-PRE"}}));
    // Listing 106 has V-DUP-A and V-DUP-B for item 1; only the first is taken.
    EXPECT_EQ(variacoes(destino[2]), (P{{1, "V-DUP-A"}}));
    EXPECT_EQ(destino[0].CodProduto, "TEN1");
    EXPECT_EQ(destino[0].CodPadronizacao, "PRE");
    EXPECT_EQ(destino[0].SKU, "TEN1.PRE");
    // Variations receive the item's EAN and code; item 1's barcode row gives 7890000000015.
    EXPECT_EQ(destino[0].ListaVariacoes[0].CodEan, "7890000000015");
    EXPECT_EQ(destino[0].ListaVariacoes[0].SKU, "TEN1-PRE-35");

    // A listing already in the target keeps its variation of an item.
    TListaProdutos outra(1);
    outra[0].IdECommerce = "OK-1";
    TRegVariacoes ja;
    ja.IdProdItemEstoque = 1;
    ja.IdECommerce = "JA";
    outra[0].ListaVariacoes.push_back(ja);
    // The target already has OK-1 with "JA" for item 1, so that variation stays and only V-PRE for
    // item 2 is added.
    ip.PreencheListaAtualizar(kPerfil, origem, outra);
    EXPECT_EQ(variacoes(outra[0]), (P{{1, "JA"}, {2, "V-PRE"}}));
}

// Finds the listing code by product and padronização first, and otherwise by SKU; a SKU match
// writes the product and padronização into that listing.
TEST_F(IdentidadePerfil, ListingIdByProductThenBySkuWhichRelinks)
{
    EXPECT_EQ(ip.BuscaCodProdutoECommerce(kPerfil, true, "TEN1.PRE", "TEN1", "PRE"), "OK-1")
        << "Shopee skips the deleted listing";
    EXPECT_EQ(ip.BuscaCodProdutoECommerce(kPerfil, false, "TEN1.PRE", "TEN1", "PRE"), "DEL-1");

    // No listing holds TEN1/BRA, so SKU 'TEN1.BRA' finds listing 102 and links it, while its
    // increment stays 3.
    EXPECT_EQ(ip.BuscaCodProdutoECommerce(kPerfil, true, "TEN1.BRA", "TEN1", "BRA"), "SKU-1");
    Row r = linha("select PRODUTO_EP, PADRONIZ_EP, INCREMENTO_ESTOQUE_EP from E_PRODUTOS where ID_EP = 102");
    EXPECT_EQ(r[0].asString(), "TEN1");
    EXPECT_EQ(r[1].asString(), "BRA");
    EXPECT_EQ(r[2].asInt(), 3) << "the increment is left as it was";

    // Listing 103 has an empty SKU; an empty search SKU must neither return it nor link it, which
    // the next line checks.
    EXPECT_EQ(ip.BuscaCodProdutoECommerce(kPerfil, true, "", "TEN1", "AZU"), "") << "an empty SKU must not take the unlinked listing";
    EXPECT_EQ(linha("select PRODUTO_EP from E_PRODUTOS where ID_EP = 103")[0].asString(), "");
    // A 60-character SKU gives an empty code instead of an error.
    EXPECT_EQ(ip.BuscaCodProdutoECommerce(kPerfil, true, longo(60), "TEN1", "AZU"), "");
}

TEST_F(IdentidadePerfil, ListingKeyAndVariationIdOfAStockItem)
{
    // Returns ID_EP of a listing code within the profile, or -1.
    EXPECT_EQ(ip.BuscaIdEProduto(kPerfil, "OK-1"), 101);
    EXPECT_EQ(ip.BuscaIdEProduto(kPerfil, "OUTRO"), -1) << "another profile's listing";
    EXPECT_EQ(ip.BuscaIdEProduto(kPerfil, ""), -1);
    // Variation code of a listing for a stock item; listing 101 has none for item 3.
    EXPECT_EQ(ip.BuscaCodVariacaoECommerce(101, 2), "V-PRE");
    EXPECT_EQ(ip.BuscaCodVariacaoECommerce(101, 3), "");
    // Variation V-ZERO of listing 103 stores item 0, yet asking for item 0 returns nothing.
    EXPECT_EQ(ip.BuscaCodVariacaoECommerce(103, 0), "") << "item 0 marks an unlinked variation";
}
