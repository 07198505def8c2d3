#include "fetch/HttpUrl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kx70 {
namespace {

struct SplitCase {
    std::string url;
    std::optional<HttpUrl> parts;  // nothing: no usable http address
};

std::ostream& operator<<(std::ostream& out, const SplitCase& c) { return out << "'" << c.url << "'"; }

HttpUrl Parts(std::string host, std::uint16_t port, std::string path) { return HttpUrl{std::move(host), port, std::move(path)}; }

class SplitHttpUrlTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitHttpUrlTest, FindsHostPortAndTarget) {
    const std::optional<HttpUrl> parts = SplitHttpUrl(GetParam().url);
    ASSERT_EQ(parts.has_value(), GetParam().parts.has_value());
    if (!parts) return;
    EXPECT_EQ(parts->host, GetParam().parts->host);
    EXPECT_EQ(parts->port, GetParam().parts->port);
    EXPECT_EQ(parts->path, GetParam().parts->path);
}

INSTANTIATE_TEST_SUITE_P(
    UnitAddresses, SplitHttpUrlTest,
    ::testing::Values(SplitCase{"http://10.0.0.5/temper.xml", Parts("10.0.0.5", 80, "/temper.xml")},
                      SplitCase{"http://10.0.0.5:8080/temper.xml", Parts("10.0.0.5", 8080, "/temper.xml")},
                      SplitCase{"http://10.0.0.5:/temper.xml", Parts("10.0.0.5", 80, "/temper.xml")},
                      SplitCase{"http://10.0.0.5:080/temper.xml", Parts("10.0.0.5", 80, "/temper.xml")},
                      SplitCase{"http://unit.local/temper.xml", Parts("unit.local", 80, "/temper.xml")},
                      SplitCase{"HTTP://Unit/temper.xml", Parts("Unit", 80, "/temper.xml")},
                      SplitCase{"http://[::1]:8080/temper.xml", Parts("[::1]", 8080, "/temper.xml")},
                      SplitCase{"http://[fe80::1]/temper.xml", Parts("[fe80::1]", 80, "/temper.xml")},
                      SplitCase{"http://user:secret@10.0.0.5/temper.xml", Parts("10.0.0.5", 80, "/temper.xml")},
                      SplitCase{"http://10.0.0.5/dir/temper.xml", Parts("10.0.0.5", 80, "/dir/temper.xml")},
                      SplitCase{"http://10.0.0.5?x=1/temper.xml", Parts("10.0.0.5", 80, "/?x=1/temper.xml")},
                      SplitCase{"http://10.0.0.5#part/temper.xml", Parts("10.0.0.5", 80, "/")},
                      SplitCase{"http://10.0.0.5/a/../temper.xml", Parts("10.0.0.5", 80, "/a/../temper.xml")},
                      SplitCase{"http://10.0.0.5", Parts("10.0.0.5", 80, "/")}));

INSTANTIATE_TEST_SUITE_P(
    Unusable, SplitHttpUrlTest,
    ::testing::Values(SplitCase{"http:///temper.xml", std::nullopt}, SplitCase{"http://:8080/temper.xml", std::nullopt},
                      SplitCase{"http://user@/temper.xml", std::nullopt}, SplitCase{"http://[]/temper.xml", std::nullopt},
                      SplitCase{"http://[::1/temper.xml", std::nullopt},
                      SplitCase{"http://[::1]x/temper.xml", std::nullopt},
                      SplitCase{"http://10.0.0.5:0/temper.xml", std::nullopt},
                      SplitCase{"http://10.0.0.5:65536/temper.xml", std::nullopt},
                      SplitCase{"http://10.0.0.5:8o/temper.xml", std::nullopt},
                      SplitCase{"http://10.0.0.5:80:80/temper.xml", std::nullopt},
                      SplitCase{"http:// 10.0.0.5/temper.xml", std::nullopt},
                      SplitCase{"http://10.0.0.5 /temper.xml", std::nullopt},
                      SplitCase{"http://10.0.0.5/temp er.xml", std::nullopt},
                      SplitCase{"http://10.0.0.5\r\nX-Injected: 1/temper.xml", std::nullopt},
                      SplitCase{"https://10.0.0.5/temper.xml", std::nullopt},
                      SplitCase{"ftp://10.0.0.5/temper.xml", std::nullopt}, SplitCase{"http:10.0.0.5", std::nullopt},
                      SplitCase{"", std::nullopt}));

TEST(HostHeaderValueTest, NamesThePortOnlyWhenItIsNot80) {
    EXPECT_EQ(HostHeaderValue(Parts("10.0.0.5", 80, "/")), "10.0.0.5");
    EXPECT_EQ(HostHeaderValue(Parts("10.0.0.5", 8080, "/")), "10.0.0.5:8080");
    EXPECT_EQ(HostHeaderValue(Parts("[::1]", 81, "/")), "[::1]:81");
}

TEST(ConnectionUrlTest, CarriesHostPortAndTarget) {
    EXPECT_EQ(ConnectionUrl(Parts("10.0.0.5", 80, "/dir/temper.xml")), "http://10.0.0.5:80/dir/temper.xml");
    EXPECT_EQ(ConnectionUrl(Parts("[::1]", 8080, "/?x=1/temper.xml")), "http://[::1]:8080/?x=1/temper.xml");
}

TEST(HasHttpSchemeTest, AcceptsHttpInAnyCaseOnly) {
    EXPECT_TRUE(HasHttpScheme("http://a/"));
    EXPECT_TRUE(HasHttpScheme("HtTp://a/"));
    EXPECT_FALSE(HasHttpScheme("https://a/"));
    EXPECT_FALSE(HasHttpScheme("ftp://a/"));
    EXPECT_FALSE(HasHttpScheme("/relative"));
    EXPECT_FALSE(HasHttpScheme(""));
}

}  // namespace
}  // namespace kx70
