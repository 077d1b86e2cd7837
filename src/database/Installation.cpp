/*
 * Reads the deployment settings of an installation and turns a missing or malformed value into an
 * ErroConfiguracao whose text the operator can act on. TImplantacao classifies the file once, when
 * it is constructed. Every reader goes through valor, which calls verificarArquivo first, so an
 * unusable file raises on the first read rather than at startup. exigir and inteiro build on valor
 * and report problems through recusar, which always throws. The two cipher functions update the
 * key from the cipher byte in the same way, so each one undoes the other when given the same
 * constants.
 */
#include "database/Installation.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace nmp::db {

TInstalacao::TInstalacao(std::filesystem::path pasta) : pasta_(std::move(pasta)) {}

void TInstalacao::gravarRastroSQL(const std::string& arquivo, const std::string& sql) const
{
    const std::filesystem::path pasta = pastaSQL();
    // Without the SQL folder, tracing is off and the call returns silently; only a failed write
    // into an existing folder throws.
    if (!std::filesystem::is_directory(pasta)) return;
    // trunc discards any earlier trace of the same name, so the file holds only the latest query.
    std::ofstream rastro(pasta / arquivo, std::ios::binary | std::ios::trunc);
    rastro << sql;
    // The stream state is tested after the write, so a failure to open and a failure to write both
    // end up here.
    if (!rastro) throw std::runtime_error("Não foi possível gravar " + (pasta / arquivo).string());
}

namespace {

std::string textoArquivo(const std::filesystem::path& arquivo, const std::string& problema)
{
    return "O arquivo de implantação " + arquivo.string() + " " + problema;
}

std::string textoChave(const std::filesystem::path& arquivo, const std::string& secao, const std::string& chave,
                       const std::string& problema)
{
    return arquivo.filename().string() + ", seção [" + secao + "], chave " + chave + ": " + problema;
}

}  // namespace

ErroConfiguracao::ErroConfiguracao(std::filesystem::path arquivo, const std::string& texto)
    : std::runtime_error(texto), arquivo_(std::move(arquivo))
{
}

ErroConfiguracao::ErroConfiguracao(std::filesystem::path arquivo, std::string secao, std::string chave,
                                   const std::string& problema)
    : std::runtime_error(textoChave(arquivo, secao, chave, problema)),
      arquivo_(std::move(arquivo)),
      secao_(std::move(secao)),
      chave_(std::move(chave))
{
}

TImplantacao::TImplantacao(const std::filesystem::path& arquivo) : ini_(arquivo)
{
    // IniFile reads a file it cannot open as absent, and a folder or device
    // as empty; those are told apart here so the operator learns which.
    std::error_code ec;
    // Passing ec keeps status from throwing; an error other than not_found gives a type that is
    // not regular, which falls to Ilegivel below.
    const auto tipo = std::filesystem::status(arquivo, ec).type();
    // Order matters: absence is checked before unreadability, and only a readable regular file is
    // tested for emptiness.
    if (tipo == std::filesystem::file_type::not_found)
        estado_ = Estado::Ausente;
    else if (!ini_.exists() || tipo != std::filesystem::file_type::regular)
        estado_ = Estado::Ilegivel;
    else if (ini_.empty())
        estado_ = Estado::Vazio;
    else
        estado_ = Estado::Lido;
}

void TImplantacao::verificarArquivo() const
{
    // Only Lido returns; each other state throws a whole-file error, so no reader sees values from
    // an unusable file.
    switch (estado_) {
        case Estado::Lido: return;
        case Estado::Ausente: throw ErroConfiguracao(arquivo(), textoArquivo(arquivo(), "não foi encontrado."));
        case Estado::Ilegivel: throw ErroConfiguracao(arquivo(), textoArquivo(arquivo(), "não pôde ser lido."));
        case Estado::Vazio:
            throw ErroConfiguracao(arquivo(), textoArquivo(arquivo(), "está vazio: nenhuma configuração foi encontrada."));
    }
}

void TImplantacao::recusar(const std::string& secao, const std::string& chave, const std::string& problema) const
{
    throw ErroConfiguracao(arquivo(), secao, chave, problema);
}

