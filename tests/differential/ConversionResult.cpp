/*
 * Turns a conversion's outcome into one line of text, so that two implementations can be compared
 * as strings, bit for bit.
 */
#include "ConversionResult.h"

#include <bit>
#include <cinttypes>
#include <cstdio>

#include "core/NumberConversion.h"
#include "platform/Errors.h"

namespace kx70::differential {

std::string ResultText(const std::optional<Extended>& value, const std::optional<float>& single) {
    if (!value) return "I";
    char text[64];
    std::snprintf(text, sizeof text, "V %c%04x%016" PRIx64 " ", value->negative ? '-' : '+', value->exponent,
                  value->significand);
    std::string result = text;
    if (!single) return result + "O";
    // The bits, unlike a decimal print, keep 0 and -0 apart: 00000000 and 80000000.
    std::snprintf(text, sizeof text, "%08" PRIx32, std::bit_cast<std::uint32_t>(*single));
    return result + text;
}

std::string ConvertedResult(const NumberCase& numberCase) {
    Extended value;
    if (!TryTextToExtended(numberCase.text, numberCase.separator, value)) return ResultText(std::nullopt, std::nullopt);
    // Only the step to single can overflow here, so the extended value is still reported, followed
    // by "O".
    try {
        return ResultText(value, ExtendedToSingle(value));
    } catch (const EOverflow&) {
        return ResultText(value, std::nullopt);
    }
}

}  // namespace kx70::differential
