#pragma once

// The events of a FingerprintScanner as text ("frame:320x480:good"), in order,
// shared by the scanner and capture tests.
#include "core/fingerprint_scanner.h"

#include <QObject>
#include <QStringList>

namespace velunor::test {

using namespace Qt::Literals::StringLiterals;

inline QString text(const FingerprintEvent &e)
{
    static const char *names[] = {"ready", "waiting", "movable", "frame", "captured", "error", "closed"};
    QString out = QLatin1String(names[int(e.type)]);
    if (e.message)
        out += u':' + *e.message;
    if (e.frame)
        out += QStringLiteral(":%1x%2:%3")
                   .arg(e.frame->width)
                   .arg(e.frame->height)
                   .arg(e.frame->good ? u"good"_s : u"bad"_s);
    return out;
}

// Every event of a scanner, as text, in order.
struct Events {
    explicit Events(FingerprintScanner &scanner)
    {
        QObject::connect(&scanner, &FingerprintScanner::event, &scanner, [this](const FingerprintEvent &e) {
            list << text(e);
            all << e;
        });
    }
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &e : list)
            n += e.startsWith(prefix) ? 1 : 0;
        return n;
    }
    QStringList list;
    QList<FingerprintEvent> all;
};

} // namespace velunor::test
