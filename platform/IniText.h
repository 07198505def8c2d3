#pragma once
// The settings file's layout, on its text alone: "[section]" lines, "key=value" lines,
// comment lines starting with ";", and anything else, which is kept but means nothing.
// Section and key names match without regard to ASCII case. Blanks (spaces, tabs) around
// section names, keys and values are not part of them. Only the first section of a name
// and the first key of a name within it count. A UTF-8 byte-order mark at the start of the
// file belongs to no line; a write keeps it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx70 {

// The value of key in section, or nothing when the file has no such key.
std::optional<std::string_view> FindIniValue(std::string_view content, std::string_view section,
                                             std::string_view key);

// The content with key in section set to value: the key's line is replaced, or a new line
// goes after the section's last key line (right after its header when it has none), or the
// section is appended at the end. Every other byte stays as it was; new lines end like the
// file's first line (LF in a file without line ends).
std::string WithIniValue(std::string_view content, std::string_view section, std::string_view key,
                         std::string_view value);

// One meaningful line of the file, for a reader that checks every line.
struct IniEntry {
    enum class Kind { Section, Key, Other };  // blank and comment lines are left out
    Kind kind = Kind::Other;
    int lineNumber = 0;     // 1-based
    std::string_view name;  // the section's name or the key, without blanks around it
    std::string_view value;
    std::string_view text;  // the whole line without its line end
};

// Every section, key and other line of the content, in file order.
std::vector<IniEntry> ListIniEntries(std::string_view content);

}  // namespace kx70
