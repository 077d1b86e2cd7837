#include "Sandbox.h"

#include "AccessCipher.h"
#include "Tls.h"

#include "platform/IniFile.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace nmp::sandbox {

namespace fs = std::filesystem;

namespace {

// Returns 2*bytes lowercase hex characters from OpenSSL's random generator (20 bytes give 40
// characters), and throws if the generator fails.
std::string randomHex(std::size_t bytes)
{
    std::vector<unsigned char> b(bytes);
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) throw std::runtime_error("RAND_bytes falhou");
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto c : b) {
        // High nibble first, so byte 0xA7 becomes "a7".
        s.push_back(digits[c >> 4]);
        s.push_back(digits[c & 15]);
    }
    return s;
}

// Empty segments are skipped, so "//a///b/" gives {"a","b"} and "/" gives nothing. Doubled or
// trailing slashes therefore match the same route as the clean path.
std::vector<std::string> splitPath(std::string_view p)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < p.size()) {
        if (p[pos] == '/') {
            ++pos;
            continue;
        }
        auto e = p.find('/', pos);
        if (e == std::string_view::npos) e = p.size();
        out.emplace_back(p.substr(pos, e - pos));
        pos = e;
    }
    return out;
}

// Gives the names that Fault::fromJson accepts, so toJson output can be parsed back; None and any
// value outside the enum come out as "none".
const char* kindName(FaultKind k)
{
    switch (k) {
    case FaultKind::Drop: return "drop";
    case FaultKind::EmptyBody: return "empty";
    case FaultKind::NonJson: return "non_json";
    case FaultKind::DropReply: return "drop_reply";
    case FaultKind::None: break;
    }
    return "none";
}

// Any value outside the enum gives "?" rather than an empty name.
const char* tokenKindName(TokenKind k)
{
    switch (k) {
    case TokenKind::Maker: return "maker";
    case TokenKind::Program: return "program";
    case TokenKind::Marketplace: return "marketplace";
    case TokenKind::SkyHubGateway: return "skyhub_gateway";
    }
    return "?";
}

// A status of 0 means "no status override". Otherwise only 400–410, 429 and 500–504 pass: 411 is
// rejected and 503 is accepted.
bool allowedFaultStatus(int s)
{
    return s == 0 || (s >= 400 && s <= 410) || s == 429 || (s >= 500 && s <= 504);
}

// A list of [name, value] pairs rather than an object, so header order, spelling and repeated
// names survive in the recorded JSON.
Json headersJson(const HeaderList& h)
{
    Json a = Json::array();
    for (const auto& [k, v] : h) a.push_back(Json::array({k, v}));
    return a;
}

