#pragma once
// INI files as the ERP's programs read them: sections and keys compared
// without regard to case, values taken as written (trimmed), no escapes.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nmp::platform {

class IniFile {
public:
    IniFile() = default;
    /// Reads 'path'; a missing file reads as empty (exists() tells).
    explicit IniFile(const std::filesystem::path& path);

    bool exists() const { return exists_; }
    const std::filesystem::path& path() const { return path_; }

    std::optional<std::string> value(const std::string& section, const std::string& key) const;
    std::string readString(const std::string& section, const std::string& key, const std::string& def = {}) const;
    void writeString(const std::string& section, const std::string& key, const std::string& value);
    std::vector<std::string> keys(const std::string& section) const;
    /// No key in any section (a file of blank lines, comments or bare headers).
    bool empty() const;

    /// Writes the file back (sections and keys in their first-seen order).
    void save() const;
    void save(const std::filesystem::path& path) const;

private:
    struct Entry {
        std::string key, value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    Section* find(const std::string& section);
    const Section* find(const std::string& section) const;

    std::filesystem::path path_;
    bool exists_ = false;
    std::vector<Section> sections_;
};

}  // namespace nmp::platform
