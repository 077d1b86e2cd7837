#include "support/TestInstallation.h"

#include "cli/CriarDemo.h"
#include "support/TestDatabase.h"

#include "database/UpdateList.h"
#include "platform/IniFile.h"

#include <chrono>
#include <functional>
#include <string_view>

namespace nmp::erp {
std::string_view arquivo(std::string_view nome);
}

#include <atomic>
#include <mutex>

namespace nmp::test {

namespace fs = std::filesystem;

namespace {

struct Modelos {
    fs::path empresa, empresaAtualizada, catalogo, acesso;
};

void escreverArquivos(const fs::path& pasta, const fs::path& empresa, const fs::path& catalogo, const fs::path& acesso)
{
    platform::IniFile ini;
    for (auto [secao, arq] : {std::pair{"BD-KVR", &empresa}, {"BD-CATALOGO", &catalogo}, {"BD-ACESSO", &acesso}}) {
        ini.writeString(secao, "SERVER", "");
        ini.writeString(secao, "DATABASE", arq->string());
        ini.writeString(secao, "CHAVE", "1");
    }
    ini.save(pasta / "norvikmp.ini");
    platform::IniFile imp;
    imp.writeString("BANCO", "SENHA1", "masterkey");
    imp.writeString("BANCO", "SENHA2", "senha2ok");
    imp.writeString("CIFRA_PRINCIPAL", "INICIO", "4660");
    imp.writeString("CIFRA_PRINCIPAL", "MULTIPLICADOR", "52845");
    imp.writeString("CIFRA_PRINCIPAL", "INCREMENTO", "22719");
    // The retry policy as deployed, with short waits: the tests go through
    // every repetition without sitting out a real back-off.
    imp.writeString("REPETICAO", "ESPERA_INICIAL_MS", "20");
    imp.writeString("REPETICAO", "ESPERA_MAXIMA_MS", "200");
    imp.save(pasta / "Implantacao.ini");
}

// Stale shared folders of other versions go after a day unused.
void removerAntigas(const std::string& prefixo)
{
    std::error_code ec;
    const auto limite = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
        const std::string nome = e.path().filename().string();
        std::error_code ec2;
        if (nome.rfind(prefixo, 0) == 0 && fs::last_write_time(e.path(), ec2) < limite && !ec2)
            fs::remove_all(e.path(), ec2);
    }
}

// A folder made once per signature and shared by every test process (ctest
// runs each test in a process of its own). It is made in this process's own
// folder and renamed into place, so no process sees one half made; when two
// make it at once, the first rename wins and the other's copy is dropped.
fs::path pastaCompartilhada(const std::string& prefixo, const std::string& assinatura,
                            const std::function<void(const fs::path&)>& fazer)
{
    const fs::path d = fs::temp_directory_path() / (prefixo + assinatura);
    std::error_code ec;
    if (fs::exists(d)) {
        fs::last_write_time(d, fs::file_time_type::clock::now(), ec);  // in use: not stale
        return d;
    }
    removerAntigas(prefixo);
    const fs::path tmp = runDir() / (prefixo + "em-construcao");
    fs::remove_all(tmp, ec);
    fs::create_directories(tmp);
    fazer(tmp);
    fs::rename(tmp, d, ec);
    if (ec) {
        if (!fs::exists(d)) throw std::runtime_error("não foi possível guardar " + d.string() + ": " + ec.message());
        fs::remove_all(tmp, ec);
    }
    return d;
}

std::string assinatura(std::initializer_list<const char*> scripts, std::string extra = {})
{
    std::string tudo = std::move(extra);
    for (const char* s : scripts) tudo += erp::arquivo(s);
    const auto& l = db::lstAtualizacoes().List();
    for (int i = 0; i < l.Count(); ++i) tudo += l.Items(i).sqlText();
    return std::to_string(std::hash<std::string>{}(tudo));
}

// The templates depend only on the ERP scripts and the update list (and on
// being made for asynchronous writes).
const Modelos& modelos()
{
    static Modelos m;
    static std::once_flag once;
    std::call_once(once, [] {
        const auto fazer = [](const fs::path& tmp) {
            cli::criarBancoDeScripts((tmp / "EMPRESA.FDB").string(), {"ddl/company_erp.sql", "ddl/company_integracao.sql"});
            cli::criarBancoDeScripts((tmp / "CATALOGO.FDB").string(), {"ddl/catalogo.sql"});
            cli::criarBancoDeScripts((tmp / "ACESSO.FDB").string(), {"ddl/acesso.sql"});
            for (const char* f : {"EMPRESA.FDB", "CATALOGO.FDB", "ACESSO.FDB"}) escritaAssincrona(tmp / f);
            fs::copy_file(tmp / "EMPRESA.FDB", tmp / "EMPRESA_ATUALIZADA.FDB");
            escreverArquivos(tmp, tmp / "EMPRESA_ATUALIZADA.FDB", tmp / "CATALOGO.FDB", tmp / "ACESSO.FDB");
            SinkGravador sink;
            db::TdmPrinc dm(db::TInstalacao(tmp), sink);
            auto r = dm.AtualizarScripts();
            if (!r.falhas.empty()) throw std::runtime_error("atualizações falharam no modelo de teste");
        };
        const fs::path d = pastaCompartilhada(
            "norvikmp-modelos-",
            assinatura({"ddl/company_erp.sql", "ddl/company_integracao.sql", "ddl/catalogo.sql", "ddl/acesso.sql"},
                       "escrita assíncrona"),
            fazer);
        m.empresa = d / "EMPRESA.FDB";
        m.catalogo = d / "CATALOGO.FDB";
        m.acesso = d / "ACESSO.FDB";
        m.empresaAtualizada = d / "EMPRESA_ATUALIZADA.FDB";
    });
    return m;
}

// Besides the ERP's scripts and the update list, criar-demo's own code
// makes the demo (users, passwords, settings, profiles): the program that
// runs it is part of the signature, so a rebuilt program makes a new demo.
std::string identidadePrograma()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const auto tamanho = fs::file_size(exe, ec);
    const auto data = fs::last_write_time(exe, ec);
    return exe.string() + ";" + std::to_string(tamanho) + ";" + std::to_string(data.time_since_epoch().count());
}

