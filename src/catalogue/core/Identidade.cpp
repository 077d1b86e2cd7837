/*
 * Looks up, on the ERP side, what marketplace listings are linked to: stock items matched by
 * product, padronização and size with "*" wildcard fallback, barcodes, table prices, size lists
 * with blocked sizes and substitute labels, categories and their path, marketplace colour and size
 * ids, and the links between listings, variations and stock items. Most look-ups have two
 * overloads: one runs in the caller's Transaction, the other opens its own read-only transaction
 * on the KVR connection through lendo and delegates. Marketplace text is measured in UTF-8
 * characters against the width of the column it is compared with, and a value too long to be
 * stored there finds nothing without being bound. The only writes are the link updates of
 * AtualizarEProdutos, which BuscaCodProdutoECommerce also makes when it finds a listing by SKU.
 */
#include "catalogue/core/Identidade.h"

#include <map>
#include <sstream>

namespace nmp::catalogue {

using db::Statement;
using db::Transaction;

namespace {

// The ORDER BY scores each candidate: exact padronização adds 0 and "*" adds 2, exact size adds 0
// and "*" adds 1, ties fall to the lowest ID_PI. For padronização "01" and size "M", with items
// ("01","*") and ("*","M"), the first scores 0+1=1 and the second 2+0=2, so ("01","*") is taken.
// The LEFT JOIN keeps an item that has no barcode row.
constexpr const char* kSqlProdItemEstoque =
    "SELECT FIRST 1 PI.ID_PI, PI.CODIGO_PI, PI.PROD_PI, PI.PADRON_PI, PI.TAMANHO_PI, CB.CODIGO_CB, CB.DV_CB\n"
    "FROM PROD_ITEM_ESTOQUE PI\n"
    "LEFT JOIN CODBARRA CB ON CB.PRODUTO_CB = PI.PROD_PI AND CB.PADRON_CB = PI.PADRON_PI\n"
    "  AND CB.TAMANHO_CB = PI.TAMANHO_PI\n"
    "WHERE PI.PROD_PI = :PRODUTO AND PI.STATUS_PI = 'A'\n"
    "  AND (PI.PADRON_PI = :PADRON OR PI.PADRON_PI = '*')\n"
    "  AND (PI.TAMANHO_PI = :TAMANHO OR PI.TAMANHO_PI = '*')\n"
    "ORDER BY IIF(PI.PADRON_PI = :PADRON, 0, 2) + IIF(PI.TAMANHO_PI = :TAMANHO, 0, 1), PI.ID_PI";

// Shared head of the two item look-ups; BuscaProdutoItemEstoque appends either kFiltroItemPorId or
// kFiltroItemPorSku, and the INNER JOIN drops an item whose product row is gone.
constexpr const char* kSqlItemEstoqueProduto =
    "SELECT FIRST 1 PI.*, P.MARCA_PR, P.TAMANHO_PR\n"
    "FROM PROD_ITEM_ESTOQUE PI\n"
    "INNER JOIN PRODUTO P ON P.COD_PR = PI.PROD_PI\n";
constexpr const char* kFiltroItemPorId = "WHERE PI.ID_PI = :CODIGO";
// Two items may carry the same code; the active one is the one in use.
constexpr const char* kFiltroItemPorSku =
    "WHERE PI.CODIGO_PI = :CODIGO\nORDER BY IIF(PI.STATUS_PI = 'A', 0, 1), PI.ID_PI";

// BuscaEAN joins CODIGO_CB and DV_CB into one code; the query has no FIRST 1, so the row used is
// the first one queryOne gives.
constexpr const char* kSqlEan =
    "SELECT CODIGO_CB, DV_CB FROM CODBARRA\n"
    "WHERE PRODUTO_CB = :PRODUTO AND PADRON_CB = :PADRON AND TAMANHO_CB = :TAMANHO";

// Rows of another ready-delivery mark are neither class and never priced.
constexpr const char* kSqlPrecoTabela =
    "SELECT FIRST 1 T.PRECO_TP\n"
    "FROM TABELA_PRECOS_PRODS T\n"
    "WHERE T.ID_TABELA_PRECOS_TP = :TABELA AND T.PROD_TP = :PRODUTO\n"
    "  AND COALESCE(T.PRONTAENTREGA_TP, 'N') IN ('S', 'N')\n"
    "  AND (T.PADRON_TP = :PADRON OR T.PADRON_TP = '*')\n"
    "  AND (T.MARCA_TP = :MARCA OR T.MARCA_TP = '*')\n"
    "ORDER BY IIF(COALESCE(T.PRONTAENTREGA_TP, 'N') = 'S', 0, 1),\n"
    "  IIF(T.PADRON_TP = :PADRON, 0, 2) + IIF(T.MARCA_TP = :MARCA, 0, 1)";

// One original size of one product; BuscaNumSubstituta keeps the original when this finds nothing
// or an empty label.
constexpr const char* kSqlTamanhoSubstituto =
    "SELECT TAM_SUBST_PT FROM PRODUTO_TAMANHO WHERE PROD_PT = :PRODUTO AND TAM_ORIG_PT = :TAMANHO";
// Every substitution of a product at once, for building a whole size list in one query.
constexpr const char* kSqlTamanhosSubstitutos =
    "SELECT TAM_ORIG_PT, TAM_SUBST_PT FROM PRODUTO_TAMANHO WHERE PROD_PT = :PRODUTO";
constexpr const char* kSqlTamanhoBloqueado =
    "SELECT COUNT(*) FROM PRODUTO_TAM_BLOQ WHERE PRODUTO_PB = :PRODUTO AND TAM_PB = :TAMANHO";
constexpr const char* kSqlTamanhosBloqueados = "SELECT TAM_PB FROM PRODUTO_TAM_BLOQ WHERE PRODUTO_PB = :PRODUTO";
// The product's first and last size plus DESC_TA of its size-table row, which ListaTamanhos hands
// to RecortarFaixaTamanhos as the space-separated list of sizes; the LEFT JOIN still returns the
// range when that row is missing.
constexpr const char* kSqlFaixaTamanhos =
    "SELECT P.TAM_INI_PR, P.TAM_FIM_PR, T.DESC_TA\n"
    "FROM PRODUTO P\n"
    "LEFT JOIN TABELA T ON T.NUM_TA = '22' AND T.COD_TA = P.TAMANHO_PR\n"
    "WHERE P.COD_PR = :PRODUTO";

// When a profile has several rows for a product, the lowest ID_PP decides.
constexpr const char* kSqlNivelProdutoPerfil =
    "SELECT FIRST 1 NIVEL_ENVIO_PP FROM PRODUTO_PERFIL_INTEGRACAO\n"
    "WHERE ID_PERFIL_INTEGRACAO_PP = :PERFIL AND PRODUTO_PP = :PRODUTO\n"
    "ORDER BY ID_PP";

// The lowest ID_CA decides when one ERP category is mapped more than once for an integrator.
constexpr const char* kSqlCategoriaECommerce =
    "SELECT FIRST 1 CATEGORIA_ECOMMERCE_CA, TIPO_PRODUTO_ECOMMERCE_CA, ID_GUIA_TAMANHO_CA\n"
    "FROM E_CATEGORIA\n"
    "WHERE CATEGORIA_PRODUTO_CA = :CATEGORIA AND ID_INTEGRACAO_CA = :INTEGRADOR\n"
    "ORDER BY ID_CA";

// One level of the ERP category tree; getDescCategoriasProd follows COD_TABELA_PAI_TA upwards with
// it.
constexpr const char* kSqlCategoriaErp =
    "SELECT DESC_TA, COD_TABELA_PAI_TA FROM TABELA WHERE NUM_TA = 'CA' AND COD_TA = :CODIGO";

// Marketplace colour id of a product's padronização for one integrator; no row gives an empty id.
constexpr const char* kSqlIdCorECommerce =
    "SELECT ID_COR_ECOMMERCE_PI FROM PRODUTO_PADRONIZ_INTEGRACAO\n"
    "WHERE PRODUTO_PI = :PRODUTO AND PADRONIZ_PI = :PADRON AND ID_INTEGRACAO_PI = :INTEGRADOR";
// Marketplace size id of a product's size for one integrator, read the same way as the colour id.
constexpr const char* kSqlIdTamanhoECommerce =
    "SELECT ID_TAM_ECOMMERCE_PT FROM PRODUTO_TAMANHO_INTEGRACAO\n"
    "WHERE PRODUTO_PT = :PRODUTO AND TAM_PT = :TAMANHO AND ID_INTEGRACAO_PT = :INTEGRADOR";

// A picture counts when it may be published and has content (a checksum
// other than empty or zeros).
constexpr const char* kSqlImagemCatalogo =
    "SELECT COUNT(*) FROM PADRONIZ_PRODUTO\n"
    "WHERE PRODUTO_PP = :PRODUTO AND PADRONIZ_PP = :PADRON\n"
    "  AND COALESCE(ENVIAR_CATALOGO_PP, 'S') = 'S'\n"
    "  AND COALESCE(IMAGEM_CRC_PP, '') NOT IN ('', '00000000')";

// Filter and order are appended by BuscaIDEcommerceVariacao, so the text ends without ORDER BY on
// purpose.
constexpr const char* kSqlIdVariacaoDoItem =
    "SELECT FIRST 1 V.COD_VARIACAO_ECOMMERCE_PV\n"
    "FROM E_PRODUTOS_VARIACOES V\n"
    "INNER JOIN E_PRODUTOS P ON P.ID_EP = V.ID_E_PRODUTOS_PV\n"
    "WHERE P.ID_PERFIL_INTEGRACAO_EP = :PERFIL AND V.ID_PROD_ITEM_ESTOQUE_PV = :ITEM\n";
// Inserted before the ORDER BY of a query aliasing E_PRODUTOS as P; COALESCE lets a listing with
// no status through as not removed.
constexpr const char* kFiltroSemRemovidos = "  AND COALESCE(P.STATUS_ECOMMERCE_EP, '') <> 'DELETED'\n";
// "+ 0" in the ORDER BY of a FIRST 1 look-up: the engine would otherwise
// walk the whole primary key in order, testing each row against the
// variation's index, which reads every listing when none matches.
constexpr const char* kOrdemVariacao = "ORDER BY V.ID_PV + 0";

// A variation is found by its marketplace id and its listing by the key;
// neither the profile nor the listing's variations ("+ 0") may lead to
// every listing of the profile.
// LEFT JOIN: a variation deliberately linked to item 0, or to an item that
// no longer exists, must still be told apart from a variation not recorded.
constexpr const char* kSqlVinculoVariacao =
    "SELECT FIRST 1 V.ID_PV, V.ID_E_PRODUTOS_PV, V.ID_PROD_ITEM_ESTOQUE_PV, E.ID_PI, E.PROD_PI, E.PADRON_PI,\n"
    "  E.TAMANHO_PI\n"
    "FROM E_PRODUTOS_VARIACOES V\n"
    "INNER JOIN E_PRODUTOS P ON P.ID_EP = V.ID_E_PRODUTOS_PV + 0\n"
    "LEFT JOIN PROD_ITEM_ESTOQUE E ON E.ID_PI = V.ID_PROD_ITEM_ESTOQUE_PV\n"
    "WHERE P.ID_PERFIL_INTEGRACAO_EP + 0 = :PERFIL AND V.COD_VARIACAO_ECOMMERCE_PV = :VARIACAO\n"
    "ORDER BY V.ID_PV + 0";

// Existence checks for BuscaProdPadroniz; a count above zero means found.
constexpr const char* kSqlExisteProduto = "SELECT COUNT(*) FROM PRODUTO WHERE COD_PR = :PRODUTO";
constexpr const char* kSqlExistePadroniz =
    "SELECT COUNT(*) FROM PADRONIZ_PRODUTO WHERE PROD_PP = :PRODUTO AND PADRONIZ_PP = :PADRON";

// Links a listing to an ERP product and padronização, leaving its stock increment as it is.
constexpr const char* kSqlVincularEProduto =
    "UPDATE E_PRODUTOS SET PRODUTO_EP = :PRODUTO, PADRONIZ_EP = :PADRON WHERE ID_EP = :ID_EP";
// Same link, also storing the increment; AtualizarEProdutos picks this text only for an increment
// of 0 or more.
constexpr const char* kSqlVincularEProdutoIncremento =
    "UPDATE E_PRODUTOS SET PRODUTO_EP = :PRODUTO, PADRONIZ_EP = :PADRON, INCREMENTO_ESTOQUE_EP = :INCREMENTO\n"
    "WHERE ID_EP = :ID_EP";

// Widths of the columns a marketplace value is compared with: a longer value
// cannot be stored there, so it matches nothing.
constexpr std::size_t kTamCodigoItem = 50;      // PROD_ITEM_ESTOQUE.CODIGO_PI
constexpr std::size_t kTamCodVariacao = 20;     // E_PRODUTOS_VARIACOES.COD_VARIACAO_ECOMMERCE_PV
constexpr std::size_t kTamProduto = 8;          // PRODUTO.COD_PR
constexpr std::size_t kTamPadronizacao = 5;     // PADRONIZ_PRODUTO.PADRONIZ_PP
constexpr std::size_t kTamCodProduto = 50;      // E_PRODUTOS.COD_PRODUTO_EP
constexpr std::size_t kTamStatus = 30;          // E_PRODUTOS.STATUS_ECOMMERCE_EP

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), which is how column widths
// are compared: "ção" is 5 bytes but 3 characters.
std::size_t caracteres(const std::string& s)
{
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Longest prefix holding n characters without cutting a multi-byte sequence: the loop stops on the
// lead byte of character n+1. For "ção" and n=2 it stops at byte 4 and returns "çã"; n=0 returns
// an empty string.
std::string primeirosCaracteres(const std::string& s, std::size_t n)
{
    std::size_t i = 0, contados = 0;
    while (i < s.size()) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (contados == n) break;
            ++contados;
        }
        ++i;
    }
    return s.substr(0, i);
}