// Compact output; the replace handler swaps invalid UTF-8 (which recorded bodies can hold) for
// U+FFFD instead of throwing.
std::string dumpJson(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

// ---------------------------------------------------------------------------

Json Fault::toJson() const
{
    // Method and times are left out when empty or negative, which matches the defaults in
    // fromJson, so a dumped fault parses back to the same fault.
    Json j;
    j["path"] = path;
    j["prefix"] = prefix;
    if (!method.empty()) j["method"] = method;
    if (times >= 0) j["times"] = times;
    j["latency_ms"] = latencyMs;
    j["status"] = status;
    j["retry_after"] = retryAfter;
    j["kind"] = kindName(kind);
    if (body) j["body"] = *body;
    return j;
}

// Missing fields take these defaults: prefix false, times -1 (never used up), no latency, status
// 0, retry_after 1, kind "none". An unknown kind or an unsupported status throws invalid_argument,
// which the control API turns into a 400.
Fault Fault::fromJson(const Json& j)
{
    if (!j.is_object() || !j.contains("path") || !j["path"].is_string())
        throw std::invalid_argument("falha sem \"path\"");
    Fault f;
    f.path = j["path"].get<std::string>();
    f.prefix = j.value("prefix", false);
    f.method = j.value("method", std::string());
    f.times = j.value("times", -1);
    f.latencyMs = j.value("latency_ms", 0);
    f.status = j.value("status", 0);
    f.retryAfter = j.value("retry_after", 1);
    std::string kind = j.value("kind", std::string("none"));
    if (kind == "drop")
        f.kind = FaultKind::Drop;
    else if (kind == "empty")
        f.kind = FaultKind::EmptyBody;
    else if (kind == "non_json")
        f.kind = FaultKind::NonJson;
    else if (kind == "drop_reply")
        f.kind = FaultKind::DropReply;
    else if (kind != "none")
        throw std::invalid_argument("tipo de falha desconhecido: " + kind);
    // A "body" that is not a string makes get throw, so the fault is rejected.
    if (j.contains("body")) f.body = j["body"].get<std::string>();
    if (!allowedFaultStatus(f.status)) throw std::invalid_argument("status de falha não suportado: " + std::to_string(f.status));
    return f;
}

// Returns the first case-insensitive match; an absent header and an empty value both give "", so
// use hasHeader to tell them apart.
std::string RecordedRequest::header(std::string_view name) const
{
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return {};
}

bool RecordedRequest::hasHeader(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

// Parses the query again on each call; keys are compared after decoding and case-sensitively.
std::string RecordedRequest::queryValue(std::string_view key) const
{
    for (const auto& [k, v] : parseUrlEncoded(query))
        if (k == key) return v;
    return {};
}

// Reads the body as url-encoded whatever its content type, and gives "" for a non-form body.
std::string RecordedRequest::formValue(std::string_view key) const
{
    for (const auto& [k, v] : parseUrlEncoded(body))
        if (k == key) return v;
    return {};
}

Json RecordedRequest::toJson() const
{
    Json j;
    j["seq"] = seq;
    j["method"] = method;
    j["target"] = target;
    j["path"] = path;
    j["query"] = query;
    j["headers"] = headersJson(headers);
    j["body"] = body;
    j["tls"] = tls;
    j["connection"] = connection;
    return j;
}

// Optional fields are written only when set, and fromJson gives the same defaults, so dumpState
// output can be fed back through load.
Json Client::toJson() const
{
    Json j;
    j["client_id"] = id;
    j["client_secret"] = secret;
    j["client_document"] = document;
    j["integrator"] = integrator;
    if (!sellerId.empty()) j["seller_id"] = sellerId;
    if (!company.empty()) j["company"] = company;
    if (program) j["program"] = true;
    if (blocked) j["blocked"] = true;
    return j;
}

// client_document defaults to "*". seller_id may be a string or any other JSON value; a number 123
// is kept as the text "123". A non-string client_id or client_secret makes get throw, and an empty
// client_id is rejected.
Client Client::fromJson(const Json& j)
{
    if (!j.is_object() || !j.contains("client_id") || !j.contains("client_secret"))
        throw std::invalid_argument("cliente sem client_id/client_secret");
    Client c;
    c.id = j["client_id"].get<std::string>();
    c.secret = j["client_secret"].get<std::string>();
    c.document = j.value("client_document", std::string("*"));
    c.integrator = j.value("integrator", 0);
    if (j.contains("seller_id")) c.sellerId = j["seller_id"].is_string() ? j["seller_id"].get<std::string>() : j["seller_id"].dump();
    c.company = j.value("company", std::string());
    c.program = j.value("program", false);
    c.blocked = j.value("blocked", false);
    if (c.id.empty()) throw std::invalid_argument("client_id vazio");
    return c;
}

// Creates the entry when missing, and replaces a non-array value with an empty array, so append
// always pushes onto an array.
Json& SandboxState::collection(const std::string& name)
{
    Json& c = collections[name];
    if (!c.is_array()) c = Json::array();
    return c;
}

void Exchange::json(int status, const Json& body) { res.setJson(status, dumpJson(body)); }

// UTC wall time as "YYYY-MM-DD HH:MM:SS" with no zone suffix; gmtime_r keeps it independent of the
// local time zone.
std::string utcText(Clock::time_point t)
{
    std::time_t tt = Clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Uppercase hex of the MD5 digest: 16 bytes give 32 characters.
std::string md5Upper(std::string_view text)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), md, &n, EVP_md5(), nullptr);
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (unsigned int i = 0; i < n; ++i) {
        s.push_back(digits[md[i] >> 4]);
        s.push_back(digits[md[i] & 15]);
    }
    return s;
}

// ---------------------------------------------------------------------------

struct Sandbox::Impl {
    // One registered route: literal segments, ":name" segments that capture, and rest set when the
    // pattern ended in "*". An empty method or "*" accepts any method.
    struct Route {
        std::string method;
        std::vector<std::string> segments;
        bool rest = false;
        RouteHandler handler;
    };

    Sandbox& self;
    SandboxConfig cfg;
    // Recursive because the same thread takes it again: resetState holds it while calling load,
    // and handlers run under dispatch's lock while calling locking Sandbox methods such as
    // issueToken.
    mutable std::recursive_mutex mutex;  // state, tokens, routes
    SandboxState st;
    std::vector<Route> routes;
    bool servicesRegistered = false;

