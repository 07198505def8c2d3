// The endpoint's book of connections: head deadlines from the opening and from each answer,
// and which waiting connection makes room once too many are open.
#include <gtest/gtest.h>

#include "collector/web/ConnectionBook.h"

namespace {

using namespace std::chrono_literals;
using kx70::ConnectionBook;
using Ids = std::vector<ConnectionBook::Id>;

const ConnectionBook::Clock::time_point t0{};

TEST(ConnectionBook, AHeadIsDueSoAfterTheOpeningWhateverElseHappens) {
    ConnectionBook book(5s, 100);
    const auto a = book.Opened("a", t0);
    const auto b = book.Opened("b", t0 + 1s);
    EXPECT_EQ(book.NextDeadline(), t0 + 5s);
    EXPECT_EQ(book.Overdue(t0 + 4999ms), Ids{});
    EXPECT_EQ(book.Overdue(t0 + 5s), Ids{a});
    EXPECT_EQ(book.Overdue(t0 + 7s), Ids{b}) << "a is told once";
    EXPECT_EQ(book.NextDeadline(), std::nullopt);
}

TEST(ConnectionBook, ARequestBeingAnsweredHasNoDeadlineAndTheNextHeadIsDueAfterTheAnswer) {
    ConnectionBook book(5s, 100);
    const auto a = book.Opened("a", t0);
    book.HeadRead(a);
    EXPECT_EQ(book.Overdue(t0 + 60s), Ids{}) << "a slow answer is the idle time's to bound";
    book.Answered(a, t0 + 60s);
    EXPECT_EQ(book.Overdue(t0 + 64s), Ids{});
    EXPECT_EQ(book.Overdue(t0 + 65s), Ids{a});
}

TEST(ConnectionBook, RoomIsMadeByTheOldestWaitingConnectionOfTheAddressHoldingTheMost) {
    ConnectionBook book(5s, 4);
    const auto a1 = book.Opened("a", t0);
    const auto b1 = book.Opened("b", t0 + 1s);
    const auto b2 = book.Opened("b", t0 + 2s);
    const auto a2 = book.Opened("a", t0 + 3s);
    EXPECT_EQ(book.ToMakeRoom(), std::nullopt) << "4 open, room above 4";
    const auto b3 = book.Opened("b", t0 + 4s);
    EXPECT_EQ(book.ToMakeRoom(), b1) << "b holds the most; b1 is its oldest";
    book.Closed(b1);
    book.HeadRead(b2);
    book.HeadRead(b3);
    const auto c1 = book.Opened("c", t0 + 5s);
    EXPECT_EQ(book.ToMakeRoom(), a1) << "b's are being answered: the oldest waiting one goes";
    book.Closed(a1);
    book.HeadRead(a2);
    book.HeadRead(c1);
    const auto d1 = book.Opened("d", t0 + 6s);
    const auto d2 = book.Opened("d", t0 + 7s);
    // a2, b2, b3, c1 answered; the d's wait: the older d goes, then the other, then none.
    EXPECT_EQ(book.ToMakeRoom(), d1);
    EXPECT_EQ(book.ToMakeRoom(), d2);
    EXPECT_EQ(book.ToMakeRoom(), std::nullopt) << "every waiting one told already";
    EXPECT_EQ(book.Open(), 6u);
}

TEST(ConnectionBook, ClosedConnectionsLeaveNoTrace) {
    ConnectionBook book(5s, 1);
    const auto a = book.Opened("a", t0);
    const auto b = book.Opened("b", t0);
    book.Closed(a);
    book.Closed(b);
    book.Closed(b);  // a second word of the same close changes nothing
    EXPECT_EQ(book.Open(), 0u);
    EXPECT_EQ(book.Overdue(t0 + 10s), Ids{});
    const auto c = book.Opened("a", t0 + 10s);
    EXPECT_EQ(book.ToMakeRoom(), std::nullopt);
    book.Opened("a", t0 + 10s);
    EXPECT_EQ(book.ToMakeRoom(), c);
}

}  // namespace
