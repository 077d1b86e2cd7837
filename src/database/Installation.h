#pragma once
// The installation folder and the deployment settings read from it.
//
// The folder holds the connection file "norvikmp.ini", "Parametros.ini", the
// deployment settings "Implantacao.ini", the text logs and the "SQL" trace
// folder. Deployment settings are the hosts, passwords, keys and cipher
// constants that the ERP and the maker share with this program: they are
// never in the code nor in the repository; each installation carries its own.

#include "platform/IniFile.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nmp::db {

class TInstalacao {
public:
    TInstalacao() = default;
    explicit TInstalacao(std::filesystem::path pasta);

    const std::filesystem::path& pasta() const { return pasta_; }
    std::filesystem::path arquivoConexao() const { return pasta_ / "norvikmp.ini"; }
    std::filesystem::path arquivoParametros() const { return pasta_ / "Parametros.ini"; }
    std::filesystem::path arquivoImplantacao() const { return pasta_ / "Implantacao.ini"; }
    std::filesystem::path arquivoLog(const std::string& nome) const { return pasta_ / nome; }
    std::filesystem::path pastaSQL() const { return pasta_ / "SQL"; }
    /// Diagnostic text file named after the program ("norvikmp.txt").
    std::filesystem::path arquivoDiagnostico() const { return pasta_ / "norvikmp.txt"; }
    /// Overwrites the trace file 'arquivo' of the SQL folder with the text
    /// of a query about to run. Without the folder there is no trace; a
    /// folder that cannot be written to raises.
    void gravarRastroSQL(const std::string& arquivo, const std::string& sql) const;

private:
    std::filesystem::path pasta_;
};

/// Constants of the ERP's principal-path cipher.
struct TCifraPrincipal {
    std::uint16_t inicio = 0;
    std::uint16_t multiplicador = 0;
    std::uint16_t incremento = 0;
};

/// Deployment settings ("Implantacao.ini"). Reading a value that is absent
/// gives an empty text; the features that need it report the missing setting.
class TImplantacao {
public:
    TImplantacao() = default;
    explicit TImplantacao(const std::filesystem::path& arquivo);

    bool carregado() const { return ini_.exists(); }
    std::string valor(const std::string& secao, const std::string& chave) const;

    /// Database password number 1 to 8 (key CHAVE of the connection file).
    std::string senhaBanco(int numero) const;
    TCifraPrincipal cifraPrincipal() const;

    platform::IniFile& ini() { return ini_; }

private:
    platform::IniFile ini_;
};

/// The ERP's byte-wise autokey cipher of the principal database path.
std::string decifrarCaminhoPrincipal(const std::string& cifrado, const TCifraPrincipal& c);
std::string cifrarCaminhoPrincipal(const std::string& claro, const TCifraPrincipal& c);

}  // namespace nmp::db