// True when the text fits a column of that many characters.
bool cabe(const std::string& s, std::size_t largura) { return caracteres(s) <= largura; }

// Runs f in a fresh read-only transaction on the KVR connection and returns f's result; every
// transaction-less overload goes through it, so two such calls may read different states of the
// database.
template <class F>
auto lendo(db::TdmPrinc& dm, F&& f)
{
    Transaction tr(dm.fdConKVR(), Transaction::Mode::ReadOnly);
    return f(tr);
}

// Prepares the statement on each call, binds the parameters by name and returns the first row, or
// nullopt when there is none.
std::optional<db::Row> primeira(Transaction& tr, const std::string& sql,
                                std::initializer_list<std::pair<const char*, db::Value>> params)
{
    Statement q(tr.attachment(), sql, &tr);
    for (const auto& [nome, valor] : params) q.bind(nome, valor);
    return q.queryOne(tr);
}

// A query with no row counts as 0.
std::int64_t contar(Transaction& tr, const char* sql, std::initializer_list<std::pair<const char*, db::Value>> params)
{
    auto r = primeira(tr, sql, params);
    return r ? (*r)[0].asInt() : 0;
}

std::string texto(const db::Row& r, const char* campo) { return r[campo].asString(); }

// An empty or too long product code is not looked up and counts as absent.
bool existeProduto(Transaction& tr, const std::string& produto)
{
    return !produto.empty() && cabe(produto, kTamProduto) && contar(tr, kSqlExisteProduto, {{"PRODUTO", produto}}) > 0;
}

