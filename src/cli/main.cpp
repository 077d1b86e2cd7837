// norvikmp-cli: the engine's operations without a display.
//   norvikmp-cli criar-demo PASTA
//   norvikmp-cli --pasta PASTA atualizar-banco

#include "cli/CriarDemo.h"
#include "database/DPrinc.h"
#include "database/Firebird.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace nmp;

namespace {

struct Argumentos {
    std::map<std::string, std::string> opcoes;
    std::vector<std::string> posicionais;
};

Argumentos lerArgumentos(int argc, char** argv)
{
    Argumentos a;
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        if (s.rfind("--", 0) == 0) {
            if (i + 1 >= argc) throw std::runtime_error("Opção sem valor: " + s);
            a.opcoes[s.substr(2)] = argv[++i];
        } else {
            a.posicionais.push_back(s);
        }
    }
    return a;
}

fs::path pastaDoPrograma(const char* argv0)
{
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (ec) exe = fs::absolute(argv0);
    return exe.parent_path();
}

void uso()
{
    std::fputs("Uso:\n"
               "  norvikmp-cli criar-demo PASTA\n"
               "  norvikmp-cli [--pasta PASTA] atualizar-banco\n",
               stderr);
}

void prepararMotor(const fs::path& pasta)
{
    fs::create_directories(pasta / ".firebird");
    db::configureEmbeddedLockDir((pasta / ".firebird").string());
}

int atualizarBanco(const fs::path& pasta, TConsoleSink& sink)
{
    db::TdmPrinc dm(db::TInstalacao(pasta), sink);
    dm.FUsuario = "NORVIK";
    auto r = dm.AtualizarScripts();
    std::printf("Atualizações aplicadas: %zu\n", r.aplicadas.size());
    if (r.falhas.empty()) {
        std::printf("Nenhuma atualização falhou.\n");
        return 0;
    }
    std::printf("Atualizações com falha:");
    for (int id : r.falhas) std::printf(" %d", id);
    std::printf("\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    TConsoleSink sink;
    try {
        Argumentos a = lerArgumentos(argc, argv);
        if (a.posicionais.empty()) {
            uso();
            return 2;
        }
        const std::string& comando = a.posicionais[0];
        if (comando == "criar-demo") {
            if (a.posicionais.size() != 2) {
                uso();
                return 2;
            }
            fs::path pasta = fs::absolute(a.posicionais[1]);
            prepararMotor(pasta);
            cli::criarDemo(pasta, sink);
            return 0;
        }
        fs::path pasta = a.opcoes.count("pasta") ? fs::absolute(a.opcoes["pasta"]) : pastaDoPrograma(argv[0]);
        prepararMotor(pasta);
        if (comando == "atualizar-banco") return atualizarBanco(pasta, sink);
        std::fprintf(stderr, "Comando desconhecido: %s\n", comando.c_str());
        uso();
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Erro: %s\n", e.what());
        return 1;
    }
}
