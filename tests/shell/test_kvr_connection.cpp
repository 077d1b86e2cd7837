// The access-server client: host parsing, the reply cipher, the company
// list, the sign-in, and the company database it hands to the data module,
// against the stand-in server over loopback HTTP.

#include "shell/core/Argumentos.h"
#include "shell/core/JanelasSistema.h"
#include "shell/core/KVRConnection.h"

#include "AccessCipher.h"
#include "Sandbox.h"
#include "engine/http/ClienteHttp.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace nmp;
using namespace nmp::shell;
using Json = nlohmann::ordered_json;

namespace {

sandbox::Fault falha(const std::string& caminho, const std::function<void(sandbox::Fault&)>& ajuste)
{
    sandbox::Fault f;
    f.path = caminho;
    ajuste(f);
    return f;
}

std::vector<std::uint8_t> tabelaDeTeste()
{
    std::vector<std::uint8_t> t(kTamanhoTabelaChaves);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>((i * 131 + 7) ^ (i >> 4));
    return t;
}

const std::string kSenhaBasic = "00112233445566778899aabbccddeeff";

Json banco(int id, const std::string& host, const std::string& tipo, const std::string& descricao, int parent)
{
    return Json{{"id", id}, {"host", host}, {"password", "senha" + std::to_string(id)}, {"type", tipo},
                {"description", descricao}, {"parent", parent}};
}

Json empresasPadrao()
{
    return Json::array(
        {Json{{"codigo", 1},
              {"nome", "EMPRESA UM"},
              {"config", Json{{"uf", "SP"}}},
              {"bancos", Json::array({banco(1, "srv/3051:/dados/um.fdb", "G", "Empresa Um", 0),
                                      banco(2, "/dados/cat.fdb", "C", "Catálogo", 1),
                                      banco(3, "/dados/contabil_um.fdb", "O", "Contábil Um", 1),
                                      banco(4, "/dados/acesso.fdb", "A", "Acesso", 0)})}},
         Json{{"codigo", 2},
              {"nome", "EMPRESA DOIS"},
              {"config", Json::object()},
              {"bancos", Json::array({banco(11, "/dados/dois.fdb", "G", "Empresa Dois", 0),
                                      banco(12, "/dados/folha.fdb", "F", "Folha", 11),
                                      banco(13, "/dados/x.fdb", "Z", "Tipo desconhecido", 0)})}}});
}

class ServidorAcesso : public ::testing::Test {
protected:
    void SetUp() override { iniciar(); }

    // A fresh server and client, for cases that need one each.
    void iniciar()
    {
        sandbox::SandboxConfig c;
        c.tlsPort = -1;
        c.accessBasicPassword = kSenhaBasic;
        c.keyTable = tabelaDeTeste();
        c.initialState = Json{{"access_server", Json{{"companies", empresasPadrao()},
                                                     {"users", Json::array({Json{{"username", "DEMO"},
                                                                                 {"password", "demo"}}})}}}};
        sb = std::make_unique<sandbox::Sandbox>(c);
        sb->start();
        kvr.setCredenciais("kvr", kSenhaBasic);
        kvr.setTabelaChaves(tabelaDeTeste());
        kvr.SetHost("127.0.0.1:" + std::to_string(sb->port()));
    }

    std::vector<sandbox::RecordedRequest> pedidos(const std::string& caminho) const
    {
        std::vector<sandbox::RecordedRequest> out;
        for (auto& r : sb->requests())
            if (r.path.find(caminho) != std::string::npos) out.push_back(r);
        return out;
    }

    std::unique_ptr<sandbox::Sandbox> sb;
    TKVRConnection kvr;
};

}  // namespace

