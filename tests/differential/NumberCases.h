#pragma once
// Number texts for comparing conversions: grammar corners, decimals at and beside the
// points where single and extended rounding turn, the edges of the extended range,
// random digits and exponents. The same seed gives the same texts.
#include <cstdint>
#include <string>
#include <string_view>

namespace kx70::differential {

struct NumberCase {
    std::string text;
    std::string_view separator;
};

class NumberCaseGenerator {
public:
    explicit NumberCaseGenerator(std::uint64_t seed) : state_(seed) {}
    NumberCase Next();

private:
    std::uint64_t Random();
    std::uint64_t Below(std::uint64_t bound) { return Random() % bound; }
    bool Chance(int percent) { return Below(100) < static_cast<std::uint64_t>(percent); }

    NumberCase GrammarCorner();
    NumberCase NearSingleTurn();
    NumberCase NearExtendedTurn();
    NumberCase NearRangeEdge();
    NumberCase RandomDigits();
    // A text near (high * 2^64 + low) * 2^exponent: exact, cut short, or nudged up.
    std::string NearValue(std::uint64_t high, std::uint64_t low, int exponent);
    std::string Written(std::string digits, std::int64_t pointExponent, std::string_view separator);
    std::string_view AnySeparator();

    std::uint64_t state_;
    std::string_view separator_ = ".";
};

// Texts as lines: the separator's index, a blank, the text with every byte outside
// '!'..'~' and the backslash written as \xHH.
std::string CaseLine(const NumberCase& numberCase);
NumberCase ParseCaseLine(std::string_view line);

}  // namespace kx70::differential
