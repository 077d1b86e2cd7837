#pragma once
// The ERP's stored form of a user's password and the maker's daily support
// password. Their constants (pick orders, salt) are deployment values.

#include "platform/Values.h"

#include <array>
#include <string>

namespace nmp::db {

/// Two orders of 30 picks each; a pick is a 1-based position in the padded
/// user (1 to 10) followed by the padded password (11 to 20).
struct TOrdensSenha {
    std::array<int, 30> ordem1{};
    std::array<int, 30> ordem2{};
    /// Reads "3,17,..." lists; throws std::invalid_argument when a list does
    /// not hold 30 positions from 1 to 20.
    static TOrdensSenha ler(const std::string& ordem1, const std::string& ordem2);
};

/// 30 bytes: the character-wise sum, modulo 256, of the two picked strings.
/// User and password are taken as Latin-1 (the ERP's ANSI code page).
Bytes formatarSenhaERP(const std::string& usuario, const std::string& senha, const TOrdensSenha& ordens);

/// The support account's password for a day: the MD5 of salt + "yyyymmdd",
/// upper-case hexadecimal, first five and last five characters.
std::string senhaSuporteDoDia(const std::string& sal, const Date& dia);

}  // namespace nmp::db
