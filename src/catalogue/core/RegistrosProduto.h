#pragma once
// Records of one listing as the publishing, stock and import operations pass
// it around: the listing with its variations (one per stock item), its
// images and the product's size range, the category mapping, and the list
// of listings an operation works through.
//
// Prices are exact decimals (4 places, as the ERP's currency), never doubles;
// weights, measures and quantities are doubles, as the marketplaces take them.

#include "platform/Values.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nmp::catalogue {

struct TImagem {
    std::string URI;
    std::string Tipo;
};
using TListaImagens = std::vector<TImagem>;

struct TTamanho {
    std::string TamOrig;
    std::string TamSubst;
};
using TListaTamanhos = std::vector<TTamanho>;

struct TModelEcommerce {
    std::int32_t TierIdx = 0;
    std::string Option;
    std::string ModelID;
    std::string CodProd;
    std::string CodPad;
};
using TListaModelECommerce = std::vector<TModelEcommerce>;

/// Where the stock of an order item came from.
struct TItemOrigem {
    std::string Pedido;
    std::string Item;
    std::int32_t CodEstoque = 0;
    double Qtde = 0;
    std::string NorvikIdEComm;
};
using TListaItemOrigem = std::vector<TItemOrigem>;


using TMoeda = db::Decimal;

enum class TStatusProd { spAtivo, spBloqueado, spInativo };

struct TCor {
    std::string Codigo;
    std::string Desc;
    TMoeda Preco;
};
using TListaCores = std::vector<TCor>;

/// One variation (colour and size) of a listing, tied to one ERP stock item.
struct TRegVariacoes {
    std::string SKU;                 // the stock item's CODIGO_PI
    double Qtde = 0;
    std::string CodEan;
    std::string CodCor;              // ERP padronização
    std::string Cor;                 // its description
    std::string Tamanho;             // published size label
    TMoeda Preco;
    TMoeda PrecoPromocional;
    double Crossdocking = 0;
    std::string IdECommerce;         // marketplace variation id
    std::string IdCorECommerce;
    std::string IdTamanhoECommerce;
    std::int32_t IdProdItemEstoque = 0;
    TListaImagens ListaImagens;
};
using TListaRegVariacoes = std::vector<TRegVariacoes>;

/// One line of a stock reservation order: a quantity of one stock record
/// set aside for the marketplaces when a listing is sent with stock.
struct TItemPedvenda {
    std::string Produto;
    std::string Padronizacao;
    double Multiplicador = 0;        // the quantity reserved
    std::string TamanhoProduto;      // the product's size range (TAMANHO_PR)
    std::string Marca;
    std::string TamanhoGrade;        // the size itself
    std::int32_t CodigoEstoque = 0;  // stock record; -1 when none single
};
using TListaItemPedvenda = std::vector<TItemPedvenda>;

/// One listing to publish or update.
struct TRegProd {
    std::string SKU;
    std::string IdECommerce;         // marketplace listing id, when known
    std::string Desc;
    std::string Categoria;           // marketplace category id
    std::int32_t IdGuiaTamanho = 0;
    std::string CodProduto;
    std::string CodPadronizacao;     // "*" for a listing carrying every padronização
    std::string DescDetalhes;
    TStatusProd Status = TStatusProd::spAtivo;
    TMoeda PrecoVenda;
    TMoeda PrecoPromocional;
    TMoeda PrecoCusto;
    double Peso = 0;
    double Altura = 0;
    double Largura = 0;
    double Comprimento = 0;
    std::string Marca;
    std::string Ncm;
    double TotQtde = 0;
    std::string TipoProdutoECommerce;
    TListaImagens ListaImagens;
    TListaRegVariacoes ListaVariacoes;
    TListaTamanhos ListaTamanhos;
    /// The stock the listing reserves once it is sent.
    TListaItemPedvenda ListaItensPedvenda;

    /// Starts the record over for the next listing of a builder. The size
    /// guide and the product type survive: a builder sets them once per
    /// product, before its listings.
    void Clear()
    {
        SKU.clear();
        IdECommerce.clear();
        CodProduto.clear();
        CodPadronizacao.clear();
        Desc.clear();
        DescDetalhes.clear();
        Marca.clear();
        Ncm.clear();
        Categoria.clear();
        ListaImagens.clear();
        ListaVariacoes.clear();
        ListaTamanhos.clear();
        ListaItensPedvenda.clear();
        Status = TStatusProd::spAtivo;
        PrecoVenda = PrecoPromocional = PrecoCusto = TMoeda{};
        TotQtde = Peso = Altura = Largura = Comprimento = 0;
    }

    /// Index of the variation of that stock item, -1 when there is none.
    int VariacaoDoItem(std::int32_t idProdItemEstoque) const
    {
        for (std::size_t i = 0; i < ListaVariacoes.size(); ++i)
            if (ListaVariacoes[i].IdProdItemEstoque == idProdItemEstoque) return int(i);
        return -1;
    }
    /// Index of the variation with that marketplace id, -1 when there is none.
    int VariacaoDoIdECommerce(const std::string& idECommerce) const
    {
        for (std::size_t i = 0; i < ListaVariacoes.size(); ++i)
            if (ListaVariacoes[i].IdECommerce == idECommerce) return int(i);
        return -1;
    }
};

/// The listings of one operation. A listing's key is its position: keys run
/// 0, 1, 2 … in the order of insertion, and replacing one keeps its key.
/// Declared as a class (not an alias) so that headers can name it before
/// including this one.
struct TListaProdutos : std::vector<TRegProd> {
    using std::vector<TRegProd>::vector;

    /// Key of the first listing of that product and padronização, -1 when none.
    int Localizar(const std::string& codProduto, const std::string& codPadronizacao) const
    {
        for (std::size_t i = 0; i < size(); ++i)
            if ((*this)[i].CodProduto == codProduto && (*this)[i].CodPadronizacao == codPadronizacao) return int(i);
        return -1;
    }
    /// Key of the first listing with that marketplace id, -1 when none.
    int LocalizarIdECommerce(const std::string& idECommerce) const
    {
        for (std::size_t i = 0; i < size(); ++i)
            if ((*this)[i].IdECommerce == idECommerce) return int(i);
        return -1;
    }
};

/// The marketplace category an ERP category is mapped to; every field empty
/// (and the guide 0) when the ERP category has no mapping for the marketplace.
struct TCategoriaECommerce {
    std::string Descricao;
    std::string ID;
    std::string IDPai;
    std::string IDTipoProduto;
    std::int32_t IDGuiaTamanho = 0;
};

/// Portuguese text of a listing's marketplace status (STATUS_ECOMMERCE_EP)
/// for the listing grids; empty for a status without a text.
std::string DescricaoStatusECommerce(const std::string& status);

}  // namespace nmp::catalogue