    // Separate from the state mutex, so a request is recorded and requests() can be read while a
    // handler holds the state lock.
    mutable std::mutex recMutex;
    std::vector<RecordedRequest> records;
    std::uint64_t nextSeq = 1;

    mutable std::mutex faultMutex;
    std::vector<Fault> faultList;

    // Atomic so that now() can be read from any thread without a lock.
    std::atomic<long long> offsetSeconds{0};

    std::unique_ptr<TlsIdentity> tls;
    std::unique_ptr<HttpServer> plain, secure;
    fs::path caPath;
    // True only when start() made the CA path up in the temp directory; only such a file is
    // deleted by stop(), never a configured caFile.
    bool ownCaFile = false;

    std::mutex sleepMutex;
    std::condition_variable sleepCv;
    // Set by stop() so that latency waits in sleepFor end at once.
    std::atomic<bool> stopping{false};

    Impl(Sandbox& s, SandboxConfig c) : self(s), cfg(std::move(c)) {}

    // Replaces the whole state, then applies cfg.initialState through load. The program client is
    // added first, so initialState can override a client with the same id. Routes and recordings
    // are not touched.
    void resetState()
    {
        std::lock_guard lock(mutex);
        st = SandboxState{};
        st.skyhubPassword = cfg.skyhubPassword;
        st.company = Json{{"name", cfg.companyName}, {"cnpjs", Json::array()}, {"integradores", defaultIntegrators()}};
        if (!cfg.programClientId.empty()) {
            Client p;
            p.id = cfg.programClientId;
            p.secret = cfg.programClientSecret;
            p.program = true;
            st.clients[p.id] = p;
        }
        self.load(cfg.initialState);
    }

    static Json defaultIntegrators()
    {
        return Json::array({Json{{"id", "26"}, {"descricao", "Shopee"}}, Json{{"id", "28"}, {"descricao", "Mercado Livre"}},
                            Json{{"id", "33"}, {"descricao", "Shein"}}, Json{{"id", "41"}, {"descricao", "TikTok Shop"}}});
    }

    // Returns the first fault, in insertion order, whose path matches (exactly, or as a raw string
    // prefix, so "/api" also matches "/apix") and whose method is empty or equal ignoring case. A
    // positive times is counted down and the fault is erased at zero: times 2 serves two requests.
    // A negative times is never used up.
    std::optional<Fault> takeFault(const HttpRequest& req)
    {
        std::lock_guard lock(faultMutex);
        for (auto it = faultList.begin(); it != faultList.end(); ++it) {
            bool pathOk = it->prefix ? req.path.rfind(it->path, 0) == 0 : req.path == it->path;
            bool methodOk = it->method.empty() || iequals(it->method, req.method);
            if (!pathOk || !methodOk) continue;
            Fault f = *it;
            // The erase invalidates it, but the function returns straight after; f was copied
            // before the decrement.
            if (it->times > 0 && --it->times == 0) faultList.erase(it);
            return f;
        }
        return std::nullopt;
    }

    // Waits unless the sandbox is stopping; true when the wait was cut short.
    bool sleepFor(int ms)
    {
        // The predicate form returns the predicate's value, so the result is true only when
        // stopping became true before ms ran out.
        std::unique_lock lock(sleepMutex);
        return sleepCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
    }

    // nextSeq is reset neither by clearRequests nor by reset, so seq keeps rising across clears
    // and stays unique for the Sandbox's life.
    void record(const HttpRequest& req)
    {
        std::lock_guard lock(recMutex);
        RecordedRequest r;
        r.seq = nextSeq++;
        r.method = req.method;
        r.target = req.target;
        r.path = req.path;
        r.query = req.query;
        r.headers = req.headers;
        r.body = req.body;
        r.tls = req.tls;
        r.connection = req.connection;
        records.push_back(std::move(r));
    }

