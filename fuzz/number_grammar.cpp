// The number grammar and the narrowing to single precision.
// Input: the first byte picks the decimal separator by its value modulo 3 ('0' ".", '1' ",",
// '2' the two-byte Arabic decimal separator); the rest is the text.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "core/NumberConversion.h"
#include "platform/Errors.h"

namespace {

using kx70::fuzz::kDecimalSeparators;
using kx70::fuzz::Require;

// The sign bit is compared too, since 0 == -0 holds; a NaN equals nothing, so it fails here.
bool SameValue(long double a, long double b) { return a == b && std::signbit(a) == std::signbit(b); }

// Only EConvertError counts as a refusal. Any other exception passes through to the caller, and
// value is assigned only when the conversion returns.
bool TextToExtendedAccepts(std::string_view text, std::string_view separator, long double& value) {
    try {
        value = kx70::TextToExtended(text, separator);
        return true;
    } catch (const kx70::EConvertError&) {
        return false;
    }
}

// The shortest text that reads back as exactly this value, with the given separator.
std::string Formatted(long double value, std::string_view separator) {
    char buffer[128];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    Require(result.ec == std::errc(), "a finite value formats");
    std::string text(buffer, result.ptr);
    // A whole number, or one such as 1e+30, may have no point, and then the text stays as it is.
    if (const auto point = text.find('.'); point != std::string::npos) text.replace(point, 1, separator);
    return text;
}

// Expects a finite value and accepts either its nearest single or EOverflow. A tiny value such as
// -1e-60 must narrow to -0, which the sign check tells from 0.
void CheckNarrowing(long double value) {
    try {
        const float single = kx70::ExtendedToSingle(value);
        Require(std::isfinite(single), "a narrowed value is finite");
        Require(std::signbit(single) == std::signbit(value), "narrowing keeps the sign");
        // No other single lies nearer to the value.
        const long double distance = std::fabs(static_cast<long double>(single) - value);
        constexpr float kInfinity = std::numeric_limits<float>::infinity();
        // Singles are ordered, so testing the neighbour on each side is enough. At a tie both are
        // right: 16777217 lies 1 from 16777216 and 1 from 16777218, hence >= and not >. Above
        // FLT_MAX the neighbour is infinity, whose distance is infinite and passes.
        Require(std::fabs(static_cast<long double>(std::nextafter(single, kInfinity)) - value) >= distance &&
                    std::fabs(static_cast<long double>(std::nextafter(single, -kInfinity)) - value) >= distance,
                "narrowing gives the nearest single");
    } catch (const kx70::EOverflow&) {
        Require(std::fabs(value) > FLT_MAX, "only values beyond the single range overflow");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the separator, so an empty input has nothing to test.
    if (size == 0) return 0;
    const std::string_view separator = kDecimalSeparators[data[0] % std::size(kDecimalSeparators)];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    long double value = 0;
    const bool valid = kx70::TryTextToExtended(text, separator, value);
    long double thrownValue = 0;
    Require(TextToExtendedAccepts(text, separator, thrownValue) == valid,
            "TextToExtended raises exactly when TryTextToExtended refuses");
    if (!valid) return 0;
    Require(SameValue(thrownValue, value), "both conversions give the same value");
    Require(std::isfinite(value), "a valid text has a finite value");

    long double padded = 0;
    Require(kx70::TryTextToExtended(" " + std::string(text) + " ", separator, padded) && SameValue(padded, value),
            "blanks around a number change nothing");

    long double reread = 0;
    // Tries the grammar on text the standard library writes, which may carry an exponent, and
    // compares with the value read first.
    const std::string formatted = Formatted(value, separator);
    Require(kx70::TryTextToExtended(formatted, separator, reread) && SameValue(reread, value),
            "a formatted value reads back as itself");

    CheckNarrowing(value);
    return 0;
}
