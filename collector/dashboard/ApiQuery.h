#pragma once
// The parameters of /api/v1/history and /api/v1/export, checked: a bad one gives the one-line
// reason a 400 answer carries.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kx70 {

inline constexpr std::int64_t kMaxPoints = 2000;
inline constexpr std::int64_t kDefaultPoints = 1000;

struct RangeQuery {
    std::string unit;
    std::int64_t from = 0;  // Unix seconds; readings at or after from and before to
    std::int64_t to = 0;
    std::int64_t points = kDefaultPoints;
};

using ParameterLookup = std::function<std::optional<std::string_view>(const char* name)>;

// unit is required; to defaults to now, from to a day before to; points (when asked for)
// from 1 to kMaxPoints. The reason, as "from must be a whole number of Unix seconds", when
// one is wrong.
[[nodiscard]] std::variant<RangeQuery, std::string> ParseRangeQuery(const ParameterLookup& parameter,
                                                                    std::int64_t nowSeconds, bool takesPoints);

}  // namespace kx70
