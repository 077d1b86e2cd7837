// The data module on real databases of a throwaway installation.

#include "database/DPrinc.h"
#include "database/ErrosOperador.h"
#include "support/TestInstallation.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include <fstream>

using namespace nmp;
using namespace nmp::db;
using nmp::test::SinkGravador;
using nmp::test::TestInstalacao;
namespace fs = std::filesystem;

namespace {

// Reads every audit row in ID_LG order under short aliases. The tests take the newest entries from
// the end.
std::vector<Row> auditoria(TdmPrinc& dm)
{
    Attachment& att = dm.fdConKVR();
    Transaction tr(att, Transaction::Mode::ReadOnly);
    Statement q(att, "select CHAVE_LG as CHAVE, ARQUIVO_LG as ARQ, CAMPO_LG as CAMPO, USUARIO_LG as USUARIO, VRANT_LG as VRANT, VRATU_LG as VRATU from LOG order by ID_LG", &tr);
    return q.query(tr);
}

// Replaces BD_PRINCIPAL in the access database with no row for nullopt, or with one row holding
// senha's bytes. It commits, so the next connection of the data module sees the change.
void principal(TdmPrinc& dm, const std::optional<Bytes>& senha)
{
    Attachment& att = dm.fdConAcesso();
    Transaction tr(att);
    Statement(att, "delete from BD_PRINCIPAL", &tr).execute(tr);
    if (senha) {
        Statement ins(att, "insert into BD_PRINCIPAL (SENHA) values (:S)", &tr);
        ins.bind("S", *senha);
        ins.execute(tr);
    }
    tr.commit();
}

}  // namespace

TEST(PrefixoRemoto, SplitsServerAndPortOffThePath)
{
    struct Case {
        const char* database;
        const char* server;
        const char* port;
        const char* path;
    } cases[] = {
        {R"(srv/3051:C:\dados\emp.fdb)", "srv", "3051", R"(C:\dados\emp.fdb)"},
        {R"(srv:C:\dados\emp.fdb)", "srv", "3050", R"(C:\dados\emp.fdb)"},
        {R"(C:\dados\emp.fdb)", "cfg", "9999", R"(C:\dados\emp.fdb)"},
        {"srv:/data/emp.fdb", "srv", "3050", "/data/emp.fdb"},
        {"/data/emp.fdb", "cfg", "9999", "/data/emp.fdb"},
    };
    for (const auto& c : cases) {
        // Three prefix forms are covered. 'srv/3051:' gives both server and port, 'srv:' gives
        // port 3050, and no prefix keeps the supplied defaults cfg and 9999. A single drive letter
        // before ':' is not taken as a server.
        auto d = separarPrefixoRemoto(c.database, "cfg", "9999");
        EXPECT_EQ(d.Server, c.server) << c.database;
        EXPECT_EQ(d.Port, c.port) << c.database;
        EXPECT_EQ(d.Database, c.path) << c.database;
    }
}

TEST(CifraPrincipal, RoundTripsAnyByte)
{
    TCifraPrincipal c{4660, 52845, 22719};
    // Built with an explicit length so the embedded NUL survives, then a 0xff byte is appended.
    // This checks that the cipher handles bytes that are not text.
    std::string claro = std::string("/dados/Ação\0x.fdb", 18) + "\xff";
    std::string cifrado = cifrarCaminhoPrincipal(claro, c);
    // The ciphertext must differ, so a cipher that did nothing could not pass the round trip
    // alone.
    EXPECT_NE(cifrado, claro);
    EXPECT_EQ(decifrarCaminhoPrincipal(cifrado, c), claro);
}

