#pragma once
// The bytes an answer sends, and the bound on those still waiting for their clients. Pure:
// no HTTP library, so any thread may call it.
#include <atomic>
#include <cstddef>
#include <string>

#include "collector/web/Route.h"

namespace kx70 {

// Bytes of pages handed to the HTTP library and not yet taken by their clients, every
// connection together. A slow client holds its page until it reads it: without a bound,
// clients that ask and never read would pile up pages of a megabyte each.
class PendingAnswerBudget {
public:
    explicit PendingAnswerBudget(std::size_t limit) : limit_(limit) {}

    // Counts a page of size bytes in, unless that would go beyond the limit while another
    // page is waiting: a page alone always goes out, however large, or a scrape larger than
    // the limit could never be answered.
    [[nodiscard]] bool Take(std::size_t size);
    // A page counted in has gone, or was never handed over.
    void Release(std::size_t size);

private:
    const std::size_t limit_;
    std::atomic<std::size_t> waiting_{0};
};

// A page's bytes as they go out, and whether they are gzipped.
struct PageBytes {
    std::string bytes;
    bool gzipped = false;
};

// A whole answer's body for a client that takes gzip or not: the answer's own gzipped bytes
// when it has them and the client takes gzip, else its body, gzipped now if the client takes
// it and there is one.
PageBytes PageBytesFor(RouteAnswer& answer, bool clientTakesGzip);

}  // namespace kx70
