/*
 * Checks the request parameters in a fixed order and stops at the first bad one, returning either
 * the filled RangeQuery or the reason as text. The end of the range is settled before its start,
 * because the default start is counted back from it.
 */
#include "collector/dashboard/ApiQuery.h"

#include <charconv>

namespace kx70 {
namespace {

constexpr std::int64_t kLatestSecond = 1LL << 40;          // far beyond any log, and safe in JSON
constexpr std::int64_t kLongestRange = 100LL * 366 * 86400;  // a century

std::optional<std::int64_t> WholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first char it cannot use, so the end is compared to refuse "12x".
    // "-5" passes here, and the callers' range checks refuse it.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::variant<RangeQuery, std::string> ParseRangeQuery(const ParameterLookup& parameter, std::int64_t nowSeconds,
                                                      bool takesPoints) {
    RangeQuery query;
    const std::optional<std::string_view> unit = parameter("unit");
    if (!unit || unit->empty()) return std::string("unit is missing");
    query.unit = *unit;
    const auto seconds = [&](const char* name, std::int64_t fallback) -> std::variant<std::int64_t, std::string> {
        const std::optional<std::string_view> text = parameter(name);
        // Only an absent parameter takes the fallback; one given empty, as in "to=", is refused.
        if (!text) return fallback;
        const std::optional<std::int64_t> value = WholeNumber(*text);
        if (!value || *value < 0 || *value > kLatestSecond)
            return std::string(name) + " must be a whole number of Unix seconds";
        return *value;
    };
    const auto to = seconds("to", nowSeconds);
    if (const auto* problem = std::get_if<std::string>(&to)) return *problem;
    query.to = std::get<std::int64_t>(to);
    // With to=1000000 and no from, the range starts at 913600.
    const auto from = seconds("from", query.to - 86400);
    if (const auto* problem = std::get_if<std::string>(&from)) return *problem;
    query.from = std::get<std::int64_t>(from);
    if (query.to <= query.from) return std::string("to must be after from");
    if (query.to - query.from > kLongestRange) return std::string("the range must be at most a hundred years");
    // When takesPoints is false, a points parameter is ignored, even a malformed one.
    if (const std::optional<std::string_view> points = parameter("points"); points && takesPoints) {
        const std::optional<std::int64_t> value = WholeNumber(*points);
        if (!value || *value < 1 || *value > kMaxPoints)
            return "points must be a whole number from 1 to " + std::to_string(kMaxPoints);
        query.points = *value;
    }
    return query;
}

}  // namespace kx70
