/*
 * Keeps one entry for each open connection and a count for each address, which Opened and Closed
 * change together. A set headDeadline marks a connection as waiting: HeadRead clears it and
 * Answered sets it anew. Overdue and ToMakeRoom pick waiting entries and mark them told, yet these
 * stay counted until Closed removes them.
 */
#include "collector/web/ConnectionBook.h"

namespace kx70 {

ConnectionBook::ConnectionBook(std::chrono::milliseconds headTime, std::size_t roomAbove)
    : headTime_(headTime), roomAbove_(roomAbove) {}

ConnectionBook::Id ConnectionBook::Opened(const std::string& address, Clock::time_point now) {
    const Id id = next_++;
    connections_.emplace(id, Connection{address, now + headTime_, false});
    ++perAddress_[address];
    return id;
}

void ConnectionBook::HeadRead(Id id) {
    if (const auto found = connections_.find(id); found != connections_.end()) found->second.headDeadline.reset();
}

void ConnectionBook::Answered(Id id, Clock::time_point now) {
    if (const auto found = connections_.find(id); found != connections_.end()) found->second.headDeadline = now + headTime_;
}

void ConnectionBook::Closed(Id id) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) return;
    const auto count = perAddress_.find(found->second.address);
    // The count goes with its last connection, so the map holds only addresses that have one open.
    if (count != perAddress_.end() && --count->second == 0) perAddress_.erase(count);
    connections_.erase(found);
}

std::vector<ConnectionBook::Id> ConnectionBook::Overdue(Clock::time_point now) {
    std::vector<Id> overdue;
    for (auto& [id, connection] : connections_)
        if (!connection.told && connection.headDeadline && *connection.headDeadline <= now) {
            connection.told = true;
            overdue.push_back(id);
        }
    return overdue;
}

std::optional<ConnectionBook::Id> ConnectionBook::ToMakeRoom() {
    if (connections_.size() <= roomAbove_) return std::nullopt;
    // The oldest waiting connection of the address with the most connections; the oldest
    // waiting one of any address when the largest has none waiting.
    std::optional<Id> chosen;
    std::size_t chosenCount = 0;
    for (auto& [id, connection] : connections_) {
        if (connection.told || !connection.headDeadline) continue;
        const std::size_t count = perAddress_[connection.address];
        // Strictly greater keeps the older one on a tie: with roomAbove 2, connection 1 from A and
        // 2 and 3 from B, the counts seen are 1, 2 and 2, so 2 is chosen.
        if (!chosen || count > chosenCount) {
            chosen = id;
            chosenCount = count;
        }
    }
    if (chosen) connections_.at(*chosen).told = true;
    return chosen;
}

// Skips told entries as Overdue does; a past deadline left in here would wake a waiting caller at
// once, again and again.
std::optional<ConnectionBook::Clock::time_point> ConnectionBook::NextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const auto& [id, connection] : connections_)
        if (!connection.told && connection.headDeadline && (!next || *connection.headDeadline < *next))
            next = connection.headDeadline;
    return next;
}

}  // namespace kx70