TEST(AcessoKVR, SetHostSeparaHostEPorta)
{
    const struct {
        std::string valor, host;
        int porta;
    } casos[] = {
        {"servidor", "servidor", 8080},      {"servidor:9090", "servidor", 9090},
        {"servidor:abc", "servidor", 8080},  {"servidor:", "servidor", 8080},
        {"10.0.0.5:211", "10.0.0.5", 211},
    };
    for (const auto& c : casos) {
        TKVRConnection k;
        k.SetHost(c.valor);
        EXPECT_EQ(k.Host(), c.host) << c.valor;
        EXPECT_EQ(k.Port(), c.porta) << c.valor;
        EXPECT_EQ(k.Url(), "http://" + c.host + ":" + std::to_string(c.porta)) << c.valor;
        EXPECT_TRUE(k.temHost());
    }
    EXPECT_FALSE(TKVRConnection().temHost());
}

TEST(AcessoKVR, DecifraRespostasDoServidor)
{
    const auto tabela = tabelaDeTeste();
    // Start indices near the end make the key index wrap to 0.
    const struct {
        std::string plano;
        std::uint32_t inicio;
        std::string esperado;
    } casos[] = {
        {R"([{"codigo":1}])", 0, R"([{"codigo":1}])"},
        {std::string(300, 'x'), 4000, std::string(300, 'x')},
        {"", 17, ""},
        {"ma\xe7\xe3", 4095, "maçã"},  // bytes are Latin-1 characters
    };
    for (const auto& c : casos) {
        std::string cifrado = sandbox::encipherAccessReply(c.plano, tabela, c.inicio);
        EXPECT_EQ(decifrarResposta(cifrado, tabela), c.esperado) << c.inicio;
    }

    std::string bom = sandbox::encipherAccessReply("{\"success\":true}", tabela, 5);
    std::string comprimentoErrado = bom;
    comprimentoErrado[4] = static_cast<char>(comprimentoErrado[4] + 1);
    for (const std::string& ruim : {std::string("abc"), std::string(8, '\0') + "nao e zlib", comprimentoErrado,
                                    bom.substr(0, bom.size() - 3)})
        EXPECT_THROW(decifrarResposta(ruim, tabela), std::runtime_error);
    EXPECT_THROW(decifrarResposta(bom, {}), std::runtime_error) << "sem tabela de chaves";
}

TEST(AcessoKVR, EscapesUnicodeComoOServidorOsEntende)
{
    const std::pair<std::string, std::string> casos[] = {
        {R"(Usu\u00e1rio)", "Usuário"},
        {R"(\u0041\u0042)", "AB"},
        {R"(\u4142)", "AB"},  // each half is a character of its own
        {R"(\u0000x)", "x"},
        {R"(\u00zz)", R"(\u00zz)"},
        {R"(fim\u00)", R"(fim\u00)"},
        {"sem escapes", "sem escapes"},
    };
    for (const auto& [de, para] : casos) EXPECT_EQ(trocarEscapesUnicode(de), para) << de;
}

