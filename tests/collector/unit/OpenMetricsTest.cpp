// OpenMetrics: which Accept headers ask for it, and the text of a whole exposition held to the
// format's rules: counters' families without `_total` and their samples with it, every sample
// in a family declared before it, help texts' double quotes escaped, `# EOF` once at the end,
// and the samples those of the 0.0.4 text.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "collector/metrics/MetricsExposition.h"
#include "collector/metrics/OpenMetrics.h"

namespace kx70 {
namespace {

// Two tables and one broader test feed text to the exposition code and compare strings. AcceptTest
// passes header values to AcceptsOpenMetrics, LinesTest passes small 0.0.4 texts to
// OpenMetricsText, and the last test renders a filled-in snapshot and converts that. The last test
// reads the converted text line by line, collecting families as it meets their TYPE lines and
// checking samples against the families collected so far. That makes the order of lines part of
// what it checks. It ends by comparing the samples with those of the text that went in.
struct AcceptCase {
    const char* what;
    const char* accept;
    bool openMetrics;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace.
// Without it a case would be printed as raw bytes, pointer values included.
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.what; }

class AcceptTest : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptTest, AsksForOpenMetricsOrNot) { EXPECT_EQ(AcceptsOpenMetrics(GetParam().accept), GetParam().openMetrics); }

INSTANTIATE_TEST_SUITE_P(
    Headers, AcceptTest,
    ::testing::Values(
        AcceptCase{"prometheus_2_42", "application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1", true},
        AcceptCase{"without_version", "application/openmetrics-text", true},
        AcceptCase{"spaces_and_case", " Application/OpenMetrics-Text ; Version=\"1.0.0\" ; q=0.9 , text/plain;q=0.5", true},
        AcceptCase{"plain_text_only", "text/plain;version=0.0.4", false},
        AcceptCase{"anything", "*/*", false},
        AcceptCase{"empty", "", false},
        AcceptCase{"older_version_only", "application/openmetrics-text;version=0.0.1", false},
        AcceptCase{"refused_by_weight", "application/openmetrics-text;q=0", false},
        AcceptCase{"plain_text_preferred", "text/plain;q=1,application/openmetrics-text;version=1.0.0;q=0.5", false},
        AcceptCase{"bad_weight_refuses", "application/openmetrics-text;q=2", false},
        AcceptCase{"equal_weights", "text/plain;q=0.5,application/openmetrics-text;q=0.5", true}));

struct LinesCase {
    const char* what;
    std::string exposition;
    std::string openMetrics;
};

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.what; }

class LinesTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LinesTest, AreWrittenAsOpenMetricsNamesThem) { EXPECT_EQ(OpenMetricsText(GetParam().exposition), GetParam().openMetrics); }

// HELP stands before TYPE in the input, yet its name depends on the type: `a_total` loses its
// suffix as a counter, `g_total` keeps it as a gauge. The converter therefore can't settle a HELP
// line until it knows the TYPE. In help texts only the double quotes gain a backslash; the escapes
// already there for backslash and line feed must not be doubled.
INSTANTIATE_TEST_SUITE_P(
    Families, LinesTest,
    ::testing::Values(
        LinesCase{"counter", "# HELP a_total Reads.\n# TYPE a_total counter\na_total{u=\"x\"} 3\n",
                  "# HELP a Reads.\n# TYPE a counter\na_total{u=\"x\"} 3\n# EOF\n"},
        LinesCase{"gauge_ending_in_total_stays", "# HELP g_total G.\n# TYPE g_total gauge\ng_total 1\n",
                  "# HELP g_total G.\n# TYPE g_total gauge\ng_total 1\n# EOF\n"},
        LinesCase{"unit_names_kept", "# HELP d_seconds D.\n# TYPE d_seconds histogram\nd_seconds_bucket{le=\"+Inf\"} 1\nd_seconds_sum 0.5\nd_seconds_count 1\n",
                  "# HELP d_seconds D.\n# TYPE d_seconds histogram\nd_seconds_bucket{le=\"+Inf\"} 1\nd_seconds_sum 0.5\nd_seconds_count 1\n# EOF\n"},
        LinesCase{"help_quotes_escaped", "# HELP q \"unmatched\" \\\\ and \\n.\n# TYPE q gauge\nq 0\n",
                  "# HELP q \\\"unmatched\\\" \\\\ and \\n.\n# TYPE q gauge\nq 0\n# EOF\n"},
        LinesCase{"untyped_is_unknown", "# TYPE u untyped\nu 1\n", "# TYPE u unknown\nu 1\n# EOF\n"},
        LinesCase{"nothing", "", "# EOF\n"}));

