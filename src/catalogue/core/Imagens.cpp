/*
 * Reads and records the catalogue pictures a marketplace listing uses, each call in its own short
 * transaction on fdConCatalogo. AbrirCdsImgEcommerce loads one profile's recorded uploads into
 * cds_ and sets perfil_, and Registradas filters that copy. AddImgCommerce reopens the copy when
 * asked about another profile, inserts only when no identical record exists, and reloads
 * afterwards. ImagemPrincipal, ImagensDetalhe and getIdVideoYoutube read PADRONIZ_PRODUTO and
 * DETALHE directly and keep no state.
 */
#include "catalogue/core/Imagens.h"

#include "platform/Texto.h"

namespace nmp::catalogue {

using db::Statement;
using db::Transaction;

namespace {

// Grouping on every column except ID_IE folds duplicate rows into one, keeping the smallest ID_IE.
// A null TIPO_IMAGEM_IE is grouped with and returned as an empty type.
constexpr const char* kSqlImgEcommerce =
    "SELECT ID_INTEGRACAO_IE, PROD_IE, PADRONIZ_IE, URI_IMAGEM_IE, ID_PERFIL_INTEGRACAO_IE,\n"
    "  COALESCE(TIPO_IMAGEM_IE, '') AS TIPO_IMAGEM_IE, MIN(ID_IE) AS ID_IE\n"
    "FROM IMAGEM_ECOMMERCE\n"
    "WHERE ID_PERFIL_INTEGRACAO_IE = :PERFIL\n"
    "GROUP BY ID_INTEGRACAO_IE, PROD_IE, PADRONIZ_IE, URI_IMAGEM_IE, ID_PERFIL_INTEGRACAO_IE,\n"
    "  COALESCE(TIPO_IMAGEM_IE, '')\n"
    "ORDER BY 1, 2, 3, 7";

constexpr const char* kSqlInserirImagem =
    "INSERT INTO IMAGEM_ECOMMERCE (ID_IE, ID_INTEGRACAO_IE, PROD_IE, PADRONIZ_IE, URI_IMAGEM_IE,\n"
    "  ID_PERFIL_INTEGRACAO_IE, TIPO_IMAGEM_IE)\n"
    "VALUES (0, :INTEGRADOR, :PRODUTO, :PADRON, :URI, :PERFIL, :TIPO)";

// FIRST 1 takes a single row even if several match. A null ENVIAR_CATALOGO_PP counts as 'S'. Rows
// whose IMAGEM_CRC_PP is null, empty or in the excluded list are not returned.
constexpr const char* kSqlPrincipal =
    "SELECT FIRST 1 IMAGEM_PP, URI_IMAGEM_PP FROM PADRONIZ_PRODUTO\n"
    "WHERE PRODUTO_PP = :PRODUTO AND PADRONIZ_PP = :PADRON\n"
    "  AND COALESCE(ENVIAR_CATALOGO_PP, 'S') = 'S'\n"
    "  AND COALESCE(IMAGEM_CRC_PP, '') NOT IN ('', '00000000')";

// Rows flagged for every padronização are returned together with the padronização's own rows, in
// one COD_DT order.
constexpr const char* kSqlDetalhes =
    "SELECT IMAGEM_DT, URI_IMAGEM_DT FROM DETALHE\n"
    "WHERE PROD_DT = :PRODUTO AND (PADRONIZ_DT = :PADRON OR TODAS_PADRONIZACOES_DT = 'S')\n"
    "  AND TIPO_DT = 'I'\n"
    "  AND COALESCE(ENVIAR_CATALOGO_DT, 'S') = 'S'\n"
    "  AND COALESCE(IMAGEM_CRC_DT, '') NOT IN ('', '00000000')\n"
    "ORDER BY COD_DT";

// Video rows are read for the product regardless of padronização and of the publish flag.
constexpr const char* kSqlVideos =
    "SELECT URI_IMAGEM_DT FROM DETALHE WHERE PROD_DT = :PRODUTO AND TIPO_DT = 'V' ORDER BY COD_DT";

// The secure YouTube watch address, compared in upper case (32 characters).
constexpr const char* kYoutube = "HTTPS://WWW.YOUTUBE.COM/WATCH?V=";

// A null blob becomes an empty string; otherwise its bytes are copied unchanged into a string.
std::string conteudo(const db::Value& v)
{
    if (v.isNull()) return {};
    const db::Bytes b = v.asBytes();
    return std::string(b.begin(), b.end());
}

}  // namespace

void TImagens::AbrirCdsImgEcommerce(std::int32_t pIdPerfil)
{
    // perfil_ is set before the read, so it already names the new profile while cds_ is being
    // refilled.
    perfil_ = pIdPerfil;
    cds_.clear();
    Transaction tr(dm_->fdConCatalogo(), Transaction::Mode::ReadOnly);
    Statement q(tr.attachment(), kSqlImgEcommerce, &tr);
    q.bind("PERFIL", pIdPerfil);
    for (const db::Row& r : q.query(tr)) {
        TImagemRegistrada i;
        i.Integrador = std::int32_t(r["ID_INTEGRACAO_IE"].asInt());
        i.Produto = r["PROD_IE"].asString();
        i.Padronizacao = r["PADRONIZ_IE"].asString();
        i.URI = r["URI_IMAGEM_IE"].asString();
        i.Perfil = std::int32_t(r["ID_PERFIL_INTEGRACAO_IE"].asInt());
        i.Tipo = r["TIPO_IMAGEM_IE"].asString();
        i.Id = std::int32_t(r["ID_IE"].asInt());
        cds_.push_back(std::move(i));
    }
}

TListaImagens TImagens::Registradas(const std::string& produto, const std::string& padronizacao) const
{
    TListaImagens l;
    // cds_ only ever holds perfil_'s rows, so the profile test matches every row; product and
    // padronização do the filtering.
    for (const auto& i : cds_)
        if (i.Perfil == perfil_ && i.Produto == produto && i.Padronizacao == padronizacao) l.push_back({i.URI, i.Tipo});
    return l;
}

void TImagens::AddImgCommerce(const std::string& pProd, const std::string& pPadron, const std::string& pUriImg,
                              const std::string& pTipoImagem, std::int32_t pIntegrador, std::int32_t pPerfil)
{
    if (perfil_ != pPerfil) AbrirCdsImgEcommerce(pPerfil);
    bool existe = false;
    // A record counts as existing only when all six fields match, type included.
    for (const auto& i : cds_)
        existe = existe || (i.Produto == pProd && i.Padronizacao == pPadron && i.URI == pUriImg &&
                            i.Integrador == pIntegrador && i.Perfil == pPerfil && i.Tipo == pTipoImagem);
    if (!existe) {
        Transaction tr(dm_->fdConCatalogo());
        Statement q(tr.attachment(), kSqlInserirImagem, &tr);
        q.bind("INTEGRADOR", pIntegrador)
            .bind("PRODUTO", pProd)
            .bind("PADRON", pPadron)
            .bind("URI", texto::esquerda(pUriImg, 255))
            .bind("PERFIL", pPerfil)
            .bind("TIPO", pTipoImagem);
        q.execute(tr);
        tr.commit();
    }
    // The reload runs even when nothing was inserted.
    AbrirCdsImgEcommerce(pPerfil);
}

std::optional<TImagemCatalogo> TImagens::ImagemPrincipal(const std::string& produto, const std::string& padronizacao)
{
    Transaction tr(dm_->fdConCatalogo(), Transaction::Mode::ReadOnly);
    Statement q(tr.attachment(), kSqlPrincipal, &tr);
    q.bind("PRODUTO", produto).bind("PADRON", padronizacao);
    auto r = q.queryOne(tr);
    if (!r) return std::nullopt;
    return TImagemCatalogo{conteudo((*r)["IMAGEM_PP"]), (*r)["URI_IMAGEM_PP"].asString()};
}

std::vector<TImagemCatalogo> TImagens::ImagensDetalhe(const std::string& produto, const std::string& padronizacao)
{
    Transaction tr(dm_->fdConCatalogo(), Transaction::Mode::ReadOnly);
    Statement q(tr.attachment(), kSqlDetalhes, &tr);
    q.bind("PRODUTO", produto).bind("PADRON", padronizacao);
    std::vector<TImagemCatalogo> out;
    for (const db::Row& r : q.query(tr)) out.push_back({conteudo(r["IMAGEM_DT"]), r["URI_IMAGEM_DT"].asString()});
    return out;
}

std::string TImagens::getIdVideoYoutube(const std::string& Produto)
{
    Transaction tr(dm_->fdConCatalogo(), Transaction::Mode::ReadOnly);
    Statement q(tr.attachment(), kSqlVideos, &tr);
    q.bind("PRODUTO", Produto);
    const std::string prefixo = kYoutube;
    for (const db::Row& r : q.query(tr)) {
        const std::string link = r["URI_IMAGEM_DT"].asString();
        if (texto::maiusculas(link.substr(0, prefixo.size())) == prefixo) return link.substr(prefixo.size());
    }
    return {};
}

}  // namespace nmp::catalogue
