// ERP stock on a real company database: the stock query in both stock
// modes, with and without unified stock; exit movements first in, first
// out, kits; reservation orders, their consumption, availability and
// reversal; and the re-send of the group's listings after a reversal.

#include "catalogue/core/Estoque.h"
#include "catalogue/core/EstoqueSync.h"
#include "engine/Integracao.h"
#include "catalogue/core/RegistrosProduto.h"
#include "support/TestInstallation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace nmp;
using namespace nmp::db;
using namespace nmp::engine;
using namespace nmp::catalogue;
using nmp::catalogue::TEstoque;
using nmp::catalogue::TItemReservado;
using nmp::catalogue::TLinhaEstorno;
using nmp::catalogue::TSQLEstoque;
using nmp::test::SinkGravador;
using nmp::test::TestInstalacao;

namespace {

// Runs each statement in the given order inside the caller's transaction and never commits, so the
// caller decides between commit and rollback.
void executar(Transaction& tr, std::initializer_list<std::string> comandos)
{
    for (const std::string& sql : comandos) Statement(tr.attachment(), sql, &tr).execute(tr);
}

// Builds one reserved order line as a single execute block: an ITENSPV row plus its ITENSPVGRADE
// grid row, both carrying the same quantity. Quantity and stock code are spliced in unquoted, so
// the text "NULL" can be passed as codEstoque. The situation defaults to "R"; the fixture passes
// "B" for a blocked line.
std::string reservaLinha(const std::string& pedido, const std::string& item, const std::string& produto,
                         const std::string& padron, const std::string& tam, const std::string& qtde,
                         const std::string& codEstoque, const std::string& sit = "R")
{
    return "execute block as begin\n"
           "insert into ITENSPV (PEDIDO_IT, ITEM_IT, PROD_IT, PADRON_IT, SIT_IT, MULTGRADE_IT) values ('" +
           pedido + "', '" + item + "', '" + produto + "', '" + padron + "', '" + sit + "', " + qtde + ");\n" +
           "insert into ITENSPVGRADE (PEDIDO_IT, ITEM_IT, TAM_IT, QTPED_IT, CODESTOQUE_IT) values ('" + pedido +
           "', '" + item + "', '" + tam + "', " + qtde + ", " + codEstoque + ");\nend";
}

// Order header tied to an integration profile and a profile group; the reservation queries below
// select lines by these two columns.
std::string pedidoReserva(const std::string& num, int perfil, int grupo)
{
    return "insert into PEDVENDA (NUM_PV, ID_PERFIL_INTEGRACAO_PV, ID_GRUPO_PERFIL_PV) values ('" + num + "', " +
           std::to_string(perfil) + ", " + std::to_string(grupo) + ")";
}

// One product TEN in padronizações PRE, BRA and the blocked BLQ, sizes 36 to
// 40 (40 published as "40/41"), brand M1; stock on branches 1 and 2 (the
// group's) and 3 (outside it), in both forms: balances 101 to 107 and entry
// movements 201 to 204. Balance 101 carries reservations of 2 (an "EPE"
// order of the integration) and 1 (an ERP order), and a blocked line that
// does not count.
struct Estoque : ::testing::Test {
    // Members are initialised in declaration order, so inst and sink must stay above dm, and dm
    // above est, because each initialiser reads the ones before it.
    TestInstalacao inst{true};
    SinkGravador sink;
    TdmPrinc dm{inst.instalacao(), sink};
    TEstoque est{dm};

    // Seeds the shared data in one committed transaction, so the transactions each test opens
    // later see it. It then sets both parameters to "N": balance mode, not unified.
    void SetUp() override
    {
        Transaction tr(dm.fdConKVR());
        executar(tr, {
            "insert into TABELA (NUM_TA, COD_TA, DESC_TA) values ('22', 'T1', '36 37 38 39 40')",
            "insert into TABELA (NUM_TA, COD_TA, DESC_TA) values ('70', 'M1', 'MARCA UM')",
            "insert into TABELA (NUM_TA, COD_TA, DESC_TA) values ('70', 'M2', 'MARCA DOIS')",
            "insert into TABELA (NUM_TA, COD_TA, DESC_TA) values ('28', 'G6', '1 2 2 1')",
            "insert into PRODUTO (COD_PR, DESC_PR, DESC_ECOMMERCE_PR, MARCA_PR, LINHA_PR, TAMANHO_PR, TAM_INI_PR, "
            "TAM_FIM_PR, CNBM_PR, PESOBRU_PR) values ('TEN', 'TENIS', 'TÊNIS CORRIDA', 'M2', 'L1', 'T1', '36', '40', "
            "'64041100', 0.5)",
            "insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP, DESC_ECOMMERCE_PP) "
            "values ('TEN', 'PRE', 'PRETO', 'PRETO ÔNIX')",
            "insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP, DESC_ECOMMERCE_PP) "
            "values ('TEN', 'BRA', 'BRANCO', ' ')",
            "insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP, BLOQUEIO_PP) "
            "values ('TEN', 'BLQ', 'BLOQUEADA', 'B')",
            "insert into PRODUTO_TAMANHO (PROD_PT, TAM_ORIG_PT, TAM_SUBST_PT) values ('TEN', '40', '40/41')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI) "
            "values (1, 'TEN-PRE-38', 'TEN', 'PRE', '38')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI) "
            "values (2, 'TEN-PRE-39', 'TEN', 'PRE', '39')",
            "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI) "
            "values (3, 'TEN-BRA', 'TEN', 'BRA', '*')",
            "insert into E_GRUPO_PERFIL (ID_GP, DESCRICAO_GP) values (1, 'LOJAS')",
            "insert into E_GRUPO_PERFIL (ID_GP, DESCRICAO_GP) values (2, 'SEM FILIAIS')",
            "insert into E_GRUPO_PERFIL_FILIAL (ID_GRUPO_PERFIL_GF, FILIAL_GF) values (1, 1)",
            "insert into E_GRUPO_PERFIL_FILIAL (ID_GRUPO_PERFIL_GF, FILIAL_GF) values (1, 2)",
            // Balances.
            saldo(101, "PRE", 1, "38", "**", 5),
            saldo(102, "PRE", 2, "38", "**", 7),
            saldo(103, "PRE", 3, "38", "**", 20),
            saldo(104, "BRA", 1, "40", "**", 3),
            saldo(105, "BLQ", 1, "38", "**", 9),
            saldo(106, "PRE", 1, "39", "**", 0),
            saldo(107, "PRE", 1, "T1", "G6", 2),
            // Entries: 201 holds 5 and is newer than 202, which holds 1.
            entrada(201, "NF2", "2025-01-12 10:00:00", 1, "38", 5),
            entrada(202, "NF1", "2025-01-10 10:00:00", 1, "38", 1),
            entrada(203, "NF3", "2025-01-15 10:00:00", 2, "38", 4),
            entrada(204, "NF4", "2025-01-16 10:00:00", 3, "38", 8),
            "insert into PROD_ESTOQUE_MOV (CODIGO_MV, DOCTO_MV, DATA_MV, ENTSAI_MV, PROD_MV, PADRON_MV, MARCA_MV, "
            "FILIAL_MV, NUMERACAO_MV, GRADE_MV, QTDE_MV, QTPEND_MV) values (205, 'PV1', '2025-01-20', 'S', 'TEN', "
            "'PRE', 'M1', 9, '38', '**', 1, 0)",
            // Reservations on balance 101 and on the box grid 107.
            pedidoReserva("EPE00090", 1, 1),
            reservaLinha("EPE00090", "001", "TEN", "PRE", "38", "2", "101"),
            "insert into PEDVENDA (NUM_PV) values ('PV000001')",
            reservaLinha("PV000001", "001", "TEN", "PRE", "38", "1", "101"),
            reservaLinha("PV000001", "002", "TEN", "PRE", "38", "9", "101", "B"),
            "insert into ITENSPV (PEDIDO_IT, ITEM_IT, PROD_IT, PADRON_IT, SIT_IT, MULTGRADE_IT, CODESTOQUE_IT) "
            "values ('PV000001', '003', 'TEN', 'PRE', 'R', 1, 107)",
        });
        // Committing before modo() matters because modo() writes the parameters through a
        // transaction of its own.
        tr.commit();
        // Every test starts in balance mode without unified stock; tests that need another mode
        // call modo() again.
        modo(false, false);
    }

