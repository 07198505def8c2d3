/*
 * Adapts the gate to a deferred route: the handler passes two request values on, and the callback
 * it hands over turns the ProbeAnswer into a RouteAnswer.
 */
#include "collector/probe/ProbeRoute.h"

#include <string>
#include <utility>

namespace kx70 {

DeferredRoute ProbeRoute(ProbeGate gate) {
    // The header name is kept as a std::string because the lookup takes a C string, which a
    // string_view cannot give.
    return [gate = std::move(gate), timeoutHeader = std::string(kScrapeTimeoutHeader)](const RouteRequest& request,
                                                                                         AnswerLater answer) {
        gate.Probe(request.parameter("target"), request.header(timeoutHeader.c_str()),
                   [answer = std::move(answer)](ProbeAnswer given) {
                       RouteAnswer routed;
                       routed.status = static_cast<unsigned>(given.status);
                       routed.contentType = std::move(given.contentType);
                       routed.body = std::move(given.body);
                       answer(std::move(routed));
                   });
    };
}

}  // namespace kx70
