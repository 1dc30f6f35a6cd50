/*
 * Checks the choice of log files by age and total size, first in pieces and then end to end. The
 * piecewise tests feed made-up listings to selectLogs, buffers to tailStart, option texts to the
 * two parsers and hand-built omissions to logOmissionRecord, so they need no log files on disk.
 * folderPacked joins the pieces: it writes real files with set modification times, lets ZipArchive
 * pack the folder under the same LogLimits, and reads the package back to compare entries, tails,
 * omissions and progress. Throughout, a missing age limit is an unset m_Since and a missing size
 * limit is 0 bytes.
 */
#include "FakePlatform.h"
#include "LogSelection.h"
#include "PackageReader.h"
#include "TestFiles.h"
#include "ZipArchive.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// A fixed moment, so that ages are exact: logs are "seconds before" it.
const QDateTime kNow = QDateTime(QDate(2026, 12, 17), QTime(12, 0, 0));

// "name:size:seconds before kNow" each.
QVector<ListedLog> listed(const QStringList &p_Files)
{
    QVector<ListedLog> logs;
    for (const QString &file : p_Files) {
        const QStringList parts = file.split(QLatin1Char(':'));
        // "a.log:100:30" becomes /logs/a.log, packed as log\a.log, 100 bytes, last modified at
        // 11:59:30. The paths are only labels here. Each text needs all three fields, because at()
        // asserts on a missing one, and the name must hold no colon.
        logs.append({QStringLiteral("/logs/") + parts.at(0), QStringLiteral("log\\") + parts.at(0),
                     parts.at(1).toULongLong(), kNow.addSecs(-parts.at(2).toLongLong())});
    }
    return logs;
}

// The lines of the fixture's logs: numbered, so that a cut shows where it fell.
QByteArray numberedLines(int p_Count, int p_Width)
{
    QByteArray text;
    // The line feed comes on top of p_Width, so a width of 9 gives lines of 10 bytes and 100 of
    // them give 1000 bytes. rightJustified pads but does not truncate, so the lines stay equal
    // only while the number fits into p_Width digits.
    for (int i = 0; i < p_Count; ++i)
        text += QByteArray::number(i).rightJustified(p_Width, '0') + '\n';
    return text;
}

// Call this after the content is written, since a later write would move the time again. ReadWrite
// gives the handle the write access that setting a time needs, while WriteOnly alone would
// truncate the file. A failing QVERIFY returns from this helper only, not from its caller, but
// still marks the test as failed.
void setModified(const QString &p_Path, const QDateTime &p_Time)
{
    QFile file(p_Path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(p_Time, QFileDevice::FileModificationTime));
}
} // namespace

class TestLogSelection : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: a slot ending in _data fills a table, and the slot without
    // the suffix then runs once per row. record has no table and runs once.
    void select_data();
    void select();
    void tailStartsAtLine_data();
    void tailStartsAtLine();
    void since_data();
    void since();
    void maxSize_data();
    void maxSize();
    void record();
    void folderPacked_data();
    void folderPacked();

private:
    // One directory serves all rows and is removed with the test object, so rows that write files
    // must keep to paths of their own.
    QTemporaryDir m_Dir;
};

