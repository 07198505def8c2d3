/*
 * Writes a change of column names as one tab-separated line and reads such lines back. Reading
 * runs from ReadSensorNamesFile, which loads the end of the file, through ParseSensorNamesFile,
 * which splits it at line feeds, to ParseSensorNamesLine, which splits at tabs and unescapes each
 * field; NamesAt then searches the resulting list. Escaping leaves no raw tab or line feed inside
 * a field, so both splits can look for those bytes alone. A line that fails to parse is dropped on
 * its own and the lines around it still count.
 */
#include "collector/history/SensorNames.h"

#include <charconv>
#include <fstream>
#include <iterator>

namespace kx70 {
namespace {

void AppendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
}

std::optional<std::string> Unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // The increment takes the escaped character along with its backslash, so two backslashes
        // and a t read back as a backslash and a t, not as a tab. A backslash at the very end
        // escapes nothing and fails the field.
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            default: return std::nullopt;
        }
    }
    return out;
}

}  // namespace

std::string SensorNamesLine(const SensorNamesChange& change) {
    std::string line = std::to_string(change.fromUnixSeconds);
    for (const SensorColumn& column : change.columns) {
        line += '\t';
        AppendEscaped(line, column.suffix);
        line += '\t';
        AppendEscaped(line, column.name);
    }
    return line;
}

std::optional<SensorNamesChange> ParseSensorNamesLine(std::string_view line) {
    SensorNamesChange change;
    const std::size_t firstTab = line.find('\t');
    const std::string_view seconds = line.substr(0, firstTab);
    const auto [end, error] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), change.fromUnixSeconds);
    // from_chars stops at the first character that is no digit, so "12x" gives 12 without an
    // error; only the check of end refuses it.
    if (error != std::errc() || end != seconds.data() + seconds.size() || seconds.empty()) return std::nullopt;
    std::vector<std::string> fields;
    // at is the tab before the next field: in "5", tab, "deg", tab, "Temp" it goes from 1 to 5,
    // then to npos. A tab at the end of the line yields an empty last field, so empty names
    // survive. A line without tabs skips the loop and is a change with no columns.
    for (std::size_t at = firstTab; at != std::string_view::npos;) {
        const std::size_t next = line.find('\t', at + 1);
        auto field = Unescaped(line.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1));
        if (!field) return std::nullopt;
        fields.push_back(std::move(*field));
        at = next;
    }
    // Fields come in pairs, suffix first, though SensorColumn has the name first; hence the
    // swapped indexes below.
    if (fields.size() % 2 != 0) return std::nullopt;
    for (std::size_t i = 0; i < fields.size(); i += 2)
        change.columns.push_back(SensorColumn{std::move(fields[i + 1]), std::move(fields[i])});
    return change;
}

std::vector<SensorNamesChange> ParseSensorNamesFile(std::string_view bytes, std::size_t maxChanges) {
    std::vector<SensorNamesChange> changes;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        const bool whole = end != std::string_view::npos;
        if (!whole) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (whole)  // a last line without its end may be being written
            if (auto change = ParseSensorNamesLine(line)) changes.push_back(std::move(*change));
        // With maxChanges 10000 the erase comes at 20001 entries and leaves 10000, so thousands of
        // lines pass between two erases. The trim after the loop brings the rest down to the
        // limit.
        if (changes.size() > 2 * maxChanges) {  // keep the newest, in amortised linear time
            changes.erase(changes.begin(), changes.end() - static_cast<std::ptrdiff_t>(maxChanges));
        }
        start = end + 1;
    }
    if (changes.size() > maxChanges) changes.erase(changes.begin(), changes.end() - static_cast<std::ptrdiff_t>(maxChanges));
    return changes;
}

std::vector<SensorNamesChange> ReadSensorNamesFile(const std::string& unitFolder) {
    constexpr std::streamoff kBytesRead = 4 << 20;
    std::ifstream in(unitFolder + "/" + std::string(kSensorNamesFileName), std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    in.seekg(size > kBytesRead ? size - kBytesRead : 0);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    // Without a line feed, npos + 1 wraps to 0 and nothing is erased; the parser then drops the
    // piece as a line without its end.
    if (size > kBytesRead) bytes.erase(0, bytes.find('\n') + 1);  // a line cut at the start
    return ParseSensorNamesFile(bytes);
}

const SensorNamesChange* NamesAt(const std::vector<SensorNamesChange>& changes, std::int64_t unixSeconds) {
    // Needs changes in ascending time, since the search stops at the first later one. With changes
    // at 100 and 200, second 50 gives the first, 199 still the first and 200 the second. The
    // result points into changes and is null only when that is empty.
    const SensorNamesChange* found = changes.empty() ? nullptr : &changes.front();
    for (const SensorNamesChange& change : changes) {
        if (change.fromUnixSeconds > unixSeconds) break;
        found = &change;
    }
    return found;
}

}  // namespace kx70
