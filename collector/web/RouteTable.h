#pragma once
// Which route serves a path, and the route's name in the metrics: a path's own route first,
// else the first family whose prefix the path begins with. The names come from the table,
// never from the client's path, so the metrics' series stay few. Pure: filled before the
// server starts, read by its threads after.
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "collector/web/Route.h"

namespace kx70 {

class RouteTable {
public:
    using Answer = std::variant<Route, DeferredRoute>;
    struct Entry {
        std::string_view path;  // a family's prefix
        Answer answer;
        std::string_view label;  // its name in the metrics: the path, or the prefix and "*"
    };

    // Every path the table does not serve is counted under this one name.
    static constexpr std::string_view kUnmatchedLabel = "unmatched";

    // Serves path with the answer; a path served already is taken over.
    void Add(std::string path, Answer answer);
    // Serves every path that begins with prefix and has no route of its own.
    void AddFamily(std::string prefix, Route answer);
    // The route of path from now on serves another path, and is named by it.
    void Move(std::string_view path, std::string to);

    const Entry* Find(std::string_view path) const;  // null: none serves it
    std::string_view Label(std::string_view path) const;

private:
    std::string_view Keep(std::string text);

    std::vector<Entry> routes_;
    std::vector<Entry> families_;
    std::vector<std::unique_ptr<std::string>> texts_;  // where the entries' views live
};

}  // namespace kx70
