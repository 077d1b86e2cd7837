#pragma once
// Inside the Firebird layer only: ASCII case rules for SQL names, shared by
// the parameter rewriting and the statements' lookups by name.

#include <string>
#include <string_view>

namespace nmp::db::sql {

std::string upper(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

}  // namespace nmp::db::sql
