// ERP customers of marketplace orders: the text rules, the routines on a real
// company database, and the Shopee customer refresh against the stand-in
// gateway over loopback HTTPS.

#include "marketplaces/shopee/Shopee.h"
#include "engine/Integracao.h"
#include "orders/core/Clientes.h"
#include "support/TestInstallation.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace nmp;
using namespace nmp::db;
using nmp::orders::TClientes;
using nmp::orders::TDadosCliente;
using nmp::sandbox::Json;
using nmp::test::AmbienteServicos;
using nmp::test::SinkGravador;
using nmp::test::TestInstalacao;

namespace {

// States and municipalities stored as the ERP keeps them: capitals, no accents.
void cadastrarLocalidades(Attachment& att)
{
    // These three states and four municipalities are all the lookups below can find. Each
    // COD_UF_MU holds its state's COD_UF_IBGE_UF, so SAO PAULO is found under SP (35) but not
    // under PR (41).
    for (const char* sql : {
             "insert into UFS (UF_UF, DESC_UF, COD_UF_IBGE_UF) values ('SP', 'SAO PAULO', 35)",
             "insert into UFS (UF_UF, DESC_UF, COD_UF_IBGE_UF) values ('PR', 'PARANA', 41)",
             "insert into UFS (UF_UF, DESC_UF, COD_UF_IBGE_UF) values ('PA', 'PARA', 15)",
             "insert into MUNICIPIOS_IBGE (CODIGO_MU, NOME_MU, COD_UF_MU) values ('3550308', 'SAO PAULO', 35)",
             "insert into MUNICIPIOS_IBGE (CODIGO_MU, NOME_MU, COD_UF_MU) values ('4106902', 'CURITIBA', 41)",
             "insert into MUNICIPIOS_IBGE (CODIGO_MU, NOME_MU, COD_UF_MU) values ('4125506', 'SAO JOSE DOS PINHAIS', 41)",
             "insert into MUNICIPIOS_IBGE (CODIGO_MU, NOME_MU, COD_UF_MU) values ('1501402', 'BELEM', 15)",
         })
        att.executeImmediate(sql);
}

// Returns the row queryOne gives for key :C as a map from column name to text. SQL NULL is written
// as "<null>" so that a null and an empty string compare differently, and no row gives an empty
// map.
std::map<std::string, std::string> lerLinha(Attachment& att, Transaction& tr, const std::string& sql, std::int64_t chave)
{
    Statement q(att, sql, &tr);
    q.bind("C", chave);
    auto row = q.queryOne(tr);
    std::map<std::string, std::string> out;
    if (!row) return out;
    for (std::size_t i = 0; i < row->size(); ++i)
        out[row->columns()[i].name] = (*row)[i].isNull() ? "<null>" : (*row)[i].asString();
    return out;
}

// Reads in the caller's transaction, so that transaction's own uncommitted writes are visible;
// UpdateWritesOnlyWhatChanged relies on this before it rolls back.
std::map<std::string, std::string> cliente(Attachment& att, Transaction& tr, std::int64_t cod)
{
    return lerLinha(att, tr, "select * from CLIENTE where COD_CL = :C", cod);
}

std::map<std::string, std::string> cliente(Attachment& att, std::int64_t cod)
{
    Transaction tr(att, Transaction::Mode::ReadOnly);
    return cliente(att, tr, cod);
}

std::int64_t contar(Attachment& att, const std::string& tabela)
{
    Transaction tr(att, Transaction::Mode::ReadOnly);
    // The table name is pasted into the SQL text, and count(*) always returns one row, so value()
    // is read without a check.
    return Statement(att, "select count(*) from " + tabela, &tr).queryOne(tr).value()[0].asInt();
}

// A buyer whose every value needs one of the column rules.
TDadosCliente compradorCompleto()
{
    TDadosCliente d;
    // Punctuated CPF: it is stored as 12345678909 and is still found by VerificaCliente in this
    // form.
    d.CpfCnpj = "123.456.789-09";
    d.Nome = "Seán O'Brien-Magalhães Albuquerque de Vasconcellos e Souza Carvalho";  // longer than 60
    d.Email = "sean@example.com";
    d.Fone = "+55 (41) 99999-0000";
    // SQL text inside a value is only data: cleaning drops ")" and ";" and keeps the apostrophe
    // and the hyphens.
    d.Rua = "Rua das Flores'); DROP TABLE CLIENTE; --";
    d.Numero = "123/A";
    d.Complemento = "Apto 12 \"Bloco B\"";
    d.Bairro = "Jardim Botânico do Paraná Velho";  // longer than 20
    // Accents are folded to SAO JOSE DOS PINHAIS, which with PR finds municipality 4125506.
    d.Cidade = "São José dos Pinhais";
    d.Cep = "83005-000";
    // A lower-case abbreviation, stored uppercased as PR.
    d.UF = "pr";
    // Stored uppercased in USUARIO_CADASTRO_CL but written as given in the LOG entry.
    d.Digitado = "Shopee";
    return d;
}

}  // namespace

// ---- Text rules ---------------------------------------------------------------

