#pragma once
// Reading marketplace and service replies as the ERP's programs read them.

#include "platform/Values.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>

namespace nmp {

using Json = nlohmann::ordered_json;

/// A value as the text the ERP's programs compare: strings as they are,
/// numbers and booleans as written, null and absent as empty.
std::string textoJson(const Json& v);
/// The text of one key of an object (empty when absent or null).
std::string textoJson(const Json& pai, const char* chave);
/// The value at a path of object keys; null when any step is missing.
const Json& valorJson(const Json& j, std::initializer_list<const char*> caminho);
/// A number with "." as decimal separator; text that is not a number, and
/// anything else, reads as 0. A JSON number is taken by its shortest decimal
/// text, so 19.9 stays 19.9.
db::Decimal numeroJson(const Json& v);
/// The first 19 characters as "yyyy-mm-ddThh:mm:ss" (any separator at 11);
/// a time-zone suffix is ignored. Null when absent or not a date.
std::optional<db::Timestamp> dataJson(const Json& v);

}  // namespace nmp
