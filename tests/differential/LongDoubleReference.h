#pragma once
// The conversion as the C library and the x87 unit do it with long double: the reference
// the program's own conversion must match bit for bit. x86 only.
#include <string>

#include "NumberCases.h"

namespace kx70::differential {

std::string ReferenceResult(const NumberCase& numberCase);

}  // namespace kx70::differential
