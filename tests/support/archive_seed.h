#pragma once

#include <QByteArray>
#include <QString>

namespace velunor::test {

// Fills an archive root with every kind of record, through the stores' own
// operations on this thread's index: PDFs in two months, documents whose
// parties have videos, deliveries with fingerprint and receipt, letters with an
// attachment and a link, a saved name. `scale` multiplies the PDFs and
// documents. The index is closed afterwards.
void seedArchive(const QString &root, int scale = 1);

// A PNG that decodes.
QByteArray samplePngBytes();

} // namespace velunor::test
