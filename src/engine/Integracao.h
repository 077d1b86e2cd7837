#pragma once
// The integration engine: the selected integration profile (one seller
// account on one marketplace) as an immutable value, the adapter of its
// marketplace, the dispatchers of the operations and the run state (tokens
// of the maker's API, marks being advanced). The work of each operation
// lives in the marketplace's adapter (src/marketplaces) and in the ERP-side
// pipelines (src/orders, src/catalogue).
//
// Lifetime: a screen creates its engine when it opens and drops it when it
// closes; the synchronisation thread owns one. An engine is used by one
// thread only and works on the data module (and so the attachment) of that
// thread. It reports through the data module's message sink and never opens
// a window itself.

#include "catalogue/core/RegistrosProduto.h"
#include "database/DPrinc.h"
#include "engine/Adaptador.h"
#include "engine/Perfil.h"
#include "engine/Registros.h"
#include "engine/Servicos.h"
#include "engine/http/Repeticao.h"
#include "platform/Json.h"
#include "platform/Resultado.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace nmp::http {
class TBuscaParalela;
class TClienteHttp;
struct TRequisicao;
}  // namespace nmp::http

namespace nmp::catalogue {
class TSincEstoque;
class TSelecaoEstoque;
class TImagens;
}  // namespace nmp::catalogue

namespace nmp::orders {
class TdmPedidos;
struct TDestinoPedidos;
}

namespace nmp::engine {

/// A marketplace token as an adapter keeps it: the value and when it is due.
struct TTokenMarketplace {
    std::string Valor;
    TDataHora Expira = db::Timestamp::parse("2000-01-01 00:00:00");
    /// Takes the token for due: the next request asks for a new one (a
    /// token the marketplace refused).
    void Expirar() { Expira = db::Timestamp::now().addSeconds(-1); }
};

/// The remote parties an engine keeps one connection to each.
enum class TParteHttp { Api, MercadoLivre, SkyHub, GatewaySkyHub };

class TIntegracao {
public:
    explicit TIntegracao(db::TdmPrinc& dm);
    ~TIntegracao();
    TIntegracao(const TIntegracao&) = delete;
    TIntegracao& operator=(const TIntegracao&) = delete;

    db::TdmPrinc& dm() const { return *dm_; }
    const TConfigServicos& servicos() const { return servicos_; }

    // ---- Profile selection
    std::int32_t PerfilIntegracao() const { return perfil_.Id; }
    /// Reads the profile and its marketplace's rules, reports each missing
    /// setting and makes the marketplace's adapter. Selecting another
    /// profile forgets the tokens; selecting the same one keeps them.
    void SetPerfilIntegracao(std::int32_t value);
    /// Selects a profile value the caller already holds, without reading
    /// or reporting anything.
    void SelecionarPerfil(TPerfilIntegracao valor);
    const TPerfilIntegracao& Perfil() const { return perfil_; }
    std::int32_t Integrador() const { return perfil_.Integrador; }
    /// The adapter of the profile's marketplace; null when it has none.
    TAdaptadorMarketplace* Adaptador() const { return adaptador_.get(); }
    std::int32_t Grupo() const { return grupo_; }
    void SetGrupo(std::int32_t value);
    const TListaPerfis& ListaPerfisGrupo() const { return listaPerfisGrupo_; }
    void SelecionaPrimeiroPerfil();
    std::string GetTipoEtiqueta() const;

    // ---- Run state
    /// Set on the synchronisation thread's engine: messages go to its log.
    bool Thread() const { return thread_; }
    void SetThread(bool valor) { thread_ = valor; }
    /// The ERP takes stock out by document (PROD_ESTOQUE_MOV).
    bool EstoqueMovimentado() const { return estoqueMovimentado_; }
    void SetEstoqueMovimentado(bool valor) { estoqueMovimentado_ = valor; }
    /// The profile's marks as the operations of this run left them.
    const TMarcasPerfil& Marcas() const { return marcas_; }
    /// Writes the profile's order mark and keeps Marcas().Pedidos equal to it.
    void AvancarMarcaPedidos(const db::Timestamp& data);
    /// The orders' part of the data module this engine stages into and
    /// writes from, so a screen reads there what its engine's download found.
    orders::TdmPedidos& Pedidos();
    /// The stock re-send of one listing to its marketplace under unified
    /// stock; while none is installed the group's listings are found but
    /// not sent.
    using TEnviarEstoque = std::function<void(const catalogue::TRegProd&, std::int64_t idLog)>;
    void SetEnviarEstoque(TEnviarEstoque enviar) { enviarEstoque_ = std::move(enviar); }
    const TEnviarEstoque& EnviarEstoque() const { return enviarEstoque_; }

