#include "core_archive/local_time.h"

#include <QLocale>
#include <QRegularExpression>

#include "core/clock.h"

namespace velunor::LocalTime {

namespace {

const QRegularExpression &isoPattern()
{
    static const QRegularExpression iso(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})"
                       "(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?"
                       "(Z|[+-][0-9]{2}(?::?[0-9]{2})?)?)?")));
    return iso;
}

} // namespace

QString format(const QDateTime &time, int micros)
{
    const QString text = QLocale::c().toString(time.toLocalTime(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    if (micros <= 0 || micros > 999)
        return text;
    return text + QString::number(micros).rightJustified(3, QLatin1Char('0'));
}

QString now() { return format(Clock::currentLocal()); }

std::optional<QDateTime> parse(const QString &text)
{
    const auto m = isoPattern().match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;

    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    int ms = 0;
    if (const QString fraction = m.captured(7); !fraction.isEmpty())
        ms = (fraction + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!time.isValid())
        return std::nullopt;

    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    int offsetSeconds = 0;
    if (zone != QStringLiteral("Z")) {
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        offsetSeconds = digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60;
        if (zone.startsWith(QLatin1Char('-')))
            offsetSeconds = -offsetSeconds;
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toLocalTime();
}

int microsOf(const QString &text)
{
    const auto m = isoPattern().match(text.trimmed());
    if (!m.hasMatch())
        return 0;
    const QString fraction = m.captured(7);
    return fraction.size() > 3 ? (fraction.mid(3) + QStringLiteral("00")).left(3).toInt() : 0;
}

std::optional<QString> normalized(const QString &text)
{
    const std::optional<QDateTime> time = parse(text);
    if (!time)
        return std::nullopt;
    return format(*time, microsOf(text));
}

} // namespace velunor::LocalTime
