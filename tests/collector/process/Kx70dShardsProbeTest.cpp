// Two shards of one configuration file, each also serving /probe: a probe is answered by
// whichever shard Prometheus asks, for a unit of its own shard, of the other shard or of no
// shard, and takes nothing from the shards' own reads, logs and journal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "collector/Kx70dProcess.h"
#include "collector/config/Shard.h"
#include "support/HttpFetch.h"
#include "support/TemporaryFolder.h"

namespace kx70::test {
namespace {

// The first name "unit-N" that falls to the shard among count.
std::string UnitNameOfShard(int shard, int count) {
    for (int n = 0;; ++n)
        if (const std::string name = "unit-" + std::to_string(n); ShardOfUnit(name, count) == shard) return name;
}

FetchResult Probe(const Kx70d& shard, const std::string& target, const std::string& scrapeTimeout = "5") {
    FetchOptions options;
    options.headers = {"X-Prometheus-Scrape-Timeout-Seconds: " + scrapeTimeout};
    return Fetch("http://127.0.0.1:" + std::to_string(shard.MetricsPort()) + "/probe?target=" + target, options);
}

std::set<std::string> LogFolders(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(Kx70dShardsWithProbe, EachShardProbesAnyAllowedTargetAndKeepsToItsOwnUnits) {
    constexpr int kShards = 2;
    SimulatedUnit ofShard0({"--sensors", "2"}), ofShard1({"--sensors", "3"}), ofNoShard({"--sensors", "1"});
    const std::string names[kShards] = {UnitNameOfShard(0, kShards), UnitNameOfShard(1, kShards)};
    const std::string addresses[kShards] = {ofShard0.Address(), ofShard1.Address()};

    TemporaryFolder folder;
    const std::string logs = folder.Path() + "/logs";
    const std::string config = folder.Path() + "/kx70d.conf";
    std::ofstream(config) << "[Collector]\nInterval=1\nProbeAllow=127.0.0.0/8\nLogFolder=" << logs << "\n"
                          << "[Unit " << names[0] << "]\nAddress=" << addresses[0] << "\n"
                          << "[Unit " << names[1] << "]\nAddress=" << addresses[1] << "\n";
    std::vector<std::unique_ptr<Kx70d>> shards;
    for (int k = 0; k < kShards; ++k)
        shards.push_back(std::make_unique<Kx70d>(
            std::vector<std::string>{"--config", config, "--shard", std::to_string(k) + "/" + std::to_string(kShards)}));
    for (int k = 0; k < kShards; ++k)
        ASSERT_TRUE(shards[k]->WaitForCount(ReadsSeries(names[k], "ok"), 1, 10s)) << shards[k]->Err();

    SilentListener dead;
    for (int k = 0; k < kShards; ++k) {
        Kx70d& shard = *shards[k];
        const int other = 1 - k;
        // A unit of either shard, and one of none, is read as asked, its series under the target.
        for (const auto& [target, sensors] : {std::pair{addresses[k], 2 + k}, std::pair{addresses[other], 2 + other},
                                              std::pair{ofNoShard.Address(), 1}}) {
            const FetchResult answer = Probe(shard, target);
            ASSERT_EQ(answer.status, 200) << "shard " << k << ", target " << target << ": " << answer.error;
            EXPECT_EQ(SeriesValue(answer.body, "kx70_probe_success"), 1) << answer.body;
            EXPECT_EQ(Count(answer.body, "kx70_temperature_celsius{unit=\"" + target + "\""),
                      static_cast<std::size_t>(sensors))
                << answer.body;
            for (const std::string& name : names)
                EXPECT_EQ(answer.body.find("unit=\"" + name + "\""), std::string::npos)
                    << "shard " << k << " answers a probe of " << target << " with its configured unit " << name;
        }
        // A target that does not answer fails as a probe, one outside the ranges is refused.
        const FetchResult silent = Probe(shard, dead.Address(), "1");
        EXPECT_EQ(silent.status, 200) << silent.error;
        EXPECT_EQ(SeriesValue(silent.body, "kx70_probe_success"), 0) << silent.body;
        const FetchResult outside = Probe(shard, "10.0.0.1");
        EXPECT_EQ(outside.status, 403);
        EXPECT_EQ(outside.body, "target 10.0.0.1 lies outside ProbeAllow\n");
    }

    // The shards' own reads: each still reads its unit alone, and a probe of the other's
    // unit made it no unit of this shard.
    for (int k = 0; k < kShards; ++k) {
        const int other = 1 - k;
        ASSERT_TRUE(shards[k]->WaitForCount(ReadsSeries(names[k], "ok"), 3, 10s)) << shards[k]->Err();
        const std::string scrape = shards[k]->Scrape();
        EXPECT_EQ(Kx70d::ValueIn(scrape, "kx70_shard_info{shard=\"" + std::to_string(k) + "\",shards=\"2\"}"), 1);
        EXPECT_EQ(Kx70d::ValueIn(scrape, UnitSeries("kx70_unit_up", names[k])), 1) << scrape;
        EXPECT_EQ(Count(scrape, "kx70_unit_info{"), 1u) << scrape;
        EXPECT_EQ(scrape.find("unit=\"" + names[other] + "\""), std::string::npos) << scrape;
        EXPECT_EQ(scrape.find("unit=\"" + addresses[other] + "\""), std::string::npos) << scrape;
    }

    // One shared log folder: a folder for each configured unit, none for a probed target, and
    // not a journal line about a probe.
    EXPECT_EQ(LogFolders(logs), (std::set<std::string>{names[0], names[1]}));
    for (auto& shard : shards) {
        shard->Pump(100ms);
        for (const std::string& target : {addresses[0], addresses[1], ofNoShard.Address(), dead.Address()})
            EXPECT_TRUE(shard->JournalLines(target).empty()) << shard->Err();
    }
}

}  // namespace
}  // namespace kx70::test