void TestLogSelection::select_data()
{
    // The column types must match the QFETCH types in select() exactly, and values are streamed in
    // the order of the columns. This is why the numbers below carry explicit qint64 and quint64
    // casts.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<qint64>("sinceSecondsBefore"); // -1: no age limit
    QTest::addColumn<quint64>("maxBytes");
    QTest::addColumn<QStringList>("chosen");  // "name:bytes kept", in listing order
    QTest::addColumn<QStringList>("omitted"); // "name:old|over|tail<bytes>", newest first
    QTest::addColumn<quint64>("selected");

    const QStringList three{"a.log:100:30", "b.log:100:20", "c.log:100:10"};
    QTest::newRow("no limits") << three << qint64(-1) << quint64(0)
                               << QStringList{"a.log:100", "b.log:100", "c.log:100"} << QStringList{} << quint64(300);
    // The limit falls on b.log's very second, and b.log stays: a file is too old only when it was
    // modified before the limit. The next row moves the limit one second later and loses it.
    QTest::newRow("age boundary") << three << qint64(20) << quint64(0) << QStringList{"b.log:100", "c.log:100"}
                                  << QStringList{"a.log:old"} << quint64(200);
    QTest::newRow("one second after the boundary") << three << qint64(19) << quint64(0)
                                                   << QStringList{"c.log:100"} << QStringList{"b.log:old", "a.log:old"}
                                                   << quint64(100);
    // The budget is spent from the newest file back: c.log and b.log take 200 of 250 bytes, and
    // a.log, which crosses the limit, keeps its last 50. A cut file appears in both lists, as
    // chosen with 50 bytes and as omitted with tail50.
    QTest::newRow("crossing file keeps its tail") << three << qint64(-1) << quint64(250)
                                                  << QStringList{"a.log:50", "b.log:100", "c.log:100"}
                                                  << QStringList{"a.log:tail50"} << quint64(250);
    // Nothing remains of the budget when a.log's turn comes, so it is reported as left out and not
    // as a tail of 0 bytes.
    QTest::newRow("exactly at the limit") << three << qint64(-1) << quint64(200)
                                          << QStringList{"b.log:100", "c.log:100"} << QStringList{"a.log:over"}
                                          << quint64(200);
    QTest::newRow("newest alone over the limit") << three << qint64(-1) << quint64(40) << QStringList{"c.log:40"}
                                                 << QStringList{"c.log:tail40", "b.log:over", "a.log:over"}
                                                 << quint64(40);
    // new.log takes 100 and big.log is cut to the remaining 50. small.log would fit into 150 by
    // itself, but it is older than the cut file, so the packed logs remain an unbroken stretch
    // back from the newest.
    QTest::newRow("older small file stays out") << QStringList{"small.log:10:30", "big.log:100:20", "new.log:100:10"}
                                                << qint64(-1) << quint64(150)
                                                << QStringList{"big.log:50", "new.log:100"}
                                                << QStringList{"big.log:tail50", "small.log:over"} << quint64(150);
    // old.log is reported as old although the size limit is used up too: age is judged first, and
    // a file dropped for it does not count towards the 150 bytes.
    QTest::newRow("age first, then size") << QStringList{"old.log:10:100", "b.log:100:20", "c.log:100:10"}
                                          << qint64(50) << quint64(150) << QStringList{"b.log:50", "c.log:100"}
                                          << QStringList{"b.log:tail50", "old.log:old"} << quint64(150);
    // With equal times the name decides, in ascending order: x.log is taken whole and y.log gets
    // the remaining 50. The chosen list still follows the listing, where y.log stands first.
    QTest::newRow("same time by name") << QStringList{"y.log:100:10", "x.log:100:10"} << qint64(-1) << quint64(150)
                                       << QStringList{"y.log:50", "x.log:100"} << QStringList{"y.log:tail50"}
                                       << quint64(150);
    // e.log is the newest and takes 0 of the 100 bytes, so c.log still fits exactly. An empty file
    // is chosen with 0 bytes kept and is no omission.
    QTest::newRow("empty files cost nothing") << QStringList{"e.log:0:5", "c.log:100:10"} << qint64(-1) << quint64(100)
                                              << QStringList{"e.log:0", "c.log:100"} << QStringList{} << quint64(100);
}

