/*
 * Test support for the shell: it brings up one offscreen widget application, pumps Qt events,
 * waits on conditions and, when asked, saves window snapshots. InstalacaoLogin extends the test
 * installation with login settings in Implantacao.ini and with users, passwords and program
 * options in the access database, then writes a Parametros.ini that names no host. Its other
 * methods change that installation afterwards: the access server host, the principal database
 * registration and company parameters. OutroProgramaComBanco runs isql-fb on a database file and
 * returns only once that program holds the file's lock, until encerrar or the destructor ends it.
 */
#include "shell/ApoioShell.h"

#include "components/Recursos.h"
#include "database/Firebird.h"
#include "database/SenhaERP.h"
#include "platform/IniFile.h"
#include "shell/ui/Visual.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <csignal>
#include <fstream>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace nmp::test {

namespace {

// Distinct from every other installation's values: nothing here is a real one.
constexpr const char* kOrdem1 = "1,11,2,12,3,13,4,14,5,15,6,16,7,17,8,18,9,19,10,20,1,12,3,14,5,16,7,18,9,20";
constexpr const char* kOrdem2 = "20,10,19,9,18,8,17,7,16,6,15,5,14,4,13,3,12,2,11,1,19,8,17,6,15,4,13,2,11,10";

// Writes two lowercase hex digits per byte, high nibble first, so byte 0x3a becomes "3a". An empty
// vector gives an empty string.
std::string hex(const std::vector<std::uint8_t>& b)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (auto c : b) {
        s.push_back(d[c >> 4]);
        s.push_back(d[c & 15]);
    }
    return s;
}

}  // namespace

