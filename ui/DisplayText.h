#pragma once
// How the program's byte texts appear on screen, and how a field's text becomes bytes.
#include <QString>
#include <string>
#include <string_view>

class QLineEdit;

namespace kx70 {

// Valid UTF-8 sequences show as their characters; every other byte shows as its
// Latin-1 character, so no byte is ever lost. Control characters other than tab and the
// line breaks show as their pictures ("␀" for a NUL), so none hides the text after it.
QString DisplayText(std::string_view bytes);

// The field's text as UTF-8 bytes.
std::string FieldText(const QLineEdit* field);

}  // namespace kx70
