#pragma once
// Whole files that settings are read from. A file given as a setting may be anything, a
// device or a pipe among them: reading stops past a bound, so no file can cost more.
#include <cstddef>
#include <string>

namespace kx70 {

// Reads the whole file into content. "" when done, else "cannot read: REASON" or
// "larger than N KiB".
[[nodiscard]] std::string ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& content);

}  // namespace kx70