    void AddLogFile(const std::string& pTexto) const;
    void AddLogThread(const std::string& pTexto) const;
    /// Both logs.
    void AddLogAmbos(const std::string& pTexto) const;
    /// A warning, through the sink (which decides whether it becomes a box,
    /// a queued notice or a log line).
    void Avisar(const std::string& titulo, const std::string& texto) const;

    // ---- HTTP layer. Request bodies travel in 'streamReq' for POST/PUT; for
    // GET/DELETE the reply replaces it.
    /// Maker's API with the maker token: never raises on an HTTP status.
    THttpResp HttpRequestAPI(THttpRequestMethod metodo, const std::string& uri, std::string& streamReq,
                             TEfeito efeito = TEfeito::Leitura);
    /// The request HttpRequestAPI sends, for callers that send it on
    /// connections of their own (requests fetched ahead, in parallel).
    http::TRequisicao RequisicaoAPI(THttpRequestMethod metodo, const std::string& uri, const std::string& corpo,
                                    TEfeito efeito = TEfeito::Leitura) const;
    /// A request to a marketplace's own API on that party's connection: an
    /// error status for which 'recusaComoTexto' holds gives "ERROR: <status>
    /// <body>" in RespStr; any other error status raises http::ErroHttp.
    THttpResp HttpRequestMarketplace(TParteHttp parte, THttpRequestMethod metodo, http::TRequisicao req,
                                     std::string& streamReq, const std::function<bool(long)>& recusaComoTexto);
    /// The JSON request preset of the marketplaces' own APIs.
    http::TRequisicao ConfigConexaoHttpShopee(THttpRequestMethod metodo) const;
    std::string getURLParamsAPI(const std::string& pPath) const;
    /// The profile marketplace's own API base (adapter), empty for the gateway's.
    std::string getEndPoint();
    /// The engine's connection to a remote party, made on first use.
    http::TClienteHttp& Cliente(TParteHttp parte);
    /// Sends on a party's connection under the retry policy of the
    /// deployment settings ([REPETICAO]), at the pace of this account.
    http::TResposta EnviarComRepeticao(TParteHttp parte, const http::TRequisicao& req);
    const http::TPoliticaRepeticao& PoliticaRepeticao() const { return politica_; }
    /// A download step (a page, a window) tried again under the same policy:
    /// see http::repetirPasso.
    bool RepetirPasso(int& falhas) const;
    /// Requests sent 'concorrencia' at a time, each worker on a connection
    /// of its own, every request under the same retry policy and pacing.
    std::unique_ptr<http::TBuscaParalela> BuscaParalela(int concorrencia);

