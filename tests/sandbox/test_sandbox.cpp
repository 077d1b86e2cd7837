// The stand-in services over real loopback HTTP and HTTPS, with libcurl as
// the client, the way the program's HTTP layer will talk to them.

#include "AccessCipher.h"
#include "Sandbox.h"

#include "platform/IniFile.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <thread>

namespace nmp::erp {
std::string_view arquivo(std::string_view nome);
}

using namespace nmp::sandbox;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// --- a small libcurl client ------------------------------------------------

struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    HeaderList headers;
    std::string error;

    std::string header(std::string_view name) const
    {
        for (const auto& [k, v] : headers)
            if (iequals(k, name)) return v;
        return {};
    }
    Json json() const { return Json::parse(body, nullptr, false); }
};

struct Call {
    Call(std::string m, std::string u, std::string b = {}, std::vector<std::string> h = {}, std::string ca = {})
        : method(std::move(m)), url(std::move(u)), body(std::move(b)), headers(std::move(h)), caFile(std::move(ca))
    {
    }
    std::string method;
    std::string url;
    std::string body;
    std::vector<std::string> headers;
    std::string caFile;  // empty: the system's trust store
    long timeoutMs = 10000;
    std::string user, password;  // HTTP Basic when set
    const std::string* jpeg = nullptr;  // multipart part "imagem"
};

std::size_t collect(char* p, std::size_t s, std::size_t n, void* out)
{
    static_cast<std::string*>(out)->append(p, s * n);
    return s * n;
}

std::size_t collectHeader(char* p, std::size_t s, std::size_t n, void* out)
{
    std::string line(p, s * n);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        auto v = line.substr(colon + 1);
        v.erase(0, v.find_first_not_of(' '));
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n')) v.pop_back();
        static_cast<HeaderList*>(out)->emplace_back(line.substr(0, colon), v);
    }
    return s * n;
}

// A fresh handle per call: no reused connection, so that a dropped
// connection is not silently retried by libcurl.
Reply http(const Call& c)
{
    Reply r;
    CURL* h = curl_easy_init();
    char err[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(h, CURLOPT_URL, c.url.c_str());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, c.method.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, c.timeoutMs);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &r.headers);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    if (!c.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, c.caFile.c_str());
    if (c.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_mime* mime = nullptr;
    if (c.jpeg) {
        mime = curl_mime_init(h);
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, "imagem");
        curl_mime_filename(part, "foto.jpg");
        curl_mime_type(part, "image/jpeg");
        curl_mime_data(part, c.jpeg->data(), c.jpeg->size());
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
    } else if (!c.body.empty() || c.method == "POST" || c.method == "PUT") {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, c.body.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(c.body.size()));
    }
    curl_slist* hs = nullptr;
    for (const auto& x : c.headers) hs = curl_slist_append(hs, x.c_str());
    if (hs) curl_easy_setopt(h, CURLOPT_HTTPHEADER, hs);
    if (!c.user.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(h, CURLOPT_USERNAME, c.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, c.password.c_str());
    }
    r.code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
    r.error = err;
    curl_slist_free_all(hs);
    if (mime) curl_mime_free(mime);
    curl_easy_cleanup(h);
    return r;
}

std::string form(std::initializer_list<std::pair<const char*, std::string>> fields)
{
    std::string s;
    CURL* h = curl_easy_init();
    for (const auto& [k, v] : fields) {
        char* e = curl_easy_escape(h, v.c_str(), static_cast<int>(v.size()));
        s += (s.empty() ? "" : "&") + std::string(k) + "=" + e;
        curl_free(e);
    }
    curl_easy_cleanup(h);
    return s;
}

// --- the access server's reply cipher, decoded from its written rules ------

std::string decipher(const std::string& reply, const std::vector<std::uint8_t>& table)
{
    auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(reply[at + i]);
        return v;
    };
    if (reply.size() < 8) throw std::runtime_error("resposta curta");
    std::uint32_t k = le32(0), n = le32(4);
    std::string out(n, '\0');
    uLongf len = n;
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(reply.data() + 8),
                   static_cast<uLong>(reply.size() - 8)) != Z_OK ||
        len != n)
        throw std::runtime_error("zlib");
    for (auto& c : out) {
        c = static_cast<char>(static_cast<std::uint8_t>(c) ^ table[k]);
        k = k == 4095 ? 0 : k + 1;
    }
    return out;
}

// --- the configuration every test starts from -------------------------------

std::vector<std::uint8_t> randomTable()
{
    std::mt19937 rng(4242);
    std::vector<std::uint8_t> t(4096);
    for (auto& b : t) b = static_cast<std::uint8_t>(rng());
    return t;
}

const std::vector<std::uint8_t>& table()
{
    static const auto t = randomTable();
    return t;
}

const char* kServicePassword = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const char* kBasicPassword = "a1b2c3d4e5f60718293a4b5c6d7e8f90";

SandboxConfig testConfig()
{
    SandboxConfig c;
    c.servicePassword = kServicePassword;
    c.partnerId = "4821";
    c.programClientId = "programa-norvikmp-0123456789abcdefghijklmnopq";
    c.programClientSecret = "s3gr3d0!Progr@m";
    c.companyName = "MODAS TESTE LTDA";
    c.accessBasicPassword = kBasicPassword;
    c.keyTable = table();
    c.skyhubManagerKey = "GER1234567";
    c.skyhubPassword = "senhaSky123";
    c.skyhubEmail = "conta@norvik.example";
    c.skyhubApiKey = "APIKEY01234567890123";
    c.initialState = Json::parse(R"({
      "clients": [
        {"client_id": "shopee-1", "client_secret": "seg-shopee", "client_document": "12345678000199", "integrator": 3},
        {"client_id": "tiktok-1", "client_secret": "seg-tiktok", "integrator": 5},
        {"client_id": "ml-1", "client_secret": "seg-ml", "integrator": 2, "seller_id": "123456789"},
        {"client_id": "shein-1", "client_secret": "seg-shein", "integrator": 4},
        {"client_id": "bloqueado-1", "client_secret": "seg-bloq", "integrator": 3, "blocked": true}
      ],
      "company": {"cnpjs": [{"cnpj": "12345678000199", "nome": "MATRIZ"}, {"cnpj": "12345678000270", "nome": "FILIAL 2"}]},
      "access_server": {
        "companies": [{"codigo": 7, "nome": "MODAS TESTE", "config": {"tema": "claro"}, "bancos": [
          {"id": 11, "host": "srv/3050:/dados/EMPRESA.FDB", "password": "pw-emp", "type": "G", "description": "EMPRESA MATRIZ", "parent": 0},
          {"id": 12, "host": "/dados/CONTABIL.FDB", "password": "pw-cont", "type": "O", "description": "CONTÁBIL", "parent": 11}]}],
        "users": [{"username": "DEMO", "password": "demo"}]
      },
      "versions": {"NorvikMP": "1.2.3"}
    })");
    return c;
}

class SandboxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sb_ = std::make_unique<Sandbox>(testConfig());
        sb_->start();
    }
    static void TearDownTestSuite() { sb_.reset(); }
    void SetUp() override { sb_->reset(); }

    Sandbox& sb() { return *sb_; }
    Reply get(const std::string& path, std::vector<std::string> headers = {})
    {
        Call c{"GET", sb().httpsUrl() + path, "", std::move(headers), sb().caFile().string()};
        return http(c);
    }
    Reply post(const std::string& path, const std::string& body, std::vector<std::string> headers = {})
    {
        Call c{"POST", sb().httpsUrl() + path, body, std::move(headers), sb().caFile().string()};
        return http(c);
    }
    std::string makerToken(const std::string& id, const std::string& secret, const std::string& doc = "*")
    {
        auto r = post("/v2/index.php/auth/token", form({{"grant_type", "client_credentials"},
                                                        {"client_id", id},
                                                        {"client_secret", secret},
                                                        {"client_document", doc}}));
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json().value("access_token", std::string());
    }
    Json marketplaceToken(const std::string& makerTok)
    {
        return get("/norvikmp/index.php/sistema/accesstoken?access_token=" + makerTok + "&versao=1.1.13&sistema=NorvikMP").json();
    }
    Reply accessServer(const std::string& method, const std::string& path, const std::string& body = {},
                       const std::string& password = kBasicPassword)
    {
        Call c{method, sb().url() + "/services/rest/TAccessMethods/" + path, body, {}, {}};
        c.user = "kvr";
        c.password = password;
        return http(c);
    }

    static std::unique_ptr<Sandbox> sb_;
};
std::unique_ptr<Sandbox> SandboxTest::sb_;

