/*
 * One board per process keeps all health figures behind a single mutex: writers change it in place
 * under the lock, and readers get a copy that later changes can't touch.
 */
#include "collector/model/OwnHealth.h"

namespace kx70 {

OwnHealthBoard& OwnHealthBoard::Process() {
    static OwnHealthBoard board;
    return board;
}

void OwnHealthBoard::CountProbe(ProbeOutcome outcome) {
    const std::lock_guard lock(mutex_);
    ++health_.probes[static_cast<std::size_t>(outcome)];
}

void OwnHealthBoard::CountHttpAnswer(std::string_view route, unsigned status) {
    if (status < 100 || status > 599) return;
    const std::lock_guard lock(mutex_);
    auto counts = health_.httpAnswers.find(route);
    if (counts == health_.httpAnswers.end()) counts = health_.httpAnswers.emplace(std::string(route), StatusClassCounts{}).first;
    // Status 404 gives 404 / 100 - 1 = 3, the 4xx entry.
    ++counts->second[status / 100 - 1];
}

OwnHealth OwnHealthBoard::Read() const {
    const std::lock_guard lock(mutex_);
    return health_;
}

}  // namespace kx70
