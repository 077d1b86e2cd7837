/*
 * Holds the ordered list of database updates that ships with the program. Each entry has a
 * statement, a version label, an enabled flag and a title, and every entry is typed upGlobal.
 * buildList turns the constant table kUpdates into TVQUpdateItem objects through
 * TVQUpdateCollection::Add, which hands out the next ID, and checks each ID against the number
 * written in the table. lstAtualizacoes builds that list once, on first use, and returns the same
 * read-only instance afterwards. Items keep their SQL as separate lines; setSQLText and sqlText
 * convert between that form and a single string.
 */
#include "database/UpdateList.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace nmp::db {

// Splits at every '\n' and keeps a '\r' at the end of its line. A final newline leaves a trailing
// empty line, and empty text gives one empty line. So "a\nb\n" becomes {"a", "b", ""}, and sqlText
// joins it back to "a\nb\n".
void TVQUpdateItem::setSQLText(const std::string& text) {
    std::vector<std::string> lines;
    std::string_view rest = text;
    for (;;) {
        const auto nl = rest.find('\n');
        lines.emplace_back(rest.substr(0, nl));
        // The piece after the last '\n' is added before the loop ends, even when empty; this keeps
        // the round trip exact.
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    // The new vector is built in full before sql_ is replaced. A throw while splitting therefore
    // leaves the old lines in place.
    sql_ = std::move(lines);
}

// Joins the lines with '\n' and adds no trailing separator. An item with no lines gives an empty
// string.
std::string TVQUpdateItem::sqlText() const {
    std::string text;
    for (std::size_t i = 0; i < sql_.size(); ++i) {
        if (i > 0) text += '\n';
        text += sql_[i];
    }
    return text;
}

// An untitled item shows a fixed caption instead of an empty one.
std::string TVQUpdateItem::DisplayName() const {
    return titulo_.empty() ? std::string("Nova Atualização") : titulo_;
}

// The new ID is one more than the highest ID present, not the count plus one. IDs 1, 2 and 7 give
// 8, and an empty collection gives 1.
TVQUpdateItem& TVQUpdateCollection::Add() {
    int maxId = 0;
    for (const auto& item : items_) maxId = std::max(maxId, item->ID());
    // Items live on the heap and the collection owns them through unique_ptr. The returned
    // reference stays valid when later calls to Add grow the vector.
    items_.push_back(std::unique_ptr<TVQUpdateItem>(new TVQUpdateItem(maxId + 1)));
    return *items_.back();
}

// A negative or too-large index throws std::out_of_range before the vector is touched.
TVQUpdateItem& TVQUpdateCollection::Items(int index) {
    if (index < 0 || index >= Count())
        throw std::out_of_range("TVQUpdateCollection: índice fora da lista");
    return *items_[static_cast<std::size_t>(index)];
}

// Read-only counterpart, with the same bounds rule.
const TVQUpdateItem& TVQUpdateCollection::Items(int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range("TVQUpdateCollection: índice fora da lista");
    return *items_[static_cast<std::size_t>(index)];
}

namespace {

// One row of the built-in table. Its fields are string literals, which is why the table can be
// constexpr.
struct UpdateDef {
    // Must equal the row's position counted from 1; buildList checks this.
    int id;
    // Passed to the item as written, empty in some rows.
    const char* versao;
    // Rows set to false still become items and keep their IDs; rows 1 to 4 are the only false
    // ones.
    bool enabled;
    const char* titulo;
    // Any '\n' in the text becomes a line break between item lines.
    const char* sql;
};

// The list as shipped. Titles are kept exactly as earlier versions stored
// them (odd spacing included): they are what operators and support have
// always seen. Where a title and its statement disagree (45 and 50 name the
// generators after their tables, 59 to 61 drop the E_ prefix, 100 says 20
// characters, 121 misspells the column), the statement is what databases in
// the field have run.
// Updates 1 to 4 are off because the ERP creates that table itself now.
// Triggers are single statements executed through the API, so their PSQL
// bodies need no SET TERM.
constexpr UpdateDef kUpdates[] = {
    {1, "1.0.1", false, "Cria a tabela PRODUTO_PERFIL_INTEGRACAO",
     "CREATE TABLE PRODUTO_PERFIL_INTEGRACAO (\n"
     "  ID_PP INTEGER NOT NULL,\n"
     "  PRODUTO_PP VARCHAR(8),\n"
     "  ID_PERFIL_INTEGRACAO_PP INTEGER,\n"
     "  NIVEL_ENVIO_PP INTEGER\n"
     ")"},
    {2, "1.0.1", false, "Cria a PK da tabela PRODUTO_PERFIL_INTEGRACAO",
     "ALTER TABLE PRODUTO_PERFIL_INTEGRACAO ADD CONSTRAINT PK_PRODUTO_PERFIL_INTEGRACAO PRIMARY KEY "
     "(ID_PP)"},
    {3, "1.0.1", false, "Cria o generator GEN_PRODUTO_PERFIL_INTEGRACAO",
     "CREATE GENERATOR GEN_PRODUTO_PERFIL_INTEGRACAO"},
    {4, "1.0.1", false, "Cria a trigger PRODUTO_PERFIL_INTEGRACAO_BI",
     "CREATE TRIGGER PRODUTO_PERFIL_INTEGRACAO_BI FOR PRODUTO_PERFIL_INTEGRACAO ACTIVE BEFORE INSERT "
     "POSITION 0 AS BEGIN IF (NEW.ID_PP IS NULL OR NEW.ID_PP = 0) THEN NEW.ID_PP = "
     "GEN_ID(GEN_PRODUTO_PERFIL_INTEGRACAO, 1); END"},
    {5, "1.0.1", true, "Cria indice unico de Produto e Perfil na tabela PRODUTO_PERFIL_INTEGRACAO",
     "ALTER TABLE PRODUTO_PERFIL_INTEGRACAO ADD CONSTRAINT PRODUTO_PERFIL_INTEGRACAO_IDX UNIQUE "
     "(PRODUTO_PP, ID_PERFIL_INTEGRACAO_PP)"},
    {6, "1.0.2", true, "Cria a tabela E_PEDIDOS_PAGAMENTOS",
     "CREATE TABLE E_PEDIDOS_PAGAMENTOS (\n"
     "  ID_PP INTEGER NOT NULL,\n"
     "  ID_PERFIL_INTEGRACAO_PP INTEGER NOT NULL,\n"
     "  NUM_PEDIDO_PP VARCHAR(50) NOT NULL,\n"
     "  VALOR_PAGO_PP NUMERIC(15,2) NOT NULL,\n"
     "  DATA_LIBERACAO_PP TIMESTAMP NOT NULL\n"
     ")"},
    {7, "1.0.2", true, "Cria a PK da tabela E_PEDIDOS_PAGAMENTOS",
     "ALTER TABLE E_PEDIDOS_PAGAMENTOS ADD CONSTRAINT PK_E_PEDIDOS_PAGAMENTOS PRIMARY KEY (ID_PP)"},
    {8, "1.0.2", true, "Cria o generator GEN_E_PEDIDOS_PAGAMENTOS_ID",
     "CREATE GENERATOR GEN_E_PEDIDOS_PAGAMENTOS_ID"},
    {9, "1.0.2", true, "Cria a trigger e_pedidos_pagamentos_bi",
     "CREATE TRIGGER e_pedidos_pagamentos_bi FOR E_PEDIDOS_PAGAMENTOS ACTIVE BEFORE INSERT POSITION 0 "
     "AS BEGIN IF (NEW.ID_PP IS NULL OR NEW.ID_PP = 0) THEN NEW.ID_PP = "
     "GEN_ID(GEN_E_PEDIDOS_PAGAMENTOS_ID, 1); END"},
    {10, "1.0.2", true, "Cria o indice E_PEDIDOS_PAGAMENTOS_IDX",
     "CREATE INDEX E_PEDIDOS_PAGAMENTOS_IDX ON E_PEDIDOS_PAGAMENTOS (ID_PERFIL_INTEGRACAO_PP, "
     "NUM_PEDIDO_PP, VALOR_PAGO_PP, DATA_LIBERACAO_PP)"},
    {11, "1.0.2", true, "Adiciona o campo DT_ULT_SINC_PAGAMENTO_PI na tabela E_PERFIL_INTEGRACAO",
     "ALTER TABLE E_PERFIL_INTEGRACAO ADD DT_ULT_SINC_PAGAMENTO_PI TIMESTAMP"},
    {12, "1.0.2", true, "Adiciona o campo NUM_BAIXA_PP na tabela E_PEDIDOS_PAGAMENTOS",
     "ALTER TABLE E_PEDIDOS_PAGAMENTOS ADD NUM_BAIXA_PP INTEGER"},
    {13, "1.0.2", true, "Cria o campo CONTA_PI na tabela E_PERFIL_INTEGRACAO",
     "ALTER TABLE E_PERFIL_INTEGRACAO ADD CONTA_PI VARCHAR(6)"},
    {14, "1.0.2", true, "Cria o campo CHAVE_NFE_PE na tabela E_PEDIDOS",
     "ALTER TABLE E_PEDIDOS ADD CHAVE_NFE_PE VARCHAR(50)"},
    {15, "1.0.2", true, "Cria o campo SITUACAO_PI na tabela E_PEDIDOS_ITENS",
     "ALTER TABLE E_PEDIDOS_ITENS ADD SITUACAO_PI VARCHAR(100)"},
    {16, "1.0.3", true, "Cria a tabela E_PRODUTOS_VARIACOES",
     "CREATE TABLE E_PRODUTOS_VARIACOES (\n"
     "  ID_PV INTEGER NOT NULL,\n"
     "  ID_E_PRODUTOS_PV INTEGER,\n"
     "  SKU_VARIACAO_ECOMMERCE_PV VARCHAR(100),\n"
     "  COD_VARIACAO_ECOMMERCE_PV VARCHAR(20),\n"
     "  ID_PROD_ITEM_ESTOQUE_PV INTEGER,\n"
     "  DATA_SINC_PV TIMESTAMP,\n"
     "  VARIACAO_ECOMMERCE_PV VARCHAR(100)\n"
     ")"},
    {17, "1.0.3", true, "Cria a PK da tabela E_PRODUTOS_VARIACOES",
     "ALTER TABLE E_PRODUTOS_VARIACOES ADD CONSTRAINT PK_E_PRODUTOS_VARIACOES PRIMARY KEY (ID_PV)"},
    {18, "1.0.3", true, "Cria o generator GEN_E_PRODUTOS_VARIACOES_ID",
     "CREATE GENERATOR GEN_E_PRODUTOS_VARIACOES_ID"},
    {19, "1.0.3", true, "Cria a trigger e_produtos_variacoes_bi",
     "CREATE TRIGGER e_produtos_variacoes_bi FOR E_PRODUTOS_VARIACOES ACTIVE BEFORE INSERT POSITION 0 "
     "AS BEGIN IF (NEW.ID_PV IS NULL OR NEW.ID_PV = 0) THEN NEW.ID_PV = "
     "GEN_ID(GEN_E_PRODUTOS_VARIACOES_ID, 1); END"},
    {20, "1.0.3", true, "Altera o tamanho do campo TRACKING_NUMBER_PE da tabela E_PEDIDOS para 60 caracteres",
     "ALTER TABLE E_PEDIDOS ALTER TRACKING_NUMBER_PE TYPE VARCHAR(60);"},
    {21, "1.0.3", true, "Adiciona os campos PRODUTO_EP e PADRONIZ_EP na tabela E_PRODUTOS",
     "ALTER TABLE E_PRODUTOS ADD PRODUTO_EP VARCHAR(8), ADD PADRONIZ_EP VARCHAR(10)"},
    {22, "1.0.3", true, "Adiciona o campo COD_VARIACAO_PI na tabela E_PEDIDOS_ITENS",
     "ALTER TABLE E_PEDIDOS_ITENS ADD COD_VARIACAO_PI VARCHAR(20)"},
    {23, "1.0.3", true, "Adiciona o campo DESC_PRODUTO_ECOMMERCE_EP na tabela E_PRODUTOS",
     "ALTER TABLE E_PRODUTOS ADD DESC_PRODUTO_ECOMMERCE_EP VARCHAR(300)"},
    {24, "1.0.3", true, "Cria o campo STATUS_ECOMMERCE_PE na tabela E_PEDIDOS",
     "ALTER TABLE E_PEDIDOS ADD STATUS_ECOMMERCE_PE VARCHAR(30)"},
    {25, "1.0.3", true, "Cria o campo ENVIAR_ATE_PE na tabela E_PEDIDOS",
     "ALTER TABLE E_PEDIDOS ADD ENVIAR_ATE_PE TIMESTAMP"},
    {26, "1.0.3", true, "Cria o campo PRECO_EP na tabela E_PRODUTOS",
     "ALTER TABLE E_PRODUTOS ADD PRECO_EP NUMERIC(15,2)"},
    {27, "1.0.3", true, "Cria o indice E_PEDIDOS_NUMPEDVENDA_IDX na tabela E_PEDIDOS",
     "CREATE INDEX E_PEDIDOS_NUMPEDVENDA_IDX ON E_PEDIDOS (NUM_PEDVENDA_PE)"},
    {28, "1.0.3", true, "Cria o indice E_PEDIDOS_PERFIL_IDX na tabela E_PEDIDOS",
     "CREATE INDEX E_PEDIDOS_PERFIL_IDX ON E_PEDIDOS (ID_PERFIL_INTEGRACAO_PE)"},
    {29, "1.0.3", true, "Cria o campo STATUS_ECOMMERCE_EP na tabela E_PRODUTOS",
     "ALTER TABLE E_PRODUTOS ADD STATUS_ECOMMERCE_EP VARCHAR(30)"},
    {30, "1.0.3", true, "Zera o campo DATA_ULT_SINC_PRODUTOS_PI da tabela E_PERFIL_INTEGRACAO",
     "UPDATE E_PERFIL_INTEGRACAO E SET E.DATA_ULT_SINC_PRODUTOS_PI = NULL"},
    {31, "1.0.7", true, "Cria o campo LOGISTIC_PI na tabela E_PERFIL_INTEGRACAO",
     "ALTER TABLE E_PERFIL_INTEGRACAO ADD LOGISTIC_PI VARCHAR(10)"},
    {32, "1.0.7", true, "Cria a tabela E_CANAL_TRANSPORTE",
     "CREATE TABLE E_CANAL_TRANSPORTE (\n"
     "  ID_CT INTEGER NOT NULL,\n"
     "  ID_PERFIL_INTEGRACAO_CT INTEGER,\n"
     "  COD_CANAL_TRANSPORTE_CT VARCHAR(10),\n"
     "  DESCRICAO_CT VARCHAR(100)\n"
     ")"},
    {33, "1.0.7", true, "Cria a PK da tabela E_CANAL_TRANSPORTE",
     "ALTER TABLE E_CANAL_TRANSPORTE ADD CONSTRAINT PK_E_CANAL_TRANSPORTE PRIMARY KEY (ID_CT)"},
    {34, "1.0.7", true, "Cria o generator GEN_E_CANAL_TRANSPORTE_ID",
     "CREATE GENERATOR GEN_E_CANAL_TRANSPORTE_ID"},
    {35, "1.0.7", true, "Cria a trigger e_canal_transporte_bi",
     "CREATE TRIGGER e_canal_transporte_bi FOR E_CANAL_TRANSPORTE ACTIVE BEFORE INSERT POSITION 0 AS "
     "BEGIN IF (NEW.ID_CT IS NULL OR NEW.ID_CT = 0) THEN NEW.ID_CT = GEN_ID(GEN_E_CANAL_TRANSPORTE_ID, "
     "1); END"},
    {36, "1.0.7", true, "Cria o indice E_CANAL_TRANSPORTE_PERFIL_IDX na tabela E_CANAL_TRANSPORTE",
     "CREATE INDEX E_CANAL_TRANSPORTE_PERFIL_IDX ON E_CANAL_TRANSPORTE (ID_PERFIL_INTEGRACAO_CT)"},
    {37, "1.0.8", true, "Cria o campo DATA_RELATORIO_NORVIKMP na tabela CONFIG",
     "ALTER TABLE CONFIG ADD DATA_RELATORIO_NORVIKMP TIMESTAMP"},
    {38, "1.0.9", true, "Cria a tabela E_PEDIDOS_ORDERS",
     "CREATE TABLE E_PEDIDOS_ORDERS (\n"
     "  ID_PD INTEGER NOT NULL,\n"
     "  ID_E_PEDIDOS_PD INTEGER NOT NULL,\n"
     "  ID_ORDER_PD VARCHAR(50)\n"
     ")"},
    {39, "1.0.9", true, "Cria a PK da tabela E_PEDIDOS_ORDERS",
     "ALTER TABLE E_PEDIDOS_ORDERS ADD CONSTRAINT PK_E_PEDIDOS_ORDERS PRIMARY KEY (ID_PD)"},
    {40, "1.0.9", true, "Cria FK na tabela E_PEDIDOS_ORDERS com a tabela E_PEDIDOS",
     "ALTER TABLE E_PEDIDOS_ORDERS ADD CONSTRAINT FK_E_PEDIDOS_ORDERS_1 FOREIGN KEY (ID_E_PEDIDOS_PD) "
     "REFERENCES E_PEDIDOS (ID_PE)"},
    {41, "1.0.9", true, "Cria o generator ID_E_PEDIDOS_ORDERS",
     "CREATE GENERATOR ID_E_PEDIDOS_ORDERS"},
    {42, "1.0.9", true, "Cria a trigger E_PEDIDOS_ORDERS_BI",
     "CREATE TRIGGER E_PEDIDOS_ORDERS_BI FOR E_PEDIDOS_ORDERS ACTIVE BEFORE INSERT POSITION 0 AS BEGIN "
     "IF (NEW.ID_PD IS NULL OR NEW.ID_PD = 0) THEN NEW.ID_PD = GEN_ID(ID_E_PEDIDOS_ORDERS, 1); END"},
    {43, "1.0.9", true, "Cria a tabela E_DEVOLUCOES",
     "CREATE TABLE E_DEVOLUCOES (\n"
     "  ID_DE INTEGER NOT NULL,\n"
     "  ID_PERFIL_INTEGRACAO_DE INTEGER NOT NULL,\n"
     "  NUM_DEVOLUCAO_DE VARCHAR(50) NOT NULL,\n"
     "  MOTIVO_DE VARCHAR(30) NOT NULL,\n"
     "  MOTIVO_TEXTO_DE BLOB SUB_TYPE 1 SEGMENT SIZE 80,\n"
     "  VALOR_REEMBOLSO_DE NUMERIC(15,2),\n"
     "  DATA_CRIACAO_DE TIMESTAMP,\n"
     "  DATA_ATUALIZACAO_DE TIMESTAMP,\n"
     "  STATUS_DE VARCHAR(30),\n"
     "  DATA_VENCIMENTO_DE TIMESTAMP,\n"
     "  COD_RASTREIO_DE VARCHAR(20),\n"
     "  RAZAO_DISPUTA_DE VARCHAR(30),\n"
     "  RAZAO_DISPUTA_TEXTO_DE BLOB SUB_TYPE 1 SEGMENT SIZE 80,\n"
     "  VALOR_ANTES_DESCONTO_DE NUMERIC(15,2),\n"
     "  NUM_PEDIDO_DE VARCHAR(50),\n"
     "  RESOLVIDO_DE VARCHAR(1),\n"
     "  CONTEUDO_DE BLOB SUB_TYPE 1 SEGMENT SIZE 80\n"
     ")"},
    {44, "1.0.9", true, "Cria a PK da tabela E_DEVOLUCOES",
     "ALTER TABLE E_DEVOLUCOES ADD CONSTRAINT PK_E_DEVOLUCOES PRIMARY KEY (ID_DE)"},
    {45, "1.0.9", true, "Cria o generator E_DEVOLUCOES",
     "CREATE GENERATOR GEN_E_DEVOLUCOES_ID"},
    {46, "1.0.9", true, "Cria a trigger E_DEVOLUCOES_BI",
     "CREATE TRIGGER E_DEVOLUCOES_BI FOR E_DEVOLUCOES ACTIVE BEFORE INSERT POSITION 0 AS BEGIN IF "
     "(NEW.ID_DE IS NULL OR NEW.ID_DE = 0) THEN NEW.ID_DE = GEN_ID(GEN_E_DEVOLUCOES_ID, 1); END"},
    {47, "1.0.9", true, "Cria o campo ITEM_ID_PI na tabela E_PEDIDOS_ITENS",
     "ALTER TABLE E_PEDIDOS_ITENS ADD ITEM_ID_PI VARCHAR(20)"},
    {48, "1.0.9", true, "Cria a tabela E_DEVOLUCOES_ITENS",
     "CREATE TABLE E_DEVOLUCOES_ITENS (\n"
     "  ID_DI INTEGER NOT NULL,\n"
     "  ID_DEVOLUCAO_DI INTEGER NOT NULL,\n"
     "  ITEM_ID_DI VARCHAR(20),\n"
     "  MODEL_ID_DI VARCHAR(20),\n"
     "  DESCRICAO_DI VARCHAR(200),\n"
     "  QTDE_DI NUMERIC(15,2),\n"
     "  PRECO_DI NUMERIC(15,2)\n"
     ")"},
    {49, "1.0.9", true, "Cria a PK da tabela E_DEVOLUCOES_ITENS",
     "ALTER TABLE E_DEVOLUCOES_ITENS ADD CONSTRAINT PK_E_DEVOLUCOES_ITENS PRIMARY KEY (ID_DI)"},
    {50, "1.0.9", true, "Cria o generator E_DEVOLUCOES_ITENS",
     "CREATE GENERATOR GEN_E_DEVOLUCOES_ITENS_ID"},
    {51, "1.0.9", true, "Cria a trigger E_DEVOLUCOES_ITENS_BI",
     "CREATE TRIGGER E_DEVOLUCOES_ITENS_BI FOR E_DEVOLUCOES_ITENS ACTIVE BEFORE INSERT POSITION 0 AS "
     "BEGIN IF (NEW.ID_DI IS NULL OR NEW.ID_DI = 0) THEN NEW.ID_DI = GEN_ID(GEN_E_DEVOLUCOES_ITENS_ID, "
     "1); END"},
    {52, "1.0.9", true, "Cria a FK na tabela E_DEVOLUCOES_ITENS com a tabela E_DEVOLUCOES",
     "ALTER TABLE E_DEVOLUCOES_ITENS ADD CONSTRAINT FK_E_DEVOLUCOES_ITENS_1 FOREIGN KEY "
     "(ID_DEVOLUCAO_DI) REFERENCES E_DEVOLUCOES (ID_DE)"},
    {53, "1.0.9", true, "Cria o campo DT_ULT_SINC_DEVOLUCOES_PI na tabela E_PERFIL_INTEGRACAO",
     "ALTER TABLE E_PERFIL_INTEGRACAO ADD DT_ULT_SINC_DEVOLUCOES_PI TIMESTAMP"},
    {54, "1.0.9", true, "Cria o indice DUPLICATAS_NOSSONUM_IDX na tabela DUPLICATAS",
     "CREATE INDEX DUPLICATAS_NOSSONUM_IDX ON DUPLICATAS (NUMDUPBANCO_DP)"},
    {55, "1.0.10", true, "Cria o campo LOGISTIC_STATUS_PE  na tabela E_PEDIDOS",
     "ALTER TABLE E_PEDIDOS ADD LOGISTIC_STATUS_PE VARCHAR(50)"},
    {56, "1.0.10", true, "Cria o indice E_DEVOLUCOES_PEDIDO_IDX na tabela E_DEVOLUCOES",
     "CREATE INDEX E_DEVOLUCOES_PEDIDO_IDX ON E_DEVOLUCOES (ID_PERFIL_INTEGRACAO_DE, NUM_PEDIDO_DE)"},
    {57, "1.0.10", true, "Cria o campo DESCTO_N_DESTAC_NF_PI na tabela E_PERFIL_INTEGRACAO",
     "ALTER TABLE E_PERFIL_INTEGRACAO ADD DESCTO_N_DESTAC_NF_PI VARCHAR(1)"},
    {58, "1.0.12", true, "Cria o indice E_PEDIDOS_PAGAMENTOS_UNIQUE_IDX na tabela E_PEDIDOS_PAGAMENTOS",
     "CREATE UNIQUE INDEX E_PEDIDOS_PAGAMENTOS_UNIQUE_IDX ON E_PEDIDOS_PAGAMENTOS "
     "(ID_PERFIL_INTEGRACAO_PP, NUM_PEDIDO_PP, DATA_LIBERACAO_PP)"},
    {59, "1.0.20", true, "Cria o campo GRUPO_PERFIL_PI na tabela PERFIL_INTEGRACAO",
     "ALTER TABLE E_PERFIL_INTEGRACAO ADD GRUPO_PERFIL_PI INTEGER"},
    {60, "1.0.20", true, "Cria a tabela GRUPO_PERFIL",
     "CREATE TABLE E_GRUPO_PERFIL (\n"
     "  ID_GP INTEGER NOT NULL,\n"
     "  DESCRICAO_GP VARCHAR(200)\n"
     ")"},
    {61, "1.0.20", true, "Cria a PK da tabela GRUPO_PERFIL",
     "ALTER TABLE E_GRUPO_PERFIL ADD CONSTRAINT PK_E_GRUPO_PERFIL PRIMARY KEY (ID_GP)"},
    {62, "1.0.20", true, "Cria o generator GEN_E_GRUPO_PERFIL_ID",
     "CREATE GENERATOR GEN_E_GRUPO_PERFIL_ID"},
    {63, "1.0.20", true, "Cria a trigger e_grupo_perfil_bi",
     "CREATE TRIGGER e_grupo_perfil_bi FOR E_GRUPO_PERFIL ACTIVE BEFORE INSERT POSITION 0 AS BEGIN IF "
     "(NEW.ID_GP IS NULL OR NEW.ID_GP = 0) THEN NEW.ID_GP = GEN_ID(GEN_E_GRUPO_PERFIL_ID, 1); END"},
    {64, "1.0.20", true, "Cria o campo ID_GRUPO_PERFIL_PV na tabela PEDVENDA",
     "ALTER TABLE PEDVENDA ADD ID_GRUPO_PERFIL_PV INTEGER"},
    {65, "1.0.20", true, "Cria o campo INCREMENTO_ESTOQUE_EP na tabela E_PRODUTOS",
     "ALTER TABLE E_PRODUTOS ADD INCREMENTO_ESTOQUE_EP INTEGER"},
    {66, "1.0.20", true, "Cria o campo NIVEL_ENVIO_PROD_GP na tabela E_GRUPO_PERFIL",
     "ALTER TABLE E_GRUPO_PERFIL ADD NIVEL_ENVIO_PROD_GP INTEGER"},
    {67, "1.0.20", true, "Cria o campo INC_ESTOQUE_PADRAO_PI na tabela E_PERFIL_INTEGRACAO",
     "ALTER TABLE E_PERFIL_INTEGRACAO ADD INC_ESTOQUE_PADRAO_PI INTEGER DEFAULT 0"},
    {68, "1.0.22", true, "Cria a tabela E_GRUPO_PERFIL_FILIAL",
     "CREATE TABLE E_GRUPO_PERFIL_FILIAL (\n"
     "  ID_GRUPO_PERFIL_GF INTEGER NOT NULL,\n"
     "  FILIAL_GF INTEGER NOT NULL\n"
     ")"},
    {69, "1.0.22", true, "Cria a PK da tabela E_GRUPO_PERFIL_FILIAL",
     "ALTER TABLE E_GRUPO_PERFIL_FILIAL ADD CONSTRAINT PK_E_GRUPO_PERFIL_FILIAL PRIMARY KEY "
     "(ID_GRUPO_PERFIL_GF, FILIAL_GF)"},
    {70, "1.0.22", true, "Cria a tabela LOG_ATUALIZ_ESTOQUE_MP",
     "CREATE TABLE LOG_ATUALIZ_ESTOQUE_MP (\n"
     "  ID_LE INTEGER NOT NULL,\n"
     "  GRUPO_PERFIL_LE INTEGER,\n"
     "  DATA_LE TIMESTAMP,\n"
     "  FUNCAO_CHAMADA_LE VARCHAR(100)\n"
     ")"},
    {71, "1.0.22", true, "Cria a PK da tabela LOG_ATUALIZ_ESTOQUE_MP",
     "ALTER TABLE LOG_ATUALIZ_ESTOQUE_MP ADD CONSTRAINT PK_LOG_ATUALIZ_ESTOQUE_MP PRIMARY KEY (ID_LE)"},
    {72, "1.0.22", true, "Cria o generator GEN_LOG_ATUALIZ_ESTOQUE_MP_ID",
     "CREATE GENERATOR GEN_LOG_ATUALIZ_ESTOQUE_MP_ID"},
    {73, "1.0.22", true, "Cria a trigger log_atualiz_estoque_mp_bi",
     "CREATE TRIGGER log_atualiz_estoque_mp_bi FOR LOG_ATUALIZ_ESTOQUE_MP ACTIVE BEFORE INSERT "
     "POSITION 0 AS BEGIN IF (NEW.ID_LE IS NULL OR NEW.ID_LE = 0) THEN NEW.ID_LE = "
     "GEN_ID(GEN_LOG_ATUALIZ_ESTOQUE_MP_ID, 1); END"},
    {74, "1.0.22", true, "Cria a tabela LOG_ATUALIZ_ESTOQUE_MP_ITENS",
     "CREATE TABLE LOG_ATUALIZ_ESTOQUE_MP_ITENS (\n"
     "  ID_LI INTEGER NOT NULL,\n"
     "  ID_LOG_LI INTEGER,\n"
     "  ID_PROD_ITEM_ESTOQUE_LI INTEGER,\n"
     "  QTDE_LI INTEGER\n"
     ")"},
    {75, "1.0.22", true, "Cria a PK da tabela LOG_ATUALIZ_ESTOQUE_MP_ITENS",
     "ALTER TABLE LOG_ATUALIZ_ESTOQUE_MP_ITENS ADD CONSTRAINT PK_LOG_ATUALIZ_ESTOQUE_MP_ITENS PRIMARY "
     "KEY (ID_LI)"},
    {76, "1.0.22", true, "Cria o generator GEN_LOG_ATUALIZ_EST_MP_ITENS_ID",
     "CREATE GENERATOR GEN_LOG_ATUALIZ_EST_MP_ITENS_ID"},
    {77, "1.0.22", true, "Cria a trigger log_atualiz_estoque_mp_itens_bi",
     "CREATE TRIGGER log_atualiz_estoque_mp_itens_bi FOR LOG_ATUALIZ_ESTOQUE_MP_ITENS ACTIVE BEFORE "
     "INSERT POSITION 0 AS BEGIN IF (NEW.ID_LI IS NULL OR NEW.ID_LI = 0) THEN NEW.ID_LI = "
     "GEN_ID(GEN_LOG_ATUALIZ_EST_MP_ITENS_ID, 1); END"},
    {78, "2.0.22", true, "Cria o campo ID_PERFIL_LI na tabela LOG_ATUALIZ_ESTOQUE_MP_ITENS",
     "ALTER TABLE LOG_ATUALIZ_ESTOQUE_MP_ITENS ADD ID_PERFIL_LI INTEGER"},
    {79, "2.0.22", true, "Cria o campo DTALTER_PEDVENDA_CANC_PI na tabela E_PERFIL_INTEGRACAO ",
     "ALTER TABLE E_PERFIL_INTEGRACAO ADD DTALTER_PEDVENDA_CANC_PI TIMESTAMP"},
    {80, "2.0.22", true, "Cria o campo MOTIVO_CANCELAMENTO_PE na tabela E_PEDIDOS",
     "ALTER TABLE E_PEDIDOS ADD MOTIVO_CANCELAMENTO_PE VARCHAR(500)"},
    {81, "2.0.22", true, "Cria a tabela E_PEDIDOS_ITENS_ITENSPV",
     "CREATE TABLE E_PEDIDOS_ITENS_ITENSPV (\n"
     "  ID_II INTEGER NOT NULL,\n"
     "  ID_E_PEDIDOS_ITENS_II INTEGER NOT NULL,\n"
     "  PEDIDO_II VARCHAR(8) NOT NULL,\n"
     "  ITEM_II VARCHAR(3) NOT NULL\n"
     ")"},
    {82, "2.0.22", true, "Cria a PK da tabela E_PEDIDOS_ITENS_ITENSPV",
     "ALTER TABLE E_PEDIDOS_ITENS_ITENSPV ADD CONSTRAINT PK_E_PEDIDOS_ITENS_ITENSPV PRIMARY KEY "
     "(ID_II)"},
    {83, "2.0.22", true, "Cria o generator ID_E_PEDIDOS_ITENS_ITENSPV",
     "CREATE GENERATOR ID_E_PEDIDOS_ITENS_ITENSPV"},
    {84, "2.0.22", true, "Cria a trigger e_pedidos_itens_itenspv_bi",
     "CREATE TRIGGER e_pedidos_itens_itenspv_bi FOR E_PEDIDOS_ITENS_ITENSPV ACTIVE BEFORE INSERT "
     "POSITION 0 AS BEGIN IF (NEW.ID_II IS NULL OR NEW.ID_II = 0) THEN NEW.ID_II = "
     "GEN_ID(ID_E_PEDIDOS_ITENS_ITENSPV, 1); END"},
    {85, "2.0.22", true, "Cria o indice E_PEDIDOS_ITENS_ITENSPV_IDX1 da tabela E_PEDIDOS_ITENS_ITENSPV",
     "CREATE INDEX E_PEDIDOS_ITENS_ITENSPV_IDX1 ON E_PEDIDOS_ITENS_ITENSPV (ID_E_PEDIDOS_ITENS_II, "
     "PEDIDO_II, ITEM_II)"},
    {86, "1.0.34", true, "Insere o registro para SHEIN na tabela E_INTEGRACAO",
     "INSERT INTO E_INTEGRACAO (ID_IN, DESC_IN, STATUS_IN) VALUES (4, 'SHEIN', 'B')"},
    {87, "1.0.35", true, "Cria o campo TIPO_FRETE_PADRAO_PI na tabela E_PERFIL_INTEGRACAO ",
     "ALTER TABLE E_PERFIL_INTEGRACAO ADD TIPO_FRETE_PADRAO_PI INTEGER"},
    {88, "1.0.35", true, "Cria o campo TIPO_PRODUTO_ECOMMERCE_CA na tabela E_CATEGORIA",
     "ALTER TABLE E_CATEGORIA ADD TIPO_PRODUTO_ECOMMERCE_CA VARCHAR(20) CHARACTER SET WIN1252 COLLATE "
     "WIN_PTBR"},
    {89, "1.0.56", true, "Cria o campo DATA_RESOLVIDO_DE na tabela E_DEVOLUCOES",
     "ALTER TABLE E_DEVOLUCOES ADD DATA_RESOLVIDO_DE TIMESTAMP"},
    {90, "1.0.56", true, "Cria a trigger  e_devolucoes_dtresolvido",
     "CREATE OR ALTER TRIGGER e_devolucoes_dtresolvido FOR E_DEVOLUCOES\n"
     "ACTIVE BEFORE UPDATE POSITION 0\n"
     "AS\n"
     "BEGIN\n"
     "  IF (NEW.RESOLVIDO_DE = 'S') THEN\n"
     "    NEW.DATA_RESOLVIDO_DE = CURRENT_TIMESTAMP;\n"
     "  ELSE IF (NEW.RESOLVIDO_DE = 'N') THEN\n"
     "    NEW.DATA_RESOLVIDO_DE = NULL;\n"
     "END"},
    {91, "1.0.57", true, "Cria o indice E_DEVOLUCOES_DTRES_IDX da tabela E_DEVOLUCOES",
     "CREATE INDEX E_DEVOLUCOES_DTRES_IDX ON E_DEVOLUCOES (DATA_RESOLVIDO_DE)"},
    {92, "1.0.55", true, "Cria o campo ETIQ_TIPO_PI na tabela E_PERFIL_INTEGRACAO",
     "ALTER TABLE E_PERFIL_INTEGRACAO ADD ETIQ_TIPO_PI VARCHAR(30)"},
    {93, "1.0.55", true, "Cria o indice E_DEVOLUCOES_NUM_DEV_IDX da tabela E_DEVOLUCOES",
     "CREATE INDEX E_DEVOLUCOES_NUM_DEV_IDX ON E_DEVOLUCOES (ID_PERFIL_INTEGRACAO_DE, "
     "NUM_DEVOLUCAO_DE)"},
    {94, "1.0.61", true, "Cria o campo GERAR_ESTOQUE_PROD_DI da tabela E_DEVOLUCOES_ITENS",
     "ALTER TABLE E_DEVOLUCOES_ITENS ADD GERAR_ESTOQUE_PROD_DI VARCHAR(1) DEFAULT 'N'"},
    {95, "1.0.63", true, "Cria o campo ETIQ_TIPO_PE na tabela E_PEDIDOS",
     "ALTER TABLE E_PEDIDOS ADD ETIQ_TIPO_PE VARCHAR(5)"},
    {96, "1.0.63", true, "Cria o indice NOTASAI_CHAVE_IDX na tabela NOTASAI",
     "CREATE INDEX NOTASAI_CHAVE_IDX ON NOTASAI (CHAVE_NFE_NS)"},
    {97, "1.0.71", true, "Cria o campo STATUS_DEVOLUCAO_DI da tabela E_DEVOLUCOES_ITENS",
     "ALTER TABLE E_DEVOLUCOES_ITENS ADD STATUS_DEVOLUCAO_DI VARCHAR(1) DEFAULT 'C'"},
    {98, "1.0.72", true, "Cria o campo VALOR_TARIFA_ECOMMERCE_PE na tabela E_PEDIDOS",
     "ALTER TABLE E_PEDIDOS ADD VALOR_TARIFA_ECOMMERCE_PE NUMERIC(18,8)"},
    {99, "1.0.75", true, "Cria o campo NF_AUTORIZADA_ENVIO_PE na tabela E_PEDIDOS",
     "ALTER TABLE E_PEDIDOS ADD NF_AUTORIZADA_ENVIO_PE VARCHAR(1) DEFAULT 'N'"},
    {100, "1.0.75", true, "Altera o tamanho do campo NUMPEDCLI_PV da tabela PEDVENDA para 20 caracteres",
     "ALTER TABLE PEDVENDA ALTER NUMPEDCLI_PV TYPE VARCHAR(90);"},
    {101, "1.0.75", true, "Cria o campo ENVIAR_NFE_PI na tabela E_PERFIL_INTEGRACAO",
     "ALTER TABLE E_PERFIL_INTEGRACAO ADD ENVIAR_NFE_PI VARCHAR(1) DEFAULT 'S'"},
    {102, "1.0.75", true, "Atualiza o campo ENVIAR_NFE_PI para o valor padrão S",
     "UPDATE E_PERFIL_INTEGRACAO SET ENVIAR_NFE_PI = 'S' WHERE ENVIAR_NFE_PI IS NULL"},
    {103, "", true, "Cria o indice E_PEDIDOS_DATASINC na tabela E_PEDIDOS",
     "CREATE INDEX E_PEDIDOS_DATASINC ON E_PEDIDOS (ID_PERFIL_INTEGRACAO_PE, DATA_SINC_PE)"},
    {104, "", true, "Cria o tipo de Cancelamento de Itens - Pelo Ecommerce",
     "INSERT INTO TABELA(NUM_TA, COD_TA, DESC_TA) VALUES ('45','EC','PELO ECOMMERCE')"},
    {105, "", true, "Cria o campo ID_E_PEDIDO na tabela PEDVENDA",
     "ALTER TABLE PEDVENDA ADD ID_E_PEDIDO_PV INTEGER;"},
    {106, "", true, "Atualiza o valor do campo ID_E_PEDIDO",
     "UPDATE PEDVENDA P SET P.ID_E_PEDIDO_PV = (SELECT E.ID_PE FROM E_PEDIDOS E WHERE "
     "E.NUM_PEDVENDA_PE = P.NUM_PV AND E.ID_PERFIL_INTEGRACAO_PE = P.ID_PERFIL_INTEGRACAO_PV) WHERE "
     "P.ID_E_PEDIDO_PV IS NULL;"},
    {107, "", true, "Cria o indice E_PEDIDOS_ITENS_ITENSPV_IDX na tabela E_PEDIDOS_ITENS_ITENSPV",
     "CREATE INDEX E_PEDIDOS_ITENS_ITENSPV_IDX ON E_PEDIDOS_ITENS_ITENSPV (ID_E_PEDIDOS_ITENS_II, "
     "PEDIDO_II, ITEM_II)"},
    {108, "", true, "Cria o indice PEDVENDA_E_PEDIDO_IDX na tabela PEDVENDA",
     "CREATE INDEX PEDVENDA_E_PEDIDO_IDX ON PEDVENDA (ID_E_PEDIDO_PV)"},
    {109, "", true, "Cria o indice E_PRODUTOS_VARIACOES_COD_IDX na tabela E_PRODUTOS_VARIACOES",
     "CREATE INDEX E_PRODUTOS_VARIACOES_COD_IDX ON E_PRODUTOS_VARIACOES (COD_VARIACAO_ECOMMERCE_PV)"},
    {110, "", true, "Cria o indice E_PEDIDOS_ITENS_ITEMPED_IDX na tabela E_PEDIDOS_ITENS",
     "CREATE INDEX E_PEDIDOS_ITENS_ITEMPED_IDX ON E_PEDIDOS_ITENS (ID_PEDIDOS_PI, ITEM_ID_PI)"},
    {111, "", true, "Cria o indice E_PEDIDOS_NUMPEDIDO_IDX na tabela E_PEDIDOS",
     "CREATE INDEX E_PEDIDOS_NUMPEDIDO_IDX ON E_PEDIDOS (ID_PERFIL_INTEGRACAO_PE, NUM_PEDIDO_PE)"},
    {112, "", true, "Cria o indice E_DEVOLUCOES_ITENS_MODEL_IDX na tabela E_DEVOLUCOES_ITENS",
     "CREATE INDEX E_DEVOLUCOES_ITENS_MODEL_IDX ON E_DEVOLUCOES_ITENS (ITEM_ID_DI, MODEL_ID_DI)"},
    {113, "1.1.0", true, "Insere o registro para TIKTOK na tabela E_INTEGRACAO",
     "INSERT INTO E_INTEGRACAO (ID_IN, DESC_IN, STATUS_IN) VALUES (5, 'TIKTOK', 'B')"},
    {114, "1.1.0", true, "Cria a tabela E_ARMAZEM",
     "CREATE TABLE E_ARMAZEM (\n"
     "  ID_AR INTEGER NOT NULL,\n"
     "  ID_PERFIL_INTEGRACAO_AR INTEGER,\n"
     "  COD_ARMAZEM_AR VARCHAR(50),\n"
     "  DESCRICAO_AR VARCHAR(100)\n"
     ")"},
    {115, "1.1.0", true, "Cria a PK da tabela E_ARMAZEM",
     "ALTER TABLE E_ARMAZEM ADD CONSTRAINT PK_E_ARMAZEM PRIMARY KEY (ID_AR)"},
    {116, "1.1.0", true, "Cria o generator GEN_E_ARMAZEM_ID",
     "CREATE GENERATOR GEN_E_ARMAZEM_ID"},
    {117, "1.1.0", true, "Cria a trigger E_ARMAZEM_BI",
     "CREATE TRIGGER E_ARMAZEM_BI FOR E_ARMAZEM ACTIVE BEFORE INSERT POSITION 0 AS BEGIN IF (NEW.ID_AR "
     "IS NULL OR NEW.ID_AR = 0) THEN NEW.ID_AR = GEN_ID(GEN_E_ARMAZEM_ID, 1); END"},
    {118, "1.1.0", true, "Cria o campo ARMAZEM_PI na tabela E_PERFIL_INTEGRACAO",
     "ALTER TABLE E_PERFIL_INTEGRACAO ADD ARMAZEM_PI VARCHAR(50)"},
    {119, "1.1.0", true, "Altera o tamanho do campo MOTIVO_DE da tabela E_DEVOLUCOES para 100 caracteres",
     "ALTER TABLE E_DEVOLUCOES ALTER MOTIVO_DE TYPE VARCHAR(100)"},
    {120, "1.1.0", true, "Altera o tamanho do campo STATUS_DE da tabela E_DEVOLUCOES para 50 caracteres",
     "ALTER TABLE E_DEVOLUCOES ALTER STATUS_DE TYPE VARCHAR(50)"},
    {121, "1.1.7", true, "Cria o campo ENVIA_APARTIR_PE na tabela E_PEDIDOS",
     "ALTER TABLE E_PEDIDOS ADD ENVIAR_APARTIR_PE TIMESTAMP"},
    {122, "1.1.8", true, "Cria a tabela E_PEDIDOS_INFO_PAGAMENTO",
     "CREATE TABLE E_PEDIDOS_INFO_PAGAMENTO (\n"
     "  ID_IP INTEGER NOT NULL,\n"
     "  ID_E_PEDIDOS_IP INTEGER NOT NULL,\n"
     "  METODO_PAGAMENTO_IP VARCHAR(100),\n"
     "  DOCUMENTO_PROCESSADOR_IP VARCHAR(20),\n"
     "  BANDEIRA_CARTAO_IP VARCHAR(50),\n"
     "  ID_TRANSACAO_IP VARCHAR(50)\n"
     ")"},
    {123, "1.1.8", true, "Cria a PK da tabela E_PEDIDOS_INFO_PAGAMENTO",
     "ALTER TABLE E_PEDIDOS_INFO_PAGAMENTO ADD CONSTRAINT PK_E_PEDIDOS_INFO_PAGAMENTO PRIMARY KEY "
     "(ID_IP)"},
    {124, "1.1.8", true, "Cria o generator GEN_E_PEDIDOS_INFO_PAGAMENTO_ID",
     "CREATE GENERATOR GEN_E_PEDIDOS_INFO_PAGAMENTO_ID"},
    {125, "1.1.8", true, "Cria a trigger e_pedidos_info_pagamento_bi",
     "CREATE TRIGGER e_pedidos_info_pagamento_bi FOR E_PEDIDOS_INFO_PAGAMENTO ACTIVE BEFORE INSERT "
     "POSITION 0 AS BEGIN IF (NEW.ID_IP IS NULL OR NEW.ID_IP = 0) THEN NEW.ID_IP = "
     "GEN_ID(GEN_E_PEDIDOS_INFO_PAGAMENTO_ID, 1); END"},
    {126, "1.1.11", true, "Cria o campo CNPJ_INTERMEDIADOR_PI na tabela E_PERFIL_INTEGRACAO",
     "ALTER TABLE E_PERFIL_INTEGRACAO ADD CNPJ_INTERMEDIADOR_PI VARCHAR(20)"},
    {127, "1.1.11", true, "Cria o campo NOME_INTERMEDIADOR_PI na tabela E_PERFIL_INTEGRACAO",
     "ALTER TABLE E_PERFIL_INTEGRACAO ADD NOME_INTERMEDIADOR_PI VARCHAR(200)"},
    {128, "1.1.13", true, "Cria a tabela E_ARMAZEM_OPCAO_ENTREGA",
     "CREATE TABLE E_ARMAZEM_OPCAO_ENTREGA (\n"
     "  ID_AE INTEGER NOT NULL,\n"
     "  ID_ARMAZEM_AE INTEGER,\n"
     "  ID_OPCAO_ENTREGA_AE VARCHAR(50),\n"
     "  DESCRICAO_AE VARCHAR(100),\n"
     "  TIPO_AE VARCHAR(20)\n"
     ")"},
    {129, "1.1.13", true, "Cria a PK na tabela E_ARMAZEM_OPCAO_ENTREGA",
     "ALTER TABLE E_ARMAZEM_OPCAO_ENTREGA ADD CONSTRAINT PK_E_ARMAZEM_OPCAO_ENTREGA PRIMARY KEY "
     "(ID_AE)"},
    {130, "1.1.13", true, "Cria o generator GEN_E_ARMAZEM_ENTREGA_ID",
     "CREATE GENERATOR GEN_E_ARMAZEM_ENTREGA_ID"},
    {131, "1.1.13", true, "Cria a trigger e_armazem_opcao_entrega_bi",
     "CREATE TRIGGER e_armazem_opcao_entrega_bi FOR E_ARMAZEM_OPCAO_ENTREGA ACTIVE BEFORE INSERT "
     "POSITION 0 AS BEGIN IF (NEW.ID_AE IS NULL OR NEW.ID_AE = 0) THEN NEW.ID_AE = "
     "GEN_ID(GEN_E_ARMAZEM_ENTREGA_ID, 1); END"},
    {132, "1.1.13", true, "Cria a tabela E_ARMAZEM_OPCAO_ENT_TRANSP",
     "CREATE TABLE E_ARMAZEM_OPCAO_ENT_TRANSP (\n"
     "  ID_AT INTEGER NOT NULL,\n"
     "  ID_ARMAZEM_OPCAO_ENTREGA_AT INTEGER,\n"
     "  ID_TRANSPORTE_AT VARCHAR(50),\n"
     "  DESCRICAO_AT VARCHAR(200)\n"
     ")"},
    {133, "1.1.13", true, "Cria a PK na tabela E_ARMAZEM_OPCAO_ENT_TRANSP",
     "ALTER TABLE E_ARMAZEM_OPCAO_ENT_TRANSP ADD CONSTRAINT PK_E_ARMAZEM_OPCAO_ENT_TRANSP PRIMARY KEY "
     "(ID_AT)"},
    {134, "1.1.13", true, "Cria o generator GEN_E_ARMAZEM_OPCAO_ENT_TRANSP",
     "CREATE GENERATOR GEN_E_ARMAZEM_OPCAO_ENT_TRANSP"},
    {135, "1.1.13", true, "Cria a trigger e_armazem_opcao_ent_transp_bi",
     "CREATE TRIGGER e_armazem_opcao_ent_transp_bi FOR E_ARMAZEM_OPCAO_ENT_TRANSP ACTIVE BEFORE INSERT "
     "POSITION 0 AS BEGIN IF (NEW.ID_AT IS NULL OR NEW.ID_AT = 0) THEN NEW.ID_AT = "
     "GEN_ID(GEN_E_ARMAZEM_OPCAO_ENT_TRANSP, 1); END"},
    {136, "1.1.13", true, "Altera o campo TRANSP_ID_PE da tabela E_PEDIDOS para VARCHAR",
     "ALTER TABLE E_PEDIDOS ALTER TRANSP_ID_PE TYPE VARCHAR(50)"},
    {137, "1.1.13", true, "Cria o campo TIPO_AR na tabela E_ARMAZEM",
     "ALTER TABLE E_ARMAZEM ADD TIPO_AR VARCHAR(50)"},
    {138, "", true, "Cria o indice E_PEDIDOS_INFO_PAGTO_PED_IDX na tabela E_PEDIDOS_INFO_PAGAMENTO",
     "CREATE INDEX E_PEDIDOS_INFO_PAGTO_PED_IDX ON E_PEDIDOS_INFO_PAGAMENTO (ID_E_PEDIDOS_IP)"},
    {139, "", true, "Cria o indice E_PRODUTOS_PERFIL_COD_IDX na tabela E_PRODUTOS",
     "CREATE INDEX E_PRODUTOS_PERFIL_COD_IDX ON E_PRODUTOS (ID_PERFIL_INTEGRACAO_EP, COD_PRODUTO_EP)"},
    {140, "", true, "Cria o indice E_PRODUTOS_PERFIL_STATUS_IDX na tabela E_PRODUTOS",
     "CREATE INDEX E_PRODUTOS_PERFIL_STATUS_IDX ON E_PRODUTOS (ID_PERFIL_INTEGRACAO_EP, STATUS_ECOMMERCE_EP)"},
    {141, "", true, "Cria o indice E_PRODUTOS_VARIACOES_EP_IDX na tabela E_PRODUTOS_VARIACOES",
     "CREATE INDEX E_PRODUTOS_VARIACOES_EP_IDX ON E_PRODUTOS_VARIACOES (ID_E_PRODUTOS_PV)"},
};

// Creates one item per row, in table order. Throws std::logic_error at the first row whose id
// differs from the ID that Add assigned.
TVQUpdateList buildList() {
    TVQUpdateList list;
    for (const UpdateDef& def : kUpdates) {
        // Add runs before the ID check, so a failing row is already in the local list. That list
        // is thrown away along with the exception.
        TVQUpdateItem& item = list.List().Add();
        // The numbering comes from the position; a hole or a swap in the
        // table above would silently renumber applied updates.
        if (item.ID() != def.id)
            throw std::logic_error("lstAtualizacoes: ID fora de sequência: " + std::to_string(def.id));
        item.setVersao(def.versao);
        item.setEnabled(def.enabled);
        item.setTitulo(def.titulo);
        // Multi-line CREATE TABLE texts become one line per column definition; one-line statements
        // stay a single line.
        item.setSQLText(def.sql);
        // Every row of the table is a global update, since the rows carry no type of their own.
        item.setTipo(TVQUpdateTipo::upGlobal);
    }
    return list;
}

}  // namespace

// Every caller gets a reference to the same list, valid until the program ends.
const TVQUpdateList& lstAtualizacoes() {
    // Built on the first call, and C++ makes this initialization thread-safe. If buildList throws,
    // the exception reaches that caller and the next call tries again.
    static const TVQUpdateList list = buildList();
    return list;
}

}  // namespace nmp::db