    // Returns true when the fault alone decides the reply and the routes must not run. Latency
    // comes first for every kind; if stop() cuts it short, the connection is dropped. EmptyBody
    // and NonJson default to status 200. A None fault with status 0 only adds latency, returns
    // false and lets dispatch answer.
    bool applyFault(const Fault& f, HttpResponse& res)
    {
        if (f.latencyMs > 0 && sleepFor(f.latencyMs)) {
            res.drop = true;
            return true;
        }
        switch (f.kind) {
        case FaultKind::Drop: res.drop = true; return true;
        case FaultKind::EmptyBody:
            res.status = f.status ? f.status : 200;
            res.setHeader("Content-Type", "application/json");
            res.body = f.body.value_or("");
            return true;
        case FaultKind::NonJson:
            res.status = f.status ? f.status : 200;
            res.setHeader("Content-Type", "text/html; charset=utf-8");
            res.body = f.body.value_or("<html><body><h1>Erro</h1><p>Servi\xC3\xA7o indispon\xC3\xADvel.</p></body></html>");
            return true;
        case FaultKind::DropReply:
        case FaultKind::None: break;
        }
        // With a status, a JSON error replaces the handler's reply; 429 also gets Retry-After with
        // retryAfter seconds (1 unless set).
        if (f.status) {
            res.setJson(f.status, f.body.value_or(dumpJson(
                                      Json{{"message", "Falha simulada: " + std::to_string(f.status) + " " + reasonPhrase(f.status)}})));
            if (f.status == 429) res.setHeader("Retry-After", std::to_string(f.retryAfter));
            return true;
        }
        return false;
    }

    // Routes are tried newest first, so a later route with the same pattern overrides an earlier
    // one. A path that matched under another method gives 405 instead of 404. The handler runs
    // under the state lock, so handlers run one at a time, and a slow one holds up every other
    // request.
    void dispatch(const HttpRequest& req, HttpResponse& res)
    {
        std::lock_guard lock(mutex);
        auto segs = splitPath(req.path);
        bool pathMatched = false;
        for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
            // A fresh map for each route, because matches may fill captures before failing on a
            // later segment.
            std::map<std::string, std::string> params;
            if (!matches(*it, segs, params)) continue;
            pathMatched = true;
            if (!it->method.empty() && it->method != "*" && !iequals(it->method, req.method)) continue;
            Exchange ex{req, res, self, std::move(params), nullptr, nullptr};
            it->handler(ex);
            return;
        }
        if (pathMatched)
            res.setJson(405, dumpJson(Json{{"message", "Método não permitido."}}));
        else
            res.setJson(404, dumpJson(Json{{"message", "Recurso não encontrado."}}));
    }

    static bool matches(const Route& r, const std::vector<std::string>& segs, std::map<std::string, std::string>& params)
    {
        if (r.rest ? segs.size() < r.segments.size() : segs.size() != r.segments.size()) return false;
        for (std::size_t i = 0; i < r.segments.size(); ++i) {
            const auto& p = r.segments[i];
            if (!p.empty() && p[0] == ':')
                params[p.substr(1)] = segs[i];
            else if (p != segs[i])
                return false;
        }
        if (r.rest) {
            std::string tail;
            for (std::size_t i = r.segments.size(); i < segs.size(); ++i) tail += (tail.empty() ? "" : "/") + segs[i];
            params["*"] = tail;
        }
        return true;
    }

    // Control paths are neither recorded nor subject to faults, so requests() holds only service
    // traffic and control calls still work while faults are active. rfind(x, 0) == 0 is a
    // starts-with test.
    void handle(const HttpRequest& req, HttpResponse& res)
    {
        if (req.path.rfind(kControlPrefix, 0) == 0 || req.path == "/_sandbox") {
            control(req, res);
            return;
        }
        record(req);
        auto f = takeFault(req);
        if (f && applyFault(*f, res)) return;
        dispatch(req, res);
        // The request was carried out; only its reply is lost on the way.
        if (f && f->kind == FaultKind::DropReply) res.drop = true;
    }

    void control(const HttpRequest& req, HttpResponse& res);
};

// ---------------------------------------------------------------------------

Sandbox::Sandbox(SandboxConfig config) : d(std::make_unique<Impl>(*this, std::move(config)))
{
    // An empty key table is allowed; any other table must be exactly kKeyTableSize bytes.
    if (!d->cfg.keyTable.empty() && d->cfg.keyTable.size() != kKeyTableSize)
        throw std::invalid_argument("a tabela de chaves do servidor de acesso deve ter 4096 bytes");
    if (d->cfg.partnerId.empty()) {
        // A partner id is needed for the profile-token request to be
        // answerable at all; any number will do when none is configured.
        std::uint32_t n = 0;
        RAND_bytes(reinterpret_cast<unsigned char*>(&n), sizeof n);
        // n % 900000 lies in 0..899999, so the generated id lies in 1000..900999.
        d->cfg.partnerId = std::to_string(1000 + n % 900000);
    }
    d->resetState();
}

Sandbox::~Sandbox()
{
    try {
        stop();
    } catch (...) {
        // No exception leaves a destructor; stop() only closes sockets and
        // joins the server threads, which leave nothing behind to report.
    }
}

