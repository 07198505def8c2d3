// PLACEHOLDER: replaced by the real handlers.
#include "ui/KX70u1.h"
#include "ui/Application.h"
#include "fetch/HttpCli.h"

namespace kx70 {

void TKX70f1::OpenDataLog() {}
void TKX70f1::CloseDataLog() {}
void TKX70f1::WriteDataLogLine(const std::string&) {}

}  // namespace kx70
