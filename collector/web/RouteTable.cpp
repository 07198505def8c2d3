/*
 * Finds the route for a path by linear search, exact paths before prefix families. Entries hold
 * only views, whose texts Keep stores for the table's lifetime.
 */
#include "collector/web/RouteTable.h"

#include <utility>

namespace kx70 {

void RouteTable::Add(std::string path, Answer answer) {
    for (Entry& route : routes_)
        if (route.path == path) {
            route.answer = std::move(answer);
            return;
        }
    const std::string_view kept = Keep(std::move(path));
    routes_.push_back(Entry{kept, std::move(answer), kept});
}

void RouteTable::AddFamily(std::string prefix, Route answer) {
    // Built before prefix is moved away on the next line.
    const std::string_view label = Keep(prefix + "*");
    families_.push_back(Entry{Keep(std::move(prefix)), std::move(answer), label});
}

void RouteTable::Move(std::string_view path, std::string to) {
    for (Entry& route : routes_)
        if (route.path == path) {
            route.path = route.label = Keep(std::move(to));
            return;
        }
}

const RouteTable::Entry* RouteTable::Find(std::string_view path) const {
    for (const Entry& route : routes_)
        if (route.path == path) return &route;
    // The first match wins, not the longest: a family "/a/b/" must be added before "/a/" to be
    // reached.
    for (const Entry& family : families_)
        if (path.starts_with(family.path)) return &family;
    return nullptr;
}

std::string_view RouteTable::Label(std::string_view path) const {
    const Entry* route = Find(path);
    return route == nullptr ? kUnmatchedLabel : route->label;
}

std::string_view RouteTable::Keep(std::string text) {
    // Each string has its own allocation, so views into it, short strings included, stay valid
    // when texts_ grows.
    texts_.push_back(std::make_unique<std::string>(std::move(text)));
    return *texts_.back();
}

}  // namespace kx70
