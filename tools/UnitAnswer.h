#pragma once
// How the simulated unit answers one request.
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/UnitOptions.h"

namespace kx70::unit {

struct UnitAnswer {
    int status = 200;
    std::string contentType;
    std::string body;
};

// requestNumber counts every request from 1. Only "/temper.xml" has a document; --fail-every
// turns every Nth request into a 500, and --status answers its code with a small page. The
// document's values follow the curves of the unit's address and port.
UnitAnswer AnswerRequest(const UnitOptions& options, std::uint64_t requestNumber, std::string_view path,
                         double secondsSinceEpoch);

}  // namespace kx70::unit