    // ---- Tokens of the maker's services. Gerar... give the token or the
    // failure with its text (TResultado): a reply without a usable token is
    // a failure, whatever text it carries.
    /// The maker's API token of the profile (TokenNorvik()); a failure clears it.
    TResultado<void> GerarTokenNorvikSistemas();
    /// The program-level token of the set-up services; no field changes.
    TResultado<std::string> GerarTokenNorvikSistemasIntegracao();
    const std::string& TokenNorvik() const { return accessTokenNorvik_; }
    const TDataHora& ExpiraTokenNorvik() const { return expiresAccessTokenNorvik_; }
    /// Whether the maker's token is missing or past its expiry.
    bool TokenNorvikVencido() const;
    /// Forgets the maker's token (the next request asks for a new one).
    void EsquecerTokenNorvik();
    /// The marketplace token the maker hands out for the profile: the reply
    /// of "sistema/accesstoken" goes to 'ler' when it says success.
    struct TPedidoToken {
        /// Mercado Livre's way: the maker token renewed only when due (then
        /// 'aposTokenNorvik' runs), JSON headers, transport failures raised.
        bool estiloML = false;
        std::string registroAntes;             // log line before anything is asked
        std::function<void()> aposTokenNorvik;
        /// Takes the token out of the reply (exigirTexto and its kin); throws
        /// when a key is absent, null or of another type.
        std::function<void(const Json&)> ler;
    };
    TResultado<void> TokenMarketplace(const TPedidoToken& pedido);
    /// 'token' when 'r' succeeded. Otherwise the failure is raised as
    /// ErroToken ("Perfil N: " + its text) when 'sempreLancar' or on a
    /// screen's engine, and logged with an empty token on the thread's.
    std::string TokenOuFalha(const std::string& nome, const TResultado<void>& r, bool sempreLancar,
                             const std::string& token) const;
    /// 't' while it and the maker's token are valid; otherwise 'gerar' asks
    /// for a new one and TokenOuFalha decides what a failure does.
    std::string TokenValido(const TTokenMarketplace& t, const std::string& nome, bool sempreLancar,
                            const std::function<TResultado<void>()>& gerar) const;
    std::string NovoTokenPerfil(const std::string& pIntegrador, const std::string& pDocumento, const std::string& pEmail);
    std::string CNPJIntegradorEmpresa();
    std::string EmailAutorizacao();
    /// The maker's support session (form post to "login/validatec"): true
    /// with its pid when the maker accepts the program's service password.
    bool ValidarTecNorvikADM(std::string& pID);

    // ---- Dispatchers: the member of the profile's marketplace, nothing
    // when the profile has no marketplace or the marketplace lacks it.
    /// Asks the marketplace for the orders changed since the profile's mark,
    /// stages each one once in E_PEDIDOS, lists those found (Pedidos()) and
    /// advances the mark past what was read whole.
    /// False when some window or page could not be read (its reason in
    /// MotivoDownloadIncompleto(); the mark stayed before it).
    bool BaixarPedidosECommerce();
    /// What a download records when it gives up before reading everything.
    void DownloadIncompleto(const std::string& motivo);
    const std::string& MotivoDownloadIncompleto() const { return motivoDownload_; }
    /// Opens the staged orders to write (orders::TdmPedidos::AbrirEPedidos),
    /// hands them to the marketplace's writer and, under unified stock,
    /// re-sends the stock of the listings the orders took to the group.
    void GravarPedidosECommerce();
    /// Refreshes the ERP customers of already imported orders from the
    /// marketplace. 'pQuery' holds the orders (NUM_PEDIDO_PE, COD_CLI_PE);
    /// each order's outcome goes to its in-memory RESULTADO text.
    void AtualizarDadosCliente(db::MemDataSet& pQuery);
    std::vector<std::string> SQLPedidos(const std::string& pOperacao) const;
    /// The ERP defaults of the selected profile for the order pipeline, with
    /// the marketplace's word for the sales order's user and audit entries.
    orders::TDestinoPedidos DestinoPedidos(const std::string& marketplace) const;
    std::string VerificaDuplicidade(const std::string& pNumPedido, std::int32_t pPerfilIntegracao);

    // ---- Stock of a profile group
    /// Under unified stock, after orders took stock: opens a stock log row
    /// for the group with 'funcao' and, when 'lista' holds products, selects
    /// each profile of the group in turn (memo: a blank line and "Perfil: "
    /// with its description), finds its listings of those products and hands
    /// each listing with variations to 'enviar' with the log id. The profile
    /// selected before is selected again at the end, also on failure.
    void ReenviarEstoqueGrupo(const catalogue::TListaProdutos& lista, const std::string& funcao,
                              const TEnviarEstoque& enviar);
    /// After reservations were given back (catalogue::TEstoque::EstornarReservas,
    /// committed), re-sends the stock of the listings of 'lista' as
    /// ReenviarEstoqueGrupo does, with the stock log "ESTORNAR_ESTOQUE"; a
    /// profile outside any group re-sends its own listings. Nothing happens
    /// for an empty list.
    void EstornarEstoque(const catalogue::TListaProdutos& lista, const TEnviarEstoque& enviar);
    /// The current profile's listings holding a variation linked to a stock
    /// item of 'origem' (catalogue::TIdentidade::PreencheListaAtualizar).
    void PreencheListaAtualizar(const catalogue::TListaProdutos& origem, catalogue::TListaProdutos& destino);
    /// The current profile's listing id for a product and padronização
    /// (catalogue::TIdentidade::BuscaCodProdutoECommerce with the
    /// marketplace's rule for deleted listings).
    std::string BuscaCodProdutoECommerce(const std::string& sku, const std::string& produto,
                                         const std::string& padronizacao);

