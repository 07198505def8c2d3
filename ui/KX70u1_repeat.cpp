// PLACEHOLDER: replaced by the real handlers.
#include "ui/KX70u1.h"
#include "ui/Application.h"
#include "fetch/HttpCli.h"

namespace kx70 {

void TKX70f1::buReadRepeatedlyClick() {}
void TKX70f1::rbFastestClick() {}
void TKX70f1::rb20SecClick() {}
void TKX70f1::rb40SecClick() {}
void TKX70f1::rb2MinClick() {}
void TKX70f1::rb5MinClick() {}
void TKX70f1::rb10minClick() {}
void TKX70f1::Timer1Timer() {}

}  // namespace kx70