// Does nothing when already running. Services are registered once per Sandbox, because routes
// outlive stop() and start(). stopping is cleared before the servers start, so latency waits work
// again after a restart.
void Sandbox::start()
{
    if (running()) return;
    {
        std::lock_guard lock(d->mutex);
        if (!d->servicesRegistered) {
            registerServices(*this);
            d->servicesRegistered = true;
        }
    }
    d->stopping = false;
    // Captures this; both servers call it on their own connection threads.
    auto handler = [this](const HttpRequest& req, HttpResponse& res) { d->handle(req, res); };
    try {
        d->plain = std::make_unique<HttpServer>(handler, nullptr);
        d->plain->listen(d->cfg.host, d->cfg.port);
        // A negative tlsPort turns TLS off; 0 binds a free port, as with the plain server.
        if (d->cfg.tlsPort >= 0) {
            d->tls = std::make_unique<TlsIdentity>(d->cfg.certificadoSomenteNomeComum);
            d->caPath = d->cfg.caFile;
            d->ownCaFile = d->caPath.empty();
            if (d->ownCaFile)
                d->caPath = fs::temp_directory_path() /
                            ("norvikmp-sandbox-" + std::to_string(::getpid()) + "-" + randomHex(6) + "-ca.pem");
            {
                // The scope closes the file before the TLS server starts; the stream state is
                // checked after the write, so a failed write throws here.
                std::ofstream out(d->caPath, std::ios::binary | std::ios::trunc);
                out << d->tls->caPem();
                if (!out) throw std::runtime_error("não foi possível gravar o certificado da CA em " + d->caPath.string());
            }
            d->secure = std::make_unique<HttpServer>(handler, d->tls->context());
            d->secure->listen(d->cfg.host, d->cfg.tlsPort);
        }
    } catch (...) {
        stop();
        throw;
    }
}

// Setting stopping and notifying first makes pending latency waits return, so connection threads
// can finish before the servers join them. The servers are stopped before tls is reset, because
// the TLS server uses the context that TlsIdentity holds. Calling it again does nothing harmful.
void Sandbox::stop()
{
    d->stopping = true;
    d->sleepCv.notify_all();
    if (d->plain) d->plain->stop();
    if (d->secure) d->secure->stop();
    d->plain.reset();
    d->secure.reset();
    d->tls.reset();
    if (d->ownCaFile && !d->caPath.empty()) {
        std::error_code ec;
        fs::remove(d->caPath, ec);
        d->caPath.clear();
    }
}

// Running means the plain server exists; the TLS server never exists without it.
bool Sandbox::running() const { return d->plain != nullptr; }
int Sandbox::port() const { return d->plain ? d->plain->port() : 0; }
int Sandbox::tlsPort() const { return d->secure ? d->secure->port() : 0; }

namespace {
// An empty or wildcard host becomes loopback for clients, and an IPv6 literal gets brackets: "::1"
// gives "[::1]".
std::string hostForUrl(const std::string& h)
{
    if (h.empty() || h == "0.0.0.0") return "127.0.0.1";
    if (h.find(':') != std::string::npos) return "[" + h + "]";
    return h;
}
}  // namespace

std::string Sandbox::url() const { return d->plain ? "http://" + hostForUrl(d->cfg.host) + ":" + std::to_string(port()) : ""; }

std::string Sandbox::httpsUrl() const
{
    return d->secure ? "https://" + hostForUrl(d->cfg.host) + ":" + std::to_string(tlsPort()) : "";
}

fs::path Sandbox::caFile() const { return d->caPath; }

// Writes each string value of addresses() under section SANDBOX of Implantacao.ini in the given
// folder, then saves; values that are not strings are skipped.
void Sandbox::gravarEnderecos(const std::filesystem::path& pastaInstalacao) const
{
    platform::IniFile ini(pastaInstalacao / "Implantacao.ini");
    const Json enderecos = addresses();
    for (const auto& [chave, valor] : enderecos.items())
        if (valor.is_string()) ini.writeString("SANDBOX", chave, valor.get<std::string>());
    ini.save();
}