// Callers pass a product already checked against its width and a padronização cut to its width.
bool existePadroniz(Transaction& tr, const std::string& produto, const std::string& padronizacao)
{
    return !produto.empty() && !padronizacao.empty() &&
           contar(tr, kSqlExistePadroniz, {{"PRODUTO", produto}, {"PADRON", padronizacao}}) > 0;
}

// Splits on any whitespace; runs of spaces and leading or trailing spaces give no empty parts.
std::vector<std::string> dividirEspacos(const std::string& s)
{
    std::vector<std::string> partes;
    std::istringstream in(s);
    std::string p;
    while (in >> p) partes.push_back(p);
    return partes;
}

}  // namespace

// Cuts the list from tamIni through tamFim, both inclusive. "P M G GG" with "M" and "G" gives
// inicio 1 and fim 3, so {M, G}. An empty or absent tamIni starts at the first size; an empty or
// absent tamFim, or one found only before tamIni, runs to the end. The tamFim search starts at
// inicio, so fim never falls before inicio.
std::vector<std::string> RecortarFaixaTamanhos(const std::string& descTamanho, const std::string& tamIni,
                                               const std::string& tamFim)
{
    std::vector<std::string> todos = dividirEspacos(descTamanho);
    std::size_t inicio = 0;
    if (!tamIni.empty())
        for (std::size_t i = 0; i < todos.size(); ++i)
            if (todos[i] == tamIni) {
                inicio = i;
                break;
            }
    std::size_t fim = todos.size();
    if (!tamFim.empty())
        for (std::size_t i = inicio; i < todos.size(); ++i)
            if (todos[i] == tamFim) {
                fim = i + 1;
                break;
            }
    return std::vector<std::string>(todos.begin() + std::ptrdiff_t(inicio), todos.begin() + std::ptrdiff_t(fim));
}

// ---- ERP stock items -------------------------------------------------------

std::optional<TProdItemEstoque> TIdentidade::ProdItemEstoque(Transaction& tr, const std::string& produto,
                                                             const std::string& padronizacao,
                                                             const std::string& tamanho)
{
    // A product code too long for PRODUTO.COD_PR cannot match and would not bind.
    if (produto.empty() || !cabe(produto, kTamProduto)) return std::nullopt;
    auto r = primeira(tr, kSqlProdItemEstoque, {{"PRODUTO", produto}, {"PADRON", padronizacao}, {"TAMANHO", tamanho}});
    if (!r) return std::nullopt;
    TProdItemEstoque item;
    item.ID_PI = std::int32_t((*r)["ID_PI"].asInt());
    item.CODIGO_PI = texto(*r, "CODIGO_PI");
    item.PROD_PI = texto(*r, "PROD_PI");
    item.PADRON_PI = texto(*r, "PADRON_PI");
    item.TAMANHO_PI = texto(*r, "TAMANHO_PI");
    item.CODIGO_CB = texto(*r, "CODIGO_CB");
    item.DV_CB = texto(*r, "DV_CB");
    return item;
}

std::optional<TProdItemEstoque> TIdentidade::ProdItemEstoque(const std::string& produto,
                                                             const std::string& padronizacao,
                                                             const std::string& tamanho)
{
    return lendo(*dm_, [&](Transaction& tr) { return ProdItemEstoque(tr, produto, padronizacao, tamanho); });
}

std::string TIdentidade::SKUProduto(Transaction& tr, const std::string& produto, const std::string& padronizacao,
                                    const std::string& tamanho)
{
    auto item = ProdItemEstoque(tr, produto, padronizacao, tamanho);
    return item ? item->CODIGO_PI : std::string();
}

std::string TIdentidade::SKUProduto(const std::string& produto, const std::string& padronizacao,
                                    const std::string& tamanho)
{
    return lendo(*dm_, [&](Transaction& tr) { return SKUProduto(tr, produto, padronizacao, tamanho); });
}

