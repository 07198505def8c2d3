#pragma once
// Whole numbers as decimal text.
#include <cstddef>
#include <string>

namespace kx70 {

// The number in decimal, with "0" put in front until it has at least width characters.
std::string ZeroPadded(int number, std::size_t width);

}  // namespace kx70