// The TLS address is preferred as the base. When stopped, url() is empty, so the service entries
// are bare path suffixes and HOST_ACESSO ends in ":0".
Json Sandbox::addresses() const
{
    std::string base = httpsUrl().empty() ? url() : httpsUrl();
    Json j;
    j["URL"] = url();
    j["URL_TLS"] = httpsUrl();
    j["URL_API"] = base;
    j["URL_WEB"] = base;
    j["URL_SERVICOS"] = base + "/index.php/";
    j["URL_MERCADOLIVRE"] = base + std::string(kMercadoLivrePrefix);
    j["URL_MERCADOPAGO"] = base + std::string(kMercadoPagoPrefix);
    j["URL_SKYHUB"] = base + std::string(kSkyHubApiPrefix);
    j["URL_IMAGENS_SKYHUB"] = base + "/skyhub/imagens";
    j["HOST_ACESSO"] = hostForUrl(d->cfg.host) + ":" + std::to_string(port());
    j["ARQUIVO_CA"] = caFile().string();
    return j;
}

// Returns a copy taken under recMutex; requests that arrive later don't change it.
std::vector<RecordedRequest> Sandbox::requests() const
{
    std::lock_guard lock(d->recMutex);
    return d->records;
}

void Sandbox::clearRequests()
{
    std::lock_guard lock(d->recMutex);
    d->records.clear();
}

// times 0 is dropped, because takeFault only counts down positive values and a stored zero would
// match forever. Negative times means unlimited.
void Sandbox::fault(Fault f)
{
    if (!allowedFaultStatus(f.status)) throw std::invalid_argument("status de falha não suportado: " + std::to_string(f.status));
    if (f.times == 0) return;
    std::lock_guard lock(d->faultMutex);
    d->faultList.push_back(std::move(f));
}

void Sandbox::clearFaults()
{
    std::lock_guard lock(d->faultMutex);
    d->faultList.clear();
}

std::vector<Fault> Sandbox::faults() const
{
    std::lock_guard lock(d->faultMutex);
    return d->faultList;
}

// The offset shifts now(), which token issue, token validity and dumpState all read.
void Sandbox::setClockOffset(std::chrono::seconds offset) { d->offsetSeconds = offset.count(); }
std::chrono::seconds Sandbox::clockOffset() const { return std::chrono::seconds(d->offsetSeconds.load()); }
Clock::time_point Sandbox::now() const { return Clock::now() + clockOffset(); }

// Moves every expiry, unlimited ones included, to one second before the shifted now(), and keeps
// expiries that are already earlier.
void Sandbox::expireTokens()
{
    std::lock_guard lock(d->mutex);
    auto past = now() - std::chrono::seconds(1);
    for (auto& [v, t] : d->st.tokens) t.expires = std::min(t.expires, past);
}

// Works on a copy that replaces the state only at the end, so any validation error, or a
// non-string skyhub_password, leaves the state unchanged. Clients merge by id, company and
// versions merge by key, access lists are replaced whole, collections are replaced by name, and
// tokens carry over.
void Sandbox::load(const Json& s)
{
    if (!s.is_object()) throw std::invalid_argument("o estado deve ser um objeto JSON");
    std::lock_guard lock(d->mutex);
    SandboxState next = d->st;
    if (s.contains("clients")) {
        if (!s["clients"].is_array()) throw std::invalid_argument("\"clients\" deve ser uma lista");
        for (const auto& c : s["clients"]) {
            Client cl = Client::fromJson(c);
            next.clients[cl.id] = cl;
        }
    }
    if (s.contains("company")) {
        const Json& c = s["company"];
        if (!c.is_object()) throw std::invalid_argument("\"company\" deve ser um objeto");
        for (auto it = c.begin(); it != c.end(); ++it) next.company[it.key()] = it.value();
    }
    if (s.contains("access_server")) {
        const Json& a = s["access_server"];
        if (!a.is_object()) throw std::invalid_argument("\"access_server\" deve ser um objeto");
        if (a.contains("companies")) {
            if (!a["companies"].is_array()) throw std::invalid_argument("\"companies\" deve ser uma lista");
            next.accessCompanies = a["companies"];
        }
        if (a.contains("users")) {
            if (!a["users"].is_array()) throw std::invalid_argument("\"users\" deve ser uma lista");
            next.accessUsers = a["users"];
        }
    }
    if (s.contains("versions")) {
        if (!s["versions"].is_object()) throw std::invalid_argument("\"versions\" deve ser um objeto");
        for (auto it = s["versions"].begin(); it != s["versions"].end(); ++it) next.versions[it.key()] = it.value();
    }
    if (s.contains("skyhub_password")) next.skyhubPassword = s["skyhub_password"].get<std::string>();
    if (s.contains("collections")) {
        if (!s["collections"].is_object()) throw std::invalid_argument("\"collections\" deve ser um objeto");
        for (auto it = s["collections"].begin(); it != s["collections"].end(); ++it) {
            if (!it.value().is_array()) throw std::invalid_argument("a coleção " + it.key() + " deve ser uma lista");
            next.collections[it.key()] = it.value();
        }
    }
    d->st = std::move(next);
}

