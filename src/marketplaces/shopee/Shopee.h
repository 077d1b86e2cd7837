#pragma once
// Shopee, reached through the maker's gateway: its token, its order
// download and order reader, its customer refresh and its listing rules.

#include "engine/Integracao.h"
#include "fulfilment/core/PosVenda.h"
#include "orders/core/Clientes.h"

#include <string>

namespace nmp::marketplaces {

/// The customer of a Shopee order object as the order reader and the
/// customer refresh derive it: the address split from
/// "recipient_address.full_address", the masked phone dropped, the masked
/// document and name replaced by the buyer's id and user name, the city
/// folded. The state is left as the marketplace's name.
orders::TDadosCliente DadosClienteShopee(const Json& pedido);
/// The same with the state turned into its code (orders::TClientes::getSiglaUF).
orders::TDadosCliente DadosClienteShopee(const Json& pedido, const orders::TClientes& clientes, db::Transaction& tr);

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
    /// Requests the labels of the queued rows in batches of 25, asks their
    /// status and downloads those that are ready.
    void GerarEtiquetasLote(fulfilment::TPedidosPosVenda& p, const std::vector<int>& fila);

    engine::TTokenMarketplace token_;
};

}  // namespace nmp::marketplaces