TEST(ClientesTexto, AccentFoldingCleaningAndDocumentFilter)
{
    // Each case pairs one text rule, passed as a function pointer, with an input and its expected
    // output, so one loop checks all three rules.
    struct Caso {
        std::string (*regra)(std::string_view);
        std::string entrada, esperado;
    };
    // As the cases show, RemoverAcentos folds only the listed Portuguese accents, also in
    // decomposed form, while ñ, è and ì stay. It turns º and ª into o and a and § into "Par.", and
    // drops the acute sign. LimparTexto trims and removes CR/LF and the listed punctuation, but
    // keeps apostrophes, @, backtick, *, comma, hyphen, dot, underscore and accents.
    // FiltrarDocumento keeps digits and the upper-case prefixes SH and ML and drops lower-case
    // letters, so "sh 12 abc" gives 12.
    const Caso casos[] = {
        {orders::RemoverAcentos, "São Paulo", "Sao Paulo"},
        {orders::RemoverAcentos, "áàâã ÁÀÂÃ éê ÉÊ í Í óôõ ÓÔÕ úü ÚÜ ç Ç", "aaaa AAAA ee EE i I ooo OOO uu UU c C"},
        {orders::RemoverAcentos, "1º andar, 2ª sala", "1o andar, 2a sala"},
        {orders::RemoverAcentos, "§ 3º", "Par. 3o"},
        {orders::RemoverAcentos, "D´Ávila", "DAvila"},
        {orders::RemoverAcentos, "Sa\xCC\x83o Jose\xCC\x81", "Sao Jose"},  // decomposed accents
        {orders::RemoverAcentos, "Muñoz è ì", "Muñoz è ì"},                 // outside the rule: kept
        {orders::LimparTexto, "  Rua \"A\"!#$%&()+/:;<=>?[\\]^{|}~ 12\r\n", "Rua A 12"},
        {orders::LimparTexto, "O'Brien @ `x` *,-._ José", "O'Brien @ `x` *,-._ José"},
        {orders::LimparTexto, "\r\n!!!\r\n", ""},
        {orders::FiltrarDocumento, "123.456.789-09", "12345678909"},
        {orders::FiltrarDocumento, "12.345.678/0001-90", "12345678000190"},
        {orders::FiltrarDocumento, "SH12345", "SH12345"},
        {orders::FiltrarDocumento, "ML-987 654", "ML987654"},
        {orders::FiltrarDocumento, "sh 12 abc", "12"},
    };
    // The input is streamed into each failure so the failing case is named.
    for (const auto& c : casos) EXPECT_EQ(c.regra(c.entrada), c.esperado) << c.entrada;
}

// DadosClienteShopee splits full_address on commas into street, number and complement, trimming
// each part. A third part equal to the city is not a complement, parts after the third are
// ignored, and with no comma the number becomes "*". A masked name, phone and CPF give the
// document SH plus buyer_user_id (SH4455), buyer_username as the name and an empty phone.
TEST(ClientesTexto, ShopeeOrderGivesTheWritersCustomer)
{
    struct Caso {
        const char* nome;
        Json pedido;
        TDadosCliente esperado;
    };
    // Only the address, city, name, phone and CPF vary; the district, state, zipcode and the
    // buyer's id and username are the same in every case.
    auto pedido = [](const char* completo, const char* cidade, const char* nome, const char* fone, const char* cpf) {
        return Json{{"order_sn", "X"},
                    {"buyer_user_id", 4455},
                    {"buyer_username", "comprador.sp"},
                    {"buyer_cpf_id", cpf},
                    {"recipient_address",
                     {{"name", nome},
                      {"phone", fone},
                      {"full_address", completo},
                      {"district", " Centro "},
                      {"city", cidade},
                      {"state", "São Paulo"},
                      {"zipcode", "01001-000"}}}};
    };
    // The conversion trims the district to Centro and folds the city's accents, but keeps the
    // state as the accented full name. Digitado becomes SHOPEE and the e-mail stays empty.
    auto esperado = [](const char* doc, const char* nome, const char* fone, const char* rua, const char* num,
                       const char* compl_, const char* cidade) {
        TDadosCliente d;
        d.CpfCnpj = doc, d.Nome = nome, d.Fone = fone, d.Rua = rua, d.Numero = num, d.Complemento = compl_;
        d.Bairro = "Centro", d.Cidade = cidade, d.Cep = "01001-000", d.UF = "São Paulo", d.Digitado = "SHOPEE";
        return d;
    };
    const Caso casos[] = {
        {"three parts",
         pedido("Rua A, 10 , Apto 3, Centro, São Paulo", "São Paulo", "Ana", "5511999", "12345678909"),
         esperado("12345678909", "Ana", "5511999", "Rua A", "10", "Apto 3", "Sao Paulo")},
        {"third part is the city",
         pedido("Rua A, 10, São Paulo, SP", "São Paulo", "Ana", "5511999", "12345678909"),
         esperado("12345678909", "Ana", "5511999", "Rua A", "10", "", "Sao Paulo")},
        {"two parts", pedido("Rua A, 10", "Santos", "Ana", "5511999", "12345678909"),
         esperado("12345678909", "Ana", "5511999", "Rua A", "10", "", "Santos")},
        {"no comma", pedido(" Rua Sem Numero ", "Santos", "Ana", "5511999", "12345678909"),
         esperado("12345678909", "Ana", "5511999", "Rua Sem Numero", "*", "", "Santos")},
        {"masked buyer", pedido("Rua A, 10", "Santos", "A**a", "55****99", "***.***.789-**"),
         esperado("SH4455", "comprador.sp", "", "Rua A", "10", "", "Santos")},
    };
    for (const auto& c : casos) {
        TDadosCliente d = marketplaces::DadosClienteShopee(c.pedido);
        const auto& e = c.esperado;
        // All twelve fields go into one vector comparison so a failure prints every mismatch at
        // once. Email is compared although neither side sets it, so the conversion must leave it
        // empty.
        EXPECT_EQ((std::vector<std::string>{d.CpfCnpj, d.Nome, d.Fone, d.Rua, d.Numero, d.Complemento, d.Bairro,
                                            d.Cidade, d.Cep, d.UF, d.Digitado, d.Email}),
                  (std::vector<std::string>{e.CpfCnpj, e.Nome, e.Fone, e.Rua, e.Numero, e.Complemento, e.Bairro,
                                            e.Cidade, e.Cep, e.UF, e.Digitado, e.Email}))
            << c.nome;
    }
}