    // Balance row for product TEN, always with brand M1; grade "**" marks loose stock, while any
    // other grade is a box grid.
    static std::string saldo(int cod, const char* padron, int filial, const char* num, const char* grade, int qtde)
    {
        return "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
               "QTDE_ES) values (" + std::to_string(cod) + ", 'TEN', '" + padron + "', 'M1', " +
               std::to_string(filial) + ", '" + num + "', '" + grade + "', " + std::to_string(qtde) + ")";
    }
    // Entry movement ('E') whose pending quantity QTPEND_MV starts equal to QTDE_MV, so the whole
    // entry is still available to exits.
    static std::string entrada(int cod, const char* docto, const char* data, int filial, const char* num, int qtde,
                               const char* prod = "TEN", const char* padron = "PRE")
    {
        return "insert into PROD_ESTOQUE_MOV (CODIGO_MV, DOCTO_MV, DATA_MV, ENTSAI_MV, PROD_MV, PADRON_MV, MARCA_MV, "
               "FILIAL_MV, NUMERACAO_MV, GRADE_MV, QTDE_MV, QTPEND_MV) values (" + std::to_string(cod) + ", '" +
               docto + "', '" + data + "', 'E', '" + prod + "', '" + padron + "', 'M1', " + std::to_string(filial) +
               ", '" + num + "', '**', " + std::to_string(qtde) + ", " + std::to_string(qtde) + ")";
    }

    // Writes both mode switches with update-or-insert matched on (GRUPO_PA, PARAM_PA), so repeated
    // calls overwrite the same two rows instead of adding more. The value true is stored as "S"
    // and false as "N".
    void modo(bool movimento, bool unificado)
    {
        Transaction tr(dm.fdConKVR());
        for (auto [grupo, param, valor] : {std::tuple{"PROD_ESTOQUE", "PROD_ESTOQUE_MOV", movimento},
                                           std::tuple{"NORVIK_MP", "ESTOQUE_UNIFICADO", unificado}}) {
            Statement q(tr.attachment(),
                        "update or insert into PARAM (GRUPO_PA, PARAM_PA, VALOR_PA) values (:G, :P, :V) "
                        "matching (GRUPO_PA, PARAM_PA)",
                        &tr);
            q.bind("G", grupo).bind("P", param).bind("V", valor ? "S" : "N");
            q.execute(tr);
        }
        tr.commit();
    }

    // Runs a query in the caller's transaction and returns all rows.
    std::vector<Row> consultar(Transaction& tr, const std::string& sql)
    {
        Statement q(tr.attachment(), sql, &tr);
        return q.query(tr);
    }
    // Throws with the SQL in the message when nothing comes back, so a missing row fails the test
    // readably instead of calling front() on an empty vector.
    Row linha(Transaction& tr, const std::string& sql)
    {
        auto r = consultar(tr, sql);
        if (r.empty()) throw std::runtime_error("sem linha: " + sql);
        return r.front();
    }
    // First column of the first row, read as a double.
    double numero(Transaction& tr, const std::string& sql) { return linha(tr, sql)[0].asDouble(); }