// argc and argv are static because QApplication keeps references to them for its whole life. The
// result is false when an existing instance is only a QCoreApplication, since no widget
// application can then be made. Resources are initialised on every call.
bool garantirAplicacaoWidgets()
{
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char nome[] = "norvikmp_tests";
        static char* argv[] = {nome, nullptr};
        new QApplication(argc, argv);
        QApplication::setStyle(ui::estiloPrograma());
    }
    ui::inicializarRecursos();
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// The condition is tested before the clock, so a condition already true returns true even with a
// limit of 0. Otherwise each round pumps events for up to 20 ms and sleeps 2 ms.
bool esperarAte(const std::function<bool()>& condicao, int limiteMs)
{
    QElapsedTimer t;
    t.start();
    while (!condicao()) {
        if (t.elapsed() > limiteMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Three rounds, because deleting objects or handling events can post further deferred deletions
// and events.
void processarEventos()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Snapshots are taken only when NORVIKMP_CAPTURAS names a folder. The name becomes the file name,
// with .png added.
void capturar(QWidget& janela, const QString& nome)
{
    QString pasta = qEnvironmentVariable("NORVIKMP_CAPTURAS");
    if (pasta.isEmpty()) return;
    QDir().mkpath(pasta);
    janela.grab().save(pasta + "/" + nome + ".png");
}

// The key table comes from a xorshift generator with a fixed seed, so every run writes the same
// 4096 bytes, each the low byte of the state. Passwords are formatted with the same orders that
// are written to the ini, so code that reads that file can check them.
InstalacaoLogin::InstalacaoLogin(bool atualizado) : TestInstalacao(atualizado)
{
    salSuporte = "t3stS4l8";
    senhaBasic = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    tabelaChaves.resize(4096);
    std::uint32_t x = 2463534242u;
    for (auto& b : tabelaChaves) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    platform::IniFile imp(pasta / "Implantacao.ini");
    imp.writeString("LOGIN", "ORDEM1", kOrdem1);
    imp.writeString("LOGIN", "ORDEM2", kOrdem2);
    imp.writeString("LOGIN", "SAL_SUPORTE", salSuporte);
    imp.writeString("SERVIDOR_ACESSO", "SENHA_BASIC", senhaBasic);
    imp.writeString("SERVIDOR_ACESSO", "TABELA_CHAVES", hex(tabelaChaves));
    imp.save();

    auto ordens = db::TOrdensSenha::ler(kOrdem1, kOrdem2);
    db::ConnectionParams p;
    p.database = acesso.string();
    p.password = "masterkey";
    db::Attachment att = db::Attachment::connect(p);
    db::Transaction tr(att);
    db::Statement ins(att, "insert into USUARIOS (NOME_US, SENHA_US, GRUPOS_US) values (:NOME, :SENHA, :GRUPOS)", &tr);
    const struct {
        const char *nome, *senha, *grupos;
    } usuarios[] = {{"DEMO", "demo", "MASTER"},
                    {"OPERADOR", "operador", "VENDAS-ECOMMERCE"},
                    {"GERENTE", "gerente", "ECOMMERCE-FINANCEIRO"},
                    {"VISITANTE", "visitante", "CONSULTA-FINANCEIRO"}};
    for (const auto& u : usuarios) {
        ins.bind("NOME", u.nome).bind("SENHA", db::formatarSenhaERP(u.nome, u.senha, ordens)).bind("GRUPOS", u.grupos);
        ins.execute(tr);
    }
    db::Statement op(att, "insert into OPCOES (OPCAO_OP, GRUPO_OP) values (:OPCAO, :GRUPO)", &tr);
    // Links program names to groups. A user's GRUPOS_US list decides which of these options apply.
    for (auto [opcao, grupo] : {std::pair{"NorvikMP", "ECOMMERCE"}, {"KVR", "VENDAS"}, {"KVR", "CONSULTA"}}) {
        op.bind("OPCAO", opcao).bind("GRUPO", grupo);
        op.execute(tr);
    }
    tr.commit();
    // Starts with no HOST entry, so tests that need a server must call hostAcesso themselves.
    hostAcesso({});
}

void InstalacaoLogin::hostAcesso(const std::string& host)
{
    // The file is truncated on every call and uses CRLF line endings. An empty host leaves the
    // section with no keys.
    std::ofstream f(pasta / "Parametros.ini", std::ios::binary | std::ios::trunc);
    f << "[KVRSERVER]\r\n";
    if (!host.empty()) f << "HOST=" << host << "\r\n";
}

void InstalacaoLogin::registrarPrincipal(const std::string& caminho)
{
    // Reads the cipher from the Implantacao.ini that the constructor wrote.
    db::TImplantacao imp(pasta / "Implantacao.ini");
    std::string cifrado = db::cifrarCaminhoPrincipal(caminho, imp.cifraPrincipal());
    db::ConnectionParams p;
    p.database = acesso.string();
    p.password = "masterkey";
    db::Attachment att = db::Attachment::connect(p);
    db::Transaction tr(att);
    // Clearing the table first leaves exactly one registered row after each call.
    db::Statement del(att, "delete from BD_PRINCIPAL", &tr);
    del.execute(tr);
    db::Statement ins(att, "insert into BD_PRINCIPAL (SENHA) values (:SENHA)", &tr);
    ins.bind("SENHA", db::Bytes(cifrado.begin(), cifrado.end()));
    ins.execute(tr);
    tr.commit();
}

void InstalacaoLogin::parametro(const std::string& grupo, const std::string& nome, const std::string& valor)
{
    db::ConnectionParams p;
    p.database = empresa.string();
    p.password = "masterkey";
    db::Attachment att = db::Attachment::connect(p);
    db::Transaction tr(att);
    // MATCHING on group and name means a repeated call replaces the value instead of adding a row.
    db::Statement q(att,
                    "UPDATE OR INSERT INTO PARAM (GRUPO_PA, PARAM_PA, VALOR_PA) VALUES (:G, :P, :V) "
                    "MATCHING (GRUPO_PA, PARAM_PA)",
                    &tr);
    q.bind("G", grupo).bind("P", nome).bind("V", valor);
    q.execute(tr);
    tr.commit();
}

namespace {

// Whether some process holds the database file the way the engine does when
// it has it open (an exclusive flock on the file): the probe's own lock is
// refused then. A probe that got the lock gives it back at once.
bool arquivoPresoPorOutro(const std::string& caminho)
{
    const int fd = open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Only a refusal because of a conflicting lock counts. A file that cannot be opened reads as
    // not held.
    const bool preso = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return preso;
}

}  // namespace

OutroProgramaComBanco::OutroProgramaComBanco(const std::filesystem::path& banco)
{
    int entrada[2], saida[2];
    if (pipe(entrada) != 0 || pipe(saida) != 0) throw std::runtime_error("pipe");
    const std::string caminho = banco.string();
    pid_ = fork();
    if (pid_ == 0) {
        dup2(entrada[0], STDIN_FILENO);
        dup2(saida[1], STDOUT_FILENO);
        dup2(saida[1], STDERR_FILENO);
        // Nothing of this process's own engine (its files and their locks)
        // may pass to the other program.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        // If exec fails the child exits with 127. The parent's read then sees end of file and the
        // constructor throws.
        execlp("isql-fb", "isql-fb", "-q", "-user", "SYSDBA", caminho.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(entrada[0]);
    close(saida[1]);
    entrada_ = entrada[1];
    // The output stays open while the program lives: it still writes after
    // the answer read here, and a closed pipe would end it (SIGPIPE) and
    // free the file behind the test's back.
    saida_ = saida[0];
    // The file is open once the program answers a query on it...
    const std::string consulta = "select 'ABERTO' || 'AGORA' from rdb$database;\n";
    [[maybe_unused]] auto n = write(entrada_, consulta.data(), consulta.size());
    std::string lido;
    char b[512];
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto resta = [&] {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now()).count());
    };
    while (lido.find("ABERTOAGORA") == std::string::npos) {
        pollfd p{saida_, POLLIN, 0};
        // r is 0 when the 20-second deadline has passed or poll times out, and negative on a read
        // error. Either case ends the wait with an exception.
        ssize_t r = resta() > 0 && poll(&p, 1, resta()) > 0 ? read(saida_, b, sizeof b) : 0;
        if (r <= 0) {
            encerrar();
            throw std::runtime_error("isql-fb não abriu " + caminho + ": " + lido);
        }
        lido.append(b, std::size_t(r));
    }
    // ...and holds it as the engine does, which is what refuses the next opener.
    while (!arquivoPresoPorOutro(caminho)) {
        if (resta() <= 0) {
            encerrar();
            throw std::runtime_error("isql-fb respondeu mas não prende " + caminho);
        }
        usleep(10000);
    }
}

// Ending the program releases the database file before the test goes on.
OutroProgramaComBanco::~OutroProgramaComBanco() { encerrar(); }

void OutroProgramaComBanco::encerrar()
{
    // Input is closed before waitpid so the child can see end of input and exit, and the wait does
    // not hang. The fields are reset to -1, so later calls do nothing.
    if (entrada_ >= 0) close(entrada_);  // end of input: isql-fb detaches and ends
    entrada_ = -1;
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    if (saida_ >= 0) close(saida_);
    saida_ = -1;
}

}  // namespace nmp::test