// ---- Routines on the company database ------------------------------------------

namespace {

// gtest builds a new fixture for each test. Members initialise in declaration order, so inst must
// come before dm, and dm before clientes and att.
struct ClientesBanco : ::testing::Test {
    TestInstalacao inst{true};
    SinkGravador sink;
    TdmPrinc dm{inst.instalacao(), sink};
    TClientes clientes{dm};
    Attachment& att = dm.fdConKVR();

    // Localities go in before any insert so that municipality codes resolve. The session operator
    // set here is what LOG.USUARIO_LG records as OPERADOR.
    void SetUp() override
    {
        cadastrarLocalidades(att);
        dm.setSessao(db::sessaoLocal("OPERADOR"));
    }

    // Commits each insert on its own, so readers that open their own transactions see the row.
    std::int32_t inserir(const TDadosCliente& d)
    {
        Transaction tr(att);
        auto cod = clientes.InserirCliente(d, tr);
        tr.commit();
        return cod;
    }
};

}  // namespace

TEST_F(ClientesBanco, InsertAppliesEachColumnRuleAndAudits)
{
    const std::int32_t cod = inserir(compradorCompleto());
    // ASSERT stops the test if the code is not positive, since every read below is keyed by it.
    ASSERT_GT(cod, 0);
    auto c = cliente(att, cod);
    // Uppercased with accents kept, and cut to 60 characters.
    EXPECT_EQ(c["NOME_CL"], "SEÁN O'BRIEN-MAGALHÃES ALBUQUERQUE DE VASCONCELLOS E SOUZA C");
    EXPECT_EQ(c["CGC_CL"], "12345678909");
    EXPECT_EQ(c["FONE_CL"], "+55 (41) 99999-0000");
    // Cleaned, then uppercased.
    EXPECT_EQ(c["RUA_CL"], "RUA DAS FLORES' DROP TABLE CLIENTE --");
    // "/" is removed: 123/A becomes 123A.
    EXPECT_EQ(c["ENDER_NUMERO_CL"], "123A");
    EXPECT_EQ(c["ENDER_COMPL_CL"], "APTO 12 BLOCO B");
    // Cut to 20 characters, accents kept.
    EXPECT_EQ(c["BAIRRO_CL"], "JARDIM BOTÂNICO DO P");
    EXPECT_EQ(c["CIDADE_CL"], "SAO JOSE DOS PINHAIS");
    EXPECT_EQ(c["CODMUNICIPIO_CL"], "4125506");
    EXPECT_EQ(c["CEP_CL"], "83005-000");
    EXPECT_EQ(c["UF_CL"], "PR");
    // 030 comes from the insert itself, not from any field of compradorCompleto.
    EXPECT_EQ(c["PAIS_CL"], "030");
    EXPECT_NE(c["DTCADAST_CL"], "<null>");
    // The e-mail keeps its case while the other text columns are uppercased.
    EXPECT_EQ(c["EMAIL_CL"], "sean@example.com");
    // None of the values C, S and 9 below comes from compradorCompleto.
    EXPECT_EQ(c["BLOQ_CL"], "C");
    EXPECT_EQ(c["USUARIO_CADASTRO_CL"], "SHOPEE");
    EXPECT_EQ(c["CONSUMIDOR_FINAL_CL"], "S");
    EXPECT_EQ(c["IND_INSCEST_CL"], "9");

    Transaction tr(att, Transaction::Mode::ReadOnly);
    // CHAVE_LG is text, so the integer code is cast to varchar(30) for the comparison.
    auto log = lerLinha(att, tr, "select * from LOG where CHAVE_LG = cast(:C as varchar(30))", cod);
    EXPECT_EQ(log["ARQUIVO_LG"], "CLIENTE");
    // CAMPO_LG keeps Digitado as given ("Shopee"), not uppercased.
    EXPECT_EQ(log["CAMPO_LG"], "INSERIDO - Shopee");
    EXPECT_EQ(log["VRANT_LG"], "INSERIDO");
    EXPECT_EQ(log["VRATU_LG"], "INSERIDO");
    EXPECT_EQ(log["USUARIO_LG"], "OPERADOR");
    // The punctuated form is filtered to the stored 12345678909 before the lookup.
    EXPECT_EQ(clientes.VerificaCliente("123.456.789-09", tr), cod);
}

