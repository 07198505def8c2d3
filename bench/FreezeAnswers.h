#pragma once
// What a unit may send that once froze the window: header floods and large documents,
// each the answer to one read. Used by kx70_resources freeze.
#include <string>
#include <vector>

#include "support/ScriptedHttpServer.h"

namespace kx70::bench {

// Every case's name: the floods, then the documents.
std::vector<std::string> FreezeCaseNames();

// The answer of the case so named; std::invalid_argument for another name.
testing::ScriptedAnswer FreezeAnswer(const std::string& name);

}  // namespace kx70::bench
