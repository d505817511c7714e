#pragma once

#include <QByteArray>
#include <QString>

namespace velunor::test {

// A small file that reads as a whole PDF: the header, filler, and the end
// marker, so a cut copy is told apart from a whole one.
inline QByteArray samplePdfBytes(const QString &name, int size)
{
    QByteArray bytes = "%PDF-1.4\n% " + name.toUtf8() + '\n';
    const QByteArray tail = "\n%%EOF\n";
    while (bytes.size() + tail.size() < size)
        bytes.append(char('a' + bytes.size() % 26));
    return bytes + tail;
}

} // namespace velunor::test
