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

OwnHealth OwnHealthBoard::Read() const {
    const std::lock_guard lock(mutex_);
    return health_;
}

}  // namespace kx70