// The sample's metric name, up to its labels or value.
std::string NameOf(const std::string& line) { return line.substr(0, line.find_first_of("{ ")); }

TEST(OpenMetricsText, AWholeExpositionKeepsTheFormatsRules) {
    CollectorSnapshot snapshot;
    UnitSnapshot hall;
    hall.name = "hall";
    hall.up = true;
    hall.sensors = {{1, "Room", 21.5f, "deg"}, {2, "Air", 40.0f, "%"}};
    hall.reads[0] = 7;
    hall.durationBuckets[0] = 7;
    snapshot.units = {hall};
    OwnHealth own;
    own.httpAnswers["/metrics"][1] = 2;
    own.mqtt.emplace();
    // Rendered once and kept, because the samples of this same string are compared with the
    // converted ones at the end.
    const std::string plain = RenderExposition(snapshot, BuildInfo{}, ProcessStats{}, own);
    const std::string text = OpenMetricsText(plain);

    ASSERT_TRUE(text.ends_with("\n# EOF\n"));
    // The marker is five characters and a line feed, hence 6. As find gives the first occurrence,
    // finding it at the very end also proves there is no earlier one.
    EXPECT_EQ(text.find("# EOF"), text.size() - 6);
    std::map<std::string, std::string> families;  // name: type
    std::vector<std::string> samples;
    std::size_t from = 0;
    // Moving `from` before the next search keeps the line feed out of both lines. The text is
    // known to end in a line feed by now, so no last line goes unread.
    for (std::size_t end = text.find('\n'); end != std::string::npos; from = end + 1, end = text.find('\n', from)) {
        const std::string line = text.substr(from, end - from);
        if (line == "# EOF") continue;
        if (line.starts_with("# TYPE ")) {
            const std::string rest = line.substr(7);
            const std::string name = rest.substr(0, rest.find(' '));
            const std::string type = rest.substr(rest.find(' ') + 1);
            // emplace leaves an existing entry alone and returns false in `second`, which is how a
            // repeated family shows up.
            EXPECT_TRUE(families.emplace(name, type).second) << "declared twice: " << line;
            if (type == "counter") {
                EXPECT_FALSE(name.ends_with("_total")) << line;
            }
            continue;
        }
        if (line.starts_with("# HELP ")) {
            // `at - 1` can't run below zero, since the line begins with the seven characters of
            // the HELP prefix.
            for (std::size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at + 1))
                EXPECT_EQ(line[at - 1], '\\') << line;
            continue;
        }
        // TYPE, HELP and EOF lines are dealt with above, so any other comment line is an error. A
        // blank line passes here as a sample with an empty name and then fails the check for a
        // declared family.
        ASSERT_FALSE(line.starts_with("#")) << line;
        samples.push_back(line);
        const std::string name = NameOf(line);
        bool declared = false;
        // Only families met so far are searched, so a sample ahead of its TYPE line fails. Types
        // other than counter and histogram are held to the bare family name; a type with suffixed
        // samples, such as summary, would need a branch of its own.
        for (const auto& [family, type] : families) {
            const std::set<std::string> names =
                type == "counter"     ? std::set<std::string>{family + "_total"}
                : type == "histogram" ? std::set<std::string>{family + "_bucket", family + "_sum", family + "_count"}
                                      : std::set<std::string>{family};
            declared = declared || names.contains(name);
        }
        EXPECT_TRUE(declared) << "no family declares " << line;
    }
    // The loop above would also pass on a text without these families, so their presence is
    // checked by name, already without `_total`.
    EXPECT_TRUE(families.contains("kx70_reads")) << text;
    EXPECT_TRUE(families.contains("kx70_http_requests")) << text;
    EXPECT_TRUE(families.contains("kx70_read_duration_seconds")) << text;

    std::vector<std::string> plainSamples;
    from = 0;
    for (std::size_t end = plain.find('\n'); end != std::string::npos; from = end + 1, end = plain.find('\n', from))
        if (plain[from] != '#') plainSamples.push_back(plain.substr(from, end - from));
    // Vectors are compared, so order, labels and the written form of the values must match as well
    // as the names.
    EXPECT_EQ(samples, plainSamples);
}

}  // namespace
}  // namespace kx70