    /// The stock query as the product screen opens it (loose stock with a brand).
    std::vector<Row> ofertas(Transaction& tr, std::int32_t grupo)
    {
        // The built query is split into the select text, GroupBy and OrderBy. The caller inserts
        // its WHERE between SQL and GroupBy, so e.SQL must end where a WHERE clause may start.
        TSQLEstoque e = est.MontarSQL(tr, grupo);
        // Keeps rows that have a brand and whose grid is "**", which leaves out box grids such as
        // balance 107.
        std::string sql = e.SQL + "WHERE COALESCE(E.MARCA_ES,'') <> '' \n AND  E.GRADE_ES = '**' ";
        // The free-quantity filter refers to the RESERVADO alias and is applied only outside
        // unified mode. The unified test expects reservations to count as zero there.
        if (!e.Unificado) sql += "\n AND  (QTDE_ES - coalesce(RESERVADO,0)) > 0 ";
        // A newline separates the WHERE text from the GroupBy text.
        return consultar(tr, sql + "\n" + e.GroupBy + e.OrderBy);
    }
};

// ---- Stock query -----------------------------------------------------------------

using Oferta = std::tuple<std::string, std::string, std::string, int, int, double, double, double>;

// Reduces each row to a tuple in a fixed column order: product, padronização, size, stock code,
// branch, boxes, reserved, reserved by the integration. Whole result sets can then be compared
// with a single EXPECT_EQ.
std::vector<Oferta> resumo(const std::vector<Row>& linhas)
{
    std::vector<Oferta> v;
    for (const Row& r : linhas)
        v.emplace_back(r["PROD"].asString(), r["PADRON"].asString(), r["NUMERACAO"].asString(),
                       int(r["COD_ESTOQUE"].asInt()), int(r["FILIAL_ES"].asInt()), r["CAIXAS"].asDouble(),
                       r["RESERVADO"].asDouble(), r["RESERVADO_ECOMM"].asDouble());
    return v;
}

// Worked case for balance 101: QTDE_ES is 5 and the reservations are 2 + 1 = 3, so CAIXAS is 2.
// RESERVADO_ECOMM is 2, only the "EPE" order's part. The blocked line of 9 is counted in neither.
TEST_F(Estoque, StockQueryOffersEachRecordsFreeLooseStock)
{
    // The row order expected below is the one produced by e.OrderBy.
    Transaction tr(dm.fdConKVR(), Transaction::Mode::ReadOnly);
    // Group 1 is not unified here, so branch 3 (balance 103) still shows.
    auto linhas = ofertas(tr, 1);
    // The blocked padronização, the empty balance and the box grid stay out;
    // 101 loses the two reservations, not the blocked line.
    EXPECT_EQ(resumo(linhas), (std::vector<Oferta>{
                                  {"TEN", "PRE", "38", 101, 1, 2, 3, 2},
                                  {"TEN", "PRE", "38", 102, 2, 7, 0, 0},
                                  {"TEN", "PRE", "38", 103, 3, 20, 0, 0},
                                  {"TEN", "BRA", "40", 104, 1, 3, 0, 0},
                              }));
    // Descriptions prefer the marketplace text (DESC_ECOMMERCE_*) when it is filled.
    const Row& r = linhas[0];
    EXPECT_EQ(r["DESCPROD"].asString(), "TÊNIS CORRIDA");
    EXPECT_EQ(r["DESCPAD"].asString(), "PRETO ÔNIX");
    EXPECT_EQ(linhas[3]["DESCPAD"].asString(), "BRANCO") << "a blank marketplace description gives way";
    EXPECT_EQ(r["MARCA_ES"].asString(), "M1");
    EXPECT_EQ(r["DESCMARCA"].asString(), "MARCA UM");
    // MARCA_ES is the balance's brand (M1), while MARCAPROD is the product's brand (M2). The two
    // are read separately.
    EXPECT_EQ(r["MARCAPROD"].asString(), "M2");
    EXPECT_EQ(r["DESCMARCAPROD"].asString(), "MARCA DOIS");
    EXPECT_EQ(r["DESCTAMANHO"].asString(), "36 37 38 39 40");
    // A loose balance reports grade "1", AVULSO "S" and one pair per box.
    EXPECT_EQ(r["GRADE"].asString(), "1");
    EXPECT_EQ(r["AVULSO"].asString(), "S");
    EXPECT_EQ(r["PARES_CAIXA"].asInt(), 1);
    EXPECT_EQ(r["QTDE_ES"].asDouble(), 5);
    EXPECT_EQ(r["DOCTO"].asString(), "");
    // NUM_SUBST falls back to the size itself when PRODUTO_TAMANHO has no substitution; only size
    // 40 maps to "40/41".
    EXPECT_EQ(r["NUM_SUBST"].asString(), "38");
    EXPECT_EQ(linhas[3]["NUM_SUBST"].asString(), "40/41");
    EXPECT_EQ(r["CNBM_PR"].asString(), "64041100");
    EXPECT_EQ(r["LINHA_PR"].asString(), "L1");
}

TEST_F(Estoque, StockQueryShowsBoxGridsWithTheirPairs)
{
    Transaction tr(dm.fdConKVR(), Transaction::Mode::ReadOnly);
    TSQLEstoque e = est.MontarSQL(tr, 1);
    // Queries without ofertas() so that the grade "**" filter does not hide the box grid.
    auto linhas = consultar(tr, e.SQL + "WHERE E.COD_ESTOQUE = 107\n" + e.GroupBy);
    ASSERT_EQ(linhas.size(), 1u);
    // For a box grid, NUMERACAO holds the size table's description instead of a single size.
    EXPECT_EQ(linhas[0]["NUMERACAO"].asString(), "36 37 38 39 40");
    EXPECT_EQ(linhas[0]["GRADE"].asString(), "1 2 2 1");
    EXPECT_EQ(linhas[0]["AVULSO"].asString(), "N");
    EXPECT_EQ(linhas[0]["PARES_CAIXA"].asInt(), 6);
    EXPECT_EQ(linhas[0]["CAIXAS"].asDouble(), 1) << "a box grid's reservation is the order line's";
}

// In movement mode each row is one entry movement: COD_ESTOQUE is CODIGO_MV, DOCTO is the entry
// document, and CAIXAS is the pending quantity.
TEST_F(Estoque, StockQueryInMovementModeOffersEntriesWithSomethingPending)
{
    // Not unified, so entry 204 on branch 3 is still offered.
    modo(true, false);
    Transaction tr(dm.fdConKVR(), Transaction::Mode::ReadOnly);
    auto linhas = ofertas(tr, 1);
    std::map<int, std::pair<std::string, double>> porEntrada;
    for (const Row& r : linhas)
        porEntrada[int(r["COD_ESTOQUE"].asInt())] = {r["DOCTO"].asString(), r["CAIXAS"].asDouble()};
    // The exit 205 is no entry.
    EXPECT_EQ(porEntrada, (std::map<int, std::pair<std::string, double>>{
                              {201, {"NF2", 5}}, {202, {"NF1", 1}}, {203, {"NF3", 4}}, {204, {"NF4", 8}}}));
}

// Unified rows are pooled across the group's branches. They carry the sentinels COD_ESTOQUE −1 and
// FILIAL_ES 999 and report no reservations.
TEST_F(Estoque, UnifiedStockPoolsTheGroupsBranches)
{
    struct Caso {
        bool movimento;
        std::vector<double> caixasTen38;  // rows of TEN / PRE / 38
    };
    // In movement mode one row per entry document remains.
    for (const Caso& c : {Caso{false, {12}}, Caso{true, {1, 4, 5}}}) {
        SCOPED_TRACE(c.movimento ? "movimento" : "saldo");
        // The parameters are committed before the read-only transaction opens, so the query built
        // inside it sees the new mode.
        modo(c.movimento, true);
        Transaction tr(dm.fdConKVR(), Transaction::Mode::ReadOnly);
        std::vector<double> caixas;
        for (const Row& r : ofertas(tr, 1)) {
            EXPECT_EQ(r["COD_ESTOQUE"].asInt(), -1);
            EXPECT_EQ(r["FILIAL_ES"].asInt(), 999);
            EXPECT_EQ(r["RESERVADO"].asDouble(), 0);
            EXPECT_EQ(r["RESERVADO_ECOMM"].asDouble(), 0);
            if (r["PADRON"].asString() == "PRE" && r["NUMERACAO"].asString() == "38")
                caixas.push_back(r["CAIXAS"].asDouble());
        }
        // Sorted before comparing, so the check does not depend on OrderBy.
        std::sort(caixas.begin(), caixas.end());
        EXPECT_EQ(caixas, c.caixasTen38) << "branch 3 is not the group's; reservations do not count";

        // Group 2 has no rows in E_GRUPO_PERFIL_FILIAL.
        EXPECT_TRUE(ofertas(tr, 2).empty()) << "a group without branches has no stock";
    }
}

// ---- Exit movements ----------------------------------------------------------------

struct Saida {
    // Value 0 stands for no entry, which includes an origin the stock could not cover.
    int entrada;   // CODENT_MV, 0 when none
    double qtde;
    std::string tamanho;
    // Defaults to TEN, so brace lists of three values describe the non-kit exits.
    std::string produto = "TEN";
    bool operator==(const Saida&) const = default;
};
struct Origem {
    int codEstoque;
    double qtde;
    bool operator==(const Origem&) const = default;
};
// gtest uses these printers to show mismatched vectors in failure messages.
std::ostream& operator<<(std::ostream& o, const Saida& s)
{
    return o << s.produto << " " << s.tamanho << " x" << s.qtde << " <- " << s.entrada;
}
std::ostream& operator<<(std::ostream& o, const Origem& x) { return o << x.codEstoque << " x" << x.qtde; }

struct EstoqueMovimento : Estoque {
    // A second TEstoque on the same dm; the movement tests call MovimentacaoEstoque on it, while
    // est serves InserirSaida.
    TEstoque e{dm};
    // Tests that work by entry document set PorDocumento to true before calling.
    TOrigemSaida origem{1, false};
    // Exits written under one document, in CODIGO_MV order, which is creation order.
    std::vector<Saida> saidas(Transaction& tr, const std::string& pedido)
    {
        std::vector<Saida> v;
        for (const Row& r : consultar(tr, "select CODENT_MV, QTDE_MV, NUMERACAO_MV, PROD_MV from PROD_ESTOQUE_MOV "
                                          "where DOCTO_MV = '" + pedido + "' order by CODIGO_MV"))
            v.push_back({int(r[0].asInt()), r[1].asDouble(), r[2].asString(), r[3].asString()});
        return v;
    }
    // Checks the fields every origin must carry: no order or item, and the model string passed in
    // as the last text argument. Only stock code and quantity are returned for comparison.
    static std::vector<Origem> origens(const TListaItemOrigem& l)
    {
        std::vector<Origem> v;
        for (const auto& o : l) {
            EXPECT_EQ(o.Pedido, "");
            EXPECT_EQ(o.Item, "");
            EXPECT_EQ(o.NorvikIdEComm, "MODELO-1");
            v.push_back({o.CodEstoque, o.Qtde});
        }
        return v;
    }
};

// Exits consume pending entries from the oldest first. Any part that stock cannot cover comes back
// as an origin with stock code 0.
TEST_F(EstoqueMovimento, MovementModeTakesTheOldestEntriesFirst)
{
    modo(true, false);
    origem.PorDocumento = true;
    struct Caso {
        const char* nome;
        std::vector<std::string> antes;   // extra set-up inside the order's transaction
        double qtde;
        std::vector<Saida> saidas;
        std::vector<Origem> origens;
        std::map<int, double> pendentes;  // entry -> QTPEND_MV afterwards
    };
    // Case 1: 4 are wanted. The older entry 202 gives its 1 and 201 gives 3, leaving 202 at 0 and
    // 201 at 2. Case 2: only 2 are pending, so 2 come from 201 and the missing 1 becomes origin
    // {0, 1}. Case 3: entry 201 has 5 pending but 4 are reserved on it, so only 1 is free and the
    // other 1 is missing; 201 keeps 4. Case 4: 2.9 is handled as 2. Case 5: nothing is pending, so
    // the whole 2 becomes origin {0, 2} and no exit row is written.
    const std::vector<Caso> casos = {
        {"1 e 5 para 4", {}, 4, {{202, 1, "38"}, {201, 3, "38"}}, {{202, 1}, {201, 3}}, {{202, 0}, {201, 2}}},
        {"falta: 2 para 3",
         {"update PROD_ESTOQUE_MOV set QTPEND_MV = 0 where CODIGO_MV = 202",
          "update PROD_ESTOQUE_MOV set QTPEND_MV = 2 where CODIGO_MV = 201"},
         3, {{201, 2, "38"}}, {{201, 2}, {0, 1}}, {{201, 0}}},
        {"a reserva da entrada fica",
         {"update PROD_ESTOQUE_MOV set QTPEND_MV = 0 where CODIGO_MV = 202",
          reservaLinha("EPE00090", "002", "TEN", "PRE", "38", "4", "201")},
         2, {{201, 1, "38"}}, {{201, 1}, {0, 1}}, {{201, 4}}},
        {"quantidade fracionada truncada", {}, 2.9, {{202, 1, "38"}, {201, 1, "38"}}, {{202, 1}, {201, 1}},
         {{202, 0}, {201, 4}}},
        {"sem estoque", {"update PROD_ESTOQUE_MOV set QTPEND_MV = 0 where CODIGO_MV in (201, 202)"}, 2, {}, {{0, 2}},
         {}},
    };
    // Each case rolls back at the end, so every case starts again from the fixture's entries.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Transaction tr(dm.fdConKVR());
        // Each extra statement runs inside the same transaction as the exit, so the rollback also
        // undoes it.
        for (const std::string& sql : c.antes) executar(tr, {sql});
        TListaItemOrigem lista;
        // Stock code 0 is passed because movement mode picks the entries itself.
        e.MovimentacaoEstoque(tr, origem, c.qtde, 0, "EC000001", "TEN", "PRE", "M1", "38", "MODELO-1", lista);
        EXPECT_EQ(saidas(tr, "EC000001"), c.saidas);
        EXPECT_EQ(origens(lista), c.origens);
        for (auto [entrada, pendente] : c.pendentes)
            EXPECT_EQ(numero(tr, "select QTPEND_MV from PROD_ESTOQUE_MOV where CODIGO_MV = " + std::to_string(entrada)),
                      pendente)
                << entrada;
        // Entry 203 is on branch 2; the exit origin is branch 1, so 203 keeps its 4.
        EXPECT_EQ(numero(tr, "select QTPEND_MV from PROD_ESTOQUE_MOV where CODIGO_MV = 203"), 4)
            << "another branch's entry is left alone";
        EXPECT_EQ(numero(tr, "select QTDE_ES from PROD_ESTOQUE where CODIGO_ES = 101"), 5)
            << "in movement mode the ERP keeps no balance";
        tr.rollback();
    }
}

