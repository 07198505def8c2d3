#pragma once
// A file's whole content as the program left it, or "<missing>" when it cannot be read.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>

namespace kx70::test {

inline QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline std::string FileText(const char* path) { return FileBytes(QString::fromUtf8(path)).toStdString(); }

}  // namespace kx70::test