void TestLogSelection::select()
{
    QFETCH(QStringList, files);
    QFETCH(qint64, sinceSecondsBefore);
    QFETCH(quint64, maxBytes);
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, omitted);
    QFETCH(quint64, selected);

    LogLimits limits;
    // For -1, m_Since stays a default QDateTime, which is invalid and stands for no age limit.
    if (sinceSecondsBefore >= 0)
        limits.m_Since = kNow.addSecs(-sinceSecondsBefore);
    limits.m_MaxBytes = maxBytes;
    const LogSelection selection = selectLogs(listed(files), limits);

    QStringList gotChosen;
    // mid(4) drops the four characters of the "log\" prefix that listed() put before the name.
    // m_Keep is the whole size or, for a cut file, its share of the budget.
    for (const ChosenLog &log : selection.m_Chosen)
        gotChosen << QStringLiteral("%1:%2").arg(log.m_Log.m_EntryName.mid(4)).arg(log.m_Keep);
    QStringList gotOmitted;
    // The order is part of the comparison: omissions run from newest to oldest, while the chosen
    // logs above keep the order of the listing.
    for (const LoggedOmission &omission : selection.m_Omitted) {
        const QString why = omission.m_Reason == LoggedOmission::TooOld      ? QStringLiteral("old")
                            : omission.m_Reason == LoggedOmission::OverLimit ? QStringLiteral("over")
                                                                            : QStringLiteral("tail%1").arg(omission.m_Packed);
        gotOmitted << omission.m_Log.m_EntryName.mid(4) + QLatin1Char(':') + why;
    }
    QCOMPARE(gotChosen, chosen);
    QCOMPARE(gotOmitted, omitted);
    QCOMPARE(selection.m_SelectedBytes, selected);
}

void TestLogSelection::tailStartsAtLine_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<quint64>("keep");
    QTest::addColumn<QByteArray>("tail");

    const QByteArray lines("aaa\nbbb\nccc\n");
    QTest::newRow("whole") << lines << quint64(12) << lines;
    QTest::newRow("more than the file") << lines << quint64(100) << lines;
    QTest::newRow("begins at a line start") << lines << quint64(4) << QByteArray("ccc\n");
    // Of 12 bytes the last 6 begin at offset 6, inside "bbb". The next line feed is at 7, so the
    // tail moves to 8 and holds 4 bytes. In the row above, offset 8 already follows a line feed
    // and must not move on, or a whole line would be lost.
    QTest::newRow("moved to the next line") << lines << quint64(6) << QByteArray("ccc\n");
    QTest::newRow("right after a line feed") << lines << quint64(8) << QByteArray("bbb\nccc\n");
    // The tail begins at offset 9, inside "ccc", and the only line feed after it is the file's
    // last byte. Moving past that would leave nothing, so the cut stays inside the line.
    QTest::newRow("last line longer than what is left") << lines << quint64(3) << QByteArray("cc\n");
    // Offset 5 of 11 is the carriage return after "bb". The line feed at 6 ends that line, so the
    // tail begins at 7 with "cc".
    QTest::newRow("CRLF") << QByteArray("a\r\nbb\r\ncc\r\n") << quint64(6) << QByteArray("cc\r\n");
    QTest::newRow("no line end at all") << QByteArray("abcdef") << quint64(2) << QByteArray("ef");
    const QByteArray longLine = QByteArray(100000, 'x') + '\n';
    QTest::newRow("one long line, cut where it must") << longLine << quint64(70000) << longLine.right(70000);
    // The content is 100004 bytes, so the search begins at 10004 and meets the first line feed
    // only at 100000. It has to carry on over nearly 90000 bytes to find the line start at 100001.
    QTest::newRow("line feed beyond a scan block") << longLine + "yy\n" << quint64(90000) << QByteArray("yy\n");
    // UTF-16 is cut between its units, at a line start in either byte order.
    const auto utf16 = [](const QString &p_Text, bool p_BigEndian) {
        QByteArray bytes;
        for (const QChar unit : p_Text) {
            // Splitting each unit by value gives the same bytes whatever the byte order of the
            // machine. The leading 0xFEFF takes the same path and so comes out as the matching
            // byte order mark.
            const char low = char(unit.unicode() & 0xFF), high = char(unit.unicode() >> 8);
            bytes += p_BigEndian ? high : low;
            bytes += p_BigEndian ? low : high;
        }
        return bytes;
    };
    const QString text = QStringLiteral("first line\r\nsecond\r\nthird line\r\n");
    for (const bool bigEndian : {false, true}) {
        const QByteArray bytes = utf16(QChar(0xFEFF) + text, bigEndian);
        const QByteArray name = bigEndian ? "UTF-16BE" : "UTF-16LE";
        // The 33 units take 66 bytes, so keeping 30 begins at byte 36, the "d" of "second". The
        // next line starts at byte 42, which leaves the 24 bytes of "third line" and its line end.
        QTest::newRow(name + ", moved to the next line") << bytes << quint64(30) << utf16(QStringLiteral("third line\r\n"), bigEndian);
        // Keeping 9 of 66 bytes points at 57, the middle of a unit. The start goes up to 58,
        // because going down to 56 would keep 10 bytes, more than allowed. That leaves the four
        // units "ne", CR and LF.
        QTest::newRow(name + ", long last line cut between units") << bytes << quint64(9) << utf16(QStringLiteral("ne\r\n"), bigEndian);
    }
}

