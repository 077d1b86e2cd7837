#include "support/TestInstallation.h"

#include "cli/CriarDemo.h"
#include "support/TestDatabase.h"

#include "platform/IniFile.h"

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

const Modelos& modelos()
{
    static Modelos m;
    static std::once_flag once;
    std::call_once(once, [] {
        fs::path d = runDir() / "modelos";
        fs::create_directories(d);
        m.empresa = d / "EMPRESA.FDB";
        m.catalogo = d / "CATALOGO.FDB";
        m.acesso = d / "ACESSO.FDB";
        m.empresaAtualizada = d / "EMPRESA_ATUALIZADA.FDB";
        cli::criarBancoDeScripts(m.empresa.string(), {"ddl/company_erp.sql", "ddl/company_integracao.sql"});
        cli::criarBancoDeScripts(m.catalogo.string(), {"ddl/catalogo.sql"});
        cli::criarBancoDeScripts(m.acesso.string(), {"ddl/acesso.sql"});
        fs::copy_file(m.empresa, m.empresaAtualizada);
        escreverArquivos(d, m.empresaAtualizada, m.catalogo, m.acesso);
        SinkGravador sink;
        db::TdmPrinc dm(db::TInstalacao(d), sink);
        auto r = dm.AtualizarScripts();
        if (!r.falhas.empty()) throw std::runtime_error("atualizações falharam no modelo de teste");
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
