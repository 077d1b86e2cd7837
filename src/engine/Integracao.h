#pragma once
// The integration engine: one object bound to one integration profile (one
// seller account on one marketplace), with the profile's settings, and one
// member per operation and marketplace reached through a dispatcher per
// operation.
//
// Lifetime: a screen creates its engine when it opens and drops it when it
// closes; the synchronisation thread owns one. An engine is used by one
// thread only and works on the data module (and so the attachment) of that
// thread. It reports through the data module's message sink and never opens
// a window itself.

#include "database/DPrinc.h"
#include "engine/Registros.h"
#include "engine/Servicos.h"

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nmp::http {
class TClienteHttp;
struct TRequisicao;
}

namespace nmp::engine {

/// Integrator codes (E_INTEGRACAO.ID_IN).
enum TCodigoIntegrador : std::int32_t {
    kSemIntegrador = 0,
    kSkyHub = 1,
    kMercadoLivre = 2,
    kShopee = 3,
    kShein = 4,
    kTikTok = 5,
};

class TIntegracao {
public:
    explicit TIntegracao(db::TdmPrinc& dm);
    ~TIntegracao();
    TIntegracao(const TIntegracao&) = delete;
    TIntegracao& operator=(const TIntegracao&) = delete;

    db::TdmPrinc& dm() const { return *dm_; }

    // Profile selection.
    std::int32_t PerfilIntegracao() const { return FPerfilIntegracao; }
    void SetPerfilIntegracao(std::int32_t value);
    std::int32_t Grupo() const { return FGrupo; }
    void SetGrupo(std::int32_t value);
    const TListaPerfis& ListaPerfisGrupo() const { return FListaPerfisGrupo; }
    void SelecionaPrimeiroPerfil();
    std::string GetTipoEtiqueta() const;

    void AddLogFile(const std::string& pTexto) const;
    void AddLogThread(const std::string& pTexto) const;

    // ---- HTTP layer. Request bodies travel in 'streamReq' for POST/PUT; for
    // GET/DELETE the reply replaces it. See each routine for which statuses
    // come back as values and which raise.
    const TConfigServicos& servicos() const { return servicos_; }
    /// Maker's API with the maker token: never raises on an HTTP status.
    THttpResp HttpRequestAPI(THttpRequestMethod metodo, const std::string& uri, std::string& streamReq);
    /// The request HttpRequestAPI sends, for callers that send it on
    /// connections of their own (requests fetched ahead, in parallel).
    http::TRequisicao RequisicaoAPI(THttpRequestMethod metodo, const std::string& uri, const std::string& corpo) const;
    /// Mercado Livre with its token: 400-410 give "ERROR: <status> <body>";
    /// other error statuses raise http::ErroHttp.
    THttpResp HttpRequestML(THttpRequestMethod metodo, const std::string& uri, std::string& streamReq);
    /// SkyHub API with the account headers: 400 gives "ERROR: 400 <body>";
    /// other error statuses raise http::ErroHttp.
    THttpResp HttpRequestSkyHub(THttpRequestMethod metodo, const std::string& uri, std::string& streamReq);
    http::TRequisicao ConfigConexaoHttpShopee(THttpRequestMethod metodo) const;
    http::TRequisicao ConfigConexaoHttpSkyHub(THttpRequestMethod metodo) const;
    std::string getURLParamsAPI(const std::string& pPath) const;
    std::string getEndPoint();
    // The maker's SkyHub gateway (form posts, 5 s read time-out).
    std::string GatewayLoginSkyHub(const std::string& chave, const std::string& usuario, const std::string& senha);
    std::string GatewayAlterarSenhaSkyHub(const std::string& novaSenha);
    std::string GatewayEnviarImagemSkyHub(const std::string& jpeg);

