#pragma once
// UTF-8 text helpers: lengths and cuts count characters, not bytes, as the
// ERP's columns do.

#include <string>
#include <vector>
#include <string_view>

namespace nmp::texto {

std::size_t comprimento(std::string_view utf8);
/// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool utf8Valido(std::string_view s);
/// The first 'n' characters.
std::string esquerda(std::string_view utf8, std::size_t n);
std::string maiusculas(std::string_view utf8);   // ASCII and Latin-1 letters
std::string trim(std::string_view s);
/// The parts of 's' between separators, as they stand (empty parts included).
std::vector<std::string> separar(std::string_view s, char separador);
/// A whole number with leading zeros up to 'largura' digits ("001").
std::string zeros(long long n, int largura);
/// Replaces every occurrence of 'de' by 'para'.
std::string substituir(std::string s, std::string_view de, std::string_view para);

}  // namespace nmp::texto
