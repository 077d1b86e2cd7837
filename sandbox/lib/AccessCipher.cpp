/*
 * Produces replies in the access server's enciphered format. parseKeyTable turns the hexadecimal
 * deployment form of the key table into 4096 bytes. encipherAccessReply XORs the plain text with
 * that table, starting at a chosen index, compresses the result with zlib and puts the start index
 * and the plain length in front. The table it needs is the one parseKeyTable returns, and it
 * checks the size again.
 */
#include "AccessCipher.h"

#include <zlib.h>

#include <stdexcept>

namespace nmp::sandbox {

std::vector<std::uint8_t> parseKeyTable(std::string_view hex)
{
    if (hex.size() != kKeyTableSize * 2)
        throw std::invalid_argument("a tabela de chaves deve ter " + std::to_string(kKeyTableSize * 2) +
                                    " dígitos hexadecimais (tem " + std::to_string(hex.size()) + ")");
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("dígito não hexadecimal na tabela de chaves");
    };
    std::vector<std::uint8_t> t(kKeyTableSize);
    for (std::size_t i = 0; i < kKeyTableSize; ++i)
        t[i] = static_cast<std::uint8_t>(digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]));
    return t;
}

std::string encipherAccessReply(std::string_view plain, const std::vector<std::uint8_t>& table, std::uint32_t start)
{
    if (table.size() != kKeyTableSize) throw std::invalid_argument("tabela de chaves ausente ou de tamanho errado");
    start %= kKeyTableSize;
    std::string mixed(plain);
    std::size_t k = start;
    for (auto& c : mixed) {
        c = static_cast<char>(static_cast<std::uint8_t>(c) ^ table[k]);
        // The index wraps from 4095 back to 0, so a 5000-byte reply that starts at 0 uses the
        // table again from its 4097th byte.
        k = (k + 1) % kKeyTableSize;
    }
    // compressBound gives the worst-case output size, so compress2 cannot run out of room;
    // compress2 then sets packedSize to the real length, which the resize uses.
    uLongf packedSize = compressBound(static_cast<uLong>(mixed.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(mixed.data()),
                  static_cast<uLong>(mixed.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("falha ao compactar a resposta do servidor de acesso");
    packed.resize(packedSize);

    auto le32 = [](std::uint32_t v) {
        std::string b(4, '\0');
        for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
        return b;
    };
    // The header holds the reduced start and not the value passed in: a start of 4100 is written
    // as 4 (bytes 04 00 00 00). The length is that of the plain text before compression.
    return le32(start) + le32(static_cast<std::uint32_t>(plain.size())) + packed;
}

}  // namespace nmp::sandbox