TEST(AcessoKVR, LeEmpresasEBancosDaLista)
{
    auto lista = lerEmpresas(empresasPadrao().dump());
    ASSERT_EQ(lista.size(), 2u);
    const TCompanyInfo& um = *lista[0];
    EXPECT_EQ(um.Codigo, 1);
    EXPECT_EQ(um.Nome, "EMPRESA UM");
    EXPECT_EQ(um.Config["uf"], "SP");
    ASSERT_EQ(um.Databases.size(), 4u);
    const std::map<std::int64_t, TDatabaseKind> tipos = {
        {1, TDatabaseKind::dtKVR},   {2, TDatabaseKind::dtCatalogo}, {3, TDatabaseKind::dtContabil},
        {4, TDatabaseKind::dtAcesso}, {11, TDatabaseKind::dtKVR},     {12, TDatabaseKind::dtFolha},
        {13, TDatabaseKind::dtKVR}};
    for (const auto& e : lista)
        for (const auto& b : e->Databases) {
            EXPECT_EQ(b->Kind, tipos.at(b->ID)) << b->ID;
            EXPECT_EQ(b->Company, e.get()) << b->ID;
        }
    EXPECT_EQ(um.Databases[0]->Host, "srv/3051:/dados/um.fdb");
    EXPECT_EQ(um.Databases[0]->Password, "senha1");
    EXPECT_EQ(um.Databases[1]->Description, "Catálogo");
    EXPECT_EQ(um.Databases[2]->Parent, 1);

    auto contabeis = um.FilterDatabase(TDatabaseKind::dtContabil, 1);
    ASSERT_EQ(contabeis.size(), 1u);
    EXPECT_EQ(contabeis[0]->ID, 3);
    EXPECT_TRUE(um.FilterDatabase(TDatabaseKind::dtContabil, 0).empty());
    EXPECT_EQ(lista[1]->FilterDatabase(TDatabaseKind::dtKVR, 0).size(), 2u);
    EXPECT_EQ(um.GetDatabase(TDatabaseKind::dtAcesso, 1), nullptr);
    EXPECT_EQ(um.GetDatabase(TDatabaseKind::dtAcesso, 1, true)->ID, 4) << "orphan fallback";

    // Every key read must be there, with its type.
    for (const char* chave : {"codigo", "nome", "config", "bancos"}) {
        Json j = empresasPadrao();
        j[0].erase(chave);
        EXPECT_ANY_THROW(lerEmpresas(j.dump())) << chave;
    }
    for (const char* chave : {"id", "host", "password", "type", "description", "parent"}) {
        Json j = empresasPadrao();
        j[1]["bancos"][0].erase(chave);
        EXPECT_ANY_THROW(lerEmpresas(j.dump())) << chave;
    }
    Json idTexto = empresasPadrao();
    idTexto[0]["bancos"][0]["id"] = "1";
    EXPECT_ANY_THROW(lerEmpresas(idTexto.dump()));
    EXPECT_ANY_THROW(lerEmpresas(R"({"codigo":1})"));
}

TEST(AcessoKVR, BancoDaEmpresaConformeOModoDeEntrada)
{
    TKVRConnection k;
    k.SetHost("servidor");
    EXPECT_FALSE(k.bancoEmpresa(false).has_value()) << "no database chosen";
    k.aplicarLista(lerEmpresas(empresasPadrao().dump()));
    EXPECT_FALSE(k.Offline());

    k.setSelectedDatabase(k.getCompany(0).Databases[0]);
    auto normal = k.bancoEmpresa(false);
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->Host, "srv/3051:/dados/um.fdb");
    EXPECT_EQ(normal->Password, "senha1");
    auto entrada = k.bancoEmpresa(true);
    ASSERT_TRUE(entrada);
    EXPECT_EQ(entrada->Host, "/dados/contabil_um.fdb");
    EXPECT_EQ(entrada->Password, "senha1") << "the chosen database's password";
    EXPECT_EQ(k.SelectedCompany()->Nome, "EMPRESA UM");

    k.setSelectedDatabase(k.getCompany(1).Databases[0]);
    EXPECT_FALSE(k.bancoEmpresa(true).has_value()) << "no ledger database under it";

    k.aplicarLista(std::nullopt);
    EXPECT_TRUE(k.Offline());
    EXPECT_EQ(k.GetCompanyCount(), 0);
    EXPECT_FALSE(k.bancoEmpresa(false).has_value());
}