// Balance mode with stock code 101: one exit row on 101's branch with no entry link, and QTDE_ES
// of 101 drops from 5 to 3.
TEST_F(EstoqueMovimento, BalanceModeWritesOneExitThatLowersTheBalance)
{
    Transaction tr(dm.fdConKVR());
    TListaItemOrigem lista;
    e.MovimentacaoEstoque(tr, origem, 2, 101, "EC000007", "TEN", "PRE", "M1", "38", "MODELO-1", lista);
    Row r = linha(tr, "select * from PROD_ESTOQUE_MOV where DOCTO_MV = 'EC000007'");
    EXPECT_EQ(r["ENTSAI_MV"].asString(), "S");
    EXPECT_EQ(r["OBS_MV"].asString(), "Saída pelo programa NorvikMP. Pedido \"EC000007\"");
    EXPECT_EQ(r["FILIAL_MV"].asInt(), 1);
    EXPECT_EQ(r["GRADE_MV"].asString(), "**");
    EXPECT_TRUE(r["CODENT_MV"].isNull()) << "balance mode consumes no entry";
    EXPECT_EQ(r["MULTIPLICADOR_MV"].asDouble(), 1);
    EXPECT_EQ(r["QTDE_MV"].asDouble(), 2);
    EXPECT_EQ(r["QTPEND_MV"].asDouble(), 0);
    EXPECT_EQ(r["PRECO_MV"].asDouble(), 0);
    EXPECT_EQ(r["USUARIO_MV"].asString(), "NORVIKMP");
    EXPECT_FALSE(r["DATA_MV"].isNull());
    // gen_id(…, 0) reads the generator's current value without advancing it, so it matches the
    // code that was just taken.
    EXPECT_EQ(r["CODIGO_MV"].asInt(), linha(tr, "select gen_id(PROD_ESTOQUE_MOV_CODIGO, 0) from CONFIG")[0].asInt())
        << "from the movement generator";
    EXPECT_EQ(origens(lista), (std::vector<Origem>{{101, 2}}));
    EXPECT_EQ(numero(tr, "select QTDE_ES from PROD_ESTOQUE where CODIGO_ES = 101"), 3);
    // Balance 102 is on another branch and must not change.
    EXPECT_EQ(numero(tr, "select QTDE_ES from PROD_ESTOQUE where CODIGO_ES = 102"), 7);
}

// Balance mode, with kit KIT/001 made of CAM/020 and MEI/030. A component whose TAM_KT is "*"
// leaves in the size sold (38), with the kit quantity. The origin list still holds one entry for
// the kit itself.
TEST_F(EstoqueMovimento, KitComponentsLeaveInTheSizeSold)
{
    Transaction tr(dm.fdConKVR());
    executar(tr, {
        "insert into PRODUTO_KIT (ID_PRODUTO_KT, ID_PADRONIZ_KT, PRODUTO_KT, PADRONIZ_KT, TAM_KT) "
        "values ('KIT', '001', 'CAM', '020', '*')",
        "insert into PRODUTO_KIT (ID_PRODUTO_KT, ID_PADRONIZ_KT, PRODUTO_KT, PADRONIZ_KT, TAM_KT) "
        "values ('KIT', '001', 'MEI', '030', '*')",
    });
    TListaItemOrigem lista;
    // The product and padronização passed are the kit's; the exits are written for its components.
    e.MovimentacaoEstoque(tr, origem, 2, 0, "EC000008", "KIT", "001", "M1", "38", "MODELO-1", lista);
    EXPECT_EQ(saidas(tr, "EC000008"), (std::vector<Saida>{{0, 2, "38", "CAM"}, {0, 2, "38", "MEI"}}));
    EXPECT_EQ(origens(lista), (std::vector<Origem>{{0, 2}}));

    // A component of a fixed size leaves in that size.
    executar(tr, {"update PRODUTO_KIT set TAM_KT = 'U' where PRODUTO_KT = 'MEI'"});
    // The origin list is reused without clearing, so only the exits are checked after this call.
    e.MovimentacaoEstoque(tr, origem, 1, 0, "EC000009", "KIT", "001", "M1", "38", "MODELO-1", lista);
    EXPECT_EQ(saidas(tr, "EC000009"), (std::vector<Saida>{{0, 1, "38", "CAM"}, {0, 1, "U", "MEI"}}));
}

