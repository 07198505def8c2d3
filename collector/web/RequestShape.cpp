/*
 * Tests a request's shape against the refusals in turn and returns the first that fits, so a POST
 * with two Content-Length headers gets 400, not 405.
 */
#include "collector/web/RequestShape.h"

namespace kx70 {

std::optional<ShapeRefusal> RefusedShape(const RequestShape& request) {
    if (request.targetCut || request.target.find("%00") != std::string_view::npos)
        return ShapeRefusal{400, "a NUL in the request target\n"};
    if (request.contentLengths > 1) return ShapeRefusal{400, "more than one Content-Length\n"};
    if (request.method != "GET" && request.method != "HEAD") return ShapeRefusal{405, "only GET and HEAD\n"};
    // The header's presence counts, not its value: "Content-Length: 0" is refused too.
    if (request.contentLengths > 0 || request.transferEncoding)
        return ShapeRefusal{400, "GET and HEAD take no body, nor a length of one\n"};
    return std::nullopt;
}

}  // namespace kx70