    // ---- Tokens. Gerar... return an error text, empty on success; get...
    // return the token, renewed when needed.
    std::string GerarTokenNorvikSistemas();
    std::string GerarTokenNorvikSistemasIntegracao(std::string& pToken);
    std::string GerarTokenShopee();
    std::string GerarTokenShein();
    std::string GerarTokenTiktok();
    std::string GerarTokenML();
    std::string GerarTokenSkyHub();
    std::string getTokenShopee();
    std::string getTokenShein();
    std::string getTokenTiktok();
    std::string getTokenML();
    std::string getTokenSkyHub();
    void AddVariaveisML();
    std::string NovoTokenPerfil(const std::string& pIntegrador, const std::string& pDocumento, const std::string& pEmail);
    std::string CNPJIntegradorEmpresa();
    std::string EmailAutorizacao();
    std::string AltSenhaSkyHub(const std::string& novaSenha, const std::string& token);

    // ---- Order download and selection (members of each marketplace and their dispatchers)
    /// Asks the marketplace for the orders changed since the profile's mark,
    /// stages each one once in E_PEDIDOS, lists those found (see
    /// orders::pedidosDe) and advances the mark past what was read whole.
    void BaixarPedidosECommerce();
    void BaixarPedidosShopee();
    void BaixarPedidosShein();
    void BaixarPedidosTiktok();
    void BaixarPedidosML();
    void BaixarPedidosSkyHub();
    /// Stages the orders of one Mercado Livre search reply. False when one
    /// of them could not be read (it stays for the next download).
    bool ProcessarJSonPedidoML(const std::string& JSonOrders);
    /// Stages one SkyHub queue entry and removes it from the queue; returns
    /// its code, empty when the entry has none.
    std::string ProcessarJSonPedidoSkyHub(const std::string& JSonStrPedido);
    // Mercado Livre readers: the reply body, or "ERROR: <status> <body>".
    std::string getDadosOrderML(const std::string& IdOrder);
    std::string getDadosCompradorML(const std::string& IdComprador);
    std::string getDadosFaturamentoCompradorML(const std::string& IdOrder);
    std::string getDadosEnvioML(const std::string& IdEnvio);
    std::string getDadosFaturamentoEnvioML(const std::string& IdEnvio);
    std::string getDadosPackML(const std::string& IdPack);
    /// Opens the staged orders to write (orders::TdmPedidos::AbrirEPedidos)
    /// and hands them to the marketplace's writer: row by row for SkyHub and
    /// Mercado Livre, as one comma-separated list for the others.
    void GravarPedidosECommerce();
    /// Writes the listed Shopee orders (comma-separated numbers whose staged
    /// rows are open in fdQryEPed) into the ERP, each in one transaction with
    /// its customer, stock and staging changes; the outcome of each order
    /// goes to the row's in-memory RESULTADO.
    void GravarPedidoShopee(const std::string& pListaPedidos);
    /// Under unified stock, after orders took stock: opens a stock log row
    /// for the group with 'funcao' and, when 'lista' holds products, selects
    /// each profile of the group in turn (memo: a blank line and "Perfil: "
    /// with its description), finds its listings of those products and hands
    /// each listing with variations to 'enviar' with the log id. The profile
    /// selected before is selected again at the end, also on failure.
    void ReenviarEstoqueGrupo(const struct TListaProdutos& lista, const std::string& funcao,
                              const std::function<void(const struct TRegProd&, std::int64_t idLog)>& enviar);
    /// The stock re-send of one listing to its marketplace that the writers
    /// use under unified stock; empty while no sender is installed, and then
    /// the group's listings are found but not sent.
    std::function<void(const struct TRegProd&, std::int64_t idLog)> FEnviarEstoque;
    std::vector<std::string> SQLPedidos(const std::string& pOperacao) const;
    std::string VerificaDuplicidade(const std::string& pNumPedido, std::int32_t pPerfilIntegracao);
    /// Writes the profile's order mark and keeps FDtAlterPedVenda equal to it.
    void AvancarMarcaPedidos(const db::Timestamp& data);
    /// The orders' part of the data module this engine works with; made on
    /// first use by orders::pedidosDe, which is how callers reach it.
    struct TPedidosMotor;
    std::shared_ptr<TPedidosMotor> FPedidos;
    // ---- Customers
    /// Refreshes the ERP customers of already imported orders from the
    /// marketplace. 'pQuery' holds the orders (NUM_PEDIDO_PE, COD_CLI_PE);
    /// each order's outcome goes to its in-memory RESULTADO text, which is
    /// added when missing. Each customer is committed on its own.
    void AtualizarDadosCliente(db::MemDataSet& pQuery);
    void AtualizarDadosClienteShopee(db::MemDataSet& pQuery);
    // ---- Listing identity
    // The list types are named with 'struct' so that this header needs no
    // include of engine/RegistrosProduto.h, which callers include.
    /// Adds the current profile's variation with that marketplace id to the
    /// list: under the entry of its listing's product and padronização (a new
    /// entry when there is none), unless that entry already holds the id.
    /// Nothing happens when the profile has no such variation. The first
    /// form reads in the caller's transaction (an order being written).
    void AdicionarProdutoLista(db::Transaction& tr, struct TListaProdutos& lista, const std::string& idVariacao);
    void AdicionarProdutoLista(struct TListaProdutos& lista, const std::string& idVariacao);
    /// Fills 'destino' with the current profile's active listings that hold
    /// a variation linked to a stock item of 'origem', one entry per listing
    /// (IdECommerce, product, padronização, SKU) and one variation per stock
    /// item (IdProdItemEstoque, IdECommerce, SKU, EAN).
    void PreencheListaAtualizar(const struct TListaProdutos& origem, struct TListaProdutos& destino);
    /// The current profile's listing id for a product and padronização;
    /// failing that, the listing whose SKU is 'sku', which is then linked to
    /// them. Shopee ignores deleted listings. Empty when there is none.
    std::string BuscaCodProdutoECommerce(const std::string& sku, const std::string& produto,
                                         const std::string& padronizacao);
    /// ID_EP of the current profile's listing with that marketplace id, -1 when none.
    std::int32_t BuscaIdEProduto(const std::string& idECommerce);
    /// Marketplace id of the listing's variation of that stock item, empty when none.
    std::string BuscaCodVariacaoECommerce(std::int32_t idEProduto, std::int32_t idProdItemEstoque);

