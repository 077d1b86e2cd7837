// The stock selection of the send screen on a real company database: the
// search with its filters and rows without stock, the operator's marks, the
// checks before a send, and the builders that turn the marks into listings.

#include "catalogue/core/SelecaoEstoque.h"
#include "engine/Integracao.h"
#include "catalogue/core/RegistrosProduto.h"
#include "engine/catalogue/Construtores.h"
#include "support/TestInstallation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace nmp;
using namespace nmp::db;
using namespace nmp::engine;
using namespace nmp::catalogue;
using nmp::catalogue::TFiltroEstoque;
using nmp::catalogue::TPesquisaEstoque;
using nmp::catalogue::TSelecaoEstoque;
using nmp::test::SinkGravador;
using nmp::test::TestInstalacao;

namespace {

void executar(Attachment& a, std::initializer_list<const char*> comandos)
{
    for (const char* sql : comandos) a.executeImmediate(sql);
}

// Product TEN1 (sizes 36 to 40, made from 37 to 39, 40 blocked, 39
// published as "39/40") in AMA, BRA and PRE; SAN2 whose stock is all of
// blocked sizes; MEI3 without line and without price. Stock records carry
// their own codes: 101 and 102 are one size in two branches, 108 is all
// reserved, 109 is a box grid, 105 a blocked size that only a stock item
// of any size ("*") matches.
struct Selecao : ::testing::Test {
    // Members are initialised in declaration order, so inst and sink must stay above dm, and dm
    // above sel, which is built over dm.
    TestInstalacao inst{true};
    // Records what the code under test reports. Tests read mensagens (title, text and icon of each
    // message) and linhas (the send log), and clear mensagens between cases that share one
    // fixture.
    SinkGravador sink;
    TdmPrinc dm{inst.instalacao(), sink};
    TSelecaoEstoque sel{dm};

    // Seeds the KVR connection with products, padronizações, stock items, stock records, a
    // reservation, prices, marketplace categories and one linked listing. It seeds the catalogue
    // connection with descriptive texts and a picture address. Every test starts from this data
    // and adds its own rows on top.
    void SetUp() override
    {
        // The size table T1 lists 36 to 40, while TEN1's range is 37 to 39. Record 108 holds 2
        // pairs, and order EPE00001 reserves exactly 2 of them. Price table 1 gives TEN1 100 for
        // any padronização and 120 for BRA. E_CATEGORIA maps category 11 to one entry per
        // integration. Profile 10 has TEN1 at send level 1, and listing 500 links stock item 1 to
        // variation MOD-1.
        executar(dm.fdConKVR(), {
            "insert into TABELA (NUM_TA, COD_TA, DESC_TA) values ('22', 'T1', '36 37 38 39 40')",
            "insert into TABELA (NUM_TA, COD_TA, DESC_TA) values ('70', '001', 'PÉ DE  NUVEM')",
            "insert into TABELA (NUM_TA, COD_TA, DESC_TA) values ('70', '002', 'NORVIK SPORT')",
            "insert into TABELA (NUM_TA, COD_TA, DESC_TA) values ('CA', '1', 'MODA')",
            "insert into TABELA (NUM_TA, COD_TA, DESC_TA, COD_TABELA_PAI_TA) values ('CA', '11', 'TÊNIS', '1')",
            "insert into PRODUTO (COD_PR, DESC_PR, MARCA_PR, CATEGORIA_PR, TAMANHO_PR, TAM_INI_PR, TAM_FIM_PR, "
            "CNBM_PR, PESOBRU_PR, ALTURA_PR, LARGURA_PR, COMPRIMENTO_PR, LINHA_PR) values "
            "('TEN1', 'TENIS', '001', '11', 'T1', '37', '39', '64041100', 0.8, 12, 20, 30, '01')",
            "insert into PRODUTO (COD_PR, DESC_PR, MARCA_PR, CATEGORIA_PR, TAMANHO_PR, TAM_INI_PR, TAM_FIM_PR, "
            "LINHA_PR) values ('SAN2', 'SANDALIA', '001', '11', 'T1', '37', '38', '01')",
            "insert into PRODUTO (COD_PR, DESC_PR, MARCA_PR, CATEGORIA_PR, TAMANHO_PR, TAM_INI_PR, TAM_FIM_PR, "
            "PESOBRU_PR, ALTURA_PR, LARGURA_PR, COMPRIMENTO_PR) values "
            "('MEI3', 'MEIA', '002', '11', 'T1', '37', '37', 0.1, 1, 1, 1)",
            "insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP) values ('TEN1', 'AMA', 'AMARELO')",
            "insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP) values ('TEN1', 'BRA', 'BRANCO')",
            "insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP) values ('TEN1', 'PRE', 'PRETO')",
            "insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP) values ('SAN2', 'AZU', 'AZUL')",
            "insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP) values ('MEI3', 'BRA', 'BRANCO')",
            "insert into PRODUTO_TAM_BLOQ (PRODUTO_PB, TAM_PB) values ('TEN1', '40')",
            "insert into PRODUTO_TAM_BLOQ (PRODUTO_PB, TAM_PB) values ('SAN2', '37')",
            "insert into PRODUTO_TAM_BLOQ (PRODUTO_PB, TAM_PB) values ('SAN2', '38')",
            "insert into PRODUTO_TAMANHO (PROD_PT, TAM_ORIG_PT, TAM_SUBST_PT) values ('TEN1', '39', '39/40')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (1, 'TEN1-PRE-37', 'TEN1', 'PRE', '37', 'A')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (2, 'TEN1-PRE-38', 'TEN1', 'PRE', '38', 'A')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (3, 'TEN1-PRE-39', 'TEN1', 'PRE', '39', 'A')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (4, 'TEN1-BRA-37', 'TEN1', 'BRA', '37', 'A')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (5, 'TEN1-BRA-38', 'TEN1', 'BRA', '38', 'A')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (6, 'TEN1-BRA-39', 'TEN1', 'BRA', '39', 'A')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (7, 'TEN1-PRE', 'TEN1', 'PRE', '*', 'A')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (8, 'SAN2-AZU', 'SAN2', 'AZU', '*', 'A')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (9, 'MEI3-BRA-37', 'MEI3', 'BRA', '37', 'A')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
            "values (10, 'TEN1-AMA-37', 'TEN1', 'AMA', '37', 'A')",
            "insert into CODBARRA (PRODUTO_CB, PADRON_CB, TAMANHO_CB, CODIGO_CB, DV_CB) "
            "values ('TEN1', 'PRE', '37', '789000000001', '5')",
            "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
            "QTDE_ES) values (101, 'TEN1', 'PRE', '001', 1, '37', '**', 5)",
            "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
            "QTDE_ES) values (102, 'TEN1', 'PRE', '001', 2, '37', '**', 2)",
            "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
            "QTDE_ES) values (103, 'TEN1', 'PRE', '001', 1, '38', '**', 3)",
            "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
            "QTDE_ES) values (104, 'TEN1', 'BRA', '001', 1, '37', '**', 4)",
            "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
            "QTDE_ES) values (105, 'TEN1', 'PRE', '001', 1, '40', '**', 6)",
            "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
            "QTDE_ES) values (106, 'SAN2', 'AZU', '001', 1, '37', '**', 1)",
            "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
            "QTDE_ES) values (107, 'SAN2', 'AZU', '001', 1, '38', '**', 1)",
            "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
            "QTDE_ES) values (108, 'TEN1', 'BRA', '001', 1, '38', '**', 2)",
            "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
            "QTDE_ES) values (109, 'TEN1', 'BRA', '001', 1, 'T1', '01', 1)",
            "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
            "QTDE_ES) values (111, 'MEI3', 'BRA', '002', 1, '37', '**', 3)",
            "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
            "QTDE_ES) values (112, 'TEN1', 'AMA', '001', 1, '37', '**', 2)",
            "insert into ITENSPV (PEDIDO_IT, ITEM_IT, PROD_IT, PADRON_IT, SIT_IT, MULTGRADE_IT) "
            "values ('EPE00001', '001', 'TEN1', 'BRA', 'R', 2)",
            "insert into ITENSPVGRADE (PEDIDO_IT, ITEM_IT, TAM_IT, QTPED_IT, CODESTOQUE_IT) "
            "values ('EPE00001', '001', '38', 2, 108)",
            "insert into TABELA_PRECOS_PRODS (ID_TABELA_PRECOS_TP, PROD_TP, PADRON_TP, MARCA_TP, PRONTAENTREGA_TP, "
            "PRECO_TP) values (1, 'TEN1', '*', '*', 'N', 100)",
            "insert into TABELA_PRECOS_PRODS (ID_TABELA_PRECOS_TP, PROD_TP, PADRON_TP, MARCA_TP, PRONTAENTREGA_TP, "
            "PRECO_TP) values (1, 'TEN1', 'BRA', '*', 'N', 120)",
            "insert into E_CATEGORIA (ID_INTEGRACAO_CA, CATEGORIA_PRODUTO_CA, CATEGORIA_ECOMMERCE_CA, "
            "TIPO_PRODUTO_ECOMMERCE_CA, ID_GUIA_TAMANHO_CA) values (3, '11', '100633', 'T-SHOPEE', 7)",
            "insert into E_CATEGORIA (ID_INTEGRACAO_CA, CATEGORIA_PRODUTO_CA, CATEGORIA_ECOMMERCE_CA, "
            "TIPO_PRODUTO_ECOMMERCE_CA, ID_GUIA_TAMANHO_CA) values (2, '11', 'MLB123', '', 8)",
            "insert into E_CATEGORIA (ID_INTEGRACAO_CA, CATEGORIA_PRODUTO_CA, CATEGORIA_ECOMMERCE_CA, "
            "TIPO_PRODUTO_ECOMMERCE_CA, ID_GUIA_TAMANHO_CA) values (4, '11', '3030', 'T-SHEIN', 9)",
            "insert into PRODUTO_PERFIL_INTEGRACAO (ID_PP, PRODUTO_PP, ID_PERFIL_INTEGRACAO_PP, NIVEL_ENVIO_PP) "
            "values (1, 'TEN1', 10, 1)",
            "insert into E_PRODUTOS (ID_EP, ID_PERFIL_INTEGRACAO_EP, COD_PRODUTO_EP, SKU_PRODUTO_EP, PRODUTO_EP, "
            "PADRONIZ_EP, STATUS_ECOMMERCE_EP) values (500, 10, 'ITEM-1', 'TEN1.PRE', 'TEN1', 'PRE', 'NORMAL')",
            "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
            "SKU_VARIACAO_ECOMMERCE_PV, ID_PROD_ITEM_ESTOQUE_PV) values (1, 500, 'MOD-1', 'TEN1-PRE-37', 1)",
        });
        // The CR LF pair is built with ASCII_CHAR, so TEN1's text really holds a line break. The
        // first test reads it back as "\r\n", and DescricaoDetalhada later turns it into a literal
        // backslash-n. SAN2 gets no catalogue row, so its text is empty.
        executar(dm.fdConCatalogo(), {
            "insert into PRODUTO (COD_PR, TEXT_PR, URI_IMAGEM_PR) values "
            "('TEN1', 'Tênis leve.' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'Solado de borracha.', "
            "'https://img/ten1.jpg')",
            "insert into PRODUTO (COD_PR, TEXT_PR) values ('MEI3', 'Meia de algodão penteado.')",
        });
    }

