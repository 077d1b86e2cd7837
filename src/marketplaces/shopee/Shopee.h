#pragma once
// Shopee, reached through the maker's gateway: its token, its order
// download and order reader, its customer refresh and its listing rules.

#include "engine/Integracao.h"
#include "fulfilment/core/PosVenda.h"
#include "orders/core/Clientes.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nmp::catalogue {
class TListagens;
}

namespace nmp::marketplaces {

/// The customer of a Shopee order object as the order reader and the
/// customer refresh derive it: the address split from
/// "recipient_address.full_address", the masked phone dropped, the masked
/// document and name replaced by the buyer's id and user name, the city
/// folded. The state is left as the marketplace's name, which the writer
/// turns into its code.
orders::TDadosCliente DadosClienteShopee(const Json& pedido);

// The documents of a Shopee publish, built from the listing record alone.
/// A grid document with the colour and size options it holds, in order.
struct TGradeShopee {
    Json Documento;
    std::vector<std::string> Cores, Tamanhos;
};
/// What the models of an item with a grid need: new models, stock of the
/// existing ones, the SKUs and EANs they lack, and the models Shopee holds
/// that the ERP has not linked yet (a send cut short made them).
struct TModelosShopee {
    Json Adicionar, Estoque, Skus, Eans;
    Json Vincular = Json::array();
};
/// "produto/enviar": a new item without models.
Json DocumentoItemShopee(const catalogue::TRegProd& prod, const std::string& logistica);
/// "produto/adicionar_nivel": the whole grid of an item that has none, with
/// every model and its quantity.
TGradeShopee GradeNovaShopee(const catalogue::TRegProd& prod,
                             const std::function<double(const catalogue::TRegVariacoes&)>& quantidade);
/// The colour options of Shopee's first tier, each with the model of its
/// first size (the ERP colour is filled in by the caller).
catalogue::TListaModelECommerce MapaCoresShopee(const Json& tiers, const Json& modelos);
/// "produto/atualizar_nivel": Shopee's grid completed with the record's new
/// colours (added to 'mapa') and sizes.
TGradeShopee GradeCompletadaShopee(const catalogue::TRegProd& prod, const Json& tiers,
                                   catalogue::TListaModelECommerce& mapa);
/// The model requests of an item whose grid is complete.
/// 'vinculado' tells whether the ERP links a model id already.
TModelosShopee ModelosShopee(const catalogue::TRegProd& prod, const catalogue::TListaModelECommerce& mapa,
                             const std::vector<std::string>& tamanhos, const Json& modelos,
                             const std::function<double(const catalogue::TRegVariacoes&)>& quantidade,
                             const std::function<bool(const std::string&)>& vinculado);

class TShopee : public engine::TAdaptadorMarketplace {
public:
    using TAdaptadorMarketplace::TAdaptadorMarketplace;

    engine::TCodigoIntegrador Codigo() const override { return engine::kShopee; }
    /// Its traits, known without an engine (the adapter choice reads them).
    static const orders::TTracosMarketplace& TracosMarketplace();
    const orders::TTracosMarketplace& Tracos() const override { return TracosMarketplace(); }
    std::vector<std::string> AvisosPerfil(const engine::TPerfilIntegracao& p) const override;
    std::int32_t NivelEnvioPadrao() const override { return 2; }
    std::string TipoEtiquetaPadrao() const override { return "THERMAL_AIR_WAYBILL"; }
    engine::TTracosListagem TracosListagem() const override;

    std::unique_ptr<orders::IFonteDownload> FontePedidos() override;
    engine::TResultadoGravacao GravarPedidos(db::MemDataSet& pedidos) override;
    void AtualizarDadosCliente(db::MemDataSet& pedidos) override { AtualizarDadosClienteShopee(pedidos); }

    // ---- Token: the marketplace token the maker hands out for the profile.
    /// Empty on success, the error text otherwise.
    TResultado<void> GerarTokenShopee();
    /// The token, renewed when it or the maker's token is due.
    std::string getTokenShopee();
    engine::TTokenMarketplace& Token() { return token_; }

    /// Writes the listed orders (their staged rows open in the orders'
    /// part) into the ERP: details 50 at a time, each order's settlement,
    /// then the shared order pipeline.
    engine::TResultadoGravacao GravarPedidoShopee(const std::string& pListaPedidos);
    void AtualizarDadosClienteShopee(db::MemDataSet& pQuery);

