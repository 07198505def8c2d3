#pragma once
// A clock that tells the time the test set.
#include "platform/Seams.h"

namespace kx70::test {

class FixedClock final : public Clock {
public:
    LocalDateTime now{2005, 6, 28, 14, 30, 5};
    LocalDateTime Now() const override { return now; }
};

}  // namespace kx70::test