    // Builds the search every test runs: group 1, profile 10 and price table 1, with the given
    // integrator and filter. The default integrator 3 is the one most tests use.
    TPesquisaEstoque pesquisa(std::int32_t integrador = 3, TFiltroEstoque filtro = {})
    {
        TPesquisaEstoque p;
        p.Grupo = 1;
        p.Perfil = 10;
        p.Integrador = integrador;
        // Only a search for kShopee asks to leave out removed listings.
        p.SemAnunciosRemovidos = integrador == kShopee;
        p.IdTabelaPrecos = 1;
        // The filter is taken by value and moved in, so each call gets its own copy.
        p.Filtro = std::move(filtro);
        return p;
    }

    // Unified stock over branches 1 and 2 of group 1.
    void unificar()
    {
        // Turns on unified stock with the ESTOQUE_UNIFICADO parameter and puts branches 1 and 2 in
        // group 1. The search reads this, so tests call it before Pesquisar and search again after
        // calling it.
        executar(dm.fdConKVR(), {
            "insert into PARAM (GRUPO_PA, PARAM_PA, VALOR_PA) values ('NORVIK_MP', 'ESTOQUE_UNIFICADO', 'S')",
            "insert into E_GRUPO_PERFIL_FILIAL (ID_GRUPO_PERFIL_GF, FILIAL_GF) values (1, 1)",
            "insert into E_GRUPO_PERFIL_FILIAL (ID_GRUPO_PERFIL_GF, FILIAL_GF) values (1, 2)",
        });
    }

    // A picture in the catalogue for a product and padronização.
    void imagem(const char* produto, const char* padron)
    {
        // The text is joined from the fixed literals that tests pass. The row goes to the
        // catalogue connection with a fixed CRC. The tests show that a padronização with such a
        // picture gets rows for its sizes that have no stock.
        std::string sql = std::string("insert into PADRONIZ_PRODUTO (PRODUTO_PP, PADRONIZ_PP, IMAGEM_CRC_PP) values ('") +
                          produto + "', '" + padron + "', 'ABCD1234')";
        dm.fdConCatalogo().executeImmediate(sql);
    }

