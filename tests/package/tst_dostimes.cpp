#include "DosDateTime.h"
#include "FakePlatform.h"
#include "PackageReader.h"
#include "TestFiles.h"
#include "ZipArchive.h"

#include <QSharedPointer>
#include <QTemporaryDir>
#include <QtTest>

// Entry times in DOS form stay within what DOS holds, 1980-01-01 00:00:00 to
// 2107-12-31 23:59:58, whatever the clock or a file's time says: fields outside it (month 15,
// hour 31) make 7-Zip report a broken header.
class TestDosTimes : public QObject
{
    Q_OBJECT

private slots:
    void clamped_data();
    void clamped();
    void entriesOfAClockOutsideTheRange_data();
    void entriesOfAClockOutsideTheRange();
};

void TestDosTimes::clamped_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QDateTime>("stored");

    const QDateTime first(QDate(1980, 1, 1), QTime(0, 0, 0));
    const QDateTime last(QDate(2107, 12, 31), QTime(23, 59, 58));
    QTest::newRow("1970") << QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0)) << first;
    // One second short of the range: it moves up to the first moment.
    QTest::newRow("the last second of 1979") << QDateTime(QDate(1979, 12, 31), QTime(23, 59, 59)) << first;
    QTest::newRow("the first moment") << first << first;
    // Seconds are kept in five bits as a count of two-second steps: 33 becomes 16, which reads
    // back as 32.
    QTest::newRow("an ordinary time, odd seconds halved") << QDateTime(QDate(2026, 11, 5), QTime(14, 7, 33))
                                                          << QDateTime(QDate(2026, 11, 5), QTime(14, 7, 32));
    QTest::newRow("the last moment") << QDateTime(QDate(2107, 12, 31), QTime(23, 59, 59)) << last;
    QTest::newRow("2108") << QDateTime(QDate(2108, 1, 1), QTime(0, 0, 0)) << last;
    QTest::newRow("2150") << QDateTime(QDate(2150, 6, 1), QTime(12, 0, 0)) << last;
    QTest::newRow("year 1") << QDateTime(QDate(1, 1, 1), QTime(0, 0, 0)) << first;
}

void TestDosTimes::clamped()
{
    QFETCH(QDateTime, time);
    QFETCH(QDateTime, stored);
    quint32 dos = 0;
    QVERIFY(toDosDateTime(time, dos));
    // The top seven bits count years from 1980, so their largest value, 127, is 2107. Four bits of
    // month and five of day follow.
    const QDate date(int(dos >> 25) + 1980, int(dos >> 21 & 0xF), int(dos >> 16 & 0x1F));
    const QTime clock(int(dos >> 11 & 0x1F), int(dos >> 5 & 0x3F), int(dos & 0x1F) * 2);
    QCOMPARE(QDateTime(date, clock), stored);
    quint32 invalid = 0;
    // An invalid time is refused, while a valid one outside the range is clamped and succeeds.
    QVERIFY(!toDosDateTime(QDateTime(), invalid));
}

void TestDosTimes::entriesOfAClockOutsideTheRange_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("fileTime"); // for touch -d
    // Year, month, day, hour, minute, second, as the reader returns them.
    QTest::addColumn<QVector<int>>("fields");

    // Clock and file time lie on the same side of the range, so one expected value serves both
    // entries.
    QTest::newRow("a clock in 2150, a file of 2150") << QDateTime(QDate(2150, 3, 1), QTime(9, 0, 0)) << "2150-03-01 09:00:00"
                                                     << QVector<int>{2107, 12, 31, 23, 59, 58};
    QTest::newRow("a clock in 1975, a file of 1975") << QDateTime(QDate(1975, 3, 1), QTime(9, 0, 0)) << "1975-03-01 09:00:00"
                                                     << QVector<int>{1980, 1, 1, 0, 0, 0};
}

void TestDosTimes::entriesOfAClockOutsideTheRange()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, fileTime);
    QFETCH(QVector<int>, fields);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("old.log"));
    writeFile(log, "a line\n");
    // The file's time set through the system; hosts without touch (Windows) skip that entry.
    const bool fileTimeSet = QProcess::execute(QStringLiteral("touch"), {QStringLiteral("-d"), fileTime, log}) == 0;
    const QString packagePath = dir.filePath(QStringLiteral("Veltrane-Ombrion.zolv"));
    {
        QSharedPointer<FakePlatform> platform(new FakePlatform);
        platform->m_Now = [now] { return now; };
        ZipArchive archive(packagePath, platform, 1);
        QVERIFY(archive.addText("text", QStringLiteral("info\\text.txt")));
        QVERIFY(archive.addFile(log, QStringLiteral("log\\old.log")));
        // Closed before the error is read, so that a failure while finishing the package is caught
        // too.
        archive.close();
        QVERIFY2(archive.errorString().isEmpty(), qPrintable(archive.errorString()));
    }
    const Package package = readPackage(packagePath);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.m_Entries.size(), 2);
    // The text entry has no file behind it and takes its time from the platform's clock.
    QCOMPARE(package.m_Entries.at(0).m_DateFields, fields);
    // Without touch the log keeps the real time of its writing, which would not match the clamped
    // fields.
    if (fileTimeSet)
        QCOMPARE(package.m_Entries.at(1).m_DateFields, fields);
    QCOMPARE(testWithTools(packagePath), QString());
}

QTEST_GUILESS_MAIN(TestDosTimes)
#include "tst_dostimes.moc"
