#pragma once
// Value types shared by the Firebird layer, the in-memory dataset and the
// engine: an exact decimal, Firebird's date/time with 1/10000 s, and a
// nullable variant over them.

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nmp::db {

/// Exact decimal: a 128-bit mantissa and a scale (digits after the point,
/// 0 to 18). Text conversions never pass through a double.
class Decimal {
public:
    Decimal() = default;
    Decimal(std::int64_t units) : m_(units), scale_(0) {}  // NOLINT: an integer is a decimal
    static Decimal fromMantissa(__int128 mantissa, int scale);
    /// Parses "-123.4500", "12", "+0.5", "1e3" is refused. Throws std::invalid_argument.
    static Decimal parse(std::string_view text);
    /// Like parse, but empty or invalid text gives nullopt.
    static std::optional<Decimal> tryParse(std::string_view text);
    /// Rounds half away from zero to 'scale' digits. Use only where a value
    /// really comes as a double (marketplace JSON numbers, quantities).
    static Decimal fromDouble(double v, int scale = 8);

    __int128 mantissa() const { return m_; }
    int scale() const { return scale_; }
    /// Same value at another scale; rounds half away from zero when shortening.
    Decimal rescaled(int scale) const;
    Decimal rounded(int scale) const { return rescaled(scale); }
    /// Digits of the integer and fraction parts without leading zeros
    /// (0 counts as one digit), as a NUMERIC column's precision counts them.
    int precision() const;
    std::string toString() const;      // "-123.45"; keeps the scale's trailing zeros
    double toDouble() const;
    std::int64_t toInt64() const;      // truncates toward zero; throws on overflow
    bool isZero() const { return m_ == 0; }
    bool isNegative() const { return m_ < 0; }

    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);  // scale = sum, capped at 18 with rounding
    /// Division to 'scale' digits, rounded half away from zero. Throws on zero divisor.
    static Decimal divide(const Decimal& a, const Decimal& b, int scale);
    Decimal operator-() const { return fromMantissa(-m_, scale_); }
    Decimal& operator+=(const Decimal& o) { return *this = *this + o; }
    Decimal& operator-=(const Decimal& o) { return *this = *this - o; }

    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
    friend bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

private:
    __int128 m_ = 0;
    int scale_ = 0;
};

struct Date {
    int year = 1858, month = 11, day = 17;
    static Date fromDays(std::int32_t mjd);   // days since 1858-11-17 (Firebird's ISC_DATE)
    std::int32_t toDays() const;
    bool valid() const;
    std::string toIso() const;                // "2024-03-05"
    auto operator<=>(const Date&) const = default;
};

struct Time {
    int hour = 0, minute = 0, second = 0;
    int fraction = 0;                         // 1/10000 s, 0..9999
    static Time fromTicks(std::uint32_t ticks);
    std::uint32_t toTicks() const;
    std::string toIso() const;                // "13:04:05.1234" (fraction only when not zero)
    auto operator<=>(const Time&) const = default;
};

struct Timestamp {
    Date date;
    Time time;
    /// "YYYY-MM-DD[ T]HH:MM[:SS[.ffff]]" or "YYYY-MM-DD"; throws std::invalid_argument.
    static Timestamp parse(std::string_view text);
    static Timestamp fromDate(const Date& d) { return Timestamp{d, Time{}}; }
    /// Local wall-clock time of this workstation.
    static Timestamp now();
    std::string toIso() const;                // "2024-03-05 13:04:05.1234"
    Timestamp addSeconds(std::int64_t seconds) const;
    /// The date-time of a Unix time (seconds since 1970-01-01 00:00:00,
    /// UTC) and back; no time zone is applied either way.
    static Timestamp fromUnix(std::int64_t seconds);
    std::int64_t toUnix() const;
    Timestamp addDays(int days) const { return addSeconds(std::int64_t(days) * 86400); }
    std::int64_t secondsSince(const Timestamp& earlier) const;
    auto operator<=>(const Timestamp&) const = default;
};

using Bytes = std::vector<unsigned char>;

/// A nullable SQL value. Text is UTF-8. Binary BLOB content is Bytes; text
/// BLOBs arrive as std::string.
class Value {
public:
    using Variant = std::variant<std::monostate, bool, std::int64_t, double, Decimal, std::string,
                                 Bytes, Date, Time, Timestamp>;
    Value() = default;
    Value(std::nullopt_t) {}
    Value(bool v) : v_(v) {}
    Value(int v) : v_(std::int64_t(v)) {}
    Value(long v) : v_(std::int64_t(v)) {}
    Value(long long v) : v_(std::int64_t(v)) {}
    Value(double v) : v_(v) {}
    Value(const Decimal& v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(Bytes v) : v_(std::move(v)) {}
    Value(const Date& v) : v_(v) {}
    Value(const Time& v) : v_(v) {}
    Value(const Timestamp& v) : v_(v) {}
    template <class T>
    Value(const std::optional<T>& v) { if (v) *this = Value(*v); }

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    const Variant& variant() const { return v_; }
    template <class T> bool is() const { return std::holds_alternative<T>(v_); }

    /// Conversions used by callers that know what they expect; null gives the
    /// empty value of the type ("" / 0 / zero decimal). Text is parsed where a
    /// number is asked of it (invalid text throws std::invalid_argument).
    std::string asString() const;
    std::int64_t asInt() const;
    double asDouble() const;
    Decimal asDecimal() const;
    bool asBool() const;                      // "S"/"T"/"1"/true are true
    Timestamp asTimestamp() const;            // Date gives midnight
    Date asDate() const;
    Bytes asBytes() const;

    friend bool operator==(const Value& a, const Value& b);

private:
    Variant v_;
};

}  // namespace nmp::db
