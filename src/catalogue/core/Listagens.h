#pragma once
// The rows a publish writes for a profile's listing: the listing itself
// (E_PRODUTOS), the marketplace's variations of it (E_PRODUTOS_VARIACOES)
// and the listing's marketplace status; and the ERP product and padronização
// behind a marketplace variation.
//
// Lifetime rules: a TListagens holds only a reference to the data module of
// its thread. Each write runs and commits in a short transaction of its own
// on fdConKVR, so that what the marketplace already created stays recorded
// when a later request of the same publish fails. Values are always bound.

#include "database/DPrinc.h"

#include <cstdint>
#include <optional>
#include <string>

namespace nmp::catalogue {

struct TNovaListagem {
    std::int32_t Integrador = 0;
    std::int32_t Perfil = 0;
    std::string SKU;
    std::string IdECommerce;
    std::string Produto, Padronizacao;
    std::string Descricao;
    std::int32_t IncrementoEstoque = 0;
};

struct TNovaVariacao {
    std::int32_t IdEProduto = 0;
    std::string SKU;
    std::string IdECommerce;
    std::int32_t IdProdItemEstoque = 0;
    std::string Nome;  // "colour - size"
};

/// ERP product and padronização of a stock item linked to a variation.
struct TProdutoVariacao {
    std::string Produto, Padronizacao;
};

class TListagens {
public:
    explicit TListagens(db::TdmPrinc& dm) : dm_(&dm) {}

    /// Inserts the listing (created and synchronised now); returns ID_EP.
    std::int32_t InserirListagem(const TNovaListagem& l);
    void InserirVariacao(const TNovaVariacao& v);
    /// STATUS_ECOMMERCE_EP of the profile's listing with that marketplace id
    /// (empty when none or not set).
    std::string StatusListagem(std::int32_t perfil, const std::string& idECommerce);
    /// Sets the listing's status when it differs; true when it changed.
    bool AtualizarStatusListagem(std::int32_t perfil, const std::string& idECommerce, const std::string& status);
    /// The ERP product and padronização linked to the profile's variation
    /// with that marketplace id.
    std::optional<TProdutoVariacao> ProdutoDaVariacao(std::int32_t perfil, const std::string& idVariacao);

private:
    db::TdmPrinc* dm_;
};

}  // namespace nmp::catalogue
