/*
 * Loose readers for nlohmann ordered JSON replies. They turn any value into comparable text, walk
 * nested keys without throwing, read numbers through their decimal text, and parse fixed-position
 * timestamps. Every failure becomes empty, null or zero instead of an exception.
 */
#include "platform/Json.h"

#include "platform/Texto.h"

#include <charconv>
#include <cstdint>

namespace nmp {

std::string textoJson(const Json& v)
{
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return v.dump();
}

std::string textoJson(const Json& pai, const char* chave) { return textoJson(valorJson(pai, {chave})); }

const Json& valorJson(const Json& j, std::initializer_list<const char*> caminho)
{
    // A static null lets the returned reference stay valid when a step is missing.
    static const Json nulo;
    const Json* atual = &j;
    for (const char* chave : caminho) {
        // A non-object met midway, such as an array or a string, ends the walk as null.
        if (!atual->is_object()) return nulo;
        auto it = atual->find(chave);
        if (it == atual->end()) return nulo;
        atual = &*it;
    }
    return *atual;
}

db::Decimal numeroJson(const Json& v)
{
    if (v.is_number_integer()) {
        // An unsigned value above INT64_MAX reads as 0 instead of wrapping to a negative number.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return {};
        return db::Decimal(v.get<std::int64_t>());
    }
    std::string t;
    if (v.is_number_float()) {
        char buf[64];
        // to_chars in fixed format without a precision writes the shortest text that reads back
        // the same, so 19.9 becomes "19.9". If the buffer is too small for a huge value,
        // fromDouble is used instead.
        auto r = std::to_chars(buf, buf + sizeof buf, v.get<double>(), std::chars_format::fixed);
        if (r.ec != std::errc()) return db::Decimal::fromDouble(v.get<double>());
        t.assign(buf, r.ptr);
    } else if (v.is_string()) {
        t = texto::trim(v.get<std::string>());
    } else {
        return {};
    }
    if (auto d = db::Decimal::tryParse(t)) return *d;
    // A string that does not parse reads as 0.
    return v.is_number_float() ? db::Decimal::fromDouble(v.get<double>()) : db::Decimal();
}

std::optional<db::Timestamp> dataJson(const Json& v)
{
    if (!v.is_string()) return std::nullopt;
    const std::string& s = v.get_ref<const std::string&>();
    // Anything shorter than "yyyy-mm-ddThh:mm:ss" is rejected before the fixed positions are read.
    if (s.size() < 19) return std::nullopt;
    auto num = [&](std::size_t pos, std::size_t n) -> int {
        int r = 0;
        for (std::size_t i = pos; i < pos + n; ++i) {
            // A non-digit makes that field -1, which the time range checks below reject. The
            // characters at positions 4, 7, 10, 13 and 16 are never checked.
            if (s[i] < '0' || s[i] > '9') return -1;
            r = r * 10 + (s[i] - '0');
        }
        return r;
    };
    db::Timestamp t;
    t.date = db::Date{num(0, 4), num(5, 2), num(8, 2)};
    t.time = db::Time{num(11, 2), num(14, 2), num(17, 2), 0};
    if (!t.date.valid() || t.time.hour < 0 || t.time.hour > 23 || t.time.minute < 0 || t.time.minute > 59 ||
        t.time.second < 0 || t.time.second > 59)
        return std::nullopt;
    return t;
}

}  // namespace nmp
