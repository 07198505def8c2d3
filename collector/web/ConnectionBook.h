#pragma once
// The endpoint's account of its open connections, so that a few addresses cannot hold every
// slot while another waits (pure: no sockets, no clock of its own).
//
// A connection waits for a request's line and headers from the moment it opens, and again
// from the moment its last answer has gone out: that wait has a deadline, whatever trickles
// in meanwhile. Once the headers are read, the request is being answered and has none.
// When more than a threshold of connections are open, each new one makes room: the oldest
// connection still waiting for its headers, of the address that holds the most, is told to
// go. A client whose request is complete is never pushed out; one that holds a slot without
// sending a request is.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kx70 {

class ConnectionBook {
public:
    using Clock = std::chrono::steady_clock;
    using Id = std::uint64_t;

    // headTime: how long a request's line and headers may take to come. roomAbove: how many
    // open connections make each new one push out a waiting one.
    ConnectionBook(std::chrono::milliseconds headTime, std::size_t roomAbove);

    // address: any text that tells source addresses apart.
    Id Opened(const std::string& address, Clock::time_point now);
    void HeadRead(Id id);
    void Answered(Id id, Clock::time_point now);
    void Closed(Id id);

    // The connections whose headers are overdue, oldest first; each is told once.
    std::vector<Id> Overdue(Clock::time_point now);
    // With more than roomAbove open: the one to close for the newest to have room, if any
    // connection is waiting for its headers; it is told once.
    std::optional<Id> ToMakeRoom();
    // When Overdue next has something to tell, if ever.
    std::optional<Clock::time_point> NextDeadline() const;

    std::size_t Open() const { return connections_.size(); }

private:
    struct Connection {
        std::string address;
        std::optional<Clock::time_point> headDeadline;  // none while a request is answered
        bool told = false;                               // told to go already
    };

    const std::chrono::milliseconds headTime_;
    const std::size_t roomAbove_;
    Id next_ = 1;
    std::map<Id, Connection> connections_;  // by id: oldest first
    std::map<std::string, std::size_t> perAddress_;
};

}  // namespace kx70
