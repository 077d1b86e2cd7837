#include "cli/CriarDemo.h"

#include "database/DPrinc.h"
#include "database/Firebird.h"
#include "database/Installation.h"
#include "database/SenhaERP.h"
#include "platform/IniFile.h"
#include "platform/SinaisParada.h"
#include "platform/Texto.h"

#include <algorithm>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace nmp::erp {
std::string_view arquivo(std::string_view nome);
}

namespace nmp::cli {

namespace fs = std::filesystem;
using namespace nmp::db;

namespace {

std::string scriptERP(const std::string& nome)
{
    auto s = erp::arquivo(nome);
    if (s.empty()) throw std::runtime_error("Script do ERP não encontrado: " + nome);
    return std::string(s);
}

std::string aleatorio(std::mt19937_64& rng, std::size_t n, std::string_view alfabeto)
{
    std::uniform_int_distribution<std::size_t> d(0, alfabeto.size() - 1);
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(alfabeto[d(rng)]);
    return s;
}

std::string hex(std::mt19937_64& rng, std::size_t n) { return aleatorio(rng, n, "0123456789abcdef"); }

std::string ordemAleatoria(std::mt19937_64& rng)
{
    std::uniform_int_distribution<int> d(1, 20);
    std::string s;
    for (int i = 0; i < 30; ++i) s += (i ? "," : "") + std::to_string(d(rng));
    return s;
}

// Values that a real installation receives from the ERP and the maker; the
// demo makes its own so that nothing secret lives in the repository.
void escreverImplantacao(const TInstalacao& inst)
{
    std::random_device rd;
    std::mt19937_64 rng((std::uint64_t(rd()) << 32) ^ rd());
    const std::string_view alnum = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    platform::IniFile ini;
    ini.writeString("BANCO", "SENHA1", "masterkey");
    for (int i = 2; i <= 8; ++i) ini.writeString("BANCO", "SENHA" + std::to_string(i), aleatorio(rng, 8, alnum));
    std::uniform_int_distribution<int> w(1, 65535);
    ini.writeString("CIFRA_PRINCIPAL", "INICIO", std::to_string(w(rng)));
    ini.writeString("CIFRA_PRINCIPAL", "MULTIPLICADOR", std::to_string(w(rng) | 1));
    ini.writeString("CIFRA_PRINCIPAL", "INCREMENTO", std::to_string(w(rng)));
    ini.writeString("LOGIN", "ORDEM1", ordemAleatoria(rng));
    ini.writeString("LOGIN", "ORDEM2", ordemAleatoria(rng));
    ini.writeString("LOGIN", "SAL_SUPORTE", aleatorio(rng, 8, alnum));
    ini.writeString("SERVICOS", "SENHA_SERVICO", hex(rng, 32));
    // The stand-in services need no time to settle after a listing is created.
    ini.writeString("SERVICOS", "PAUSA_PUBLICACAO_MS", "0");
    ini.writeString("SERVIDOR_ACESSO", "SENHA_BASIC", hex(rng, 32));
    ini.writeString("SERVIDOR_ACESSO", "TABELA_CHAVES", hex(rng, 8192));

    // The stand-in services that serve this demo (norvikmp-sandbox --pasta)
    // read their accounts here and write back the addresses they serve; the
    // program finds those addresses here too.
    const std::string_view pontuacao = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789-_.";
    ini.writeString("SANDBOX", "ARQUIVO_CA", "sandbox-ca.pem");
    ini.writeString("SANDBOX", "PEDIDOS_DEMO", "S");
    ini.writeString("SANDBOX", "CLIENTE_PROGRAMA_ID", aleatorio(rng, 45, pontuacao));
    ini.writeString("SANDBOX", "CLIENTE_PROGRAMA_SEGREDO", aleatorio(rng, 15, pontuacao));
    ini.writeString("SANDBOX", "EMPRESA", "NORVIK DEMONSTRAÇÃO LTDA");
    ini.writeString("SANDBOX", "CNPJ_1", "34861725000196;NORVIK DEMONSTRAÇÃO LTDA - MATRIZ");
    ini.writeString("SANDBOX", "CNPJ_2", "34861725000277;NORVIK DEMONSTRAÇÃO LTDA - CENTRO DE DISTRIBUIÇÃO");
    const char* perfis[] = {"demo-shopee;segredo-demo-shopee;*;3", "demo-shein;segredo-demo-shein;*;4",
                            "demo-tiktok;segredo-demo-tiktok;*;5", "demo-mercadolivre;segredo-demo-mercadolivre;*;2;123456789",
                            "demo-skyhub@norvik.com.br;segredo-demo-skyhub;*;1"};
    for (int i = 0; i < 5; ++i) ini.writeString("SANDBOX", "PERFIL_" + std::to_string(i + 1), perfis[i]);
    ini.writeString("SANDBOX", "USUARIO_ACESSO_1", "DEMO;demo");
    ini.writeString("SANDBOX", "USUARIO_ACESSO_2", "OPERADOR;operador");
    ini.writeString("SANDBOX", "USUARIO_ACESSO_3", "VISITANTE;visitante");
    ini.writeString("SANDBOX", "SKYHUB_CHAVE_GERENTE", aleatorio(rng, 10, alnum));
    ini.writeString("SANDBOX", "SKYHUB_USUARIO", "norvik");
    ini.writeString("SANDBOX", "SKYHUB_SENHA", aleatorio(rng, 11, alnum));
    ini.writeString("SANDBOX", "SKYHUB_EMAIL", "skyhub@norvikdemo.com.br");
    ini.writeString("SANDBOX", "SKYHUB_API_KEY", aleatorio(rng, 20, alnum));
    ini.save(inst.arquivoImplantacao());
    fs::permissions(inst.arquivoImplantacao(), fs::perms::owner_read | fs::perms::owner_write);
}

void escreverConexoes(const TInstalacao& inst, const fs::path& dados)
{
    platform::IniFile ini;
    const std::pair<const char*, const char*> bancos[] = {
        {"BD-KVR", "EMPRESA.FDB"}, {"BD-CATALOGO", "CATALOGO.FDB"}, {"BD-ACESSO", "ACESSO.FDB"}};
    for (auto [secao, arquivo] : bancos) {
        // An empty SERVER opens the file with the embedded engine.
        ini.writeString(secao, "SERVER", "");
        ini.writeString(secao, "PORT", "3050");
        ini.writeString(secao, "DATABASE", (dados / arquivo).string());
        ini.writeString(secao, "USER", "SYSDBA");
        ini.writeString(secao, "VERSAO_FIREBIRD", "3.0");
        ini.writeString(secao, "CHAVE", "1");
    }
    ini.save(inst.arquivoConexao());
    // No access-server host: the company database comes from norvikmp.ini.
    std::ofstream par(inst.arquivoParametros(), std::ios::binary | std::ios::trunc);
    par << "[KVRSERVER]\r\n; HOST=servidor:porta do servidor de acesso do ERP\r\n";
    if (!par) throw std::runtime_error("Não foi possível gravar " + inst.arquivoParametros().string());
}

fs::path pastaNFe(const fs::path& pasta) { return pasta / "NFe"; }

}  // namespace

void criarBancoDeScripts(const std::string& database, const std::vector<std::string>& scripts,
                         const std::vector<std::pair<std::string, std::string>>& trocas)
{
    ConnectionParams p;
    p.database = database;
    Attachment att = Attachment::create(p);
    // Creating the first database loads the embedded engine, which takes
    // the stop signals for itself.
    platform::restaurarSinaisParada();
    for (const auto& s : scripts) {
        try {
            std::string texto = scriptERP(s);
            for (const auto& [de, para] : trocas) texto = texto::substituir(texto, de, para);
            runScript(att, texto);
        } catch (const DbError& e) {
            throw std::runtime_error("Falha no script " + s + ": " + e.what() + "\n" + e.sql());
        }
    }
    att.close();
}

void criarDemo(const fs::path& pastaInformada, IMessageSink& sink)
{
    fs::path pasta = fs::absolute(pastaInformada);
    TInstalacao inst(pasta);
    if (fs::exists(inst.arquivoConexao()))
        throw std::runtime_error("Já existe uma instalação em " + pasta.string() + ".");
    fs::path dados = pasta / "dados";
    fs::create_directories(dados);
    fs::create_directories(inst.pastaSQL());
    escreverImplantacao(inst);

    sink.linha("Criando o banco de acesso...");
    criarBancoDeScripts((dados / "ACESSO.FDB").string(), {"ddl/acesso.sql", "demo/acesso_demo.sql"});
    sink.linha("Criando o banco do catálogo...");
    criarBancoDeScripts((dados / "CATALOGO.FDB").string(), {"ddl/catalogo.sql", "demo/catalogo_demo.sql"});
    sink.linha("Criando o banco da empresa...");
    criarBancoDeScripts((dados / "EMPRESA.FDB").string(),
                        {"ddl/company_erp.sql", "ddl/company_integracao.sql", "demo/company_demo.sql"},
                        {{"{{DIR_NFE}}", pastaNFe(pasta).string()}});
    apontarDemo(pasta);

    TdmPrinc dm(inst, sink, sessaoSuporte());
    TImplantacao imp(inst.arquivoImplantacao());

    // Users get their passwords in the ERP's stored form.
    {
        auto ordens = TOrdensSenha::ler(imp.valor("LOGIN", "ORDEM1"), imp.valor("LOGIN", "ORDEM2"));
        Attachment& acesso = dm.fdConAcesso();
        Transaction tr(acesso);
        Statement upd(acesso, "update USUARIOS set SENHA_US = :SENHA where NOME_US = :NOME", &tr);
        for (auto [nome, senha] : {std::pair{"DEMO", "demo"}, {"OPERADOR", "operador"}, {"VISITANTE", "visitante"}}) {
            upd.bind("SENHA", formatarSenhaERP(nome, senha, ordens)).bind("NOME", std::string(nome));
            upd.execute(tr);
        }
        tr.commit();
    }

    sink.linha("Aplicando as atualizações do banco...");
    auto r = dm.AtualizarScripts();
    if (!r.falhas.empty()) throw std::runtime_error("Atualizações do banco falharam na criação da demonstração.");
    runScript(dm.fdConKVR(), scriptERP("demo/company_integracao_demo.sql"));
    sink.linha("Instalação de demonstração criada em " + pasta.string());
}

void apontarDemo(const fs::path& pastaInformada)
{
    const fs::path pasta = fs::absolute(pastaInformada);
    const TInstalacao inst(pasta);
    const fs::path dados = pasta / "dados";
    escreverConexoes(inst, dados);
    fs::create_directories(pastaNFe(pasta));
    ConnectionParams p;
    // The principal path is written enciphered, as the ERP's tools do.
    {
        const std::string cifrado =
            cifrarCaminhoPrincipal((dados / "EMPRESA.FDB").string(), TImplantacao(inst.arquivoImplantacao()).cifraPrincipal());
        p.database = (dados / "ACESSO.FDB").string();
        Attachment acesso = Attachment::connect(p);
        Transaction tr(acesso);
        Statement(acesso, "delete from BD_PRINCIPAL", &tr).execute(tr);
        Statement ins(acesso, "insert into BD_PRINCIPAL (SENHA) values (:SENHA)", &tr);
        ins.bind("SENHA", Bytes(cifrado.begin(), cifrado.end()));
        ins.execute(tr);
        tr.commit();
    }
    {
        p.database = (dados / "EMPRESA.FDB").string();
        Attachment empresa = Attachment::connect(p);
        Transaction tr(empresa);
        Statement upd(empresa, "update FILIAL set EMISNOTA_DIR_NFE_FI = :DIR", &tr);
        upd.bind("DIR", pastaNFe(pasta).string());
        upd.execute(tr);
        tr.commit();
    }
}

}  // namespace nmp::cli