TEST_F(ClientesBanco, DocumentLookup)
{
    TDadosCliente semDoc = compradorCompleto();
    semDoc.CpfCnpj = "";
    inserir(semDoc);  // a customer without a document must never be matched
    TDadosCliente sh = compradorCompleto();
    sh.CpfCnpj = "SH998877";
    const auto codSh = inserir(sh);
    const auto codCpf = inserir(compradorCompleto());
    inserir(compradorCompleto());  // same document again: the oldest is the customer

    struct Caso {
        std::string documento;
        std::int32_t esperado;
    };
    // The filtered document must match whole: "998877" misses SH998877. "" and "---" filter to
    // empty and return 0 instead of the customer stored without a document, and 0 means no
    // customer.
    const Caso casos[] = {
        {"123.456.789-09", codCpf}, {"12345678909", codCpf}, {"SH998877", codSh},
        {"998877", 0},              {"", 0},                 {"---", 0},
    };
    Transaction tr(att, Transaction::Mode::ReadOnly);
    for (const auto& c : casos) EXPECT_EQ(clientes.VerificaCliente(c.documento, tr), c.esperado) << c.documento;
}

TEST_F(ClientesBanco, StateCodeAndMunicipality)
{
    Transaction tr(att, Transaction::Mode::ReadOnly);
    const std::pair<std::string, std::string> ufs[] = {
        {"São Paulo", "SP"}, {"  paraná ", "PR"}, {"Pará", "PA"}, {"SP", "SP"}, {"Atlântida", ""}, {"", ""},
    };
    // getSiglaUF accepts an accented full name, a padded mixed-case name or the abbreviation
    // itself, and returns "" for unknown or empty input.
    for (const auto& [nome, sigla] : ufs) EXPECT_EQ(clientes.getSiglaUF(nome, tr), sigla) << nome;

    struct Caso {
        std::string cidade, uf, codigo;
    };
    const Caso municipios[] = {
        {"SAO PAULO", "SP", "3550308"},
        {"SAO JOSE DOS PINHAIS", "PR", "4125506"},
        {"SAO PAULO", "PR", ""},
        {"CIDADE NOVA", "SP", ""},
    };
    // A code is found only for the exact city within its own state, so SAO PAULO under PR gives
    // "".
    for (const auto& m : municipios) EXPECT_EQ(clientes.BuscarCodigoMunicipio(m.cidade, m.uf, tr), m.codigo) << m.cidade;
}

// GravarNovoCliente writes the customer, a delivery address row in ENDERCLI and trace lines in
// MPErrorLog.log. The document is filtered (ML55123) and the city folded for the municipality
// lookup.
TEST_F(ClientesBanco, NewCustomerWithDeliveryAddress)
{
    TDadosCliente d;
    d.CpfCnpj = "ML-55.123";
    d.Nome = "João da Silva";
    d.Email = "joao@example.com";
    d.Fone = "11 5555-1234";
    d.Rua = "Av. Paulista #1000";  // kept: this routine does not clean
    d.Numero = "1000";
    d.Complemento = "conj. 5";
    d.Bairro = "Bela Vista";
    d.Cidade = "São Paulo";
    d.Cep = "01310-100";
    d.UF = "SP";
    d.Digitado = "ML";

    TDadosCliente comCodigo = d;
    comCodigo.CpfCnpj = "ML-77";
    comCodigo.CodMunicipio = "9999999";  // the marketplace's code wins over the lookup

    // Both customers are written in one transaction and committed together here; the routine
    // leaves committing to the caller.
    Transaction tr(att);
    const auto cod = clientes.GravarNovoCliente(d, tr);
    const auto cod2 = clientes.GravarNovoCliente(comCodigo, tr);
    tr.commit();

    auto c = cliente(att, cod);
    EXPECT_EQ(c["NOME_CL"], "JOÃO DA SILVA");
    EXPECT_EQ(c["CGC_CL"], "ML55123");
    EXPECT_EQ(c["RUA_CL"], "AV. PAULISTA #1000");
    EXPECT_EQ(c["CIDADE_CL"], "SAO PAULO");
    EXPECT_EQ(c["CODMUNICIPIO_CL"], "3550308");
    EXPECT_EQ(c["USUARIO_CADASTRO_CL"], "ML");
    EXPECT_EQ(cliente(att, cod2)["CODMUNICIPIO_CL"], "9999999");

    Transaction ler(att, Transaction::Mode::ReadOnly);
    auto e = lerLinha(att, ler, "select * from ENDERCLI where CODCLI_EN = :C", cod);
    // Delivery address of type 02, copying the customer's address uppercased, with country 030 and
    // the looked-up municipality.
    EXPECT_EQ(e["TIPO_EN"], "02");
    EXPECT_EQ(e["RUA_EN"], "AV. PAULISTA #1000");
    EXPECT_EQ(e["NUMERO_EN"], "1000");
    EXPECT_EQ(e["COMPL_EN"], "CONJ. 5");
    EXPECT_EQ(e["BAIRRO_EN"], "BELA VISTA");
    EXPECT_EQ(e["CIDADE_EN"], "SAO PAULO");
    EXPECT_EQ(e["CEP_EN"], "01310-100");
    EXPECT_EQ(e["UF_EN"], "SP");
    EXPECT_EQ(e["PAIS_EN"], "030");
    EXPECT_EQ(e["CODMUNICIPIO_EN"], "3550308");

    // The log sits in the installation folder and must show the routine's start, the raw document
    // as passed, and the code returned.
    std::ifstream logf(inst.pasta / "MPErrorLog.log");
    std::string log((std::istreambuf_iterator<char>(logf)), {});
    for (const std::string& linha : {std::string("Gravar Novo Cliente"), std::string("Verifica Cliente Gravado ML-55.123"),
                                     "Result " + std::to_string(cod)})
        EXPECT_NE(log.find(linha), std::string::npos) << linha;
}

