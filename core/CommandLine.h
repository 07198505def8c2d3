#pragma once
// The parameters the process was started with, counted as it received them.

namespace kx70 {

// Non-empty parameters after the program's own name; an empty one ("") counts as none.
int CountCommandLineParams(int argc, const char* const argv[]);

}  // namespace kx70
