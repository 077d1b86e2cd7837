/*
 * Builds and runs the SQL behind marketplace stock: the stock listing query, the batched per-item
 * quantity query, reservation orders and their reversal, and exits that consume entries. Two ERP
 * parameters steer most of it. ESTOQUE_UNIFICADO turns a profile group's branches into one pool,
 * shown as branch 999 with nothing reserved per record. PROD_ESTOQUE_MOV picks the movement table
 * over the balance table as the stock source, and both are described by a TFonteEstoque so one
 * builder serves either. MontarSQL hands back select, GROUP BY and ORDER BY separately so callers
 * put their own WHERE between them. Exits enter through MovimentacaoEstoque, and every method
 * works inside the caller's transaction.
 */
#include "catalogue/core/Estoque.h"
#include "platform/Texto.h"

#include "catalogue/core/Identidade.h"

#include <cmath>
#include <cstdio>

namespace nmp::catalogue {

using db::Statement;
using db::Transaction;

namespace {

// One ERP parameter by group and name. parametro turns a missing row into an empty string, so an
// absent parameter reads as anything but "S".
constexpr const char* kSqlParametro = "SELECT VALOR_PA FROM PARAM WHERE GRUPO_PA = :GRUPO AND PARAM_PA = :PARAM";

// Sorted so the IN list that filtroFiliais builds from these branches comes out in a stable order.
constexpr const char* kSqlFiliaisGrupo =
    "SELECT FILIAL_GF FROM E_GRUPO_PERFIL_FILIAL WHERE ID_GRUPO_PERFIL_GF = :GRUPO ORDER BY FILIAL_GF";

// ---- Stock query --------------------------------------------------------------
// The derived table E carries every column the outer select, the caller's
// WHERE (E.MARCA_ES, E.GRADE_ES, QTDE_ES, RESERVADO, E.PROD_ES, E.LINHA_PR …)
// and the GROUP BY name, so that the tails need no expression of their own.
// Both stock sources are exposed under the balance table's column names.

// What is reserved on a stock record: loose stock through the grid lines
// pointing to it, box grids through the order lines. %s is the record's key.
constexpr const char* kReservadoAvulso =
    "(SELECT SUM(G.QTPED_IT) FROM ITENSPVGRADE G\n"
    "   INNER JOIN ITENSPV I ON I.PEDIDO_IT = G.PEDIDO_IT AND I.ITEM_IT = G.ITEM_IT\n"
    "   WHERE G.CODESTOQUE_IT = %s AND I.SIT_IT = 'R'%s)";
// A box grid's reservation lives on the order line itself (MULTGRADE_IT), since that line points
// straight at the stock record.
constexpr const char* kReservadoGrade =
    "(SELECT SUM(I.MULTGRADE_IT) FROM ITENSPV I\n"
    "   WHERE I.CODESTOQUE_IT = %s AND I.SIT_IT = 'R'%s)";
// Limits a reservation sum to orders numbered by kSqlProximaReserva, whose numbers start with EPE.
// Its '%' is not followed by 's', so formatar copies it through unchanged.
constexpr const char* kSoReservaECommerce = " AND I.PEDIDO_IT LIKE 'EPE%'";

// Replaces the first %s with a and every later %s with b; any other character, '%' included, is
// copied. Example: formatar(kReservadoGrade, "ES.CODIGO_ES", "") gives "... WHERE I.CODESTOQUE_IT
// = ES.CODIGO_ES AND I.SIT_IT = 'R')". Both arguments are pasted as SQL text, so they must be
// column expressions or constant fragments, not values typed by the operator.
std::string formatar(const char* modelo, const std::string& a, const std::string& b)
{
    std::string out;
    std::size_t arg = 0;
    for (const char* p = modelo; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += arg++ == 0 ? a : b;
            // Steps over the 's' of the pair; the loop's own ++p then moves past it.
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Chooses the reservation formula per row by the grid column, where '**' marks loose stock. Either
// subquery yields NULL when nothing is reserved, so the uses that need a number wrap it in
// COALESCE.
std::string reservado(const std::string& grade, const std::string& chave, bool soECommerce)
{
    const std::string filtro = soECommerce ? kSoReservaECommerce : "";
    return "IIF(" + grade + " = '**', " + formatar(kReservadoAvulso, chave, filtro) + ",\n    " +
           formatar(kReservadoGrade, chave, filtro) + ")";
}

// Source columns of each stock form, in the balance table's names.
struct TFonteEstoque {
    // Table with alias, pasted after FROM or LEFT JOIN; the other members are expressions on that
    // alias.
    const char* tabela;
    const char* codigo, *prod, *padron, *marca, *filial, *numeracao, *grade, *qtde, *docto;
    const char* condicao;  // rows that hold stock
};

// The balance table has no entry document, so DOCTO is an empty VARCHAR(20) that keeps the column
// present in both forms; any nonzero balance counts as stock.
constexpr TFonteEstoque kFonteSaldo{
    "PROD_ESTOQUE ES", "ES.CODIGO_ES", "ES.PROD_ES", "ES.PADRON_ES", "ES.MARCA_ES", "ES.FILIAL_ES",
    "ES.NUMERACAO_ES", "ES.GRADE_ES", "ES.QTDE_ES", "CAST('' AS VARCHAR(20))", "ES.QTDE_ES <> 0"};
// In movement mode only entries ('E') with a pending quantity hold stock, and QTPEND_MV stands for
// the quantity.
constexpr TFonteEstoque kFonteMovimento{
    "PROD_ESTOQUE_MOV PE", "PE.CODIGO_MV", "PE.PROD_MV", "PE.PADRON_MV", "PE.MARCA_MV", "PE.FILIAL_MV",
    "PE.NUMERACAO_MV", "PE.GRADE_MV", "PE.QTPEND_MV", "PE.DOCTO_MV", "PE.ENTSAI_MV = 'E' AND PE.QTPEND_MV <> 0"};

// Under unified stock only the group's branches count. The branches are
// integers read from the group's own table; a group without branches holds
// no stock.
std::string filtroFiliais(const TFonteEstoque& f, bool unificado, const std::vector<std::int32_t>& filiais)
{
    // Without unified stock every branch counts and no filter is added.
    if (!unificado) return {};
    // "AND 1 = 0" keeps the statement valid while it returns nothing. Otherwise, for branches {3,
    // 7} the filter reads "AND ES.FILIAL_ES IN (3, 7)".
    if (filiais.empty()) return "\n    AND 1 = 0";
    std::string s = std::string("\n    AND ") + f.filial + " IN (";
    for (std::size_t i = 0; i < filiais.size(); ++i) s += (i ? ", " : "") + std::to_string(filiais[i]);
    return s + ")";
}

// Produces one row per stock record of the chosen source, with product, padronização and lookup
// descriptions plus reservations; MontarSQL's outer select groups these rows.
std::string tabelaDerivada(const TFonteEstoque& f, bool unificado, const std::vector<std::int32_t>& filiais)
{
    const std::string grade = f.grade;
    std::string s;
    s += "  SELECT\n";
    // Under unified stock every record gets COD_ESTOQUE -1, so grouping merges the branches'
    // records; the record's own key stays in CODIGO_ES.
    s += std::string("    ") + (unificado ? "-1" : f.codigo) + " AS COD_ESTOQUE,\n";
    s += std::string("    ") + f.codigo + " AS CODIGO_ES,\n";
    s += std::string("    ") + f.prod + " AS PROD_ES,\n";
    s += std::string("    ") + f.padron + " AS PADRON_ES,\n";
    s += std::string("    ") + f.marca + " AS MARCA_ES,\n";
    s += std::string("    ") + f.filial + " AS FILIAL_ES,\n";
    s += std::string("    ") + f.numeracao + " AS NUMERACAO_ES,\n";
    s += "    " + grade + " AS GRADE_ES,\n";
    s += std::string("    ") + f.qtde + " AS QTDE_ES,\n";
    s += std::string("    ") + f.docto + " AS DOCTO,\n";
    // The e-commerce description is used unless it is null or blank.
    s += "    COALESCE(NULLIF(TRIM(P.DESC_ECOMMERCE_PR), ''), P.DESC_PR) AS DESC_PR,\n";
    s += "    (SELECT T.DESC_TA FROM TABELA T WHERE T.NUM_TA = '70' AND T.COD_TA = " + std::string(f.marca) +
         ") AS DESCMARCA,\n";
    s += "    P.CNBM_PR, P.PESOBRU_PR, P.ALTURA_PR, P.LARGURA_PR, P.COMPRIMENTO_PR, P.MARCA_PR,\n";
    s += "    (SELECT T.DESC_TA FROM TABELA T WHERE T.NUM_TA = '70' AND T.COD_TA = P.MARCA_PR) AS DESCMARCAPROD,\n";
    s += "    P.CATEGORIA_PR, P.LINHA_PR, P.GRUPO_PR, P.COLECAO_PR, P.TAMANHO_PR,\n";
    s += "    (SELECT T.DESC_TA FROM TABELA T WHERE T.NUM_TA = '22' AND T.COD_TA = P.TAMANHO_PR) AS DESCTAMANHO,\n";
    s += "    P.TAM_INI_PR, P.TAM_FIM_PR,\n";
    s += "    COALESCE(NULLIF(TRIM(PP.DESC_ECOMMERCE_PP), ''), PP.DESC_PP) AS DESCPAD,\n";
    // Loose stock shows its raw size; a box grid's size code is looked up in TABELA.
    s += "    IIF(" + grade + " = '**', " + f.numeracao +
         ",\n      (SELECT T.DESC_TA FROM TABELA T WHERE T.NUM_TA = '22' AND T.COD_TA = " + f.numeracao +
         ")) AS NUMERACAO,\n";
    // Loose stock reports grid '1'; a box grid reports its TABELA description.
    s += "    IIF(" + grade + " = '**', '1',\n      (SELECT T.DESC_TA FROM TABELA T WHERE T.NUM_TA = '28' AND T.COD_TA = " +
         grade + ")) AS GRADE,\n";
    s += "    IIF(" + grade + " = '**', 'S', 'N') AS AVULSO,\n";
    // Units per box: 1 for loose stock, otherwise the TOTAL that SOMA_GRADE gives for the grid's
    // description.
    s += "    IIF(" + grade + " = '**', 1,\n      (SELECT S.TOTAL FROM SOMA_GRADE((SELECT T.DESC_TA FROM TABELA T\n"
         "        WHERE T.NUM_TA = '28' AND T.COD_TA = " + grade + ")) S)) AS PARES_CAIXA,\n";
    // The product's substitute for this size when one is set and not empty, else the size itself.
    s += "    COALESCE(NULLIF((SELECT PT.TAM_SUBST_PT FROM PRODUTO_TAMANHO PT WHERE PT.PROD_PT = " + std::string(f.prod) +
         "\n      AND PT.TAM_ORIG_PT = " + f.numeracao + "), ''), " + f.numeracao + ") AS NUM_SUBST,\n";
    if (unificado) {
        // The group's stock is one pool: nothing single is reserved on it.
        s += "    CAST(0.0000 AS NUMERIC(18,4)) AS RESERVADO,\n";
        s += "    CAST(0.0000 AS NUMERIC(18,4)) AS RESERVADO_ECOMM\n";
    } else {
        s += "    " + reservado(grade, f.codigo, false) + " AS RESERVADO,\n";
        s += "    COALESCE(" + reservado(grade, f.codigo, true) + ", 0) AS RESERVADO_ECOMM\n";
    }
    s += std::string("  FROM ") + f.tabela + "\n";
    s += std::string("  INNER JOIN PRODUTO P ON P.COD_PR = ") + f.prod + "\n";
    s += std::string("  INNER JOIN PADRONIZ_PRODUTO PP ON PP.PROD_PP = ") + f.prod + " AND PP.PADRONIZ_PP = " + f.padron +
         "\n";
    // Padronizações blocked with 'B' are left out; COALESCE keeps those whose block flag is null.
    s += std::string("  WHERE ") + f.condicao + " AND COALESCE(PP.BLOQUEIO_PP, '') <> 'B'";
    s += filtroFiliais(f, unificado, filiais);
    s += "\n";
    return s;
}

// The loose stock of a brand of each stock item, per branch, summed in the
// query: a re-send asks for many items at once, and each item reaches its
// stock rows through the product index instead of the whole stock table.
// The rows and quantities are those of the stock query (same source rows,
// same reservation rule) restricted as the item filter of a re-send does.
// The outer join keeps the items the driving table: the optimizer would
// otherwise start from whichever table is smallest and read all of it. The
// product and padronização are one row each by their keys, so they are
// tested for, not joined. An item without stock gives one row with no record.
std::string sqlQuantidades(const TFonteEstoque& f, bool unificado, const std::vector<std::int32_t>& filiais,
                           std::size_t itens)
{
    // Under unified stock nothing is subtracted for reservations, matching the zero RESERVADO of
    // the stock query; otherwise only the loose-stock formula applies, since only '**' records are
    // joined.
    const std::string reservadoRegistro = unificado ? "0" : formatar(kReservadoAvulso, f.codigo, "");
    // "+ 0": grouped by the bare key, the engine would walk the whole
    // primary key of the items in order instead of looking up the few asked.
    std::string s = "SELECT IE.ID_PI + 0 AS ID_PI, ";
    // The same constant branch MontarSQL reports under unified stock, so both queries agree on it.
    s += unificado ? std::string("999") : std::string(f.filial);
    // COUNT of the record key counts matched records only: an item with no stock gets REGISTROS 0
    // and a NULL CAIXAS.
    s += " AS FILIAL_ES, COUNT(" + std::string(f.codigo) + ") AS REGISTROS,\n";
    s += std::string("  SUM(") + f.qtde + " - COALESCE(" + reservadoRegistro + ", 0)) AS CAIXAS\n";
    s += "FROM PROD_ITEM_ESTOQUE IE\n";
    s += std::string("LEFT JOIN ") + f.tabela + " ON " + f.prod + " = IE.PROD_PI AND " + f.padron +
         " = IE.PADRON_PI AND " + f.numeracao + " = IE.TAMANHO_PI\n";
    // These conditions sit in the ON clause, not in WHERE, so an item whose records all fail them
    // still returns its row without a record instead of vanishing. Only loose stock ('**') with a
    // brand counts.
    s += std::string("  AND ") + f.condicao + " AND COALESCE(" + f.marca + ", '') <> '' AND " + f.grade + " = '**'";
    s += filtroFiliais(f, unificado, filiais);
    s += std::string("\n  AND EXISTS (SELECT 1 FROM PRODUTO P WHERE P.COD_PR = ") + f.prod + ")\n";
    s += std::string("  AND EXISTS (SELECT 1 FROM PADRONIZ_PRODUTO PP WHERE PP.PROD_PP = ") + f.prod +
         " AND PP.PADRONIZ_PP = " + f.padron + " AND COALESCE(PP.BLOQUEIO_PP, '') <> 'B')\n";
    s += "WHERE IE.ID_PI IN (";
    // One placeholder per item, named I0, I1, …; callers bind exactly itens values. Example: itens
    // 3 gives "IN (:I0, :I1, :I2)".
    for (std::size_t i = 0; i < itens; ++i) s += (i ? ", :I" : ":I") + std::to_string(i);
    s += ")\n";
    // Branches in the order the stock query sorts them: the first one is
    // the one a listing publishes without unified stock.
    s += unificado ? "GROUP BY IE.ID_PI + 0\nORDER BY 1\n"
                   : std::string("GROUP BY IE.ID_PI + 0, ") + f.filial + "\nORDER BY 1, 2\n";
    return s;
}

// Non-aggregated columns of the outer select, in select order; the branch
// is left out under unified stock, where it is the constant 999.
constexpr const char* kColunasAntesFilial[] = {"COD_ESTOQUE", "PROD_ES", "DESC_PR", "PADRON_ES", "MARCA_ES",
                                               "DESCMARCA"};
constexpr const char* kColunasDepoisFilial[] = {
    "CNBM_PR",   "PESOBRU_PR", "ALTURA_PR",   "LARGURA_PR", "COMPRIMENTO_PR", "MARCA_PR",    "DESCMARCAPROD",
    "CATEGORIA_PR", "NUMERACAO", "GRADE",     "LINHA_PR",   "GRUPO_PR",       "COLECAO_PR",  "TAMANHO_PR",
    "DESCTAMANHO", "TAM_INI_PR", "TAM_FIM_PR", "DESCPAD",   "DOCTO",          "AVULSO",      "PARES_CAIXA",
    "NUM_SUBST"};

// Four columns leave the outer select under another name; GROUP BY keeps the E. names, which is
// why the alias is applied only to the select.
std::string aliasSaida(const std::string& coluna)
{
    if (coluna == "PROD_ES") return "PROD";
    if (coluna == "DESC_PR") return "DESCPROD";
    if (coluna == "PADRON_ES") return "PADRON";
    if (coluna == "MARCA_PR") return "MARCAPROD";
    return coluna;
}

// ---- Entries an exit may consume --------------------------------------------------

// Reserved quantities are loose-stock reservations: the exits are loose stock.
constexpr const char* kSqlEntradasMovimento =
    "SELECT PE.CODIGO_MV AS COD_ESTOQUE,\n"
    "  PE.QTPEND_MV - COALESCE((SELECT SUM(G.QTPED_IT) FROM ITENSPVGRADE G\n"
    "    INNER JOIN ITENSPV I ON I.PEDIDO_IT = G.PEDIDO_IT AND I.ITEM_IT = G.ITEM_IT\n"
    "    WHERE G.CODESTOQUE_IT = PE.CODIGO_MV AND I.SIT_IT = 'R'), 0) AS SALDO_ESTOQUE\n"
    "FROM PROD_ESTOQUE_MOV PE\n"
    "WHERE PE.FILIAL_MV = :FILIAL AND PE.PROD_MV = :PRODUTO AND PE.PADRON_MV = :PADRON\n"
    "  AND PE.MARCA_MV = :MARCA AND PE.NUMERACAO_MV = :TAMANHO AND PE.GRADE_MV = '**'\n"
    "  AND PE.ENTSAI_MV = 'E' AND PE.QTPEND_MV > 0\n"
    "ORDER BY PE.DATA_MV, PE.CODIGO_MV";
constexpr const char* kSqlEntradasSaldo =
    "SELECT ES.CODIGO_ES AS COD_ESTOQUE,\n"
    "  ES.QTDE_ES - COALESCE((SELECT SUM(G.QTPED_IT) FROM ITENSPVGRADE G\n"
    "    INNER JOIN ITENSPV I ON I.PEDIDO_IT = G.PEDIDO_IT AND I.ITEM_IT = G.ITEM_IT\n"
    "    WHERE G.CODESTOQUE_IT = ES.CODIGO_ES AND I.SIT_IT = 'R'), 0) AS SALDO_ESTOQUE\n"
    "FROM PROD_ESTOQUE ES\n"
    "WHERE ES.FILIAL_ES = :FILIAL AND ES.PROD_ES = :PRODUTO AND ES.PADRON_ES = :PADRON\n"
    "  AND ES.MARCA_ES = :MARCA AND ES.NUMERACAO_ES = :TAMANHO AND ES.GRADE_ES = '**'\n"
    "  AND ES.QTDE_ES > 0\n"
    "ORDER BY ES.CODIGO_ES";

constexpr const char* kSqlComponentesKit =
    "SELECT PRODUTO_KT, PADRONIZ_KT, TAM_KT FROM PRODUTO_KIT\n"
    "WHERE ID_PRODUTO_KT = :PRODUTO AND ID_PADRONIZ_KT = :PADRON\n"
    "ORDER BY PRODUTO_KT, PADRONIZ_KT, TAM_KT";

constexpr const char* kSqlInserirSaida =
    "INSERT INTO PROD_ESTOQUE_MOV (CODIGO_MV, DOCTO_MV, DATA_MV, ENTSAI_MV, OBS_MV, PROD_MV, PADRON_MV, MARCA_MV,\n"
    "  FILIAL_MV, NUMERACAO_MV, GRADE_MV, CODENT_MV, MULTIPLICADOR_MV, QTDE_MV, QTPEND_MV, PRECO_MV, USUARIO_MV)\n"
    "VALUES (GEN_ID(PROD_ESTOQUE_MOV_CODIGO, 1), :PEDIDO, CURRENT_TIMESTAMP, 'S', :OBS, :PRODUTO, :PADRON, :MARCA,\n"
    "  :FILIAL, :TAMANHO, '**', :CODENT, 1, :QTDE, 0, 0, 'NORVIKMP')";

constexpr const char* kSqlBaixarEntrada =
    "UPDATE PROD_ESTOQUE_MOV P SET P.QTPEND_MV = P.QTPEND_MV - :QTDE_SAIDA WHERE P.CODIGO_MV = :COD_ESTOQUE";

// ---- Reservations ---------------------------------------------------------------

// The prefix is repeated on the three tables so that the reservation orders'
// lines are reached through the keys: otherwise the plan walks every sales
// order line, and each imported order makes the next lookup slower.
constexpr const char* kSqlItensReservados =
    "SELECT I.PEDIDO_IT, I.ITEM_IT, I.PROD_IT, I.PADRON_IT, G.TAM_IT, G.QTPED_IT, G.CODESTOQUE_IT ,"
    " P.ID_PERFIL_INTEGRACAO_PV, P.ID_GRUPO_PERFIL_PV \n"
    "FROM ITENSPV I\n"
    "INNER JOIN PEDVENDA P ON P.NUM_PV = I.PEDIDO_IT\n"
    "INNER JOIN ITENSPVGRADE G ON G.PEDIDO_IT = I.PEDIDO_IT AND G.ITEM_IT = I.ITEM_IT\n"
    "WHERE I.PEDIDO_IT LIKE 'EPE%' AND G.PEDIDO_IT LIKE 'EPE%' AND P.NUM_PV LIKE 'EPE%'\n"
    "  AND G.QTPED_IT > 0 AND I.SIT_IT = 'R'\n"
    "  AND I.PROD_IT = :PRODUTO AND I.PADRON_IT = :PADRON AND G.TAM_IT = :TAMANHO\n";
constexpr const char* kFiltroReservaPerfil = "  AND P.ID_PERFIL_INTEGRACAO_PV = :PERFIL\n";
constexpr const char* kFiltroReservaGrupo = "  AND P.ID_GRUPO_PERFIL_PV = :GRUPO\n";
constexpr const char* kOrdemReservas = "ORDER BY I.PEDIDO_IT, I.ITEM_IT, G.TAM_IT";

constexpr const char* kSqlAbaterItem =
    "UPDATE ITENSPV I SET I.MULTGRADE_IT = I.MULTGRADE_IT - :QTDE WHERE I.PEDIDO_IT = :PEDIDO AND I.ITEM_IT = :ITEM";
constexpr const char* kSqlAbaterGrade =
    "UPDATE ITENSPVGRADE G SET G.QTPED_IT = G.QTPED_IT - :QTDE WHERE G.PEDIDO_IT = :PEDIDO AND G.ITEM_IT = :ITEM";

constexpr const char* kFiltroValidaRegistro = "WHERE E.COD_ESTOQUE = :CODESTOQUE\n";
constexpr const char* kFiltroValidaUnificado =
    "WHERE E.PROD_ES = :PROD AND E.PADRON_ES =:PADRON AND E.MARCA_ES =:MARCA AND E.NUMERACAO_ES = :TAM\n";

// The order number is taken from the generator once and used for the order
// and every line, so that no other workstation can take the same number in
// between.
constexpr const char* kSqlProximaReserva =
    "SELECT 'EPE' || LPAD(GEN_ID(PEDVENDA_ECOMM_PRONTAENTREGA, 1), 5, '0') AS NUM_PV FROM CONFIG";

constexpr const char* kSqlInserirPedidoReserva =
    "INSERT INTO PEDVENDA (NUM_PV, CODCLI_PV, NUMPEDCLI_PV, EMISSAO_PV, REPRES_PV, TRANSP_PV, DESCTO_PV,\n"
    "  DESCTOVINCVENCTO_PV, VRDESCTO_PV, ACRESC_PV, DTDIGIT_PV, TPFRETE_PV, BLOQUEIO_PV, MOEDA_PV, PREPOSTO_PV,\n"
    "  FILIAL_PV, TIPO_PV, COMISSFAT_PV, COMISSREC_PV, DTALTER_PV, INDICE_PV, VRACRES_PV, COMISFATP_PV,\n"
    "  COMISRECP_PV, USUARIO_INC_PV, BLOQALTUSU_PV, TABELA_PRECOS_PV, PRAZOPAGTO_PV, PDESCTO_TAB_PV,\n"
    "  DESCTO_APROVADO_PV, IND_PRES_PV, DESCTO_PRUNITARIO_PV, ORIGEM_REG_PV, ID_PERFIL_INTEGRACAO_PV)\n"
    "VALUES (:NUM_PV, 0, '', CURRENT_DATE, 0, 0, 0,\n"
    "  'N', 0, 0, CURRENT_DATE, '1', 'S', 'N', 0,\n"
    "  0, '0', 0, 0, CURRENT_TIMESTAMP, 1, 0, 0,\n"
    "  0, 'ECOMM_PE', 'N', 0, 0, 0,\n"
    "  'S', '9', 'N', 'H', :PERFIL)";

constexpr const char* kSqlInserirItemReserva =
    "INSERT INTO ITENSPV (PEDIDO_IT, ITEM_IT, PROD_IT, PADRON_IT, DTENTREGA_IT, SIT_IT, PRECO_IT, PRLIQ_IT,\n"
    "  PDESCTO_IT, MULTGRADE_IT, CHECK_IT, TAMA_IT, MARCA_IT, PRECO_BRUTO_IT, VALOR_BRUTO_IT, VALOR_NF_IT,\n"
    "  CODESTOQUE_IT, PRODCLI_IT, VRDESCTO_IT, PERC_COMIS_IT, VR_COMIS_IT, TP_COMIS_IT, DTRESERVADO_IT, ROYALTY_IT)\n"
    "VALUES (:PEDIDO, :ITEM, :PRODUTO, :PADRON, CURRENT_DATE, 'R', 0, 0,\n"
    "  0, :QTDE, 'N', :TAMANHO_PRODUTO, :MARCA, 0, 0, 0,\n"
    "  NULL, :PRODUTO, 0, 0, 0, '', CURRENT_TIMESTAMP, 0)";

constexpr const char* kSqlInserirGradeReserva =
    "INSERT INTO ITENSPVGRADE (PEDIDO_IT, ITEM_IT, TAM_IT, QTPED_IT, ORDEM_IT, CODESTOQUE_IT)\n"
    "VALUES (:PEDIDO, :ITEM, :TAMANHO, :QTDE, 0, :CODESTOQUE)";

// ---- Stock update log ---------------------------------------------------------------

constexpr const char* kSqlLogAtualizacao =
    "INSERT INTO LOG_ATUALIZ_ESTOQUE_MP (ID_LE, GRUPO_PERFIL_LE, DATA_LE, FUNCAO_CHAMADA_LE)\n"
    "VALUES (GEN_ID(GEN_LOG_ATUALIZ_ESTOQUE_MP_ID, 1), :GRUPO, CURRENT_TIMESTAMP, :FUNCAO)\n"
    "RETURNING ID_LE";

// Returns the value of the first matching row, or an empty string when none exists.
std::string parametro(Transaction& tr, const char* grupo, const char* nome)
{
    Statement q(tr.attachment(), kSqlParametro, &tr);
    q.bind("GRUPO", grupo).bind("PARAM", nome);
    auto r = q.queryOne(tr);
    return r ? (*r)[0].asString() : std::string();
}

}  // namespace

// Keeps the data module for EstornarReservas, which builds a TIdentidade from it; the module must
// outlive this object.
TEstoque::TEstoque(db::TdmPrinc& dm) : dm_(&dm) {}

// ---- Configuration -------------------------------------------------------------------

bool TEstoque::EstoqueUnificado(Transaction& tr) { return parametro(tr, "NORVIK_MP", "ESTOQUE_UNIFICADO") == "S"; }

bool TEstoque::ProdEstoqueMov(Transaction& tr) { return parametro(tr, "PROD_ESTOQUE", "PROD_ESTOQUE_MOV") == "S"; }

std::vector<std::int32_t> TEstoque::FiliaisGrupo(Transaction& tr, std::int32_t grupo)
{
    Statement q(tr.attachment(), kSqlFiliaisGrupo, &tr);
    q.bind("GRUPO", grupo);
    std::vector<std::int32_t> filiais;
    for (const db::Row& r : q.query(tr)) filiais.push_back(std::int32_t(r[0].asInt()));
    return filiais;
}

// ---- Stock query ---------------------------------------------------------------------

TSQLEstoque TEstoque::MontarSQL(Transaction& tr, std::int32_t grupo)
{
    // Reads both parameters on every call; the overload below lets callers that already know them
    // skip the reads.
    return MontarSQL(tr, grupo, EstoqueUnificado(tr), ProdEstoqueMov(tr));
}

// The group's branches are read only under unified stock, where filtroFiliais needs them.
std::string TEstoque::SQLQuantidades(Transaction& tr, std::int32_t grupo, std::size_t itens)
{
    const bool unificado = EstoqueUnificado(tr);
    std::vector<std::int32_t> filiais;
    if (unificado) filiais = FiliaisGrupo(tr, grupo);
    return sqlQuantidades(ProdEstoqueMov(tr) ? kFonteMovimento : kFonteSaldo, unificado, filiais, itens);
}

// The SQL ends with "FROM (...) E" and no WHERE, so a caller appends its filter on E. columns,
// then GroupBy, then OrderBy if wanted, in that order. Each non-aggregated column goes through the
// lambda, which keeps select and GROUP BY in step; a column added to the select without it would
// break the grouping.
TSQLEstoque TEstoque::MontarSQL(Transaction& tr, std::int32_t grupo, bool estoqueUnificado, bool prodEstoqueMov)
{
    TSQLEstoque r;
    r.Unificado = estoqueUnificado;
    std::vector<std::int32_t> filiais;
    if (estoqueUnificado) filiais = FiliaisGrupo(tr, grupo);

    std::string sel = "SELECT\n";
    std::string grupoPor = "GROUP BY ";
    bool primeiro = true;
    auto coluna = [&](const std::string& c) {
        // Adds "AS" only when aliasSaida renames the column.
        sel += "  E." + c + (aliasSaida(c) != c ? " AS " + aliasSaida(c) : std::string()) + ",\n";
        grupoPor += (primeiro ? "E." : ", E.") + c;
        primeiro = false;
    };
    for (const char* c : kColunasAntesFilial) coluna(c);
    // Under unified stock the branch is a constant and stays out of GROUP BY, so all branches fall
    // into one row.
    if (estoqueUnificado)
        sel += "  999 AS FILIAL_ES,\n";
    else
        coluna("FILIAL_ES");
    for (const char* c : kColunasDepoisFilial) coluna(c);
    // CAIXAS subtracts each record's reservations before summing; RESERVADO itself may sum to NULL
    // when nothing is reserved.
    sel += "  SUM(E.QTDE_ES - COALESCE(E.RESERVADO, 0)) AS CAIXAS,\n";
    sel += "  SUM(E.QTDE_ES) AS QTDE_ES,\n";
    sel += "  SUM(E.RESERVADO) AS RESERVADO,\n";
    sel += "  SUM(E.RESERVADO_ECOMM) AS RESERVADO_ECOMM\n";
    sel += "FROM (\n";
    sel += tabelaDerivada(prodEstoqueMov ? kFonteMovimento : kFonteSaldo, estoqueUnificado, filiais);
    sel += ") E\n";

    r.SQL = std::move(sel);
    r.GroupBy = grupoPor + "\n";
    // Without unified stock, branches are sorted inside each product, size and padronização.
    r.OrderBy = std::string("ORDER BY E.PROD_ES, E.NUMERACAO, E.PADRON_ES, ") +
                (estoqueUnificado ? "" : "E.FILIAL_ES, ") + "E.MARCA_ES\n";
    return r;
}

// ---- Reservations --------------------------------------------------------------------

std::vector<TItemReservado> TEstoque::VerificaItensReservados(Transaction& tr, std::int32_t perfil,
                                                              std::int32_t grupo, bool estoqueUnificado,
                                                              const std::string& tamanho,
                                                              const std::string& padronizacao,
                                                              const std::string& produto)
{
    // Filters by group under unified stock and by profile otherwise, so only one of :GRUPO and
    // :PERFIL is bound.
    std::string sql = kSqlItensReservados;
    sql += estoqueUnificado ? kFiltroReservaGrupo : kFiltroReservaPerfil;
    sql += kOrdemReservas;
    Statement q(tr.attachment(), sql, &tr);
    q.bind("PRODUTO", produto).bind("PADRON", padronizacao).bind("TAMANHO", tamanho);
    if (estoqueUnificado)
        q.bind("GRUPO", grupo);
    else
        q.bind("PERFIL", perfil);
    std::vector<TItemReservado> itens;
    // Rows arrive by order number, item and size, so EstornarReservas reduces the lowest-numbered
    // reservations first.
    for (const db::Row& r : q.query(tr)) {
        TItemReservado it;
        it.PEDIDO_IT = r["PEDIDO_IT"].asString();
        it.ITEM_IT = r["ITEM_IT"].asString();
        it.PROD_IT = r["PROD_IT"].asString();
        it.PADRON_IT = r["PADRON_IT"].asString();
        it.TAM_IT = r["TAM_IT"].asString();
        it.QTPED_IT = r["QTPED_IT"].asDouble();
        it.CODESTOQUE_IT = std::int32_t(r["CODESTOQUE_IT"].asInt());
        it.ID_PERFIL_INTEGRACAO_PV = std::int32_t(r["ID_PERFIL_INTEGRACAO_PV"].asInt());
        it.ID_GRUPO_PERFIL_PV = std::int32_t(r["ID_GRUPO_PERFIL_PV"].asInt());
        itens.push_back(std::move(it));
    }
    return itens;
}

// Lowers the order line's multiplier and its grid quantity by the same amount, so both reservation
// formulas keep agreeing; the grid update touches every grid row of that item, and lines are kept
// when they reach zero.
void TEstoque::AbaterReserva(Transaction& tr, const std::string& pedido, const std::string& item, double qtde)
{
    for (const char* sql : {kSqlAbaterItem, kSqlAbaterGrade}) {
        Statement q(tr.attachment(), sql, &tr);
        q.bind("QTDE", qtde).bind("PEDIDO", pedido).bind("ITEM", item);
        q.execute(tr);
    }
}

bool TEstoque::ValidaEstoqueDisponivel(Transaction& tr, std::int32_t codEstoque, double qtde,
                                       const std::string& tamanho, const std::string& marca,
                                       const std::string& padronizacao, const std::string& produto,
                                       std::int32_t grupo)
{
    const bool unificado = EstoqueUnificado(tr);
    // A row without stock of its own only stands for sizes still to be
    // published: nothing is reserved on it.
    if (codEstoque == -1 && (!unificado || qtde == 0)) return true;

    // Reuses the stock query, so availability is computed the way the listing shows it,
    // reservations included: by record key normally, or across the group's branches by product,
    // padronização, brand and size under unified stock.
    TSQLEstoque e = MontarSQL(tr, grupo, unificado, ProdEstoqueMov(tr));
    Statement q(tr.attachment(), e.SQL + (unificado ? kFiltroValidaUnificado : kFiltroValidaRegistro) + e.GroupBy,
                &tr);
    if (unificado)
        q.bind("PROD", produto).bind("PADRON", padronizacao).bind("MARCA", marca).bind("TAM", tamanho);
    else
        q.bind("CODESTOQUE", codEstoque);
    auto linhas = q.query(tr);
    if (linhas.empty()) return false;
    // The group's stock of one size may come in several rows (one per entry
    // document in movement mode); what can be reserved is all of them.
    std::int64_t caixas = 0;
    // Adds up every row found before comparing.
    for (const db::Row& r : linhas) caixas += r["CAIXAS"].asDecimal().toInt64();
    // Fractions count as whole units only. Example: rows with CAIXAS 3 and -1 sum to 2, and qtde
    // 2.7 asks for 2, so the result is true; a negative total refuses even a request of zero.
    const auto pedida = std::int64_t(std::trunc(qtde));
    return caixas >= 0 && caixas >= pedida;
}

// Writes one order header and, for each item, one line and one grid row, all under the single
// number taken from the generator; returns that number. With no items it returns empty without
// touching the generator.
std::string TEstoque::CriarPedidoReserva(Transaction& tr, std::int32_t perfil,
                                         const TListaItemPedvenda& itens)
{
    if (itens.empty()) return {};
    Statement num(tr.attachment(), kSqlProximaReserva, &tr);
    auto r = num.queryOne(tr);
    const std::string pedido = (*r)["NUM_PV"].asString();

    Statement ped(tr.attachment(), kSqlInserirPedidoReserva, &tr);
    ped.bind("NUM_PV", pedido).bind("PERFIL", perfil);
    ped.execute(tr);

    // Both inserts are prepared once and rebound for each item.
    Statement item(tr.attachment(), kSqlInserirItemReserva, &tr);
    Statement grade(tr.attachment(), kSqlInserirGradeReserva, &tr);
    for (std::size_t n = 0; n < itens.size(); ++n) {
        const TItemPedvenda& it = itens[n];
        // The item number comes from the position, starting at 1.
        const std::string numItem = texto::zeros(static_cast<long long>(n + 1), 3);
        item.bind("PEDIDO", pedido)
            .bind("ITEM", numItem)
            .bind("PRODUTO", it.Produto)
            .bind("PADRON", it.Padronizacao)
            .bind("QTDE", it.Multiplicador)
            .bind("TAMANHO_PRODUTO", it.TamanhoProduto)
            .bind("MARCA", it.Marca);
        item.execute(tr);
        grade.bind("PEDIDO", pedido)
            .bind("ITEM", numItem)
            .bind("TAMANHO", it.TamanhoGrade)
            .bind("QTDE", it.Multiplicador)
            .bind("CODESTOQUE", it.CodigoEstoque);
        grade.execute(tr);
    }
    return pedido;
}

// For each line with a positive quantity, finds matching reservations and reduces them in order
// until the quantity is covered; anything beyond what is reserved is ignored. Example: quantity 5
// against reservations of 3 and 4 lowers the first by 3 and the second by 2. Returns the products
// touched, each with the variation of every reversed size that has a stock item.
TListaProdutos TEstoque::EstornarReservas(Transaction& tr, std::int32_t perfil, std::int32_t grupo,
                                                  bool estoqueUnificado, const std::vector<TLinhaEstorno>& linhas)
{
    TListaProdutos lista;
    TIdentidade identidade(*dm_);
    for (const TLinhaEstorno& l : linhas) {
        if (l.Qtde <= 0) continue;
        auto reservas = VerificaItensReservados(tr, perfil, grupo, estoqueUnificado, l.Tamanho, l.Padronizacao,
                                                l.Produto);
        // Lines without reservations stay out of the returned list.
        if (reservas.empty()) continue;

        // Each product appears once; a new one is appended when Localizar gives a negative index.
        int chave = lista.Localizar(l.Produto, l.Padronizacao);
        if (chave < 0) {
            TRegProd p;
            p.CodProduto = l.Produto;
            p.CodPadronizacao = l.Padronizacao;
            lista.push_back(std::move(p));
            chave = int(lista.size()) - 1;
        }
        TRegProd& prod = lista[std::size_t(chave)];
        // A variation is added only when the stock item exists and the product does not list it
        // yet.
        if (auto item = identidade.ProdItemEstoque(tr, l.Produto, l.Padronizacao, l.Tamanho);
            item && prod.VariacaoDoItem(item->ID_PI) < 0) {
            TRegVariacoes v;
            v.IdProdItemEstoque = item->ID_PI;
            v.SKU = item->CODIGO_PI;
            v.CodCor = l.Padronizacao;
            v.CodEan = item->Ean();
            prod.ListaVariacoes.push_back(std::move(v));
        }

        double resto = l.Qtde;
        for (const TItemReservado& r : reservas) {
            if (resto <= 0) break;
            // Takes the smaller of the reservation and what is left to reverse.
            const double parte = r.QTPED_IT >= resto ? resto : r.QTPED_IT;
            AbaterReserva(tr, r.PEDIDO_IT, r.ITEM_IT, parte);
            resto -= parte;
        }
    }
    return lista;
}

// ---- Entries for exits ---------------------------------------------------------------

std::vector<TEntradaDisponivel> TEstoque::EntradasDisponiveis(Transaction& tr, bool prodEstoqueMov,
                                                              std::int32_t filial, const std::string& produto,
                                                              const std::string& padronizacao,
                                                              const std::string& marca, const std::string& tamanho)
{
    // Movement entries come oldest first (by date, then key) and balance records by key, so exits
    // consume entries in that order.
    Statement q(tr.attachment(), prodEstoqueMov ? kSqlEntradasMovimento : kSqlEntradasSaldo, &tr);
    q.bind("FILIAL", filial)
        .bind("PRODUTO", produto)
        .bind("PADRON", padronizacao)
        .bind("MARCA", marca)
        .bind("TAMANHO", tamanho);
    std::vector<TEntradaDisponivel> entradas;
    for (const db::Row& r : q.query(tr)) {
        // Only whole units leave the stock.
        const std::int64_t saldo = r["SALDO_ESTOQUE"].asDecimal().toInt64();
        // Entries with nothing left after reservations are skipped.
        if (saldo <= 0) continue;
        entradas.push_back({std::int32_t(r["COD_ESTOQUE"].asInt()), saldo});
    }
    return entradas;
}

// A product with no rows here is not a kit; a component size of "*" means the size sold, as
// InserirMovEstoque and SaidaPorDocumento read it.
std::vector<TComponenteKit> TEstoque::ComponentesKit(Transaction& tr, const std::string& produto,
                                                     const std::string& padronizacao)
{
    Statement q(tr.attachment(), kSqlComponentesKit, &tr);
    q.bind("PRODUTO", produto).bind("PADRON", padronizacao);
    std::vector<TComponenteKit> componentes;
    for (const db::Row& r : q.query(tr))
        componentes.push_back({r["PRODUTO_KT"].asString(), r["PADRONIZ_KT"].asString(), r["TAM_KT"].asString()});
    return componentes;
}

// Writes an exit ('S') keyed by the generator, with multiplier 1, pending quantity 0 and price 0;
// the observation names the order.
void TEstoque::InserirSaida(Transaction& tr, const TSaidaEstoque& saida)
{
    Statement q(tr.attachment(), kSqlInserirSaida, &tr);
    q.bind("PEDIDO", saida.Pedido)
        .bind("OBS", "Saída pelo programa NorvikMP. Pedido \"" + saida.Pedido + "\"")
        .bind("PRODUTO", saida.Produto)
        .bind("PADRON", saida.Padronizacao)
        .bind("MARCA", saida.Marca)
        .bind("FILIAL", saida.Filial)
        .bind("TAMANHO", saida.Tamanho)
        .bind("CODENT", saida.CodEntrada)
        .bind("QTDE", saida.Qtde);
    q.execute(tr);
}

// Lowers the pending quantity of one movement entry; SaidaPorDocumento calls it only for entries
// it read from the movement table.
void TEstoque::BaixarEntrada(Transaction& tr, std::int32_t codEntrada, double qtde)
{
    Statement q(tr.attachment(), kSqlBaixarEntrada, &tr);
    q.bind("QTDE_SAIDA", qtde).bind("COD_ESTOQUE", codEntrada);
    q.execute(tr);
}

// ---- Stock update log ------------------------------------------------------------------

std::int64_t TEstoque::InsereLogAtualizacaoEstoque(Transaction& tr, std::int32_t grupo, const std::string& funcao)
{
    Statement q(tr.attachment(), kSqlLogAtualizacao, &tr);
    q.bind("GRUPO", grupo).bind("FUNCAO", funcao);
    auto r = q.queryOne(tr);
    // Returns the ID_LE the insert generated, or 0 when no row comes back.
    return r ? (*r)[0].asInt() : 0;
}

// ---- Exits of marketplace orders

namespace {

// Builds an order origin: the stock record the quantity came from (0 when none) and the listing's
// model id.
TItemOrigem origemEstoque(std::int32_t codEstoque, double qtde, const std::string& idModel)
{
    TItemOrigem o;
    o.CodEstoque = codEstoque;
    o.Qtde = qtde;
    o.NorvikIdEComm = idModel;
    return o;
}

}  // namespace

// Example: qtde 2.9 lets 2 units leave; 0.5 truncates to 0 and nothing is written, not even an
// origin.
void TEstoque::MovimentacaoEstoque(Transaction& tr, const TOrigemSaida& origem, double qtde, std::int32_t codEstoque, const std::string& pedido,
                                      const std::string& produto, const std::string& padronizacao,
                                      const std::string& marca, const std::string& tamanho,
                                      const std::string& idModel, TListaItemOrigem& lista)
{
    // Only whole units leave the stock.
    const double inteira = std::trunc(qtde);
    if (inteira <= 0) return;
    if (origem.PorDocumento)
        SaidaPorDocumento(tr, origem.Filial, pedido, produto, padronizacao, marca, tamanho, idModel, inteira, lista);
    else
        InserirMovEstoque(tr, origem, inteira, codEstoque, pedido, produto, padronizacao, marca, tamanho, idModel, lista);
}

// A product that is no kit is its own single component. One origin is recorded per call, whatever
// the number of components.
void TEstoque::InserirMovEstoque(Transaction& tr, const TOrigemSaida& origem, double qtde, std::int32_t codEntrada, const std::string& pedido,
                                    const std::string& produto, const std::string& padronizacao,
                                    const std::string& marca, const std::string& tamanho, const std::string& idModel,
                                    TListaItemOrigem& lista)
{
    auto componentes = ComponentesKit(tr, produto, padronizacao);
    if (componentes.empty()) componentes.push_back({produto, padronizacao, tamanho});
    for (const TComponenteKit& c : componentes) {
        TSaidaEstoque s;
        s.Pedido = pedido;
        s.Produto = c.Produto;
        s.Padronizacao = c.Padronizacao;
        s.Marca = marca;
        s.Tamanho = c.Tamanho == "*" ? tamanho : c.Tamanho;
        s.Filial = origem.Filial;
        // Only an exit by document points at the entry it consumes.
        if (origem.PorDocumento) s.CodEntrada = codEntrada;
        // Every component leaves in the quantity of kits sold.
        s.Qtde = qtde;
        InserirSaida(tr, s);
    }
    lista.push_back(origemEstoque(codEntrada, qtde, idModel));
}

// For a product that is no kit, walks its entries and splits the quantity among them. Example: 5
// units against entries of 3 and 4 write exits of 3 and 2, lower both entries and record two
// origins; with only the entry of 3, the origins are 3 on that record and 2 without one.
void TEstoque::SaidaPorDocumento(Transaction& tr, std::int32_t filial, const std::string& pedido, const std::string& produto,
                                    const std::string& padronizacao, const std::string& marca,
                                    const std::string& tamanho, const std::string& idModel, double qtde,
                                    TListaItemOrigem& lista)
{
    const auto componentes = ComponentesKit(tr, produto, padronizacao);

    if (componentes.empty()) {
        double resto = qtde;
        for (const TEntradaDisponivel& e :
             EntradasDisponiveis(tr, true, filial, produto, padronizacao, marca, tamanho)) {
            if (resto <= 0) break;
            const double parte = std::min(double(e.SALDO_ESTOQUE), resto);
            // The origin passed says by document, so InserirMovEstoque sets the entry on each exit
            // it writes.
            InserirMovEstoque(tr, TOrigemSaida{filial, true}, parte, e.COD_ESTOQUE, pedido, produto, padronizacao, marca, tamanho, idModel,
                              lista);
            BaixarEntrada(tr, e.COD_ESTOQUE, parte);
            resto -= parte;
        }
        // What stock could not cover goes back without a stock record; the
        // order still records it.
        if (resto > 0) lista.push_back(origemEstoque(0, resto, idModel));
        return;
    }

    // A kit: each component is taken from its own entries in the quantity
    // of kits sold. The kit's order line points to no single entry, so it
    // gets one origin of the whole quantity without a stock record (one
    // origin per component entry would multiply the kits on the order).
    for (const TComponenteKit& c : componentes) {
        // "*" takes the size sold; any other value is the component's own size.
        const std::string tam = c.Tamanho == "*" ? tamanho : c.Tamanho;
        double resto = qtde;
        for (const TEntradaDisponivel& e :
             EntradasDisponiveis(tr, true, filial, c.Produto, c.Padronizacao, marca, tam)) {
            if (resto <= 0) break;
            // Takes no more than the entry holds; a component whose entries run short leaves only
            // what they hold, with nothing recorded for the rest.
            const double parte = std::min(double(e.SALDO_ESTOQUE), resto);
            TSaidaEstoque s;
            s.Pedido = pedido;
            s.Produto = c.Produto;
            s.Padronizacao = c.Padronizacao;
            s.Marca = marca;
            s.Tamanho = tam;
            s.Filial = filial;
            s.CodEntrada = e.COD_ESTOQUE;
            s.Qtde = parte;
            InserirSaida(tr, s);
            BaixarEntrada(tr, e.COD_ESTOQUE, parte);
            resto -= parte;
        }
    }
    lista.push_back(origemEstoque(0, qtde, idModel));
}

}  // namespace nmp::catalogue