TEST(DataModule, ConnectionFileDefaultsAndBadKeys)
{
    TestInstalacao inst;
    SinkGravador sink;
    {
        // Without the connection file, defaults fill the parameters, one message is shown and
        // exactly one shutdown is requested.
        fs::remove(inst.pasta / "norvikmp.ini");
        TdmPrinc dm(inst.instalacao(), sink);
        TConnectionParams p;
        dm.CarregarConfiguracoes(p, "BD-KVR");
        EXPECT_EQ(p.Server, "localhost");
        EXPECT_EQ(p.Port, "3050");
        EXPECT_EQ(p.UserName, "SYSDBA");
        EXPECT_EQ(p.Password, "masterkey");
        ASSERT_EQ(sink.mensagens.size(), 1u);
        EXPECT_EQ(sink.mensagens[0].titulo, "Falha ao carregar as configurações: BD-KVR");
        EXPECT_EQ(sink.mensagens[0].texto, "Arquivo de configurações não encontrado.");
        EXPECT_EQ(sink.encerramentosSolicitados, 1);
    }
    // Rejected cases are 9 above the range, x not a number, and 0 below the range. Building the
    // module succeeds, and the error comes only when the connection is opened.
    for (const char* chave : {"9", "x", "0"}) {
        TestInstalacao outra;
        outra.conexao("BD-KVR", "CHAVE", chave);
        TdmPrinc dm(outra.instalacao(), sink);
        try {
            dm.fdConKVR();
            FAIL() << "CHAVE " << chave;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Falha ao carregar o arquivo de configurações: BD-KVR");
            // What is wrong with the value, for whoever fixes the file.
            const auto* op = dynamic_cast<const TErroOperador*>(&e);
            ASSERT_NE(op, nullptr);
            EXPECT_EQ(op->detalhes(), std::string("[BD-KVR] CHAVE deve ser um número de 1 a 8; está \"") + chave + "\".");
        }
    }
    // A key the deployment settings lack is named as it is, with its file.
    TestInstalacao semSenha;
    // 7 is a valid key, so the failure comes from the missing SENHA7 entry in the deployment
    // settings.
    semSenha.conexao("BD-KVR", "CHAVE", "7");
    TdmPrinc dm(semSenha.instalacao(), sink);
    try {
        dm.fdConKVR();
        FAIL() << "SENHA7";
    } catch (const db::ErroConfiguracao& e) {
        EXPECT_NE(std::string(e.what()).find("SENHA7"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Implantacao.ini"), std::string::npos) << e.what();
    }
}

TEST(DataModule, PrincipalPathChoosesTheCompanyDatabase)
{
    TestInstalacao inst;
    SinkGravador sink;
    // Empty register: the connection file's database, entry mode cleared.
    {
        // With no BD_PRINCIPAL row, opening the company database leaves the user as given but
        // clears entry mode.
        TdmPrinc dm(inst.instalacao(), sink, sessaoLocal("DEMO", false, true));
        principal(dm, std::nullopt);
        dm.fdConKVR();
        EXPECT_FALSE(dm.sessao().modoEntrada);
        EXPECT_EQ(dm.sessao().usuario, "DEMO");
    }
    // Enciphered path (with a NUL the SQL must carry through) to another copy.
    fs::path outra = inst.pasta / "OUTRA.FDB";
    fs::copy_file(inst.empresa, outra);
    {
        TdmPrinc dm(inst.instalacao(), sink);
        // The path is enciphered with the deployment's own cipher, so the module can decipher what
        // it reads back.
        std::string cif = cifrarCaminhoPrincipal(outra.string(), dm.implantacao().cifraPrincipal());
        principal(dm, Bytes(cif.begin(), cif.end()));
        std::string lido = dm.getSenha();
        // getSenha returns the stored bytes as they are. Deciphering them gives back the copy's
        // path, NUL-safe bytes included.
        EXPECT_EQ(decifrarCaminhoPrincipal(lido, dm.implantacao().cifraPrincipal()), outra.string());
        dm.fdConKVR();
        // Marks the copy, so a later module can tell which database it opened.
        dm.setParam("TESTE", "ONDE", "outra");
    }
    {
        // Entry mode opens the connection file's database.
        TdmPrinc dm(inst.instalacao(), sink, sessaoLocal("", false, true));
        // The default "nao" shows the marker is absent: entry mode ignored the principal row and
        // opened the connection file's database.
        EXPECT_EQ(dm.getParam("TESTE", "ONDE", "nao"), "nao");
        EXPECT_TRUE(dm.sessao().modoEntrada);
    }
}

TEST(DataModule, MissingDatabaseFileIsAFatalErrorForWhoeverRunsTheProgram)
{
    const struct {
        const char* secao;
        bool abrirEmpresa;  // else the access database
        const char* mensagem;
    } casos[] = {
        {"BD-ACESSO", false, "Caminho do banco de Acesso não localizado."},
        // Reading the principal path must not turn the missing access
        // database into "error reading the path".
        {"BD-ACESSO", true, "Caminho do banco de Acesso não localizado."},
        {"BD-KVR", true, "Caminho do banco não localizado."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.secao) + (c.abrirEmpresa ? " via empresa" : ""));
        TestInstalacao inst;
        const fs::path sumido = inst.pasta / "NAO_EXISTE.FDB";
        inst.conexao(c.secao, "DATABASE", sumido.string());
        SinkGravador sink;
        TdmPrinc dm(inst.instalacao(), sink);
        try {
            // In the middle case, opening the company database has to read the principal path from
            // the access database first, and that read meets the missing file.
            c.abrirEmpresa ? dm.fdConKVR() : dm.fdConAcesso();
            FAIL() << "no error";
        } catch (const TErroFatal& e) {
            // Exit code 0 and title "Conectar" hold for both databases; only the start of the
            // message differs.
            EXPECT_EQ(e.codigoSaida(), 0);
            EXPECT_EQ(e.titulo(), "Conectar");
            // rfind with position 0 is a starts-with test.
            EXPECT_EQ(std::string(e.what()).rfind(c.mensagem, 0), 0u) << e.what();
            // The server's words, with the file, stay for support.
            EXPECT_NE(e.detalhes().find(sumido.string()), std::string::npos) << e.detalhes();
        }
        EXPECT_TRUE(sink.mensagens.empty()) << "the data module shows nothing itself";
        // A missing file does not set the module's access-error flag.
        EXPECT_FALSE(dm.FErroAcesso());
    }
}

TEST(DataModule, ParametersAreDataAndAudited)
{
    TestInstalacao inst;
    SinkGravador sink;
    TdmPrinc dm(inst.instalacao(), sink, sessaoLocal("DEMO"));
    EXPECT_EQ(dm.getParam("NORVIK_MP", "NAO_EXISTE", "padrão"), "padrão");
    // The value holds quotes and SQL text. It must come back unchanged, and PARAM must stay usable
    // for the calls that follow.
    std::string valor = "O'Brien'); delete from PARAM; --";
    dm.setParam("NORVIK_MP", "TESTE", valor);
    EXPECT_EQ(dm.getParam("NORVIK_MP", "TESTE"), valor);
    dm.setParam("NORVIK_MP", "TESTE", "2");
    auto linhas = dm.LerTabParamSecao("NORVIK_MP");
    // Section lines have the form NAME=value.
    EXPECT_NE(std::find(linhas.begin(), linhas.end(), "TESTE=2"), linhas.end());

    auto log = auditoria(dm);
    ASSERT_GE(log.size(), 2u);
    // The two newest entries are the two setParam calls: empty to valor, then valor to "2". The
    // key joins group and name with '|'.
    const Row& primeiro = log[log.size() - 2];
    EXPECT_EQ(primeiro["CHAVE"].asString(), "NORVIK_MP|TESTE");
    EXPECT_EQ(primeiro["VRANT"].asString(), "");
    EXPECT_EQ(primeiro["USUARIO"].asString(), "DEMO");
    EXPECT_EQ(log.back()["VRANT"].asString(), valor);
    EXPECT_EQ(log.back()["VRATU"].asString(), "2");
}

TEST(DataModule, AuditCutsKeyAndValuesByCharacters)
{
    TestInstalacao inst;
    SinkGravador sink;
    TdmPrinc dm(inst.instalacao(), sink);
    std::string chave(39, 'k');
    chave = "Ç" + chave;  // 40 characters, 41 bytes
    std::string longo;
    for (int i = 0; i < 120; ++i) longo += "ã";
    dm.GravarLog(chave, "TABELA", "CAMPO", longo, "curto");
    auto log = auditoria(dm);
    ASSERT_EQ(log.size(), 1u);
    // The key is cut to 30 characters, not 30 bytes: "Ç" plus 29 k's is 31 bytes. 120 "ã" are 240
    // bytes, and its first 200 bytes are 100 whole characters, so VRANT keeps 100 characters.
    EXPECT_EQ(log[0]["CHAVE"].asString(), "Ç" + std::string(29, 'k'));
    EXPECT_EQ(log[0]["VRANT"].asString(), longo.substr(0, 200));
    EXPECT_EQ(log[0]["VRATU"].asString(), "curto");
}

TEST(DataModule, DeltaAuditOneEntryPerChange)
{
    TestInstalacao inst;
    SinkGravador sink;
    TdmPrinc dm(inst.instalacao(), sink);
    dm.setParam("G", "A", "1");
    dm.setParam("G", "B", "2");
    // One edit, one delete and one append on the two stored rows give three changes.
    MemDataSet ds;
    dm.OpenCDSConsulta(ds, "select GRUPO_PA, PARAM_PA, VALOR_PA from PARAM where GRUPO_PA = 'G' order by PARAM_PA");
    ASSERT_EQ(ds.rowCount(), 2);
    ds.setValue(0, "VALOR_PA", Value("um"));
    ds.deleteRow(1);
    ds.appendRow(std::vector<Value>{Value("G"), Value("C"), Value("3")});
    std::size_t antes = auditoria(dm).size();
    // Key fields are named as a ';' list, and their values joined by '|' form each entry's key.
    dm.GravarLogDelta("PARAM", "GRUPO_PA;PARAM_PA", ds);
    auto log = auditoria(dm);
    // There is one entry per change. The edit logs the field with its old and new values, the
    // delete puts EXCLUIDO as the new value, and the append puts INSERIDO in the field column.
    ASSERT_EQ(log.size(), antes + 3);
    EXPECT_EQ(log[antes]["CHAVE"].asString(), "G|A");
    EXPECT_EQ(log[antes]["CAMPO"].asString(), "VALOR_PA");
    EXPECT_EQ(log[antes]["VRANT"].asString(), "1");
    EXPECT_EQ(log[antes]["VRATU"].asString(), "um");
    EXPECT_EQ(log[antes + 1]["CHAVE"].asString(), "G|B");
    EXPECT_EQ(log[antes + 1]["VRATU"].asString(), "EXCLUIDO");
    EXPECT_EQ(log[antes + 2]["CHAVE"].asString(), "G|C");
    EXPECT_EQ(log[antes + 2]["CAMPO"].asString(), "INSERIDO");
}

TEST(DataModule, ServerClockGeneratorsAndCompanyKey)
{
    TestInstalacao inst;
    SinkGravador sink;
    TdmPrinc dm(inst.instalacao(), sink);
    Timestamp agora = dm.DataServidor(dm.fdConKVR());
    // The server clock must sit within 5 seconds of the local one.
    EXPECT_LE(std::abs(agora.secondsSince(Timestamp::now())), 5);
    EXPECT_EQ(dm.DataServidorSemHora(dm.fdConKVR()), agora.date);
    auto n = dm.getNewGen("GEN_LOG_ID");
    // getLastGen reads without advancing, so the next getNewGen returns one more.
    EXPECT_EQ(dm.getLastGen("GEN_LOG_ID"), n);
    EXPECT_EQ(dm.getNewGen("GEN_LOG_ID"), n + 1);
    dm.fdConKVR().executeImmediate("update CONFIG set NOME_EMPRESA = 'EMPRESA ÇÃO'");
    // A company name with non-ASCII letters comes back unchanged.
    EXPECT_EQ(dm.BuscaCodEmpresa(), "EMPRESA ÇÃO");
}

TEST(DataModule, LogsRotateDailyAndNeverFail)
{
    TestInstalacao inst;
    // Opens the file and moves its modification time back by dias days.
    auto envelhecer = [](const fs::path& f, int dias) {
        QFile q(QString::fromStdString(f.string()));
        q.open(QIODevice::ReadWrite);
        q.setFileTime(QDateTime::currentDateTime().addDays(-dias), QFileDevice::FileModificationTime);
    };
    std::ofstream(inst.pasta / "ThreadLog.log") << "ontem\n";
    std::ofstream(inst.pasta / "MPErrorLog.log") << "hoje\n";
    envelhecer(inst.pasta / "ThreadLog.log", 1);
    SinkGravador sink;
    TdmPrinc dm(inst.instalacao(), sink);
    // Building the module removed the log dated yesterday and kept today's.
    EXPECT_FALSE(fs::exists(inst.pasta / "ThreadLog.log"));
    EXPECT_TRUE(fs::exists(inst.pasta / "MPErrorLog.log"));
    dm.AddLogFile("MPErrorLog.log", "Ação registrada");
    std::ifstream in(inst.pasta / "MPErrorLog.log");
    std::string l1, l2;
    std::getline(in, l1);
    std::getline(in, l2);
    // The new entry is the second line, after "hoje". Its text follows a space, and its third
    // character is '/', as in a leading date.
    EXPECT_NE(l2.find(" Ação registrada"), std::string::npos);
    EXPECT_EQ(l2[2], '/');
    // Reaching the end without a throw is what this line checks.
    dm.AddLogFile("pasta-que-nao-existe/x.log", "sem erro");  // swallowed
}