using SandboxTransport = SandboxTest;
using SandboxFaults = SandboxTest;
using SandboxTokens = SandboxTest;
using SandboxProfileSetup = SandboxTest;
using SandboxSkyHub = SandboxTest;
using SandboxAccessServer = SandboxTest;
using SandboxControl = SandboxTest;

// Handshake with an explicit protocol range, without libcurl's own limits.
bool tlsHandshake(int port, int minVersion, int maxVersion)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_cipher_list(ctx, "ALL:@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(ctx, minVersion);
    SSL_CTX_set_max_proto_version(ctx, maxVersion);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        ok = SSL_connect(ssl) == 1;
        if (ok) SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ::close(fd);
    SSL_CTX_free(ctx);
    return ok;
}

}  // namespace

// --- transport ---------------------------------------------------------------

TEST_F(SandboxTransport, ServesLoopbackOverHttpAndTrustedHttps)
{
    EXPECT_GT(sb().port(), 0);
    EXPECT_GT(sb().tlsPort(), 0);
    EXPECT_EQ(sb().url(), "http://127.0.0.1:" + std::to_string(sb().port()));
    EXPECT_EQ(sb().httpsUrl(), "https://127.0.0.1:" + std::to_string(sb().tlsPort()));

    std::ifstream ca(sb().caFile());
    std::string pem((std::istreambuf_iterator<char>(ca)), {});
    EXPECT_NE(pem.find("BEGIN CERTIFICATE"), std::string::npos);

    auto plain = http(Call{"GET", sb().url() + "/nada", "", {}, {}});
    EXPECT_EQ(plain.code, CURLE_OK) << plain.error;
    EXPECT_EQ(plain.status, 404);
    EXPECT_TRUE(plain.json().contains("message"));

    for (std::string host : {"127.0.0.1", "localhost"}) {
        auto r = http(Call{"GET", "https://" + host + ":" + std::to_string(sb().tlsPort()) + "/nada", "", {}, sb().caFile().string()});
        EXPECT_EQ(r.code, CURLE_OK) << host << ": " << r.error;
        EXPECT_EQ(r.status, 404) << host;
    }

    // The system's trust store does not know the sandbox's CA.
    auto untrusted = http(Call{"GET", sb().httpsUrl() + "/nada", "", {}, {}});
    EXPECT_EQ(untrusted.code, CURLE_PEER_FAILED_VERIFICATION) << untrusted.error;
}

TEST_F(SandboxTransport, RefusesProtocolsBelowTls12)
{
    struct Case {
        const char* name;
        int version;
        bool accepted;
    } cases[] = {{"TLS 1.0", TLS1_VERSION, false}, {"TLS 1.1", TLS1_1_VERSION, false},
                 {"TLS 1.2", TLS1_2_VERSION, true}, {"TLS 1.3", TLS1_3_VERSION, true}};
    for (const auto& c : cases) EXPECT_EQ(tlsHandshake(sb().tlsPort(), c.version, c.version), c.accepted) << c.name;
}

TEST(SandboxLifecycle, OwnCaFileGoesAwayAtStopAndAGivenOneStays)
{
    fs::path given = fs::temp_directory_path() / ("sandbox-ca-teste-" + std::to_string(::getpid()) + ".pem");
    fs::path own;
    {
        Sandbox a(testConfig());
        a.start();
        own = a.caFile();
        EXPECT_TRUE(fs::exists(own));
        a.stop();
        EXPECT_FALSE(fs::exists(own));
        EXPECT_FALSE(a.running());
    }
    SandboxConfig cfg = testConfig();
    cfg.caFile = given;
    cfg.tlsPort = -1;
    {
        Sandbox plainOnly(cfg);
        plainOnly.start();
        EXPECT_TRUE(plainOnly.httpsUrl().empty());
        EXPECT_FALSE(fs::exists(given)) << "no HTTPS, no CA";
    }
    cfg.tlsPort = 0;
    {
        Sandbox b(cfg);
        b.start();
        EXPECT_EQ(b.caFile(), given);
    }
    EXPECT_TRUE(fs::exists(given));
    fs::remove(given);
}

TEST_F(SandboxTransport, RecordsEveryRequestInOrderAsSent)
{
    get("/v1/index.php/mercadolivre/variaveis?access_token=a%2Bb&x=1");
    post("/v2/index.php/auth/token", "grant_type=client_credentials&client_id=x",
         {"Accept: application/json", "ContentType: application/x-www-form-urlencoded"});
    http(Call{"PUT", sb().url() + "/norvikmp/index.php/produto", R"({"a":1})", {"Authorization: Bearer t"}, {}});
    get("/_sandbox/info");  // control requests are not part of the record

    auto rec = sb().requests();
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_LT(rec[0].seq, rec[1].seq);
    EXPECT_EQ(rec[0].method, "GET");
    EXPECT_EQ(rec[0].path, "/v1/index.php/mercadolivre/variaveis");
    EXPECT_EQ(rec[0].query, "access_token=a%2Bb&x=1");
    EXPECT_EQ(rec[0].queryValue("access_token"), "a+b");
    EXPECT_TRUE(rec[0].tls);

    EXPECT_EQ(rec[1].method, "POST");
    EXPECT_EQ(rec[1].header("Accept"), "application/json");
    EXPECT_EQ(rec[1].header("ContentType"), "application/x-www-form-urlencoded");
    EXPECT_EQ(rec[1].formValue("client_id"), "x");
    // Headers keep the client's spelling and order.
    auto accept = std::find_if(rec[1].headers.begin(), rec[1].headers.end(), [](auto& h) { return h.first == "Accept"; });
    auto ct = std::find_if(rec[1].headers.begin(), rec[1].headers.end(), [](auto& h) { return h.first == "ContentType"; });
    EXPECT_LT(accept, ct);

    EXPECT_EQ(rec[2].method, "PUT");
    EXPECT_EQ(rec[2].body, R"({"a":1})");
    EXPECT_EQ(rec[2].header("authorization"), "Bearer t");
    EXPECT_FALSE(rec[2].tls);

    sb().clearRequests();
    EXPECT_TRUE(sb().requests().empty());
}

// --- faults ------------------------------------------------------------------

TEST_F(SandboxFaults, EachKindMisbehavesAsAsked)
{
    const std::string path = "/index.php/login/validatec";
    struct Case {
        const char* name;
        Fault fault;
        bool overTls;
        CURLcode code;
        long status;
        std::function<void(const Reply&)> check;
    };
    auto f = [&](int status, FaultKind kind = FaultKind::None, int latency = 0) {
        Fault x;
        x.path = path;
        x.status = status;
        x.kind = kind;
        x.latencyMs = latency;
        x.retryAfter = 7;
        return x;
    };
    auto jsonMessage = [](const Reply& r) { EXPECT_TRUE(r.json().contains("message")) << r.body; };
    auto none = [](const Reply&) {};
    std::vector<Case> cases = {
        {"400", f(400), true, CURLE_OK, 400, jsonMessage},
        {"401", f(401), true, CURLE_OK, 401, jsonMessage},
        {"404", f(404), false, CURLE_OK, 404, jsonMessage},
        {"410", f(410), true, CURLE_OK, 410, jsonMessage},
        {"429", f(429), true, CURLE_OK, 429, [](const Reply& r) { EXPECT_EQ(r.header("Retry-After"), "7"); }},
        {"500", f(500), true, CURLE_OK, 500, jsonMessage},
        {"503", f(503), false, CURLE_OK, 503, jsonMessage},
        {"drop", f(0, FaultKind::Drop), false, CURLE_GOT_NOTHING, 0, none},
        {"drop tls", f(0, FaultKind::Drop), true, CURLE_GOT_NOTHING, 0, none},
        {"empty", f(0, FaultKind::EmptyBody), true, CURLE_OK, 200, [](const Reply& r) { EXPECT_EQ(r.body, ""); }},
        {"empty 500", f(500, FaultKind::EmptyBody), true, CURLE_OK, 500, [](const Reply& r) { EXPECT_EQ(r.body, ""); }},
        {"non-json", f(0, FaultKind::NonJson), true, CURLE_OK, 200,
         [](const Reply& r) {
             EXPECT_FALSE(r.body.empty());
             EXPECT_TRUE(r.json().is_discarded()) << r.body;
         }},
        {"latency past the client's time-out", f(0, FaultKind::None, 3000), true, CURLE_OPERATION_TIMEDOUT, 0, none},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sb().clearFaults();
        sb().fault(c.fault);
        Call call{"POST", (c.overTls ? sb().httpsUrl() : sb().url()) + path, "usuario=NORVIK", {}, sb().caFile().string()};
        call.timeoutMs = 400;
        if (c.code != CURLE_OPERATION_TIMEDOUT) call.timeoutMs = 10000;
        auto r = http(call);
        EXPECT_EQ(r.code, c.code) << r.error;
        EXPECT_EQ(r.status, c.status);
        c.check(r);
    }
}

