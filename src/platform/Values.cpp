/*
 * Implements the exact decimal, Firebird's date and time, and the nullable SQL value. A Decimal
 * keeps a 128-bit mantissa and a scale. Sums and comparisons first bring both sides to the larger
 * scale with rescaled(), while shortening, products past 18 places and quotients round half away
 * from zero through divRound. Dates become a day count from 1970-01-01 in the proleptic Gregorian
 * calendar, offset to Firebird's day numbers. Timestamp arithmetic works in whole seconds over
 * that count. Value's conversions switch on the held alternative and send numeric text through
 * Decimal::parse.
 */
#include "platform/Values.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace nmp::db {

namespace {

// Fraction digits past this scale are rounded away when parsing and in products.
constexpr int kMaxScale = 18;

// Built by repeated multiplication, so the result is exact; 10^38 still fits in 128 bits.
__int128 pow10(int n)
{
    __int128 r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

// Divides rounding half away from zero.
__int128 divRound(__int128 a, __int128 b)
{
    __int128 q = a / b;
    __int128 r = a % b;
    if (r < 0) r = -r;
    __int128 bb = b < 0 ? -b : b;
    // Example: a=-7, b=2 gives q=-3 and r=1; since 2*1 >= 2 and the signs differ, q becomes -4, so
    // -3.5 rounds to -4.
    if (r * 2 >= bb) q += ((a < 0) != (b < 0)) ? -1 : 1;
    return q;
}

std::string int128ToString(__int128 v)
{
    if (v == 0) return "0";
    bool neg = v < 0;
    // Writing it as -(v+1)+1 avoids negating the most negative value, which has no positive
    // counterpart in 128 bits.
    unsigned __int128 u = neg ? (unsigned __int128)(-(v + 1)) + 1 : (unsigned __int128)v;
    std::string s;
    while (u) {
        s.insert(s.begin(), char('0' + int(u % 10)));
        u /= 10;
    }
    if (neg) s.insert(s.begin(), '-');
    return s;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int daysInMonth(int y, int m)
{
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12.
    return m == 2 && isLeap(y) ? 29 : d[m - 1];
}

// Days from civil (proleptic Gregorian), epoch 1970-01-01.
std::int64_t daysFromCivil(int y, unsigned m, unsigned d)
{
    // Example: 1970-01-01 becomes year 1969, month 1, giving era 4, yoe 369, doy 306 and doe
    // 135080, and 4*146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = std::int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    // mp counts months from March, so mp 10 and 11 are January and February of the next year;
    // hence the +1 on the year.
    y = int(yy + (m <= 2));
}

constexpr std::int64_t kMjdEpochOffset = 40587;  // 1970-01-01 as days since 1858-11-17

int parseInt(std::string_view s, std::size_t& pos, int digits)
{
    int v = 0;
    for (int i = 0; i < digits; ++i) {
        // Reads exactly 'digits' digits and advances pos; a short or non-digit field throws with
        // the whole text.
        if (pos >= s.size() || s[pos] < '0' || s[pos] > '9')
            throw std::invalid_argument("data/hora inválida: " + std::string(s));
        v = v * 10 + (s[pos++] - '0');
    }
    return v;
}

}  // namespace

// ---------------------------------------------------------------- Decimal

Decimal Decimal::fromMantissa(__int128 mantissa, int scale)
{
    Decimal d;
    d.m_ = mantissa;
    d.scale_ = scale;
    return d;
}

std::optional<Decimal> Decimal::tryParse(std::string_view t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    // Only spaces and tabs are trimmed; other white space makes the text invalid.
    if (t.empty()) return std::nullopt;
    bool neg = false;
    if (t.front() == '-' || t.front() == '+') {
        neg = t.front() == '-';
        t.remove_prefix(1);
    }
    __int128 m = 0;
    int scale = 0;
    bool seenPoint = false, seenDigit = false;
    for (char c : t) {
        if (c == '.') {
            if (seenPoint) return std::nullopt;
            seenPoint = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        seenDigit = true;
        if (seenPoint) {
            if (scale == kMaxScale) {
                // After 18 fraction digits, the later digits are skipped and only the 19th decides
                // rounding: "0.1234567890123456785" keeps scale 18 and gains 1 in the last place.
                continue;  // digits beyond 18 places are dropped below with rounding
            }
            ++scale;
        }
        // Once the mantissa passes 10^36, more digits are refused; this keeps m*10+9 well inside
        // 128 bits.
        if (m > pow10(36)) return std::nullopt;
        m = m * 10 + (c - '0');
    }
    // A sign or point alone ("-", ".") holds no digit and is refused.
    if (!seenDigit) return std::nullopt;
    // Round once on the first dropped digit, if any.
    if (seenPoint) {
        auto point = t.find('.');
        std::string_view frac = t.substr(point + 1);
        if (frac.size() > std::size_t(kMaxScale) && frac[kMaxScale] >= '5') m += 1;
    }
    // The magnitude is rounded before the sign is applied, so negatives also round away from zero.
    return fromMantissa(neg ? -m : m, scale);
}

Decimal Decimal::parse(std::string_view text)
{
    auto d = tryParse(text);
    if (!d) throw std::invalid_argument("valor numérico inválido: \"" + std::string(text) + "\"");
    return *d;
}

Decimal Decimal::fromDouble(double v, int scale)
{
    if (!std::isfinite(v)) throw std::invalid_argument("valor numérico inválido");
    char buf[64];
    // The C library's %.*f does the rounding at 'scale' places, and parse reads the printed digits
    // exactly.
    std::snprintf(buf, sizeof buf, "%.*f", scale, v);
    return parse(buf);
}

Decimal Decimal::rescaled(int scale) const
{
    // The scale is clamped to 0..18, so rounded(-1) gives scale 0.
    if (scale < 0) scale = 0;
    if (scale > kMaxScale) scale = kMaxScale;
    if (scale == scale_) return *this;
    if (scale > scale_) return fromMantissa(m_ * pow10(scale - scale_), scale);
    // Example: 12.345 (mantissa 12345, scale 3) at scale 2 is divRound(12345, 10) = 1235, or
    // 12.35.
    return fromMantissa(divRound(m_, pow10(scale_ - scale)), scale);
}

int Decimal::precision() const
{
    __int128 v = m_ < 0 ? -m_ : m_;
    int digits = 0;
    while (v) {
        ++digits;
        v /= 10;
    }
    // Example: 0.05 is mantissa 5 at scale 2; its single digit becomes 3, counting the zero and
    // the two fraction digits.
    if (digits <= scale_) digits = scale_ + 1;  // the integer part's zero counts
    return digits;
}

std::string Decimal::toString() const
{
    std::string s = int128ToString(m_ < 0 ? -m_ : m_);
    if (scale_ > 0) {
        // Pads so a digit stands before the point: mantissa 5 at scale 3 becomes "0005", then
        // "0.005".
        if (int(s.size()) <= scale_) s.insert(0, std::size_t(scale_ - int(s.size()) + 1), '0');
        s.insert(s.size() - std::size_t(scale_), ".");
    }
    if (m_ < 0) s.insert(s.begin(), '-');
    return s;
}

double Decimal::toDouble() const { return std::strtod(toString().c_str(), nullptr); }

std::int64_t Decimal::toInt64() const
{
    // Integer division truncates toward zero, so -2.7 gives -2.
    __int128 q = m_ / pow10(scale_);
    if (q > INT64_MAX || q < INT64_MIN) throw std::out_of_range("valor fora do intervalo de um inteiro");
    return std::int64_t(q);
}

Decimal operator+(const Decimal& a, const Decimal& b)
{
    int s = std::max(a.scale_, b.scale_);
    // Example: 1.5 + 0.25 adds 150 and 25 at scale 2, giving 1.75.
    return Decimal::fromMantissa(a.rescaled(s).m_ + b.rescaled(s).m_, s);
}

Decimal operator-(const Decimal& a, const Decimal& b)
{
    int s = std::max(a.scale_, b.scale_);
    return Decimal::fromMantissa(a.rescaled(s).m_ - b.rescaled(s).m_, s);
}

Decimal operator*(const Decimal& a, const Decimal& b)
{
    // Example: 0.5 * 0.25 multiplies 5 by 25 into 125 at scale 3, or 0.125; rounding happens only
    // when the scale sum passes 18.
    int s = a.scale_ + b.scale_;
    __int128 m = a.m_ * b.m_;
    if (s > kMaxScale) {
        m = divRound(m, pow10(s - kMaxScale));
        s = kMaxScale;
    }
    return Decimal::fromMantissa(m, s);
}

Decimal Decimal::divide(const Decimal& a, const Decimal& b, int scale)
{
    if (b.m_ == 0) throw std::domain_error("divisão por zero");
    // a/b at 'scale' = a.m * 10^(scale + b.s - a.s) / b.m
    int shift = scale + b.scale_ - a.scale_;
    __int128 num = a.m_, den = b.m_;
    if (shift >= 0)
        num *= pow10(shift);
    else
        den *= pow10(-shift);
    return fromMantissa(divRound(num, den), scale);
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b)
{
    int s = std::max(a.scale_, b.scale_);
    // Compared as mantissas at a common scale, so 1.50 equals 1.5.
    __int128 x = a.rescaled(s).m_, y = b.rescaled(s).m_;
    if (x < y) return std::strong_ordering::less;
    if (x > y) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

// ---------------------------------------------------------------- Date/Time

Date Date::fromDays(std::int32_t mjd)
{
    Date d;
    civilFromDays(std::int64_t(mjd) - kMjdEpochOffset, d.year, d.month, d.day);
    return d;
}

std::int32_t Date::toDays() const
{
    return std::int32_t(daysFromCivil(year, unsigned(month), unsigned(day)) + kMjdEpochOffset);
}

bool Date::valid() const
{
    // Day is checked against the month's real length, so 2023-02-29 is invalid.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

std::string Date::toIso() const
{
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", year, month, day);
    return b;
}

Time Time::fromTicks(std::uint32_t t)
{
    Time r;
    // Ticks count 1/10000 s from midnight: 13:04:05.1234 is ((13*60+4)*60+5)*10000+1234 =
    // 470451234.
    r.fraction = int(t % 10000);
    t /= 10000;
    r.second = int(t % 60);
    t /= 60;
    r.minute = int(t % 60);
    r.hour = int(t / 60);
    return r;
}

std::uint32_t Time::toTicks() const
{
    return ((std::uint32_t(hour) * 60 + std::uint32_t(minute)) * 60 + std::uint32_t(second)) * 10000 +
           std::uint32_t(fraction);
}

std::string Time::toIso() const
{
    char b[24];
    if (fraction)
        std::snprintf(b, sizeof b, "%02d:%02d:%02d.%04d", hour, minute, second, fraction);
    else
        std::snprintf(b, sizeof b, "%02d:%02d:%02d", hour, minute, second);
    return b;
}

Timestamp Timestamp::parse(std::string_view s)
{
    std::size_t p = 0;
    Timestamp ts;
    ts.date.year = parseInt(s, p, 4);
    if (p >= s.size() || s[p++] != '-') throw std::invalid_argument("data inválida: " + std::string(s));
    ts.date.month = parseInt(s, p, 2);
    if (p >= s.size() || s[p++] != '-') throw std::invalid_argument("data inválida: " + std::string(s));
    ts.date.day = parseInt(s, p, 2);
    if (!ts.date.valid()) throw std::invalid_argument("data inválida: " + std::string(s));
    // A bare date returns with the time at midnight.
    if (p == s.size()) return ts;
    if (s[p] != ' ' && s[p] != 'T') throw std::invalid_argument("data inválida: " + std::string(s));
    ++p;
    ts.time.hour = parseInt(s, p, 2);
    if (p >= s.size() || s[p++] != ':') throw std::invalid_argument("hora inválida: " + std::string(s));
    ts.time.minute = parseInt(s, p, 2);
    // Seconds are optional, and a fraction is read only after seconds.
    if (p < s.size() && s[p] == ':') {
        ++p;
        ts.time.second = parseInt(s, p, 2);
        if (p < s.size() && s[p] == '.') {
            ++p;
            int frac = 0, n = 0;
            while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
                // Only the first four fraction digits are kept and later ones are skipped; fewer
                // are scaled up, so ".5" gives 5000.
                if (n < 4) {
                    frac = frac * 10 + (s[p] - '0');
                    ++n;
                }
                ++p;
            }
            while (n++ < 4) frac *= 10;
            ts.time.fraction = frac;
        }
    }
    // The date was already checked; hour, minute and second are range-checked only here.
    if (ts.time.hour > 23 || ts.time.minute > 59 || ts.time.second > 59)
        throw std::invalid_argument("hora inválida: " + std::string(s));
    return ts;
}

Timestamp Timestamp::now()
{
    auto tp = std::chrono::system_clock::now();
    auto secs = std::chrono::system_clock::to_time_t(tp);
    // Microseconds within the second, divided by 100 below into 1/10000 s.
    auto frac = std::chrono::duration_cast<std::chrono::microseconds>(tp.time_since_epoch()).count() % 1000000;
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &secs);
#else
    localtime_r(&secs, &tm);
#endif
    Timestamp ts;
    ts.date = Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    ts.time = Time{tm.tm_hour, tm.tm_min, tm.tm_sec, int(frac / 100)};
    return ts;
}

std::string Timestamp::toIso() const { return date.toIso() + " " + time.toIso(); }

Timestamp Timestamp::addSeconds(std::int64_t seconds) const
{
    std::int64_t total = std::int64_t(date.toDays()) * 86400 + time.hour * 3600 + time.minute * 60 + time.second + seconds;
    // Floor division for negative totals: a total of -1 gives day -1 and rest 86399, or 23:59:59
    // of the previous day.
    std::int64_t days = total >= 0 ? total / 86400 : (total - 86399) / 86400;
    std::int64_t rest = total - days * 86400;
    Timestamp r;
    r.date = Date::fromDays(std::int32_t(days));
    // The fraction is carried over unchanged.
    r.time = Time{int(rest / 3600), int(rest / 60 % 60), int(rest % 60), time.fraction};
    return r;
}

Timestamp Timestamp::fromUnix(std::int64_t seconds)
{
    // Day 40587 is 1970-01-01, so Unix seconds are counted from midnight of that day.
    return Timestamp{Date::fromDays(std::int32_t(kMjdEpochOffset)), Time{}}.addSeconds(seconds);
}

std::int64_t Timestamp::toUnix() const
{
    return secondsSince(Timestamp{Date::fromDays(std::int32_t(kMjdEpochOffset)), Time{}});
}

std::int64_t Timestamp::secondsSince(const Timestamp& e) const
{
    auto secs = [](const Timestamp& t) {
        // Fractions are ignored, so two times within the same second differ by 0.
        return std::int64_t(t.date.toDays()) * 86400 + t.time.hour * 3600 + t.time.minute * 60 + t.time.second;
    };
    return secs(*this) - secs(e);
}

// ---------------------------------------------------------------- Value

std::string Value::asString() const
{
    struct V {
        std::string operator()(std::monostate) const { return {}; }
        // Booleans print as "S" and "N", the same text that asBool reads back as true and false.
        std::string operator()(bool b) const { return b ? "S" : "N"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const
        {
            char b[64];
            // Example: %.15g prints 0.1 as "0.1" and 1e20 as "1e+20".
            std::snprintf(b, sizeof b, "%.15g", d);
            return b;
        }
        std::string operator()(const Decimal& d) const { return d.toString(); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const Bytes& b) const { return std::string(b.begin(), b.end()); }
        std::string operator()(const Date& d) const { return d.toIso(); }
        std::string operator()(const Time& t) const { return t.toIso(); }
        std::string operator()(const Timestamp& t) const { return t.toIso(); }
    };
    return std::visit(V{}, v_);
}

std::int64_t Value::asInt() const
{
    if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
    if (isNull()) return 0;
    if (auto p = std::get_if<bool>(&v_)) return *p ? 1 : 0;
    // The cast truncates toward zero.
    if (auto p = std::get_if<double>(&v_)) return std::int64_t(*p);
    return asDecimal().toInt64();
}

double Value::asDouble() const
{
    if (auto p = std::get_if<double>(&v_)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v_)) return double(*p);
    if (isNull()) return 0;
    return asDecimal().toDouble();
}

Decimal Value::asDecimal() const
{
    if (auto p = std::get_if<Decimal>(&v_)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v_)) return Decimal(*p);
    // A double goes through fromDouble at 8 places, so 0.1 becomes 0.10000000.
    if (auto p = std::get_if<double>(&v_)) return Decimal::fromDouble(*p, 8);
    if (isNull()) return Decimal();
    if (auto p = std::get_if<std::string>(&v_)) return Decimal::parse(*p);
    if (auto p = std::get_if<bool>(&v_)) return Decimal(*p ? 1 : 0);
    throw std::invalid_argument("valor não numérico");
}

bool Value::asBool() const
{
    if (auto p = std::get_if<bool>(&v_)) return *p;
    if (isNull()) return false;
    // Only "S", "T", "1" and "s" are true; any other text, such as "t" or "N", is false.
    if (auto p = std::get_if<std::string>(&v_)) return *p == "S" || *p == "T" || *p == "1" || *p == "s";
    // Decimals and other kinds go through asInt, so a Date or a Time throws std::invalid_argument.
    return asInt() != 0;
}

Timestamp Value::asTimestamp() const
{
    if (auto p = std::get_if<Timestamp>(&v_)) return *p;
    if (auto p = std::get_if<Date>(&v_)) return Timestamp::fromDate(*p);
    if (isNull()) return Timestamp{};
    if (auto p = std::get_if<std::string>(&v_)) return Timestamp::parse(*p);
    throw std::invalid_argument("valor não é data/hora");
}

Date Value::asDate() const { return asTimestamp().date; }

Bytes Value::asBytes() const
{
    if (auto p = std::get_if<Bytes>(&v_)) return *p;
    // Any other kind is converted to its text form first.
    std::string s = asString();
    return Bytes(s.begin(), s.end());
}

bool operator==(const Value& a, const Value& b)
{
    // The same alternative uses the variant's own equality, so Decimals compare by value across
    // scales.
    if (a.v_.index() == b.v_.index()) return a.v_ == b.v_;
    if (a.isNull() || b.isNull()) return false;
    // Numbers of different kinds compare by value.
    auto numeric = [](const Value& v) {
        return v.is<std::int64_t>() || v.is<Decimal>() || v.is<double>();
    };
    if (numeric(a) && numeric(b)) {
        // If either side is a double, both compare as doubles; otherwise integers and decimals
        // compare exactly, so Value(2) equals a Decimal of 2.00.
        if (a.is<double>() || b.is<double>()) return a.asDouble() == b.asDouble();
        return a.asDecimal() == b.asDecimal();
    }
    // Other mixed kinds, such as a Date and a Timestamp of the same day, are never equal.
    return false;
}

}  // namespace nmp::db
