/*
 * Splits a log line into its time stamp and the numbers after it, one per ';', with NaN holding
 * the place of a field that is no number so that columns keep their positions.
 */
#include "collector/history/LogLine.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace kx70 {
namespace {

constexpr std::size_t kStampDigits = 14;

float NumberOf(std::string_view text) {
    constexpr float kNoNumber = std::numeric_limits<float>::quiet_NaN();
    std::array<char, 64> copy{};
    if (text.empty() || text.size() > copy.size()) return kNoNumber;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (text.find(',') != std::string_view::npos) {  // a decimal comma: from_chars reads only a point
        for (std::size_t i = 0; i < text.size(); ++i) copy[i] = text[i] == ',' ? '.' : text[i];
        begin = copy.data();
        end = copy.data() + text.size();
    }
    // from_chars does not accept a leading plus sign.
    if (*begin == '+') ++begin;
    float value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // The whole field must be used up, so "12abc" gives NaN, not 12.
    if (error != std::errc() || stop != end || !std::isfinite(value)) return kNoNumber;
    return value;
}

}  // namespace

bool ReadLogLine(std::string_view line, LocalStamp& stamp, std::vector<float>& values) {
    const std::optional<LocalStamp> parsed = ParseLocalStamp(line);
    // A refused line leaves stamp and values as they were.
    if (!parsed || (line.size() > kStampDigits && line[kStampDigits] != ';')) return false;
    stamp = *parsed;
    values.clear();
    // at stands on a ';' in each round: ";1,5;;2" gives 1.5, NaN and 2, and a closing ';' adds one
    // more NaN.
    for (std::size_t at = kStampDigits; at < line.size();) {
        const std::size_t next = line.find(';', at + 1);
        const std::size_t end = next == std::string_view::npos ? line.size() : next;
        values.push_back(NumberOf(line.substr(at + 1, end - at - 1)));
        at = end;
    }
    return true;
}

std::string_view LoggedValues(std::string_view line) {
    if (!ParseLocalStamp(line)) return {};
    return line.size() > kStampDigits + 1 ? line.substr(kStampDigits + 1) : std::string_view();
}

}  // namespace kx70
