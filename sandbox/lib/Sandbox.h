#pragma once
// Stand-ins for the remote parties of NorvikMP, served on loopback: the
// maker's API (tokens, profile set-up, marketplace gateway), the maker's
// SkyHub gateway, the maker's services sign-in, the Mercado Livre, Mercado
// Pago and SkyHub APIs (as far as their authorisation goes) and the ERP's
// access server. One plain HTTP port and one HTTPS port serve every route;
// the parties are told apart by path (see sandbox/README.md).
//
// Tests start it in-process:
//
//     Sandbox sb(config);
//     sb.start();                     // ephemeral ports on 127.0.0.1
//     ... curl against sb.httpsUrl() with CAINFO = sb.caFile() ...
//     sb.requests(); sb.fault(...); sb.stop();
//
// Lifetime: start() makes a fresh CA and server certificate and writes the
// CA's PEM to caFile(); stop() (also run by the destructor) closes every
// connection and removes a CA file that the sandbox named itself. Every
// public method is thread-safe. Route handlers run on connection threads
// with the state lock held, so inside a handler state() may be used freely;
// elsewhere take lock() first.

#include "HttpServer.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nmp::sandbox {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

/// Path prefixes of the parties whose real paths would collide at the root.
inline constexpr std::string_view kMercadoLivrePrefix = "/ml";
inline constexpr std::string_view kMercadoPagoPrefix = "/mercadopago";
inline constexpr std::string_view kSkyHubApiPrefix = "/skyhub-api";
inline constexpr std::string_view kGatewayPrefix = "/norvikmp/index.php/";
inline constexpr std::string_view kControlPrefix = "/_sandbox/";

/// Everything the sandbox needs that a real installation would keep secret.
/// No value has a default that works: a deployment or a test supplies them.
struct SandboxConfig {
    std::string host = "127.0.0.1";
    int port = 0;     ///< plain HTTP; 0 picks a free port
    int tlsPort = 0;  ///< HTTPS; 0 picks a free port, negative: no HTTPS
    /// Where the CA's PEM goes; empty: a temporary file removed at stop().
    std::filesystem::path caFile{};
    /// The server certificate names "localhost" only in its subject's CN.
    bool certificadoSomenteNomeComum = false;

    std::string servicePassword{};           ///< "senha" of login/validatec
    std::string partnerId{};                 ///< "pid" answered by login/validatec
    std::string programClientId{};           ///< program-level client of auth/token
    std::string programClientSecret{};
    std::string companyName{};               ///< expected "empresa"; empty: any
    std::string accessBasicUser = "kvr";   ///< access server's HTTP Basic user
    std::string accessBasicPassword{};
    std::vector<std::uint8_t> keyTable{};    ///< 4096 bytes; empty: access server answers 503

    std::string skyhubManagerKey{};          ///< "key" of the gateway login; x-accountmanager-key
    std::string skyhubUser = "norvik";
    std::string skyhubPassword;            ///< gateway password (changed by alterarSenha)
    std::string skyhubEmail{};               ///< X-User-Email of the SkyHub API
    std::string skyhubApiKey{};              ///< x-Api-Key of the SkyHub API

    std::chrono::seconds makerTokenLife{3600};
    std::chrono::seconds marketplaceTokenLife{4 * 3600};

    /// Loaded into the state at start() and by reset(): same format as load().
    Json initialState = Json::object();

    /// The settings of an installation folder: "Implantacao.ini" (shared
    /// secrets and the [SANDBOX] section) and, for the access server's
    /// database list, "norvikmp.ini". Throws std::runtime_error with the
    /// offending key on a malformed value.
    static SandboxConfig fromInstallation(const std::filesystem::path& folder);
};

enum class FaultKind {
    None,       ///< only latency and/or status
    Drop,       ///< close the connection without a reply
    EmptyBody,  ///< the status (200 unless given) with an empty body
    NonJson,    ///< the status (200 unless given) with a body that is not JSON
    DropReply,  ///< do what the request asks, then close the connection without the reply
};