void TestLogSelection::tailStartsAtLine()
{
    QFETCH(QByteArray, content);
    QFETCH(quint64, keep);
    QFETCH(QByteArray, tail);

    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // The encoding is guessed from the beginning of the content, where a byte order mark stands;
    // the tail itself no longer holds one.
    const quint64 start = tailStart(buffer, quint64(content.size()), keep, TextEncoding::guess(content.left(TextEncoding::kSniffSize)));
    QCOMPARE(content.mid(int(start)), tail);
}

void TestLogSelection::since_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QDateTime>("since"); // invalid: refused
    QTest::addColumn<QString>("error");

    QTest::newRow("date") << "2026-12-01" << QDateTime(QDate(2026, 12, 1), QTime(0, 0)) << QString();
    QTest::newRow("today") << "2026-12-17" << QDateTime(QDate(2026, 12, 17), QTime(0, 0)) << QString();
    // A number of days counts back from the moment given, time of day included: 7d before noon on
    // 17 December is noon on 10 December. A date, as in the rows above, means its midnight.
    QTest::newRow("days") << "7d" << kNow.addDays(-7) << QString();
    QTest::newRow("days, capital D") << "14D" << kNow.addDays(-14) << QString();
    QTest::newRow("yesterday") << "yesterday" << QDateTime()
                               << "'--logs-since' takes a date (2026-12-01) or a number of days (7d), not 'yesterday'.";
    QTest::newRow("future date") << "2026-12-18" << QDateTime()
                                 << "'--logs-since' names a day in the future: '2026-12-18'.";
    // The text has the form of a date but names no day in the calendar, so it gets the same
    // message as a text of another form. "0d" below is well formed but out of range and gets a
    // message of its own.
    QTest::newRow("no such day") << "2026-02-30" << QDateTime()
                                 << "'--logs-since' takes a date (2026-12-01) or a number of days (7d), not '2026-02-30'.";
    QTest::newRow("zero days") << "0d" << QDateTime() << "'--logs-since' takes 1d to 36500d, not '0d'.";
    QTest::newRow("negative days") << "-3d" << QDateTime()
                                   << "'--logs-since' takes a date (2026-12-01) or a number of days (7d), not '-3d'.";
    QTest::newRow("empty") << "" << QDateTime()
                           << "'--logs-since' takes a date (2026-12-01) or a number of days (7d), not ''.";
}

