#include "database/Installation.h"

#include <fstream>
#include <stdexcept>

namespace nmp::db {

TInstalacao::TInstalacao(std::filesystem::path pasta) : pasta_(std::move(pasta)) {}

void TInstalacao::gravarRastroSQL(const std::string& arquivo, const std::string& sql) const
{
    const std::filesystem::path pasta = pastaSQL();
    if (!std::filesystem::is_directory(pasta)) return;
    std::ofstream rastro(pasta / arquivo, std::ios::binary | std::ios::trunc);
    rastro << sql;
    if (!rastro) throw std::runtime_error("Não foi possível gravar " + (pasta / arquivo).string());
}

TImplantacao::TImplantacao(const std::filesystem::path& arquivo) : ini_(arquivo) {}

std::string TImplantacao::valor(const std::string& secao, const std::string& chave) const
{
    return ini_.readString(secao, chave);
}

std::string TImplantacao::senhaBanco(int numero) const
{
    return valor("BANCO", "SENHA" + std::to_string(numero));
}

TCifraPrincipal TImplantacao::cifraPrincipal() const
{
    auto num = [&](const char* k) -> std::uint16_t {
        std::string v = valor("CIFRA_PRINCIPAL", k);
        if (v.empty()) return 0;
        return static_cast<std::uint16_t>(std::stoul(v, nullptr, 0));
    };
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
        key = static_cast<std::uint16_t>((b + key) * c.multiplicador + c.incremento);
    }
    return out;
}

}  // namespace nmp::db
