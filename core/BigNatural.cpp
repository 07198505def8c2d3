/*
 * Does exact whole-number arithmetic on 32-bit limbs, lowest first, with 64-bit intermediates to
 * catch carries. Limbs at and above size_ hold no meaningful value, so an operation writes a limb
 * before it counts it in. Operations that can leave a zero on top finish with Trim, because the
 * size, bit length and division all rely on a nonzero top limb. Growth past the fixed capacity
 * throws std::length_error.
 */
#include "core/BigNatural.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <vector>

namespace kx70 {

namespace {

constexpr std::uint64_t kLimbBase = std::uint64_t{1} << 32;
constexpr std::uint32_t kFivePower13 = 1220703125;  // the largest power of five in one limb

std::uint32_t Low(std::uint64_t value) { return static_cast<std::uint32_t>(value); }
std::uint32_t High(std::uint64_t value) { return static_cast<std::uint32_t>(value >> 32); }

// Checks against kBigNaturalLimbs, one less than the array holds, so that DivideInto finds its
// extra dividend limb free even at full length.
void RequireRoom(std::size_t limbs) {
    if (limbs > kBigNaturalLimbs) throw std::length_error("number too long for exact conversion");
}

}  // namespace

BigNatural::BigNatural(std::uint32_t value) {
    limbs_[0] = value;
    size_ = value != 0 ? 1 : 0;
}

BigNatural::BigNatural(const BigNatural& other) : size_(other.size_) {
    std::copy_n(other.limbs_.begin(), size_, limbs_.begin());
}

BigNatural& BigNatural::operator=(const BigNatural& other) {
    size_ = other.size_;
    std::copy_n(other.limbs_.begin(), size_, limbs_.begin());
    return *this;
}

// For 2^32 the limbs are 0 and 1, giving 32 + 1 = 33.
std::size_t BigNatural::BitLength() const {
    if (size_ == 0) return 0;
    return (size_ - 1) * 32 + static_cast<std::size_t>(std::bit_width(limbs_[size_ - 1]));
}

// Gathers up to three limbs. Bits(20, 16) takes 12 bits from limb 0, puts limb 1 above them and
// masks the surplus off, keeping 4 of its bits. A count of 64 skips the mask, as shifting by 64 is
// undefined.
std::uint64_t BigNatural::Bits(std::size_t from, std::size_t count) const {
    std::uint64_t result = 0;
    std::size_t taken = 0;
    std::size_t limb = from / 32;
    std::size_t offset = from % 32;
    while (taken < count && limb < size_) {
        result |= static_cast<std::uint64_t>(limbs_[limb] >> offset) << taken;
        taken += 32 - offset;
        offset = 0;
        ++limb;
    }
    return count < 64 ? result & ((std::uint64_t{1} << count) - 1) : result;
}

// Position 70 tests limbs 0 and 1 whole, then the low 6 bits of limb 2.
bool BigNatural::AnyBitBelow(std::size_t position) const {
    const std::size_t whole = std::min(position / 32, size_);
    for (std::size_t i = 0; i < whole; ++i) {
        if (limbs_[i] != 0) return true;
    }
    const std::size_t rest = position % 32;
    return whole < size_ && rest != 0 && (limbs_[whole] & ((std::uint32_t{1} << rest) - 1)) != 0;
}

// Limb * factor + carry always fits 64 bits, so the number grows by at most one limb. Zero has no
// limbs to loop over, and the addend alone becomes the first.
void BigNatural::MultiplyAdd(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::size_t i = 0; i < size_; ++i) {
        const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
        limbs_[i] = Low(product);
        carry = High(product);
    }
    if (carry != 0) {
        RequireRoom(size_ + 1);
        limbs_[size_++] = Low(carry);
    }
    Trim();
}

// Exponent 30 takes two steps of 5^13 and one of 5^4 = 625.
void BigNatural::MultiplyByPowerOfFive(std::size_t exponent) {
    for (; exponent >= 13; exponent -= 13) MultiplyAdd(kFivePower13, 0);
    std::uint32_t rest = 1;
    for (; exponent > 0; --exponent) rest *= 5;
    if (rest != 1) MultiplyAdd(rest, 0);
}

void BigNatural::Multiply(const BigNatural& factor) {
    if (size_ == 0 || factor.size_ == 0) {
        size_ = 0;
        return;
    }
    RequireRoom(size_ + factor.size_);
    // A separate buffer, since limbs_ is still being read while the product forms; this also lets
    // a number be multiplied by itself.
    std::array<std::uint32_t, kBigNaturalLimbs> product;
    std::fill_n(product.begin(), size_ + factor.size_, 0);
    for (std::size_t i = 0; i < size_; ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < factor.size_; ++j) {
            // Even with every term at its largest the sum is exactly 2^64 - 1, so it can't
            // overflow.
            const std::uint64_t sum = std::uint64_t{limbs_[i]} * factor.limbs_[j] + product[i + j] + carry;
            product[i + j] = Low(sum);
            carry = High(sum);
        }
        product[i + factor.size_] = Low(carry);
    }
    size_ += factor.size_;
    std::copy_n(product.begin(), size_, limbs_.begin());
    Trim();
}

