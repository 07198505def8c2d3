/*
 * Decides whether a page may join those waiting, and in which encoding its bytes leave.
 */
#include "collector/web/AnswerBytes.h"

#include "collector/web/GzipEncoding.h"

namespace kx70 {

bool PendingAnswerBudget::Take(std::size_t size) {
    // Added first and judged after, so no lock is needed: with a limit of 100 and 80 waiting, 30
    // more is refused and taken back.
    const std::size_t before = waiting_.fetch_add(size);
    if (before == 0 || before + size <= limit_) return true;
    waiting_.fetch_sub(size);
    return false;
}

void PendingAnswerBudget::Release(std::size_t size) { waiting_.fetch_sub(size); }

PageBytes PageBytesFor(RouteAnswer& answer, bool clientTakesGzip) {
    if (!clientTakesGzip) return {std::move(answer.body), false};
    if (answer.gzipped) return {*answer.gzipped, true};
    if (answer.body.empty()) return {{}, false};  // a 304, say: gzip would add a body to none
    return {GzipFast(answer.body), true};
}

}  // namespace kx70
