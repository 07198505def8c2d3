#pragma once
// Pages the endpoint serves beside its own: a request goes to the routes given, and an answer
// from them is sent as they made it. The endpoint keeps what it does for every page (TLS,
// basic auth, GET and HEAD only, the connection limits).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kx70 {

struct WebRequest {
    std::string_view path;
    // A query parameter or a request header by name; nothing when not given.
    std::function<std::optional<std::string_view>(const char* name)> parameter;
    std::function<std::optional<std::string_view>(const char* name)> header;
};

struct WebAnswer {
    unsigned status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // body gzipped already, sent in its place to a client that takes gzip: an answer many
    // clients ask for is compressed once.
    std::shared_ptr<const std::string> gzipped;
    // An answer of any length, made a piece at a time as the client takes it: each call gives
    // the next piece, an empty one at the end. Set, it stands for body.
    std::function<std::string()> stream;
};

// Nothing when the path is not one of the routes.
using WebRoutes = std::function<std::optional<WebAnswer>(const WebRequest&)>;

}  // namespace kx70
