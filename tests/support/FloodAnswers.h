#pragma once
// Answers of a unit that floods the window's header handling, shared by the window tests
// and the flooding unit of the real-window tests.
#include <string>
#include <string_view>

#include "support/ScriptedHttpServer.h"

namespace kx70::test {

// "10000-lines": 10,000 short header lines, then document as the body.
// "endless-lines": header lines until the client leaves.
// "endless-continue": "HTTP/1.1 100 Continue" answers until the client leaves.
// "giant-line": one header line that goes on until the client leaves (100 MB and more).
inline constexpr std::string_view kFloods[] = {"10000-lines", "endless-lines", "endless-continue", "giant-line"};

// The answer of the flood so named; std::invalid_argument for another name.
ScriptedAnswer FloodAnswer(std::string_view flood, const std::string& document);

}  // namespace kx70::test
