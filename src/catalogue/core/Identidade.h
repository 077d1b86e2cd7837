#pragma once
// How a sellable item is identified on both sides of the integration: the
// ERP's product, padronização, size and stock item, and the marketplace's
// listing and variation. These lookups connect the two and read what a
// listing needs from the ERP (price, EAN, size labels, categories, send
// level).
//
// Lifetime rules: a TIdentidade holds only a reference to the data module of
// its thread and keeps no state between calls; make one where needed. Every
// lookup of the company database has a form that runs in the caller's
// transaction (use it inside a transaction that writes, such as an order's,
// so that the lookup sees its uncommitted rows and takes no second
// transaction on the attachment) and a form that reads in a short
// transaction of its own on fdConKVR. Codes, SKUs and marketplace ids are
// always bound as parameters.

#include "database/DPrinc.h"
#include "database/MemDataSet.h"
#include "catalogue/core/RegistrosProduto.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nmp::catalogue {

/// The stock item chosen for a product, padronização and size, with the
/// barcode of the item's own product, padronização and size.
struct TProdItemEstoque {
    std::int32_t ID_PI = 0;
    std::string CODIGO_PI;       // the item's SKU
    std::string PROD_PI;
    std::string PADRON_PI;       // may be "*"
    std::string TAMANHO_PI;      // may be "*"
    std::string CODIGO_CB;
    std::string DV_CB;
    /// CODIGO_CB followed by its check digit; empty when the item has no barcode.
    std::string Ean() const { return CODIGO_CB + DV_CB; }
};

/// A stock item found by id or SKU, with its product's brand and size range.
struct TItemEstoqueProduto {
    std::int32_t ID_PI = 0;
    std::string CODIGO_PI;
    std::string PROD_PI;
    std::string PADRON_PI;
    std::string TAMANHO_PI;
    std::string STATUS_PI;
    std::string MARCA_PR;
    std::string TAMANHO_PR;
};

/// ERP product and padronização decoded from a marketplace SKU. An empty
/// padronização means the product was found but no padronização of it;
/// both empty means nothing matched.
struct TProdPadroniz {
    std::string Produto;
    std::string Padronizacao;
    bool encontrado() const { return !Produto.empty(); }
};

/// A marketplace variation of one of the profile's listings and the stock
/// item it is linked to. IdProdItemEstoque 0 is a variation deliberately
/// left unlinked; ItemExiste is false also when the linked item was deleted.
struct TVinculoVariacao {
    std::int32_t ID_PV = 0;
    std::int32_t ID_EP = 0;
    std::int32_t IdProdItemEstoque = 0;
    bool ItemExiste = false;
    std::string PROD_PI;
    std::string PADRON_PI;
    std::string TAMANHO_PI;
};

/// Filters of the listing table. Empty texts (and status "*") filter nothing.
struct TFiltroEProdutos {
    std::int32_t Perfil = 0;
    /// 0 all; 1 not linked to a product; 2 linked to a product with every
    /// padronização ("*"); 3 linked to a product and one padronização.
    int Vinculo = 0;
    bool VariacaoSemVinculo = false;   // only listings with a variation of stock item 0
    std::string IdVariacao;            // only listings holding this marketplace variation
    std::string Status = "*";
    std::string IdECommerce;           // marketplace listing id
    std::string Produto;
};

/// The profile's listings (E_PRODUTOS columns plus the in-memory
/// STATUS_ECOM_DESC) and the variations of exactly those listings
/// (E_PRODUTOS_VARIACOES columns, the linked item's CODIGO_PI as
/// SKU_ITEM_ESTOQUE and an in-memory boolean SELECIONADO), both in key order.
struct TEProdutosPerfil {
    db::MemDataSet cdsEProdutosPerfil;
    db::MemDataSet cdsEProdutosVariacoes;
};

/// Sizes of a size-table text between the first and the last size of a
/// product, whole sizes compared (not text fragments). A first size that is
/// absent or empty starts at the beginning; a last size absent (or found only
/// before the first) or empty runs to the end.
std::vector<std::string> RecortarFaixaTamanhos(const std::string& descTamanho, const std::string& tamIni,
                                               const std::string& tamFim);

