// PLACEHOLDER: replaced by the real handlers.
#include "ui/KX70u1.h"
#include "ui/Application.h"
#include "fetch/HttpCli.h"

namespace kx70 {

void TKX70f1::FormCreate() {}
void TKX70f1::FormShow() {}
bool TKX70f1::FormCloseQuery() { return true; }
void TKX70f1::FormDestroy() {}
void TKX70f1::Timer2Timer() {}
void TKX70f1::buHelpClick() {}
void TKX70f1::buSTFHelpClick() {}
void TKX70f1::buQuitClick() {}

}  // namespace kx70
