#pragma once
// The shapes of request that the endpoint refuses before it looks at the route, because a
// proxy in front of it may read them otherwise: the same bytes must mean one request, and one
// path, to everyone.
//   - A NUL in the request target, as a byte or as %00: the path would be cut at it.
//   - More than one Content-Length: a proxy that takes the last one sees another request.
//   - A Content-Length or Transfer-Encoding on GET or HEAD: nothing here takes a body, and a
//     body left unread would be read as the next request.
//   - Any method but GET and HEAD (CONNECT and OPTIONS * too): 405.
// The endpoint closes the connection after each of these answers.
#include <optional>
#include <string_view>

namespace kx70 {

struct RequestShape {
    std::string_view method;
    std::string_view target;    // as sent, before any decoding, up to the first NUL
    bool targetCut = false;     // a NUL byte ends target before the request line's end
    int contentLengths = 0;     // Content-Length headers
    bool transferEncoding = false;
};

struct ShapeRefusal {
    unsigned status;        // 400 or 405
    std::string_view text;  // the answer's body
};

std::optional<ShapeRefusal> RefusedShape(const RequestShape& request);

}  // namespace kx70
