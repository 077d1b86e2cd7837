// Deployment settings that are wrong say which file, section and key, in
// Portuguese; service addresses carry secrets only over TLS unless the
// deployment lets a host be reached in the clear.

#include "database/Installation.h"
#include "engine/Servicos.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

using namespace nmp;
namespace fs = std::filesystem;

namespace {

// Every required address over TLS: the settings the cases start from.
const std::string kUrls = "URL_API=https://api.norvik.test\n"
                          "URL_WEB=https://web.norvik.test\n"
                          "URL_SERVICOS=https://servicos.norvik.test/index.php/\n"
                          "URL_MERCADOLIVRE=https://ml.norvik.test\n"
                          "URL_MERCADOPAGO=https://mp.norvik.test\n"
                          "URL_SKYHUB=https://skyhub.norvik.test\n";

const std::string kValido = "[SERVICOS]\n" + kUrls;

// The valid settings with lines of [SERVICOS] changed or added ("CHAVE=v")
// or removed ("CHAVE" alone).
std::string comServicos(std::initializer_list<std::string> linhas)
{
    std::string s = "[SERVICOS]\n";
    std::vector<bool> usada(linhas.size());
    std::size_t i = 0;
    while (i < kUrls.size()) {
        const auto fim = kUrls.find('\n', i);
        std::string l = kUrls.substr(i, fim - i);
        i = fim + 1;
        std::size_t n = 0;
        for (const auto& t : linhas) {
            if (t.substr(0, t.find('=')) == l.substr(0, l.find('='))) {
                usada[n] = true;
                l = t.find('=') == std::string::npos ? std::string() : t;
            }
            ++n;
        }
        if (!l.empty()) s += l + "\n";
    }
    std::size_t n = 0;
    for (const auto& t : linhas)
        if (!usada[n++]) s += t + "\n";
    return s;
}
std::string comServicos(const std::string& linha) { return comServicos({linha}); }

struct Pasta {
    fs::path dir;
    Pasta()
    {
        static std::atomic<int> n{0};
        dir = test::runDir() / ("configuracao-" + std::to_string(++n));
        fs::create_directories(dir);
    }
    ~Pasta()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path arquivo() const { return dir / "Implantacao.ini"; }
    void escrever(const std::string& texto) const
    {
        std::ofstream(arquivo(), std::ios::binary) << texto;
    }
};

enum class Leitura { Servicos, Cifra, SenhaBanco3 };

void lerCom(Leitura l, const fs::path& pasta)
{
    const db::TImplantacao imp(pasta / "Implantacao.ini");
    switch (l) {
        case Leitura::Servicos: engine::TConfigServicos::ler(imp, pasta); break;
        case Leitura::Cifra: imp.cifraPrincipal(); break;
        case Leitura::SenhaBanco3: imp.senhaBanco(3); break;
    }
}

}  // namespace

