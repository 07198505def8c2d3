#pragma once
// The number of files and sockets a process may hold open. A service manager starts
// services with a soft limit of 1024, which a collector of many units (a socket and a
// log file each) outgrows; the hard limit, which the process may rise to, is far higher.
#include <string>

namespace kx70 {

// Raises the soft limit to the hard one. Empty on success, else why not, such as
// "cannot raise the open files limit from 1024 to 4096: Operation not permitted".
[[nodiscard]] std::string RaiseDescriptorLimit();

}  // namespace kx70