// Three kits sold in movement mode. CAM takes the older entry 301 (1) and then 2 from 302, leaving
// 302 at 3. MEI, with fixed size U, takes the 2 that entry 303 holds, leaving 0.
TEST_F(EstoqueMovimento, KitInMovementModeIsOneOriginOfTheKitsSold)
{
    modo(true, false);
    origem.PorDocumento = true;
    Transaction tr(dm.fdConKVR());
    executar(tr, {
        "insert into PRODUTO_KIT (ID_PRODUTO_KT, ID_PADRONIZ_KT, PRODUTO_KT, PADRONIZ_KT, TAM_KT) "
        "values ('KIT', '001', 'CAM', '020', '*')",
        "insert into PRODUTO_KIT (ID_PRODUTO_KT, ID_PADRONIZ_KT, PRODUTO_KT, PADRONIZ_KT, TAM_KT) "
        "values ('KIT', '001', 'MEI', '030', 'U')",
        entrada(301, "NF5", "2025-02-01", 1, "38", 1, "CAM", "020"),
        entrada(302, "NF6", "2025-02-02", 1, "38", 5, "CAM", "020"),
        entrada(303, "NF7", "2025-02-01", 1, "U", 2, "MEI", "030"),
    });
    TListaItemOrigem lista;
    e.MovimentacaoEstoque(tr, origem, 3, 0, "EC000010", "KIT", "001", "M1", "38", "MODELO-1", lista);
    // MEI is written as an exit of 2 although 3 kits were sold.
    EXPECT_EQ(saidas(tr, "EC000010"),
              (std::vector<Saida>{{301, 1, "38", "CAM"}, {302, 2, "38", "CAM"}, {303, 2, "U", "MEI"}}));
    // Three kits were sold: the order takes three, not one per component entry.
    EXPECT_EQ(origens(lista), (std::vector<Origem>{{0, 3}}));
    EXPECT_EQ(numero(tr, "select QTPEND_MV from PROD_ESTOQUE_MOV where CODIGO_MV = 302"), 3);
    EXPECT_EQ(numero(tr, "select QTPEND_MV from PROD_ESTOQUE_MOV where CODIGO_MV = 303"), 0);
}

// In movement mode an exit written by InserirSaida does not touch PROD_ESTOQUE; balance 101 stays
// at 5.
TEST_F(EstoqueMovimento, AnExitInMovementModeLeavesTheBalances)
{
    modo(true, false);
    Transaction tr(dm.fdConKVR());
    est.InserirSaida(tr, {"EC000011", "TEN", "PRE", "M1", "38", 1, 201, 2});
    EXPECT_EQ(numero(tr, "select QTDE_ES from PROD_ESTOQUE where CODIGO_ES = 101"), 5);
}

// ---- Reservations ----------------------------------------------------------------------

TEST_F(Estoque, ReservationOrderNumbersItsLinesWithThreeDigits)
{
    // Ten items with quantities 1 to 10, sizes 36 to 45 and stock codes 101 to 110. The tenth item
    // carries quantity 10, size "45" and stock code 110.
    Transaction tr(dm.fdConKVR());
    TListaItemPedvenda itens;
    for (int i = 1; i <= 10; ++i)
        itens.push_back({"TEN", "PRE", double(i), "T1", "M1", std::to_string(35 + i), 100 + i});
    // The order number is "EPE" followed by the generator value padded to five digits. The first
    // call after set-up gives 1.
    const std::string pedido = est.CriarPedidoReserva(tr, 7, itens);
    EXPECT_EQ(pedido, "EPE00001");

    Row pv = linha(tr, "select * from PEDVENDA where NUM_PV = 'EPE00001'");
    EXPECT_EQ(pv["ID_PERFIL_INTEGRACAO_PV"].asInt(), 7);
    EXPECT_EQ(pv["USUARIO_INC_PV"].asString(), "ECOMM_PE");
    EXPECT_EQ(pv["BLOQUEIO_PV"].asString(), "S");
    EXPECT_EQ(pv["ORIGEM_REG_PV"].asString(), "H");
    EXPECT_EQ(pv["IND_PRES_PV"].asString(), "9");
    EXPECT_EQ(pv["TPFRETE_PV"].asInt(), 1);
    EXPECT_EQ(pv["CODCLI_PV"].asInt(), 0);

    auto linhas = consultar(tr, "select I.ITEM_IT, I.SIT_IT, I.MULTGRADE_IT, I.TAMA_IT, I.MARCA_IT, I.PRODCLI_IT, "
                                "I.CODESTOQUE_IT, G.TAM_IT, G.QTPED_IT, G.CODESTOQUE_IT as GRADE_ESTOQUE "
                                "from ITENSPV I join ITENSPVGRADE G on G.PEDIDO_IT = I.PEDIDO_IT and "
                                "G.ITEM_IT = I.ITEM_IT where I.PEDIDO_IT = 'EPE00001' order by I.ITEM_IT");
    // Line numbers are padded to three digits, so "010" sorts after "009" as text.
    ASSERT_EQ(linhas.size(), 10u);
    EXPECT_EQ(linhas[0]["ITEM_IT"].asString(), "001");
    EXPECT_EQ(linhas[9]["ITEM_IT"].asString(), "010");
    const Row& d = linhas[9];
    EXPECT_EQ(d["SIT_IT"].asString(), "R");
    EXPECT_EQ(d["MULTGRADE_IT"].asDouble(), 10);
    EXPECT_EQ(d["TAMA_IT"].asString(), "T1");
    EXPECT_EQ(d["MARCA_IT"].asString(), "M1");
    EXPECT_EQ(d["PRODCLI_IT"].asString(), "TEN");
    // The item's stock code lands only on the grid row (GRADE_ESTOQUE); the line's own
    // CODESTOQUE_IT stays null.
    EXPECT_TRUE(d["CODESTOQUE_IT"].isNull());
    EXPECT_EQ(d["TAM_IT"].asString(), "45");
    EXPECT_EQ(d["QTPED_IT"].asDouble(), 10);
    EXPECT_EQ(d["GRADE_ESTOQUE"].asInt(), 110);

    // The number comes from the generator once: the next order takes the next.
    EXPECT_EQ(est.CriarPedidoReserva(tr, 7, {itens[0]}), "EPE00002");
    // An empty item list returns "" and does not advance the generator, which the check below
    // reads as 2.
    EXPECT_EQ(est.CriarPedidoReserva(tr, 7, {}), "") << "nothing to reserve makes no order";
    EXPECT_EQ(numero(tr, "select gen_id(PEDVENDA_ECOMM_PRONTAENTREGA, 0) from CONFIG"), 2);
}