void TestLogSelection::since()
{
    QFETCH(QString, value);
    QFETCH(QDateTime, since);
    QFETCH(QString, error);

    QDateTime got;
    QString gotError;
    // kNow is handed in as the current time, so the rows for today and for a future date hold on
    // whatever day the test runs. The value in got is compared only when the text is accepted.
    QCOMPARE(parseLogsSince(value, kNow, got, gotError), since.isValid());
    QCOMPARE(gotError, error);
    if (since.isValid())
        QCOMPARE(got, since);
}

void TestLogSelection::maxSize_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<quint64>("bytes"); // 0: refused
    QTest::addColumn<QString>("error");

    // The units are binary: 500M is 500 shifted left by 20 bits, or 524288000 bytes. A number
    // without a unit counts bytes.
    QTest::newRow("MiB") << "500M" << (quint64(500) << 20) << QString();
    QTest::newRow("GiB") << "2G" << (quint64(2) << 30) << QString();
    QTest::newRow("lower case") << "1g" << (quint64(1) << 30) << QString();
    QTest::newRow("KiB") << "64K" << quint64(65536) << QString();
    QTest::newRow("bytes") << "1000" << quint64(1000) << QString();
    QTest::newRow("zero") << "0" << quint64(0) << "'--logs-max-size' takes a size above 0 such as 500M or 2G, not '0'.";
    QTest::newRow("zero MiB") << "0M" << quint64(0)
                              << "'--logs-max-size' takes a size above 0 such as 500M or 2G, not '0M'.";
    QTest::newRow("unknown unit") << "5X" << quint64(0)
                                  << "'--logs-max-size' takes a size such as 500M or 2G (MiB, GiB), not '5X'.";
    QTest::newRow("fraction") << "1.5G" << quint64(0)
                              << "'--logs-max-size' takes a size such as 500M or 2G (MiB, GiB), not '1.5G'.";
    // The number alone fits into 64 bits, but multiplied by 2^30 it does not. It has to be
    // refused, since a wrapped product would pass for some smaller limit.
    QTest::newRow("too large") << "99999999999999999G" << quint64(0)
                               << "'--logs-max-size' takes a size above 0 such as 500M or 2G, not '99999999999999999G'.";
}

void TestLogSelection::maxSize()
{
    QFETCH(QString, value);
    QFETCH(quint64, bytes);
    QFETCH(QString, error);

    quint64 got = 0;
    QString gotError;
    // 0 can mark a refused row in the table because no accepted size is 0. Within LogLimits a 0
    // means no limit, so accepting "0" would turn a limit into none.
    QCOMPARE(parseLogsMaxSize(value, got, gotError), bytes > 0);
    QCOMPARE(gotError, error);
    if (bytes > 0)
        QCOMPARE(got, bytes);
}

void TestLogSelection::record()
{
    LogLimits limits;
    limits.m_MaxBytes = 150;
    QVector<LoggedOmission> omitted;
    // 147 bytes packed under a limit of 150 stand for a tail that was moved on to a line start, so
    // the record has to give the packed size and not the limit.
    omitted.append({listed({"relay.log:200:10"}).first(), LoggedOmission::TailOnly, 147});
    omitted.append({listed({"old.log:30:20"}).first(), LoggedOmission::OverLimit, 0});
    const QStringList lines = QString::fromUtf8(logOmissionRecord(omitted, limits)).split(QLatin1Char('\n'));
    // There are three lines of text, each ended by a line feed, so the split yields an empty
    // fourth part, which the last check expects.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("Log files left out or cut by --logs-max-size 150 bytes (name, size, last "
                                         "modified, what was packed):"));
    // 10 seconds before noon is 11:59:50. The start and the end of the line are checked
    // separately, which leaves open what follows the seconds before the next tab.
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("log\\relay.log\t200 bytes\t2026-12-17T11:59:50")), qPrintable(lines.at(1)));
    QVERIFY(lines.at(1).endsWith(QStringLiteral("\tcut: only its last 147 bytes packed")));
    QVERIFY(lines.at(2).startsWith(QStringLiteral("log\\old.log\t30 bytes\t2026-12-17T11:59:40")));
    QVERIFY(lines.at(2).endsWith(QStringLiteral("\tleft out: over --logs-max-size")));
    QCOMPARE(lines.at(3), QString());
}