std::string TImplantacao::valor(const std::string& secao, const std::string& chave) const
{
    verificarArquivo();
    return ini_.readString(secao, chave);
}

std::string TImplantacao::exigir(const std::string& secao, const std::string& chave) const
{
    std::string v = valor(secao, chave);
    // An absent key and an empty value are refused alike, since valor returns empty for both.
    if (v.empty()) recusar(secao, chave, "valor obrigatório não informado.");
    return v;
}

long long TImplantacao::inteiro(const std::string& secao, const std::string& chave, long long padrao, long long minimo,
                                long long maximo, int base) const
{
    const std::string v = valor(secao, chave);
    // padrao is returned without the range check, so it may lie outside [minimo, maximo].
    if (v.empty()) return padrao;
    // strtoll alone would take leading blanks, a '+' and a prefix of digits.
    const bool comeca = std::isdigit(static_cast<unsigned char>(v[0])) ||
                        (v[0] == '-' && v.size() > 1 && std::isdigit(static_cast<unsigned char>(v[1])));
    char* fim = nullptr;
    errno = 0;
    // When comeca is false, strtoll is skipped and fim stays null, so the next test refuses the
    // text.
    const long long n = comeca ? std::strtoll(v.c_str(), &fim, base) : 0;
    // fim must reach the end: for "12a", strtoll stops at 'a', so the text is refused.
    if (!comeca || fim != v.c_str() + v.size()) recusar(secao, chave, "\"" + v + "\" não é um número inteiro.");
    // strtoll sets ERANGE when it clamps to the long long limits; a well-formed but overflowing
    // number is therefore reported as out of range.
    if (errno == ERANGE || n < minimo || n > maximo)
        recusar(secao, chave,
                v + " está fora do intervalo de " + std::to_string(minimo) + " a " + std::to_string(maximo) + ".");
    return n;
}

std::string TImplantacao::senhaBanco(int numero) const
{
    // For example, numero 3 reads the key SENHA3; the range 1 to 8 is not checked here.
    return exigir("BANCO", "SENHA" + std::to_string(numero));
}

TCifraPrincipal TImplantacao::cifraPrincipal() const
{
    // The ERP's tools write these as 16-bit words, in decimal or "0x" hex.
    auto num = [&](const char* k) { return static_cast<std::uint16_t>(inteiro("CIFRA_PRINCIPAL", k, -1, 0, 65535, 0)); };
    // Presence is checked first because inteiro would return the default -1 for an empty value,
    // and the cast would turn that into 65535.
    for (const char* k : {"INICIO", "MULTIPLICADOR", "INCREMENTO"}) exigir("CIFRA_PRINCIPAL", k);
    return {num("INICIO"), num("MULTIPLICADOR"), num("INCREMENTO")};
}

// Each cipher byte c gives c XOR (key >> 8); the key then moves on with the
// cipher byte, so deciphering and enciphering differ only in which byte feeds it.
std::string decifrarCaminhoPrincipal(const std::string& cifrado, const TCifraPrincipal& c)
{
    std::uint16_t key = c.inicio;
    std::string out;
    out.reserve(cifrado.size());
    for (unsigned char b : cifrado) {
        out.push_back(static_cast<char>(b ^ (key >> 8)));
        // The sum and product are computed in int and cut to 16 bits, so the key wraps modulo
        // 65536.
        key = static_cast<std::uint16_t>((b + key) * c.multiplicador + c.incremento);
    }
    return out;
}

std::string cifrarCaminhoPrincipal(const std::string& claro, const TCifraPrincipal& c)
{
    std::uint16_t key = c.inicio;
    std::string out;
    out.reserve(claro.size());
    for (unsigned char p : claro) {
        unsigned char b = static_cast<unsigned char>(p ^ (key >> 8));
        out.push_back(static_cast<char>(b));
        // The cipher byte b, not the plain byte p, feeds the key, which keeps this in step with
        // decifrarCaminhoPrincipal.
        key = static_cast<std::uint16_t>((b + key) * c.multiplicador + c.incremento);
    }
    return out;
}

}  // namespace nmp::db
