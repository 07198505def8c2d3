#pragma once
// Where kx70d's outputs (the metrics, the status page, the dashboard, MQTT) get its state: a
// call that may come from any thread and returns the latest finished snapshot, never one
// being changed.
#include <functional>
#include <memory>

#include "collector/model/CollectorSnapshot.h"

namespace kx70 {

using SnapshotSource = std::function<std::shared_ptr<const CollectorSnapshot>()>;

}  // namespace kx70