TEST_F(SandboxFaults, CountsPrefixesMethodsAndLatencyAlone)
{
    const std::string svc = "/index.php/login/validatec";
    Fault twice;
    twice.path = svc;
    twice.times = 2;
    twice.status = 503;
    sb().fault(twice);
    EXPECT_EQ(post(svc, "").status, 503);
    EXPECT_EQ(post(svc, "").status, 503);
    auto third = post(svc, "");
    EXPECT_EQ(third.status, 200);
    EXPECT_EQ(third.json()["success"], false);
    EXPECT_TRUE(sb().faults().empty());

    Fault exact;
    exact.path = "/norvikmp/index.php/pedido";
    exact.status = 500;
    sb().fault(exact);
    Fault prefix;
    prefix.path = "/ml/";
    prefix.prefix = true;
    prefix.method = "POST";
    prefix.status = 429;
    sb().fault(prefix);
    EXPECT_EQ(get("/norvikmp/index.php/pedido").status, 500);
    EXPECT_EQ(get("/norvikmp/index.php/pedido").status, 500) << "always, not once";
    EXPECT_EQ(get("/norvikmp/index.php/pedido/detalhe").status, 401) << "an exact path is not a prefix";
    EXPECT_EQ(post("/ml/orders/search/x", "").status, 429);
    EXPECT_EQ(get("/ml/orders/search").status, 401) << "method filter";

    sb().clearFaults();
    EXPECT_EQ(get("/norvikmp/index.php/pedido").status, 401);

    // Latency alone delays and then serves normally.
    Fault slow;
    slow.path = svc;
    slow.latencyMs = 150;
    sb().fault(slow);
    auto r = post(svc, form({{"usuario", "NORVIK"}, {"senha", kServicePassword}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json()["success"], true);
}

TEST_F(SandboxFaults, RefusesFaultsItCannotServe)
{
    Fault f;
    f.path = "/x";
    f.status = 302;
    EXPECT_THROW(sb().fault(f), std::invalid_argument);
    EXPECT_THROW(Fault::fromJson(Json{{"path", "/x"}, {"kind", "meltdown"}}), std::invalid_argument);
    EXPECT_THROW(Fault::fromJson(Json{{"status", 500}}), std::invalid_argument);
}

// --- tokens ------------------------------------------------------------------

TEST_F(SandboxTokens, MakerTokenIssuedOnlyForRightCredentials)
{
    auto r = post("/v2/index.php/auth/token", form({{"grant_type", "client_credentials"},
                                                    {"client_id", "shopee-1"},
                                                    {"client_secret", "seg-shopee"},
                                                    {"client_document", "12345678000199"}}));
    ASSERT_EQ(r.status, 200) << r.body;
    Json j = r.json();
    EXPECT_FALSE(j["access_token"].get<std::string>().empty());
    EXPECT_EQ(j["expires_in"], 3600);
    EXPECT_FALSE(j.contains("error"));

    struct Case {
        const char* name;
        std::string body;
        long status;
        const char* key;  // "error" (with its value) or "message"
        const char* error;
    } cases[] = {
        {"wrong secret", form({{"grant_type", "client_credentials"}, {"client_id", "shopee-1"}, {"client_secret", "x"}, {"client_document", "12345678000199"}}), 401, "error", "invalid_client"},
        {"unknown client", form({{"grant_type", "client_credentials"}, {"client_id", "nao-existe"}, {"client_secret", "x"}, {"client_document", "*"}}), 401, "error", "invalid_client"},
        {"other document", form({{"grant_type", "client_credentials"}, {"client_id", "shopee-1"}, {"client_secret", "seg-shopee"}, {"client_document", "99999999000199"}}), 401, "error", "invalid_client"},
        {"other grant", form({{"grant_type", "password"}, {"client_id", "shopee-1"}, {"client_secret", "seg-shopee"}, {"client_document", "*"}}), 400, "error", "unsupported_grant_type"},
        {"no document", form({{"grant_type", "client_credentials"}, {"client_id", "shopee-1"}, {"client_secret", "seg-shopee"}}), 400, "error", "invalid_request"},
        {"blocked client", form({{"grant_type", "client_credentials"}, {"client_id", "bloqueado-1"}, {"client_secret", "seg-bloq"}, {"client_document", "*"}}), 403, "message", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto x = post("/v2/index.php/auth/token", c.body);
        EXPECT_EQ(x.status, c.status);
        Json e = x.json();
        ASSERT_TRUE(e.contains(c.key)) << x.body;
        if (c.error) {
            EXPECT_EQ(e["error"], c.error);
            EXPECT_FALSE(e["error_description"].get<std::string>().empty());
        }
        EXPECT_FALSE(e.contains("access_token"));
    }
}

TEST_F(SandboxTokens, MarketplaceTokensLastUntilTheirExpiry)
{
    std::string maker = makerToken("shopee-1", "seg-shopee", "12345678000199");
    Json first = marketplaceToken(maker);
    ASSERT_EQ(first["success"], true) << first.dump();
    std::string shopee = first["access_token"];
    EXPECT_NE(shopee, maker);

    // "expires" is UTC, year-month-day hours:minutes:seconds, four hours on.
    std::string expires = first["expires"];
    ASSERT_TRUE(std::regex_match(expires, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << expires;
    std::tm tm{};
    strptime(expires.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    auto seconds = timegm(&tm) - std::time(nullptr);
    EXPECT_NEAR(static_cast<double>(seconds), 4 * 3600.0, 30.0);

    EXPECT_EQ(marketplaceToken(maker)["access_token"], shopee) << "the current token is handed out again";

    sb().setClockOffset(4h + 1s);
    Json expired = marketplaceToken(maker);
    EXPECT_EQ(expired["success"], false);
    EXPECT_EQ(expired["message"], "Token de acesso inválido ou expirado.");

    Json renewed = marketplaceToken(makerToken("shopee-1", "seg-shopee", "12345678000199"));
    ASSERT_EQ(renewed["success"], true) << renewed.dump();
    EXPECT_NE(renewed["access_token"], shopee);
}

TEST_F(SandboxTokens, AccessTokenNamesItsRefusals)
{
    std::string maker = makerToken("tiktok-1", "seg-tiktok");
    std::string program = makerToken(testConfig().programClientId, testConfig().programClientSecret);
    struct Case {
        const char* name;
        std::string query;
        bool success;
    } cases[] = {
        {"tiktok", "access_token=" + maker + "&versao=1.1.13&sistema=NorvikMP", true},
        {"no version", "access_token=" + maker + "&sistema=NorvikMP", false},
        {"no system", "access_token=" + maker + "&versao=1.1.13", false},
        {"unknown token", "access_token=abc&versao=1.1.13&sistema=NorvikMP", false},
        {"program token", "access_token=" + program + "&versao=1.1.13&sistema=NorvikMP", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = get("/norvikmp/index.php/sistema/accesstoken?" + c.query);
        EXPECT_EQ(r.status, 200);
        Json j = r.json();
        EXPECT_EQ(j["success"], c.success) << r.body;
        if (!c.success) {
            EXPECT_FALSE(j["message"].get<std::string>().empty());
        }
    }
    Json shein = marketplaceToken(makerToken("shein-1", "seg-shein"));
    EXPECT_EQ(shein["success"], true);
}

TEST_F(SandboxTokens, GatewayChecksTheMakerTokenOnEveryResource)
{
    sb().gatewayRoute("GET", "teste/quem", [](Exchange& ex) {
        ex.json(200, Json{{"client_id", ex.client->id}, {"integrator", ex.client->integrator}});
    });
    std::string maker = makerToken("shopee-1", "seg-shopee", "12345678000199");
    auto who = get("/norvikmp/index.php/teste/quem", {"Authorization: Bearer " + maker});
    ASSERT_EQ(who.status, 200) << who.body;
    EXPECT_EQ(who.json()["client_id"], "shopee-1");
    EXPECT_EQ(who.json()["integrator"], 3);

    EXPECT_EQ(get("/norvikmp/index.php/recurso/inexistente", {"Authorization: Bearer " + maker}).status, 404)
        << "authorised, unknown";
    EXPECT_EQ(get("/norvikmp/index.php/teste/quem").status, 401);
    EXPECT_EQ(get("/norvikmp/index.php/teste/quem", {"Authorization: Bearer nada"}).status, 401);

    sb().expireTokens();
    auto after = get("/norvikmp/index.php/teste/quem", {"Authorization: Bearer " + maker});
    EXPECT_EQ(after.status, 401);
    EXPECT_EQ(after.json()["success"], false);

    std::string fresh = makerToken("shopee-1", "seg-shopee", "12345678000199");
    sb().setClockOffset(3601s);
    EXPECT_EQ(get("/norvikmp/index.php/teste/quem", {"Authorization: Bearer " + fresh}).status, 401) << "past expires_in";
}

TEST_F(SandboxTokens, MercadoLivreTokenAndSellerData)
{
    std::string maker = makerToken("ml-1", "seg-ml");
    auto vars = get("/v1/index.php/mercadolivre/variaveis?access_token=" + maker);
    ASSERT_EQ(vars.status, 200);
    EXPECT_EQ(vars.json()["seller_id"], 123456789);
    EXPECT_EQ(get("/v1/index.php/mercadolivre/variaveis?access_token=x").status, 401);

    Json ml = marketplaceToken(maker);
    ASSERT_EQ(ml["success"], true);
    std::string token = ml["access_token"];
    auto me = get("/ml/users/me", {"Authorization: Bearer " + token});
    ASSERT_EQ(me.status, 200) << me.body;
    EXPECT_EQ(me.json()["id"], 123456789);
    EXPECT_EQ(get("/ml/items/MLB1", {"Authorization: Bearer " + token}).status, 404);

    std::string shopeeToken = marketplaceToken(makerToken("shopee-1", "seg-shopee", "12345678000199"))["access_token"];
    for (const auto& [name, header] : std::vector<std::pair<std::string, std::string>>{
             {"none", ""}, {"maker token", "Authorization: Bearer " + maker}, {"shopee token", "Authorization: Bearer " + shopeeToken}}) {
        auto r = get("/ml/users/me", header.empty() ? std::vector<std::string>{} : std::vector<std::string>{header});
        EXPECT_EQ(r.status, 401) << name;
        EXPECT_EQ(r.json()["status"], 401) << name;
    }
    EXPECT_EQ(get("/mercadopago/v1/payments/search", {"Authorization: Bearer " + token}).status, 404);
    EXPECT_EQ(get("/mercadopago/v1/payments/search").status, 401);

    sb().setClockOffset(4h + 1s);
    EXPECT_EQ(get("/ml/users/me", {"Authorization: Bearer " + token}).status, 401);
}

// --- profile set-up and sign-in ------------------------------------------------

TEST_F(SandboxProfileSetup, ServiceSignInAnswersThePartnerId)
{
    struct Case {
        const char* name;
        std::string usuario, senha;
        bool success;
    } cases[] = {{"right", "NORVIK", kServicePassword, true},
                 {"wrong password", "NORVIK", "00000000000000000000000000000000", false},
                 {"wrong user", "OUTRO", kServicePassword, false},
                 {"empty", "", "", false}};
    for (const auto& c : cases) {
        auto r = post("/index.php/login/validatec", form({{"usuario", c.usuario}, {"senha", c.senha}}));
        EXPECT_EQ(r.status, 200) << c.name;
        Json j = r.json();
        EXPECT_EQ(j["success"], c.success) << c.name;
        if (c.success) {
            EXPECT_EQ(j["pid"], "4821");
        } else {
            EXPECT_FALSE(j.contains("pid"));
        }
    }
}

TEST_F(SandboxProfileSetup, NewProfileTokenWorksAtOnce)
{
    std::string program = makerToken(testConfig().programClientId, testConfig().programClientSecret);
    std::string bearer = "Authorization: Bearer " + program;

    auto list = post("/v2/index.php/integracao/lista_cnpj_integrador", form({{"empresa", "MODAS TESTE LTDA"}}), {bearer});
    ASSERT_EQ(list.status, 200) << list.body;
    Json l = list.json();
    EXPECT_EQ(l["cnpjs"][1]["cnpj"], "12345678000270");
    EXPECT_EQ(l["cnpjs"][1]["nome"], "FILIAL 2");
    ASSERT_EQ(l["integradores"].size(), 4u);
    EXPECT_EQ(l["integradores"][0]["id"], "26");
    EXPECT_TRUE(l["integradores"][0].contains("descricao"));

    auto gerar = [&](const std::string& templ, const std::string& doc, const std::string& pid) {
        return post("/v2/index.php/integracao/gerar_token",
                    form({{"empresa", "MODAS TESTE LTDA"}, {"template", templ}, {"documento", doc}, {"email", "loja@exemplo.com.br"}, {"pid", pid}}),
                    {bearer});
    };
    auto r = gerar("41", "12345678000270", "4821");
    ASSERT_EQ(r.status, 200);
    Json j = r.json();
    ASSERT_EQ(j["success"], true) << r.body;
    std::string id = j["token"], secret = j["senha"];
    std::string maker = makerToken(id, secret, "12345678000270");
    ASSERT_FALSE(maker.empty());
    EXPECT_EQ(marketplaceToken(maker)["success"], true) << "TikTok profile from template 41";

    struct Case {
        const char* name;
        std::string templ, doc, pid;
    } refusals[] = {{"unknown template", "99", "12345678000270", "4821"},
                    {"unlisted CNPJ", "26", "11111111000111", "4821"},
                    {"wrong partner", "26", "12345678000270", "1"}};
    for (const auto& c : refusals) {
        Json x = gerar(c.templ, c.doc, c.pid).json();
        EXPECT_EQ(x["success"], false) << c.name;
        EXPECT_FALSE(x["message"].get<std::string>().empty()) << c.name;
    }
    auto otherCompany = post("/v2/index.php/integracao/lista_cnpj_integrador", form({{"empresa", "OUTRA"}}), {bearer});
    EXPECT_EQ(otherCompany.json()["success"], false);

    // A profile's own token does not open the set-up services.
    std::string profile = makerToken("tiktok-1", "seg-tiktok");
    EXPECT_EQ(post("/v2/index.php/integracao/lista_cnpj_integrador", form({{"empresa", "MODAS TESTE LTDA"}}),
                   {"Authorization: Bearer " + profile})
                  .status,
              401);
    EXPECT_EQ(post("/v2/index.php/integracao/gerar_token", "empresa=MODAS%20TESTE%20LTDA").status, 401);
}

TEST_F(SandboxProfileSetup, InvitationAcceptedWithAnEmptyReply)
{
    std::string bearer = "Authorization: Bearer " + makerToken(testConfig().programClientId, testConfig().programClientSecret);
    auto ok = post("/v2/index.php/integracao/convite", form({{"token", md5Upper("shopee-1")}}), {bearer});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "");
    ASSERT_EQ(sb().collection("convites").size(), 1u);
    EXPECT_EQ(sb().collection("convites")[0]["client_id"], "shopee-1");

    auto lower = post("/v2/index.php/integracao/convite", form({{"token", "0123456789abcdef0123456789abcdef"}}), {bearer});
    EXPECT_EQ(lower.json()["success"], false);
    EXPECT_EQ(post("/v2/index.php/integracao/convite", form({{"token", md5Upper("shopee-1")}})).status, 401);
}

// --- SkyHub ----------------------------------------------------------------

TEST_F(SandboxSkyHub, GatewayLoginPasswordChangeAndImageUpload)
{
    auto login = [&](const std::string& senha) {
        return post("/skyhub/index.php/login/login", form({{"key", "GER1234567"}, {"usuario", "norvik"}, {"senha", senha}})).json();
    };
    Json bad = login("errada");
    EXPECT_EQ(bad["success"], false);
    EXPECT_FALSE(bad["message"].get<std::string>().empty());
    Json ok = login("senhaSky123");
    ASSERT_EQ(ok["success"], true);
    std::string pid = ok["token"];

    Json mismatch = post("/skyhub/index.php/login/alterarSenha?pid=" + pid, form({{"novaSenha", "a"}, {"confirmaSenha", "b"}})).json();
    EXPECT_EQ(mismatch["success"], false);
    EXPECT_EQ(post("/skyhub/index.php/login/alterarSenha?pid=x", form({{"novaSenha", "a"}, {"confirmaSenha", "a"}})).status, 401);
    Json changed = post("/skyhub/index.php/login/alterarSenha?pid=" + pid, form({{"novaSenha", "nova12345678"}, {"confirmaSenha", "nova12345678"}})).json();
    EXPECT_EQ(changed["success"], true);
    EXPECT_EQ(login("senhaSky123")["success"], false);
    EXPECT_EQ(login("nova12345678")["success"], true);

    std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(3000, '\x11') + std::string("\0\r\n--x\xFF\xD9", 8);
    Call up{"POST", sb().httpsUrl() + "/skyhub/index.php/imagem/enviar?pid=" + pid, "", {}, sb().caFile().string()};
    up.jpeg = &jpeg;
    auto sent = http(up);
    ASSERT_EQ(sent.status, 200) << sent.body;
    Json s = sent.json();
    ASSERT_EQ(s["success"], true) << sent.body;
    std::string filename = s["filename"];
    auto back = get("/skyhub/imagens" + filename);
    EXPECT_EQ(back.status, 200);
    EXPECT_EQ(back.body, jpeg);
    EXPECT_EQ(back.header("Content-Type"), "image/jpeg");

    auto rec = sb().requests();
    auto upload = std::find_if(rec.begin(), rec.end(), [](auto& r) { return r.path == "/skyhub/index.php/imagem/enviar"; });
    ASSERT_NE(upload, rec.end());
    EXPECT_EQ(upload->queryValue("pid"), pid);

    Call noSession = up;
    noSession.url = sb().httpsUrl() + "/skyhub/index.php/imagem/enviar?pid=";
    EXPECT_EQ(http(noSession).status, 401);
}

TEST_F(SandboxSkyHub, ApiChecksTheAccountHeaders)
{
    std::vector<std::string> right = {"X-User-Email: conta@norvik.example", "x-Api-Key: APIKEY01234567890123",
                                      "x-accountmanager-key: GER1234567"};
    EXPECT_EQ(get("/skyhub-api/orders", right).status, 404) << "authorised, no such resource yet";
    for (std::size_t i = 0; i < right.size(); ++i) {
        auto wrong = right;
        wrong[i] += "x";
        EXPECT_EQ(get("/skyhub-api/orders", wrong).status, 401) << right[i];
        wrong.erase(wrong.begin() + static_cast<long>(i));
        EXPECT_EQ(get("/skyhub-api/orders", wrong).status, 401) << "without " << right[i];
    }
}

// --- ERP access server ------------------------------------------------------

TEST(SandboxCipher, RoundTripsAcrossTheEndOfTheTable)
{
    std::string plain;
    for (int i = 0; i < 300; ++i) plain.push_back(static_cast<char>(i));
    for (std::uint32_t start : {0u, 17u, 4000u, 4095u}) {
        std::string c = encipherAccessReply(plain, table(), start);
        EXPECT_EQ(static_cast<std::uint8_t>(c[0]) | static_cast<std::uint8_t>(c[1]) << 8, start);
        EXPECT_EQ(static_cast<std::uint8_t>(c[4]) | static_cast<std::uint8_t>(c[5]) << 8, 300);
        EXPECT_EQ(decipher(c, table()), plain) << start;
    }
    EXPECT_THROW(parseKeyTable("abc"), std::invalid_argument);
    EXPECT_THROW(parseKeyTable(std::string(8191, '0') + "g"), std::invalid_argument);
    EXPECT_EQ(parseKeyTable(std::string(8190, '0') + "fF").back(), 0xff);
}

TEST_F(SandboxAccessServer, ListsDatabasesEnciphered)
{
    auto r = accessServer("GET", "ListDatabases");
    ASSERT_EQ(r.status, 200) << r.body;
    Json list = Json::parse(decipher(r.body, table()));
    ASSERT_TRUE(list.is_array());
    EXPECT_EQ(list, testConfig().initialState["access_server"]["companies"]);
    EXPECT_EQ(list[0]["bancos"][1]["description"], "CONTÁBIL");

    // The plain text is ASCII: other characters travel as \u escapes.
    std::string plain = decipher(r.body, table());
    EXPECT_NE(plain.find("CONT\\u00c1BIL"), std::string::npos) << plain;
    EXPECT_TRUE(std::all_of(plain.begin(), plain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

TEST_F(SandboxAccessServer, BasicAuthRefusedWithoutTheRightPassword)
{
    struct Case {
        const char* name;
        std::vector<std::string> headers;
    } cases[] = {
        {"no header", {}},
        {"wrong password", {"Authorization: Basic a3ZyOmVycmFkYQ=="}},  // kvr:errada
        {"wrong user", {"Authorization: Basic b3V0cm86YTFiMmMzZDRlNWY2MDcxODI5M2E0YjVjNmQ3ZThmOTA="}},
        {"other scheme", {"Authorization: Bearer a1b2c3d4e5f60718293a4b5c6d7e8f90"}},
    };
    for (const auto& path : {"ListDatabases", "Login/11", "version/NorvikMP"}) {
        for (const auto& c : cases) {
            Call call{"GET", sb().url() + "/services/rest/TAccessMethods/" + path, "", c.headers, {}};
            auto r = http(call);
            EXPECT_EQ(r.status, 401) << path << ": " << c.name;
            EXPECT_NE(r.header("WWW-Authenticate").find("Basic"), std::string::npos) << path << ": " << c.name;
        }
    }
    EXPECT_EQ(accessServer("GET", "ListDatabases", "", "errada").status, 401);
}

TEST_F(SandboxAccessServer, LoginChecksUserAndDatabase)
{
    auto body = [](const char* user, const char* password, const char* db) {
        return Json{{"username", user}, {"password", password}, {"database", db}, {"computer", "CAIXA01"}, {"system", 5}}.dump();
    };
    struct Case {
        const char* name;
        std::string path, body;
        bool success;
        const char* message;
    } cases[] = {
        {"right", "Login/11", body("DEMO", "demo", "11"), true, ""},
        {"user in other case", "Login/11", body("demo", "demo", "11"), true, ""},
        {"wrong password", "Login/11", body("DEMO", "x", "11"), false, "Usuário ou senha inválidos."},
        {"unknown database", "Login/99", body("DEMO", "demo", "99"), false, "Banco de dados não encontrado."},
        {"body names another database", "Login/11", body("DEMO", "demo", "12"), false, "Banco de dados não encontrado."},
        {"not JSON", "Login/11", "usuario=DEMO", false, "Requisição inválida."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = accessServer("POST", c.path, c.body);
        ASSERT_EQ(r.status, 200);
        std::string plain = decipher(r.body, table());
        Json j = Json::parse(plain);
        EXPECT_EQ(j["success"], c.success);
        EXPECT_EQ(j["message"], c.message);
    }
    std::string refused = decipher(accessServer("POST", "Login/11", body("DEMO", "x", "11")).body, table());
    EXPECT_NE(refused.find("Usu\\u00e1rio"), std::string::npos) << refused;

    Json v = Json::parse(decipher(accessServer("GET", "version/NorvikMP").body, table()));
    EXPECT_EQ(v["success"], true);
    EXPECT_EQ(v["version"], "1.2.3");
    EXPECT_EQ(Json::parse(decipher(accessServer("GET", "version/outro").body, table()))["success"], false);
    EXPECT_EQ(get("/index.php/versao/listar?programa=NorvikMP").body, "\"1.2.3\"");
    EXPECT_EQ(get("/index.php/versao/listar?programa=outro").body, "");
}

// --- control API --------------------------------------------------------------

TEST_F(SandboxControl, DrivesTheSandboxFromAnotherProcess)
{
    auto ctl = [&](const std::string& method, const std::string& path, const std::string& body = {}) {
        return http(Call{method, sb().url() + "/_sandbox/" + path, body, {"Content-Type: application/json"}, {}});
    };
    Json info = ctl("GET", "info").json();
    EXPECT_EQ(info["URL_TLS"], sb().httpsUrl());
    EXPECT_EQ(info["ARQUIVO_CA"], sb().caFile().string());
    EXPECT_EQ(info["URL_MERCADOLIVRE"], sb().httpsUrl() + "/ml");

    EXPECT_EQ(ctl("POST", "state", R"({"clients":[{"client_id":"novo","client_secret":"s","integrator":3}]})").status, 200);
    std::string maker = makerToken("novo", "s");
    EXPECT_FALSE(maker.empty());

    EXPECT_EQ(ctl("POST", "faults", R"({"path":"/norvikmp/index.php/","prefix":true,"status":503,"times":1})").status, 200);
    EXPECT_EQ(ctl("GET", "faults").json().size(), 1u);
    EXPECT_EQ(get("/norvikmp/index.php/sistema/accesstoken?access_token=" + maker + "&versao=1&sistema=NorvikMP").status, 503);
    EXPECT_EQ(ctl("GET", "faults").json().size(), 0u) << "used up";
    EXPECT_EQ(ctl("POST", "faults", R"({"path":"/x","kind":"meltdown"})").status, 400);

    EXPECT_EQ(ctl("POST", "clock", R"({"offset_seconds":7200})").json()["offset_seconds"], 7200);
    EXPECT_EQ(sb().clockOffset(), 7200s);
    EXPECT_EQ(marketplaceToken(maker)["success"], false);
    ctl("POST", "clock", R"({"offset_seconds":0})");
    maker = makerToken("novo", "s");
    EXPECT_EQ(ctl("POST", "tokens/expire").status, 200);
    EXPECT_EQ(marketplaceToken(maker)["success"], false);

    Json rec = ctl("GET", "requests").json();
    ASSERT_TRUE(rec.is_array());
    EXPECT_EQ(rec[0]["path"], "/v2/index.php/auth/token");
    EXPECT_EQ(rec[0]["method"], "POST");
    ctl("DELETE", "requests");
    EXPECT_TRUE(ctl("GET", "requests").json().empty());

    EXPECT_EQ(ctl("PUT", "collections/pedidos", R"([{"id":1}])").status, 200);
    ctl("POST", "collections/pedidos", R"({"id":2})");
    Json pedidos = ctl("GET", "collections/pedidos").json();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[1]["id"], 2);
    EXPECT_EQ(sb().collection("pedidos"), pedidos);
    ctl("DELETE", "collections/pedidos");
    EXPECT_TRUE(sb().collection("pedidos").empty());

    Json dump = ctl("GET", "state").json();
    EXPECT_TRUE(std::any_of(dump["clients"].begin(), dump["clients"].end(), [](const Json& c) { return c["client_id"] == "novo"; }));
    ctl("POST", "reset");
    dump = ctl("GET", "state").json();
    EXPECT_FALSE(std::any_of(dump["clients"].begin(), dump["clients"].end(), [](const Json& c) { return c["client_id"] == "novo"; }));
    EXPECT_EQ(sb().clockOffset(), 0s);
}

// --- configuration ---------------------------------------------------------------

TEST(SandboxConfiguration, ReadsTheInstallationsSettings)
{
    fs::path dir = fs::temp_directory_path() / ("sandbox-cfg-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string hex;
    for (auto b : table()) {
        static const char* d = "0123456789abcdef";
        hex += d[b >> 4];
        hex += d[b & 15];
    }
    nmp::platform::IniFile imp;
    imp.writeString("BANCO", "SENHA1", "masterkey");
    imp.writeString("BANCO", "SENHA3", "terceira");
    imp.writeString("SERVICOS", "SENHA_SERVICO", kServicePassword);
    imp.writeString("SERVIDOR_ACESSO", "SENHA_BASIC", kBasicPassword);
    imp.writeString("SERVIDOR_ACESSO", "TABELA_CHAVES", hex);
    imp.writeString("SANDBOX", "PORTA", "0");
    imp.writeString("SANDBOX", "PORTA_TLS", "0");
    imp.writeString("SANDBOX", "PID", "777");
    imp.writeString("SANDBOX", "EMPRESA", "DEMO LTDA");
    imp.writeString("SANDBOX", "CLIENTE_PROGRAMA_ID", "prog");
    imp.writeString("SANDBOX", "CLIENTE_PROGRAMA_SEGREDO", "progseg");
    imp.writeString("SANDBOX", "PERFIL_1", "cli-shopee;seg1;*;3");
    imp.writeString("SANDBOX", "PERFIL_2", "cli-ml;seg2;12345678000199;2;55555");
    imp.writeString("SANDBOX", "CNPJ_1", "12345678000199;MATRIZ");
    imp.writeString("SANDBOX", "USUARIO_ACESSO_1", "DEMO;demo");
    imp.writeString("SANDBOX", "SKYHUB_CHAVE_GERENTE", "K123456789");
    imp.writeString("SERVICOS", "SKYHUB_CHAVE_GERENTE", "perde");  // the sandbox's own section wins
    imp.writeString("SERVICOS", "SKYHUB_EMAIL", "conta@servicos.example");  // found in the program's section
    imp.save(dir / "Implantacao.ini");
    nmp::platform::IniFile con;
    con.writeString("BD-KVR", "SERVER", "");
    con.writeString("BD-KVR", "DATABASE", "/d/EMPRESA.FDB");
    con.writeString("BD-KVR", "CHAVE", "3");
    con.writeString("BD-ACESSO", "SERVER", "srv");
    con.writeString("BD-ACESSO", "PORT", "3051");
    con.writeString("BD-ACESSO", "DATABASE", "/d/ACESSO.FDB");
    con.save(dir / "norvikmp.ini");

    SandboxConfig c = SandboxConfig::fromInstallation(dir);
    EXPECT_EQ(c.servicePassword, kServicePassword);
    EXPECT_EQ(c.accessBasicPassword, kBasicPassword);
    EXPECT_EQ(c.keyTable, table());
    EXPECT_EQ(c.partnerId, "777");
    EXPECT_EQ(c.caFile, dir / "sandbox-ca.pem");
    {
        // The CA path goes back into the settings for the program, which
        // does not start where the services did: it is absolute also when
        // the folder was given relative.
        const fs::path atual = fs::current_path();
        fs::current_path(dir.parent_path());
        const fs::path ca = SandboxConfig::fromInstallation(dir.filename()).caFile;
        fs::current_path(atual);
        EXPECT_EQ(ca, fs::absolute(dir) / "sandbox-ca.pem");
    }
    EXPECT_EQ(c.skyhubManagerKey, "K123456789");
    EXPECT_EQ(c.skyhubEmail, "conta@servicos.example");

    Sandbox sb(c);
    Json st = sb.dumpState();
    ASSERT_EQ(st["clients"].size(), 3u);  // the program and two profiles
    auto find = [&](const std::string& id) {
        for (const auto& cl : st["clients"])
            if (cl["client_id"] == id) return cl;
        return Json();
    };
    EXPECT_EQ(find("cli-ml")["seller_id"], "55555");
    EXPECT_EQ(find("cli-ml")["client_document"], "12345678000199");
    EXPECT_EQ(find("cli-shopee")["integrator"], 3);
    EXPECT_EQ(find("prog")["program"], true);
    EXPECT_EQ(st["company"]["name"], "DEMO LTDA");
    EXPECT_EQ(st["company"]["cnpjs"][0]["nome"], "MATRIZ");
    const Json& bancos = st["access_server"]["companies"][0]["bancos"];
    ASSERT_EQ(bancos.size(), 3u);
    EXPECT_EQ(bancos[0]["host"], "/d/EMPRESA.FDB");
    EXPECT_EQ(bancos[0]["password"], "terceira");
    EXPECT_EQ(bancos[0]["type"], "G");
    EXPECT_EQ(bancos[1]["host"], "srv/3051:/d/ACESSO.FDB");
    EXPECT_EQ(bancos[1]["password"], "masterkey");
    // Entry mode's ledger database sits under the company one, on its file.
    EXPECT_EQ(bancos[2]["type"], "O");
    EXPECT_EQ(bancos[2]["parent"], bancos[0]["id"]);
    EXPECT_EQ(bancos[2]["host"], "/d/EMPRESA.FDB");
    EXPECT_EQ(st["access_server"]["users"][0]["username"], "DEMO");

    struct Bad {
        const char* section;
        const char* key;
        const char* value;
    } bad[] = {{"SERVIDOR_ACESSO", "TABELA_CHAVES", "abcd"}, {"SANDBOX", "PORTA", "oito"}, {"SANDBOX", "PERFIL_9", "so;dois"}};
    for (const auto& b : bad) {
        fs::create_directories(dir / b.key);
        nmp::platform::IniFile broken(dir / "Implantacao.ini");
        broken.writeString(b.section, b.key, b.value);
        broken.save(dir / b.key / "Implantacao.ini");
        try {
            SandboxConfig::fromInstallation(dir / b.key);
            ADD_FAILURE() << b.key << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(b.key), std::string::npos) << e.what();
        }
    }
    fs::remove_all(dir);
}

// --- Shopee order details and settlements ------------------------------------------

namespace {

using SandboxPedidosShopee = SandboxTest;

constexpr long long kCriado = 1767225600;  // 2026-01-01 00:00:00 UTC
const char* kDetalhe = "/norvikmp/index.php/pedido/detalhe";
const char* kPagamento = "/norvikmp/index.php/pagamento/detalhe";
const char* kNaoEncontrado = "Wrong parameters, detail: the order is not found.";

std::vector<ItemShopee> umTenis() { return {{"22918374650", "1001", "180334512", "1001-001-39", 1, 279.90, 299.90}}; }

std::string listaDe(int de, int ate)
{
    std::string s;
    for (int i = de; i < ate; ++i) s += (s.empty() ? "" : ",") + ("SN" + std::to_string(100 + i));
    return s;
}

}  // namespace

TEST_F(SandboxPedidosShopee, DetailServesTheChunkAskedAsStored)
{
    Json pago = detalheShopee("2401AAA", kCriado, umTenis());
    Json semPagamento = detalheShopee("2401BBB", kCriado, umTenis());
    semPagamento["order_status"] = "UNPAID";
    semPagamento["buyer_cpf_id"] = "***.***.***-12";
    Json meu = detalheShopee("2401MEU", kCriado, umTenis());
    meu["client_id"] = "shopee-1";
    Json detalhes = Json::array({pago, semPagamento, meu});
    for (int i = 0; i < 50; ++i) detalhes.push_back(detalheShopee("SN" + std::to_string(100 + i), kCriado, umTenis()));
    sb().setCollection("detalhes_shopee", detalhes);
    const std::string auth = "Authorization: Bearer " + makerToken("shopee-1", "seg-shopee", "12345678000199");
    sb().clearRequests();

    const std::string corpo = R"({"orderList": "2401BBB, 2401MEU,2401AAA,2401BBB" })";
    auto r = post(kDetalhe, corpo, {auth, "Content-Type: application/json"});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().value("message", ""), "");
    const Json lista = r.json()["response"]["order_list"];
    Json meuServido = meu;
    meuServido.erase("client_id");
    EXPECT_EQ(lista, Json::array({semPagamento, meuServido, pago})) << "in the order asked, once each, without client_id";
    auto gravados = sb().requests();
    ASSERT_FALSE(gravados.empty());
    EXPECT_EQ(gravados.back().path, kDetalhe);
    EXPECT_EQ(gravados.back().body, corpo);

    auto cheio = post(kDetalhe, Json{{"orderList", listaDe(0, 50)}}.dump(), {auth});
    ASSERT_EQ(cheio.status, 200) << cheio.body;
    ASSERT_EQ(cheio.json()["response"]["order_list"].size(), 50u);
    EXPECT_EQ(cheio.json()["response"]["order_list"][49]["order_sn"], "SN149");
}

TEST_F(SandboxPedidosShopee, DetailRefusesTheWholeRequest)
{
    Json detalhes = Json::array();
    for (int i = 0; i < 51; ++i) detalhes.push_back(detalheShopee("SN" + std::to_string(100 + i), kCriado, umTenis()));
    Json alheio = detalheShopee("2401OUTRO", kCriado, umTenis());
    alheio["client_id"] = "shopee-2";
    detalhes.push_back(alheio);
    sb().setCollection("detalhes_shopee", detalhes);
    const std::string shopee = makerToken("shopee-1", "seg-shopee", "12345678000199");
    const std::string shein = makerToken("shein-1", "seg-shein");
    const Json naoEncontrado{{"error", "error_param"}, {"message", kNaoEncontrado}};
    struct Caso {
        const char* nome;
        std::string token, corpo;
        Json resposta;
    } casos[] = {
        {"51 numbers, all known", shopee, Json{{"orderList", listaDe(0, 51)}}.dump(),
         Json{{"message", "Wrong parameters, detail: the number of orders exceeds 50."}}},
        {"one unknown number among known ones", shopee, R"({"orderList": "SN100,NAOEXISTE,SN101" })", naoEncontrado},
        {"another profile's order", shopee, R"({"orderList": "2401OUTRO" })", naoEncontrado},
        {"no list", shopee, R"({"pedido": "SN100"})", Json{{"message", "Parâmetro orderList não informado."}}},
        {"a form instead of JSON", shopee, "orderList=SN100", Json{{"message", "Parâmetro orderList não informado."}}},
        // A Shein profile reaches Shein's own details, which take another list.
        {"a Shein profile", shein, R"({"orderList": "SN100" })",
         Json{{"code", "400"}, {"msg", "Parâmetro orderNoList não informado."}, {"info", nullptr}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        auto r = post(kDetalhe, c.corpo, {"Authorization: Bearer " + c.token});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.json(), c.resposta) << r.body;
    }

    // The fault switches reach this resource like any other.
    const std::string auth = "Authorization: Bearer " + shopee;
    Fault f;
    f.path = kDetalhe;
    f.status = 503;
    sb().fault(f);
    EXPECT_EQ(post(kDetalhe, R"({"orderList": "SN100" })", {auth}).status, 503);
    sb().clearFaults();
    f.status = 0;
    f.kind = FaultKind::NonJson;
    sb().fault(f);
    auto html = post(kDetalhe, R"({"orderList": "SN100" })", {auth});
    EXPECT_EQ(html.status, 200);
    EXPECT_TRUE(html.json().is_discarded()) << html.body;
    sb().clearFaults();
    f.kind = FaultKind::Drop;
    sb().fault(f);
    EXPECT_EQ(post(kDetalhe, R"({"orderList": "SN100" })", {auth}).code, CURLE_GOT_NOTHING);
}

TEST_F(SandboxPedidosShopee, SettlementServesTheIncomeOfOneOrder)
{
    Json alheio = pagamentoShopee("2401OUTRO", umTenis());
    alheio["client_id"] = "shopee-2";
    const Json proprio = pagamentoShopee("2401AAA", umTenis(), {.frete = 18.90, .cupomVendedor = 10});
    sb().setCollection("pagamentos_shopee", Json::array({alheio, proprio}));
    const std::string auth = "Authorization: Bearer " + makerToken("shopee-1", "seg-shopee", "12345678000199");

    auto r = post(kPagamento, R"({"pedido": "2401AAA" })", {auth});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().value("message", ""), "");
    EXPECT_EQ(r.json()["response"], (Json{{"order_sn", "2401AAA"}, {"order_income", proprio["order_income"]}}));

    const Json naoEncontrado{{"error", "error_param"}, {"message", kNaoEncontrado}};
    EXPECT_EQ(post(kPagamento, R"({"pedido": "2401ZZZ" })", {auth}).json(), naoEncontrado);
    EXPECT_EQ(post(kPagamento, R"({"pedido": "2401OUTRO" })", {auth}).json(), naoEncontrado) << "another profile's";
    EXPECT_EQ(post(kPagamento, "{}", {auth}).json(), (Json{{"message", "Parâmetro pedido não informado."}}));
}

TEST_F(SandboxPedidosShopee, SheinAndTiktokDetailsAndSheinAddresses)
{
    const std::vector<ItemMarketplace> dois = {{"sw1", "1001-001-39", "I39", 2, 89.9, 0}};
    Json alheio = detalheShein("GSH-OUTRO", "2026-12-10T09:30:00+08:00", dois);
    alheio["client_id"] = "shein-2";
    sb().setCollection("detalhes_shein", Json::array({detalheShein("GSH1", "2026-12-10T09:30:00+08:00", dois), alheio}));
    sb().setCollection("enderecos_shein", Json::array({enderecoShein("GSH1", "28461937008", "Ana", "Lima")}));
    sb().setCollection("detalhes_tiktok", Json::array({detalheTiktok("577001", kCriado, dois)}));
    const std::string shein = "Authorization: Bearer " + makerToken("shein-1", "seg-shein");
    const std::string tiktok = "Authorization: Bearer " + makerToken("tiktok-1", "seg-tiktok");
    Json trintaEUm = Json::array();
    for (int i = 0; i < 31; ++i) trintaEUm.push_back("GSH" + std::to_string(i));
    std::string cinquentaEUm;
    for (int i = 0; i < 51; ++i) cinquentaEUm += (i ? "," : "") + std::to_string(i);
    const std::string kEndereco = "/norvikmp/index.php/pedido/endereco";

    struct Caso {
        const char* nome;
        std::string caminho, auth, corpo;
        std::function<void(const Json&)> verificar;
    } casos[] = {
        {"Shein: known, unknown and another profile's", kDetalhe, shein, R"({"orderNoList": ["GSH1", "NAO", "GSH-OUTRO"]})",
         [](const Json& j) {
             EXPECT_EQ(j["msg"], "OK");
             ASSERT_EQ(j["info"].size(), 1u);
             EXPECT_EQ(j["info"][0]["orderNo"], "GSH1");
             EXPECT_EQ(j["info"][0]["orderGoodsInfoList"].size(), 2u) << "one element per unit";
             EXPECT_FALSE(j["info"][0].contains("client_id"));
         }},
        {"Shein: more than 30", kDetalhe, shein, Json{{"orderNoList", trintaEUm}}.dump(),
         [](const Json& j) { EXPECT_EQ(j["msg"], "A lista de pedidos não pode passar de 30."); }},
        {"Shein: the address", kEndereco, shein, R"({"orderNo": "GSH1", "handleType": 1})",
         [](const Json& j) {
             EXPECT_EQ(j["msg"], "OK");
             EXPECT_EQ(j["info"]["receiveMsgList"][0]["taxNo"], "28461937008");
         }},
        {"Shein: an unknown address", kEndereco, shein, R"({"orderNo": "NAO", "handleType": 1})",
         [](const Json& j) { EXPECT_EQ(j["msg"], "Pedido não encontrado: NAO."); }},
        {"TikTok: known and unknown", kDetalhe, tiktok, R"({"ids": "577001,NAO"})",
         [](const Json& j) {
             EXPECT_EQ(j["message"], "Success");
             ASSERT_EQ(j["data"]["orders"].size(), 1u);
             EXPECT_EQ(j["data"]["orders"][0]["line_items"].size(), 2u);
         }},
        {"TikTok: more than 50", kDetalhe, tiktok, Json{{"ids", cinquentaEUm}}.dump(),
         [](const Json& j) { EXPECT_EQ(j["message"], "A lista de pedidos não pode passar de 50."); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        auto r = post(c.caminho, c.corpo, {c.auth});
        ASSERT_EQ(r.status, 200) << r.body;
        c.verificar(r.json());
    }
    Fault f;
    f.path = kDetalhe;
    f.status = 503;
    sb().fault(f);
    EXPECT_EQ(post(kDetalhe, R"({"ids": "577001"})", {tiktok}).status, 503);
}

TEST(SandboxShopeeFixtures, DetailAndSettlementAgreeToTheCent)
{
    const std::vector<ItemShopee> itens = {{"22918374712", "2001", "180334777", "2001-021-G", 2, 54.90, 59.90},
                                           {"ABC-1", "3001", "", "3001-030-U", 3, 0.10, 0}};
    const ValoresShopee v{.frete = 18.90, .cupomVendedor = 10, .cupomShopee = 5, .moedas = 1.20};
    const Json d = detalheShopee("2401X", kCriado, itens, v);
    const Json p = pagamentoShopee("2401X", itens, v);

    EXPECT_EQ(d["order_status"], "READY_TO_SHIP");
    EXPECT_EQ(d["fulfillment_flag"], "fulfilled_by_local_seller");
    EXPECT_EQ(d["ship_by_date"], kCriado + 2 * 86400);
    EXPECT_EQ(d["buyer_cpf_id"].get<std::string>().find('*'), std::string::npos);
    EXPECT_EQ(d["item_list"][0]["item_id"], 22918374712LL) << "digits are served as a number";
    EXPECT_EQ(d["item_list"][1]["item_id"], "ABC-1");
    EXPECT_EQ(d["item_list"][1]["model_id"], 0) << "an item without variations";
    EXPECT_EQ(d["item_list"][0]["model_discounted_price"], 54.9);
    EXPECT_EQ(d["item_list"][1]["model_original_price"], 0.1);
    EXPECT_EQ(d["item_list"][0]["model_quantity_purchased"], 2);

    const Json& e = p["order_income"];
    EXPECT_EQ(p["order_sn"], "2401X");
    EXPECT_EQ(e["buyer_total_amount"], d["total_amount"]);
    EXPECT_EQ(e["buyer_total_amount"], 112.8);  // 109.80 + 0.30 + 18.90 - 10 - 5 - 1.20
    EXPECT_EQ(e["items"][0]["original_price"], 119.8) << "line totals";
    EXPECT_EQ(e["items"][0]["discounted_price"], 109.8);
    EXPECT_EQ(e["items"][1]["discounted_price"], 0.3);
    EXPECT_EQ(e["original_price"], 120.1);
    EXPECT_EQ(e["original_cost_of_goods_sold"], 110.1);
    EXPECT_EQ(e["commission_fee"], 14.01);  // 14% of 100.10
    EXPECT_EQ(e["service_fee"], 6.01);

    // What the seller receives, by the writer's sum of the income's parts.
    auto c = [&](const char* k) { return std::llround(e[k].get<double>() * 100); };
    long long receber = c("buyer_total_amount") + c("shopee_discount") + c("voucher_from_shopee") + c("coins") +
                        c("payment_promotion") - c("buyer_transaction_fee") - c("commission_fee") - c("service_fee") -
                        c("seller_transaction_fee") - c("seller_coin_cash_back") - c("escrow_tax") -
                        c("drc_adjustable_refund") - c("buyer_paid_shipping_fee");
    EXPECT_EQ(receber, c("escrow_amount"));
    EXPECT_EQ(receber, 8008);
}

TEST(SandboxShopeeFixtures, DemoOrdersAreWritableIntoTheDemoErp)
{
    const Json colecoes = pedidosDemonstracao(Clock::now())["collections"];
    const std::string erp(nmp::erp::arquivo("demo/company_demo.sql"));
    ASSERT_FALSE(erp.empty());
    std::map<std::string, int> vendido;
    bool cpfMascarado = false, enderecoCompleto = false;
    for (const Json& staged : colecoes["pedidos_shopee"]) {
        const std::string sn = staged["order_sn"];
        SCOPED_TRACE(sn);
        auto doPedido = [&](const char* colecao) {
            for (const Json& x : colecoes[colecao])
                if (x["order_sn"] == sn) return x;
            return Json();
        };
        const Json d = doPedido("detalhes_shopee"), p = doPedido("pagamentos_shopee");
        ASSERT_TRUE(d.is_object());
        ASSERT_TRUE(p.is_object());
        EXPECT_FALSE(d.contains("client_id")) << "every Shopee profile of the demo sees it";
        EXPECT_EQ(d["fulfillment_flag"], "fulfilled_by_local_seller");
        EXPECT_NE(d["order_status"], "UNPAID");
        EXPECT_NE(d["order_status"], "CANCELLED");
        EXPECT_EQ(staged["order_status"], d["order_status"]);
        EXPECT_EQ(d["total_amount"], p["order_income"]["buyer_total_amount"]);
        ASSERT_GE(d["item_list"].size(), 1u);
        ASSERT_LE(d["item_list"].size(), 3u);
        EXPECT_EQ(d["item_list"].size(), p["order_income"]["items"].size());
        for (const Json& i : d["item_list"]) vendido[i["model_sku"]] += i["model_quantity_purchased"].get<int>();
        if (d["buyer_cpf_id"].get<std::string>().find('*') != std::string::npos) {
            cpfMascarado = true;
            EXPECT_TRUE(d["buyer_user_id"].is_number());
        }
        const auto& endereco = d["recipient_address"]["full_address"].get_ref<const std::string&>();
        enderecoCompleto |= std::count(endereco.begin(), endereco.end(), ',') >= 3;
    }
    EXPECT_TRUE(cpfMascarado);
    EXPECT_TRUE(enderecoCompleto);

    // Every SKU an active stock item with enough loose stock in branch 1 (the Shopee profile's).
    for (const auto& [sku, qtde] : vendido) {
        SCOPED_TRACE(sku);
        std::smatch item;
        ASSERT_TRUE(std::regex_search(erp, item, std::regex("VALUES \\('" + sku + "', '(\\w+)', '(\\w+)', '(\\w+)', 'A'\\);")));
        std::smatch saldo;
        ASSERT_TRUE(std::regex_search(erp, saldo, std::regex("VALUES \\('" + item[1].str() + "', '" + item[2].str() +
                                                             "', '\\w+', 1, '" + item[3].str() + "', '\\*\\*', (\\d+)\\);")));
        EXPECT_GE(std::stoi(saldo[1].str()), qtde);
    }
}
