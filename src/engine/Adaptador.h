#pragma once
// What the engine asks of a marketplace: one adapter per marketplace holds
// its tokens, request presets and the wire side of every operation (reading
// its replies into typed records, building its request bodies), and hands
// the ERP side to the shared pipelines of orders and catalogue. An operation
// a marketplace does not offer keeps the default here, which does nothing.
//
// Lifetime: the engine makes the adapter of its profile when the profile is
// selected and drops it when another marketplace's profile is selected; the
// adapter holds a reference to its engine and is used by the engine's thread
// only.

#include "catalogue/core/RegistrosProduto.h"
#include "catalogue/core/SelecaoEstoque.h"
#include "database/MemDataSet.h"
#include "engine/Perfil.h"
#include "orders/core/Download.h"
#include "orders/core/TracosMarketplace.h"

#include <memory>
#include <string>
#include <vector>

namespace nmp::engine {

class TIntegracao;

/// How a marketplace takes listings: the ERP-side builders read these
/// instead of asking which marketplace it is.
struct TTracosListagem {
    bool PorPreco = false;                // one listing per product and price
    bool PorCorNoNivel1 = false;          // send level 1: one listing per colour
    bool CompletaGradePorCor = false;     // a per-colour listing carries its whole size range
    bool CompletaGradePorProduto = false; // a per-product listing carries its whole size range
    bool CoresETamanhosProprios = false;  // colours and sizes go as the marketplace's own ids, with a product type
    bool IgnoraAnunciosRemovidos = false; // a deleted listing is not found again by product or SKU
    // The largest stock a listing's variation takes. Shopee's is 999,999 and
    // none of the others takes more; a larger quantity (a typing error in
    // the ERP) fails its listing instead of the whole re-send.
    double MaximoEstoque = 999999;
    catalogue::TExigenciasAnuncio Exigencias;
};

/// What a run of the order writer leaves for the engine: the listings whose
/// stock it took (for the unified-stock re-send) and the function name of
/// the stock log entry of that re-send.
struct TResultadoGravacao {
    catalogue::TListaProdutos ProdutosSincronizar;
    std::string FuncaoEstoque;
};

class TAdaptadorMarketplace {
public:
    explicit TAdaptadorMarketplace(TIntegracao& motor) : motor_(motor) {}
    virtual ~TAdaptadorMarketplace() = default;
    TAdaptadorMarketplace(const TAdaptadorMarketplace&) = delete;
    TAdaptadorMarketplace& operator=(const TAdaptadorMarketplace&) = delete;

    virtual TCodigoIntegrador Codigo() const = 0;

    // ---- Rules of the profile
    /// The messages of the marketplace's own settings that the profile lacks.
    virtual std::vector<std::string> AvisosPerfil(const TPerfilIntegracao&) const { return {}; }
    /// The send level of a profile that sets none.
    virtual std::int32_t NivelEnvioPadrao() const { return 0; }
    /// The label type of a profile that sets none.
    virtual std::string TipoEtiquetaPadrao() const { return {}; }
    virtual TTracosListagem TracosListagem() const { return {}; }
    /// Its words, selections and offers (orders/core/TracosMarketplace.h).
    virtual const orders::TTracosMarketplace& Tracos() const = 0;
    /// Whether the writing phase takes only the orders the last download
    /// listed (a queue read once) instead of every pending staged order.
    virtual bool GravaApenasBaixados() const { return false; }
    /// The base address of the marketplace's own API; empty for those
    /// reached through the maker's gateway.
    virtual std::string EndPoint() { return {}; }

    // ---- Operations
    /// The listing of the orders changed since the profile's mark, as the
    /// download driver walks it; null for a marketplace without one. On a
    /// screen's engine a token that cannot be had raises here, before
    /// anything is asked for.
    virtual std::unique_ptr<orders::IFonteDownload> FontePedidos() { return nullptr; }
    /// Writes the staged rows open in 'pedidos' into the ERP.
    virtual TResultadoGravacao GravarPedidos(db::MemDataSet& /*pedidos*/) { return {}; }
    /// Refreshes the ERP customers of the orders of 'pedidos'.
    virtual void AtualizarDadosCliente(db::MemDataSet& /*pedidos*/) {}