/// A deliberate misbehaviour for requests whose path matches.
struct Fault {
    std::string path{};      ///< exact decoded path, or a prefix when 'prefix'
    bool prefix = false;
    std::string method{};    ///< empty: any method
    int times = -1;        ///< how many of the next matching requests; negative: always
    int latencyMs = 0;     ///< delay before answering (or before the other effect)
    int status = 0;        ///< 0: no status fault
    int retryAfter = 1;    ///< seconds, sent as "Retry-After" with 429
    FaultKind kind = FaultKind::None;
    std::optional<std::string> body{};  ///< replaces the generated body

    Json toJson() const;
    /// Throws std::invalid_argument on an unknown kind or a status outside
    /// 400-410, 429, 500-504.
    static Fault fromJson(const Json& j);
};

struct RecordedRequest {
    std::uint64_t seq = 0;
    std::string method{}, target{}, path{}, query{};
    HeaderList headers{};
    std::string body{};
    bool tls = false;
    std::uint64_t connection = 0;  ///< the server's number of the connection that carried it

    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    std::string queryValue(std::string_view key) const;
    std::string formValue(std::string_view key) const;
    Json toJson() const;
};

/// A client of the maker's auth/token: a profile (integrator 1-5) or the
/// program itself.
struct Client {
    std::string id{}, secret{};
    std::string document = "*";  ///< "*" or empty: any client_document
    int integrator = 0;          ///< 1 SkyHub, 2 Mercado Livre, 3 Shopee, 4 Shein, 5 TikTok
    std::string sellerId{};        ///< Mercado Livre seller id
    std::string company{};
    bool program = false;
    bool blocked = false;

    Json toJson() const;
    static Client fromJson(const Json& j);
};

enum class TokenKind { Maker, Program, Marketplace, SkyHubGateway };

struct Token {
    std::string value{};
    TokenKind kind = TokenKind::Maker;
    std::string clientId{};
    int integrator = 0;
    Clock::time_point expires{};
};

/// Mutable state of the services. Guarded by Sandbox::lock().
struct SandboxState {
    std::map<std::string, Client> clients;
    std::map<std::string, Token> tokens;
    std::map<std::string, std::string> marketplaceToken;  ///< client id → current token
    Json company = Json::object();       ///< "name", "cnpjs", "integradores"
    Json accessCompanies = Json::array();  ///< ListDatabases reply, plain
    Json accessUsers = Json::array();    ///< [{"username","password"}]; empty: any user
    Json versions = Json::object();      ///< program → published version
    Json collections = Json::object();   ///< name → array, for the features' data
    std::string skyhubPassword;
    std::map<std::string, std::string> images;  ///< gateway image file name → bytes

    /// The array of a collection, created empty on first use.
    Json& collection(const std::string& name);
};

class Sandbox;

/// One request as a route handler sees it.
struct Exchange {
    const HttpRequest& req;
    HttpResponse& res;
    Sandbox& sb;
    std::map<std::string, std::string> params;  ///< ":name" segments of the route
    const Client* client = nullptr;             ///< caller, on routes that authenticate one
    const Token* token = nullptr;

    void json(int status, const Json& body);
};
using RouteHandler = std::function<void(Exchange&)>;

class Sandbox {
public:
    explicit Sandbox(SandboxConfig config = {});
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    void start();
    void stop();
    bool running() const;

    int port() const;
    int tlsPort() const;
    std::string url() const;       ///< "http://127.0.0.1:PORT"
    std::string httpsUrl() const;  ///< "https://127.0.0.1:PORT", empty without HTTPS
    std::filesystem::path caFile() const;
    /// Base addresses of every party (keys as in the [SANDBOX] write-back).
    Json addresses() const;
    /// Writes the addresses into [SANDBOX] of the installation's deployment
    /// settings, where the program looks for them when [SERVICOS] has none.
    void gravarEnderecos(const std::filesystem::path& pastaInstalacao) const;

    // Recording (control requests under /_sandbox/ are not recorded).
    std::vector<RecordedRequest> requests() const;
    void clearRequests();

    // Faults; the first matching fault in insertion order applies.
    void fault(Fault f);
    void clearFaults();
    std::vector<Fault> faults() const;

    // The services' clock, for token expiry: the system clock plus an offset.
    void setClockOffset(std::chrono::seconds offset);
    std::chrono::seconds clockOffset() const;
    Clock::time_point now() const;
    /// Every token issued so far expires now.
    void expireTokens();