std::optional<TItemEstoqueProduto> TIdentidade::BuscaProdutoItemEstoque(Transaction& tr, const std::string& sku,
                                                                        std::int32_t idProdItemEstoque)
{
    std::optional<db::Row> r;
    // A positive id wins over the SKU; with no id and an empty or too long SKU nothing is queried
    // and nullopt is returned.
    if (idProdItemEstoque >= 1)
        r = primeira(tr, std::string(kSqlItemEstoqueProduto) + kFiltroItemPorId, {{"CODIGO", idProdItemEstoque}});
    else if (!sku.empty() && cabe(sku, kTamCodigoItem))
        r = primeira(tr, std::string(kSqlItemEstoqueProduto) + kFiltroItemPorSku, {{"CODIGO", sku}});
    if (!r) return std::nullopt;
    TItemEstoqueProduto item;
    item.ID_PI = std::int32_t((*r)["ID_PI"].asInt());
    item.CODIGO_PI = texto(*r, "CODIGO_PI");
    item.PROD_PI = texto(*r, "PROD_PI");
    item.PADRON_PI = texto(*r, "PADRON_PI");
    item.TAMANHO_PI = texto(*r, "TAMANHO_PI");
    item.STATUS_PI = texto(*r, "STATUS_PI");
    item.MARCA_PR = texto(*r, "MARCA_PR");
    item.TAMANHO_PR = texto(*r, "TAMANHO_PR");
    return item;
}

std::optional<TItemEstoqueProduto> TIdentidade::BuscaProdutoItemEstoque(const std::string& sku,
                                                                        std::int32_t idProdItemEstoque)
{
    return lendo(*dm_, [&](Transaction& tr) { return BuscaProdutoItemEstoque(tr, sku, idProdItemEstoque); });
}

std::string TIdentidade::BuscaEAN(Transaction& tr, const std::string& produto, const std::string& padronizacao,
                                  const std::string& tamanho)
{
    auto r = primeira(tr, kSqlEan, {{"PRODUTO", produto}, {"PADRON", padronizacao}, {"TAMANHO", tamanho}});
    // No barcode row gives an empty code.
    return r ? texto(*r, "CODIGO_CB") + texto(*r, "DV_CB") : std::string();
}

std::string TIdentidade::BuscaEAN(const std::string& produto, const std::string& padronizacao,
                                  const std::string& tamanho)
{
    return lendo(*dm_, [&](Transaction& tr) { return BuscaEAN(tr, produto, padronizacao, tamanho); });
}

// ---- Price, sizes, categories, send level ------------------------------------

db::Decimal TIdentidade::BuscarPrecoTabela(Transaction& tr, std::int32_t idTabelaPrecos, const std::string& produto,
                                           const std::string& marca, const std::string& padronizacao)
{
    auto r = primeira(tr, kSqlPrecoTabela,
                      {{"TABELA", idTabelaPrecos}, {"PRODUTO", produto}, {"PADRON", padronizacao}, {"MARCA", marca}});
    // No price row gives a default-constructed Decimal.
    return r ? (*r)["PRECO_TP"].asDecimal() : db::Decimal();
}

db::Decimal TIdentidade::BuscarPrecoTabela(std::int32_t idTabelaPrecos, const std::string& produto,
                                           const std::string& marca, const std::string& padronizacao)
{
    return lendo(*dm_,
                 [&](Transaction& tr) { return BuscarPrecoTabela(tr, idTabelaPrecos, produto, marca, padronizacao); });
}

std::string TIdentidade::BuscaNumSubstituta(Transaction& tr, const std::string& produto, const std::string& tamanho)
{
    auto r = primeira(tr, kSqlTamanhoSubstituto, {{"PRODUTO", produto}, {"TAMANHO", tamanho}});
    // An empty label would publish a size without a name.
    std::string subst = r ? texto(*r, "TAM_SUBST_PT") : std::string();
    return subst.empty() ? tamanho : subst;
}

std::string TIdentidade::BuscaNumSubstituta(const std::string& produto, const std::string& tamanho)
{
    return lendo(*dm_, [&](Transaction& tr) { return BuscaNumSubstituta(tr, produto, tamanho); });
}

bool TIdentidade::TamanhoBloqueado(Transaction& tr, const std::string& produto, const std::string& tamanho)
{
    return contar(tr, kSqlTamanhoBloqueado, {{"PRODUTO", produto}, {"TAMANHO", tamanho}}) > 0;
}

bool TIdentidade::TamanhoBloqueado(const std::string& produto, const std::string& tamanho)
{
    return lendo(*dm_, [&](Transaction& tr) { return TamanhoBloqueado(tr, produto, tamanho); });
}

std::set<std::string> TIdentidade::TamanhosBloqueados(Transaction& tr, const std::string& produto)
{
    Statement q(tr.attachment(), kSqlTamanhosBloqueados, &tr);
    q.bind("PRODUTO", produto);
    std::set<std::string> tamanhos;
    for (const auto& r : q.query(tr)) tamanhos.insert(texto(r, "TAM_PB"));
    return tamanhos;
}

TListaTamanhos TIdentidade::ListaTamanhos(Transaction& tr, const std::string& produto)
{
    // A product that does not exist gives an empty list.
    auto r = primeira(tr, kSqlFaixaTamanhos, {{"PRODUTO", produto}});
    if (!r) return {};
    return ListaTamanhos(tr, produto, texto(*r, "DESC_TA"), texto(*r, "TAM_INI_PR"), texto(*r, "TAM_FIM_PR"));
}

TListaTamanhos TIdentidade::ListaTamanhos(const std::string& produto)
{
    return lendo(*dm_, [&](Transaction& tr) { return ListaTamanhos(tr, produto); });
}

// Builds (size, label) pairs in the order of the size description: blocked sizes are dropped, and
// the label is the substitute when one is recorded and non-empty, else the size itself. All
// blocked sizes and substitutes are read in two queries rather than one per size.
TListaTamanhos TIdentidade::ListaTamanhos(Transaction& tr, const std::string& produto,
                                                  const std::string& descTamanho, const std::string& tamIni,
                                                  const std::string& tamFim)
{
    std::set<std::string> bloqueados = TamanhosBloqueados(tr, produto);
    std::map<std::string, std::string> substitutos;
    Statement q(tr.attachment(), kSqlTamanhosSubstitutos, &tr);
    q.bind("PRODUTO", produto);
    for (const auto& r : q.query(tr)) {
        std::string subst = texto(r, "TAM_SUBST_PT");
        if (!subst.empty()) substitutos[texto(r, "TAM_ORIG_PT")] = subst;
    }
    TListaTamanhos lista;
    for (const std::string& tam : RecortarFaixaTamanhos(descTamanho, tamIni, tamFim)) {
        if (bloqueados.count(tam)) continue;
        auto s = substitutos.find(tam);
        lista.push_back({tam, s == substitutos.end() ? tam : s->second});
    }
    return lista;
}

// Returns -1 when the profile sets no level for the product, whether there is no row or its level
// is null.
std::int32_t TIdentidade::NivelProdutoPerfil(std::int32_t perfil, const std::string& produto)
{
    return lendo(*dm_, [&](Transaction& tr) {
        auto r = primeira(tr, kSqlNivelProdutoPerfil, {{"PERFIL", perfil}, {"PRODUTO", produto}});
        // A row without a level overrides nothing.
        if (!r || (*r)[0].isNull()) return std::int32_t(-1);
        return std::int32_t((*r)[0].asInt());
    });
}

