// norvikmp-sandbox: the stand-in services as a program, for the demo
// installation and for anything that drives them from another process
// (through the control API under /_sandbox/).

#include "Sandbox.h"

#include "platform/IniFile.h"
#include "platform/SinaisParada.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

namespace fs = std::filesystem;

using nmp::sandbox::Json;

void usage()
{
    std::cerr << "uso: norvikmp-sandbox [--pasta PASTA] [--porta N] [--porta-tls N] [--host ENDERECO]\n"
                 "                      [--ca ARQUIVO] [--estado ARQUIVO.json] [--sem-tls] [--nao-gravar]\n"
                 "  --pasta      instalação cujo Implantacao.ini fornece as senhas e a seção [SANDBOX];\n"
                 "               os endereços servidos são gravados de volta em [SANDBOX]\n"
                 "  --porta      porta HTTP (0 = livre); --porta-tls: porta HTTPS (0 = livre)\n"
                 "  --estado     documento JSON de estado carregado depois da configuração\n"
                 "  --nao-gravar não grava os endereços no Implantacao.ini\n";
}

int toPort(const std::string& v)
{
    std::size_t used = 0;
    int n = std::stoi(v, &used);
    if (used != v.size() || n < 0 || n > 65535) throw std::invalid_argument("porta inválida: " + v);
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything starts a thread.
    nmp::platform::instalarSinaisParada();
    fs::path pasta, estado, ca;
    std::optional<int> porta, portaTls;
    std::optional<std::string> host;
    bool semTls = false, gravar = true;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            auto next = [&]() -> std::string {
                if (i + 1 >= argc) throw std::invalid_argument("falta o valor de " + a);
                return argv[++i];
            };
            if (a == "--pasta")
                pasta = fs::absolute(next());  // the addresses it writes back name files by absolute path
            else if (a == "--porta")
                porta = toPort(next());
            else if (a == "--porta-tls")
                portaTls = toPort(next());
            else if (a == "--host")
                host = next();
            else if (a == "--ca")
                ca = next();
            else if (a == "--estado")
                estado = next();
            else if (a == "--sem-tls")
                semTls = true;
            else if (a == "--nao-gravar")
                gravar = false;
            else if (a == "--help" || a == "-h") {
                usage();
                return 0;
            } else
                throw std::invalid_argument("opção desconhecida: " + a);
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        usage();
        return 2;
    }

    try {
        nmp::sandbox::SandboxConfig cfg;
        if (!pasta.empty()) {
            if (!fs::is_directory(pasta)) throw std::runtime_error("a pasta da instalação não existe: " + pasta.string());
            cfg = nmp::sandbox::SandboxConfig::fromInstallation(pasta);
            // A demo installation asks for the demo's marketplace orders.
            if (nmp::platform::IniFile(pasta / "Implantacao.ini").readString("SANDBOX", "PEDIDOS_DEMO") == "S")
                cfg.initialState["collections"] =
                    nmp::sandbox::pedidosDemonstracao(nmp::sandbox::Clock::now())["collections"];
        }
        if (porta) cfg.port = *porta;
        if (portaTls) cfg.tlsPort = *portaTls;
        if (host) cfg.host = *host;
        if (!ca.empty()) cfg.caFile = fs::absolute(ca);
        if (semTls) cfg.tlsPort = -1;
        if (cfg.caFile.empty() && !semTls) cfg.caFile = fs::absolute("norvikmp-sandbox-ca.pem");
        if (!estado.empty()) {
            std::ifstream in(estado, std::ios::binary);
            if (!in) throw std::runtime_error("arquivo não encontrado: " + estado.string());
            Json extra = Json::parse(in);
            for (auto it = extra.begin(); it != extra.end(); ++it) cfg.initialState[it.key()] = it.value();
        }

        nmp::sandbox::Sandbox sb(cfg);
        sb.start();
        Json addr = sb.addresses();
        if (!pasta.empty() && gravar) {
            sb.gravarEnderecos(pasta);
            // Keeps a partner id made up at this start for the next ones.
            nmp::platform::IniFile ini(pasta / "Implantacao.ini");
            ini.writeString("SANDBOX", "PID", sb.config().partnerId);
            ini.save();
        }
        for (auto it = addr.begin(); it != addr.end(); ++it) std::cout << it.key() << "=" << it.value().get<std::string>() << "\n";
        std::cout << "PID=" << sb.config().partnerId << "\n";
        std::cout << "Sandbox pronto. Ctrl+C encerra." << std::endl;

        nmp::platform::esperarParada();
        std::cout << "Encerrando (sinal " << nmp::platform::sinalParada() << ")." << std::endl;
        sb.stop();
    } catch (const std::exception& e) {
        std::cerr << "norvikmp-sandbox: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