// Adds reservations on other profiles, groups, sizes and padronizações, including a line reduced
// to 0, and shows which of them the query picks.
TEST_F(Estoque, ReservedLinesOfTheProfileOrOfTheWholeGroup)
{
    Transaction tr(dm.fdConKVR());
    executar(tr, {
        pedidoReserva("EPE00091", 2, 1),
        reservaLinha("EPE00091", "001", "TEN", "PRE", "38", "3", "102"),
        pedidoReserva("EPE00092", 3, 2),
        reservaLinha("EPE00092", "001", "TEN", "PRE", "38", "4", "101"),
        reservaLinha("EPE00090", "010", "TEN", "PRE", "38", "5", "101"),
        reservaLinha("EPE00090", "003", "TEN", "PRE", "38", "0", "101"),   // used up
        reservaLinha("EPE00090", "004", "TEN", "PRE", "39", "1", "106"),   // another size
        reservaLinha("EPE00090", "005", "TEN", "BRA", "38", "1", "NULL"),  // another padronização
    });
    // Keys as order/item strings so the selected lines compare as one vector.
    auto chaves = [](const std::vector<TItemReservado>& v) {
        std::vector<std::string> k;
        for (const auto& i : v) k.push_back(i.PEDIDO_IT + "/" + i.ITEM_IT);
        return k;
    };
    using K = std::vector<std::string>;
    // PV000001 is the ERP's own reservation: not an "EPE" order.
    auto doPerfil = est.VerificaItensReservados(tr, 1, 1, false, "38", "PRE", "TEN");
    EXPECT_EQ(chaves(doPerfil), (K{"EPE00090/001", "EPE00090/010"}));
    // With whole group true, profile 2's order EPE00091 in group 1 also counts.
    EXPECT_EQ(chaves(est.VerificaItensReservados(tr, 1, 1, true, "38", "PRE", "TEN")),
              (K{"EPE00090/001", "EPE00090/010", "EPE00091/001"}));
    // Profile 0 with group 2 and whole group true finds EPE00092 alone.
    EXPECT_EQ(chaves(est.VerificaItensReservados(tr, 0, 2, true, "38", "PRE", "TEN")), (K{"EPE00092/001"}));
    // Element [1] is EPE00090/010, the line of 5 on balance 101.
    const TItemReservado& r = doPerfil[1];
    EXPECT_EQ(r.PROD_IT, "TEN");
    EXPECT_EQ(r.PADRON_IT, "PRE");
    EXPECT_EQ(r.TAM_IT, "38");
    EXPECT_EQ(r.QTPED_IT, 5);
    EXPECT_EQ(r.CODESTOQUE_IT, 101);
    EXPECT_EQ(r.ID_PERFIL_INTEGRACAO_PV, 1);
    EXPECT_EQ(r.ID_GRUPO_PERFIL_PV, 1);
    EXPECT_EQ(est.VerificaItensReservados(tr, 1, 1, false, "38", "BRA", "TEN")[0].CODESTOQUE_IT, 0);
}

TEST_F(Estoque, ConsumingAReservationLowersLineAndGrid)
{
    Transaction tr(dm.fdConKVR());
    // Line EPE00090/001 holds 2; consuming 1.5 leaves 0.5 both on the line's MULTGRADE_IT and on
    // the grid's QTPED_IT.
    est.AbaterReserva(tr, "EPE00090", "001", 1.5);
    EXPECT_EQ(numero(tr, "select MULTGRADE_IT from ITENSPV where PEDIDO_IT = 'EPE00090' and ITEM_IT = '001'"), 0.5);
    EXPECT_EQ(numero(tr, "select QTPED_IT from ITENSPVGRADE where PEDIDO_IT = 'EPE00090' and ITEM_IT = '001'"), 0.5);
    // Another order's line on the same balance is untouched.
    EXPECT_EQ(numero(tr, "select QTPED_IT from ITENSPVGRADE where PEDIDO_IT = 'PV000001' and ITEM_IT = '001'"), 1);
}

// A reversal consumes the matching reserved lines in item order. For size 38, item 001 gives up
// its 2 and the third unit comes from 002, which goes from 5 to 4. Size 39 takes 1 from 003, which
// goes from 4 to 3.
TEST_F(Estoque, ReversalSpreadsOverTheReservedLinesInOrder)
{
    Transaction tr(dm.fdConKVR());
    executar(tr, {
        "update ITENSPVGRADE set QTPED_IT = 2 where PEDIDO_IT = 'EPE00090' and ITEM_IT = '001'",
        reservaLinha("EPE00090", "002", "TEN", "PRE", "38", "5", "101"),
        reservaLinha("EPE00090", "003", "TEN", "PRE", "39", "4", "106"),
    });
    const std::vector<TLinhaEstorno> linhas = {
        {"TEN", "PRE", "38", 3},
        {"TEN", "PRE", "39", 1},
        {"TEN", "PRE", "40", 0},  // nothing to reverse
        {"TEN", "BRA", "40", 2},  // nothing reserved
    };
    // Arguments as in VerificaItensReservados: profile 1, group 1, not the whole group.
    TListaProdutos lista = est.EstornarReservas(tr, 1, 1, false, linhas);

    auto qtde = [&](const char* item) {
        return numero(tr, std::string("select QTPED_IT from ITENSPVGRADE where PEDIDO_IT = 'EPE00090' and ITEM_IT = '") +
                              item + "'");
    };
    EXPECT_EQ(qtde("001"), 0);
    EXPECT_EQ(qtde("002"), 4);
    EXPECT_EQ(qtde("003"), 3);
    // The returned list holds products that actually had reservations reversed; the BRA line and
    // the zero line add nothing.
    ASSERT_EQ(lista.size(), 1u) << "one entry per product and padronização with reservations";
    EXPECT_EQ(lista[0].CodProduto, "TEN");
    EXPECT_EQ(lista[0].CodPadronizacao, "PRE");
    std::vector<int> itens;
    for (const auto& v : lista[0].ListaVariacoes) itens.push_back(v.IdProdItemEstoque);
    // The variations are the PROD_ITEM_ESTOQUE ids of the reversed sizes: 1 for size 38 and 2 for
    // size 39.
    EXPECT_EQ(itens, (std::vector<int>{1, 2}));
    EXPECT_EQ(lista[0].ListaVariacoes[0].SKU, "TEN-PRE-38");
}

