// PLACEHOLDER: replaced by the real handlers.
#include "ui/KX70u1.h"
#include "ui/Application.h"
#include "fetch/HttpCli.h"

namespace kx70 {

void TKX70f1::IPAddressChange() {}
void TKX70f1::IPPortChange() {}
void TKX70f1::EnableReadButtons(bool) {}

}  // namespace kx70