TEST(AcessoKVR, ConfiguracaoDeImplantacaoExigida)
{
    const struct {
        std::string senha, tabela;
        bool aceita;
    } casos[] = {
        {kSenhaBasic, std::string(8192, 'a'), true},
        {"", std::string(8192, 'a'), false},
        {kSenhaBasic, "", false},
        {kSenhaBasic, std::string(8190, 'a'), false},
        {kSenhaBasic, std::string(8191, 'a') + "g", false},
    };
    for (const auto& c : casos) {
        auto arquivo = std::filesystem::temp_directory_path() / "norvikmp-implantacao-kvr.ini";
        platform::IniFile ini;
        ini.writeString("SERVIDOR_ACESSO", "SENHA_BASIC", c.senha);
        ini.writeString("SERVIDOR_ACESSO", "TABELA_CHAVES", c.tabela);
        ini.save(arquivo);
        TKVRConnection k;
        if (c.aceita) {
            EXPECT_NO_THROW(k.configurarImplantacao(db::TImplantacao(arquivo)));
            EXPECT_EQ(k.configuracao().senhaBasic, c.senha);
            EXPECT_EQ(k.configuracao().tabelaChaves, std::vector<std::uint8_t>(4096, 0xaa));
        } else {
            EXPECT_THROW(k.configurarImplantacao(db::TImplantacao(arquivo)), std::runtime_error) << c.tabela.size();
        }
        std::filesystem::remove(arquivo);
    }
}

TEST(AcessoKVR, ArgumentosDoPrograma)
{
    const std::filesystem::path programa = "/opt/norvikmp";
    auto a = lerArgumentosPrograma({"--pasta", "/tmp/inst", "demo", "segredo", "run"}, programa);
    EXPECT_EQ(a.pasta, "/tmp/inst");
    EXPECT_EQ(a.login.usuario, "demo");
    EXPECT_EQ(a.login.senha, "segredo");
    EXPECT_TRUE(a.login.automatico);

    auto b = lerArgumentosPrograma({"demo", "segredo"}, programa);
    EXPECT_EQ(b.pasta, programa);
    EXPECT_FALSE(b.login.automatico);
    EXPECT_FALSE(lerArgumentosPrograma({"demo", "segredo", "RUNS"}, programa).login.automatico);
    EXPECT_TRUE(lerArgumentosPrograma({}, programa).login.usuario.empty());
    // After the positional arguments a "--" text is a password, not an option.
    EXPECT_EQ(lerArgumentosPrograma({"demo", "--x"}, programa).login.senha, "--x");

    EXPECT_THROW(lerArgumentosPrograma({"--pasta"}, programa), std::runtime_error);
    EXPECT_THROW(lerArgumentosPrograma({"--outra", "x"}, programa), std::runtime_error);
}

TEST(AcessoKVR, AssinaturaDoERPNestaPlataforma)
{
    struct JanelasFalsas : IJanelasSistema {
        std::map<std::string, std::string> abertas;  // class -> title
        bool existeJanela(const std::string& classe, const std::string& titulo) const override
        {
            auto it = abertas.find(classe);
            return it != abertas.end() && it->second == titulo;
        }
    };
    const TTitulosAssinaturaERP titulos{"entrada livre do erp..", "login manual do erp....."};
    const struct {
        std::map<std::string, std::string> abertas;
        bool presente, dispensa;
    } casos[] = {
        {{}, false, false},
        {{{"TKVRValidate", titulos.entradaLivre}}, true, true},
        {{{"TKVRValidate", titulos.entradaLivre}, {"TForm", titulos.loginManual}}, true, false},
        {{{"TKVRValidate", "outro título"}}, false, false},
        {{{"TForm", titulos.entradaLivre}}, false, false},
    };
    for (const auto& c : casos) {
        JanelasFalsas j;
        j.abertas = c.abertas;
        EXPECT_EQ(assinaturaERPPresente(j, titulos), c.presente);
        EXPECT_EQ(loginDispensadoPeloERP(j, titulos), c.dispensa);
    }
    JanelasFalsas tudo;
    tudo.abertas = {{"TKVRValidate", ""}};
    EXPECT_FALSE(loginDispensadoPeloERP(tudo, TTitulosAssinaturaERP{})) << "no titles configured";

    EXPECT_FALSE(janelasDoSistema()->existeJanela("TKVRValidate", titulos.entradaLivre));
}