TCategoriaECommerce TIdentidade::getCategoriaECommerce(const std::string& categoriaProduto,
                                                               std::int32_t integrador)
{
    TCategoriaECommerce cat;
    // An empty category returns the empty mapping without opening a transaction.
    if (categoriaProduto.empty()) return cat;
    return lendo(*dm_, [&](Transaction& tr) {
        auto r = primeira(tr, kSqlCategoriaECommerce, {{"CATEGORIA", categoriaProduto}, {"INTEGRADOR", integrador}});
        if (r) {
            cat.ID = texto(*r, "CATEGORIA_ECOMMERCE_CA");
            cat.IDTipoProduto = texto(*r, "TIPO_PRODUTO_ECOMMERCE_CA");
            cat.IDGuiaTamanho = std::int32_t((*r)["ID_GUIA_TAMANHO_CA"].asInt());
        }
        return cat;
    });
}

// Builds the path from the root down to the given category, joined by " > ": code "12" described
// "Camisetas" with parent "1" described "Roupas" gives "Roupas > Camisetas". The walk ends on a
// missing row, an empty description, an empty parent code, or a code already visited; the
// statement is prepared once and rebound at each level.
std::string TIdentidade::getDescCategoriasProd(const std::string& categoriaProduto)
{
    return lendo(*dm_, [&](Transaction& tr) {
        Statement q(tr.attachment(), kSqlCategoriaErp, &tr);
        std::string caminho;
        std::set<std::string> visitados;  // a parent chain that loops back ends there
        std::string codigo = categoriaProduto;
        while (!codigo.empty() && visitados.insert(codigo).second) {
            q.bind("CODIGO", codigo);
            auto r = q.queryOne(tr);
            if (!r) break;
            std::string desc = texto(*r, "DESC_TA");
            if (desc.empty()) break;
            caminho = caminho.empty() ? desc : desc + " > " + caminho;
            codigo = texto(*r, "COD_TABELA_PAI_TA");
        }
        return caminho;
    });
}

std::string TIdentidade::getIDCorECommerce(const std::string& produto, const std::string& padronizacao,
                                           std::int32_t integrador)
{
    return lendo(*dm_, [&](Transaction& tr) {
        auto r = primeira(tr, kSqlIdCorECommerce,
                          {{"PRODUTO", produto}, {"PADRON", padronizacao}, {"INTEGRADOR", integrador}});
        return r ? texto(*r, "ID_COR_ECOMMERCE_PI") : std::string();
    });
}

std::string TIdentidade::getIDTamanhoECommerce(const std::string& produto, const std::string& tamanho,
                                               std::int32_t integrador)
{
    return lendo(*dm_, [&](Transaction& tr) {
        auto r = primeira(tr, kSqlIdTamanhoECommerce,
                          {{"PRODUTO", produto}, {"TAMANHO", tamanho}, {"INTEGRADOR", integrador}});
        return r ? texto(*r, "ID_TAM_ECOMMERCE_PT") : std::string();
    });
}

// Reads the pictures on the catalogue connection, unlike the other look-ups, which read the KVR
// connection.
bool TIdentidade::VerificarImagem(const std::string& produto, const std::string& padronizacao)
{
    Transaction tr(dm_->fdConCatalogo(), Transaction::Mode::ReadOnly);
    return contar(tr, kSqlImagemCatalogo, {{"PRODUTO", produto}, {"PADRON", padronizacao}}) > 0;
}

// ---- Marketplace listings and variations ---------------------------------------

std::string TIdentidade::BuscaIDEcommerceVariacao(Transaction& tr, bool semRemovidos, std::int32_t perfil,
                                                  std::int32_t idProdItemEstoque)
{
    // Unlinked variations carry item 0 and belong to no item.
    if (idProdItemEstoque < 1) return {};
    // Order of appends matters: the optional status filter must sit between the WHERE and the
    // ORDER BY.
    std::string sql = kSqlIdVariacaoDoItem;
    if (semRemovidos) sql += kFiltroSemRemovidos;
    sql += kOrdemVariacao;
    auto r = primeira(tr, sql, {{"PERFIL", perfil}, {"ITEM", idProdItemEstoque}});
    return r ? texto(*r, "COD_VARIACAO_ECOMMERCE_PV") : std::string();
}

std::string TIdentidade::BuscaIDEcommerceVariacao(bool semRemovidos, std::int32_t perfil,
                                                  std::int32_t idProdItemEstoque)
{
    return lendo(*dm_,
                 [&](Transaction& tr) { return BuscaIDEcommerceVariacao(tr, semRemovidos, perfil, idProdItemEstoque); });
}

std::optional<TVinculoVariacao> TIdentidade::BuscaVinculoVariacao(Transaction& tr, std::int32_t perfil,
                                                                  const std::string& idVariacao)
{
    // An empty or too long variation id cannot be recorded, so it is not looked up.
    if (idVariacao.empty() || !cabe(idVariacao, kTamCodVariacao)) return std::nullopt;
    auto r = primeira(tr, kSqlVinculoVariacao, {{"PERFIL", perfil}, {"VARIACAO", idVariacao}});
    if (!r) return std::nullopt;
    TVinculoVariacao v;
    v.ID_PV = std::int32_t((*r)["ID_PV"].asInt());
    v.ID_EP = std::int32_t((*r)["ID_E_PRODUTOS_PV"].asInt());
    v.IdProdItemEstoque = std::int32_t((*r)["ID_PROD_ITEM_ESTOQUE_PV"].asInt());
    // ItemExiste is false for a variation linked to item 0 or to a deleted item, while
    // IdProdItemEstoque keeps the stored value, so the two cases stay apart from a variation not
    // recorded, which gives nullopt.
    v.ItemExiste = !(*r)["ID_PI"].isNull();
    v.PROD_PI = texto(*r, "PROD_PI");
    v.PADRON_PI = texto(*r, "PADRON_PI");
    v.TAMANHO_PI = texto(*r, "TAMANHO_PI");
    return v;
}

std::optional<TVinculoVariacao> TIdentidade::BuscaVinculoVariacao(std::int32_t perfil, const std::string& idVariacao)
{
    return lendo(*dm_, [&](Transaction& tr) { return BuscaVinculoVariacao(tr, perfil, idVariacao); });
}

