/*
 * Splits a number's text into views of its parts, from left to right, without computing a value. A
 * Cursor step moves the position only past what it matches, so the order of calls in
 * ParseDecimalNumber is the grammar itself.
 */
#include "core/NumberGrammar.h"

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
        // An empty piece never matches; otherwise an empty separator would count as found and let
        // a text without digits pass.
        if (piece.empty() || text_.substr(pos_).substr(0, piece.size()) != piece) return false;
        pos_ += piece.size();
        return true;
    }

    // Returns whether a minus sign was taken; a plus sign is taken too.
    bool TakeNegativeSign() {
        // At most one sign goes: in '+-5' the minus stays, no digits are found and the parse
        // fails.
        if (Take('+')) return false;
        return Take('-');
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

}  // namespace

std::optional<DecimalNumber> ParseDecimalNumber(std::string_view text, std::string_view decimalSeparator) {
    Cursor cursor(text);
    cursor.SkipSpaces();
    DecimalNumber number;
    number.negative = cursor.TakeNegativeSign();
    number.integerDigits = cursor.TakeDigits();
    const bool hasSeparator = cursor.TakeText(decimalSeparator);
    if (hasSeparator) number.fractionDigits = cursor.TakeDigits();
    if (number.integerDigits.empty() && number.fractionDigits.empty() && !hasSeparator) return std::nullopt;
    if (cursor.Take('E') || cursor.Take('e')) {
        number.negativeExponent = cursor.TakeNegativeSign();
        number.exponentDigits = cursor.TakeDigits();
    }
    cursor.SkipSpaces();
    // Anything left over, such as the second separator in '1.2.3', fails the whole text.
    if (!cursor.AtEnd()) return std::nullopt;
    return number;
}

}  // namespace kx70
