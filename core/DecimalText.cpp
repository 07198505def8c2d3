/*
 * Zeros go on the left; a text already width characters or longer stays whole.
 */
#include "core/DecimalText.h"

namespace kx70 {

std::string ZeroPadded(int number, std::size_t width) {
    std::string text = std::to_string(number);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

}  // namespace kx70