// Splits a SKU "product.padronização" at its first dot. Without a dot the whole SKU is the
// product, returned with "*". With "ABC.01", an existing padronização "01" of "ABC" gives {ABC,
// 01}. Otherwise a SKU longer than a product code gives {ABC, ""} when "ABC" exists; a shorter one
// such as "ABC.01" (6 characters) is first tried whole as a product code with "*", then falls back
// to {ABC, ""}. An empty result means nothing matched.
TProdPadroniz TIdentidade::BuscaProdPadroniz(Transaction& tr, const std::string& sku)
{
    std::size_t ponto = sku.find('.');
    if (ponto == std::string::npos) {
        if (existeProduto(tr, sku)) return {sku, "*"};
        return {};
    }
    std::string antes = sku.substr(0, ponto);
    // Text after the dot is cut to the padronização width, so "ABC.0123456" tests padronização
    // "01234".
    std::string depois = primeirosCaracteres(sku.substr(ponto + 1), kTamPadronizacao);
    if (antes.empty() || !cabe(antes, kTamProduto)) return {};
    if (existePadroniz(tr, antes, depois)) return {antes, depois};
    if (caracteres(sku) > kTamProduto) {
        if (existeProduto(tr, antes)) return {antes, ""};
        return {};
    }
    if (existeProduto(tr, sku)) return {sku, "*"};
    if (existeProduto(tr, antes)) return {antes, ""};
    return {};
}

TProdPadroniz TIdentidade::BuscaProdPadroniz(const std::string& sku)
{
    return lendo(*dm_, [&](Transaction& tr) { return BuscaProdPadroniz(tr, sku); });
}

bool TIdentidade::AtualizarEProdutos(Transaction& tr, const std::string& produto, const std::string& padronizacao,
                                     std::int32_t idEProduto, std::int32_t incrementoEstoque)
{
    // A negative increment means the stored increment is not touched.
    Statement q(tr.attachment(), incrementoEstoque >= 0 ? kSqlVincularEProdutoIncremento : kSqlVincularEProduto, &tr);
    q.bind("PRODUTO", produto).bind("PADRON", padronizacao).bind("ID_EP", idEProduto);
    if (incrementoEstoque >= 0) q.bind("INCREMENTO", incrementoEstoque);
    q.execute(tr);
    // True only when a listing with that ID_EP was updated.
    return q.rowsAffected() > 0;
}

bool TIdentidade::AtualizarEProdutos(const std::string& produto, const std::string& padronizacao,
                                     std::int32_t idEProduto, std::int32_t incrementoEstoque)
{
    // Read-write transaction on the KVR connection, committed here, unlike the read-only look-ups.
    Transaction tr(dm_->fdConKVR());
    bool alterou = AtualizarEProdutos(tr, produto, padronizacao, idEProduto, incrementoEstoque);
    tr.commit();
    return alterou;
}

// Loads a profile's listings and their variations under one filter. Vinculo 1 keeps listings
// without a product, 2 those linked to a product only ("*"), 3 those linked to a padronização, and
// any other value keeps all of them. A Status of "*" means any status. The same WHERE text serves
// both queries, so the variations loaded are exactly those of the listings loaded.
TEProdutosPerfil TIdentidade::ProcessarProdutos(const TFiltroEProdutos& filtro)
{
    std::string where = "WHERE EP.ID_PERFIL_INTEGRACAO_EP = :PERFIL\n";
    switch (filtro.Vinculo) {
        case 1:
            where += "  AND COALESCE(EP.PRODUTO_EP, '') = ''\n";
            break;
        case 2:
            where += "  AND COALESCE(EP.PRODUTO_EP, '') <> '' AND EP.PADRONIZ_EP = '*'\n";
            break;
        case 3:
            where += "  AND COALESCE(EP.PRODUTO_EP, '') <> '' AND COALESCE(EP.PADRONIZ_EP, '') NOT IN ('', '*')\n";
            break;
        default:
            break;
    }
    // Operator text longer than its column matches no row (binding it would
    // fail with a truncation error instead).
    const bool porProduto = !filtro.Produto.empty(), porCodigo = !filtro.IdECommerce.empty();
    const bool porStatus = !filtro.Status.empty() && filtro.Status != "*";
    const bool porVariacao = !filtro.IdVariacao.empty();
    if ((porProduto && !cabe(filtro.Produto, kTamProduto)) ||
        (porCodigo && !cabe(filtro.IdECommerce, kTamCodProduto)) || (porStatus && !cabe(filtro.Status, kTamStatus)) ||
        (porVariacao && !cabe(filtro.IdVariacao, kTamCodVariacao)))
        where += "  AND 1 = 0\n";
    else {
        if (porProduto) where += "  AND EP.PRODUTO_EP = :PRODUTO\n";
        if (porCodigo) where += "  AND EP.COD_PRODUTO_EP = :COD_PRODUTO\n";
        if (porStatus) where += "  AND EP.STATUS_ECOMMERCE_EP = :STATUS\n";
        if (porVariacao)
            where += "  AND EXISTS (SELECT 1 FROM E_PRODUTOS_VARIACOES IV WHERE IV.ID_E_PRODUTOS_PV = EP.ID_EP\n"
                     "    AND IV.COD_VARIACAO_ECOMMERCE_PV = :VARIACAO)\n";
    }
    if (filtro.VariacaoSemVinculo)
        where += "  AND EXISTS (SELECT 1 FROM E_PRODUTOS_VARIACOES SV WHERE SV.ID_E_PRODUTOS_PV = EP.ID_EP\n"
                 "    AND COALESCE(SV.ID_PROD_ITEM_ESTOQUE_PV, 0) = 0)\n";

    // Binds only the parameters the statement actually holds, since each optional clause brings
    // its own parameter and an unused value must not be bound.
    auto vincular = [&](Statement& q) {
        for (const std::string& nome : q.parameterNames()) {
            if (nome == "PERFIL") q.bind(nome, filtro.Perfil);
            else if (nome == "PRODUTO") q.bind(nome, filtro.Produto);
            else if (nome == "COD_PRODUTO") q.bind(nome, filtro.IdECommerce);
            else if (nome == "STATUS") q.bind(nome, filtro.Status);
            else if (nome == "VARIACAO") q.bind(nome, filtro.IdVariacao);
        }
    };

    TEProdutosPerfil t;
    // Columns not read from the database; they are filled after loading.
    t.cdsEProdutosPerfil.addField("STATUS_ECOM_DESC", db::FieldType::String, 30, 0, 0, true);
    t.cdsEProdutosVariacoes.addField("SELECIONADO", db::FieldType::Boolean, 0, 0, 0, true);

    // One snapshot, so that the variations are those of the listings read.
    Transaction tr(dm_->fdConKVR(), Transaction::Mode::Snapshot);
    Statement qp(tr.attachment(), "SELECT EP.* FROM E_PRODUTOS EP\n" + where + "ORDER BY EP.ID_EP", &tr);
    vincular(qp);
    t.cdsEProdutosPerfil.load(qp, tr);
    Statement qv(tr.attachment(),
                 "SELECT V.*, PI.CODIGO_PI SKU_ITEM_ESTOQUE\n"
                 "FROM E_PRODUTOS_VARIACOES V\n"
                 "INNER JOIN E_PRODUTOS EP ON EP.ID_EP = V.ID_E_PRODUTOS_PV\n"
                 "LEFT JOIN PROD_ITEM_ESTOQUE PI ON PI.ID_PI = V.ID_PROD_ITEM_ESTOQUE_PV\n" +
                     where + "ORDER BY V.ID_E_PRODUTOS_PV, V.ID_PV",
                 &tr);
    vincular(qv);
    t.cdsEProdutosVariacoes.load(qv, tr);
    tr.commit();

    // Fills the readable status; a status not in DescricaoStatusECommerce's table gets an empty
    // description.
    db::MemDataSet& p = t.cdsEProdutosPerfil;
    for (int i = 0; i < p.rowCount(); ++i) {
        std::string status = p.value(i, "STATUS_ECOMMERCE_EP").asString();
        p.setValue(i, "STATUS_ECOM_DESC", DescricaoStatusECommerce(status));
    }
    db::MemDataSet& v = t.cdsEProdutosVariacoes;
    // Every variation starts unselected.
    for (int i = 0; i < v.rowCount(); ++i) v.setValue(i, "SELECIONADO", false);
    return t;
}


