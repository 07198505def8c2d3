// PLACEHOLDER: replaced by the real handlers.
#include "ui/KX70u1.h"
#include "ui/Application.h"
#include "fetch/HttpCli.h"

namespace kx70 {

bool TKX70f1::ReadTemperOnce() { return false; }
void TKX70f1::buReadTturesClick() {}
void TKX70f1::HttpCli2Command(const std::string&) {}
void TKX70f1::HttpCli2HeaderData() {}
void TKX70f1::HttpCli2DocData() {}
void TKX70f1::HttpCli2RequestDone() {}

}  // namespace kx70