    // ---- ERP stock movements
    // All run inside the caller's transaction on fdConKVR (an order being
    // written): they commit nothing and a failure rolls back with it.
    /// Takes a quantity (truncated to a whole number) out of free stock for
    /// an order and appends where it came from to 'lista': first in, first
    /// out over entry movements in movement mode, one exit on 'codEstoque'
    /// in balance mode.
    void MovimentacaoEstoque(db::Transaction& tr, double qtde, std::int32_t codEstoque, const std::string& pedido,
                             const std::string& produto, const std::string& padronizacao, const std::string& marca,
                             const std::string& tamanho, const std::string& idModel, TListaItemOrigem& lista);
    void SaidaPorDocumento(db::Transaction& tr, const std::string& pedido, const std::string& produto,
                           const std::string& padronizacao, const std::string& marca, const std::string& tamanho,
                           const std::string& idModel, double qtde, TListaItemOrigem& lista);
    void InserirMovEstoque(db::Transaction& tr, double qtde, std::int32_t codEntrada, const std::string& pedido,
                           const std::string& produto, const std::string& padronizacao, const std::string& marca,
                           const std::string& tamanho, const std::string& idModel, TListaItemOrigem& lista);
    /// After reservations were given back (catalogue::TEstoque::EstornarReservas,
    /// committed), re-sends the stock of the listings of 'lista' as
    /// ReenviarEstoqueGrupo does, with the stock log "ESTORNAR_ESTOQUE"; a
    /// profile outside any group re-sends its own listings. Nothing happens
    /// for an empty list.
    void EstornarEstoque(const struct TListaProdutos& lista,
                         const std::function<void(const struct TRegProd&, std::int64_t idLog)>& enviar);
    // ---- end of ERP stock movements