    // Reads the PROD column of every product row, in the order the last search left them.
    std::vector<std::string> produtos() const
    {
        std::vector<std::string> v;
        for (int i = 0; i < sel.cdsProdEstoque.rowCount(); ++i) v.push_back(sel.cdsProdEstoque.value(i, "PROD").asString());
        return v;
    }
    // Reads COD_ESTOQUE of every stock row, in dataset order. Code -1 marks a unified row or a row
    // without stock.
    std::vector<std::int64_t> codigos() const
    {
        std::vector<std::int64_t> v;
        for (int i = 0; i < sel.cdsEstoque.rowCount(); ++i) v.push_back(sel.cdsEstoque.value(i, "COD_ESTOQUE").asInt());
        return v;
    }
    // Reads a stock row's column as text. qtd, below, reads it as a double.
    std::string est(int linha, const char* campo) const { return sel.cdsEstoque.value(linha, campo).asString(); }
    double qtd(int linha, const char* campo) const { return sel.cdsEstoque.value(linha, campo).asDouble(); }
    // Returns the first row with the code, or -1. Unified rows and rows without stock all carry
    // -1, so those tests use linhas instead.
    int linhaDoCodigo(std::int64_t codigo) const
    {
        for (int i = 0; i < sel.cdsEstoque.rowCount(); ++i)
            if (sel.cdsEstoque.value(i, "COD_ESTOQUE").asInt() == codigo) return i;
        return -1;
    }
    /// Rows of a product, padronização and size.
    std::vector<int> linhas(const std::string& prod, const std::string& padron, const std::string& tam) const
    {
        // Collects every matching row in dataset order. Two rows can match when they differ only
        // in branch or brand.
        std::vector<int> v;
        for (int i = 0; i < sel.cdsEstoque.rowCount(); ++i)
            if (est(i, "PROD") == prod && est(i, "PADRON") == padron && est(i, "NUMERACAO") == tam) v.push_back(i);
        return v;
    }
};

using Codigos = std::vector<std::int64_t>;
using Nomes = std::vector<std::string>;

// With no filter, the fixture gives 111 for MEI3, 112 for AMA 37, 104 for BRA 37, 101 and 102 for
// PRE 37 in branches 1 and 2, and 103 for PRE 38. Nothing else survives: 105 is size 40, 106 and
// 107 are SAN2's blocked sizes, 108 is reserved, and 109 is the box grid.
TEST_F(Selecao, FillsProductAndSizeRowsFromStock)
{
    sel.Pesquisar(pesquisa());

    // SAN2 stays with no size row: every stock row of it is of a blocked size.
    EXPECT_EQ(produtos(), (Nomes{"MEI3", "SAN2", "TEN1"}));
    // Ordered by product, padronização, brand, size and branch; the reserved
    // record, the box grid and the blocked size 40 are not offered.
    EXPECT_EQ(codigos(), (Codigos{111, 112, 104, 101, 102, 103}));
    // SAN2 keeps its product row even with no stock row under it.
    EXPECT_TRUE(sel.LinhasEstoque("SAN2").empty());
    // The fixture has no ESTOQUE_UNIFICADO parameter until unificar runs.
    EXPECT_FALSE(sel.EstoqueUnificado());

    // Record 101 is TEN1 PRE 37, so it is matched to stock item 1 (TEN1-PRE-37) by product,
    // padronização and size.
    int l = linhaDoCodigo(101);
    EXPECT_EQ(est(l, "SKU"), "TEN1-PRE-37");
    EXPECT_EQ(sel.cdsEstoque.value(l, "ID_PROD_ITEM_EST").asInt(), 1);
    // The EAN joins the barcode and its check digit: '789000000001' followed by '5' gives
    // 7890000000015.
    EXPECT_EQ(est(l, "COD_EAN"), "7890000000015");
    EXPECT_EQ(est(l, "TAM_ITEM_EST"), "37");
    // Only size 39 has a substitute in PRODUTO_TAMANHO, so size 37 keeps its own value.
    EXPECT_EQ(est(l, "TAM_SUBST"), "37");
    // MOD-1 comes from listing 500 of profile 10, whose variation points at stock item 1.
    EXPECT_EQ(est(l, "IDECOMMERCE"), "MOD-1");
    EXPECT_EQ(sel.cdsEstoque.value(l, "PRECO").asDecimal(), Decimal::parse("100"));
    // CAIXAS is record 101's QTDE_ES of 5. Nothing is marked yet, so there is no quantity to
    // reserve.
    EXPECT_EQ(qtd(l, "CAIXAS"), 5);
    EXPECT_EQ(qtd(l, "QTDE_RESERVAR"), 0);
    EXPECT_FALSE(sel.cdsEstoque.value(l, "SELECT").asBool());
    EXPECT_EQ(sel.cdsEstoque.value(l, "FILIAL_ES").asInt(), 1);
    EXPECT_EQ(est(l, "DESCPAD"), "PRETO");
    EXPECT_EQ(est(l, "TEXT_PR"), "Tênis leve.\r\nSolado de borracha.");
    EXPECT_EQ(est(l, "CATEGORIA_PR"), "11");
    EXPECT_EQ(sel.cdsEstoque.value(linhaDoCodigo(104), "PRECO").asDecimal(), Decimal::parse("120"));
    // Record 103 is stock item 2, which no listing variation links, so its id is empty.
    EXPECT_EQ(est(linhaDoCodigo(103), "IDECOMMERCE"), "");

    int p = sel.LinhaProduto("TEN1");
    const MemDataSet& prod = sel.cdsProdEstoque;
    EXPECT_EQ(prod.value(p, "DESCPROD").asString(), "TENIS");
    EXPECT_EQ(prod.value(p, "DESCMARCAPROD").asString(), "PÉ DE  NUVEM");
    // The search integrator is 3, so the E_CATEGORIA row of integration 3 supplies the category,
    // product type and size guide 7.
    EXPECT_EQ(prod.value(p, "CATEGORIA_ECOMMERCE").asString(), "100633");
    EXPECT_EQ(prod.value(p, "TIPO_PRODUTO_ECOMMERCE").asString(), "T-SHOPEE");
    EXPECT_EQ(prod.value(p, "ID_GUIA_TAMANHO").asInt(), 7);
    // The category path joins the parent 'MODA', found through COD_TABELA_PAI_TA, and the child
    // 'TÊNIS' with " > ".
    EXPECT_EQ(prod.value(p, "DESCCATEGORIA").asString(), "MODA > TÊNIS");
    EXPECT_EQ(prod.value(p, "NIVEL_ENVIO").asInt(), 1);
    EXPECT_EQ(prod.value(p, "URI_IMAGEM_PR").asString(), "https://img/ten1.jpg");
    EXPECT_EQ(prod.value(p, "PESOBRU_PR").asDouble(), 0.8);
    EXPECT_EQ(prod.value(sel.LinhaProduto("MEI3"), "NIVEL_ENVIO").asInt(), -1);
    EXPECT_EQ(prod.value(sel.LinhaProduto("SAN2"), "TEXT_PR").asString(), "");

    // A product without a price row is offered at 0.
    EXPECT_TRUE(sel.cdsEstoque.value(linhaDoCodigo(111), "PRECO").asDecimal().isZero());
}

// Unified stock replaces the per-branch records of a size with one row for the group.
TEST_F(Selecao, UnifiedStockIsOneRowPerSizeOfTheGroupsBranches)
{
    // Record 110 is a second brand (002) for PRE 38 in branch 2, next to record 103 of brand 001.
    unificar();
    // A second brand of a size, on top of rows without stock for it.
    executar(dm.fdConKVR(), {
        "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
        "QTDE_ES) values (110, 'TEN1', 'PRE', '002', 2, '38', '**', 1)",
    });
    // The picture and ApenasTabelaPreco together make TEN1 PRE a source of rows without stock. The
    // test checks that stock rows still replace them under unified stock.
    imagem("TEN1", "PRE");
    TFiltroEstoque f;
    f.ApenasTabelaPreco = true;
    sel.Pesquisar(pesquisa(3, f));

    EXPECT_TRUE(sel.EstoqueUnificado());
    auto pre37 = linhas("TEN1", "PRE", "37");
    ASSERT_EQ(pre37.size(), 1u);
    // A unified row has no record of its own, so its code is -1 and its branch is 999.
    EXPECT_EQ(sel.cdsEstoque.value(pre37[0], "COD_ESTOQUE").asInt(), -1);
    EXPECT_EQ(sel.cdsEstoque.value(pre37[0], "FILIAL_ES").asInt(), 999);
    // 7 is record 101's 5 in branch 1 plus record 102's 2 in branch 2.
    EXPECT_EQ(qtd(pre37[0], "CAIXAS"), 7);
    EXPECT_EQ(qtd(pre37[0], "RESERVADO_ECOMM"), 0);
    // Reservations do not keep a size out of the group's stock.
    auto bra38 = linhas("TEN1", "BRA", "38");
    ASSERT_EQ(bra38.size(), 1u);
    // Record 108's 2 pairs are all reserved by order EPE00001, yet the unified row still shows 2.
    EXPECT_EQ(qtd(bra38[0], "CAIXAS"), 2);
    // Both brands of a size stay, though both carry code -1.
    auto pre38 = linhas("TEN1", "PRE", "38");
    // The rows are brand 001 (record 103, 3 pairs) and brand 002 (record 110, 1 pair). Two rows
    // with code -1 are kept apart by brand.
    ASSERT_EQ(pre38.size(), 2u);
    EXPECT_EQ(est(pre38[0], "MARCA_ES"), "001");
    EXPECT_EQ(est(pre38[1], "MARCA_ES"), "002");
    EXPECT_EQ(sel.cdsEstoque.value(pre38[1], "FILIAL_ES").asInt(), 999);
}

TEST_F(Selecao, RowsWithoutStockFromThePriceTableAreReplacedByStock)
{
    // BOT4 has no stock records. VER has one stock item, for size 38. ROX is blocked with
    // BLOQUEIO_PP 'B'. BOT4's only price row is 250.
    executar(dm.fdConKVR(), {
        "insert into PRODUTO (COD_PR, DESC_PR, MARCA_PR, CATEGORIA_PR, TAMANHO_PR, TAM_INI_PR, TAM_FIM_PR) "
        "values ('BOT4', 'BOTA', '002', '11', 'T1', '38', '39')",
        "insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP) values ('BOT4', 'VER', 'VERDE')",
        "insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP, BLOQUEIO_PP) values ('BOT4', 'ROX', 'ROXO', 'B')",
        "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
        "values (20, 'BOT4-VER-38', 'BOT4', 'VER', '38', 'A')",
        "insert into TABELA_PRECOS_PRODS (ID_TABELA_PRECOS_TP, PROD_TP, PADRON_TP, MARCA_TP, PRONTAENTREGA_TP, "
        "PRECO_TP) values (1, 'BOT4', '*', '*', 'S', 250)",
    });
    // Pictures decide which padronizações get rows without stock. TEN1 BRA and TEN1 AMA get none.
    imagem("TEN1", "PRE");
    imagem("BOT4", "VER");
    imagem("BOT4", "ROX");
    TFiltroEstoque f;
    f.ApenasTabelaPreco = true;
    sel.Pesquisar(pesquisa(3, f));

    // Only products of the price table; BRA of TEN1 has no picture, so no
    // rows without stock, but its stock stays.
    EXPECT_EQ(produtos(), (Nomes{"BOT4", "TEN1"}));
    // PRE 38 has stock in record 103, so no extra row without stock is added next to it.
    ASSERT_EQ(linhas("TEN1", "PRE", "38").size(), 1u);
    EXPECT_EQ(sel.cdsEstoque.value(linhas("TEN1", "PRE", "38")[0], "COD_ESTOQUE").asInt(), 103);
    auto pre37 = linhas("TEN1", "PRE", "37");
    // PRE 37 keeps both branch records, 101 and 102, in branch order.
    ASSERT_EQ(pre37.size(), 2u);
    EXPECT_EQ(sel.cdsEstoque.value(pre37[0], "COD_ESTOQUE").asInt(), 101);
    EXPECT_EQ(sel.cdsEstoque.value(pre37[1], "COD_ESTOQUE").asInt(), 102);

    // PRE 39 has a stock item but no stock record, so its row comes from the picture alone.
    auto pre39 = linhas("TEN1", "PRE", "39");
    ASSERT_EQ(pre39.size(), 1u);
    int l = pre39[0];
    EXPECT_EQ(sel.cdsEstoque.value(l, "COD_ESTOQUE").asInt(), -1);
    EXPECT_EQ(sel.cdsEstoque.value(l, "FILIAL_ES").asInt(), 0);
    EXPECT_EQ(qtd(l, "CAIXAS"), 0);
    // In a row without stock, TAMANHO_PR carries the size itself.
    EXPECT_EQ(est(l, "TAMANHO_PR"), "39");
    EXPECT_EQ(est(l, "AVULSO"), "S");
    EXPECT_EQ(est(l, "SKU"), "TEN1-PRE-39");
    // TEN1's substitute for 39 also applies to rows without stock.
    EXPECT_EQ(est(l, "TAM_SUBST"), "39/40");
    EXPECT_EQ(sel.cdsEstoque.value(l, "PRECO").asDecimal(), Decimal::parse("100"));
    // TEN1 BRA has stock at 37 (104), but with no picture it gets no row for 39.
    EXPECT_TRUE(linhas("TEN1", "BRA", "39").empty());

    // A product with no stock at all: one row per size of its range, the
    // blocked padronização left out; a size without stock item has no SKU.
    auto bota = sel.LinhasEstoque("BOT4");
    ASSERT_EQ(bota.size(), 2u);
    EXPECT_EQ(est(bota[0], "NUMERACAO"), "38");
    EXPECT_EQ(est(bota[0], "SKU"), "BOT4-VER-38");
    EXPECT_EQ(est(bota[1], "NUMERACAO"), "39");
    // Size 39 of BOT4 VER has no stock item, so its SKU is empty.
    EXPECT_EQ(est(bota[1], "SKU"), "");
    EXPECT_EQ(sel.cdsEstoque.value(bota[0], "PRECO").asDecimal(), Decimal::parse("250"));
    // A row without stock takes the product's own brand, 002.
    EXPECT_EQ(est(bota[0], "MARCA_ES"), "002");
    EXPECT_EQ(sel.cdsProdEstoque.value(sel.LinhaProduto("BOT4"), "CATEGORIA_ECOMMERCE").asString(), "100633");
}

// Filter profile 20 has its own listing 700, linking TEN1 PRE to stock item 3, which is size 39.
TEST_F(Selecao, FilterProfileShowsItsLinkedProductsOnly)
{
    imagem("TEN1", "PRE");
    imagem("TEN1", "BRA");
    executar(dm.fdConKVR(), {
        "insert into E_PRODUTOS (ID_EP, ID_PERFIL_INTEGRACAO_EP, COD_PRODUTO_EP, PRODUTO_EP, PADRONIZ_EP) "
        "values (700, 20, 'OUTRO-1', 'TEN1', 'PRE')",
        "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
        "ID_PROD_ITEM_ESTOQUE_PV) values (70, 700, 'M-70', 3)",
    });
    TFiltroEstoque f;
    // With PerfilFiltro set, the search narrows to the products and padronizações linked to that
    // profile.
    f.PerfilFiltro = 20;
    f.ApenasTabelaPreco = true;  // the profile wins as the source of rows without stock
    sel.Pesquisar(pesquisa(3, f));

    EXPECT_EQ(produtos(), (Nomes{"TEN1"}));
    for (int l : sel.LinhasEstoque("TEN1")) EXPECT_EQ(est(l, "PADRON"), "PRE");
    // The -1 row is PRE 39, stock item 3, which comes from profile 20's link. BRA has a picture,
    // but it is absent because profile 20 does not link it.
    EXPECT_EQ(codigos(), (Codigos{101, 102, 103, -1}));
}

// Each case runs a full search with one filter field set and compares the exact product and record
// lists. Several cases put quotes or over-long values into the filter; they must match nothing, or
// with "exceto" everything, and must not raise an error.
TEST_F(Selecao, OperatorFiltersAreBoundAsData)
{
    struct Caso {
        const char* nome;
        std::function<void(TFiltroEstoque&)> filtro;
        Nomes produtos;
        Codigos codigos;
    };
    const Nomes todos{"MEI3", "SAN2", "TEN1"};
    const Codigos tudo{111, 112, 104, 101, 102, 103};
    // In the "filial exceto com texto" case, only branch 2 is dropped and 'x' excludes nothing. In
    // the "padronizações com espaços" case, spaces are trimmed and the empty item between commas
    // is ignored, so AMA (112) is left out. In the "linha exceto" case, MEI3 has no LINHA_PR and
    // still passes.
    const std::vector<Caso> casos = {
        {"nenhum", [](TFiltroEstoque&) {}, todos, tudo},
        {"produto", [](TFiltroEstoque& f) { f.Produto = {"TEN1"}; }, {"TEN1"}, {112, 104, 101, 102, 103}},
        {"produto exceto", [](TFiltroEstoque& f) { f.Produto = {"TEN1, SAN2", true}; }, {"MEI3"}, {111}},
        {"padronizações com espaços", [](TFiltroEstoque& f) { f.Padronizacao = {" PRE , ,BRA "}; },
         {"MEI3", "TEN1"}, {111, 104, 101, 102, 103}},
        {"filial", [](TFiltroEstoque& f) { f.Filial = {"2"}; }, {"TEN1"}, {102}},
        {"filial exceto com texto", [](TFiltroEstoque& f) { f.Filial = {"2, x", true}; }, todos,
         {111, 112, 104, 101, 103}},
        {"marca", [](TFiltroEstoque& f) { f.Marca = {"002"}; }, {"MEI3"}, {111}},
        {"documento", [](TFiltroEstoque& f) { f.Docto = {"NF-1"}; }, {}, {}},
        {"linha", [](TFiltroEstoque& f) { f.Linha = {"01"}; }, {"SAN2", "TEN1"}, {112, 104, 101, 102, 103}},
        {"linha exceto admite sem linha", [](TFiltroEstoque& f) { f.Linha = {"01", true}; }, {"MEI3"}, {111}},
        {"aspas", [](TFiltroEstoque& f) { f.Produto = {"T' OR '1"}; }, {}, {}},
        {"aspas exceto", [](TFiltroEstoque& f) { f.Produto = {"T' OR '1", true}; }, todos, tudo},
        {"mais largo que a coluna", [](TFiltroEstoque& f) { f.Produto = {"TEN1TEN1TEN1"}; }, {}, {}},
        {"mais largo exceto", [](TFiltroEstoque& f) { f.Produto = {"TEN1TEN1TEN1, MEI3", true}; },
         {"SAN2", "TEN1"}, {112, 104, 101, 102, 103}},
        {"tabela de preços", [](TFiltroEstoque& f) { f.ApenasTabelaPreco = true; }, {"TEN1"},
         {112, 104, 101, 102, 103}},
    };
    // One TSelecaoEstoque serves every case. Each Pesquisar must replace the previous rows,
    // because any leftover row would break the exact comparisons.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TFiltroEstoque f;
        c.filtro(f);
        sel.Pesquisar(pesquisa(3, f));
        EXPECT_EQ(produtos(), c.produtos);
        EXPECT_EQ(codigos(), c.codigos);
    }

