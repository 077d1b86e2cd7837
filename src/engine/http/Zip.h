#pragma once
// Reading the zip archives some label services answer with. An encrypted
// entry yields nothing: the program has no password for it and must not
// pass its bytes on as if they were the label.

#include <string>
#include <vector>

namespace nmp::http {

struct TEntradaZip {
    std::string nome;
    std::string dados;
};

/// The entries of an archive held in memory, encrypted ones left out.
/// Throws std::runtime_error when the data is not a zip archive.
std::vector<TEntradaZip> LerZip(const std::string& arquivo);

}  // namespace nmp::http
