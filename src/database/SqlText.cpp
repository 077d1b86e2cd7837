// SQL text as the layer rewrites and splits it: named parameters (":NAME"
// to "?"), the column each marker writes to, and isql-style scripts.

#include "database/Firebird.h"
#include "database/SqlText.h"

#include <cctype>

namespace nmp::db {

namespace sql {

// Goes byte by byte through std::toupper. The unsigned char cast keeps bytes above 127 from
// reaching toupper as negative values.
std::string upper(std::string_view s)
{
    std::string r(s);
    for (auto& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Different byte lengths never match. Otherwise the bytes are compared after toupper, so "gen_id"
// equals "GEN_ID".
bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace sql

using sql::iequals;
using sql::upper;

namespace {

// Digits and '$' may only follow the first character. So ":1" is not a named parameter, while
// "A$B" stays one word.
bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Skips a literal, quoted name or comment starting at i; returns the index
// after it, or i when nothing starts there.
std::size_t skipNonCode(std::string_view s, std::size_t i)
{
    // Precondition: i < s.size(); every caller checks this first.
    char c = s[i];
    if (c == '\'' || c == '"') {
        std::size_t j = i + 1;
        while (j < s.size()) {
            if (s[j] == c) {
                // A doubled quote is an escaped quote, so 'it''s' ends after its last quote, not
                // its second.
                if (j + 1 < s.size() && s[j + 1] == c) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        // An unterminated literal or quoted name runs to the end of the text.
        return s.size();
    }
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
        auto e = s.find('\n', i);
        // A line comment includes its newline.
        return e == std::string_view::npos ? s.size() : e + 1;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
        auto e = s.find("*/", i + 2);
        return e == std::string_view::npos ? s.size() : e + 2;
    }
    // Returning i unchanged tells callers that code starts here.
    return i;
}

// Upper-cased words of the statement's start, past comments.
std::vector<std::string> leadingWords(std::string_view s, std::size_t count)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < s.size() && words.size() < count) {
        std::size_t j = skipNonCode(s, i);
        if (j != i) {
            // Comments are stepped over, but a literal or quoted name ends the scan. A statement
            // that starts with one yields no words.
            if (s[i] == '\'' || s[i] == '"') break;
            i = j;
            continue;
        }
        if (identStart(s[i])) {
            std::size_t k = i;
            while (k < s.size() && identChar(s[k])) ++k;
            words.push_back(upper(s.substr(i, k - i)));
            i = k;
        } else if (std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
        } else {
            // Any other character, such as '(' in "EXECUTE BLOCK (", also ends the scan.
            break;
        }
    }
    return words;
}

// Where the rewriting of ":NAME" stops: PSQL bodies use ":var" for their own
// variables. DDL of modules has no parameters at all; EXECUTE BLOCK may
// declare parameters before its AS.
std::size_t namedParamLimit(std::string_view s)
{
    // Five words are enough for CREATE OR ALTER followed by the module kind.
    auto w = leadingWords(s, 5);
    auto is = [&](std::size_t i, const char* v) { return i < w.size() && w[i] == v; };
    bool ddlVerb = is(0, "CREATE") || is(0, "ALTER") || is(0, "RECREATE");
    std::size_t k = 1;
    // k points at the word naming the object kind: word 1 for "RECREATE PROCEDURE", word 3 for
    // "CREATE OR ALTER TRIGGER".
    if (is(0, "CREATE") && is(1, "OR") && is(2, "ALTER")) k = 3;
    static const char* modules[] = {"PROCEDURE", "TRIGGER", "FUNCTION", "PACKAGE"};
    // A limit of 0 makes parseNamedParameters copy a module's DDL untouched, every ':name' and '?'
    // included.
    if (ddlVerb)
        for (auto m : modules)
            if (is(k, m)) return 0;
    // Finds the first AS outside literals and comments. The parameter list before it is rewritten;
    // the body after it is not. With no AS, the whole text is rewritten.
    if (is(0, "EXECUTE") && is(1, "BLOCK")) {
        std::size_t i = 0;
        while (i < s.size()) {
            std::size_t j = skipNonCode(s, i);
            if (j != i) {
                i = j;
                continue;
            }
            if (identStart(s[i])) {
                std::size_t e = i;
                while (e < s.size() && identChar(s[e])) ++e;
                if (iequals(s.substr(i, e - i), "AS")) return i;
                i = e;
            } else {
                ++i;
            }
        }
    }
    // All other statements are rewritten in full.
    return s.size();
}

// Tokens as markerTargets matches them: words, single punctuation characters, and one "'" per
// string literal. Spaces and comments produce nothing.
struct Token {
    std::string text;  // identifiers upper-cased (quoted ones as written), punctuation as is
    // True for quoted and unquoted names alike, so a quoted column can still be a target.
    bool ident = false;
};

std::vector<Token> tokenize(std::string_view s)
{
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
            continue;
        }
        if (s[i] == '"') {
            std::size_t j = skipNonCode(s, i);
            // The token holds the text between the quotes with its case kept, so "Nome" gives
            // Nome.
            out.push_back({std::string(s.substr(i + 1, j - i - 2)), true});
            i = j;
            continue;
        }
        std::size_t j = skipNonCode(s, i);
        if (j != i) {
            // A whole literal becomes one "'" token, so 'SHEIN' fills exactly one VALUES slot.
            if (s[i] == '\'') out.push_back({"'", false});
            i = j;
            continue;
        }
        if (identStart(s[i])) {
            std::size_t e = i;
            while (e < s.size() && identChar(s[e])) ++e;
            out.push_back({upper(s.substr(i, e - i)), true});
            i = e;
            continue;
        }
        // Each remaining character is its own token, including '?', ',' and '('. Digits are too,
        // so 12 becomes two tokens.
        out.push_back({std::string(1, s[i]), false});
        ++i;
    }
    return out;
}

}  // namespace

// Maps each '?' marker, in order, to the table and column it writes. This covers INSERT INTO and
// UPDATE OR INSERT INTO with a column list and VALUES, and UPDATE ... SET; any other marker gets
// an empty pair. For example, INSERT INTO T (A, B) VALUES (?, 'x') gives {T, A}.
std::vector<std::pair<std::string, std::string>> markerTargets(std::string_view sql)
{
    auto t = tokenize(sql);
    std::size_t markers = 0;
    for (const auto& x : t)
        if (x.text == "?") ++markers;
    // There is one slot per marker, so callers can index by marker number even when no target is
    // found.
    std::vector<std::pair<std::string, std::string>> out(markers);
    auto at = [&](std::size_t i, const char* w) { return i < t.size() && t[i].text == w; };
    // Marker number of each '?' token.
    std::vector<int> markerNo(t.size(), -1);
    // Marker numbers count every '?' token, the same way the slots were sized.
    for (std::size_t i = 0, k = 0; i < t.size(); ++i)
        if (t[i].text == "?") markerNo[i] = int(k++);

    std::size_t i = 0;
    bool insert = false;
    if (at(0, "INSERT") && at(1, "INTO")) {
        insert = true;
        i = 2;
    } else if (at(0, "UPDATE") && at(1, "OR") && at(2, "INSERT") && at(3, "INTO")) {
        insert = true;
        i = 4;
    }
    if (insert) {
        // When a shape does not match, the slots are returned as they are, unmatched ones empty.
        if (i >= t.size() || !t[i].ident) return out;
        std::string table = t[i++].text;
        if (!at(i, "(")) return out;
        std::vector<std::string> cols;
        // Only identifiers are kept as column names, so the commas between them are skipped.
        for (++i; i < t.size() && !at(i, ")"); ++i)
            if (t[i].ident) cols.push_back(t[i].text);
        ++i;
        if (!at(i, "VALUES") || !at(i + 1, "(")) return out;
        i += 2;
        std::size_t col = 0;
        int depth = 0;
        std::size_t itemStart = i;
        for (; i < t.size(); ++i) {
            if (t[i].text == "(") ++depth;
            // The test reads depth before decrementing it. A ')' at depth 0 closes VALUES; a
            // nested ')' only unwinds.
            if (t[i].text == ")" && depth-- == 0) {
                // A target is set only when the item is exactly one '?' token. Items like '? + 1'
                // or 'CAST(? AS INT)' stay empty, and values beyond the column list are ignored.
                if (i == itemStart + 1 && markerNo[itemStart] >= 0 && col < cols.size())
                    out[std::size_t(markerNo[itemStart])] = {table, cols[col]};
                break;
            }
            if (t[i].text == "," && depth == 0) {
                if (i == itemStart + 1 && markerNo[itemStart] >= 0 && col < cols.size())
                    out[std::size_t(markerNo[itemStart])] = {table, cols[col]};
                // Commas inside parentheses are depth > 0 and do not advance the column.
                ++col;
                itemStart = i + 1;
            }
        }
        return out;
    }
    if (at(0, "UPDATE") && t.size() > 2 && t[1].ident) {
        std::string table = t[1].text;
        i = 2;
        // One token that is not SET is taken as an alias, as in UPDATE T X SET.
        if (!at(i, "SET")) ++i;  // alias
        if (!at(i, "SET")) return out;
        ++i;
        int depth = 0;
        while (i < t.size()) {
            // [alias.]COLUMN = ? followed by ',' or the end of the SET list
            std::size_t c = i;
            // An X. prefix is skipped to reach the column name.
            if (t[c].ident && at(c + 1, ".")) c += 2;
            // UPDATE T SET A = ?, B = ? + 1 WHERE ID = ? gives {T, A}. B gets nothing because '+'
            // follows its marker, and the WHERE marker is never reached.
            if (depth == 0 && c < t.size() && t[c].ident && at(c + 1, "=") && c + 2 < t.size() &&
                markerNo[c + 2] >= 0 && (c + 3 >= t.size() || at(c + 3, ",") || at(c + 3, "WHERE") || at(c + 3, "RETURNING")))
                out[std::size_t(markerNo[c + 2])] = {table, t[c].text};
            // advance to the next top-level comma, stop at WHERE
            for (; i < t.size(); ++i) {
                if (t[i].text == "(") ++depth;
                if (t[i].text == ")") --depth;
                // Markers in WHERE or RETURNING keep an empty target.
                if (depth == 0 && (t[i].text == "WHERE" || t[i].text == "RETURNING")) return out;
                if (depth == 0 && t[i].text == ",") {
                    ++i;
                    break;
                }
            }
        }
    }
    return out;
}

// Rewrites ':NAME' to '?' up to namedParamLimit and lists one marker per '?': the upper-cased
// name, or an empty string for a '?' already in the text. "A = :id AND B = ?" gives "A = ? AND B =
// ?" with markers {"ID", ""}.
ParsedSql parseNamedParameters(std::string_view s)
{
    ParsedSql out;
    out.sql.reserve(s.size());
    std::size_t limit = namedParamLimit(s);
    std::size_t i = 0;
    while (i < s.size()) {
        // Text past the limit is copied as is, and its '?' marks are not listed.
        if (i >= limit) {
            out.sql.append(s.substr(i));
            break;
        }
        // Literals, quoted names and comments are copied verbatim, so ':x' inside them survives.
        std::size_t j = skipNonCode(s, i);
        if (j != i) {
            out.sql.append(s.substr(i, j - i));
            i = j;
            continue;
        }
        char c = s[i];
        // The check on the previous character keeps "1:x" from becoming a parameter. '::' fails
        // identStart.
        if (c == ':' && i + 1 < s.size() && identStart(s[i + 1]) && (i == 0 || !identChar(s[i - 1]))) {
            std::size_t e = i + 1;
            while (e < s.size() && identChar(s[e])) ++e;
            out.markers.push_back(upper(s.substr(i + 1, e - i - 1)));
            out.sql.push_back('?');
            i = e;
            continue;
        }
        if (c == '?') out.markers.emplace_back();
        if (identStart(c)) {  // copy whole words so "a:b" inside a name is not split
            std::size_t e = i;
            while (e < s.size() && identChar(s[e])) ++e;
            out.sql.append(s.substr(i, e - i));
            i = e;
            continue;
        }
        out.sql.push_back(c);
        ++i;
    }
    return out;
}

// Splits an isql-style script at the current terminator outside literals. SET TERM changes the
// terminator and is not returned. After "SET TERM ^ ;", a trigger ending "END^" comes out as one
// statement with its inner ';' kept.
std::vector<std::string> splitScript(std::string_view s)
{
    std::vector<std::string> out;
    std::string term = ";";
    std::string cur;
    // Trims spaces, tabs and line breaks, handles SET TERM, and keeps only text that begins with a
    // word. A stray terminator therefore adds nothing.
    auto flush = [&] {
        auto b = cur.find_first_not_of(" \t\r\n");
        if (b != std::string::npos) {
            auto e = cur.find_last_not_of(" \t\r\n");
            std::string stmt = cur.substr(b, e - b + 1);
            auto w = leadingWords(stmt, 2);
            if (w.size() == 2 && w[0] == "SET" && w[1] == "TERM") {
                // Takes the text after the TERM keyword. Its first blank-separated piece becomes
                // the terminator, so "SET TERM ^ " gives "^".
                std::string rest = stmt.substr(stmt.find_first_of("Tt", stmt.find_first_of("Ss") + 3) + 4);
                auto rb = rest.find_first_not_of(" \t\r\n");
                auto re = rest.find_first_of(" \t\r\n", rb);
                term = rest.substr(rb, re == std::string::npos ? std::string::npos : re - rb);
            } else if (!w.empty()) {
                out.push_back(std::move(stmt));
            }
        }
        cur.clear();
    };
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '-' && i + 1 < s.size() && s[i + 1] == '-') {  // comments are dropped
            auto e = s.find('\n', i);
            i = e == std::string_view::npos ? s.size() : e + 1;
            // A dropped line comment leaves a newline and a block comment leaves a space, so words
            // on either side stay apart.
            cur.push_back('\n');
            continue;
        }
        if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            auto e = s.find("*/", i + 2);
            i = e == std::string_view::npos ? s.size() : e + 2;
            cur.push_back(' ');
            continue;
        }
        std::size_t j = skipNonCode(s, i);
        if (j != i) {
            cur.append(s.substr(i, j - i));
            i = j;
            continue;
        }
        // Checked only after literals are skipped, so the ';' in 'a;b' does not split. A
        // multi-character terminator is matched whole.
        if (s.compare(i, term.size(), term) == 0) {
            flush();
            i += term.size();
            continue;
        }
        cur.push_back(s[i]);
        ++i;
    }
    // The last statement needs no terminator.
    flush();
    return out;
}

}  // namespace nmp::db
