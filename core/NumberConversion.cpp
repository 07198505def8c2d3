#include "core/NumberConversion.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <string>

#include "platform/Errors.h"

namespace kx70 {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Walks a text along the number grammar.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ == text_.size(); }

    bool Take(char c) {
        if (AtEnd() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    bool TakeText(std::string_view piece) {
        if (piece.empty() || text_.substr(pos_).substr(0, piece.size()) != piece) return false;
        pos_ += piece.size();
        return true;
    }

    // Returns the sign taken, or nothing.
    std::optional<char> TakeSign() {
        if (Take('+')) return '+';
        if (Take('-')) return '-';
        return std::nullopt;
    }

    std::string_view TakeDigits() {
        const std::size_t start = pos_;
        while (!AtEnd() && IsDigit(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }

    void SkipSpaces() {
        while (Take(' ')) {
        }
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The text in the form strtold reads, or nothing when the text breaks the grammar.
// strtold would read '.', '2E' and '.E3' differently, hence every part is spelt out.
std::optional<std::string> ToCForm(std::string_view text, std::string_view decimalSeparator) {
    Cursor cursor(text);
    cursor.SkipSpaces();
    std::string cForm;
    if (const auto sign = cursor.TakeSign()) cForm += *sign;
    const std::string_view integerDigits = cursor.TakeDigits();
    const bool hasSeparator = cursor.TakeText(decimalSeparator);
    const std::string_view fractionDigits = hasSeparator ? cursor.TakeDigits() : std::string_view();
    if (integerDigits.empty() && fractionDigits.empty() && !hasSeparator) return std::nullopt;
    cForm += integerDigits.empty() ? std::string_view("0") : integerDigits;
    cForm += '.';
    cForm += fractionDigits.empty() ? std::string_view("0") : fractionDigits;
    if (cursor.Take('E') || cursor.Take('e')) {
        const auto exponentSign = cursor.TakeSign();
        const std::string_view exponentDigits = cursor.TakeDigits();
        if (!exponentDigits.empty()) {
            cForm += 'e';
            if (exponentSign) cForm += *exponentSign;
            cForm += exponentDigits;
        }
    }
    cursor.SkipSpaces();
    if (!cursor.AtEnd()) return std::nullopt;
    return cForm;
}

// The C locale, whatever locale the process runs in.
locale_t CLocale() {
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return cLocale;
}

}  // namespace

bool TryTextToExtended(std::string_view text, std::string_view decimalSeparator, long double& value) {
    const std::optional<std::string> cForm = ToCForm(text, decimalSeparator);
    if (!cForm) return false;
    char* end = nullptr;
    errno = 0;
    const long double result = ::strtold_l(cForm->c_str(), &end, CLocale());
    const bool overflow = errno == ERANGE && std::isinf(result);
    if (overflow || end != cForm->c_str() + cForm->size()) return false;
    value = result;
    return true;
}

long double TextToExtended(std::string_view text, std::string_view decimalSeparator) {
    long double value = 0;
    if (!TryTextToExtended(text, decimalSeparator, value)) throw EConvertError::InvalidFloat(text);
    return value;
}

float ExtendedToSingle(long double value) {
    // Halfway between FLT_MAX and 2^128: from here on the nearest single is infinite.
    // FLT_MAX's last bit is worth 2^104, so half of it is 2^103.
    constexpr long double kOverflowThreshold = static_cast<long double>(FLT_MAX) + 0x1p103L;
    if (std::fabs(value) >= kOverflowThreshold) throw EOverflow();
    return static_cast<float>(value);
}

}  // namespace kx70
