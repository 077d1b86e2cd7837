#pragma once
// The pictures of the product catalogue as the listings take them: the main
// picture of a product in one padronização and its detail pictures (those
// that count: publishable, with content), the record of pictures already
// uploaded to a marketplace for a profile (IMAGEM_ECOMMERCE), and the
// product's YouTube video.
//
// Lifetime rules: a TImagens holds a reference to the data module of its
// thread and the in-memory copy of one profile's recorded images
// (AbrirCdsImgEcommerce), refreshed after each record. Reads and writes go
// to fdConCatalogo in short transactions of their own; values are bound.

#include "catalogue/core/RegistrosProduto.h"
#include "database/DPrinc.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nmp::catalogue {

/// A catalogue picture: its content and its public address (may be empty).
struct TImagemCatalogo {
    std::string Conteudo;
    std::string Endereco;
};

/// A recorded upload.
struct TImagemRegistrada {
    std::int32_t Integrador = 0;
    std::string Produto, Padronizacao, URI;
    std::int32_t Perfil = 0;
    std::string Tipo;
    std::int32_t Id = 0;
};

class TImagens {
public:
    explicit TImagens(db::TdmPrinc& dm) : dm_(&dm) {}

    /// Reads the profile's recorded images: one per distinct integrator,
    /// product, padronização, reference and type, with the smallest ID_IE,
    /// ordered by integrator, product, padronização and ID_IE.
    void AbrirCdsImgEcommerce(std::int32_t pIdPerfil);
    const std::vector<TImagemRegistrada>& cdsImgEcommerce() const { return cds_; }
    /// The recorded images of the open profile for a product and padronização, in order.
    TListaImagens Registradas(const std::string& produto, const std::string& padronizacao) const;
    /// Records an uploaded image unless the same one is recorded, then
    /// reopens the profile's copy.
    void AddImgCommerce(const std::string& pProd, const std::string& pPadron, const std::string& pUriImg,
                        const std::string& pTipoImagem, std::int32_t pIntegrador, std::int32_t pPerfil);

    /// The counting main picture of a product and padronização.
    std::optional<TImagemCatalogo> ImagemPrincipal(const std::string& produto, const std::string& padronizacao);
    /// The counting detail pictures of the padronização (and those of every
    /// padronização), in COD_DT order.
    std::vector<TImagemCatalogo> ImagensDetalhe(const std::string& produto, const std::string& padronizacao);
    /// The YouTube video id of the product's first video with a secure watch link; empty when none.
    std::string getIdVideoYoutube(const std::string& Produto);

private:
    db::TdmPrinc* dm_;
    std::int32_t perfil_ = -1;
    std::vector<TImagemRegistrada> cds_;
};

}  // namespace nmp::catalogue
