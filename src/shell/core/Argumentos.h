#pragma once
// The desktop program's command line:
//
//     norvikmp [--pasta PASTA] [usuario senha [run]]
//
// Options come first; the three positional arguments are the ERP's own
// (user and password put in the login window, "run" logs in by itself).

#include <filesystem>
#include <string>
#include <vector>

namespace nmp::shell {

struct TArgumentosLogin {
    std::string usuario;
    std::string senha;
    bool automatico = false;  // third argument "run"
};

struct TArgumentosPrograma {
    std::filesystem::path pasta;  // installation folder, absolute
    TArgumentosLogin login;
};

/// 'args' without the program name. Without --pasta the installation is
/// 'pastaPrograma'. Throws std::runtime_error with the operator's message
/// for an unknown option or one without its value.
TArgumentosPrograma lerArgumentosPrograma(const std::vector<std::string>& args,
                                          const std::filesystem::path& pastaPrograma);

}  // namespace nmp::shell
