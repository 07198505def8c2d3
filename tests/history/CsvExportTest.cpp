#include "collector/history/CsvExport.h"

#include <gtest/gtest.h>

#include "HistoryTestFolder.h"

namespace kx70 {
namespace {

std::string Whole(CsvExport& csv, std::size_t* pieces = nullptr) {
    std::string all;
    for (std::string piece = csv.Next(); !piece.empty(); piece = csv.Next()) {
        EXPECT_LE(piece.size(), CsvExport::kPieceBytes + 1024);
        all += piece;
        if (pieces) ++*pieces;
    }
    return all;
}

TEST(CsvExportTest, TheRangesLinesWithTheirOffsetsAndNames) {
    test::ZoneForTest zone("Europe/Berlin");
    test::UnitFolder folder;
    const std::int64_t change = 1824940800;  // 02:00 CEST, the first of two 02:00s on 31 October 2027
    folder.Names({0, {{"Room", "deg"}, {"Out, side", "deg"}}});
    folder.Names({change + 3600, {{"Room", "deg"}, {"Garden", "deg"}}});
    folder.Log(change - 10, "19.5;3");
    folder.Log(change, "20.5;4,5");
    folder.Log(change + 1800, "21;5");
    folder.Log(change + 3600, "21.5;x");
    folder.Log(change + 7200, "22.5;6");
    CsvExport csv(folder.Unit(), change, change + 7200);
    EXPECT_EQ(Whole(csv),
              "time,Room,\"Out, side / Garden\"\r\n"
              "2027-10-31T02:00:00+02:00,20.5,\"4,5\"\r\n"
              "2027-10-31T02:30:00+02:00,21,5\r\n"
              "2027-10-31T02:00:00+01:00,21.5,x\r\n");
}

TEST(CsvExportTest, ALongRangeComesInPiecesOfBoundedSize) {
    test::ZoneForTest zone("UTC");
    test::UnitFolder folder;
    const std::int64_t from = 1800000000;
    for (std::int64_t second = from; second < from + 2 * 86400; second += 10) folder.Log(second, "21.5;45.25");
    CsvExport csv(folder.Unit(), from, from + 2 * 86400);
    std::size_t pieces = 0;
    const std::string all = Whole(csv, &pieces);
    EXPECT_GT(pieces, 10u);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1 + 2 * 8640);
    EXPECT_TRUE(all.starts_with("time,sensor 1,sensor 2\r\n2027-01-15T08:00:00+00:00,21.5,45.25\r\n")) << all.substr(0, 100);
}

TEST(CsvExportTest, NoLinesGiveTheHeaderAlone) {
    test::UnitFolder folder;
    folder.Names({0, {{"Room", "deg"}}});
    CsvExport csv(folder.Unit(), 0, 3600);
    EXPECT_EQ(Whole(csv), "time,Room\r\n");
}

}  // namespace
}  // namespace kx70