BigNatural BigNatural::PowerOfFive(std::size_t exponent) {
    // Every 512th power, made once on first use: the rest of the way takes at most 40 small steps.
    constexpr std::size_t kStride = 512;
    static const std::vector<BigNatural> powers = [] {
        std::vector<BigNatural> table(kLargestPowerOfFive / kStride + 1, BigNatural(1));
        for (std::size_t i = 1; i < table.size(); ++i) {
            table[i] = table[i - 1];
            table[i].MultiplyByPowerOfFive(kStride);
        }
        return table;
    }();
    // Also bounds the table index: 16800 / 512 = 32, the last entry. 5^1300 starts from entry 2
    // and multiplies by 5^276.
    if (exponent > kLargestPowerOfFive) throw std::length_error("power of five too large for exact conversion");
    BigNatural power(1);
    if (exponent >= kStride) power = powers[exponent / kStride];
    power.MultiplyByPowerOfFive(exponent % kStride);
    return power;
}

void BigNatural::ShiftLeft(std::size_t bits) {
    if (size_ == 0) return;
    const std::size_t limbShift = bits / 32;
    const unsigned bitShift = bits % 32;
    const std::size_t newSize = size_ + limbShift + 1;
    RequireRoom(newSize);
    limbs_[newSize - 1] = 0;
    // From the top down, so each limb is read before it is overwritten. The 64-bit shift gives a
    // high half of 0 when bitShift is 0, with no special case. Shifting 1 by 40 puts 256 in limb
    // 1.
    for (std::size_t i = size_; i-- > 0;) {
        const std::uint64_t wide = std::uint64_t{limbs_[i]} << bitShift;
        limbs_[i + limbShift + 1] |= High(wide);
        limbs_[i + limbShift] = Low(wide);
    }
    for (std::size_t i = 0; i < limbShift; ++i) limbs_[i] = 0;
    size_ = newSize;
    Trim();
}

bool BigNatural::DivideBySmall(std::uint32_t divisor, BigNatural& quotient) {
    std::uint64_t remainder = 0;
    for (std::size_t i = size_; i-- > 0;) {
        // The remainder stays below the divisor, so each quotient digit fits one limb.
        const std::uint64_t current = (remainder << 32) | limbs_[i];
        quotient.limbs_[i] = Low(current / divisor);
        remainder = current % divisor;
    }
    quotient.size_ = size_;
    quotient.Trim();
    return remainder != 0;
}

// Long division by limbs (Knuth, The Art of Computer Programming, vol. 2, 4.3.1, algorithm D).
bool BigNatural::DivideInto(BigNatural& divisor, BigNatural& quotient) {
    const std::size_t n = divisor.size_;
    // The general loop reads the divisor's second limb from the top, v[n - 2], so one limb needs
    // its own path.
    if (n == 1) return DivideBySmall(divisor.limbs_[0], quotient);
    if (size_ < n) {
        quotient = BigNatural();
        return !IsZero();
    }
    const std::size_t m = size_ - n;
    // Normalise so that the divisor's top limb has its top bit set; the dividend gains a limb.
    const int shift = std::countl_zero(divisor.limbs_[n - 1]);
    std::uint32_t* const v = divisor.limbs_.data();
    std::uint32_t* const u = limbs_.data();
    // A shift of 0 is kept apart because 32 - shift would then be an undefined shift by 32.
    // Scaling both numbers alike leaves the quotient unchanged.
    if (shift != 0) {
        for (std::size_t i = n - 1; i > 0; --i) v[i] = (v[i] << shift) | (v[i - 1] >> (32 - shift));
        v[0] <<= shift;
        u[size_] = u[size_ - 1] >> (32 - shift);
        for (std::size_t i = size_ - 1; i > 0; --i) u[i] = (u[i] << shift) | (u[i - 1] >> (32 - shift));
        u[0] <<= shift;
    } else {
        u[size_] = 0;
    }
    for (std::size_t j = m + 1; j-- > 0;) {
        const std::uint64_t top = (std::uint64_t{u[j + n]} << 32) | u[j + n - 1];
        std::uint64_t estimate = top / v[n - 1];
        std::uint64_t rest = top % v[n - 1];
        // The second divisor limb corrects the estimate until it is at most one too large. Once
        // rest reaches 2^32 the test can't hold any more, and rest << 32 would overflow.
        while (estimate >= kLimbBase || estimate * v[n - 2] > ((rest << 32) | u[j + n - 2])) {
            --estimate;
            rest += v[n - 1];
            if (rest >= kLimbBase) break;
        }
        // Subtract estimate * divisor from the running remainder.
        std::int64_t borrow = 0;
        std::int64_t difference = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t product = estimate * v[i];
            difference = static_cast<std::int64_t>(u[i + j]) - borrow - static_cast<std::int64_t>(Low(product));
            u[i + j] = Low(static_cast<std::uint64_t>(difference));
            // A negative difference shifts down to a negative number, which adds to the borrow: 0
            // - 1 stores 0xffffffff and borrows one more from the next limb.
            borrow = static_cast<std::int64_t>(High(product)) - (difference >> 32);
        }
        difference = static_cast<std::int64_t>(u[j + n]) - borrow;
        u[j + n] = Low(static_cast<std::uint64_t>(difference));
        if (difference < 0) {
            // The estimate was one too large: add the divisor back.
            --estimate;
            std::uint64_t carry = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t sum = std::uint64_t{u[i + j]} + v[i] + carry;
                u[i + j] = Low(sum);
                carry = High(sum);
            }
            // The carry cancels the borrow left in the top limb, wrapping modulo 2^32.
            u[j + n] += Low(carry);
        }
        quotient.limbs_[j] = Low(estimate);
    }
    quotient.size_ = m + 1;
    quotient.Trim();
    // The remainder is left in the low n limbs, still scaled by the shift, which doesn't matter
    // for a test against zero.
    for (std::size_t i = 0; i < n; ++i) {
        if (u[i] != 0) return true;
    }
    return false;
}

void BigNatural::Trim() {
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
}

}  // namespace kx70