    // The text "T' OR '1, MEI3" splits at the comma into two values. The check confirms that both
    // are bound as :P0 and :P1 and that the quoted text never appears in the SQL itself.
    TFiltroEstoque f;
    f.Produto = {"T' OR '1, MEI3"};
    Transaction tr(dm.fdConKVR(), Transaction::Mode::ReadOnly);
    // The query is built inside a read-only transaction on the KVR connection. Only the SQL text
    // and its parameter list are inspected.
    auto c = sel.SQLEstoque(tr, 1, 1, f);
    EXPECT_NE(c.SQL.find("E.PROD_ES in (:P0, :P1)"), std::string::npos) << c.SQL;
    EXPECT_EQ(c.SQL.find("OR '1'"), std::string::npos);
    ASSERT_EQ(c.Parametros.size(), 2u);
    // The first parameter keeps the quote characters exactly as typed.
    EXPECT_EQ(c.Parametros[0].second.asString(), "T' OR '1");
}

TEST_F(Selecao, QueryTextGoesToTheTraceFileWhenTheSqlFolderExists)
{
    namespace fs = std::filesystem;
    // The trace file lives under the installation folder, in an SQL subfolder.
    const fs::path rastro = inst.pasta / "SQL" / "MP_sqlEstoque.sql";
    sel.Pesquisar(pesquisa());
    // The SQL folder does not exist yet, so the search writes no trace file.
    EXPECT_FALSE(fs::exists(rastro));

    fs::create_directories(inst.pasta / "SQL");
    TFiltroEstoque f;
    f.Produto = {"TEN1"};
    sel.Pesquisar(pesquisa(3, f));
    // The file is read in binary, so the comparison with SQLEstoque's text for the same filter is
    // byte for byte, line endings included.
    std::ifstream in(rastro, std::ios::binary);
    std::stringstream lido;
    lido << in.rdbuf();
    Transaction tr(dm.fdConKVR(), Transaction::Mode::ReadOnly);
    EXPECT_EQ(lido.str(), sel.SQLEstoque(tr, 1, 1, f).SQL);
    EXPECT_NE(lido.str().find("E.PROD_ES in (:P0)"), std::string::npos);
}

