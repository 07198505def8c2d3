// PLACEHOLDER: replaced by the real application object.
#include "ui/Application.h"

namespace kx70 {
KX70Application::KX70Application(MessageBoxes& boxes, std::string defaultTitle) : boxes_(boxes), title_(std::move(defaultTitle)) {}
void KX70Application::ShowNotice(const std::string& text) { boxes_.Show(title_, text, BoxKind::Notice); }
void KX70Application::ShowPendingErrors() {}
void KX70Application::HandleException(std::exception_ptr) noexcept {}
}  // namespace kx70
