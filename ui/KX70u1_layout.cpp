// PLACEHOLDER: replaced by the real handlers.
#include "ui/KX70u1.h"
#include "ui/Application.h"
#include "fetch/HttpCli.h"

namespace kx70 {

TKX70f1::TKX70f1(KX70Application& application, WindowSeams seams, QWidget* parent) : QWidget(parent), application_(application), seams_(std::move(seams)) {}
TKX70f1::~TKX70f1() = default;
void TKX70f1::createControls() {}
void TKX70f1::applyStacking() {}
void TKX70f1::connectHandlers() {}
void TKX70f1::AddDisplayLine(const std::string&) {}
void TKX70f1::SetMemosVisible(bool) {}
void TKX70f1::buShowHideMemosClick() {}
void TKX70f1::showEvent(QShowEvent* event) { QWidget::showEvent(event); }
void TKX70f1::closeEvent(QCloseEvent* event) { QWidget::closeEvent(event); }

}  // namespace kx70