// A token that never expires shows an empty "expires"; "valid" uses the shifted clock, like
// validToken.
Json Sandbox::dumpState() const
{
    std::lock_guard lock(d->mutex);
    Json j;
    Json clients = Json::array();
    for (const auto& [id, c] : d->st.clients) clients.push_back(c.toJson());
    j["clients"] = clients;
    j["company"] = d->st.company;
    j["access_server"] = Json{{"companies", d->st.accessCompanies}, {"users", d->st.accessUsers}};
    j["versions"] = d->st.versions;
    j["skyhub_password"] = d->st.skyhubPassword;
    j["collections"] = d->st.collections;
    Json tokens = Json::array();
    for (const auto& [v, t] : d->st.tokens)
        tokens.push_back(Json{{"token", v},
                              {"kind", tokenKindName(t.kind)},
                              {"client_id", t.clientId},
                              {"integrator", t.integrator},
                              {"expires", t.expires == Clock::time_point::max() ? std::string() : utcText(t.expires)},
                              {"valid", t.expires > now()}});
    j["tokens"] = tokens;
    return j;
}

// Clears faults, recordings and clock offset, then rebuilds the state; routes and the sequence
// counter are kept.
void Sandbox::reset()
{
    clearFaults();
    clearRequests();
    setClockOffset(std::chrono::seconds(0));
    d->resetState();
}

// Hands the caller the state mutex already held; state() takes no lock itself, so use it with this
// lock.
std::unique_lock<std::recursive_mutex> Sandbox::lock() const { return std::unique_lock(d->mutex); }
SandboxState& Sandbox::state() { return d->st; }

// The integrator comes from the client when its id is known, and otherwise keeps Token's default.
// A life of zero or less never expires; any other expiry is counted from the shifted clock.
std::string Sandbox::issueToken(TokenKind kind, const std::string& clientId, std::chrono::seconds life)
{
    std::lock_guard lock(d->mutex);
    Token t;
    t.value = randomHex(20);
    t.kind = kind;
    t.clientId = clientId;
    if (auto it = d->st.clients.find(clientId); it != d->st.clients.end()) t.integrator = it->second.integrator;
    t.expires = life.count() <= 0 ? Clock::time_point::max() : now() + life;
    d->st.tokens[t.value] = t;
    return t.value;
}

// The pointer points into the token map and stays meaningful only until the state is replaced by
// reset or load. An expiry equal to now() already counts as expired.
const Token* Sandbox::validToken(const std::string& value, std::initializer_list<TokenKind> kinds)
{
    std::lock_guard lock(d->mutex);
    if (value.empty()) return nullptr;
    auto it = d->st.tokens.find(value);
    if (it == d->st.tokens.end()) return nullptr;
    if (std::find(kinds.begin(), kinds.end(), it->second.kind) == kinds.end()) return nullptr;
    if (it->second.expires <= now()) return nullptr;
    return &it->second;
}

// Returns a copy; an unknown name gives an empty array rather than an error.
Json Sandbox::collection(const std::string& name) const
{
    std::lock_guard lock(d->mutex);
    auto it = d->st.collections.find(name);
    return it == d->st.collections.end() ? Json::array() : *it;
}

void Sandbox::setCollection(const std::string& name, Json items)
{
    if (!items.is_array()) throw std::invalid_argument("a coleção deve ser uma lista");
    std::lock_guard lock(d->mutex);
    d->st.collections[name] = std::move(items);
}

void Sandbox::append(const std::string& name, Json item)
{
    std::lock_guard lock(d->mutex);
    d->st.collection(name).push_back(std::move(item));
}

// A pattern is split like request paths; only a final "*" segment becomes rest, while "*" anywhere
// else must appear literally. Appending puts the route first in dispatch's newest-first search.
void Sandbox::route(const std::string& method, const std::string& pattern, RouteHandler handler)
{
    Impl::Route r;
    r.method = method;
    r.segments = splitPath(pattern);
    if (!r.segments.empty() && r.segments.back() == "*") {
        r.rest = true;
        r.segments.pop_back();
    }
    r.handler = std::move(handler);
    std::lock_guard lock(d->mutex);
    d->routes.push_back(std::move(r));
}

