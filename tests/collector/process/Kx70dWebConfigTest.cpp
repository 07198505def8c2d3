// kx70d checks the web configuration file before anything starts, from the flag or from the
// configuration file, and the flag wins.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "collector/WebConfigFiles.h"
#include "support/ChildProcess.h"

namespace {

using kx70::test::CertificateFolder;
using kx70::test::kHash;
using kx70::test::kTls;
using kx70::test::Replaced;

// One run of the program and what it must give. The placeholders %G, %B and %C stand for the paths
// of the good, bad and settings files, which the test fills in once it knows the folder.
struct ProcessCase {
    std::string name;
    std::vector<std::string> args;  // after --check-config --unit a=127.0.0.70
    int status;
    std::string out;
    std::string err;
};

void PrintTo(const ProcessCase& c, std::ostream* os) { *os << c.name; }

class Kx70dWebConfig : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(Kx70dWebConfig, CheckConfigChecksTheWebConfigFile) {
    const ProcessCase& c = GetParam();
    const std::string& folder = CertificateFolder();
    const std::string good = folder + "/good.yml";
    const std::string bad = folder + "/bad.yml";
    // Two users share one hash, which is where "basic auth for 2 users" in the expected line comes
    // from. The temporary stream closes at the end of the statement, so the file is complete
    // before the program starts.
    std::ofstream(good) << kTls << "basic_auth_users:\n  prometheus: " << kHash << "\n  grafana: " << kHash << "\n";
    std::ofstream(bad) << "basic_auth_users:\n  prometheus: secret\n";
    const std::string settings = folder + "/kx70d-" + c.name + ".conf";
    // The settings name the bad file in each case, so a good result with --config shows that the
    // flag replaced it.
    std::ofstream(settings) << "[Collector]\nWebConfigFile=" << bad << "\n";
    std::vector<std::string> args{"--check-config", "--unit", "a=127.0.0.70"};
    for (const std::string& arg : c.args)
        args.push_back(Replaced(Replaced(Replaced(arg, "%G", good), "%B", bad), "%C", settings));

    kx70::test::ChildProcess kx70d(KX70D_PATH, args);
    const auto status = kx70d.WaitForExit(std::chrono::seconds(10));
    // Stops here after a run of over ten seconds, since the next line reads the status.
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, c.status);
    // Compared whole, so an extra line of output fails too. %C is not replaced here, as no
    // expected text holds it.
    EXPECT_EQ(kx70d.Out(), Replaced(Replaced(c.out, "%G", good), "%B", bad));
    EXPECT_EQ(kx70d.Err(), Replaced(Replaced(c.err, "%G", good), "%B", bad));
}

// In the last row an empty flag value turns the file's setting off: the bad file is not read, and
// the line names neither TLS nor basic auth.
INSTANTIATE_TEST_SUITE_P(
    Programs, Kx70dWebConfig,
    ::testing::Values(
        ProcessCase{"good", {"--web.config.file", "%G"}, 0,
                    "kx70d: settings are good: 1 unit, no logs, metrics on 127.0.0.1:9470 with TLS, basic auth for 2 "
                    "users (%G)\n",
                    ""},
        ProcessCase{"bad", {"--web.config.file", "%B"}, 2, "",
                    "<3>kx70d: %B:2: basic_auth_users: prometheus: not a bcrypt hash; give the password's bcrypt "
                    "hash, as htpasswd -nBC 10 prometheus prints it after the ':'\n"},
        ProcessCase{"bad_from_the_configuration_file", {"--config", "%C"}, 2, "",
                    "<3>kx70d: %B:2: basic_auth_users: prometheus: not a bcrypt hash; give the password's bcrypt "
                    "hash, as htpasswd -nBC 10 prometheus prints it after the ':'\n"},
        ProcessCase{"flag_wins_over_the_file", {"--config", "%C", "--web.config.file=%G"}, 0,
                    "kx70d: settings are good: 1 unit, no logs, metrics on 127.0.0.1:9470 with TLS, basic auth for 2 "
                    "users (%G)\n",
                    ""},
        ProcessCase{"none_given_by_the_flag", {"--config", "%C", "--web.config.file", ""}, 0,
                    "kx70d: settings are good: 1 unit, no logs, metrics on 127.0.0.1:9470\n", ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
