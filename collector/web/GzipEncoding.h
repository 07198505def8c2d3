#pragma once
// gzip for the endpoint's pages: whether a request's Accept-Encoding lets us send it, and the
// compression itself. Pure, so any thread may call them.
#include <string>
#include <string_view>

namespace kx70 {

// True when the Accept-Encoding header value accepts gzip: "gzip" (or "x-gzip") listed with a
// weight above zero, or, when gzip is not named, "*" with a weight above zero. "gzip;q=0"
// refuses it; an entry whose weight cannot be read counts as not there.
bool AcceptsGzip(std::string_view acceptEncoding);

// The bytes as a gzip stream at zlib's fastest level: a page of metrics shrinks about
// 15-fold in about the time it takes to render it.
std::string GzipFast(std::string_view bytes);

}  // namespace kx70