// Stock code −1 outside unified mode, with no record to check, always answers true, as does
// unified mode with nothing asked. Balance 101 has 5 − 3 = 2 free, so 2 and 2.9 (handled as 2) fit
// but 3 does not. An unknown code such as 999 answers false. In unified mode the totals are 12 as
// balances and 5 + 1 + 4 = 10 as entries, and size 37 has nothing.
TEST_F(Estoque, AvailabilityCountsReservationsAgainstTheStock)
{
    struct Caso {
        const char* nome;
        bool movimento, unificado;
        int codEstoque;
        double qtde;
        const char* tamanho;
        bool esperado;
    };
    // Balance 101 holds 5 of which 3 are reserved; entry 201 holds 5 with
    // nothing reserved. The group's size 38 holds 5 + 7 as balances and
    // 5 + 1 + 4 as entries of three documents.
    const Caso casos[] = {
        {"linha sem estoque", false, false, -1, 99, "38", true},
        {"linha sem estoque unificada sem quantidade", false, true, -1, 0, "38", true},
        {"cabe no livre", false, false, 101, 2, "38", true},
        {"reservado não conta", false, false, 101, 3, "38", false},
        {"fração truncada", false, false, 101, 2.9, "38", true},
        {"registro inexistente", false, false, 999, 0, "38", false},
        {"entrada", true, false, 201, 5, "38", true},
        {"entrada insuficiente", true, false, 201, 6, "38", false},
        {"unificado saldo", false, true, -1, 12, "38", true},
        {"unificado saldo insuficiente", false, true, -1, 13, "38", false},
        {"unificado entradas somadas", true, true, -1, 10, "38", true},
        {"unificado entradas insuficientes", true, true, -1, 11, "38", false},
        {"unificado sem estoque no tamanho", false, true, -1, 1, "37", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case first commits its own mode, so the cases do not depend on each other's order.
        modo(c.movimento, c.unificado);
        Transaction tr(dm.fdConKVR(), Transaction::Mode::ReadOnly);
        // The last argument is the profile group whose branches are pooled in unified mode.
        EXPECT_EQ(est.ValidaEstoqueDisponivel(tr, c.codEstoque, c.qtde, c.tamanho, "M1", "PRE", "TEN", 1), c.esperado);
    }
}

// Each call adds a log row and returns its id; ids grow from one call to the next.
TEST_F(Estoque, StockLogRowNamesTheGroupAndTheCaller)
{
    Transaction tr(dm.fdConKVR());
    std::int64_t id = est.InsereLogAtualizacaoEstoque(tr, 1, "ESTORNAR_ESTOQUE");
    std::int64_t outro = est.InsereLogAtualizacaoEstoque(tr, 1, "GRAVAR_PEDIDO");
    EXPECT_GT(outro, id);
    Row r = linha(tr, "select * from LOG_ATUALIZ_ESTOQUE_MP where ID_LE = " + std::to_string(id));
    EXPECT_EQ(r["GRUPO_PERFIL_LE"].asInt(), 1);
    EXPECT_EQ(r["FUNCAO_CHAMADA_LE"].asString(), "ESTORNAR_ESTOQUE");
    EXPECT_FALSE(r["DATA_LE"].isNull());
}

// ---- Quantity a listing publishes ---------------------------------------------------------

TEST_F(Estoque, QuantityToPublishIsTheItemsStockPlusTheListingsIncrementNeverBelowZero)
{
    // The published quantity is the item's stock plus the listing's increment, clamped at 0. The
    // increment is added only when the item has stock and only for the profile that owns the
    // listing.
    struct Caso {
        const char* nome;
        bool movimento, unificado;
        int item;
        int incremento;  // of listing "L1" of profile 1; 99: no listing
        double esperado;
        double semAnuncio;  // for profile 2, which has no listing L1
    };
    // Item 1 is TEN PRE 38: 5 + 7 in the group's balances (101 less 3
    // reserved on branch 1), 5 + 1 + 4 in entries of three documents.
    // Item 4 is TEN BRA 40 with 3 in branch 1; item 3 has size "*";
    // item 2 (39) holds nothing.
    const Caso casos[] = {
        {"unificado saldo, sem anúncio", false, true, 1, 99, 12, 12},
        {"unificado entradas de três documentos somadas", true, true, 1, 99, 10, 10},
        {"primeira filial menos reservas", false, false, 1, 99, 2, 2},
        {"primeira filial com duas entradas", true, false, 1, 99, 6, 6},
        {"incremento somado", false, true, 1, 2, 14, 12},
        {"3 disponíveis e incremento -2", false, true, 4, -2, 1, 3},
        {"3 disponíveis e incremento -4 não fica negativo", false, false, 4, -4, 0, 3},
        {"sem estoque ignora o incremento", false, true, 2, 5, 0, 0},
        {"tamanho * não publica", false, true, 3, 5, 0, 0},
    };
    {
        // Item 4 is committed once, before the loop, because each case commits its own listing
        // data.
        Transaction tr(dm.fdConKVR());
        executar(tr, {"insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI) "
                      "values (4, 'TEN-BRA-40', 'TEN', 'BRA', '40')"});
        tr.commit();
    }
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        modo(c.movimento, c.unificado);
        {
            Transaction tr(dm.fdConKVR());
            // The listing table is emptied on every case, so only this case's increment applies.
            executar(tr, {"delete from E_PRODUTOS"});
            if (c.incremento != 99)
                executar(tr, {"insert into E_PRODUTOS (ID_EP, ID_PERFIL_INTEGRACAO_EP, COD_PRODUTO_EP, "
                              "INCREMENTO_ESTOQUE_EP) values (1, 1, 'L1', " + std::to_string(c.incremento) + ")"});
            tr.commit();
        }
        Transaction tr(dm.fdConKVR());
        // The TSincEstoque is built per case, inside a transaction opened after modo() committed
        // the mode.
        TSincEstoque sinc(dm, tr, 1);
        EXPECT_EQ(sinc.QtdeEstoqueUnificado(tr, c.item, "L1", 1), c.esperado);
        EXPECT_EQ(sinc.QtdeEstoqueUnificado(tr, c.item, "L1", 2), c.semAnuncio);
    }
}

// A re-send reads the stock of a stretch of listings at once: in batches
// of several dozen items, with repeated and unknown items among them, every
// item gets what it gets alone; what a later stretch reads replaces it.
TEST_F(Estoque, StockReadForManyItemsAtOnceIsWhatEachItemGetsAlone)
{
    // The expected values per mode match the previous test for items 1 to 4. An unknown item reads
    // 0, and item 4 has no entries, so in movement mode it reads 0.
    struct Caso {
        const char* nome;
        bool movimento, unificado;
        double esperado[5];  // items 1 to 4, and 9999 that does not exist
    };
    const Caso casos[] = {
        {"unificado saldo", false, true, {12, 0, 0, 3, 0}},
        {"unificado entradas", true, true, {10, 0, 0, 0, 0}},
        {"primeira filial menos reservas", false, false, {2, 0, 0, 3, 0}},
        {"primeira filial, entradas", true, false, {6, 0, 0, 0, 0}},
    };
    {
        Transaction tr(dm.fdConKVR());
        executar(tr, {"insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI) "
                      "values (4, 'TEN-BRA-40', 'TEN', 'BRA', '40')"});
        tr.commit();
    }
    const std::int32_t itens[] = {1, 2, 3, 4, 9999};
    // More than one query's worth: unknown items around the known ones,
    // each known one twice.
    std::vector<std::int32_t> lote;
    // 120 unknown ids from 5000 up; the five probes go in the middle of them.
    for (std::int32_t i = 0; i < 120; ++i) lote.push_back(5000 + i);
    // Each insertion at position 60 lands ahead of the previous one, so the probes end up in
    // reverse order, each one twice, for 130 ids in all.
    for (std::int32_t i : itens) lote.insert(lote.begin() + 60, {i, i});
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        modo(c.movimento, c.unificado);
        Transaction tr(dm.fdConKVR());
        // Two readers of the same profile: sozinho reads item by item, while junto reads the whole
        // batch through Preparar first.
        TSincEstoque sozinho(dm, tr, 1), junto(dm, tr, 1);
        junto.Preparar(tr, lote);
        for (std::size_t i = 0; i < std::size(itens); ++i) {
            SCOPED_TRACE(itens[i]);
            EXPECT_EQ(sozinho.QtdeEstoqueUnificado(tr, itens[i], "L1", 1), c.esperado[i]);
            EXPECT_EQ(junto.QtdeEstoqueUnificado(tr, itens[i], "L1", 1), c.esperado[i]);
        }
        // Stock that changes after a stretch was read is seen by the next one.
        executar(tr, {"update PROD_ESTOQUE set QTDE_ES = QTDE_ES + 100 where CODIGO_ES = 104",
                      "update PROD_ESTOQUE_MOV set QTPEND_MV = QTPEND_MV + 100 where CODIGO_MV = 201"});
        // Without a new Preparar, junto still returns what it read before the update.
        EXPECT_EQ(junto.QtdeEstoqueUnificado(tr, 1, "L1", 1), c.esperado[0]);
        // The new stretch replaces the values read before. Balance mode sees +100 on balance 104,
        // which is item 4; movement mode sees +100 pending on entry 201, which is item 1.
        junto.Preparar(tr, {1, 4});
        EXPECT_EQ(junto.QtdeEstoqueUnificado(tr, 1, "L1", 1), c.esperado[0] + (c.movimento ? 100 : 0));
        EXPECT_EQ(junto.QtdeEstoqueUnificado(tr, 4, "L1", 1), c.esperado[3] + (c.movimento ? 0 : 100));
        // Rolled back so the +100 updates do not reach the next case.
        tr.rollback();
    }
}

