#pragma once
// Where the metrics side gets kx70d's state: a call that may come from any thread and
// returns the latest finished snapshot, never one being changed.
#include <functional>
#include <memory>

#include "collector/model/CollectorSnapshot.h"

namespace kx70 {

using SnapshotSource = std::function<std::shared_ptr<const CollectorSnapshot>()>;

}  // namespace kx70