class TIdentidade {
public:
    explicit TIdentidade(db::TdmPrinc& dm) : dm_(&dm) {}

    // ---- ERP stock items -------------------------------------------------
    /// The best active stock item of the product for a padronização and
    /// size: exact padronização and size first, then exact padronização with
    /// size "*", then "*" padronização with the exact size, then both "*";
    /// among equals the oldest item.
    std::optional<TProdItemEstoque> ProdItemEstoque(db::Transaction& tr, const std::string& produto,
                                                    const std::string& padronizacao, const std::string& tamanho);
    std::optional<TProdItemEstoque> ProdItemEstoque(const std::string& produto, const std::string& padronizacao,
                                                    const std::string& tamanho);
    /// CODIGO_PI of that item, empty when none matches.
    std::string SKUProduto(db::Transaction& tr, const std::string& produto, const std::string& padronizacao,
                           const std::string& tamanho);
    std::string SKUProduto(const std::string& produto, const std::string& padronizacao, const std::string& tamanho);
    /// The stock item by id when the id is 1 or more, otherwise by SKU
    /// (CODIGO_PI; an active item before an inactive one with the same code).
    /// An empty SKU without an id finds nothing.
    std::optional<TItemEstoqueProduto> BuscaProdutoItemEstoque(db::Transaction& tr, const std::string& sku,
                                                               std::int32_t idProdItemEstoque);
    std::optional<TItemEstoqueProduto> BuscaProdutoItemEstoque(const std::string& sku,
                                                               std::int32_t idProdItemEstoque);
    /// EAN of a product, padronização and size (barcode and check digit),
    /// empty when it has none.
    std::string BuscaEAN(db::Transaction& tr, const std::string& produto, const std::string& padronizacao,
                         const std::string& tamanho);
    std::string BuscaEAN(const std::string& produto, const std::string& padronizacao, const std::string& tamanho);

    // ---- Price, sizes, categories, send level ------------------------------
    /// Price of the price table for a product, brand and padronização:
    /// ready-delivery rows before the others, and within each the row of
    /// (padronização, brand), (padronização, "*"), ("*", brand), ("*", "*").
    /// 0 when the table has no such row.
    db::Decimal BuscarPrecoTabela(db::Transaction& tr, std::int32_t idTabelaPrecos, const std::string& produto,
                                  const std::string& marca, const std::string& padronizacao);
    db::Decimal BuscarPrecoTabela(std::int32_t idTabelaPrecos, const std::string& produto, const std::string& marca,
                                  const std::string& padronizacao);
    /// The size label published instead of the ERP size, or the size itself.
    std::string BuscaNumSubstituta(db::Transaction& tr, const std::string& produto, const std::string& tamanho);
    std::string BuscaNumSubstituta(const std::string& produto, const std::string& tamanho);
    bool TamanhoBloqueado(db::Transaction& tr, const std::string& produto, const std::string& tamanho);
    bool TamanhoBloqueado(const std::string& produto, const std::string& tamanho);
    std::set<std::string> TamanhosBloqueados(db::Transaction& tr, const std::string& produto);
    /// The product's size range without its blocked sizes, each with its
    /// published label. The first form reads the range from the product.
    TListaTamanhos ListaTamanhos(db::Transaction& tr, const std::string& produto);
    TListaTamanhos ListaTamanhos(const std::string& produto);
    /// Same, from the size-table text and first and last size already read.
    TListaTamanhos ListaTamanhos(db::Transaction& tr, const std::string& produto,
                                         const std::string& descTamanho, const std::string& tamIni,
                                         const std::string& tamFim);
    /// NIVEL_ENVIO_PP of the product for the profile, -1 when it has none.
    std::int32_t NivelProdutoPerfil(std::int32_t perfil, const std::string& produto);
    TCategoriaECommerce getCategoriaECommerce(const std::string& categoriaProduto, std::int32_t integrador);
    /// "MODA > CALÇADOS > TÊNIS": the ERP category with its parents, root first.
    std::string getDescCategoriasProd(const std::string& categoriaProduto);
    /// Marketplace colour and size ids (kept by the ERP; used for Shein).
    std::string getIDCorECommerce(const std::string& produto, const std::string& padronizacao,
                                  std::int32_t integrador);
    std::string getIDTamanhoECommerce(const std::string& produto, const std::string& tamanho,
                                      std::int32_t integrador);
    /// Whether the catalogue holds a main picture of the product and
    /// padronização that may be published.
    bool VerificarImagem(const std::string& produto, const std::string& padronizacao);