TEST_F(Selecao, MarksAndQuantities)
{
    sel.Pesquisar(pesquisa());
    // Marking a product marks every stock row under it and sets each row's quantity to reserve to
    // its CAIXAS.
    sel.SelecionarProduto(sel.LinhaProduto("TEN1"), true);
    for (int l : sel.LinhasEstoque("TEN1")) {
        EXPECT_TRUE(sel.cdsEstoque.value(l, "SELECT").asBool());
        EXPECT_EQ(qtd(l, "QTDE_RESERVAR"), qtd(l, "CAIXAS"));
    }
    // Record 111 belongs to MEI3, so marking TEN1 leaves it alone.
    EXPECT_FALSE(sel.cdsEstoque.value(linhaDoCodigo(111), "SELECT").asBool());
    // Unmarking a product clears each mark and puts each quantity to reserve back to 0.
    sel.SelecionarProduto(sel.LinhaProduto("TEN1"), false);
    for (int l : sel.LinhasEstoque("TEN1")) {
        EXPECT_FALSE(sel.cdsEstoque.value(l, "SELECT").asBool());
        EXPECT_EQ(qtd(l, "QTDE_RESERVAR"), 0);
    }

    // Record 103 has 3 pairs, so marking it reserves 3 and unmarking it clears the quantity.
    int l = linhaDoCodigo(103);
    sel.SelecionarEstoque(l, true);
    EXPECT_EQ(qtd(l, "QTDE_RESERVAR"), 3);
    sel.SelecionarEstoque(l, false);
    EXPECT_EQ(qtd(l, "QTDE_RESERVAR"), 0);
    // With 0.5 in CAIXAS, the row is still marked, but its quantity to reserve stays at 0.
    sel.cdsEstoque.setValue(l, "CAIXAS", 0.5);
    sel.SelecionarEstoque(l, true);
    EXPECT_TRUE(sel.cdsEstoque.value(l, "SELECT").asBool());
    EXPECT_EQ(qtd(l, "QTDE_RESERVAR"), 0);

    int m = linhaDoCodigo(111);
    // A quantity of 0 unmarks the row and a quantity of 2 marks it, so the mark follows the
    // quantity the operator types.
    sel.InformarQtdeReservar(m, 0);
    EXPECT_FALSE(sel.cdsEstoque.value(m, "SELECT").asBool());
    sel.InformarQtdeReservar(m, 2);
    EXPECT_TRUE(sel.cdsEstoque.value(m, "SELECT").asBool());
    EXPECT_EQ(qtd(m, "QTDE_RESERVAR"), 2);

    // Under unified stock the quantity of a single row is not the operator's.
    unificar();
    sel.Pesquisar(pesquisa());
    int u = linhas("TEN1", "PRE", "37")[0];
    // A unified row is marked but keeps 0 to reserve, because its stock is the group's.
    sel.SelecionarEstoque(u, true);
    EXPECT_TRUE(sel.cdsEstoque.value(u, "SELECT").asBool());
    EXPECT_EQ(qtd(u, "QTDE_RESERVAR"), 0);
}