void TestLogSelection::folderPacked_data()
{
    QTest::addColumn<qint64>("sinceSecondsBefore"); // -1: no age limit
    QTest::addColumn<quint64>("maxBytes");
    QTest::addColumn<QStringList>("entries");  // the log entries, sorted
    QTest::addColumn<QString>("tailOf");       // the entry that holds only a tail, if any
    QTest::addColumn<QStringList>("omitted");  // "name:why" newest first

    // The fixture: new.log (1000 bytes, 1 hour old), mid.log (2000 bytes, 1 day), old.log (4000
    // bytes, 10 days); each of lines of 10 bytes.
    QTest::newRow("no limits") << qint64(-1) << quint64(0) << QStringList{"log\\mid.log", "log\\new.log", "log\\old.log"}
                               << QString() << QStringList{};
    QTest::newRow("age") << qint64(2 * 86400) << quint64(0) << QStringList{"log\\mid.log", "log\\new.log"} << QString()
                         << QStringList{"log\\old.log:old"};
    // new.log takes 1000 of the 1995 bytes and leaves 995 for mid.log. Its last 995 bytes begin at
    // 1005, inside a 10-byte line, so the tail moves to 1010 and holds 990. The omission gives
    // these packed bytes, not the budget of 995.
    QTest::newRow("size, a tail") << qint64(-1) << quint64(1995)
                                  << QStringList{"log\\mid.log", "log\\new.log"} << QStringLiteral("log\\mid.log")
                                  << QStringList{"log\\mid.log:tail990", "log\\old.log:over"};
    QTest::newRow("size, exactly two files") << qint64(-1) << quint64(3000)
                                             << QStringList{"log\\mid.log", "log\\new.log"} << QString()
                                             << QStringList{"log\\old.log:over"};
    // After new.log, 500 bytes remain, and mid.log's last 500 begin at 1500, already a line start,
    // so nothing more is dropped. old.log falls to the age limit before the size counts.
    QTest::newRow("both") << qint64(2 * 86400) << quint64(1500) << QStringList{"log\\mid.log", "log\\new.log"}
                          << QStringLiteral("log\\mid.log")
                          << QStringList{"log\\mid.log:tail500", "log\\old.log:old"};
}