// The routine verifies the saved customer by its document. "n/a" filters to empty, which matches
// nothing, so it throws this generic message.
TEST_F(ClientesBanco, NewCustomerThatItsDocumentCannotFindFails)
{
    TDadosCliente d = compradorCompleto();
    d.CpfCnpj = "n/a";
    Transaction tr(att);
    try {
        clientes.GravarNovoCliente(d, tr);
        FAIL() << "gravou um cliente que o documento não encontra";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Ocorreu um erro ao gravar cliente.");
    }
}

// A document longer than the register takes is never cut (it would name
// another buyer): both ways of registering refuse it with a sentence.
TEST_F(ClientesBanco, ADocumentLongerThanTheColumnIsRefusedInPortuguese)
{
    TDadosCliente d = compradorCompleto();
    d.CpfCnpj = std::string(300, '1');
    Transaction tr(att);
    // Both routines run in the same transaction, and each must throw a message quoting the length,
    // 300.
    for (bool novo : {false, true}) {
        try {
            novo ? clientes.GravarNovoCliente(d, tr) : clientes.InserirCliente(d, tr);
            ADD_FAILURE() << "gravou um documento de 300 dígitos";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("tem 300 dígitos"), std::string::npos) << e.what();
        }
    }
}

// Nothing these three calls write survives the rollback: CLIENTE is back to its one committed row,
// ENDERCLI to none, and LOG to its earlier count.
TEST_F(ClientesBanco, NothingCommitsOnItsOwn)
{
    const auto existente = inserir(compradorCompleto());
    const auto antes = cliente(att, existente);
    // Counted after the committed insert, whose own LOG row is already in.
    const auto logs = contar(att, "LOG");
    {
        Transaction tr(att);
        clientes.InserirCliente(compradorCompleto(), tr);
        TDadosCliente novo = compradorCompleto();
        novo.CpfCnpj = "SH1";
        clientes.GravarNovoCliente(novo, tr);
        TDadosCliente mudou = compradorCompleto();
        mudou.Rua = "Outra Rua";
        EXPECT_TRUE(clientes.AtualizarCliente(existente, mudou, tr));
        tr.rollback();
    }
    EXPECT_EQ(contar(att, "CLIENTE"), 1);
    EXPECT_EQ(contar(att, "ENDERCLI"), 0);
    EXPECT_EQ(contar(att, "LOG"), logs);
    EXPECT_EQ(cliente(att, existente), antes);
}