TEST_F(ServidorAcesso, ListaBancosDoServidor)
{
    kvr.ListDatabase();
    EXPECT_FALSE(kvr.Offline());
    ASSERT_EQ(kvr.GetCompanyCount(), 2);
    EXPECT_EQ(kvr.getCompany(1).Nome, "EMPRESA DOIS");
    EXPECT_EQ(kvr.getCompany(0).Databases[1]->Description, "Catálogo");

    auto r = pedidos("ListDatabases");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].method, "GET");
    EXPECT_EQ(r[0].path, "/services/rest/TAccessMethods/ListDatabases");
    EXPECT_EQ(r[0].header("Authorization"), "Basic a3ZyOjAwMTEyMjMzNDQ1NTY2Nzc4ODk5YWFiYmNjZGRlZWZm");
}

TEST_F(ServidorAcesso, ListaIlegivelDeixaSemBancos)
{
    const struct {
        const char* nome;
        std::function<void()> preparar;
    } casos[] = {
        {"senha Basic errada", [&] { kvr.setCredenciais("kvr", "errada"); }},
        {"tabela de chaves errada", [&] { kvr.setTabelaChaves(std::vector<std::uint8_t>(4096, 1)); }},
        {"resposta não cifrada",
         [&] { sb->fault(falha("/services/rest/TAccessMethods/ListDatabases", [](sandbox::Fault& f) { f.kind = sandbox::FaultKind::NonJson; })); }},
        {"status 503", [&] { sb->fault(falha("/services/rest/TAccessMethods/ListDatabases", [](sandbox::Fault& f) { f.status = 503; })); }},
        {"servidor parado", [&] { sb->stop(); }},
    };
    for (const auto& c : casos) {
        iniciar();
        kvr.ListDatabase();
        ASSERT_EQ(kvr.GetCompanyCount(), 2) << "a good read first";
        c.preparar();
        kvr.ListDatabase();
        EXPECT_TRUE(kvr.Offline()) << c.nome;
        EXPECT_EQ(kvr.GetCompanyCount(), 0) << c.nome;
        EXPECT_EQ(kvr.SelectedDatabase(), nullptr) << c.nome;
    }
}

TEST_F(ServidorAcesso, LoginNoServidor)
{
    // Offline, the server is not asked at all.
    auto offline = kvr.Login("DEMO", "qualquer");
    EXPECT_TRUE(offline.Success);
    EXPECT_TRUE(offline.Message.empty());
    EXPECT_TRUE(pedidos("Login").empty());

    kvr.ListDatabase();
    kvr.setSelectedDatabase(kvr.getCompany(1).Databases[0]);
    auto ok = kvr.Login("DEMO", "demo");
    EXPECT_TRUE(ok.Success);
    auto recusa = kvr.Login("DEMO", "errada");
    EXPECT_FALSE(recusa.Success);
    EXPECT_EQ(recusa.Message, "Usuário ou senha inválidos.");

    auto r = pedidos("Login");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].method, "POST");
    EXPECT_EQ(r[0].path, "/services/rest/TAccessMethods/Login/11");
    Json corpo = Json::parse(r[0].body);
    EXPECT_EQ(corpo["username"], "DEMO");
    EXPECT_EQ(corpo["password"], "demo");
    EXPECT_EQ(corpo["database"], "11");
    EXPECT_EQ(corpo["system"], 5);
    EXPECT_EQ(corpo["computer"], nomeComputador());
    EXPECT_FALSE(nomeComputador().empty());

    // A failed call is a refusal without a message.
    sb->fault(falha("/services/rest/TAccessMethods/Login/11", [](sandbox::Fault& f) { f.kind = sandbox::FaultKind::Drop; }));
    auto caiu = kvr.Login("DEMO", "demo");
    EXPECT_FALSE(caiu.Success);
    EXPECT_TRUE(caiu.Message.empty());
    sb->clearFaults();
    sb->fault(falha("/services/rest/TAccessMethods/Login/11", [](sandbox::Fault& f) { f.kind = sandbox::FaultKind::NonJson; }));
    EXPECT_FALSE(kvr.Login("DEMO", "demo").Success);
}