// ---- Listings of one profile: the lookups the order writers, the stock
// re-send and the listing builders make for the profile they work for.

namespace {

// Found by the variation's marketplace id, as kSqlVinculoVariacao.
constexpr const char* kSqlVariacaoDoPerfil =
    "SELECT FIRST 1 P.PRODUTO_EP, P.PADRONIZ_EP, V.ID_PROD_ITEM_ESTOQUE_PV, V.COD_VARIACAO_ECOMMERCE_PV\n"
    "FROM E_PRODUTOS_VARIACOES V\n"
    "INNER JOIN E_PRODUTOS P ON P.ID_EP = V.ID_E_PRODUTOS_PV + 0\n"
    "WHERE P.ID_PERFIL_INTEGRACAO_EP + 0 = :PERFIL AND V.COD_VARIACAO_ECOMMERCE_PV = :VARIACAO\n"
    "ORDER BY V.ID_PV + 0";

// Mercado Livre reports an active listing as "active"; leaving it out would
// never carry a group's stock change to that marketplace.
constexpr const char* kSqlListagensDoItem =
    "SELECT P.ID_EP, P.COD_PRODUTO_EP, P.SKU_PRODUTO_EP, P.PRODUTO_EP, P.PADRONIZ_EP,\n"
    "  V.COD_VARIACAO_ECOMMERCE_PV, V.ID_PROD_ITEM_ESTOQUE_PV, E.CODIGO_PI, CB.CODIGO_CB, CB.DV_CB\n"
    "FROM E_PRODUTOS P\n"
    "INNER JOIN E_PRODUTOS_VARIACOES V ON V.ID_E_PRODUTOS_PV = P.ID_EP\n"
    "INNER JOIN PROD_ITEM_ESTOQUE E ON E.ID_PI = V.ID_PROD_ITEM_ESTOQUE_PV\n"
    "LEFT JOIN CODBARRA CB ON CB.PRODUTO_CB = E.PROD_PI AND CB.PADRON_CB = E.PADRON_PI\n"
    "  AND CB.TAMANHO_CB = E.TAMANHO_PI\n"
    "WHERE P.ID_PERFIL_INTEGRACAO_EP = :PERFIL\n"
    "  AND P.STATUS_ECOMMERCE_EP IN ('NORMAL', 'ACTIVATE', 'active')\n"
    "  AND V.ID_PROD_ITEM_ESTOQUE_PV > 0\n"
    "  AND E.ID_PI = :ITEM\n"
    "ORDER BY P.ID_EP, V.ID_PV";

// Listing already linked to the product and padronização; BuscaCodProdutoECommerce appends the
// removed filter and the order.
constexpr const char* kSqlListagemPorProduto =
    "SELECT FIRST 1 P.ID_EP, P.COD_PRODUTO_EP FROM E_PRODUTOS P\n"
    "WHERE P.ID_PERFIL_INTEGRACAO_EP = :PERFIL AND P.PRODUTO_EP = :PRODUTO AND P.PADRONIZ_EP = :PADRON\n";
// Listing found by its SKU, tried when no listing is linked to the product yet.
constexpr const char* kSqlListagemPorSku =
    "SELECT FIRST 1 P.ID_EP, P.COD_PRODUTO_EP FROM E_PRODUTOS P\n"
    "WHERE P.ID_PERFIL_INTEGRACAO_EP = :PERFIL AND P.SKU_PRODUTO_EP = :SKU\n";
constexpr const char* kOrdemListagem = "ORDER BY P.ID_EP";

// Lowest ID_EP wins when a marketplace id is recorded more than once in the profile.
constexpr const char* kSqlIdEProduto =
    "SELECT FIRST 1 P.ID_EP FROM E_PRODUTOS P\n"
    "WHERE P.ID_PERFIL_INTEGRACAO_EP = :PERFIL AND P.COD_PRODUTO_EP = :COD_PRODUTO\n"
    "ORDER BY P.ID_EP";

// Variation of one listing holding a given stock item, the lowest ID_PV first.
constexpr const char* kSqlCodVariacaoDoItem =
    "SELECT FIRST 1 V.COD_VARIACAO_ECOMMERCE_PV FROM E_PRODUTOS_VARIACOES V\n"
    "WHERE V.ID_E_PRODUTOS_PV = :ID_EP AND V.ID_PROD_ITEM_ESTOQUE_PV = :ITEM\n"
    "ORDER BY V.ID_PV + 0";

}  // namespace

// Exact, case-sensitive match on the marketplace's status text; anything unknown, including an
// empty status, gives an empty description.
std::string DescricaoStatusECommerce(const std::string& status)
{
    struct Par {
        const char* status;
        const char* descricao;
    };
    // Shopee's statuses in capitals, Mercado Livre's in lower case.
    static constexpr Par kDescricoes[] = {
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
    };
    for (const Par& p : kDescricoes)
        if (status == p.status) return p.descricao;
    return {};
}