    // ---- Listings and stock
    void PrepararEstoque(const catalogue::TRegProd& prod, TEnvioEstoque& envio) override;
    bool LerRespostaEstoque(const catalogue::TRegProd& prod, const TEnvioEstoque& envio,
                            const engine::THttpResp& resp) override;
    engine::TRetornoEnvio EnviarProduto(catalogue::TRegProd& prod) override { return EnviarJSONProdutoShopee(prod); }
    /// Published: 200 or 201 and no "message" in the answer.
    bool EnvioAceito(const engine::TRetornoEnvio& r) const override;
    std::string EnviarImagem(const std::string& prod, const std::string& padron, const std::string& tipo,
                             const std::string& conteudo) override
    {
        (void)tipo;
        return EnviarImagemShopee(prod, padron, conteudo);
    }
    std::size_t MaximoImagensCatalogo() const override { return 9; }
    std::size_t MaximoImagensRegistradas() const override { return 9; }

    /// Publishes one listing: creates the item when the profile has none,
    /// then makes its colour and size grid, models, stock, model SKUs and
    /// EANs match the record, recording the item and its models.
    engine::TRetornoEnvio EnviarJSONProdutoShopee(catalogue::TRegProd& pRegProd);
    /// The "produto/variacao" answer of the listing's item (an empty object
    /// when it does not parse).
    Json ModelListShopee(const catalogue::TRegProd& pRegProd);
    /// Refreshes the stored status of the item from "produto/detalhe".
    void AtualizarStatusProdutoShopee(const std::string& pIDEcommerce);
    /// The answer text of "produto/detalhe" for the item.
    std::string BuscarDetalheProdutoShopee(const std::string& pIDEcommerce);
    /// Uploads a picture ("produto/imagem/upload"): the Shopee image id,
    /// empty or "ERRO" when none came back.
    std::string EnviarImagemShopee(const std::string& Prod, const std::string& Padron, const std::string& StreamImg);

    // ---- Invoices, tracking and labels
    void EnviarNFe(db::MemDataSet& pedidos) override { EnviarNFeShopee(pedidos); }
    void ImportarDadosNFe(db::MemDataSet& pedidos) override { ImportarDadosNFeShopee(pedidos); }
    void GerarRastreio(db::MemDataSet& pedidos) override { GerarRastreioShopee(pedidos); }
    void AtualizarRastreio(db::MemDataSet& pedidos) override { AtualizarRastreioShopee(pedidos); }
    void SalvarEtiquetas(db::MemDataSet& pedidos) override { SalvarEtiquetasShopee(pedidos); }
    std::string ListaCanaisTransporte() override { return ListaCanaisTransporteShopee(); }
    std::string GetShopInfo() override { return GetShopInfoShopee(); }

    /// Refreshes the rows from the marketplace (status, ship-by date,
    /// invoice key, logistics status), 20 orders a request, and cancels in
    /// the ERP the orders cancelled before their invoice. False when no
    /// token could be had (thread).
    bool ConsultarStatusShopee(fulfilment::TPedidosPosVenda& p);
    void EnviarNFeShopee(db::MemDataSet& pQuery);
    /// The keys Shopee holds for the rows without one, 50 orders a request.
    void ImportarDadosNFeShopee(db::MemDataSet& cdsImportarNFe);
    /// True when at least one key was stored.
    bool ConsultaDadosNFeShopee(const std::string& pListaPed);
    void GerarRastreioShopee(db::MemDataSet& pQuery);
    void AtualizarRastreioShopee(db::MemDataSet& pQuery);
    void SalvarEtiquetasShopee(db::MemDataSet& pQuery);
    /// Fetches and stores one label; the row set positioned by 'row'.
    void DownloadEtiquetaShopee(fulfilment::TPedidosPosVenda& p, int row, const std::string& pShippingDocType);
    std::string ListaCanaisTransporteShopee();
    std::string GetShopInfoShopee();

private:
    /// Shopee is given time to settle after an item or its models are created.
    void pausarPublicacao() const;
    /// Creates the item, sent once, and records the listing: Recusado when
    /// Shopee refused it, Incerto when its answer could not be read (nothing
    /// is recorded); 'ultima' holds the answer.
    enum class TCriacao { Criado, Recusado, Incerto };
    TCriacao criarItemShopee(catalogue::TRegProd& prod, engine::THttpResp& ultima);
    /// The item the shop holds with this SKU: its id, "" when none, nullopt
    /// when the shop's answer could not be read.
    std::optional<std::string> itemPorSkuShopee(const std::string& sku, engine::THttpResp& ultima);
    /// Whether the item is on sale ("NORMAL"), storing the status it has.
    bool itemAVendaShopee(const catalogue::TRegProd& prod, catalogue::TListagens& listagens);
    /// Records the models Shopee answered with their colour and size.
    void registrarModelosShopee(const catalogue::TRegProd& prod, const Json& modelos,
                                const std::vector<std::string>& cores, const std::vector<std::string>& tamanhos);
    /// Requests the labels of the queued rows in batches of 25, asks their
    /// status and downloads those that are ready.
    void GerarEtiquetasLote(fulfilment::TPedidosPosVenda& p, const std::vector<int>& fila);

    engine::TTokenMarketplace token_;
};

}  // namespace nmp::marketplaces