// AtualizarCliente returns whether it wrote anything. Each case starts from the committed customer
// and rolls back its own transaction.
TEST_F(ClientesBanco, UpdateWritesOnlyWhatChanged)
{
    const auto cod = inserir(compradorCompleto());
    const auto original = cliente(att, cod);

    struct Caso {
        const char* nome;
        void (*mudar)(TDadosCliente&);
        bool muda;
        std::map<std::string, std::string> colunas;  // expected values of the columns that change
    };
    // Each map lists only the columns expected to differ. The first case changes nothing because
    // the long name is cut to 60 before it is compared with the stored one. An empty complement
    // stores "" rather than NULL, and so does the municipality of an unknown city. With UF empty,
    // the stored PR finds CURITIBA 4106902.
    const Caso casos[] = {
        {"same data, long name cut before comparing", [](TDadosCliente&) {}, false, {}},
        {"empty values leave their columns, an empty complement clears",
         [](TDadosCliente& d) { d.Nome = d.Fone = d.Rua = d.Numero = d.Bairro = d.Cidade = d.UF = d.Cep = d.Email = d.Complemento = ""; },
         true, {{"ENDER_COMPL_CL", ""}}},
        {"city with accents in another state",
         [](TDadosCliente& d) { d.Cidade = "  São Paulo"; d.UF = "sp"; },
         true, {{"CIDADE_CL", "SAO PAULO"}, {"UF_CL", "SP"}, {"CODMUNICIPIO_CL", "3550308"}}},
        {"city alone, the stored state finds the municipality",
         [](TDadosCliente& d) { d.Cidade = "Curitiba"; d.UF = ""; },
         true, {{"CIDADE_CL", "CURITIBA"}, {"CODMUNICIPIO_CL", "4106902"}}},
        {"unknown city clears the municipality",
         [](TDadosCliente& d) { d.Cidade = "Cidade Nova"; },
         true, {{"CIDADE_CL", "CIDADE NOVA"}, {"CODMUNICIPIO_CL", ""}}},
        {"state by name",
         [](TDadosCliente& d) { d.UF = "Pará"; d.Cidade = "Belém"; },
         true, {{"CIDADE_CL", "BELEM"}, {"UF_CL", "PA"}, {"CODMUNICIPIO_CL", "1501402"}}},
        {"quotes and SQL are data",
         [](TDadosCliente& d) {
             // Apostrophes are stored as typed.
             d.Nome = "Maria D'Ajuda";
             // Cleaning drops "=" and ";", giving RUA X' WHERE 11 DELETE FROM CLIENTE.
             d.Rua = "Rua X' WHERE 1=1; DELETE FROM CLIENTE";
             // The phone is not cleaned, so "=" and the apostrophes stay.
             d.Fone = "1' OR '1'='1";
             // The e-mail keeps its lower case.
             d.Email = "o'brien@example.com";
         },
         true,
         {{"NOME_CL", "MARIA D'AJUDA"}, {"RUA_CL", "RUA X' WHERE 11 DELETE FROM CLIENTE"},
          {"FONE_CL", "1' OR '1'='1"}, {"EMAIL_CL", "o'brien@example.com"}}},
        {"every address column",
         [](TDadosCliente& d) { d.Numero = "9"; d.Bairro = "Centro"; d.Cep = "80000-000"; d.Complemento = "Casa 2"; },
         true, {{"ENDER_NUMERO_CL", "9"}, {"BAIRRO_CL", "CENTRO"}, {"CEP_CL", "80000-000"}, {"ENDER_COMPL_CL", "CASA 2"}}},
    };
    for (const auto& c : casos) {
        TDadosCliente d = compradorCompleto();
        d.CpfCnpj = "99999999999";  // not a column of the update
        c.mudar(d);
        Transaction tr(att);
        EXPECT_EQ(clientes.AtualizarCliente(cod, d, tr), c.muda) << c.nome;
        auto esperado = original;
        for (const auto& [coluna, valor] : c.colunas) esperado[coluna] = valor;
        // Read inside tr before the rollback, so the uncommitted update is what gets compared.
        EXPECT_EQ(cliente(att, tr, cod), esperado) << c.nome;
        tr.rollback();
    }
    EXPECT_EQ(contar(att, "CLIENTE"), 1);

    Transaction tr(att);
    // A code with no customer throws instead of returning false.
    EXPECT_THROW(clientes.AtualizarCliente(cod + 1000, compradorCompleto(), tr), std::runtime_error);
}

// ---- Shopee customer refresh through the gateway ---------------------------------

namespace {

// SetUp commits two customers with compradorCompleto's address and phone: Ana with the punctuated
// CPF and Beto with the document SH42. Each test then stages orders pointing at them and runs the
// refresh.
struct ClientesShopee : ::testing::Test, AmbienteServicos {
    std::int32_t codAna = 0, codBeto = 0;

    // Customers are committed before any order names them by code.
    void SetUp() override
    {
        Attachment& att = dm->fdConKVR();
        cadastrarLocalidades(att);
        TClientes cli(*dm);
        Transaction tr(att);
        TDadosCliente ana = compradorCompleto();
        ana.Nome = "Ana Real";
        codAna = cli.InserirCliente(ana, tr);
        TDadosCliente beto = compradorCompleto();
        beto.CpfCnpj = "SH42";
        beto.Nome = "Beto Real";
        codBeto = cli.InserirCliente(beto, tr);
        tr.commit();
    }

    // Stages one order row in E_PEDIDOS under profile kShopee for the given customer; integration
    // 3, zero amounts and a fixed sales order number fill the other columns.
    void estagiar(int id, const std::string& numero, std::int32_t codCliente)
    {
        Attachment& att = dm->fdConKVR();
        Transaction tr(att);
        Statement ins(att,
                      "insert into E_PEDIDOS (ID_PE, ID_INTEGRACAO_PE, NUM_PEDIDO_PE, DATA_SINC_PE, COD_CLI_PE, "
                      "VALOR_TOTAL_PEDIDO_PE, VALOR_DESCTO_PE, VR_CUSTO_ENTREGA_PE, VALOR_RECEBER_PEDIDO_PE, "
                      "ID_PERFIL_INTEGRACAO_PE, NUM_PEDVENDA_PE) "
                      "values (:ID, 3, :NUM, current_timestamp, :COD, 0, 0, 0, 0, :PERFIL, 'EC000001')",
                      &tr);
        ins.bind("ID", id).bind("NUM", numero).bind("COD", codCliente).bind("PERFIL", kShopee);
        ins.execute(tr);
        tr.commit();
    }

    // The orders screen's selection for this operation.
    MemDataSet selecao()
    {
        // RESULTADO is an extra text column, not from E_PEDIDOS, where the refresh writes each
        // order's outcome; it stays NULL for orders it never reports.
        MemDataSet ds;
        ds.addField("RESULTADO", FieldType::String, 0, 0, 0, true);
        Attachment& att = dm->fdConKVR();
        Transaction tr(att, Transaction::Mode::ReadOnly);
        // The literal profile 1 and COD_CLI_PE > 0 pick the orders, and ordering by ID_PE fixes
        // the order of numbers in the request bodies.
        Statement q(att, "select * from E_PEDIDOS E where ID_PERFIL_INTEGRACAO_PE = 1 AND COD_CLI_PE > 0 order by ID_PE", &tr);
        ds.load(q, tr);
        return ds;
    }

