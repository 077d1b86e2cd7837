#include "support/TestInstallation.h"

#include "cli/CriarDemo.h"
#include "support/TestDatabase.h"

#include "database/UpdateList.h"
#include "platform/IniFile.h"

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
    imp.save(pasta / "Implantacao.ini");
}

// The templates depend only on the ERP scripts and the update list; they are
// made once per version of those and shared by every test process (ctest
// runs each test in a process of its own).
std::string assinaturaModelos()
{
    std::string tudo;
    for (const char* s : {"ddl/company_erp.sql", "ddl/company_integracao.sql", "ddl/catalogo.sql", "ddl/acesso.sql"})
        tudo += erp::arquivo(s);
    const auto& l = db::lstAtualizacoes().List();
    for (int i = 0; i < l.Count(); ++i) tudo += l.Items(i).sqlText();
    return std::to_string(std::hash<std::string>{}(tudo));
}

const Modelos& modelos()
{
    static Modelos m;
    static std::once_flag once;
    std::call_once(once, [] {
        fs::path d = fs::temp_directory_path() / ("norvikmp-modelos-" + assinaturaModelos());
        m.empresa = d / "EMPRESA.FDB";
        m.catalogo = d / "CATALOGO.FDB";
        m.acesso = d / "ACESSO.FDB";
        m.empresaAtualizada = d / "EMPRESA_ATUALIZADA.FDB";
        if (fs::exists(d)) return;
        fs::path tmp = runDir() / "modelos";
        fs::create_directories(tmp);
        cli::criarBancoDeScripts((tmp / "EMPRESA.FDB").string(), {"ddl/company_erp.sql", "ddl/company_integracao.sql"});
        cli::criarBancoDeScripts((tmp / "CATALOGO.FDB").string(), {"ddl/catalogo.sql"});
        cli::criarBancoDeScripts((tmp / "ACESSO.FDB").string(), {"ddl/acesso.sql"});
        fs::copy_file(tmp / "EMPRESA.FDB", tmp / "EMPRESA_ATUALIZADA.FDB");
        escreverArquivos(tmp, tmp / "EMPRESA_ATUALIZADA.FDB", tmp / "CATALOGO.FDB", tmp / "ACESSO.FDB");
        {
            SinkGravador sink;
            db::TdmPrinc dm(db::TInstalacao(tmp), sink);
            auto r = dm.AtualizarScripts();
            if (!r.falhas.empty()) throw std::runtime_error("atualizações falharam no modelo de teste");
        }
        // Another process may have finished first; its templates are as good.
        std::error_code ec;
        fs::rename(tmp, d, ec);
        if (ec && !fs::exists(d)) throw std::runtime_error("não foi possível guardar os modelos de teste: " + ec.message());
    });
    return m;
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

}  // namespace nmp::test
