#pragma once
// /probe as a route of the endpoint: all of its HTTP glue. The request's target and the scrape
// timeout Prometheus sends go to the gate; the Prober's answer, which comes later from its
// thread, goes out as the route's. The endpoint suspends the connection meanwhile.
#include <string_view>

#include "collector/probe/Prober.h"
#include "collector/web/Route.h"

namespace kx70 {

inline constexpr std::string_view kProbePath = "/probe";

DeferredRoute ProbeRoute(ProbeGate gate);

}  // namespace kx70
