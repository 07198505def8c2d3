/*
 * Walks argv from index 1, passing over null pointers and empty strings alike.
 */
#include "core/CommandLine.h"

namespace kx70 {

int CountCommandLineParams(int argc, const char* const argv[]) {
    int count = 0;
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && argv[i][0] != '\0') ++count;
    return count;
}

}  // namespace kx70