    // ---- Listings and stock
    /// One listing's stock request as a run sends it (engine/EnvioEstoque.h).
    struct TEnvioEstoque;
    /// The first half of the marketplace's stock update of one listing: the
    /// request with the quantities of its variations (asked of 'envio', which
    /// also logs them) and the lines written before the reply, in order. A
    /// listing left unsent (nothing to send, or a marketplace that takes no
    /// stock) keeps its lines only.
    virtual void PrepararEstoque(const catalogue::TRegProd& /*prod*/, TEnvioEstoque& /*envio*/) {}
    /// The second half: reads the reply and writes its lines; false when
    /// the marketplace did not take the quantities.
    virtual bool LerRespostaEstoque(const catalogue::TRegProd& /*prod*/, const TEnvioEstoque& /*envio*/,
                                    const THttpResp& /*resp*/)
    {
        return true;
    }
    /// Publishes one listing (the send step of a full send); status 0 when
    /// the marketplace cannot take listings from here.
    virtual TRetornoEnvio EnviarProduto(catalogue::TRegProd& /*prod*/) { return {}; }
    /// Whether a reply of EnviarProduto counts as published.
    virtual bool EnvioAceito(const TRetornoEnvio& r) const { return r.StatusCode == 200 || r.StatusCode == 201; }
    /// Whether a published listing's quantities are reserved in the ERP.
    virtual bool ReservaAoEnviar() const { return true; }
    /// Uploads one catalogue picture: the marketplace's reference of it,
    /// empty or "ERRO" when nothing usable came back.
    virtual std::string EnviarImagem(const std::string& /*prod*/, const std::string& /*padron*/,
                                     const std::string& /*tipo*/, const std::string& /*conteudo*/)
    {
        return {};
    }
    /// Image types of the main picture (one upload each) and of the details.
    virtual std::vector<std::string> TiposImagemPrincipal() const { return {"P"}; }
    virtual std::string TipoImagemDetalhe() const { return "D"; }
    /// How many images a listing takes (0: every picture of the catalogue),
    /// and how many of the recorded ones.
    virtual std::size_t MaximoImagensCatalogo() const { return 0; }
    virtual std::size_t MaximoImagensRegistradas() const { return 0; }
    /// Whether the recorded images keep their type.
    virtual bool RegistraTipoImagem() const { return false; }
    /// A picture with a public address is used as it is (SkyHub).
    virtual bool UsaEnderecoPublico() const { return false; }
    /// The upload takes empty content (Mercado Livre, which reports it).
    virtual bool AceitaImagemVazia() const { return false; }

    // ---- Invoices, tracking and labels. Each takes the staged rows that
    // SQLPedidos chose for the operation; each row's outcome goes to its
    // RESULTADO (screens, command line) or to the thread log.
    /// Sends the invoice data of the rows' ERP orders.
    virtual void EnviarNFe(db::MemDataSet& /*pedidos*/) {}
    /// Takes the invoice keys the marketplace already holds for 'pedidos'
    /// (NUM_PEDIDO_PE, CHAVE_NFE_PE, ID_SHIPMENT).
    virtual void ImportarDadosNFe(db::MemDataSet& /*pedidos*/) {}
    /// Asks the marketplace to ship the rows' orders (tracking codes follow).
    virtual void GerarRastreio(db::MemDataSet& /*pedidos*/) {}
    /// Fetches tracking codes and transport data, then the labels.
    virtual void AtualizarRastreio(db::MemDataSet& /*pedidos*/) {}
    /// Schedules the dispatch of the rows' orders.
    virtual void AgendarEnvio(db::MemDataSet& /*pedidos*/) {}
    /// Fetches and stores the labels of the rows on demand.
    virtual void SalvarEtiquetas(db::MemDataSet& /*pedidos*/) {}
    /// Saves the profile's logistics channels; "ok" when done, empty when
    /// no reply could be read. Errors are raised.
    virtual std::string ListaCanaisTransporte() { return {}; }
    /// Saves the profile's warehouses with their delivery options and carriers.
    virtual std::string ListaArmazem() { return {}; }
    /// Checks the shop's access: "OK", "erro", or empty when nothing was read.
    virtual std::string GetShopInfo() { return {}; }

protected:
    TIntegracao& motor_;
};

/// The adapter of a marketplace; null for a code without one.
std::unique_ptr<TAdaptadorMarketplace> criarAdaptador(std::int32_t integrador, TIntegracao& motor);
/// The traits of a marketplace without an engine; empty for a code without one.
const orders::TTracosMarketplace& tracosMarketplace(std::int32_t integrador);

}  // namespace nmp::engine