    // Earlier messages and recorded requests are cleared so the checks see only this engine's run.
    std::unique_ptr<engine::TIntegracao> motor(int perfil)
    {
        auto e = std::make_unique<engine::TIntegracao>(*dm);
        e->SetPerfilIntegracao(perfil);
        sink.mensagens.clear();
        sb->clearRequests();
        return e;
    }

    // "<null>" means the order was selected but got no result; "<sem linha>" means it is not in
    // the selection.
    static std::string resultado(const MemDataSet& ds, const std::string& numero)
    {
        for (int r = 0; r < ds.rowCount(); ++r)
            if (ds.value(r, "NUM_PEDIDO_PE").asString() == numero)
                return ds.value(r, "RESULTADO").isNull() ? "<null>" : ds.value(r, "RESULTADO").asString();
        return "<sem linha>";
    }

    // Bodies sent to the address endpoint, in send order; each such request must be a POST.
    std::vector<std::string> corpos() const
    {
        std::vector<std::string> out;
        for (const auto& r : sb->requests())
            if (r.path == "/norvikmp/index.php/pedido/endereco") {
                EXPECT_EQ(r.method, "POST");
                out.push_back(r.body);
            }
        return out;
    }
};

// A response entry for one order with a fixed buyer id, username, district, city, state and
// zipcode; the name, phone and full address vary.
Json enderecoShopee(const std::string& numero, const std::string& nome, const std::string& fone, const std::string& completo)
{
    return Json{{"order_sn", numero},
                {"buyer_user_id", 42},
                {"buyer_username", "beto.apelido"},
                {"recipient_address",
                 {{"name", nome},
                  {"phone", fone},
                  {"full_address", completo},
                  {"district", "Bela Vista"},
                  {"city", "São Paulo"},
                  {"state", "São Paulo"},
                  {"zipcode", "01310-100"}}}};
}

}  // namespace

// One request carries all five numbers. ANA is rewritten from the response. BETO gets only the
// address because its name and phone are masked. MASC has a masked address too, so nothing is
// written. SUMIU is missing from the response and keeps a NULL result. SEMCLI names customer 9999,
// which does not exist.
TEST_F(ClientesShopee, RefreshWritesTheMarketplaceAddressAndReportsEachOrder)
{
    estagiar(1, "2401ANA", codAna);
    estagiar(2, "2401BETO", codBeto);
    estagiar(3, "2401MASC", codAna);
    estagiar(4, "2401SUMIU", codAna);
    estagiar(5, "2401SEMCLI", 9999);
    sb->setCollection("pedidos_shopee",
                      Json::array({enderecoShopee("2401ANA", "Ana Nova", "5511988887777", "Rua O'Higgins, 77, Fundos"),
                                   enderecoShopee("2401BETO", "B***o", "55******77", "Av. Paulista, 1000"),
                                   enderecoShopee("2401MASC", "A**", "55******77", "R*** ****, 1*"),
                                   enderecoShopee("2401SEMCLI", "Ninguem", "1", "Rua Z, 1")}));
    auto e = motor(kShopee);
    // Taken after staging and before the refresh, to check below that the e-mail is untouched.
    const auto mascarado = cliente(dm->fdConKVR(), codAna);
    MemDataSet ds = selecao();
    e->AtualizarDadosCliente(ds);

    // The order list is one comma-joined string inside the JSON text, in ID_PE order.
    EXPECT_EQ(corpos(), (std::vector<std::string>{"{\"orderList\": \"2401ANA,2401BETO,2401MASC,2401SUMIU,2401SEMCLI\" }"}));
    EXPECT_EQ(resultado(ds, "2401ANA"), "Dados do Cliente Atualizado. Endereço: Rua O'Higgins, 77, Fundos");
    EXPECT_EQ(resultado(ds, "2401BETO"), "Dados do Cliente Atualizado. Endereço: Av. Paulista, 1000");
    EXPECT_EQ(resultado(ds, "2401MASC"), "Não foi possível atualizar os dados do cliente. Dados mascarados.");
    EXPECT_EQ(resultado(ds, "2401SUMIU"), "<null>");
    EXPECT_EQ(resultado(ds, "2401SEMCLI"), "Ocorreu um erro ao atualizar os dados do cliente. Cliente 9999 não encontrado.");

    auto ana = cliente(dm->fdConKVR(), codAna);
    EXPECT_EQ(ana["NOME_CL"], "ANA NOVA");
    EXPECT_EQ(ana["FONE_CL"], "5511988887777");
    // "Rua O'Higgins, 77, Fundos" splits into street, number 77 and complement FUNDOS, and the
    // apostrophe stays.
    EXPECT_EQ(ana["RUA_CL"], "RUA O'HIGGINS");
    EXPECT_EQ(ana["ENDER_NUMERO_CL"], "77");
    EXPECT_EQ(ana["ENDER_COMPL_CL"], "FUNDOS");
    // District, city, state code, municipality and zipcode all come from the response, with the
    // city folded and the state turned into SP.
    EXPECT_EQ(ana["BAIRRO_CL"], "BELA VISTA");
    EXPECT_EQ(ana["CIDADE_CL"], "SAO PAULO");
    EXPECT_EQ(ana["UF_CL"], "SP");
    EXPECT_EQ(ana["CODMUNICIPIO_CL"], "3550308");
    EXPECT_EQ(ana["CEP_CL"], "01310-100");
    EXPECT_EQ(ana["EMAIL_CL"], mascarado.at("EMAIL_CL"));  // the refresh sends no e-mail

    // Masked name and phone never replace what the customer has.
    auto beto = cliente(dm->fdConKVR(), codBeto);
    EXPECT_EQ(beto["NOME_CL"], "BETO REAL");
    EXPECT_EQ(beto["FONE_CL"], "+55 (41) 99999-0000");
    EXPECT_EQ(beto["RUA_CL"], "AV. PAULISTA");
    // "Av. Paulista, 1000" has no third part, so the earlier complement APTO 12 BLOCO B is
    // cleared.
    EXPECT_EQ(beto["ENDER_COMPL_CL"], "");

    // The log must show the order handled, the customer code updated and the missing customer's
    // error.
    const std::string log = this->log("MPErrorLog.log");
    for (std::string linha : {std::string("Atualiza Cliente: 2401ANA"), "Cliente Atualizado " + std::to_string(codAna),
                              std::string("Erro ao atualizar Dados Cliente: Cliente 9999 não encontrado.")})
        EXPECT_NE(log.find(linha), std::string::npos) << linha;
}

