// What basic auth costs a scrape: a remembered password (the usual case, one HMAC and a
// lookup) against one bcrypt check at cost 10, the cost htpasswd -B gives by default.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "collector/web/BasicAuth.h"

namespace kx70::bench {
namespace {

const std::string kPassword = "scrape-password";

const std::string& CostTenHash() {
    static const std::string hash = CryptHash(kPassword.c_str(), "$2b$10$abcdefghijklmnopqrstuu");
    if (hash.empty()) throw std::runtime_error("crypt_r knows no bcrypt");
    return hash;
}

void BM_BasicAuthRemembered(benchmark::State& state) {
    BasicAuth auth({{"prometheus", CostTenHash()}});
    if (!auth.Allows("prometheus", kPassword)) throw std::runtime_error("the password was refused");
    for (auto _ : state) benchmark::DoNotOptimize(auth.Allows("prometheus", kPassword));
}

void BM_BasicAuthBcryptCost10(benchmark::State& state) {
    BasicAuth auth({{"prometheus", CostTenHash()}});
    for (auto _ : state) benchmark::DoNotOptimize(auth.Allows("prometheus", "a wrong guess"));
}

}  // namespace

BENCHMARK(BM_BasicAuthRemembered);
BENCHMARK(BM_BasicAuthBcryptCost10)->Unit(benchmark::kMillisecond);

}  // namespace kx70::bench