const fs::path& demoModelo()
{
    static fs::path d;
    static std::once_flag once;
    std::call_once(once, [] {
        d = pastaCompartilhada(
            "norvikmp-demo-",
            assinatura({"ddl/company_erp.sql", "ddl/company_integracao.sql", "ddl/catalogo.sql", "ddl/acesso.sql",
                        "demo/company_demo.sql", "demo/company_integracao_demo.sql", "demo/catalogo_demo.sql",
                        "demo/acesso_demo.sql"},
                       identidadePrograma()),
            [](const fs::path& tmp) {
                SinkGravador sink;
                cli::criarDemo(tmp, sink);
                for (const char* f : {"EMPRESA.FDB", "CATALOGO.FDB", "ACESSO.FDB"}) escritaAssincrona(tmp / "dados" / f);
            });
    });
    return d;
}

}  // namespace

TestInstalacao::TestInstalacao(bool atualizado)
{
    static std::atomic<int> n{0};
    const Modelos& m = modelos();
    pasta = runDir() / ("inst-" + std::to_string(++n));
    fs::create_directories(pasta);
    empresa = pasta / "EMPRESA.FDB";
    catalogo = pasta / "CATALOGO.FDB";
    acesso = pasta / "ACESSO.FDB";
    fs::copy_file(atualizado ? m.empresaAtualizada : m.empresa, empresa);
    fs::copy_file(m.catalogo, catalogo);
    fs::copy_file(m.acesso, acesso);
    escreverArquivos(pasta, empresa, catalogo, acesso);
}

TestInstalacao::~TestInstalacao()
{
    std::error_code ec;
    fs::remove_all(pasta, ec);
}

void TestInstalacao::conexao(const std::string& secao, const std::string& chave, const std::string& valor)
{
    platform::IniFile ini(pasta / "norvikmp.ini");
    ini.writeString(secao, chave, valor);
    ini.save();
}

void copiarDemo(const fs::path& pasta)
{
    fs::copy(demoModelo(), pasta, fs::copy_options::recursive);
    cli::apontarDemo(pasta);
}

}  // namespace nmp::test