std::string Sandbox::encipher(std::string_view plain) const
{
    std::uint32_t start = 0;
    // A random start position for each reply, reduced modulo the table size.
    RAND_bytes(reinterpret_cast<unsigned char*>(&start), sizeof start);
    return encipherAccessReply(plain, d->cfg.keyTable, start % kKeyTableSize);
}

const SandboxConfig& Sandbox::config() const { return d->cfg; }

// ---------------------------------------------------------------------------
// Control API under /_sandbox/, for the demo and for other processes.

void Sandbox::Impl::control(const HttpRequest& req, HttpResponse& res)
{
    // Method names are compared exactly here, unlike in routes. An empty body counts as "{}". Bad
    // JSON and validation errors raise exceptions that end up as a 400 with their message; an
    // unknown operation gives 404.
    auto reply = [&](int status, const Json& j) { res.setJson(status, dumpJson(j)); };
    auto ok = [&] { reply(200, Json{{"ok", true}}); };
    // Path shorter than the prefix (the bare "/_sandbox") gives an empty operation, which falls
    // through to 404.
    std::string sub = req.path.size() > kControlPrefix.size() ? req.path.substr(kControlPrefix.size()) : "";
    while (!sub.empty() && sub.back() == '/') sub.pop_back();
    const std::string& m = req.method;
    try {
        auto body = [&] {
            Json j = Json::parse(req.body.empty() ? std::string("{}") : req.body);
            return j;
        };
        if (sub == "info" && m == "GET") {
            Json j = self.addresses();
            j["clock_offset_seconds"] = offsetSeconds.load();
            return reply(200, j);
        }
        if (sub == "state") {
            if (m == "GET") return reply(200, self.dumpState());
            // Merges through load instead of replacing; POST reset first to start from the
            // configured state.
            if (m == "POST" || m == "PUT") {
                self.load(body());
                return ok();
            }
        }
        if (sub == "reset" && m == "POST") {
            self.reset();
            return ok();
        }
        if (sub == "requests") {
            if (m == "GET") {
                Json a = Json::array();
                for (const auto& r : self.requests()) a.push_back(r.toJson());
                return reply(200, a);
            }
            if (m == "DELETE") {
                self.clearRequests();
                return ok();
            }
        }
        if (sub == "faults") {
            if (m == "GET") {
                Json a = Json::array();
                for (const auto& f : self.faults()) a.push_back(f.toJson());
                return reply(200, a);
            }
            if (m == "POST") {
                // Accepts one fault or an array; array entries are added one at a time, so an
                // invalid entry leaves the ones before it in place.
                Json j = body();
                if (j.is_array())
                    for (const auto& f : j) self.fault(Fault::fromJson(f));
                else
                    self.fault(Fault::fromJson(j));
                return ok();
            }
            if (m == "DELETE") {
                self.clearFaults();
                return ok();
            }
        }
        if (sub == "clock") {
            // A set falls through to the GET reply, which shows the new offset and the shifted
            // time; a non-integer such as 1.5 gets 400.
            if (m == "POST" || m == "PUT") {
                Json j = body();
                if (!j.contains("offset_seconds") || !j["offset_seconds"].is_number_integer())
                    return reply(400, Json{{"message", "informe offset_seconds (inteiro)"}});
                self.setClockOffset(std::chrono::seconds(j["offset_seconds"].get<long long>()));
            }
            if (m == "GET" || m == "POST" || m == "PUT")
                return reply(200, Json{{"offset_seconds", offsetSeconds.load()}, {"now", utcText(self.now())}});
        }
        if (sub == "tokens/expire" && m == "POST") {
            self.expireTokens();
            return ok();
        }
        // "collections/" is 12 characters, so the size test requires a non-empty name; the name
        // may hold slashes, since sub is not split.
        if (sub.rfind("collections/", 0) == 0 && sub.size() > 12) {
            std::string name = sub.substr(12);
            if (m == "GET") return reply(200, self.collection(name));
            if (m == "PUT") {
                self.setCollection(name, body());
                return ok();
            }
            if (m == "POST") {
                Json j = body();
                // Each array element is appended separately, so to add an array as one item, wrap
                // it in another array.
                if (j.is_array())
                    for (auto& item : j) self.append(name, item);
                else
                    self.append(name, j);
                return ok();
            }
            if (m == "DELETE") {
                self.setCollection(name, Json::array());
                return ok();
            }
        }
        reply(404, Json{{"message", "operação de controle desconhecida: " + m + " " + req.path}});
    } catch (const std::exception& e) {
        reply(400, Json{{"message", e.what()}});
    }
}

}  // namespace nmp::sandbox