    /// Merges a state document (format in sandbox/README.md): clients are
    /// added or replaced by "client_id", collections replaced by name, other
    /// sections replaced when present. Throws std::invalid_argument.
    void load(const Json& state);
    Json dumpState() const;
    /// Back to the configuration: state, tokens, faults, records and clock.
    void reset();

    std::unique_lock<std::recursive_mutex> lock() const;
    SandboxState& state();  ///< only under lock() or inside a handler

    /// Issues a token as the services would (tests that need one directly).
    std::string issueToken(TokenKind kind, const std::string& clientId, std::chrono::seconds life);
    /// The token if it exists, is of one of 'kinds' and has not expired.
    /// The pointer stays valid only while the state lock is held.
    const Token* validToken(const std::string& value, std::initializer_list<TokenKind> kinds);

    Json collection(const std::string& name) const;
    void setCollection(const std::string& name, Json items);
    void append(const std::string& name, Json item);

    /// Routes: 'method' "" or "*" for any; 'pattern' segments may be
    /// ":name" (captured in Exchange::params) and a final "*" matches the
    /// rest. A later route wins over an earlier one that matches too.
    void route(const std::string& method, const std::string& pattern, RouteHandler handler);
    /// A resource of the marketplace gateway ("pedido", "produto/:id"):
    /// the maker token in "Authorization: Bearer" is checked first and the
    /// handler gets the profile in Exchange::client.
    void gatewayRoute(const std::string& method, const std::string& resource, RouteHandler handler);
    /// A path of the Mercado Livre API (e.g. "/orders/search", without the
    /// prefix); the Mercado Livre token is checked first.
    void mercadoLivreRoute(const std::string& method, const std::string& path, RouteHandler handler);
    void mercadoPagoRoute(const std::string& method, const std::string& path, RouteHandler handler);
    /// A path of the SkyHub API; the account headers are checked first.
    void skyHubRoute(const std::string& method, const std::string& path, RouteHandler handler);

    /// An access-server reply: enciphered with a random start index.
    std::string encipher(std::string_view plain) const;

