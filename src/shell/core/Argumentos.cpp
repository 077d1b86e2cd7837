/*
 * Turns the program's argument list into the installation folder and the ERP login values. Leading
 * options are read until the first positional argument; after that every word, including one
 * starting with "--", counts as positional. The folder defaults to the caller's program folder and
 * always leaves as an absolute path.
 */
#include "shell/core/Argumentos.h"

#include <stdexcept>

namespace nmp::shell {

TArgumentosPrograma lerArgumentosPrograma(const std::vector<std::string>& args,
                                          const std::filesystem::path& pastaPrograma)
{
    TArgumentosPrograma a;
    a.pasta = pastaPrograma;
    std::vector<std::string> posicionais;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        // Once a positional has been seen, "--x" is kept as a value: ["joao", "--pasta"] gives
        // user "joao" and password "--pasta".
        if (s.rfind("--", 0) == 0 && posicionais.empty()) {
            if (s != "--pasta") throw std::runtime_error("Opção desconhecida: " + s);
            if (i + 1 >= args.size()) throw std::runtime_error("Informe a pasta da instalação depois de --pasta.");
            a.pasta = args[++i];
        } else {
            posicionais.push_back(s);
        }
    }
    // A relative folder is resolved against the current working directory.
    a.pasta = std::filesystem::absolute(a.pasta);
    if (posicionais.size() > 0) a.login.usuario = posicionais[0];
    if (posicionais.size() > 1) a.login.senha = posicionais[1];
    // Only the exact word "run" sets the automatic login; a fourth or later positional is ignored.
    if (posicionais.size() > 2) a.login.automatico = posicionais[2] == "run";
    return a;
}

}  // namespace nmp::shell
