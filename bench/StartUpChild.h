#pragma once
// The process start-up benchmark runs kx70_bench again as a child that shows one window and
// ends: "kx70_bench --start-up-child kx70", or "bare WIDTH HEIGHT" or "label WIDTH HEIGHT" in
// place of "kx70".
namespace kx70::bench {

inline constexpr char kStartUpChildOption[] = "--start-up-child";

// The child's work, after the application object exists; returns the exit code.
int StartUpChild(int argc, char** argv);

}  // namespace kx70::bench
