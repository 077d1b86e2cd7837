#pragma once
// Replies of the ERP's access server are enciphered: a little-endian 32-bit
// start index into the shared 4096-byte key table, a little-endian 32-bit
// plain length, then a zlib stream of the plain bytes each XORed with the
// table byte at the running index (wrapping after 4095).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nmp::sandbox {

constexpr std::size_t kKeyTableSize = 4096;

/// The key table from its deployment form, 8192 hexadecimal digits; throws
/// std::invalid_argument on any other length or a non-hex digit.
std::vector<std::uint8_t> parseKeyTable(std::string_view hex);

/// 'table' must hold kKeyTableSize bytes; 'start' is taken modulo that size.
std::string encipherAccessReply(std::string_view plain, const std::vector<std::uint8_t>& table, std::uint32_t start);

}  // namespace nmp::sandbox