    // ---- Marketplace listings and variations -------------------------------
    /// Marketplace id of the first variation of the profile's listings linked
    /// to the stock item; with 'semRemovidos' (Shopee) deleted listings are skipped.
    std::string BuscaIDEcommerceVariacao(db::Transaction& tr, bool semRemovidos, std::int32_t perfil,
                                         std::int32_t idProdItemEstoque);
    std::string BuscaIDEcommerceVariacao(bool semRemovidos, std::int32_t perfil, std::int32_t idProdItemEstoque);
    /// The profile's variation with that marketplace id and its stock item.
    std::optional<TVinculoVariacao> BuscaVinculoVariacao(db::Transaction& tr, std::int32_t perfil,
                                                         const std::string& idVariacao);
    std::optional<TVinculoVariacao> BuscaVinculoVariacao(std::int32_t perfil, const std::string& idVariacao);

    // ---- Listings of one profile
    /// Adds the profile's variation with that marketplace id to the list:
    /// under the entry of its listing's product and padronização (a new
    /// entry when there is none), unless that entry already holds the id.
    /// Nothing happens when the profile has no such variation. The first
    /// form reads in the caller's transaction (an order being written).
    void AdicionarProdutoLista(db::Transaction& tr, std::int32_t perfil, TListaProdutos& lista,
                               const std::string& idVariacao);
    void AdicionarProdutoLista(std::int32_t perfil, TListaProdutos& lista, const std::string& idVariacao);
    /// Fills 'destino' with the profile's active listings that hold a
    /// variation linked to a stock item of 'origem', one entry per listing
    /// (IdECommerce, product, padronização, SKU) and one variation per stock
    /// item (IdProdItemEstoque, IdECommerce, SKU, EAN).
    void PreencheListaAtualizar(std::int32_t perfil, const TListaProdutos& origem, TListaProdutos& destino);
    /// The profile's listing id for a product and padronização; failing
    /// that, the listing whose SKU is 'sku', which is then linked to them.
    /// With 'semRemovidos' deleted listings are not found. Empty when there
    /// is none.
    std::string BuscaCodProdutoECommerce(std::int32_t perfil, bool semRemovidos, const std::string& sku,
                                         const std::string& produto, const std::string& padronizacao);
    /// ID_EP of the profile's listing with that marketplace id, -1 when none.
    std::int32_t BuscaIdEProduto(std::int32_t perfil, const std::string& idECommerce);
    /// Marketplace id of the listing's variation of that stock item, empty when none.
    std::string BuscaCodVariacaoECommerce(std::int32_t idEProduto, std::int32_t idProdItemEstoque);
    /// ERP product and padronização of a marketplace SKU ("PRODUTO" or
    /// "PRODUTO.PADRO").
    TProdPadroniz BuscaProdPadroniz(db::Transaction& tr, const std::string& sku);
    TProdPadroniz BuscaProdPadroniz(const std::string& sku);
    /// Links listing ID_EP to a product and padronização; a negative
    /// increment leaves INCREMENTO_ESTOQUE_EP as it is. False when there is
    /// no such listing. The second form commits at once.
    bool AtualizarEProdutos(db::Transaction& tr, const std::string& produto, const std::string& padronizacao,
                            std::int32_t idEProduto, std::int32_t incrementoEstoque);
    bool AtualizarEProdutos(const std::string& produto, const std::string& padronizacao, std::int32_t idEProduto,
                            std::int32_t incrementoEstoque);
    /// The profile's listing table with the filters given.
    TEProdutosPerfil ProcessarProdutos(const TFiltroEProdutos& filtro);

private:
    db::TdmPrinc* dm_;
};

}  // namespace nmp::catalogue