// Twenty-one staged orders go out as 20 then 1, in ID_PE order. Only the 21st is answered, and
// that answer still updates Ana.
TEST_F(ClientesShopee, OrdersGoInRequestsOfTwenty)
{
    std::vector<std::string> numeros;
    for (int i = 1; i <= 21; ++i) {
        numeros.push_back("24010" + std::to_string(100 + i));
        estagiar(i, numeros.back(), codAna);
    }
    sb->setCollection("pedidos_shopee", Json::array({enderecoShopee(numeros.back(), "Ana Ultima", "5511", "Rua U, 21")}));
    auto e = motor(kShopee);
    MemDataSet ds = selecao();
    e->AtualizarDadosCliente(ds);

    std::string primeiro;
    // Expected first body: the first 20 numbers, comma-joined without spaces.
    for (int i = 0; i < 20; ++i) primeiro += (i ? "," : "") + numeros[std::size_t(i)];
    EXPECT_EQ(corpos(), (std::vector<std::string>{"{\"orderList\": \"" + primeiro + "\" }",
                                                  "{\"orderList\": \"" + numeros.back() + "\" }"}));
    EXPECT_EQ(resultado(ds, numeros.back()), "Dados do Cliente Atualizado. Endereço: Rua U, 21");
    EXPECT_EQ(cliente(dm->fdConKVR(), codAna)["NOME_CL"], "ANA ULTIMA");
}

// A failed request marks each of its orders with the error and a reason, and leaves the customer
// as it was. The reason is the gateway's message field for HTTP 500, or a fixed sentence quoting
// HTTP 200 for a body that is not JSON.
TEST_F(ClientesShopee, AFailedRequestMarksItsOrdersAndChangesNoCustomer)
{
    estagiar(1, "2401ANA", codAna);
    estagiar(2, "2401BETO", codBeto);
    sb->setCollection("pedidos_shopee", Json::array({enderecoShopee("2401ANA", "Ana Nova", "1", "Rua Nova, 1")}));
    const auto antes = cliente(dm->fdConKVR(), codAna);

    struct Caso {
        sandbox::Fault falha;
        std::string motivo;
    };
    const Caso casos[] = {
        {{.path = "/norvikmp/index.php/pedido/endereco", .status = 500, .body = R"({"message":"Serviço indisponível"})"},
         "Serviço indisponível"},
        {{.path = "/norvikmp/index.php/pedido/endereco", .kind = sandbox::FaultKind::NonJson},
         "Resposta inválida do serviço (HTTP 200)."},
    };
    for (const auto& c : casos) {
        // Faults are cleared first so each case sees only its own.
        sb->clearFaults();
        sb->fault(c.falha);
        auto e = motor(kShopee);
        MemDataSet ds = selecao();
        e->AtualizarDadosCliente(ds);
        for (const char* numero : {"2401ANA", "2401BETO"})
            EXPECT_EQ(resultado(ds, numero), "Ocorreu um erro ao atualizar os dados do cliente. " + c.motivo) << numero;
        EXPECT_EQ(cliente(dm->fdConKVR(), codAna), antes);
    }
}

// The same staged order runs under every other profile, including the unknown 999. No request goes
// out, no result is written and Ana's row stays the same, although a matching response is ready.
TEST_F(ClientesShopee, OnlyShopeeRefreshesCustomers)
{
    estagiar(1, "2401ANA", codAna);
    sb->setCollection("pedidos_shopee", Json::array({enderecoShopee("2401ANA", "Ana Nova", "1", "Rua Nova, 1")}));
    const auto antes = cliente(dm->fdConKVR(), codAna);
    for (int perfil : {kShein, kTiktok, kML, kSkyHub, 999}) {
        auto e = motor(perfil);
        MemDataSet ds = selecao();
        e->AtualizarDadosCliente(ds);
        EXPECT_TRUE(corpos().empty()) << perfil;
        EXPECT_EQ(resultado(ds, "2401ANA"), "<null>") << perfil;
    }
    EXPECT_EQ(cliente(dm->fdConKVR(), codAna), antes);
}