void TIdentidade::AdicionarProdutoLista(Transaction& tr, std::int32_t perfil, TListaProdutos& lista,
                                       const std::string& idVariacao)
{
    // A variation id too long for its column cannot be recorded, so nothing is looked up or added.
    if (idVariacao.empty() || caracteres(idVariacao) > kTamCodVariacao) return;
    Statement q(tr.attachment(), kSqlVariacaoDoPerfil, &tr);
    q.bind("PERFIL", perfil).bind("VARIACAO", idVariacao);
    auto r = q.queryOne(tr);
    if (!r) return;
    TRegVariacoes var;
    var.IdProdItemEstoque = std::int32_t((*r)["ID_PROD_ITEM_ESTOQUE_PV"].asInt());
    var.IdECommerce = (*r)["COD_VARIACAO_ECOMMERCE_PV"].asString();
    std::string produto = (*r)["PRODUTO_EP"].asString();
    std::string padronizacao = (*r)["PADRONIZ_EP"].asString();

    // Groups variations by product and padronização: a new pair starts a product entry, and in an
    // existing one a variation is added only when its marketplace id is not already there. An
    // unknown variation leaves the list unchanged.
    int chave = lista.Localizar(produto, padronizacao);
    if (chave < 0) {
        TRegProd prod;
        prod.CodProduto = produto;
        prod.CodPadronizacao = padronizacao;
        prod.ListaVariacoes.push_back(std::move(var));
        lista.push_back(std::move(prod));
        return;
    }
    TRegProd& prod = lista[std::size_t(chave)];
    if (prod.VariacaoDoIdECommerce(var.IdECommerce) < 0) prod.ListaVariacoes.push_back(std::move(var));
}

void TIdentidade::AdicionarProdutoLista(std::int32_t perfil, TListaProdutos& lista, const std::string& idVariacao)
{
    Transaction tr(dm_->fdConKVR(), Transaction::Mode::ReadOnly);
    AdicionarProdutoLista(tr, perfil, lista, idVariacao);
}

// For each linked variation of origem, adds to destino every active listing of the profile that
// sells the same stock item, so a stock change reaches each listing holding it. A listing enters
// destino once, keyed by its marketplace id, and a stock item at most once per listing. The
// statement is prepared once and only ITEM is rebound.
void TIdentidade::PreencheListaAtualizar(std::int32_t perfil, const TListaProdutos& origem, TListaProdutos& destino)
{
    Transaction tr(dm_->fdConKVR(), Transaction::Mode::ReadOnly);
    Statement q(tr.attachment(), kSqlListagensDoItem, &tr);
    q.bind("PERFIL", perfil);
    for (const TRegProd& prod : origem) {
        for (const TRegVariacoes& var : prod.ListaVariacoes) {
            // Unlinked variations (item 0) hold no stock and belong to no listing's stock.
            if (var.IdProdItemEstoque < 1) continue;
            q.bind("ITEM", var.IdProdItemEstoque);
            for (const db::Row& r : q.query(tr)) {
                std::string idListagem = r["COD_PRODUTO_EP"].asString();
                int chave = destino.LocalizarIdECommerce(idListagem);
                if (chave < 0) {
                    TRegProd novo;
                    novo.IdECommerce = idListagem;
                    novo.SKU = r["SKU_PRODUTO_EP"].asString();
                    novo.CodProduto = r["PRODUTO_EP"].asString();
                    novo.CodPadronizacao = r["PADRONIZ_EP"].asString();
                    destino.push_back(std::move(novo));
                    chave = int(destino.size()) - 1;
                }
                TRegProd& alvo = destino[std::size_t(chave)];
                std::int32_t item = std::int32_t(r["ID_PROD_ITEM_ESTOQUE_PV"].asInt());
                if (alvo.VariacaoDoItem(item) >= 0) continue;
                TRegVariacoes nova;
                nova.IdProdItemEstoque = item;
                nova.IdECommerce = r["COD_VARIACAO_ECOMMERCE_PV"].asString();
                nova.SKU = r["CODIGO_PI"].asString();
                // The EAN is the barcode followed by its check digit.
                nova.CodEan = r["CODIGO_CB"].asString() + r["DV_CB"].asString();
                alvo.ListaVariacoes.push_back(std::move(nova));
            }
        }
    }
}

// Looks first for a listing already linked to the product and padronização; failing that, for one
// with the given SKU. A listing found by SKU while a product is given is linked to that product,
// its increment unchanged, and the change committed before the marketplace id is returned. Not
// found gives an empty string.
std::string TIdentidade::BuscaCodProdutoECommerce(std::int32_t perfil, bool semRemovidos, const std::string& sku,
                                                  const std::string& produto, const std::string& padronizacao)
{
    // Without a product or a SKU the search would pick any unlinked listing
    // (those carry empty values) and link it to this product.
    auto sql = [&](const char* base) {
        std::string s = base;
        if (semRemovidos) s += kFiltroSemRemovidos;
        return s + kOrdemListagem;
    };
    Transaction tr(dm_->fdConKVR());
    if (!produto.empty()) {
        Statement q(tr.attachment(), sql(kSqlListagemPorProduto), &tr);
        q.bind("PERFIL", perfil).bind("PRODUTO", produto).bind("PADRON", padronizacao);
        if (auto r = q.queryOne(tr)) return (*r)["COD_PRODUTO_EP"].asString();
    }
    // An empty or too long SKU cannot match COD_PRODUTO's width rule and ends the search.
    if (sku.empty() || caracteres(sku) > kTamCodProduto) return {};
    Statement q(tr.attachment(), sql(kSqlListagemPorSku), &tr);
    q.bind("PERFIL", perfil).bind("SKU", sku);
    auto r = q.queryOne(tr);
    if (!r) return {};
    if (!produto.empty()) {
        AtualizarEProdutos(tr, produto, padronizacao, std::int32_t((*r)["ID_EP"].asInt()), -1);
        tr.commit();
    }
    return (*r)["COD_PRODUTO_EP"].asString();
}

std::int32_t TIdentidade::BuscaIdEProduto(std::int32_t perfil, const std::string& idECommerce)
{
    // Returns -1 for an empty or too long id and for a listing not recorded in the profile.
    if (idECommerce.empty() || caracteres(idECommerce) > kTamCodProduto) return -1;
    Transaction tr(dm_->fdConKVR(), Transaction::Mode::ReadOnly);
    Statement q(tr.attachment(), kSqlIdEProduto, &tr);
    q.bind("PERFIL", perfil).bind("COD_PRODUTO", idECommerce);
    auto r = q.queryOne(tr);
    return r ? std::int32_t((*r)["ID_EP"].asInt()) : -1;
}

std::string TIdentidade::BuscaCodVariacaoECommerce(std::int32_t idEProduto, std::int32_t idProdItemEstoque)
{
    // Item 0 marks an unlinked variation, so no variation is looked up for it.
    if (idProdItemEstoque < 1) return {};
    Transaction tr(dm_->fdConKVR(), Transaction::Mode::ReadOnly);
    Statement q(tr.attachment(), kSqlCodVariacaoDoItem, &tr);
    q.bind("ID_EP", idEProduto).bind("ITEM", idProdItemEstoque);
    auto r = q.queryOne(tr);
    return r ? (*r)["COD_VARIACAO_ECOMMERCE_PV"].asString() : std::string();
}

}  // namespace nmp::catalogue