void TestLogSelection::folderPacked()
{
    QFETCH(qint64, sinceSecondsBefore);
    QFETCH(quint64, maxBytes);
    QFETCH(QStringList, entries);
    QFETCH(QString, tailOf);
    QFETCH(QStringList, omitted);

    // Times set through the system, as the product's service leaves them, and read back by the
    // listing from the same system.
    const QDateTime now = QDateTime::currentDateTime();
    // The row's name gives each row its own folder, so files and packages of earlier rows cannot
    // mix in.
    const QString folder = m_Dir.filePath(QLatin1String(QTest::currentDataTag()));
    const struct
    {
        const char *m_Name;
        int m_Lines;
        qint64 m_Age;
    } fixture[] = {{"new.log", 100, 3600}, {"mid.log", 200, 86400}, {"old.log", 400, 10 * 86400}};
    QMap<QByteArray, QByteArray> contents;
    for (const auto &file : fixture) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(file.m_Name);
        const QByteArray text = numberedLines(file.m_Lines, 9);
        writeFile(path, text);
        // Ages and the age limit below are both taken from the one now, so time passing during the
        // test cannot move a file across the limit.
        setModified(path, now.addSecs(-file.m_Age));
        contents.insert(QByteArray("log\\") + file.m_Name, text);
    }

    LogLimits limits;
    if (sinceSecondsBefore >= 0)
        limits.m_Since = now.addSecs(-sinceSecondsBefore);
    limits.m_MaxBytes = maxBytes;
    // The package lies beside the folder and not in it, otherwise it could be picked up as one of
    // the files to pack.
    const QString path = folder + QStringLiteral(".zolv");
    quint64 lastDone = 0;
    quint64 lastTotal = 0;
    QVector<LoggedOmission> gotOmitted;
    {
        // The inner scope ends the archive's life before the package is read back. The limits and
        // the progress callback are set before addFolder, which does the packing, and the
        // omissions are copied out while the archive still exists. The callback writes to locals
        // declared outside the scope, so they outlive it.
        ZipArchive archive(path, QSharedPointer<FakePlatform>::create(), 2);
        archive.setFolderLimits(limits);
        archive.setFolderProgress([&](quint64 p_Done, quint64 p_Total) {
            lastDone = p_Done;
            lastTotal = p_Total;
        });
        QVERIFY(archive.addFolder(folder, QStringLiteral("log\\"), QStringLiteral("*.*"), QDirIterator::NoIteratorFlags));
        gotOmitted = archive.folderOmissions();
    }

    QStringList gotOmittedText;
    for (const LoggedOmission &omission : gotOmitted) {
        const QString why = omission.m_Reason == LoggedOmission::TooOld      ? QStringLiteral("old")
                            : omission.m_Reason == LoggedOmission::OverLimit ? QStringLiteral("over")
                                                                            : QStringLiteral("tail%1").arg(omission.m_Packed);
        gotOmittedText << omission.m_Log.m_EntryName + QLatin1Char(':') + why;
    }
    QCOMPARE(gotOmittedText, omitted);

    const Package package = readPackage(path);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QStringList names;
    quint64 packedBytes = 0;
    // A ZIP entry's DOS time moves in steps of two seconds, so the time comparison at the end of
    // this loop allows a difference of 2.
    for (const PackageEntry &entry : package.m_Entries) {
        names << QString::fromUtf8(entry.m_Name);
        packedBytes += quint64(entry.m_Data.size());
        const QByteArray original = contents.value(entry.m_Name);
        // In rows without a tail, tailOf is empty and matches no entry, so every entry must then
        // equal its file in full.
        if (QString::fromUtf8(entry.m_Name) == tailOf) {
            // The end of the file, beginning with a whole line.
            QVERIFY(entry.m_Data.size() < original.size());
            QVERIFY(original.endsWith(entry.m_Data));
            // The byte just before the tail must be a line feed: for a tail of 990 out of 2000
            // bytes that is offset 1009. The size check above keeps this index from going below 0.
            QCOMPARE(original.at(original.size() - entry.m_Data.size() - 1), '\n');
            QVERIFY(quint64(entry.m_Data.size()) <= maxBytes);
        } else {
            QCOMPARE(entry.m_Data, original);
        }
        // The entry's time is the file's own, from the platform.
        QVERIFY2(qAbs(entry.m_DateTime.secsTo(QFileInfo(folder + QLatin1Char('/') + QString::fromUtf8(entry.m_Name).mid(4))
                                                   .lastModified())) <= 2,
                 entry.m_Name.constData());
    }
    names.sort();
    QCOMPARE(names, entries);
    if (maxBytes > 0)
        QVERIFY(packedBytes <= maxBytes);
    // The bar counts the bytes chosen, and reaches their end.
    QCOMPARE(lastDone, lastTotal);
    // Equal values alone would also hold at 0 and 0 if the callback had never run; comparing with
    // the packed bytes rules that out. The total may exceed what was packed, because a tail can
    // shrink to a line start: in the row with 1995 bytes, 1990 are packed and the total may lie
    // anywhere from there to 1995.
    QVERIFY(lastTotal >= packedBytes && (maxBytes == 0 || lastTotal <= maxBytes));
}

QTEST_GUILESS_MAIN(TestLogSelection)
#include "tst_logselection.moc"