    /// The dispatch rule of every operation: the member for the profile's
    /// integrator, indexed by code 1 to 5; a null entry means the operation
    /// does not exist for that marketplace. Code 0 does nothing.
    template <class... Params, class... Args>
    void despachar(const std::array<void (TIntegracao::*)(Params...), 5>& membros, Args&&... args)
    {
        if (FIntegrador < kSkyHub || FIntegrador > kTikTok) return;
        auto membro = membros[std::size_t(FIntegrador - 1)];
        if (membro) (this->*membro)(std::forward<Args>(args)...);
    }
    /// The member of an operation that a marketplace offers and that has
    /// nothing to do there.
    template <class... Params>
    void SemOperacao(Params...) {}

    // Settings of the selected profile (creation values as listed).
    std::string FAccessToken;
    std::string FAccessTokenNorvik;
    TDataHora FExpiresAccessTokenNorvik;
    TDataHora FExpiresTokenShopee;
    TDataHora FExpiresTokenML;
    std::int32_t FPerfilIntegracao = 0;
    std::int32_t FIntegrador = 0;
    std::int32_t FFilialPedido = 0;
    std::int32_t FIdPrazoPadrao = 0;
    std::int32_t FIdTabPrecosPadrao = 0;
    std::int32_t FIdTranspPadrao = 0;
    std::int32_t FNiveisEnvioProd = 0;
    std::int32_t FIdRepresPadrao = 0;
    std::string FSellerIdMercadoLivre;
    bool FAnuncioComTamanhoML = false;
    std::string FIdGuiaTamanhoEcommerce;
    std::string FTokenAcesso;
    std::string FSenhaAcesso;
    TDataHora FDtAlterPedVenda;
    TDataHora FDtUltSincProduto;
    TDataHora FDtUltSincPagamento;
    std::string FConta;
    bool FProdEstoqueMov = false;
    bool FThread = false;
    std::string FLogistic;
    TDataHora FDtUltSincDevolucoes;
    std::string FDesctoNaoDestacNFPedido = "N";
    std::int32_t FGrupo = 0;
    TListaPerfis FListaPerfisGrupo;
    std::int32_t FIncEstoquePadrao = 0;
    bool FEstoqueUnificado = false;
    TDataHora FDtAlterPedVendaCanc;
    std::string FDocumentoAcesso;
    std::int32_t FTipoFretePadrao = 0;
    std::string FTipoEtiqueta;
    TDataHora FUltimaExecDevol;
    std::string FEnviarNFe = "S";
    std::string FArmazem;
    std::string FNomeIntermediador;
    std::string FCNPJIntermediador;

private:
    void limparPerfil();
    void avisar(const std::string& mensagem) const;
    void logAmbos(const std::string& texto) const;
    http::TClienteHttp& cliente(std::unique_ptr<http::TClienteHttp>& c);
    std::string tokenMarketplace(TCodigoIntegrador integrador);
    std::string requisicaoTokenNorvik(const std::string& clientId, const std::string& segredo,
                                      const std::string& documento, std::string& token, TDataHora* expira,
                                      const std::string& prefixoErro, bool registrar);
    std::string postServicoIntegracao(const std::string& caminho, const std::string& token,
                                      const std::vector<std::pair<std::string, std::string>>& campos);
    std::string renovarOuFalhar(const std::string& nome, const std::string& erro, bool sempreLancar);

    db::TdmPrinc* dm_;
    TConfigServicos servicos_;
    // One client per party, so that connections are reused within the engine.
    std::unique_ptr<http::TClienteHttp> clienteApi_, clienteML_, clienteSkyHub_, clienteGateway_;
};

/// Shows a reply in a log without the secrets it may carry: the values of
/// keys that look like tokens, secrets or passwords become "***".
std::string mascararSegredos(const std::string& texto);

/// "major.minor.release" of the program, as sent to the maker's API.
std::string versaoPrograma();

/// Text of the profile query; the unified-stock variant reads the group's send level.
std::string sqlPerfilIntegracao(bool estoqueUnificado);

}  // namespace nmp::engine
