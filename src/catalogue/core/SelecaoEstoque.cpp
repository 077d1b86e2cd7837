/*
 * Builds the stock selection screen's two in-memory tables: one row per product in cdsProdEstoque
 * and one row per stock or size row in cdsEstoque. Pesquisar reads, in one read-only transaction,
 * the optional rows without stock (taken from a profile's listings or a price table) and the
 * filtered stock query. ProcessarCDSEstoque then fills the tables. Rows without stock go in first.
 * Each stock row then removes the row without stock of the same product, padronização and size,
 * and is added unless its size is blocked. The selection edits keep SELECT and QTDE_RESERVAR in
 * step, and two validations check the marked rows before sending or reserving, reporting through
 * the data module's sink.
 */
#include "catalogue/core/SelecaoEstoque.h"

#include "catalogue/core/Estoque.h"
#include "catalogue/core/Identidade.h"
#include "platform/Texto.h"

#include <algorithm>
#include <map>
#include <set>

namespace nmp::catalogue {

using db::FieldType;
using db::MemDataSet;
using db::Statement;
using db::Transaction;

namespace {

// Titles of the message boxes raised by the send validation and by the reserve validation.
constexpr const char* kTituloEnviar = "Enviar Produtos";
constexpr const char* kTituloReservar = "Reservar E-Commerce";

// ---- Tables -------------------------------------------------------------------

struct TCampo {
    const char* nome;
    FieldType tipo;
    // Width of a String field; 0 for the other types.
    int tamanho;
};

// Product table fields. LinhaProduto looks a row up by PROD, and SELECT on a product row mirrors
// the marking of all its stock rows.
constexpr TCampo kCamposProduto[] = {
    {"SELECT", FieldType::Boolean, 0},          {"PROD", FieldType::String, 8},
    {"DESCPROD", FieldType::String, 100},       {"DESCMARCAPROD", FieldType::String, 100},
    {"MARCAPROD", FieldType::String, 5},        {"CNBM_PR", FieldType::String, 10},
    {"TEXT_PR", FieldType::String, 500},        {"URI_IMAGEM_PR", FieldType::String, 200},
    {"PESOBRU_PR", FieldType::Double, 0},       {"ALTURA_PR", FieldType::Double, 0},
    {"LARGURA_PR", FieldType::Double, 0},       {"COMPRIMENTO_PR", FieldType::Double, 0},
    {"CATEGORIA_PR", FieldType::String, 10},    {"DESCCATEGORIA", FieldType::String, 200},
    {"CATEGORIA_ECOMMERCE", FieldType::String, 50}, {"DESCTAMANHO", FieldType::String, 200},
    {"TAM_INI_PR", FieldType::String, 5},       {"TAM_FIM_PR", FieldType::String, 5},
    {"NIVEL_ENVIO", FieldType::Integer, 0},     {"TIPO_PRODUTO_ECOMMERCE", FieldType::String, 50},
    {"ID_GUIA_TAMANHO", FieldType::Integer, 0},
};

// Stock table fields. copiarColunas fills those whose names match a query column; the rest (SKU,
// EAN, published size, marketplace ids, price) are set by hand after the copy.
constexpr TCampo kCamposEstoque[] = {
    {"COD_ESTOQUE", FieldType::Integer, 0},     {"PROD", FieldType::String, 8},
    {"DESCPROD", FieldType::String, 100},       {"PADRON", FieldType::String, 5},
    {"MARCA_ES", FieldType::String, 5},         {"DESCMARCA", FieldType::String, 200},
    {"FILIAL_ES", FieldType::Integer, 0},       {"NUMERACAO", FieldType::String, 200},
    {"GRADE", FieldType::String, 200},          {"LINHA_PR", FieldType::String, 5},
    {"GRUPO_PR", FieldType::String, 5},         {"COLECAO_PR", FieldType::String, 5},
    {"DESCPAD", FieldType::String, 60},         {"DOCTO", FieldType::String, 20},
    {"PARES_CAIXA", FieldType::Integer, 0},     {"TOTAL_PARES", FieldType::Double, 0},
    {"SELECT", FieldType::Boolean, 0},          {"QTDE_RESERVAR", FieldType::Double, 0},
    {"AVULSO", FieldType::String, 1},           {"TAMANHO_PR", FieldType::String, 5},
    {"CAIXAS", FieldType::Double, 0},           {"CNBM_PR", FieldType::String, 10},
    {"PESOBRU_PR", FieldType::Double, 0},       {"ALTURA_PR", FieldType::Double, 0},
    {"LARGURA_PR", FieldType::Double, 0},       {"COMPRIMENTO_PR", FieldType::Double, 0},
    {"PRECO", FieldType::Decimal, 0},           {"MARCAPROD", FieldType::String, 5},
    {"DESCMARCAPROD", FieldType::String, 100},  {"SKU", FieldType::String, 30},
    {"COD_EAN", FieldType::String, 14},         {"TAM_ITEM_EST", FieldType::String, 5},
    {"RESERVADO_ECOMM", FieldType::Double, 0},  {"CATEGORIA_PR", FieldType::String, 10},
    {"TEXT_PR", FieldType::String, 500},        {"TAM_SUBST", FieldType::String, 30},
    {"ID_PROD_ITEM_EST", FieldType::Integer, 0}, {"IDECOMMERCE", FieldType::String, 20},
    {"ID_COR_ECOMMERCE", FieldType::String, 20}, {"ID_TAM_ECOMMERCE", FieldType::String, 20},
};

// The selection is never written back: every field is the screen's own, and
// the widths are those of the grids (nothing is cut to them).
template <std::size_t N>
void definir(MemDataSet& t, const TCampo (&campos)[N])
{
    for (const TCampo& c : campos) {
        db::FieldDef f;
        f.name = c.nome;
        f.type = c.tipo;
        f.size = c.tamanho;
        // Decimal fields get 15 digits with 4 decimals, the scale prices are kept in.
        if (c.tipo == FieldType::Decimal) {
            f.precision = 15;
            f.scale = 4;
        }
        f.inMemory = true;
        t.addField(f);
    }
}

/// Copies every column of 'r' that the table has a field of the same name for.
void copiarColunas(MemDataSet& t, int linha, const db::Row& r)
{
    // A row column with no field of the same name is skipped, so a query may return more columns
    // than the table holds, and fields the query lacks stay unset.
    const auto& cols = r.columns();
    for (std::size_t i = 0; i < cols.size(); ++i) {
        int f = t.fieldIndex(cols[i].name);
        if (f >= 0) t.setValue(linha, f, r[i]);
    }
}

std::string texto(const MemDataSet& t, int linha, const char* campo) { return t.value(linha, campo).asString(); }
double numero(const MemDataSet& t, int linha, const char* campo) { return t.value(linha, campo).asDouble(); }
bool marcado(const MemDataSet& t, int linha) { return t.value(linha, "SELECT").asBool(); }
// A value made only of spaces counts as empty.
bool vazio(const std::string& s) { return texto::trim(s).empty(); }

// ---- Filters ------------------------------------------------------------------

std::vector<std::string> elementos(const std::string& lista)
{
    // Splits on commas, trims each part and drops blanks. " A, ,B" gives {"A", "B"}, and "," gives
    // nothing.
    std::vector<std::string> v;
    for (const auto& parte : texto::separar(lista, ','))
        if (std::string e = texto::trim(parte); !e.empty()) v.push_back(std::move(e));
    return v;
}

bool inteiro(const std::string& s)
{
    // Digits only, nine at most. This keeps a branch below 1,000,000,000, inside a 32-bit column,
    // and keeps the std::stoll below from throwing.
    if (s.empty() || s.size() > 9) return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

/// Builds the clauses of the screen's filters with every value bound.
class TFiltros {
public:
    // The TFiltros builds on the query passed in: it appends to its SQL and adds to its parameter
    // list.
    explicit TFiltros(TConsultaSQL& c) : c_(c) {}

    /// " AND col in (:P0, :P1 …)" or "not in". A value wider than the column
    /// (or a branch that is not a number) can equal no row: it is left out
    /// of the list, and a list of "in" left empty matches nothing.
    /// 'admiteNulo' lets "not in" also take the rows without a value.
    void lista(const std::string& coluna, const TFiltroLista& f, std::size_t largura, bool numerica = false,
               bool admiteNulo = false)
    {
        // A filter with no usable element adds no clause at all.
        if (f.vazio()) return;
        std::string marcadores;
        for (const std::string& e : elementos(f.Valores)) {
            // For a numeric column the width is not used. For text with width 5, "ABCDE" is bound
            // while "ABCDEF" is dropped.
            if (numerica ? !inteiro(e) : texto::comprimento(e) > largura) continue;
            // Names come from one counter per TFiltros, so lists added to the same query never
            // share a name. The first filter takes P0 and P1, the next starts at P2.
            std::string nome = "P" + std::to_string(n_++);
            marcadores += (marcadores.empty() ? ":" : ", :") + nome;
            c_.Parametros.emplace_back(nome, numerica ? db::Value(std::stoll(e)) : db::Value(e));
        }
        // Every element was dropped. An "in" filter becomes 1 = 0, so no row passes. A "not in"
        // filter excludes nothing, so no clause is needed.
        if (marcadores.empty()) {
            if (!f.Exceto) c_.SQL += "\n AND 1 = 0";
            return;
        }
        // Product "A,B" gives " AND E.PROD_ES in (:P0, :P1)". With Exceto and admiteNulo, rows
        // whose column is NULL also pass, which a plain "not in" would drop.
        if (!f.Exceto)
            c_.SQL += "\n AND " + coluna + " in (" + marcadores + ")";
        else if (admiteNulo)
            c_.SQL += "\n AND ((" + coluna + " not in (" + marcadores + ")) OR (" + coluna + " is null))";
        else
            c_.SQL += "\n AND " + coluna + " not in (" + marcadores + ")";
    }

private:
    TConsultaSQL& c_;
    // Next parameter number; it only grows, one step per bound element.
    int n_ = 0;
};

// Widths of the ERP columns the filters compare with.
constexpr std::size_t kTamProduto = 8, kTamCodigo = 5, kTamDocto = 20;

/// Filters of product, padronização, line, group and collection, shared by
/// the stock query and the sources of rows without stock.
void filtrosProduto(TFiltros& f, const TFiltroEstoque& filtro, const std::string& produto, const std::string& padron,
                    const std::string& prefixoProduto)
{
    f.lista(produto, filtro.Produto, kTamProduto);
    f.lista(padron, filtro.Padronizacao, kTamCodigo);
    // Line, group and collection let "not in" keep products with no value in them. Product and
    // padronização are never NULL-tolerant.
    f.lista(prefixoProduto + "LINHA_PR", filtro.Linha, kTamCodigo, false, true);
    f.lista(prefixoProduto + "GRUPO_PR", filtro.Grupo, kTamCodigo, false, true);
    f.lista(prefixoProduto + "COLECAO_PR", filtro.Colecao, kTamCodigo, false, true);
}

// The product columns of a row without stock, under the stock query's names.
constexpr const char* kColunasProdutoSemEstoque =
    "SELECT DISTINCT P.COD_PR AS PROD, COALESCE(NULLIF(TRIM(P.DESC_ECOMMERCE_PR), ''), P.DESC_PR) AS DESCPROD,\n"
    "  PP.PADRONIZ_PP AS PADRON, COALESCE(NULLIF(TRIM(PP.DESC_ECOMMERCE_PP), ''), PP.DESC_PP) AS DESCPAD,\n"
    "  P.MARCA_PR AS MARCAPROD,\n"
    "  (SELECT T.DESC_TA FROM TABELA T WHERE T.NUM_TA = '70' AND T.COD_TA = P.MARCA_PR) AS DESCMARCAPROD,\n"
    "  P.CNBM_PR, P.PESOBRU_PR, P.ALTURA_PR, P.LARGURA_PR, P.COMPRIMENTO_PR, P.CATEGORIA_PR,\n"
    "  P.LINHA_PR, P.GRUPO_PR, P.COLECAO_PR, P.TAMANHO_PR,\n"
    "  (SELECT T.DESC_TA FROM TABELA T WHERE T.NUM_TA = '22' AND T.COD_TA = P.TAMANHO_PR) AS DESCTAMANHO,\n"
    "  P.TAM_INI_PR, P.TAM_FIM_PR\n";

// Products of the price table. A price row with padronização '*' brings every padronização of the
// product, and padronizações blocked with 'B' are left out.
constexpr const char* kFonteTabelaPreco =
    "FROM TABELA_PRECOS_PRODS TP\n"
    "INNER JOIN PRODUTO P ON P.COD_PR = TP.PROD_TP\n"
    "INNER JOIN PADRONIZ_PRODUTO PP ON PP.PROD_PP = TP.PROD_TP\n"
    "  AND (PP.PADRONIZ_PP = TP.PADRON_TP OR TP.PADRON_TP = '*')\n"
    "WHERE TP.ID_TABELA_PRECOS_TP = :ID_TABELA_PRECOS AND COALESCE(PP.BLOQUEIO_PP, '') <> 'B'";

// Products and padronizações of the stock items already linked to variations of the profile's
// listings, leaving out blocked padronizações.
constexpr const char* kFontePerfil =
    "FROM E_PRODUTOS EP\n"
    "INNER JOIN E_PRODUTOS_VARIACOES V ON V.ID_E_PRODUTOS_PV = EP.ID_EP\n"
    "INNER JOIN PROD_ITEM_ESTOQUE I ON I.ID_PI = V.ID_PROD_ITEM_ESTOQUE_PV\n"
    "INNER JOIN PRODUTO P ON P.COD_PR = I.PROD_PI\n"
    "INNER JOIN PADRONIZ_PRODUTO PP ON PP.PROD_PP = I.PROD_PI AND PP.PADRONIZ_PP = I.PADRON_PI\n"
    "WHERE EP.ID_PERFIL_INTEGRACAO_EP = :PERFIL_FILTRO AND COALESCE(PP.BLOQUEIO_PP, '') <> 'B'";

// Column positions 1 and 3 of the select are PROD and PADRON.
constexpr const char* kOrdemSemEstoque = "\nORDER BY 1, 3";

// Keeps a stock row only when the price table lists its product with its own padronização or with
// '*'.
constexpr const char* kFiltroTabelaPreco =
    "\n AND (SELECT COUNT(*) FROM TABELA_PRECOS_PRODS TP WHERE TP.ID_TABELA_PRECOS_TP = :ID_TABELA_PRECOS"
    " AND TP.PROD_TP = E.PROD_ES AND (TP.PADRON_TP = E.PADRON_ES OR TP.PADRON_TP = '*')) > 0";

// Keeps a stock row only when the filter profile already has a variation linked to a stock item of
// the same product and padronização.
constexpr const char* kFiltroPerfil =
    "\n AND (SELECT COUNT(*) FROM E_PRODUTOS_VARIACOES V"
    " INNER JOIN E_PRODUTOS EP ON EP.ID_EP = V.ID_E_PRODUTOS_PV"
    " INNER JOIN PROD_ITEM_ESTOQUE I ON I.ID_PI = V.ID_PROD_ITEM_ESTOQUE_PV"
    " WHERE EP.ID_PERFIL_INTEGRACAO_EP = :PERFIL_FILTRO AND V.ID_PROD_ITEM_ESTOQUE_PV > 0"
    " AND I.PROD_PI = E.PROD_ES AND I.PADRON_PI = E.PADRON_ES) > 0";

// Read on the catalogue attachment, not fdConKVR, so it needs a transaction of its own.
constexpr const char* kSqlCatalogo = "SELECT TEXT_PR, URI_IMAGEM_PR FROM PRODUTO WHERE COD_PR = :PRODUTO";

std::vector<db::Row> executar(Transaction& tr, const TConsultaSQL& c)
{
    // Every collected parameter is bound by name, so the SQL text carries no value, only
    // placeholders.
    Statement q(tr.attachment(), c.SQL, &tr);
    for (const auto& [nome, valor] : c.Parametros) q.bind(nome, valor);
    return q.query(tr);
}

/// The stock item columns of a size row: SKU, EAN, size found, published
/// size and the marketplace variation id. Empty when no item matches.
void preencherItem(MemDataSet& t, int linha, TIdentidade& id, Transaction& tr, const std::string& produto,
                   bool semRemovidos, std::int32_t perfil, const std::optional<TProdItemEstoque>& item)
{
    // When no stock item exists for the size, these columns stay empty. The send and reserve
    // validations then report the row as having no SKU.
    if (!item) return;
    t.setValue(linha, "SKU", item->CODIGO_PI);
    t.setValue(linha, "ID_PROD_ITEM_EST", item->ID_PI);
    t.setValue(linha, "COD_EAN", item->Ean());
    t.setValue(linha, "TAM_ITEM_EST", item->TAMANHO_PI);
    // TAM_SUBST is the published label of the item's size; the send validation rejects it empty or
    // "*".
    t.setValue(linha, "TAM_SUBST", id.BuscaNumSubstituta(tr, produto, item->TAMANHO_PI));
    t.setValue(linha, "IDECOMMERCE", id.BuscaIDEcommerceVariacao(tr, semRemovidos, perfil, item->ID_PI));
}

}  // namespace

// A filter counts as empty when its list has no non-blank element, so "," or "  " imposes nothing.
bool TFiltroLista::vazio() const { return elementos(Valores).empty(); }

// Fields are defined once here. Pesquisar and Limpar work on rows only.
TSelecaoEstoque::TSelecaoEstoque(db::TdmPrinc& dm) : dm_(&dm)
{
    definir(cdsProdEstoque, kCamposProduto);
    definir(cdsEstoque, kCamposEstoque);
}

// ---- Search ----------------------------------------------------------------------

TConsultaSQL TSelecaoEstoque::SQLEstoque(Transaction& tr, std::int32_t grupo, std::int32_t idTabelaPrecos,
                                         const TFiltroEstoque& filtro)
{
    // The base query of the group comes first. Every filter below is appended before its GROUP BY
    // and ORDER BY, which must stay last.
    TSQLEstoque base = TEstoque(*dm_).MontarSQL(tr, grupo);
    TConsultaSQL c;
    // Only rows with a brand and with grade '**' are listed.
    c.SQL = base.SQL + "WHERE COALESCE(E.MARCA_ES,'') <> '' ";
    c.SQL += "\n AND  E.GRADE_ES = '**' ";
    // The group's stock is shared by its profiles: nothing is set aside on it.
    if (!base.Unificado) c.SQL += "\n AND  (QTDE_ES - coalesce(RESERVADO,0)) > 0 ";
    TFiltros f(c);
    filtrosProduto(f, filtro, "E.PROD_ES", "E.PADRON_ES", "E.");
    f.lista("E.MARCA_ES", filtro.Marca, kTamCodigo);
    f.lista("E.DOCTO", filtro.Docto, kTamDocto);
    // Branch is numeric. Elements that are not numbers of up to nine digits are dropped, and the
    // width 0 plays no part.
    f.lista("E.FILIAL_ES", filtro.Filial, 0, true);
    // Both added clauses use their own named parameters, outside the P0… sequence of TFiltros.
    if (filtro.ApenasTabelaPreco) {
        c.SQL += kFiltroTabelaPreco;
        c.Parametros.emplace_back("ID_TABELA_PRECOS", idTabelaPrecos);
    }
    if (filtro.PerfilFiltro != 0) {
        c.SQL += kFiltroPerfil;
        c.Parametros.emplace_back("PERFIL_FILTRO", filtro.PerfilFiltro);
    }
    // The base's GROUP BY and ORDER BY close the statement after the last filter clause.
    c.SQL += "\n" + base.GroupBy + base.OrderBy;
    return c;
}

std::vector<db::Row> TSelecaoEstoque::produtosSemEstoque(Transaction& tr, const char* fonte, const char* parametro,
                                                         std::int32_t valor, const TFiltroEstoque& filtro)
{
    TConsultaSQL c;
    // The source's own parameter is added before the filters, so TFiltros numbering still starts
    // at P0. Columns are named by P. and PP., since these sources have no stock alias E.
    c.SQL = std::string(kColunasProdutoSemEstoque) + fonte;
    c.Parametros.emplace_back(parametro, valor);
    TFiltros f(c);
    filtrosProduto(f, filtro, "P.COD_PR", "PP.PADRONIZ_PP", "P.");
    c.SQL += kOrdemSemEstoque;
    return executar(tr, c);
}

std::vector<db::Row> TSelecaoEstoque::ProdutosTabelaPreco(Transaction& tr, std::int32_t idTabelaPrecos,
                                                          const TFiltroEstoque& filtro)
{
    // Rows without stock for the price table's products, under the same product filters as the
    // stock query.
    return produtosSemEstoque(tr, kFonteTabelaPreco, "ID_TABELA_PRECOS", idTabelaPrecos, filtro);
}

std::vector<db::Row> TSelecaoEstoque::ProdutosPerfil(Transaction& tr, std::int32_t perfil,
                                                     const TFiltroEstoque& filtro)
{
    // Rows without stock for the products already listed on the filter profile.
    return produtosSemEstoque(tr, kFontePerfil, "PERFIL_FILTRO", perfil, filtro);
}

void TSelecaoEstoque::Pesquisar(const TPesquisaEstoque& p)
{
    Transaction tr(dm_->fdConKVR(), Transaction::Mode::ReadOnly);
    std::vector<db::Row> semEstoque;
    // A filter profile takes precedence over the price table as the source of rows without stock.
    // With neither set, only stock rows are listed.
    if (p.Filtro.PerfilFiltro != 0)
        semEstoque = ProdutosPerfil(tr, p.Filtro.PerfilFiltro, p.Filtro);
    else if (p.Filtro.ApenasTabelaPreco)
        semEstoque = ProdutosTabelaPreco(tr, p.IdTabelaPrecos, p.Filtro);

    TConsultaSQL c = SQLEstoque(tr, p.Grupo, p.IdTabelaPrecos, p.Filtro);
    // The final SQL text is handed to the installation's SQL trace under this name before it runs.
    dm_->instalacao().gravarRastroSQL("MP_sqlEstoque.sql", c.SQL);
    std::vector<db::Row> estoque = executar(tr, c);
    // Set before ProcessarCDSEstoque, because preencherItem reads it for each row's marketplace
    // variation id.
    semRemovidos_ = p.SemAnunciosRemovidos;
    ProcessarCDSEstoque(tr, estoque, semEstoque, p.IdTabelaPrecos, p.Integrador, p.Perfil,
                        TEstoque(*dm_).EstoqueUnificado(tr));
    tr.commit();
}

// Adds one product row from a stock row or a row without stock. It copies the matching columns,
// sets the marketplace category, product type and size guide of the ERP category for the
// integrator (empty when unmapped), the category text, and the product's send level on the
// profile.
void TSelecaoEstoque::adicionarProduto(const db::Row& r, std::int32_t integrador, std::int32_t perfil)
{
    TIdentidade id(*dm_);
    const std::string produto = r["PROD"].asString();
    const std::string categoria = r["CATEGORIA_PR"].asString();
    int l = cdsProdEstoque.appendRow();
    copiarColunas(cdsProdEstoque, l, r);
    cdsProdEstoque.setValue(l, "SELECT", false);
    TCategoriaECommerce cat = id.getCategoriaECommerce(categoria, integrador);
    cdsProdEstoque.setValue(l, "CATEGORIA_ECOMMERCE", cat.ID);
    cdsProdEstoque.setValue(l, "TIPO_PRODUTO_ECOMMERCE", cat.IDTipoProduto);
    cdsProdEstoque.setValue(l, "ID_GUIA_TAMANHO", cat.IDGuiaTamanho);
    cdsProdEstoque.setValue(l, "DESCCATEGORIA", id.getDescCategoriasProd(categoria));
    cdsProdEstoque.setValue(l, "NIVEL_ENVIO", id.NivelProdutoPerfil(perfil, produto));

    // A product missing from the catalogue gets empty text and image. The send validation then
    // stops it for lacking a descriptive text.
    Transaction trCatalogo(dm_->fdConCatalogo(), Transaction::Mode::ReadOnly);
    Statement q(trCatalogo.attachment(), kSqlCatalogo, &trCatalogo);
    q.bind("PRODUTO", produto);
    auto c = q.queryOne(trCatalogo);
    cdsProdEstoque.setValue(l, "TEXT_PR", c ? (*c)["TEXT_PR"].asString() : std::string());
    cdsProdEstoque.setValue(l, "URI_IMAGEM_PR", c ? (*c)["URI_IMAGEM_PR"].asString() : std::string());
}

// Adds one row for each size in the product's range. Each row carries code -1 and branch 0, the
// pair a later stock row uses to recognise and replace it.
void TSelecaoEstoque::adicionarSemEstoque(Transaction& tr, const db::Row& r, std::int32_t idTabelaPrecos,
                                          std::int32_t integrador, std::int32_t perfil)
{
    TIdentidade id(*dm_);
    const std::string produto = r["PROD"].asString();
    const std::string padron = r["PADRON"].asString();
    // A product and padronização for which VerificarImagem returns false gets no rows at all.
    if (!id.VerificarImagem(produto, padron)) return;
    int lp = LinhaProduto(produto);
    if (lp < 0) {
        adicionarProduto(r, integrador, perfil);
        // adicionarProduto appends its row, and the table is sorted only at the end of
        // ProcessarCDSEstoque, so the new row is the last.
        lp = cdsProdEstoque.rowCount() - 1;
    }
    const std::string marca = r["MARCAPROD"].asString();
    // One price per product, brand and padronização serves every size row below.
    const db::Decimal preco = id.BuscarPrecoTabela(tr, idTabelaPrecos, produto, marca, padron);
    for (const TTamanho& tam :
         id.ListaTamanhos(tr, produto, r["DESCTAMANHO"].asString(), r["TAM_INI_PR"].asString(),
                          r["TAM_FIM_PR"].asString())) {
        int l = cdsEstoque.appendRow();
        copiarColunas(cdsEstoque, l, r);
        cdsEstoque.setValue(l, "COD_ESTOQUE", -1);
        cdsEstoque.setValue(l, "FILIAL_ES", 0);
        cdsEstoque.setValue(l, "NUMERACAO", tam.TamOrig);
        cdsEstoque.setValue(l, "TAMANHO_PR", tam.TamOrig);
        cdsEstoque.setValue(l, "MARCA_ES", marca);
        cdsEstoque.setValue(l, "DESCMARCA", r["DESCMARCAPROD"]);
        cdsEstoque.setValue(l, "GRADE", "1");
        cdsEstoque.setValue(l, "PARES_CAIXA", 1);
        cdsEstoque.setValue(l, "AVULSO", "S");
        cdsEstoque.setValue(l, "DOCTO", "");
        // Rows without stock hold no boxes and reserve nothing.
        for (const char* q : {"CAIXAS", "TOTAL_PARES", "RESERVADO_ECOMM", "QTDE_RESERVAR"}) cdsEstoque.setValue(l, q, 0.0);
        cdsEstoque.setValue(l, "SELECT", false);
        cdsEstoque.setValue(l, "PRECO", preco);
        cdsEstoque.setValue(l, "TEXT_PR", cdsProdEstoque.value(lp, "TEXT_PR"));
        cdsEstoque.setValue(l, "CATEGORIA_PR", cdsProdEstoque.value(lp, "CATEGORIA_PR"));
        // The stock item is looked up by the size itself (TamOrig), and its columns fill the row
        // when one exists.
        preencherItem(cdsEstoque, l, id, tr, produto, semRemovidos_, perfil,
                      id.ProdItemEstoque(tr, produto, padron, tam.TamOrig));
    }
}

void TSelecaoEstoque::ProcessarCDSEstoque(Transaction& tr, const std::vector<db::Row>& sqlEstoque,
                                          const std::vector<db::Row>& semEstoque, std::int32_t idTabelaPrecos,
                                          std::int32_t integrador, std::int32_t perfil, bool estoqueUnificado)
{
    // The previous result is cleared first, so a new search replaces it instead of adding to it.
    Limpar();
    unificado_ = estoqueUnificado;
    TIdentidade id(*dm_);
    for (const db::Row& r : semEstoque) adicionarSemEstoque(tr, r, idTabelaPrecos, integrador, perfil);

    // Rows without stock by product, padronização and size, so that a stock
    // row finds the one it replaces without a scan.
    auto chaveTamanho = [](const std::string& p, const std::string& c, const std::string& t) {
        // The separator keeps the parts apart. Without it, product "AB" with padronização "C" and
        // product "A" with "BC" would give the same key.
        return p + '\x1f' + c + '\x1f' + t;
    };
    // Filled before any stock row is added, so it holds only the keys of rows without stock.
    std::set<std::string> semEstoquePorTamanho;
    for (int i = 0; i < cdsEstoque.rowCount(); ++i)
        semEstoquePorTamanho.insert(
            chaveTamanho(texto(cdsEstoque, i, "PROD"), texto(cdsEstoque, i, "PADRON"), texto(cdsEstoque, i, "NUMERACAO")));

    // The price is reused across consecutive rows with the same product, padronização and brand.
    // "***" has no '|' and so never equals a built key, which forces a lookup on the first row.
    std::string chavePreco = "***";
    db::Decimal preco;
    // Blocked sizes are read again only when the product changes from one stock row to the next.
    std::string produtoBloqueios;
    std::set<std::string> bloqueados;
    for (const db::Row& r : sqlEstoque) {
        const std::string produto = r["PROD"].asString();
        const std::string padron = r["PADRON"].asString();
        const std::string marca = r["MARCA_ES"].asString();
        const std::string numeracao = r["NUMERACAO"].asString();

        int lp = LinhaProduto(produto);
        if (lp < 0) {
            adicionarProduto(r, integrador, perfil);
            lp = cdsProdEstoque.rowCount() - 1;
        }
        // The stock item is looked up by the stock row's size, and also serves the block check and
        // preencherItem.
        auto item = id.ProdItemEstoque(tr, produto, padron, numeracao);

        // Only rows without stock are replaced: under unified stock every
        // real row also carries code -1, but its branch is never 0.
        if (semEstoquePorTamanho.erase(chaveTamanho(produto, padron, numeracao))) {
            // erase returns 1 only the first time a key is seen, so this scan runs at most once
            // per product, padronização and size. It walks backwards so that deleting row i leaves
            // the unvisited lower indexes unchanged.
            for (int i = cdsEstoque.rowCount() - 1; i >= 0; --i)
                if (texto(cdsEstoque, i, "PROD") == produto && texto(cdsEstoque, i, "PADRON") == padron &&
                    texto(cdsEstoque, i, "NUMERACAO") == numeracao && cdsEstoque.value(i, "COD_ESTOQUE").asInt() == -1 &&
                    cdsEstoque.value(i, "FILIAL_ES").asInt() == 0)
                    cdsEstoque.deleteRow(i);
        }

        // The separator keeps keys distinct, just as in chaveTamanho.
        const std::string chave = produto + "|" + padron + "|" + marca;
        if (chave != chavePreco) {
            preco = id.BuscarPrecoTabela(tr, idTabelaPrecos, produto, marca, padron);
            chavePreco = chave;
        }

        if (produto != produtoBloqueios) {
            bloqueados = id.TamanhosBloqueados(tr, produto);
            produtoBloqueios = produto;
        }
        // The size of the stock row counts too: a stock row of a blocked
        // size must not be offered through a stock item of any size ("*").
        if ((item && bloqueados.count(item->TAMANHO_PI)) || bloqueados.count(numeracao)) continue;

        // The removal above has already happened even when a blocked size skips this row, so a
        // blocked size ends with neither row.
        int l = cdsEstoque.appendRow();
        copiarColunas(cdsEstoque, l, r);
        cdsEstoque.setValue(l, "SELECT", false);
        cdsEstoque.setValue(l, "QTDE_RESERVAR", 0.0);
        // Boxes times pairs per box, with pairs per box taken as at least 1. 3 boxes of 12 give
        // 36, and 3 boxes with PARES_CAIXA 0 give 3.
        cdsEstoque.setValue(l, "TOTAL_PARES",
                            r["CAIXAS"].asDouble() * double(std::max<std::int64_t>(r["PARES_CAIXA"].asInt(), 1)));
        cdsEstoque.setValue(l, "PRECO", preco);
        cdsEstoque.setValue(l, "TEXT_PR", cdsProdEstoque.value(lp, "TEXT_PR"));
        cdsEstoque.setValue(l, "CATEGORIA_PR", cdsProdEstoque.value(lp, "CATEGORIA_PR"));
        preencherItem(cdsEstoque, l, id, tr, produto, semRemovidos_, perfil, item);
    }

    // Sorting comes last: the row indexes held during the build (lp, the deletions) refer to
    // insertion order and are not valid after it.
    cdsProdEstoque.sortBy({{"PROD", false}});
    cdsEstoque.sortBy({{"PROD", false}, {"PADRON", false}, {"MARCA_ES", false}, {"NUMERACAO", false},
                       {"FILIAL_ES", false}});
    cdsProdEstoque.mergeChangeLog();
    cdsEstoque.mergeChangeLog();
    cdsProdEstoque.first();
    cdsEstoque.first();
}

void TSelecaoEstoque::Limpar()
{
    // Only the rows go; the field definitions made by the constructor stay.
    cdsProdEstoque.clear();
    cdsEstoque.clear();
}

// ---- Rows ------------------------------------------------------------------------

std::vector<int> TSelecaoEstoque::LinhasEstoque(const std::string& produto) const
{
    // Linear scan over the whole stock table; the indexes are those of the current order.
    std::vector<int> linhas;
    for (int i = 0; i < cdsEstoque.rowCount(); ++i)
        if (texto(cdsEstoque, i, "PROD") == produto) linhas.push_back(i);
    return linhas;
}

int TSelecaoEstoque::LinhaProduto(const std::string& produto) const
{
    // Index of the first product row with that code, or -1 when there is none.
    for (int i = 0; i < cdsProdEstoque.rowCount(); ++i)
        if (texto(cdsProdEstoque, i, "PROD") == produto) return i;
    return -1;
}

// ---- Selection edits -------------------------------------------------------------

void TSelecaoEstoque::SelecionarProduto(int linhaProduto, bool selecionado)
{
    // Every stock row of the product follows the product's mark. Selecting sets QTDE_RESERVAR to
    // the row's CAIXAS, and unselecting sets 0.
    cdsProdEstoque.setValue(linhaProduto, "SELECT", selecionado);
    for (int l : LinhasEstoque(texto(cdsProdEstoque, linhaProduto, "PROD"))) {
        cdsEstoque.setValue(l, "SELECT", selecionado);
        cdsEstoque.setValue(l, "QTDE_RESERVAR", selecionado ? numero(cdsEstoque, l, "CAIXAS") : 0.0);
    }
}

void TSelecaoEstoque::SelecionarEstoque(int linha, bool selecionado)
{
    // The mark changes in both modes.
    cdsEstoque.setValue(linha, "SELECT", selecionado);
    // Under unified stock nothing is set aside, so QTDE_RESERVAR keeps its value.
    if (unificado_) return;
    const double caixas = numero(cdsEstoque, linha, "CAIXAS");
    // A selected row reserves all its boxes when it has at least one. CAIXAS 4 gives 4, while
    // CAIXAS 0.5 gives 0, as does unselecting.
    cdsEstoque.setValue(linha, "QTDE_RESERVAR", selecionado && caixas >= 1 ? caixas : 0.0);
}

void TSelecaoEstoque::InformarQtdeReservar(int linha, double qtde)
{
    // The quantity is stored as given.
    cdsEstoque.setValue(linha, "QTDE_RESERVAR", qtde);
    // A positive quantity also marks the row. Zero or a negative value leaves the mark as it was.
    if (qtde > 0) cdsEstoque.setValue(linha, "SELECT", true);
}

// ---- Validation --------------------------------------------------------------------

bool TSelecaoEstoque::DadosValidosEnviarProdutos(const TExigenciasAnuncio& exigencias, std::int32_t grupo)
{
    // Runs the checks in a read-only transaction of its own, committed after them.
    Transaction tr(dm_->fdConKVR(), Transaction::Mode::ReadOnly);
    bool ok = DadosValidosEnviarProdutos(tr, exigencias, grupo);
    tr.commit();
    return ok;
}

bool TSelecaoEstoque::DadosValidosEnviarProdutos(Transaction& tr, const TExigenciasAnuncio& exigencias,
                                                 std::int32_t grupo)
{
    TEstoque estoque(*dm_);
    const bool medidas = exigencias.Medidas;
    bool valido = true;
    // Every product is checked so each one with errors gets its own message. Products with no
    // marked stock row are skipped.
    for (int p = 0; p < cdsProdEstoque.rowCount(); ++p) {
        const std::string produto = texto(cdsProdEstoque, p, "PROD");
        const std::string cabecaProduto = "O produto " + produto;
        bool produtoVisto = false;
        std::string erro;
        for (int l : LinhasEstoque(produto)) {
            if (!marcado(cdsEstoque, l)) continue;
            // Product-level checks run once, on the product's first marked row, and stop at the
            // first failing one. Measures are checked only when the marketplace requires them.
            if (!produtoVisto) {
                produtoVisto = true;
                if (vazio(texto(cdsProdEstoque, p, "TEXT_PR")))
                    erro = cabecaProduto + " não possui Texto Descritivo.";
                else if (vazio(texto(cdsProdEstoque, p, "CATEGORIA_ECOMMERCE")))
                    erro = cabecaProduto + " não possui Categoria ECommerce.";
                else if (medidas && numero(cdsProdEstoque, p, "PESOBRU_PR") <= 0)
                    erro = cabecaProduto + " deve possuir Peso Bruto maior que zero.";
                else if (medidas && numero(cdsProdEstoque, p, "ALTURA_PR") <= 0)
                    erro = cabecaProduto + " deve possuir Altura maior que zero.";
                else if (medidas && numero(cdsProdEstoque, p, "LARGURA_PR") <= 0)
                    erro = cabecaProduto + " deve possuir Largura maior que zero.";
                else if (medidas && numero(cdsProdEstoque, p, "COMPRIMENTO_PR") <= 0)
                    erro = cabecaProduto + " deve possuir Comprimento maior que zero.";
                // A product-level error stops the product's checks, so it reports at most one
                // message.
                if (!erro.empty()) break;
            }
            const std::string padron = texto(cdsEstoque, l, "PADRON");
            const std::string tamanho = texto(cdsEstoque, l, "NUMERACAO");
            const std::string marca = texto(cdsEstoque, l, "MARCA_ES");
            const std::string cabeca = cabecaProduto + ", padronização " + padron + ", tamanho " + tamanho;
            const std::string subst = texto::trim(texto(cdsEstoque, l, "TAM_SUBST"));
            // Row checks, first failure wins: SKU, published size, EAN (when required), a positive
            // price, then enough stock to reserve QTDE_RESERVAR.
            if (vazio(texto(cdsEstoque, l, "SKU")))
                erro = cabeca + " não possui SKU.";
            else if (subst.empty() || subst == "*")
                erro = cabeca + " possui tamanho Inválido.";
            else if (exigencias.Ean && vazio(texto(cdsEstoque, l, "COD_EAN")))
                erro = cabeca + " não possui EAN.";
            else if (cdsEstoque.value(l, "PRECO").asDecimal() <= db::Decimal(0))
                erro = cabeca + " não possuí preço informado.";
            else if (!estoque.ValidaEstoqueDisponivel(tr, std::int32_t(cdsEstoque.value(l, "COD_ESTOQUE").asInt()),
                                                      numero(cdsEstoque, l, "QTDE_RESERVAR"), tamanho, marca,
                                                      padron, produto, grupo))
                erro = cabecaProduto + ", padronização " + padron + ", marca " + marca +
                       " não possui estoque suficiente para reservar.";
            // The first row error ends the product's rows. The remaining products are still
            // checked.
            if (!erro.empty()) break;
        }
        // One warning per product with an error; a single failing product makes the whole result
        // false.
        if (!erro.empty()) {
            dm_->sink().mensagem(kTituloEnviar, erro, TIconeMensagem::Aviso);
            valido = false;
        }
    }
    return valido;
}

std::vector<std::string> TSelecaoEstoque::ProblemasReserva() const
{
    std::vector<std::string> problemas;
    // Keeps each message once, in first-seen order, since several marked rows of one product give
    // the same product messages.
    auto adicionar = [&](std::string s) {
        if (std::find(problemas.begin(), problemas.end(), s) == problemas.end()) problemas.push_back(std::move(s));
    };
    // Only marked rows are checked. Every problem of a row is collected, not just the first.
    for (int l = 0; l < cdsEstoque.rowCount(); ++l) {
        if (!marcado(cdsEstoque, l)) continue;
        const std::string produto = texto(cdsEstoque, l, "PROD");
        if (vazio(texto(cdsEstoque, l, "SKU")))
            adicionar("- O produto " + produto + ", padronização " + texto(cdsEstoque, l, "PADRON") + ", marca " +
                      texto(cdsEstoque, l, "MARCA_ES") + ", tamanho " + texto(cdsEstoque, l, "NUMERACAO") +
                      "  não possui SKU.");
        const std::string descritivo = texto::trim(texto(cdsEstoque, l, "TEXT_PR"));
        // Under texto::comprimento, a text of exactly 10 passes and 9 does not.
        if (descritivo.empty())
            adicionar("- O produto " + produto + "  não possui Texto Descritivo cadastrado no Catálogo Digital.");
        else if (texto::comprimento(descritivo) < 10)
            adicionar("- O produto " + produto + "  deve possuir Texto Descritivo com mais de 10 caracteres.");
        if (vazio(texto(cdsEstoque, l, "CATEGORIA_PR")))
            adicionar("- O produto " + produto + "  não possui Categoria cadastrada.");
    }
    return problemas;
}

bool TSelecaoEstoque::ValidarProdutosReserva()
{
    std::vector<std::string> problemas = ProblemasReserva();
    // Nothing is shown when there are no problems.
    if (problemas.empty()) return true;
    std::string msg = "Ocorreram erros durante a validação dos produtos a serem enviados:\n\r";
    // The problems follow the heading, one per line, in the order ProblemasReserva found them.
    for (std::size_t i = 0; i < problemas.size(); ++i) msg += (i ? "\n" : "") + problemas[i];
    dm_->sink().mensagem(kTituloReservar, msg, TIconeMensagem::Aviso);
    return false;
}

}  // namespace nmp::catalogue
