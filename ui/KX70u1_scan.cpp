// PLACEHOLDER: replaced by the real handlers.
#include "ui/KX70u1.h"
#include "ui/Application.h"
#include "fetch/HttpCli.h"

namespace kx70 {

void TKX70f1::ParseTemperDoc() {}
std::string TKX70f1::MakeTimeStamp() const { return {}; }

}  // namespace kx70
