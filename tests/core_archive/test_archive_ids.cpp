/*
 * Checks the uid strings that UidGenerator and ArchiveIds build, with a FixedClock holding time
 * still. A plain uid is the six-character device id, the epoch millisecond in base 36 padded to
 * nine characters, and a two-digit counter. The tests trace the counter running out, a clock set
 * back, the prefix used before a device id is set, the longer letter uid, and the alphabet of
 * generated device ids.
 */
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "core/clock.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_ids.h"

using namespace velunor;

class TestArchiveIds : public QObject {
    Q_OBJECT

private slots:
    void uidShapeAndRollover()
    {
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(1700000000000);
        // The clock is not advanced until after the first 102 uids, so every one of them is made
        // while the clock reads the same millisecond.
        FixedClock clock(start, true);
        UidGenerator ids;
        ids.setDeviceId(QStringLiteral("ab12cd"));

        // Base 36 with leading zeros padded to nine characters gives 6 + 9 + 2 = 17 characters per
        // uid.
        const QString msFirst = QString::number(1700000000000LL, 36).rightJustified(9, QLatin1Char('0'));
        const QString msNext = QString::number(1700000000001LL, 36).rightJustified(9, QLatin1Char('0'));
        QSet<QString> seen;
        for (int i = 0; i < 100; ++i) {
            const QString uid = ids.newUid();
            QCOMPARE(uid.size(), 17);
            // Calls 0 through 99 share msFirst and differ only in the counter, which is padded to
            // two digits: 0 becomes "00" and 99 becomes "99".
            QCOMPARE(uid, QStringLiteral("ab12cd") + msFirst + QString::number(i).rightJustified(2, QLatin1Char('0')));
            seen.insert(uid);
        }
        // The 101st call has no counter value left, so the generator moves its own millisecond to
        // msNext and restarts the counter at 00.
        QCOMPARE(ids.newUid(), QStringLiteral("ab12cd") + msNext + QStringLiteral("00"));
        // The clock still reads the first millisecond: the counter goes on, nothing repeats.
        const QString after = ids.newUid();
        QCOMPARE(after, QStringLiteral("ab12cd") + msNext + QStringLiteral("01"));
        QVERIFY(!seen.contains(after));

        clock.advanceMs(5);
        // Once the clock moves 5 ms on, past the generator's carried-forward millisecond, the
        // counter restarts at 00.
        QCOMPARE(ids.newUid().right(2), QStringLiteral("00"));
    }

    void earlierClockKeepsIncreasing()
    {
        FixedClock clock(QDateTime::fromMSecsSinceEpoch(1700000000500), true);
        UidGenerator ids;
        const QString first = ids.newUid();
        // The clock goes back 400 ms, yet the second uid must still sort after the first as a
        // string.
        clock.advanceMs(-400);
        const QString second = ids.newUid();
        QVERIFY(second > first);
    }

    void unknownDeviceBeforeOpen()
    {
        UidGenerator ids;
        QVERIFY(ids.newUid().startsWith(QStringLiteral("unknwn")));
        // A default-constructed ArchiveDatabase hands out a generator with the same "unknwn"
        // prefix as a bare UidGenerator.
        QVERIFY(ArchiveDatabase().uids().newUid().startsWith(QStringLiteral("unknwn")));
    }

    void letterUid()
    {
        UidGenerator ids;
        ids.setDeviceId(QStringLiteral("zz99aa"));
        const QString uid = ids.newLetterUid();
        // 23 = 6 device + 9 time + 2 counter + 6 more digits, as the pattern below spells out.
        QCOMPARE(uid.size(), 23);
        static const QRegularExpression shape(
            QRegularExpression::anchoredPattern(QStringLiteral("zz99aa[0-9a-z]{9}[0-9]{2}[0-9]{6}")));
        QVERIFY2(shape.match(uid).hasMatch(), qPrintable(uid));
    }

    void deviceIdAlphabet()
    {
        // Each id must be exactly six characters from lowercase letters and digits.
        static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9]{6}")));
        QSet<QChar> used;
        for (int i = 0; i < 500; ++i) {
            const QString id = ArchiveIds::generateDeviceId();
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
            for (const QChar c : id)
                used.insert(c);
        }
        // 3000 draws from 36 symbols reach both letters and digits, including the ends.
        QVERIFY(used.contains(QLatin1Char('a')) && used.contains(QLatin1Char('z')));
        QVERIFY(used.contains(QLatin1Char('0')) && used.contains(QLatin1Char('9')));
    }
};

QTEST_GUILESS_MAIN(TestArchiveIds)
#include "test_archive_ids.moc"