// The log keeps whole numbers rounded half to even: 2.5 becomes 2, 3.5 becomes 4, 1.4 becomes 1
// and 0 stays 0.
TEST_F(Estoque, StockLogLinesRoundHalfToEven)
{
    Transaction tr(dm.fdConKVR());
    TSincEstoque sinc(dm, tr, 1);
    const std::int64_t id = est.InsereLogAtualizacaoEstoque(tr, 1, "ATUALIZAR_ESTOQUE");
    // The third argument (1) is stored as ID_PROD_ITEM_ESTOQUE_LI and the fourth (7) as
    // ID_PERFIL_LI.
    for (double q : {2.5, 3.5, 1.4, 0.0}) sinc.InsereItensLogAtualizacaoEstoque(tr, id, 1, 7, q);
    std::vector<std::int64_t> qtdes;
    for (const Row& r : consultar(tr, "select QTDE_LI, ID_PERFIL_LI, ID_PROD_ITEM_ESTOQUE_LI from "
                                      "LOG_ATUALIZ_ESTOQUE_MP_ITENS where ID_LOG_LI = " + std::to_string(id) +
                                      " order by ID_LI")) {
        qtdes.push_back(r[0].asInt());
        EXPECT_EQ(r[1].asInt(), 7);
        EXPECT_EQ(r[2].asInt(), 1);
    }
    EXPECT_EQ(qtdes, (std::vector<std::int64_t>{2, 4, 1, 0}));
}

// ---- Re-send after a reversal --------------------------------------------------------------

struct EstoqueEstorno : Estoque {
    // TIntegracao drives the re-send, profile by profile.
    TIntegracao e{dm};
    // Profiles 1 and 2 share group 1, while profile 3 has no group. Each profile owns one listing,
    // and each listing has one variation on stock item 1.
    void SetUp() override
    {
        Estoque::SetUp();
        Transaction tr(dm.fdConKVR());
        executar(tr, {
            perfil(1, "SHOPEE LOJA", 1), perfil(2, "SHEIN LOJA", 1), perfil(3, "AVULSO", 0),
            "insert into E_PRODUTOS (ID_EP, ID_PERFIL_INTEGRACAO_EP, COD_PRODUTO_EP, SKU_PRODUTO_EP, PRODUTO_EP, "
            "PADRONIZ_EP, STATUS_ECOMMERCE_EP) values (11, 1, 'SH-1', 'TEN.PRE', 'TEN', 'PRE', 'NORMAL')",
            "insert into E_PRODUTOS (ID_EP, ID_PERFIL_INTEGRACAO_EP, COD_PRODUTO_EP, SKU_PRODUTO_EP, PRODUTO_EP, "
            "PADRONIZ_EP, STATUS_ECOMMERCE_EP) values (21, 2, 'SN-1', 'TEN', 'TEN', '*', 'NORMAL')",
            "insert into E_PRODUTOS (ID_EP, ID_PERFIL_INTEGRACAO_EP, COD_PRODUTO_EP, SKU_PRODUTO_EP, PRODUTO_EP, "
            "PADRONIZ_EP, STATUS_ECOMMERCE_EP) values (31, 3, 'AV-1', 'TEN', 'TEN', '*', 'NORMAL')",
            "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
            "ID_PROD_ITEM_ESTOQUE_PV) values (1, 11, 'SH-V38', 1)",
            "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
            "ID_PROD_ITEM_ESTOQUE_PV) values (2, 21, 'SN-V38', 1)",
            "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
            "ID_PROD_ITEM_ESTOQUE_PV) values (3, 31, 'AV-V38', 1)",
        });
        tr.commit();
        // Profile 2 is selected before each test, so the tests can check that it is selected again
        // afterwards.
        e.SetPerfilIntegracao(2);
        // Clears what the set-up wrote to the sink, so the tests compare only the re-send's
        // output.
        sink.mensagens.clear();
    }
    // A group of 0 is written as NULL, which leaves the profile outside any group.
    static std::string perfil(int id, const char* descricao, int grupo)
    {
        return "insert into E_PERFIL_INTEGRACAO (ID_PI, ID_INTEGRACAO_PI, DESCRICAO_PI, STATUS_PI, FILIAL_PEDVENDA_PI, "
               "GRUPO_PERFIL_PI) values (" + std::to_string(id) + ", 3, '" + descricao + "', 'A', 1, " +
               (grupo ? std::to_string(grupo) : std::string("NULL")) + ")";
    }
    // A reversal of TEN/PRE that touches stock item 1, the same shape EstornarReservas returns.
    static TListaProdutos estorno()
    {
        TListaProdutos lista(1);
        lista[0].CodProduto = "TEN";
        lista[0].CodPadronizacao = "PRE";
        TRegVariacoes v;
        v.IdProdItemEstoque = 1;
        lista[0].ListaVariacoes.push_back(v);
        return lista;
    }
};

TEST_F(EstoqueEstorno, EveryProfileOfTheGroupResendsItsListings)
{
    std::vector<std::tuple<int, std::string, std::int64_t>> enviados;
    // The callback gets each listing to re-send and the id of the single ESTORNAR_ESTOQUE log row.
    // Reading PerfilIntegracao() inside it shows which profile is selected during each call.
    e.EstornarEstoque(estorno(), [&](const TRegProd& p, std::int64_t idLog) {
        enviados.emplace_back(e.PerfilIntegracao(), p.IdECommerce, idLog);
    });
    Transaction tr(dm.fdConKVR(), Transaction::Mode::ReadOnly);
    Row log = linha(tr, "select ID_LE, GRUPO_PERFIL_LE from LOG_ATUALIZ_ESTOQUE_MP "
                        "where FUNCAO_CHAMADA_LE = 'ESTORNAR_ESTOQUE'");
    const std::int64_t id = log[0].asInt();
    EXPECT_EQ(log[1].asInt(), 1);
    // Profile 1's listing goes first, then profile 2's; profile 3, outside the group, sends
    // nothing. Both calls carry the same log id.
    EXPECT_EQ(enviados, (std::vector<std::tuple<int, std::string, std::int64_t>>{{1, "SH-1", id}, {2, "SN-1", id}}));
    // For each profile the sink receives a blank line, then "Perfil: " followed by the profile's
    // description.
    EXPECT_EQ(sink.linhas, (std::vector<std::string>{"", "Perfil: SHOPEE LOJA", "", "Perfil: SHEIN LOJA"}));
    EXPECT_EQ(e.PerfilIntegracao(), 2) << "the profile selected before";
}

TEST_F(EstoqueEstorno, AProfileOutsideAGroupResendsItsOwnListings)
{
    // Profile 3 has no group, so only its own listing is re-sent.
    e.SetPerfilIntegracao(3);
    std::vector<std::string> enviados;
    e.EstornarEstoque(estorno(), [&](const TRegProd& p, std::int64_t) { enviados.push_back(p.IdECommerce); });
    EXPECT_EQ(enviados, (std::vector<std::string>{"AV-1"}));
    EXPECT_EQ(sink.linhas, (std::vector<std::string>{"", "Perfil: AVULSO"}));
}

TEST_F(EstoqueEstorno, AFailedResendStillSelectsTheProfileAgain)
{
    // The callback's exception comes out of EstornarEstoque unchanged.
    EXPECT_THROW(e.EstornarEstoque(estorno(),
                                   [&](const TRegProd&, std::int64_t) { throw std::runtime_error("falhou"); }),
                 std::runtime_error);
    // The profile selected before the call is selected again even after the exception.
    EXPECT_EQ(e.PerfilIntegracao(), 2);
}

}  // namespace