TEST(ConfiguracaoImplantacao, WrongSettingsAreRefusedNamingFileSectionAndKey)
{
    struct Caso {
        const char* nome;
        std::optional<std::string> conteudo;  // no file when absent
        Leitura leitura;
        std::string esperado;  // "{ARQ}" stands for the file's path, "{PASTA}" for its folder
    };
    const std::string cifra = "[CIFRA_PRINCIPAL]\nINICIO=4660\nMULTIPLICADOR=52845\n";
    const Caso casos[] = {
        {"arquivo ausente", std::nullopt, Leitura::Servicos, "O arquivo de implantação {ARQ} não foi encontrado."},
        {"arquivo ausente, senha do banco", std::nullopt, Leitura::SenhaBanco3,
         "O arquivo de implantação {ARQ} não foi encontrado."},
        {"arquivo vazio", "", Leitura::Servicos, "O arquivo de implantação {ARQ} está vazio: nenhuma configuração foi encontrada."},
        {"só comentários e seções", "; configurado depois\n[SERVICOS]\n\n", Leitura::Cifra,
         "O arquivo de implantação {ARQ} está vazio: nenhuma configuração foi encontrada."},
        {"não numérico", comServicos("CONCORRENCIA_PAGAMENTOS=abc"), Leitura::Servicos,
         "Implantacao.ini, seção [SERVICOS], chave CONCORRENCIA_PAGAMENTOS: \"abc\" não é um número inteiro."},
        {"número seguido de letras", comServicos("CONCORRENCIA_PAGAMENTOS=8x"), Leitura::Servicos,
         "Implantacao.ini, seção [SERVICOS], chave CONCORRENCIA_PAGAMENTOS: \"8x\" não é um número inteiro."},
        {"fração na seção da demonstração", kValido + "[SANDBOX]\nCONCORRENCIA_PAGAMENTOS=2.5\n", Leitura::Servicos,
         "Implantacao.ini, seção [SANDBOX], chave CONCORRENCIA_PAGAMENTOS: \"2.5\" não é um número inteiro."},
        {"URL obrigatória ausente", comServicos("URL_API"), Leitura::Servicos,
         "Implantacao.ini, seção [SERVICOS], chave URL_API: valor obrigatório não informado."},
        {"URL obrigatória vazia", comServicos("URL_SKYHUB="), Leitura::Servicos,
         "Implantacao.ini, seção [SERVICOS], chave URL_SKYHUB: valor obrigatório não informado."},
        {"http:// recusado", comServicos("URL_API=http://api.norvik.test/v2"), Leitura::Servicos,
         "Implantacao.ini, seção [SERVICOS], chave URL_API: o endereço de api.norvik.test usa http:// e levaria senhas "
         "e tokens sem criptografia; use https:// ou inclua o host em [SERVICOS] PERMITIR_HTTP."},
        {"http:// de host não listado", comServicos({"URL_WEB=HTTP://127.0.0.1:8080", "PERMITIR_HTTP=localhost"}),
         Leitura::Servicos,
         "Implantacao.ini, seção [SERVICOS], chave URL_WEB: o endereço de 127.0.0.1 usa http:// e levaria senhas e "
         "tokens sem criptografia; use https:// ou inclua o host em [SERVICOS] PERMITIR_HTTP."},
        // The user and password of an address never reach the message.
        {"http:// com usuário e senha", comServicos("URL_SERVICOS=http://norvik:s3gr3d0@10.0.0.5/index.php/"),
         Leitura::Servicos,
         "Implantacao.ini, seção [SERVICOS], chave URL_SERVICOS: o endereço de 10.0.0.5 usa http:// e levaria senhas e "
         "tokens sem criptografia; use https:// ou inclua o host em [SERVICOS] PERMITIR_HTTP."},
        // Only the program's own section may allow the clear.
        {"http:// da demonstração sem permissão",
         comServicos("URL_MERCADOPAGO") + "[SANDBOX]\nURL_MERCADOPAGO=http://127.0.0.1:4000/mp\nPERMITIR_HTTP=127.0.0.1\n",
         Leitura::Servicos,
         "Implantacao.ini, seção [SANDBOX], chave URL_MERCADOPAGO: o endereço de 127.0.0.1 usa http:// e levaria senhas "
         "e tokens sem criptografia; use https:// ou inclua o host em [SERVICOS] PERMITIR_HTTP."},
        // curl would take an address without scheme for http://.
        {"sem esquema", comServicos("URL_MERCADOLIVRE=ml.norvik.test"), Leitura::Servicos,
         "Implantacao.ini, seção [SERVICOS], chave URL_MERCADOLIVRE: o endereço deve começar com https://."},
        {"outro esquema", comServicos("URL_WEB=ftp://web.norvik.test"), Leitura::Servicos,
         "Implantacao.ini, seção [SERVICOS], chave URL_WEB: o endereço deve começar com https://."},
        {"arquivo da CA ausente", comServicos("ARQUIVO_CA=ca-ausente.pem"), Leitura::Servicos,
         "Implantacao.ini, seção [SERVICOS], chave ARQUIVO_CA: o arquivo {PASTA}/ca-ausente.pem não foi encontrado."},
        {"cifra sem chave", cifra, Leitura::Cifra,
         "Implantacao.ini, seção [CIFRA_PRINCIPAL], chave INCREMENTO: valor obrigatório não informado."},
        {"cifra não numérica", cifra + "INCREMENTO=22719a\n", Leitura::Cifra,
         "Implantacao.ini, seção [CIFRA_PRINCIPAL], chave INCREMENTO: \"22719a\" não é um número inteiro."},
        {"cifra além de 16 bits", cifra + "INCREMENTO=70000\n", Leitura::Cifra,
         "Implantacao.ini, seção [CIFRA_PRINCIPAL], chave INCREMENTO: 70000 está fora do intervalo de 0 a 65535."},
        {"cifra negativa", cifra + "INCREMENTO=-1\n", Leitura::Cifra,
         "Implantacao.ini, seção [CIFRA_PRINCIPAL], chave INCREMENTO: -1 está fora do intervalo de 0 a 65535."},
        {"senha do banco ausente", "[BANCO]\nSENHA1=masterkey\n", Leitura::SenhaBanco3,
         "Implantacao.ini, seção [BANCO], chave SENHA3: valor obrigatório não informado."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Pasta p;
        if (c.conteudo) p.escrever(*c.conteudo);
        std::string esperado = c.esperado;
        for (auto [marca, valor] : {std::pair{std::string("{ARQ}"), p.arquivo().string()}, {"{PASTA}", p.dir.string()}})
            if (auto i = esperado.find(marca); i != std::string::npos) esperado.replace(i, marca.size(), valor);
        try {
            lerCom(c.leitura, p.dir);
            ADD_FAILURE() << "aceito";
        } catch (const db::ErroConfiguracao& e) {
            EXPECT_EQ(e.what(), esperado);
            EXPECT_EQ(e.arquivo(), p.arquivo());
        }
    }
}

// A folder where the file should be cannot be read as settings.
TEST(ConfiguracaoImplantacao, AFolderInPlaceOfTheFileIsUnreadable)
{
    Pasta p;
    fs::create_directories(p.arquivo());
    const db::TImplantacao imp(p.arquivo());
    EXPECT_FALSE(imp.carregado());
    try {
        imp.valor("SERVICOS", "URL_API");
        ADD_FAILURE() << "aceito";
    } catch (const db::ErroConfiguracao& e) {
        EXPECT_EQ(e.what(), "O arquivo de implantação " + p.arquivo().string() + " não pôde ser lido.");
    }
}

TEST(ConfiguracaoImplantacao, ValidSettingsKeepTheirMeaning)
{
    struct Caso {
        const char* nome;
        std::string conteudo;
        std::function<void(const engine::TConfigServicos&, const fs::path& pasta)> verificar;
    };
    const Caso casos[] = {
        {"tudo por TLS, opcionais ausentes", kValido,
         [](const engine::TConfigServicos& c, const fs::path&) {
             EXPECT_EQ(c.urlApi, "https://api.norvik.test");
             EXPECT_EQ(c.urlServicos, "https://servicos.norvik.test/index.php/");
             EXPECT_EQ(c.urlSkyHub, "https://skyhub.norvik.test");
             EXPECT_EQ(c.caArquivo, "");
             EXPECT_EQ(c.clienteProgramaId, "");
             EXPECT_EQ(c.skyhubUsuario, "norvik");
             EXPECT_EQ(c.concorrenciaPagamentos, 16);
         }},
        {"http:// liberado para hosts listados",
         comServicos({"URL_API=http://127.0.0.1:8080", "URL_WEB=http://LocalHost:81/web", "URL_SKYHUB=http://[::1]:82/sk",
                      "PERMITIR_HTTP= 127.0.0.1 , localhost,[::1]"}),
         [](const engine::TConfigServicos& c, const fs::path&) {
             EXPECT_EQ(c.urlApi, "http://127.0.0.1:8080");
             EXPECT_EQ(c.urlWeb, "http://LocalHost:81/web");
             EXPECT_EQ(c.urlSkyHub, "http://[::1]:82/sk");
             EXPECT_EQ(c.urlMercadoLivre, "https://ml.norvik.test");
         }},
        {"endereços só da demonstração", "[SANDBOX]\n" + kUrls + "CLIENTE_PROGRAMA_ID=prog\n",
         [](const engine::TConfigServicos& c, const fs::path&) {
             EXPECT_EQ(c.urlMercadoPago, "https://mp.norvik.test");
             EXPECT_EQ(c.clienteProgramaId, "prog");
         }},
        {"a seção do programa vence a da demonstração", kValido + "[SANDBOX]\nURL_API=https://outro.test\n",
         [](const engine::TConfigServicos& c, const fs::path&) { EXPECT_EQ(c.urlApi, "https://api.norvik.test"); }},
        {"concorrência acima do teto", comServicos("CONCORRENCIA_PAGAMENTOS=99"),
         [](const engine::TConfigServicos& c, const fs::path&) { EXPECT_EQ(c.concorrenciaPagamentos, 16); }},
        {"concorrência zero", comServicos("CONCORRENCIA_PAGAMENTOS=0"),
         [](const engine::TConfigServicos& c, const fs::path&) { EXPECT_EQ(c.concorrenciaPagamentos, 1); }},
        {"concorrência informada", comServicos("CONCORRENCIA_PAGAMENTOS=8"),
         [](const engine::TConfigServicos& c, const fs::path&) { EXPECT_EQ(c.concorrenciaPagamentos, 8); }},
        {"CA relativa à pasta", comServicos("ARQUIVO_CA=ca.pem"),
         [](const engine::TConfigServicos& c, const fs::path& pasta) { EXPECT_EQ(c.caArquivo, (pasta / "ca.pem").string()); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Pasta p;
        p.escrever(c.conteudo);
        std::ofstream(p.dir / "ca.pem") << "-";
        try {
            c.verificar(engine::TConfigServicos::ler(db::TImplantacao(p.arquivo()), p.dir), p.dir);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(ConfiguracaoImplantacao, CipherConstantsReadAsTheERPWritesThem)
{
    Pasta p;
    p.escrever("[CIFRA_PRINCIPAL]\nINICIO=0x1234\nMULTIPLICADOR=52845\nINCREMENTO=0\n");
    const db::TCifraPrincipal c = db::TImplantacao(p.arquivo()).cifraPrincipal();
    EXPECT_EQ(c.inicio, 0x1234);
    EXPECT_EQ(c.multiplicador, 52845);
    EXPECT_EQ(c.incremento, 0);
}
