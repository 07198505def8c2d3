#pragma once
// The message kx70-unit gives when it cannot listen, with what to do about it.
#include <string>
#include <string_view>

namespace kx70::unit {

// error is the errno of the failed bind, 0 when unknown; programPath names the binary for the setcap hint.
std::string BindFailureText(std::string_view address, int port, int error, std::string_view programPath);

}  // namespace kx70::unit
