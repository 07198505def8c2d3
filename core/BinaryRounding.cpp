#include "core/BinaryRounding.h"

#include <algorithm>
#include <bit>

namespace kx70 {

std::optional<RoundedBinary> RoundToFormat(const ExactBinary& value, const BinaryFormat& format) {
    // Below the normal range the last bit stays where the smallest normal value has it.
    std::int64_t lastBit = std::max(value.exponent, format.minExponent) - (format.precision - 1);
    const std::int64_t cut = lastBit - (value.exponent - 63);  // bits of head that drop
    std::uint64_t kept = 0;
    bool half = false;
    bool rest = true;
    if (cut == 0) {
        kept = value.head;
        half = value.halfBit;
        rest = value.sticky;
    } else if (cut <= 64) {
        kept = cut == 64 ? 0 : value.head >> cut;
        half = ((value.head >> (cut - 1)) & 1) != 0;
        rest = (cut > 1 && (value.head << (65 - cut)) != 0) || value.halfBit || value.sticky;
    }
    if (half && (rest || (kept & 1) != 0)) {
        ++kept;
        if (kept == 0) {  // carried out of 64 bits
            kept = std::uint64_t{1} << 63;
            ++lastBit;
        } else if (format.precision < 64 && kept == std::uint64_t{1} << format.precision) {
            kept >>= 1;
            ++lastBit;
        }
    }
    if (kept != 0 && lastBit + static_cast<std::int64_t>(std::bit_width(kept)) - 1 > format.maxExponent) return std::nullopt;
    return RoundedBinary{kept, lastBit};
}

}  // namespace kx70
