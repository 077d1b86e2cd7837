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
#include <stdexcept>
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

/// A deployment setting that is missing or wrong. The text is for the
/// operator and support: it names the file and, for a value, the section and
/// the key; it never repeats a secret.
class ErroConfiguracao : public std::runtime_error {
public:
    /// About the whole file (not found, unreadable, empty).
    ErroConfiguracao(std::filesystem::path arquivo, const std::string& texto);
    /// About one value: "<file>, seção [<secao>], chave <chave>: <problema>".
    ErroConfiguracao(std::filesystem::path arquivo, std::string secao, std::string chave, const std::string& problema);

    const std::filesystem::path& arquivo() const { return arquivo_; }
    const std::string& secao() const { return secao_; }   // empty for the whole file
    const std::string& chave() const { return chave_; }

private:
    std::filesystem::path arquivo_;
    std::string secao_, chave_;
};

/// Deployment settings ("Implantacao.ini"), read once when constructed.
/// Constructing never fails, so that a program without the file can still
/// start and say what is wrong; every read raises ErroConfiguracao when the
/// file was not found, could not be read or holds no setting at all. Within a
/// usable file an absent key reads as an empty text; the readers that need a
/// value (exigir, inteiro, senhaBanco, cifraPrincipal) say which one is missing.
class TImplantacao {
public:
    TImplantacao() = default;
    explicit TImplantacao(const std::filesystem::path& arquivo);

    bool carregado() const { return estado_ == Estado::Lido; }
    const std::filesystem::path& arquivo() const { return ini_.path(); }
    /// Raises when the file is not usable (see the class).
    void verificarArquivo() const;

    /// The value as written; empty when the key is absent.
    std::string valor(const std::string& secao, const std::string& chave) const;
    /// The value, which must be present and not empty.
    std::string exigir(const std::string& secao, const std::string& chave) const;
    /// A whole number within [minimo, maximo]; 'padrao' when the key is absent
    /// or empty. Anything else (a trailing letter, a fraction) raises. Base 0
    /// also takes "0x" hexadecimal and a leading 0 as octal, as C's strtol.
    long long inteiro(const std::string& secao, const std::string& chave, long long padrao, long long minimo,
                      long long maximo, int base = 10) const;

    /// Database password number 1 to 8 (key CHAVE of the connection file);
    /// the key SENHA<n> of [BANCO] must be present.
    std::string senhaBanco(int numero) const;
    /// The three constants of [CIFRA_PRINCIPAL], all required.
    TCifraPrincipal cifraPrincipal() const;

    /// Raises about one value of this file (for readers of their own keys).
    [[noreturn]] void recusar(const std::string& secao, const std::string& chave, const std::string& problema) const;

    platform::IniFile& ini() { return ini_; }

private:
    enum class Estado { Ausente, Ilegivel, Vazio, Lido };
    platform::IniFile ini_;
    Estado estado_ = Estado::Ausente;
};

/// The ERP's byte-wise autokey cipher of the principal database path.
std::string decifrarCaminhoPrincipal(const std::string& cifrado, const TCifraPrincipal& c);
std::string cifrarCaminhoPrincipal(const std::string& claro, const TCifraPrincipal& c);

}  // namespace nmp::db
