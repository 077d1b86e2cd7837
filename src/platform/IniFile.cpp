/*
 * Reads an INI file once, in the constructor, into ordered sections of ordered entries kept in
 * memory. Lookups and edits compare section and key names without regard to case. save() rewrites
 * the whole file from memory, so comments, blank lines and later duplicate keys of the source are
 * not written back.
 */
#include "platform/IniFile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

namespace nmp::platform {

namespace {

std::string trim(const std::string& s)
{
    // Trims space, tab, CR and LF; a line made only of these trims to empty.
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool iequals(const std::string& a, const std::string& b)
{
    // Compares byte by byte through tolower; the unsigned char cast keeps bytes above 127 valid
    // for tolower.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

IniFile::IniFile(const std::filesystem::path& path) : path_(path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file leaves exists_ false and no sections, so every read returns its
    // default.
    if (!in) return;
    exists_ = true;
    std::string line;
    Section* cur = nullptr;
    bool first = true;
    while (std::getline(in, line)) {
        // A leading three-byte mark is removed, only on the first line, so it does not stick to
        // the first header or key.
        if (first && line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first = false;
        std::string t = trim(line);
        // Only whole-line comments are skipped; a ';' after a value stays part of the value.
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.front() == '[' && t.back() == ']') {
            // "[ Geral ]" gives the name "Geral". A header repeated in any case reopens the
            // existing section, so their keys merge.
            std::string name = trim(t.substr(1, t.size() - 2));
            cur = find(name);
            if (!cur) {
                sections_.push_back({name, {}});
                cur = &sections_.back();
            }
            continue;
        }
        auto eq = t.find('=');
        // Lines without '=' and key lines before any header are dropped.
        if (eq == std::string::npos || !cur) continue;
        std::string key = trim(t.substr(0, eq));
        // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c".
        std::string val = trim(t.substr(eq + 1));
        auto it = std::find_if(cur->entries.begin(), cur->entries.end(), [&](const Entry& e) { return iequals(e.key, key); });
        if (it == cur->entries.end()) cur->entries.push_back({key, val});  // the first occurrence wins
    }
}

IniFile::Section* IniFile::find(const std::string& section)
{
    for (auto& s : sections_)
        if (iequals(s.name, section)) return &s;
    return nullptr;
}

const IniFile::Section* IniFile::find(const std::string& section) const
{
    // The const lookup reuses the non-const one; it only reads.
    return const_cast<IniFile*>(this)->find(section);
}

std::optional<std::string> IniFile::value(const std::string& section, const std::string& key) const
{
    if (auto s = find(section))
        for (const auto& e : s->entries)
            if (iequals(e.key, key)) return e.value;
    return std::nullopt;
}

std::string IniFile::readString(const std::string& section, const std::string& key, const std::string& def) const
{
    return value(section, key).value_or(def);
}

void IniFile::writeString(const std::string& section, const std::string& key, const std::string& value)
{
    Section* s = find(section);
    if (!s) {
        sections_.push_back({section, {}});
        s = &sections_.back();
    }
    for (auto& e : s->entries)
        if (iequals(e.key, key)) {
            e.value = value;
            return;
        }
    s->entries.push_back({key, value});
}

std::vector<std::string> IniFile::keys(const std::string& section) const
{
    std::vector<std::string> out;
    if (auto s = find(section))
        for (const auto& e : s->entries) out.push_back(e.key);
    return out;
}

bool IniFile::empty() const
{
    // True also when there are no sections at all.
    return std::all_of(sections_.begin(), sections_.end(), [](const Section& s) { return s.entries.empty(); });
}

void IniFile::save() const { save(path_); }

void IniFile::save(const std::filesystem::path& path) const
{
    // The target is truncated on open, so a failure later in writing can leave it partly written;
    // both an open failure and a stream error after writing throw.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Não foi possível gravar o arquivo " + path.string());
    for (const auto& s : sections_) {
        // Lines end in CRLF and each section is followed by a blank line.
        out << '[' << s.name << "]\r\n";
        for (const auto& e : s.entries) out << e.key << '=' << e.value << "\r\n";
        out << "\r\n";
    }
    if (!out) throw std::runtime_error("Não foi possível gravar o arquivo " + path.string());
}

}  // namespace nmp::platform
