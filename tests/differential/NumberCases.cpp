#include "NumberCases.h"

#include <array>
#include <stdexcept>

#include "ExactDecimal.h"

namespace kx70::differential {

namespace {

constexpr std::array<std::string_view, 3> kSeparators = {".", ",", "\xd9\xab"};

}  // namespace

// splitmix64: simple, and the same on every processor.
std::uint64_t NumberCaseGenerator::Random() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

std::string_view NumberCaseGenerator::AnySeparator() { return kSeparators[Below(kSeparators.size())]; }

NumberCase NumberCaseGenerator::Next() {
    separator_ = Chance(80) ? kSeparators[0] : AnySeparator();
    const std::uint64_t kind = Below(100);
    if (kind < 10) return GrammarCorner();
    if (kind < 35) return NearSingleTurn();
    if (kind < 60) return NearExtendedTurn();
    if (kind < 70) return NearRangeEdge();
    return RandomDigits();
}

NumberCase NumberCaseGenerator::GrammarCorner() {
    static constexpr std::array<std::string_view, 20> kPieces = {
        " ", " ", "+", "-", "0", "1", "9", "00", "123", ".", ",", "\xd9\xab", "E", "e", "E+", "e-",
        "\t", std::string_view("\0", 1), "x", "5000"};
    std::string text;
    const std::uint64_t pieces = 1 + Below(7);
    for (std::uint64_t i = 0; i < pieces; ++i) text += kPieces[Below(kPieces.size())];
    return NumberCase{text, AnySeparator()};
}

// Halfway between two neighbouring singles, or one of them, anywhere in the single range.
NumberCase NumberCaseGenerator::NearSingleTurn() {
    const std::uint64_t bits = Below(0x7f80'0000);  // finite, positive
    const std::uint64_t fraction = bits & 0x7f'ffff;
    const int biased = static_cast<int>(bits >> 23);
    const std::uint64_t significand = biased == 0 ? fraction : fraction | 0x80'0000;
    const int exponent = (biased == 0 ? 1 : biased) - 127 - 23;
    if (significand == 0) return NumberCase{"0", separator_};
    const std::uint64_t point = Chance(70) ? 2 * significand + 1 : 2 * significand;
    return NumberCase{NearValue(0, point, exponent - 1), separator_};
}

// Beside a halfway point of singles, by a few halves of the extended last bit: where
// rounding to extended first and then to single differs from rounding once.
NumberCase NumberCaseGenerator::NearExtendedTurn() {
    const std::uint64_t fraction = Below(0x80'0000);
    const int exponent = static_cast<int>(Below(254)) - 126 - 23;  // of the single's last bit
    const std::uint64_t midpoint = 2 * (fraction | 0x80'0000) + 1;  // in halves of the single's last bit
    // In halves of the extended last bit, 2^40 of them to one half of the single's last bit.
    const std::int64_t offset = static_cast<std::int64_t>(Below(9)) - 4;
    const std::uint64_t low = (midpoint << 40) + static_cast<std::uint64_t>(offset);
    const std::uint64_t high = midpoint >> 24;
    return NumberCase{NearValue(high, low, exponent - 41), separator_};
}

// The largest extended values and the overflow point, the smallest normals and denormals.
NumberCase NumberCaseGenerator::NearRangeEdge() {
    const std::uint64_t kind = Below(6);
    const std::uint64_t near = Below(4);
    if (kind == 0) return NumberCase{NearValue(1, ~std::uint64_t{0} - near, 16383 - 64), separator_};  // top halves
    if (kind == 1) return NumberCase{NearValue(0, ~std::uint64_t{0} - near, 16383 - 63), separator_};
    if (kind == 2) return NumberCase{NearValue(0, (std::uint64_t{1} << 63) + near, -16382 - 63), separator_};
    if (kind == 3) return NumberCase{NearValue(0, 2 * Below(std::uint64_t{1} << 20) + 1, -16446), separator_};
    if (kind == 4) return NumberCase{NearValue(0, 1 + near, -16446), separator_};  // half the smallest denormal
    // Decimal exponents at the range's ends, short digits.
    const std::int64_t pointExponent = Chance(50) ? 4932 - static_cast<std::int64_t>(Below(3))
                                                  : -4951 + static_cast<std::int64_t>(Below(5)) - 1;
    return NumberCase{Written(std::to_string(1 + Below(999'999)), pointExponent, separator_), separator_};
}

NumberCase NumberCaseGenerator::RandomDigits() {
    std::string digits;
    const std::uint64_t length = 1 + Below(Chance(90) ? 20 : 60);
    for (std::uint64_t i = 0; i < length; ++i) digits += static_cast<char>('0' + Below(10));
    if (digits[0] == '0') digits[0] = '1';
    const std::int64_t pointExponent = Chance(70) ? static_cast<std::int64_t>(Below(81)) - 40
                                                  : static_cast<std::int64_t>(Below(10'001)) - 5000;
    return NumberCase{Written(digits, pointExponent, separator_), separator_};
}

std::string NumberCaseGenerator::NearValue(std::uint64_t high, std::uint64_t low, int exponent) {
    DecimalDigits exact = ExactDecimal(high, low, exponent);
    // Thousands of digits are rare in practice and slow to read: keep few of them.
    constexpr std::size_t kLongDigits = 200;
    if (exact.digits.size() > kLongDigits && !Chance(1)) exact.digits.resize(1 + Below(40));
    const std::uint64_t variant = Below(4);
    if (variant == 1 && exact.digits.size() > 1) {
        exact.digits.resize(1 + Below(exact.digits.size() - 1));  // just below
    } else if (variant == 2) {
        exact.digits += std::string(Below(4), '0') + "1";  // just above
    } else if (variant == 3 && exact.digits.size() > 1) {
        exact.digits.resize(1 + Below(exact.digits.size() - 1));  // below, then a unit up
        for (std::size_t i = exact.digits.size(); i-- > 0;) {
            if (exact.digits[i] != '9') {
                ++exact.digits[i];
                break;
            }
            exact.digits[i] = '0';
        }
    }
    return Written(exact.digits, exact.pointExponent, separator_);
}

// The digits as a text: scientific or plain, with a sign and blanks now and then.
std::string NumberCaseGenerator::Written(std::string digits, std::int64_t pointExponent, std::string_view separator) {
    std::string text = Chance(10) ? " " : "";
    if (Chance(30)) text += '-';
    else if (Chance(5)) text += '+';
    const bool plain = pointExponent > -30 && pointExponent < 30 && Chance(50);
    if (plain) {
        if (pointExponent < 0) {
            text += std::string("0") + std::string(separator) + std::string(static_cast<std::size_t>(-pointExponent - 1), '0') + digits;
        } else {
            const auto integerDigits = static_cast<std::size_t>(pointExponent + 1);
            if (digits.size() < integerDigits) digits.append(integerDigits - digits.size(), '0');
            text += digits.substr(0, integerDigits);
            if (digits.size() > integerDigits) text += std::string(separator) + digits.substr(integerDigits);
        }
    } else {
        const char exponentLetter = Chance(50) ? 'E' : 'e';
        const std::uint64_t form = Below(10);
        if (form < 7) {  // d.ddd E x
            text += digits.substr(0, 1);
            if (digits.size() > 1 || Chance(10)) text += std::string(separator) + digits.substr(1);
            text += exponentLetter + std::to_string(pointExponent);
        } else if (form < 9) {  // 0.00ddd E x: zeros before the digits
            const std::uint64_t zeros = Below(4);
            text += "0" + std::string(separator) + std::string(zeros, '0') + digits;
            text += exponentLetter + std::to_string(pointExponent + static_cast<std::int64_t>(zeros) + 1);
        } else {  // dddd E x: no separator
            text += digits + exponentLetter;
            text += std::to_string(pointExponent - static_cast<std::int64_t>(digits.size()) + 1);
        }
    }
    if (Chance(10)) text += ' ';
    return text;
}

std::string CaseLine(const NumberCase& numberCase) {
    std::size_t separatorIndex = 0;
    while (kSeparators[separatorIndex] != numberCase.separator) ++separatorIndex;
    std::string line = std::to_string(separatorIndex) + ' ';
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : numberCase.text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > ' ' && byte <= '~' && byte != '\\') {
            line += c;
        } else {
            line += "\\x";
            line += kHex[byte >> 4];
            line += kHex[byte & 15];
        }
    }
    return line;
}

NumberCase ParseCaseLine(std::string_view line) {
    if (line.size() < 2 || line[0] < '0' || line[0] > '2' || line[1] != ' ') throw std::invalid_argument("bad case line");
    NumberCase numberCase{"", kSeparators[static_cast<std::size_t>(line[0] - '0')]};
    for (std::size_t i = 2; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 3 < line.size() && line[i + 1] == 'x') {
            numberCase.text += static_cast<char>(std::stoi(std::string(line.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            numberCase.text += line[i];
        }
    }
    return numberCase;
}

}  // namespace kx70::differential