TEST_F(Selecao, SendValidationStopsEachProductAtItsFirstProblem)
{
    // Each marketplace's requirements come from its adapter.
    TIntegracao motor{dm};
    struct Caso {
        const char* nome;
        std::int32_t integrador;
        std::function<void(TSelecaoEstoque&, int produto, int linha)> alterar;
        const char* mensagem;  // nullptr: valid
    };
    // Each case changes one value on TEN1's product row or on row 104 (BRA 37) and expects either
    // the one warning that value causes or no warning. In the "peso Mercado Livre" case,
    // integrator 2 accepts a weight of 0. In the "EAN SkyHub" case, integrator 1 needs an EAN, and
    // only TEN1 PRE 37 has a barcode row. In the "estoque insuficiente" case, 50 is over row 104's
    // 4 pairs.
    const std::vector<Caso> casos = {
        {"válido Shopee", 3, [](auto&, int, int) {}, nullptr},
        {"sem texto", 3, [](auto& s, int p, int) { s.cdsProdEstoque.setValue(p, "TEXT_PR", " "); },
         "O produto TEN1 não possui Texto Descritivo."},
        {"sem categoria", 2, [](auto& s, int p, int) { s.cdsProdEstoque.setValue(p, "CATEGORIA_ECOMMERCE", ""); },
         "O produto TEN1 não possui Categoria ECommerce."},
        {"peso Shopee", 3, [](auto& s, int p, int) { s.cdsProdEstoque.setValue(p, "PESOBRU_PR", 0.0); },
         "O produto TEN1 deve possuir Peso Bruto maior que zero."},
        {"peso Mercado Livre", 2, [](auto& s, int p, int) { s.cdsProdEstoque.setValue(p, "PESOBRU_PR", 0.0); },
         nullptr},
        {"altura TikTok", 5, [](auto& s, int p, int) { s.cdsProdEstoque.setValue(p, "ALTURA_PR", 0.0); },
         "O produto TEN1 deve possuir Altura maior que zero."},
        {"largura", 3, [](auto& s, int p, int) { s.cdsProdEstoque.setValue(p, "LARGURA_PR", -1.0); },
         "O produto TEN1 deve possuir Largura maior que zero."},
        {"comprimento", 5, [](auto& s, int p, int) { s.cdsProdEstoque.setValue(p, "COMPRIMENTO_PR", 0.0); },
         "O produto TEN1 deve possuir Comprimento maior que zero."},
        {"sem SKU", 3, [](auto& s, int, int l) { s.cdsEstoque.setValue(l, "SKU", ""); },
         "O produto TEN1, padronização BRA, tamanho 37 não possui SKU."},
        {"tamanho *", 3, [](auto& s, int, int l) { s.cdsEstoque.setValue(l, "TAM_SUBST", "*"); },
         "O produto TEN1, padronização BRA, tamanho 37 possui tamanho Inválido."},
        {"EAN SkyHub", 1, [](auto&, int, int) {},
         "O produto TEN1, padronização BRA, tamanho 37 não possui EAN."},
        {"sem preço", 3, [](auto& s, int, int l) { s.cdsEstoque.setValue(l, "PRECO", 0); },
         "O produto TEN1, padronização BRA, tamanho 37 não possuí preço informado."},
        {"estoque insuficiente", 3, [](auto& s, int, int l) { s.cdsEstoque.setValue(l, "QTDE_RESERVAR", 50.0); },
         "O produto TEN1, padronização BRA, marca 001 não possui estoque suficiente para reservar."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The sink is shared by all cases, so it is cleared before each case.
        sink.mensagens.clear();
        // A fresh search undoes the changes of the previous case before this case applies its own.
        sel.Pesquisar(pesquisa());
        sel.SelecionarProduto(sel.LinhaProduto("TEN1"), true);
        // AMA 37 is the first row and the only one of its padronização.
        sel.SelecionarEstoque(linhaDoCodigo(112), false);
        // The product row and row 104 are looked up again after the new search, because the row
        // numbers belong to the current result.
        c.alterar(sel, sel.LinhaProduto("TEN1"), linhaDoCodigo(104));
        auto adaptador = criarAdaptador(c.integrador, motor);
        ASSERT_TRUE(adaptador);
        // The adapter's listing traits supply the requirements to check.
        bool ok = sel.DadosValidosEnviarProdutos(adaptador->TracosListagem().Exigencias, 1);
        if (!c.mensagem) {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(sink.mensagens.empty());
            continue;
        }
        EXPECT_FALSE(ok);
        // Exactly one message is expected, which shows validation stops at TEN1's first problem.
        ASSERT_EQ(sink.mensagens.size(), 1u);
        EXPECT_EQ(sink.mensagens[0].titulo, "Enviar Produtos");
        EXPECT_EQ(sink.mensagens[0].texto, c.mensagem);
        EXPECT_EQ(sink.mensagens[0].icone, TIconeMensagem::Aviso);
    }
}

TEST_F(Selecao, NoPriceRowIsRejectedAndTheNextProductIsStillChecked)
{
    // MEI3 has no price row, so its price is 0. Record 101's SKU is then cleared so that TEN1
    // fails too.
    sel.Pesquisar(pesquisa());
    sel.SelecionarProduto(sel.LinhaProduto("MEI3"), true);
    sel.SelecionarProduto(sel.LinhaProduto("TEN1"), true);
    sel.cdsEstoque.setValue(linhaDoCodigo(101), "SKU", "");
    // The search was for integrator 3, but here the requirements are given directly.
    EXPECT_FALSE(sel.DadosValidosEnviarProdutos(TExigenciasAnuncio{true, false}, 1));
    // Two messages show that MEI3's failure does not stop the check of TEN1. Products are checked
    // in product order. In TEN1, rows 112 and 104 pass, so 101 is the row reported.
    ASSERT_EQ(sink.mensagens.size(), 2u);
    EXPECT_EQ(sink.mensagens[0].texto, "O produto MEI3, padronização BRA, tamanho 37 não possuí preço informado.");
    EXPECT_EQ(sink.mensagens[1].texto, "O produto TEN1, padronização PRE, tamanho 37 não possui SKU.");
}

TEST_F(Selecao, ReservationValidationListsEachProblemOnce)
{
    sel.Pesquisar(pesquisa());
    // With nothing marked, there is nothing to check and the result is true.
    EXPECT_TRUE(sel.ValidarProdutosReserva());  // nothing marked

    sel.SelecionarProduto(sel.LinhaProduto("MEI3"), true);
    sel.SelecionarProduto(sel.LinhaProduto("TEN1"), true);
    // An SKU of a single space counts as missing.
    sel.cdsEstoque.setValue(linhaDoCodigo(104), "SKU", " ");
    for (int l : sel.LinhasEstoque("TEN1")) sel.cdsEstoque.setValue(l, "TEXT_PR", "Só nove.!");
    int m = linhaDoCodigo(111);
    sel.cdsEstoque.setValue(m, "CATEGORIA_PR", "");
    // "Dez chars!" has exactly ten characters, so it passes. "Só nove.!" has nine, so it is
    // reported.
    sel.cdsEstoque.setValue(m, "TEXT_PR", "Dez chars!");  // exactly 10 passes
    // ProblemasReserva returns the marked products' problems in product order, each starting with
    // "- ". The message texts carry a double space.
    EXPECT_EQ(sel.ProblemasReserva(),
              (Nomes{"- O produto MEI3  não possui Categoria cadastrada.",
                     "- O produto TEN1  deve possuir Texto Descritivo com mais de 10 caracteres.",
                     "- O produto TEN1, padronização BRA, marca 001, tamanho 37  não possui SKU."}));

    // An empty text adds the catalogue problem before MEI3's category problem, instead of the
    // length problem.
    sel.cdsEstoque.setValue(m, "TEXT_PR", "");
    // Validation shows one warning: a heading ending in "\n\r", then the problems joined by "\n".
    EXPECT_FALSE(sel.ValidarProdutosReserva());
    ASSERT_EQ(sink.mensagens.size(), 1u);
    EXPECT_EQ(sink.mensagens[0].titulo, "Reservar E-Commerce");
    EXPECT_EQ(sink.mensagens[0].texto,
              "Ocorreram erros durante a validação dos produtos a serem enviados:\n\r"
              "- O produto MEI3  não possui Texto Descritivo cadastrado no Catálogo Digital.\n"
              "- O produto MEI3  não possui Categoria cadastrada.\n"
              "- O produto TEN1  deve possuir Texto Descritivo com mais de 10 caracteres.\n"
              "- O produto TEN1, padronização BRA, marca 001, tamanho 37  não possui SKU.");
}

// ---- Builders -------------------------------------------------------------------

TEST(ConstrutoresListagem, TextsOfTheListing)
{
    // CR LF, a lone LF and a lone CR each become a backslash followed by n. So "\r\n\r\n" gives
    // two of them, as in c\n\nd on the next line.
    EXPECT_EQ(DescricaoDetalhada("Linha um\r\nLinha dois"), "Linha um\\nLinha dois");
    EXPECT_EQ(DescricaoDetalhada("a\nb\rc\r\n\r\nd"), "a\\nb\\nc\\n\\nd");
    EXPECT_EQ(DescricaoDetalhada("Ação"), "Ação");
    // Each word is capitalised and the rest lowered, accented letters included ("PÉ" becomes
    // "Pé"). The double space collapses to one and the ends are trimmed.
    EXPECT_EQ(MarcaCapitalizada("PÉ DE  NUVEM"), "Pé De Nuvem");
    EXPECT_EQ(MarcaCapitalizada(" ÁGUA viva "), "Água Viva");
    EXPECT_EQ(MarcaCapitalizada(""), "");
}

// Extends the selection fixture with an engine and capture of what the listing builders send.
struct Construtores : Selecao {
    TIntegracao motor{dm};
    // Each record handed to the send callback is copied here in send order.
    std::vector<TRegProd> enviados;
    // Holds lista's size at each send, which shows whether a listing enters lista before it is
    // sent.
    std::vector<std::size_t> tamanhoListaAoEnviar;
    TListaProdutos lista;

    // Sets up profile 10 with the given integrator, send level and unified flag on the engine.
    // Then it searches with the same integrator and marks every TEN1 row.
    void preparar(std::int32_t integrador, std::int32_t nivelPerfil = 2, bool unificado = false)
    {
        TPerfilIntegracao perfil;
        perfil.Id = 10;
        perfil.Integrador = integrador;
        perfil.NiveisEnvioProd = nivelPerfil;
        perfil.Grupo = 1;
        perfil.EstoqueUnificado = unificado;
        motor.SelecionarPerfil(perfil);
        sel.Pesquisar(pesquisa(integrador));
        sel.SelecionarProduto(sel.LinhaProduto("TEN1"), true);
    }
    TConstrutoresListagem construtores()
    {
        // The send callback records each listing. The image provider returns one image named
        // "img-", then the product, "-" and the padronização, so tests can check which product and
        // padronização an image came from.
        return TConstrutoresListagem(
            motor, sel,
            [this](TRegProd& r) {
                tamanhoListaAoEnviar.push_back(lista.size());
                enviados.push_back(r);
            },
            [](const std::string& prod, const std::string& padron) {
                return TListaImagens{{"img-" + prod + "-" + padron, "P"}};
            });
    }
    void montar(TConstrutoresListagem& c)
    {
        // MontarRegProd runs inside a read-write transaction on the KVR connection, committed once
        // TEN1 is built.
        Transaction tr(dm.fdConKVR());
        c.MontarRegProd(tr, sel.LinhaProduto("TEN1"), lista);
        tr.commit();
    }
    static const TRegVariacoes* variacao(const TRegProd& r, const std::string& sku)
    {
        // Returns the first variation with that SKU, or nullptr when there is none.
        for (const auto& v : r.ListaVariacoes)
            if (v.SKU == sku) return &v;
        return nullptr;
    }
    static std::vector<std::string> skus(const TRegProd& r)
    {
        std::vector<std::string> v;
        for (const auto& x : r.ListaVariacoes) v.push_back(x.SKU);
        return v;
    }
};

// The cases show how the product's level and the profile's level combine. A product level of -1
// defers to the profile's level; otherwise the product's own level wins. For kShopee, level 1
// chooses PorCor and level 2 chooses PorProduto. kMercadoLivre always lists PorPreco. kShein,
// kTikTok and kSkyHub list PorProduto even at level 1.
TEST_F(Construtores, ChoiceBySendLevelAndMarketplace)
{
    struct Caso {
        std::int32_t integrador, nivelProduto, nivelPerfil;
        TConstrutorListagem esperado;
    };
    for (const Caso& c : std::vector<Caso>{
             {kMercadoLivre, -1, 1, TConstrutorListagem::PorPreco},
             {kMercadoLivre, 2, 2, TConstrutorListagem::PorPreco},
             {kShopee, -1, 1, TConstrutorListagem::PorCor},
             {kShopee, 1, 2, TConstrutorListagem::PorCor},
             {kShopee, 2, 1, TConstrutorListagem::PorProduto},
             {kShopee, -1, 2, TConstrutorListagem::PorProduto},
             {kShein, 1, 1, TConstrutorListagem::PorProduto},
             {kTikTok, 1, 1, TConstrutorListagem::PorProduto},
             {kSkyHub, -1, 1, TConstrutorListagem::PorProduto},
         }) {
        SCOPED_TRACE(std::to_string(c.integrador) + "/" + std::to_string(c.nivelProduto));
        auto adaptador = criarAdaptador(c.integrador, motor);
        ASSERT_TRUE(adaptador);
        EXPECT_EQ(EscolherConstrutor(adaptador->TracosListagem(), NivelEnvioProduto(c.nivelProduto, c.nivelPerfil)),
                  c.esperado);
    }
}


TEST_F(Construtores, PerProductSumsARepeatedSkuAndCompletesTheGrid)
{
    preparar(kShopee);
    // Clearing the product's level to -1 lets the profile's level 2 apply, which for kShopee gives
    // PorProduto.
    sel.cdsProdEstoque.setValue(sel.LinhaProduto("TEN1"), "NIVEL_ENVIO", -1);
    // Unmarking AMA 37 leaves only BRA and PRE marked.
    sel.SelecionarEstoque(linhaDoCodigo(112), false);
    auto c = construtores();
    ASSERT_EQ(c.Construtor(sel.LinhaProduto("TEN1")), TConstrutorListagem::PorProduto);
    montar(c);

    ASSERT_EQ(enviados.size(), 1u);
    const TRegProd& r = enviados[0];
    EXPECT_EQ(r.SKU, "TEN1");
    EXPECT_EQ(r.CodProduto, "TEN1");
    EXPECT_EQ(r.CodPadronizacao, "*");
    EXPECT_EQ(r.Desc, "TENIS");
    EXPECT_EQ(r.DescDetalhes, "Tênis leve.\\nSolado de borracha.");
    EXPECT_EQ(r.Marca, "Pé De Nuvem");
    EXPECT_EQ(r.Ncm, "64041100");
    EXPECT_EQ(r.Categoria, "100633");
    EXPECT_EQ(r.Peso, 0.8);
    EXPECT_EQ(r.Comprimento, 30);
    EXPECT_EQ(r.Status, TStatusProd::spAtivo);
    EXPECT_EQ(r.IdECommerce, "");
    // The sizes are 37 to 39 of TEN1's range, and the last one carries its substitute.
    ASSERT_EQ(r.ListaTamanhos.size(), 3u);
    EXPECT_EQ(r.ListaTamanhos[2].TamSubst, "39/40");

    // The two branches of PRE 37 are one variation; the grid is completed
    // with every colour and size at 0.
    EXPECT_EQ(skus(r), (Nomes{"TEN1-BRA-37", "TEN1-PRE-37", "TEN1-PRE-38", "TEN1-BRA-38", "TEN1-BRA-39",
                              "TEN1-PRE-39"}));
    // 7 is 5 from record 101 plus 2 from record 102.
    EXPECT_EQ(variacao(r, "TEN1-PRE-37")->Qtde, 7);
    // 14 is BRA 37's 4 plus PRE 37's 5 and 2 plus PRE 38's 3. Completed variations add 0.
    EXPECT_EQ(r.TotQtde, 4 + 5 + 2 + 3);
    const TRegVariacoes& pre37 = *variacao(r, "TEN1-PRE-37");
    EXPECT_EQ(pre37.CodEan, "7890000000015");
    EXPECT_EQ(pre37.Cor, "PRETO");
    EXPECT_EQ(pre37.CodCor, "PRE");
    EXPECT_EQ(pre37.Tamanho, "37");
    EXPECT_EQ(pre37.IdProdItemEstoque, 1);
    EXPECT_EQ(pre37.IdECommerce, "MOD-1");
    EXPECT_EQ(pre37.Preco, Decimal::parse("100"));
    ASSERT_EQ(pre37.ListaImagens.size(), 1u);
    EXPECT_EQ(pre37.ListaImagens[0].URI, "img-TEN1-PRE");
    EXPECT_EQ(r.PrecoVenda, Decimal::parse("100"));
    const TRegVariacoes& bra39 = *variacao(r, "TEN1-BRA-39");
    EXPECT_EQ(bra39.Qtde, 0);
    // A completed variation still gets its padronização's price, 120 for BRA.
    EXPECT_EQ(bra39.Preco, Decimal::parse("120"));
    EXPECT_EQ(bra39.Cor, "BRANCO");
    // The completed PRE 39 carries the substitute size "39/40".
    EXPECT_EQ(variacao(r, "TEN1-PRE-39")->Tamanho, "39/40");

    // One reservation item is made per marked stock record. Records 101 and 102 stay separate even
    // though they share one variation, and completed variations add no item.
    ASSERT_EQ(r.ListaItensPedvenda.size(), 4u);
    std::vector<std::int32_t> codigosReserva;
    for (const auto& i : r.ListaItensPedvenda) codigosReserva.push_back(i.CodigoEstoque);
    EXPECT_EQ(codigosReserva, (std::vector<std::int32_t>{104, 101, 102, 103}));
    const TItemPedvenda& i = r.ListaItensPedvenda[1];
    EXPECT_EQ(i.Produto, "TEN1");
    EXPECT_EQ(i.Padronizacao, "PRE");
    // The multiplier is the quantity to reserve for record 101, which marking set to its 5 pairs.
    EXPECT_EQ(i.Multiplicador, 5);
    EXPECT_EQ(i.TamanhoProduto, "T1");
    EXPECT_EQ(i.Marca, "001");
    EXPECT_EQ(i.TamanhoGrade, "37");

    EXPECT_TRUE(lista.empty());  // the list is for unified stock only
    EXPECT_EQ(c.ErrosEnvio, 0);
}

TEST_F(Construtores, PerColourOneListingPerPadronizacao)
{
    // The profile's level is 2, but TEN1's own level 1 for profile 10 wins, which chooses PorCor.
    preparar(kShopee);  // the product's own level for the profile is 1
    auto c = construtores();
    montar(c);

    ASSERT_EQ(enviados.size(), 3u);
    EXPECT_EQ(enviados[0].SKU, "TEN1.AMA");
    EXPECT_EQ(enviados[1].SKU, "TEN1.BRA");
    EXPECT_EQ(enviados[1].Desc, "TENIS BRANCO");
    EXPECT_EQ(enviados[1].CodPadronizacao, "BRA");
    // BRA has stock only at 37 (104). Sizes 38 and 39 come from completing the grid under kShopee.
    EXPECT_EQ(skus(enviados[1]), (Nomes{"TEN1-BRA-37", "TEN1-BRA-38", "TEN1-BRA-39"}));
    EXPECT_EQ(enviados[2].SKU, "TEN1.PRE");
    EXPECT_EQ(skus(enviados[2]), (Nomes{"TEN1-PRE-37", "TEN1-PRE-38", "TEN1-PRE-39"}));
    // 10 is PRE 37's 5 and 2 plus PRE 38's 3.
    EXPECT_EQ(enviados[2].TotQtde, 10);
    EXPECT_EQ(enviados[2].ListaItensPedvenda.size(), 3u);
    EXPECT_EQ(enviados[1].ListaItensPedvenda.size(), 1u);
}

TEST_F(Construtores, PerPriceOneListingPerPriceEvenWhenItsRowsAreApart)
{
    preparar(kMercadoLivre);
    // With 0.5 to reserve, record 102 adds nothing to PRE 37, which keeps record 101's 5.
    sel.InformarQtdeReservar(linhaDoCodigo(102), 0.5);  // below one unit: not listed
    auto c = construtores();
    montar(c);

    // AMA (100), BRA (120), PRE (100): the two padronizações of 100 share a listing.
    ASSERT_EQ(enviados.size(), 2u);
    EXPECT_EQ(skus(enviados[0]), (Nomes{"TEN1-AMA-37", "TEN1-PRE-37", "TEN1-PRE-38"}));
    EXPECT_EQ(enviados[0].PrecoVenda, Decimal::parse("100"));
    // 10 is AMA 37's 2, PRE 37's 5 and PRE 38's 3.
    EXPECT_EQ(enviados[0].TotQtde, 2 + 5 + 3);
    EXPECT_EQ(skus(enviados[1]), (Nomes{"TEN1-BRA-37"}));
    EXPECT_EQ(enviados[1].PrecoVenda, Decimal::parse("120"));
    for (const auto& r : enviados) {
        EXPECT_EQ(r.SKU, "TEN1");
        EXPECT_EQ(r.CodPadronizacao, "*");
        // The category and size guide are the ones from the E_CATEGORIA row that carries MLB123
        // and guide 8.
        EXPECT_EQ(r.IdGuiaTamanho, 8);
        EXPECT_EQ(r.Categoria, "MLB123");
    }
    // The variation id comes from the link of stock item 1, although the listing's SKU is TEN1,
    // not listing 500's TEN1.PRE.
    EXPECT_EQ(variacao(enviados[0], "TEN1-PRE-37")->IdECommerce, "MOD-1");
}

TEST_F(Construtores, RowsWithoutSkuOrStockAreReportedAndSkipped)
{
    preparar(kTikTok);
    // Row 104 (BRA 37) loses its SKU, and 50 is set to reserve on record 103, which has only 3
    // pairs.
    sel.cdsEstoque.setValue(linhaDoCodigo(104), "SKU", "");
    sel.InformarQtdeReservar(linhaDoCodigo(103), 50);
    auto c = construtores();
    montar(c);

    // Each skipped row counts one error. Each error is shown as a warning and also written to the
    // send log as a blank line, a product line and an error line.
    EXPECT_EQ(c.ErrosEnvio, 2);
    ASSERT_EQ(sink.mensagens.size(), 2u);
    EXPECT_EQ(sink.mensagens[0].titulo, "Enviar Produtos");
    EXPECT_EQ(sink.mensagens[0].texto, "O produto TEN1, padronização BRA, tamanho 37 não possui SKU.");
    EXPECT_EQ(sink.mensagens[1].texto,
              "O produto TEN1, padronização PRE, marca 001 não possui estoque suficiente para reservar.");
    EXPECT_EQ(sink.linhas, (Nomes{"", "Produto    : TEN1, BRA",
                                  "Erro       : O produto TEN1, padronização BRA, tamanho 37 não possui SKU.", "",
                                  "Produto    : TEN1, PRE",
                                  "Erro       : O produto TEN1, padronização PRE, marca 001 não possui estoque "
                                  "suficiente para reservar."}));
    // Both problem rows are left out, and TEN1 is still sent as one listing.
    ASSERT_EQ(enviados.size(), 1u);
    // No grid completion outside Shopee and Shein.
    EXPECT_EQ(skus(enviados[0]), (Nomes{"TEN1-AMA-37", "TEN1-PRE-37"}));
    // The three reservation items are records 112, 101 and 102, the rows that were sent.
    EXPECT_EQ(enviados[0].ListaItensPedvenda.size(), 3u);
}

TEST_F(Construtores, UnifiedStockListsEachListingBeforeSendingIt)
{
    unificar();
    // Listing 600 is TEN1 with padronização '*', linked under profile 10 as item ITEM-T, with
    // variation MOD-T37 on stock item 1.
    executar(dm.fdConKVR(), {
        "insert into E_PRODUTOS (ID_EP, ID_PERFIL_INTEGRACAO_EP, COD_PRODUTO_EP, SKU_PRODUTO_EP, PRODUTO_EP, "
        "PADRONIZ_EP, STATUS_ECOMMERCE_EP) values (600, 10, 'ITEM-T', 'TEN1', 'TEN1', '*', 'NORMAL')",
        "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
        "SKU_VARIACAO_ECOMMERCE_PV, ID_PROD_ITEM_ESTOQUE_PV) values (60, 600, 'MOD-T37', 'TEN1-PRE-37', 1)",
    });
    preparar(kShein, 2, true);
    // These colour and size ids are inserted after the search, yet they show up in the result. So
    // the builders read them while building, not from the search.
    executar(dm.fdConKVR(), {
        "insert into PRODUTO_PADRONIZ_INTEGRACAO (PRODUTO_PI, PADRONIZ_PI, ID_INTEGRACAO_PI, ID_COR_ECOMMERCE_PI) "
        "values ('TEN1', 'PRE', 4, 'COR-PRE')",
        "insert into PRODUTO_TAMANHO_INTEGRACAO (PRODUTO_PT, TAM_PT, ID_INTEGRACAO_PT, ID_TAM_ECOMMERCE_PT) "
        "values ('TEN1', '39', 4, 'TAM-39')",
    });
    auto c = construtores();
    montar(c);

    ASSERT_EQ(enviados.size(), 1u);
    // lista already holds one entry when the send callback runs, so under unified stock the
    // listing is added to lista before it is sent.
    EXPECT_EQ(tamanhoListaAoEnviar, (std::vector<std::size_t>{1}));
    ASSERT_EQ(lista.size(), 1u);
    const TRegProd& r = enviados[0];
    EXPECT_EQ(lista[0].SKU, r.SKU);
    // The listing takes ITEM-T from listing 600, which matches SKU TEN1, rather than listing 500's
    // TEN1.PRE.
    EXPECT_EQ(r.IdECommerce, "ITEM-T");
    EXPECT_EQ(r.TipoProdutoECommerce, "T-SHEIN");
    EXPECT_EQ(r.Categoria, "3030");
    // Stock item 1 is linked by both MOD-1 and MOD-T37. The variation takes the one from this
    // listing's own link.
    EXPECT_EQ(variacao(r, "TEN1-PRE-37")->IdECommerce, "MOD-T37");
    EXPECT_EQ(variacao(r, "TEN1-PRE-37")->IdCorECommerce, "COR-PRE");
    // Stock item 2 (PRE 38) has no variation link in listing 600, so its id is empty.
    EXPECT_EQ(variacao(r, "TEN1-PRE-38")->IdECommerce, "");
    // Shein completes the grid with the ERP sizes and their ids.
    const TRegVariacoes* pre39 = variacao(r, "TEN1-PRE-39");
    ASSERT_NE(pre39, nullptr);
    EXPECT_EQ(pre39->Tamanho, "39");
    EXPECT_EQ(pre39->IdTamanhoECommerce, "TAM-39");
    EXPECT_EQ(pre39->IdCorECommerce, "COR-PRE");
    // Unified quantities are the group's: no availability check skips a row.
    EXPECT_TRUE(sink.mensagens.empty());
}

}  // namespace
