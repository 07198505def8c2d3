#pragma once
// A text panel's lines as the program reads them, for comparing in tests.
#include <QStringList>
#include <cstdint>
#include <string>

#include "core/TextLines.h"
#include "ui/TextPanel.h"

namespace kx70::test {

inline QStringList LinesOf(TextPanel& panel) {
    QStringList lines;
    const TextLines& model = panel.Lines();
    for (std::int32_t i = 0; i < model.Count(); ++i) lines << QString::fromStdString(std::string(model.Line(i)));
    return lines;
}

}  // namespace kx70::test