    // ---- Listings and stock
    /// The stock of one listing of the current profile to its marketplace
    /// (the marketplace's AtualizarEstoque member), with the run's stock log
    /// id: one log line per variation sent.
    void AtualizarEstoqueECommerce(const catalogue::TRegProd& vProd, std::int64_t pIdLog);
    /// The same for several listings of the current profile: the quantities
    /// are computed and logged in listing order, the requests go
    /// [SERVICOS] CONCORRENCIA_ESTOQUE at a time on connections of their
    /// own, and each listing's lines are written in listing order.
    void AtualizarEstoqueECommerce(const catalogue::TListaProdutos& lista, std::int64_t pIdLog);
    /// Re-sends the stock of every active listing of the group's profiles
    /// (or of 'pPerfil' alone; 0 = all) and, when given, of one product and
    /// padronização. False, with nothing done, when stock is not unified.
    bool AtualizarEstoque(std::int32_t pGrupo, std::int32_t pPerfil, const std::string& pProduto,
                          const std::string& pPadron);
    /// The operator's send of the marked rows of 'selecao': 0 full (publish,
    /// and without unified stock reserve what was sent), 1 stock only,
    /// 2 EANs only. False when the operator's rows or answers stopped it.
    bool EnviarProdutosEstoque(catalogue::TSelecaoEstoque& selecao, int pEnvioDados);
    /// Listings whose send or stock request failed since the last
    /// EnviarProdutosEstoque or AtualizarEstoque began.
    int FalhasEnvio() const { return falhasEnvio_; }
    /// The send step of one listing built by the listing builders: publish
    /// it to the profile's marketplace and, when accepted, keep its
    /// reservation lines in 'reserva'.
    void EnviarListagem(catalogue::TRegProd& prod, catalogue::TListaItemPedvenda& reserva);
    /// The images of a product and padronização for the current profile:
    /// the recorded ones, or the catalogue's uploaded now (and recorded).
    catalogue::TListaImagens MontarListaImagens(const std::string& produto, const std::string& padronizacao);
    /// The record of uploaded images, opened for the current profile.
    catalogue::TImagens& Imagens();
    /// A picture upload to the gateway's "produto/imagem/upload" (one file
    /// part, and "image_type" when 'tipoImagem' is not empty) under the
    /// retry policy: the reference 'ler' takes from the answer, "ERRO" for
    /// an empty answer, empty otherwise; a failure is shown in an error box.
    /// 'registrar' writes the answer to the application log.
    std::string EnviarImagemGateway(const std::string& prod, const std::string& padron, const std::string& tipoImagem,
                                    const std::string& conteudo, const std::function<std::string(const Json&)>& ler,
                                    bool registrar);

