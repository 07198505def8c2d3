#pragma once
// The two clocks kx70d tells time by: the steady one for when things are due and how long they
// took, the wall one for what is written down and shown.
#include <chrono>

namespace kx70 {

using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

}  // namespace kx70
