/*
 * Converts a number text with strtold_l and a cast to float, and reports it in the same format as
 * the program's conversion. The shared grammar parser decides first which texts are refused.
 */
#include "LongDoubleReference.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "ConversionResult.h"
#include "core/NumberGrammar.h"

static_assert(LDBL_MANT_DIG == 64, "the reference needs the x87 long double");

namespace kx70::differential {

namespace {

// The number in the form strtold reads.
std::string CForm(const DecimalNumber& number) {
    std::string text = number.negative ? "-" : "";
    text += number.integerDigits.empty() ? std::string_view("0") : number.integerDigits;
    text += '.';
    text += number.fractionDigits.empty() ? std::string_view("0") : number.fractionDigits;
    if (!number.exponentDigits.empty()) {
        text += number.negativeExponent ? "e-" : "e";
        text += number.exponentDigits;
    }
    return text;
}

std::optional<long double> ReferenceExtended(const NumberCase& numberCase) {
    const std::optional<DecimalNumber> number = ParseDecimalNumber(numberCase.text, numberCase.separator);
    if (!number) return std::nullopt;
    // The C locale fixes the decimal point as '.', whatever the process locale is; it is created
    // once and kept.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string text = CForm(*number);
    char* end = nullptr;
    errno = 0;
    const long double result = ::strtold_l(text.c_str(), &end, cLocale);
    // Underflow may also set ERANGE, but its tiny or zero result is kept; only infinity is
    // refused.
    if ((errno == ERANGE && std::isinf(result)) || end != text.c_str() + text.size()) return std::nullopt;
    return result;
}

std::optional<float> ReferenceSingle(long double value) {
    // FLT_MAX is 2^128 - 2^104, and 2^103 is half its last bit. That midpoint already rounds up to
    // 2^128, hence >= below.
    constexpr long double kOverflowThreshold = static_cast<long double>(FLT_MAX) + 0x1p103L;
    if (std::fabs(value) >= kOverflowThreshold) return std::nullopt;
    return static_cast<float>(value);
}

}  // namespace

std::string ReferenceResult(const NumberCase& numberCase) {
    const std::optional<long double> value = ReferenceExtended(numberCase);
    if (!value) return ResultText(std::nullopt, std::nullopt);
    return ResultText(Extended(*value), ReferenceSingle(*value));
}

}  // namespace kx70::differential
