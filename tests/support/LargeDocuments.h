#pragma once
// Large documents a unit may send, at and far past the text panel's capacity, in the shapes
// that cost the window most. Shared by the window tests and kx70_resources freeze.
#include <string>
#include <string_view>
#include <vector>

namespace kx70::test {

// Every document's name.
std::vector<std::string> LargeDocumentNames();

// The document so named; std::invalid_argument for another name.
std::string LargeDocument(std::string_view name);

}  // namespace kx70::test