    // ---- Invoices, tracking and labels: dispatchers to the adapter of the
    // profile's marketplace (nothing for a marketplace without the
    // operation). 'pQuery' holds the staged rows the operation's selection
    // chose (AbrirPedidosPosVenda); outcomes go to RESULTADO or the thread log.
    /// The profile's staged rows that SQLPedidos selects for an operation
    /// ("Enviar Dados NFe", "Gerar Rastreio", ...), optionally only one
    /// marketplace order.
    db::MemDataSet AbrirPedidosPosVenda(const std::string& pOperacao, const std::string& pPedido = {});
    void EnviarNFeECommerce(db::MemDataSet& pQuery);
    /// 'cdsImportarNFe' as fulfilment::PesquisarPedidosImportarDadosNFe fills it.
    void ImportarDadosNFeECommerce(db::MemDataSet& cdsImportarNFe);
    void GerarRastreioECommerce(db::MemDataSet& pQuery);
    void AtualizarRastreioECommerce(db::MemDataSet& pQuery);
    void AgendarEnvioEcommerce(db::MemDataSet& pQuery);
    void SalvarEtiquetasECommerce(db::MemDataSet& pQuery);
    /// Clears the labels of every row (any marketplace).
    void LimparEtiqueta(db::MemDataSet& pQuery);
    std::string ListaCanaisTransporte();
    std::string ListaArmazem();
    std::string GetShopInfoEcommerce();
    /// How long the thermal-label converter may take ([ETIQUETAS]
    /// TEMPO_CONVERSOR_S of the deployment settings, default 60 s).
    int TempoConversorSegundos() const;

private:
    struct TTokenNorvik {
        std::string valor;
        db::Timestamp expira;
    };
    TResultado<TTokenNorvik> requisicaoTokenNorvik(const std::string& clientId, const std::string& segredo,
                                                   const std::string& documento, const std::string& prefixoErro,
                                                   bool registrar);
    std::string postServicoIntegracao(const std::string& caminho, const std::string& token,
                                      const std::vector<std::pair<std::string, std::string>>& campos);

    db::TdmPrinc* dm_;
    TConfigServicos servicos_;
    TPerfilIntegracao perfil_;
    std::unique_ptr<TAdaptadorMarketplace> adaptador_;
    std::int32_t grupo_ = 0;
    TListaPerfis listaPerfisGrupo_;
    bool thread_ = false;
    bool estoqueMovimentado_ = false;
    TMarcasPerfil marcas_;
    std::string accessTokenNorvik_;
    TDataHora expiresAccessTokenNorvik_;
    std::unique_ptr<orders::TdmPedidos> pedidos_;
    TEnviarEstoque enviarEstoque_;
    // The stock run in progress (its statements and log id) and its failures.
    std::unique_ptr<catalogue::TSincEstoque> sincEstoque_;
    std::int64_t idLogSinc_ = -1;
    int falhasEnvio_ = 0;
    std::unique_ptr<catalogue::TImagens> imagens_;
    std::string motivoDownload_;
    // One client per party, so that connections are reused within the engine.
    std::unique_ptr<http::TClienteHttp> clientes_[4];
    http::TPoliticaRepeticao politica_;
    http::TRitmoConta ritmo_;
};

/// Shows a reply in a log without the secrets it may carry: the values of
/// keys that look like tokens, secrets or passwords become "***".
std::string mascararSegredos(const std::string& texto);

/// "major.minor.release" of the program, as sent to the maker's API.
std::string versaoPrograma();

/// A token failure raised to the operation: "Perfil N: " + the failure's text.
class ErroToken : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The text of a key a reply must carry as a non-empty string (a token, a
/// date, a message). Absent, null, another type or empty fails the reply:
/// std::runtime_error naming the key.
std::string exigirTexto(const Json& j, const char* chave);
/// A whole number a reply must carry (a JSON integer, or a text of digits).
std::int64_t exigirInteiro(const Json& j, const char* chave);
/// Whether "success" says "true" (true or "true"); absent, null or another
/// type fails the reply as exigirTexto does.
bool sucessoJson(const Json& j);

/// "yyyy-MM-dd HH:mm:ss" in UTC as local time (the expiry the maker sends).
db::Timestamp utcParaLocal(const std::string& texto);

/// The retry policy of the deployment settings: [REPETICAO] TENTATIVAS,
/// ESPERA_INICIAL_MS, ESPERA_MAXIMA_MS (the defaults where absent). A value
/// that is not a whole number in its range raises, naming the key.
http::TPoliticaRepeticao lerPoliticaRepeticao(const db::TImplantacao& imp);

/// Whether a date-time is empty or already past.
bool expirado(const TDataHora& quando);

}  // namespace nmp::engine
