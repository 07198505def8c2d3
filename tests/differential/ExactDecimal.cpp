/*
 * Expands a binary integer times a power of two into exact decimal digits, using whole numbers
 * held in chunks of nine digits. The 128-bit input is built up in 32-bit pieces, then multiplied
 * by a power of 2, or of 5 when the exponent is negative. Digits prints the product, and the
 * decimal point is placed before trailing zeros are dropped.
 */
#include "ExactDecimal.h"

#include <map>
#include <stdexcept>
#include <vector>

namespace kx70::differential {

namespace {

constexpr std::uint32_t kBase = 1'000'000'000;

// A whole number in base 10^9, lowest chunk first.
using Chunks = std::vector<std::uint32_t>;

// Works in place. A chunk below 10^9 times a 32-bit factor plus the carry stays below 2^64, so no
// step overflows.
void MultiplyAdd(Chunks& number, std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& chunk : number) {
        const std::uint64_t product = std::uint64_t{chunk} * factor + carry;
        chunk = static_cast<std::uint32_t>(product % kBase);
        carry = product / kBase;
    }
    while (carry != 0) {
        number.push_back(static_cast<std::uint32_t>(carry % kBase));
        carry /= kBase;
    }
}

// Long multiplication. Leading zero chunks are removed, so a product of zero comes back empty.
Chunks Multiply(const Chunks& a, const Chunks& b) {
    std::vector<std::uint64_t> wide(a.size() + b.size() + 1, 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            const std::uint64_t sum = wide[i + j] + std::uint64_t{a[i]} * b[j] + carry;
            wide[i + j] = sum % kBase;
            carry = sum / kBase;
        }
        for (std::size_t k = i + b.size(); carry != 0; ++k) {
            const std::uint64_t sum = wide[k] + carry;
            wide[k] = sum % kBase;
            carry = sum / kBase;
        }
    }
    Chunks product(wide.begin(), wide.end());
    while (!product.empty() && product.back() == 0) product.pop_back();
    return product;
}

// 2^exponent or 5^exponent, remembered: the same few large powers come back often.
const Chunks& Power(std::uint32_t base, int exponent) {
    static std::map<std::pair<std::uint32_t, int>, Chunks> cache;
    // The exponent must not be negative. A std::map keeps its elements in place, so returned
    // references survive later insertions.
    auto [it, added] = cache.try_emplace({base, exponent}, Chunks{1});
    if (added) {
        const std::uint32_t step = base == 2 ? 1u << 29 : 1220703125u;  // 2^29, 5^13
        const int stepExponent = base == 2 ? 29 : 13;
        int left = exponent;
        for (; left >= stepExponent; left -= stepExponent) MultiplyAdd(it->second, step, 0);
        std::uint32_t rest = 1;
        // Fewer than 29 twos or 13 fives are left, so the product fits in 32 bits.
        for (; left > 0; --left) rest *= base;
        MultiplyAdd(it->second, rest, 0);
    }
    return it->second;
}

// Needs at least one chunk. Lower chunks are padded to nine digits: {5, 1} reads "1000000005".
std::string Digits(const Chunks& number) {
    std::string text = std::to_string(number.back());
    for (std::size_t i = number.size() - 1; i-- > 0;) {
        const std::string chunk = std::to_string(number[i]);
        text += std::string(9 - chunk.size(), '0') + chunk;
    }
    return text;
}

}  // namespace

DecimalDigits ExactDecimal(std::uint64_t high, std::uint64_t low, int exponent) {
    if (high == 0 && low == 0) throw std::invalid_argument("zero has no significant digits");
    Chunks number{0};
    MultiplyAdd(number, 1, static_cast<std::uint32_t>(high >> 32));
    // A factor of 2^32 does not fit in 32 bits, so each shift is two multiplications by 2^16.
    MultiplyAdd(number, 1u << 16, 0);
    MultiplyAdd(number, 1u << 16, static_cast<std::uint32_t>(high));
    for (const int shift : {32, 0}) {
        MultiplyAdd(number, 1u << 16, 0);
        MultiplyAdd(number, 1u << 16, static_cast<std::uint32_t>(low >> shift));
    }
    while (number.size() > 1 && number.back() == 0) number.pop_back();
    // n * 2^-k = n * 5^k * 10^-k
    const Chunks scaled = exponent >= 0 ? Multiply(number, Power(2, exponent)) : Multiply(number, Power(5, -exponent));
    std::string digits = Digits(scaled);
    const std::int64_t tenExponent = exponent >= 0 ? 0 : exponent;
    // Taken before zeros are stripped, since it depends on the full length. For 3 * 2^-1 the
    // digits are "15", and -1 + 2 - 1 = 0 gives 1.5.
    const std::int64_t pointExponent = tenExponent + static_cast<std::int64_t>(digits.size()) - 1;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return DecimalDigits{digits, pointExponent};
}

}  // namespace kx70::differential
