// The images of a listing's variation: those already uploaded for the
// profile, or the catalogue's pictures uploaded now through the profile's
// marketplace and recorded for the next publishes.

#include "catalogue/core/Imagens.h"
#include "engine/Integracao.h"
#include "engine/http/ClienteHttp.h"

namespace nmp::engine {

namespace {

// Title of the error and warning messages raised while images are prepared for publishing.
constexpr const char* kTituloEnviar = "Enviar Produtos";

}  // namespace

catalogue::TImagens& TIntegracao::Imagens()
{
    // Created on first use and kept while the engine lives.
    if (!imagens_) imagens_ = std::make_unique<catalogue::TImagens>(*dm_);
    return *imagens_;
}

// Returns "ERRO" for an empty 2xx body, empty text for a body that is not a JSON object, otherwise
// what 'ler' takes from it. Any std::exception, a non-2xx status included, becomes an error
// message in the sink and an empty return.
std::string TIntegracao::EnviarImagemGateway(const std::string& prod, const std::string& padron,
                                             const std::string& tipoImagem, const std::string& conteudo,
                                             const std::function<std::string(const Json&)>& ler, bool registrar)
{
    try {
        http::TRequisicao req = RequisicaoAPI(THttpRequestMethod::hmPost, getURLParamsAPI("produto/imagem/upload"), "");
        // Replaces every header RequisicaoAPI set, so its Content-Type is dropped and the
        // multipart form sets its own.
        req.cabecalhos = {{"Authorization", "Bearer " + accessTokenNorvik_}};
        req.multipart.push_back({"file", "ArqImg.jpg", "image/jpg", conteudo});
        if (!tipoImagem.empty()) req.multipart.push_back({"image_type", "", "", tipoImagem});
        http::TResposta r = EnviarComRepeticao(TParteHttp::Api, req);
        // The raw reply is logged before the status test, so refused uploads are logged too.
        if (registrar) AddLogFile("Retorno IMG: " + r.corpo);
        if (r.status < 200 || r.status >= 300)
            throw http::ErroHttp(r.status, "HTTP " + std::to_string(r.status) + ": " + r.corpo);
        if (r.corpo.empty()) return "ERRO";
        const Json j = Json::parse(r.corpo, nullptr, false);
        if (j.is_discarded() || !j.is_object()) return {};
        return ler(j);
    } catch (const std::exception& e) {
        dm_->sink().erro(kTituloEnviar,
                         "Erro ao fazer o upload da Imagem do Produto/Padronização \"" + prod + "/" + padron + "\"",
                         e.what());
        return {};
    }
}

catalogue::TListaImagens TIntegracao::MontarListaImagens(const std::string& produto, const std::string& padronizacao)
{
    catalogue::TListaImagens lista;
    if (!adaptador_) return lista;
    catalogue::TImagens& imagens = Imagens();
    // The profile's recorded images are opened on every call, before anything is read.
    imagens.AbrirCdsImgEcommerce(perfil_.Id);

    // What was recorded for the profile is the list; the catalogue is not read again.
    catalogue::TListaImagens registradas = imagens.Registradas(produto, padronizacao);
    if (!registradas.empty()) {
        // A maximum of zero means no limit.
        const std::size_t max = adaptador_->MaximoImagensRegistradas();
        if (max > 0 && registradas.size() > max) registradas.resize(max);
        return registradas;
    }

    auto& memo = dm_->sink();
    const std::string semImagens = "O produto " + produto + ", padronização " + padronizacao +
                                   " não possui imagens vinculadas. Verifique o Catálogo Digital.";
    auto avisarSemImagens = [&] {
        memo.linha("");
        memo.linha(semImagens);
        memo.mensagem(kTituloEnviar, semImagens, TIconeMensagem::Aviso);
    };
    // One catalogue picture: its public address where the marketplace
    // takes one, otherwise uploaded and recorded.
    auto enviar = [&](const catalogue::TImagemCatalogo& img, const std::string& tipo) -> std::string {
        // A public address skips both the upload and the recording.
        if (adaptador_->UsaEnderecoPublico() && !img.Endereco.empty()) return img.Endereco;
        if (img.Conteudo.empty() && !adaptador_->AceitaImagemVazia()) {
            // This warning can repeat, once for each picture without content.
            avisarSemImagens();
            return {};
        }
        if (adaptador_->UsaEnderecoPublico()) {
            memo.linha("Enviando imagem...");
        } else if (!adaptador_->AceitaImagemVazia()) {
            memo.linha("");
            memo.linha("Produto: " + produto + " / Padronização: " + padronizacao);
            memo.linha("Enviando imagem...");
        }
        const std::string ref = adaptador_->EnviarImagem(produto, padronizacao, tipo, img.Conteudo);
        std::string resultado;
        // An empty or "ERRO" reference is neither recorded nor listed, though the memo still shows
        // it.
        if (!ref.empty() && ref != "ERRO") {
            // The type is recorded only for adapters that register image types, so other adapters
            // record an empty type.
            imagens.AddImgCommerce(produto, padronizacao, ref, adaptador_->RegistraTipoImagem() ? tipo : "",
                                   perfil_.Integrador, perfil_.Id);
            resultado = ref;
        }
        if (!adaptador_->AceitaImagemVazia()) memo.linha(ref);
        return resultado;
    };

    const auto principal = imagens.ImagemPrincipal(produto, padronizacao);
    if (!principal) {
        avisarSemImagens();
        return lista;
    }
    // The same main picture is sent once per main type, so two main types give two references from
    // one picture.
    for (const std::string& tipo : adaptador_->TiposImagemPrincipal())
        if (std::string ref = enviar(*principal, tipo); !ref.empty()) lista.push_back({ref, tipo});
    const std::size_t max = adaptador_->MaximoImagensCatalogo();
    const std::string tipoDetalhe = adaptador_->TipoImagemDetalhe();
    std::size_t detalhes = 0;
    for (const catalogue::TImagemCatalogo& d : imagens.ImagensDetalhe(produto, padronizacao)) {
        // Shopee takes the main picture and at most 8 details.
        if (max > 0 && detalhes >= max - 1) break;
        ++detalhes;
        if (std::string ref = enviar(d, tipoDetalhe); !ref.empty()) lista.push_back({ref, tipoDetalhe});
    }
    return lista;
}

}  // namespace nmp::engine
