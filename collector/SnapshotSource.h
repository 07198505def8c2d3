#pragma once
#include <functional>
#include <memory>

#include "collector/CollectorSnapshot.h"

namespace kx70 {

// Hands out the latest snapshot; safe to call from any thread.
using SnapshotSource = std::function<std::shared_ptr<const CollectorSnapshot>()>;

}  // namespace kx70
