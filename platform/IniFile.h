#pragma once
// A settings file of "[section]" and "key=value" lines (see IniText.h for the layout).
// Every read and every write goes to the file at once; nothing is kept in between.
//
// Reads: a missing or unreadable file reads as empty, so every key gives its default.
// A value is taken without the blanks around it and yields at most 1023 bytes, fewer where
// the cut would split a UTF-8 character; an
// empty value is an empty text, not the default. As with the platform's own INI files, a
// written value's leading and trailing blanks therefore do not come back.
//
// Writes: the file is read again, the key's line changed or added, and the file rewritten
// in place (a read-only file, or a read-only folder for a new file, fails). Every other
// byte stays as it was. A failure raises EIniFileException and leaves the file as it was.
#include <cstdint>
#include <string>
#include <string_view>

namespace kx70 {

class IniFile {
public:
    explicit IniFile(std::string path);

    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // "0x"/"0X" before further characters means hexadecimal; a text that does not convert
    // gives the default.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;

    // A value with a line break is refused: it would break the file into foreign lines.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace kx70