    const SandboxConfig& config() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

/// The services of this stage; start() calls it once.
void registerServices(Sandbox& sb);
/// Gateway resources of the features (one file each), called by registerServices.
void registerClientes(Sandbox& sb);
void registerPedidos(Sandbox& sb);
/// Shopee items with their grid, models and stock; picture uploads (ServicesProdutos.cpp).
void registerProdutos(Sandbox& sb);
/// The stock requests of the five marketplaces (ServicesEstoque.cpp).
void registerEstoque(Sandbox& sb);
/// Gateway resources of invoices, tracking and labels (ServicesEnvio.cpp).
void registerEnvio(Sandbox& sb);
/// Invoices, tracking and labels of Shein, TikTok Shop and Mercado Livre
/// (ServicesEnvioOutros.cpp), called by registerServices after registerEnvio.
void registerEnvioOutros(Sandbox& sb);
/// The Shein and TikTok handlers of the gateway resources Shopee shares
/// ("notafiscal/upload", "pedido/etiqueta", "pedido/agendar_envio").
void servicoEnvioShein(Exchange& ex, const std::string& recurso);
void servicoEnvioTiktok(Exchange& ex, const std::string& recurso);
/// The status element of a Shein order of "envio_shein" (its status moved
/// on by "proximos_status"), for the status refresh; false when unknown.
bool statusEnvioShein(Exchange& ex, const std::string& numero, Json& saida);
/// The numbers of a comma-separated order list, blanks trimmed, empty ones left out.
std::vector<std::string> separarNumeros(const std::string& lista);
/// A zip archive holding the entries in the given order (label files).
std::string zipEtiqueta(const std::vector<std::pair<std::string, std::string>>& entradas);
/// A one-page PDF label (A6) with black bars and the tracking code.
std::string pdfEtiqueta(const std::string& rastreio);
/// The demo installation's marketplace orders, as a state document with
/// their collections, dated around 'agora'.
Json pedidosDemonstracao(Clock::time_point agora);

/// Upper-case hexadecimal MD5 digest, as the invitation request sends it.
std::string md5Upper(std::string_view text);

/// "yyyy-mm-dd hh:mm:ss" in UTC.
std::string utcText(Clock::time_point t);

// --- Shopee order details and payment settlements ------------------------------

/// Gateway resources "pedido/detalhe" and "pagamento/detalhe" (collections
/// "detalhes_shopee" and "pagamentos_shopee"); called by registerPedidos.
void registerPedidosDetalhe(Sandbox& sb);

/// One line of a Shopee order, for fixtures of both collections. Ids made of
/// digits are served as JSON numbers, as Shopee sends them; an empty model id
/// is served as 0 (an item without variations).
struct ItemShopee {
    std::string itemId{}, itemSku{}, modelId{}, modelSku{};
    int qtde = 1;
    double preco = 0;          ///< unit price the buyer pays
    double precoOriginal = 0;  ///< unit list price; 0: the same as preco
};

/// The amounts that an order's detail and its settlement must agree on.
/// Fees are shares of the goods' value after the seller's voucher, rounded
/// to cents.
struct ValoresShopee {
    double frete = 0;          ///< shipping paid by the buyer
    double cupomVendedor = 0;  ///< "voucher_from_seller"
    double cupomShopee = 0;    ///< "voucher_from_shopee"
    double moedas = 0;         ///< "coins"
    double comissao = 0.14;    ///< "commission_fee"
    double taxaServico = 0.06; ///< "service_fee"
    double taxaTransacao = 0;  ///< "seller_transaction_fee"
};

/// An element of "detalhes_shopee": a paid order ("READY_TO_SHIP") that the
/// seller ships, paid by credit card, of a buyer with a full CPF and an
/// address "street, number"; "ship_by_date" two days after 'createTime'
/// (Unix seconds). Other cases are single keys replaced by the caller
/// ("order_status", "fulfillment_flag", "buyer_cpf_id", "recipient_address",
/// "client_id" ...).
Json detalheShopee(const std::string& sn, long long createTime, const std::vector<ItemShopee>& itens,
                   const ValoresShopee& valores = {});
/// The element of "pagamentos_shopee" for the same order: "buyer_total_amount"
/// equals the detail's "total_amount", items carry line totals, and
/// "escrow_amount" is what the seller receives after vouchers and fees.
Json pagamentoShopee(const std::string& sn, const std::vector<ItemShopee>& itens, const ValoresShopee& valores = {});

/// The Shopee handlers of "pedido/detalhe" and "pedido/endereco", to which
/// the resources of the other marketplaces hand Shopee profiles.
void detalhePedidosShopee(Exchange& ex);
void enderecoPedidosShopee(Exchange& ex);

// --- Shein and TikTok order details, Shein addresses -----------------------------

/// Gateway resources "pedido/detalhe" (Shein, TikTok) and "pedido/endereco"
/// (Shein) from the collections "detalhes_shein", "enderecos_shein" and
/// "detalhes_tiktok"; called by registerPedidos.
void registerPedidosOutros(Sandbox& sb);

/// One article of a Shein or TikTok order, for fixtures: both marketplaces
/// send one element per unit, so 'qtde' units become 'qtde' elements.
struct ItemMarketplace {
    std::string produto{}, sku{}, variacao{};
    int qtde = 1;
    double preco = 0;          ///< unit price paid
    double precoOriginal = 0;  ///< unit list price (TikTok); 0: the same
};

/// An element of "detalhes_shein": status 1 (new), 'orderTime' as Shein
/// writes it (ISO 8601 with its offset), paid by Pix.
Json detalheShein(const std::string& numero, const std::string& orderTime, const std::vector<ItemMarketplace>& itens);
/// An element of "enderecos_shein": one delivery address in São Paulo.
Json enderecoShein(const std::string& numero, const std::string& cpf, const std::string& nome,
                   const std::string& sobrenome);
/// An element of "detalhes_tiktok": awaiting shipment, full CPF, an address
/// in Rio de Janeiro, shipping 9.90, prices as text (as TikTok sends them).
Json detalheTiktok(const std::string& id, long long createTime, const std::vector<ItemMarketplace>& itens);

}  // namespace nmp::sandbox
