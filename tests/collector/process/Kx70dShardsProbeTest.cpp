// Shards with /probe, through the real processes: two shards on one file, sharing a log
// folder, each serve probes of any allowed target beside their own share of the units; a
// probe neither adds a unit to a shard nor writes a log, and each configured unit is still
// read and logged by its own shard alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "collector/Kx70dProcess.h"
#include "collector/LoopbackUnits.h"
#include "collector/config/Shard.h"
#include "support/HttpFetch.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace std::chrono_literals;
using kx70::test::Fetch;
using kx70::test::Kx70d;
using kx70::test::ReadsSeries;
using kx70::test::SimulatedUnit;
using kx70::test::TemporaryFolder;

TEST(Kx70dShardsProbe, EachShardProbesAnyTargetAndReadsOnlyItsOwnUnits) {
    constexpr int kShards = 2;
    SimulatedUnit configured({"--sensors", "2"});
    SimulatedUnit probed({"--sensors", "3"});
    TemporaryFolder folder;
    const std::string logs = folder.Path() + "/logs";
    const std::string config = folder.Path() + "/kx70d.conf";
    std::vector<std::string> names;
    {
        std::ofstream file(config);
        file << "[Collector]\nInterval=1\nLogFolder=" << logs << "\nProbeAllow=127.0.0.0/8\n";
        for (int i = 0; i < 6; ++i) {
            names.push_back("u" + std::to_string(i));
            file << "[Unit " << names.back() << "]\nAddress=" << configured.Address() << "\n";
        }
    }
    std::vector<Kx70d> shards;
    for (int k = 0; k < kShards; ++k) shards.push_back(Kx70d({"--config", config, "--shard", std::to_string(k) + "/2"}));

    for (int k = 0; k < kShards; ++k) {
        const std::string url = "http://127.0.0.1:" + std::to_string(shards[k].Port()) + "/probe?target=" + probed.Address();
        const kx70::test::FetchResult answer = Fetch(url);
        ASSERT_EQ(answer.status, 200) << answer.error << answer.body;
        EXPECT_NE(answer.body.find("\nkx70_probe_success 1\n"), std::string::npos) << answer.body;
        EXPECT_NE(answer.body.find("kx70_unit_up{unit=\"" + probed.Address() + "\"} 1"), std::string::npos) << answer.body;
    }
    // Every configured unit read by its own shard, and by no other.
    for (const std::string& name : names) {
        const int owner = kx70::ShardOfUnit(name, kShards);
        ASSERT_TRUE(shards[owner].WaitForCount(ReadsSeries(name, "ok"), 1, 10s)) << name;
        EXPECT_FALSE(Kx70d::ValueIn(shards[1 - owner].Scrape(), ReadsSeries(name, "ok"))) << name << " read twice";
    }
    for (Kx70d& shard : shards) {
        const std::string scrape = shard.Scrape();
        EXPECT_EQ(scrape.find("unit=\"" + probed.Address() + "\""), std::string::npos) << "a probe is no unit of the shard";
        EXPECT_EQ(Kx70d::ValueIn(scrape, "kx70_probes_total{outcome=\"success\"}"), 1);
    }
    // The shared log folder: one folder per configured unit, none for the probed target.
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) folders.push_back(entry.path().filename().string());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, names);
}

}  // namespace
