#pragma once
// What kx70d is made of: its own version and the versions of the libraries it runs on, as
// `kx70d --version` shows them and kx70_build_info labels them.
#include <string>

namespace kx70 {

struct BuildInfo {
    std::string version;  // kx70d's own, e.g. "1.0.0"
    std::string libcurl;  // of the library loaded at run time
    std::string qt;       // likewise
};

const BuildInfo& ThisBuild();

}  // namespace kx70
