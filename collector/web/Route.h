#pragma once
// What a route of the endpoint is: a request in, an answer out, at once or later. The route
// table (MetricsServer) holds routes of both kinds, and its users (the dashboard, /probe)
// build them against this header alone, without the HTTP library.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collector/model/CollectorSnapshot.h"

namespace kx70 {

// What a route answers: a status, a content type and a body, whole (gzipped when the request
// accepts it) or produced in pieces, with headers of its own.
struct RouteAnswer {
    unsigned status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // body gzipped already, sent in its place to a client that takes gzip: an answer many
    // clients ask for is compressed once.
    std::shared_ptr<const std::string> gzipped;
    // When set, the body instead, made as the client takes it: each call appends the next piece
    // to out and returns whether more follow. It goes out chunked and not gzipped, and is called
    // on the server's threads, so each piece must come quickly.
    std::function<bool(std::string& out)> pieces;
};

// What a route is given: the path asked for, the snapshot of this moment (no units before the
// first), whether the collector has handed one out yet, and the request's query parameters and
// headers by name (nothing when not given). Valid only while the route is called.
struct RouteRequest {
    std::string_view path;
    const CollectorSnapshot& snapshot;
    bool published;
    std::function<std::optional<std::string_view>(const char* name)> parameter;
    std::function<std::optional<std::string_view>(const char* name)> header;
};

using Route = std::function<RouteAnswer(const RouteRequest&)>;

// Where a route that answers later sends its answer: once, from any thread; a second answer
// is dropped.
using AnswerLater = std::function<void(RouteAnswer answer)>;

// A route that answers later, when something on another thread is done (/probe: a read on
// the collector's thread). Its connection waits suspended meanwhile, so no server thread
// waits; the route must answer in the end, and a request still waiting when the server stops
// is answered 503 in its place.
using DeferredRoute = std::function<void(const RouteRequest&, AnswerLater answer)>;

}  // namespace kx70
