/*
 * Packs texts, files and folders with ZipArchive into one package path in a temporary folder, then
 * reads the package back and compares names, bytes, times, record kinds and the map of replaced
 * names beside it. Most tests keep the archive in an inner scope or call close(), since the
 * package takes its place only then. Hooks on FakePlatform change files, times, priorities or the
 * clock at a definite moment of the packing. Where worker counts are compared, each run must give
 * the same bytes, so time stamps are pinned or left out of the comparison. The temporary folder
 * outlives each row, so tests clear or rename what a former row could leave there.
 */
#include "FakePlatform.h"
#include "PackageReader.h"
#include "TestFiles.h"
#include "ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif
// AddressSanitizer reserves more address space than any limit of the tests leaves.
#if defined(__SANITIZE_ADDRESS__)
#define OMBRION_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of the sanitizer through __has_feature, GCC through the macro tested first. The
// check is nested because a preprocessor without __has_feature could not parse the call, even
// behind a defined() in the same condition.
#define OMBRION_ADDRESS_SANITIZER 1
#endif
#endif

namespace
{
// The generator starts from the same seed at each call, so a shorter result is the beginning of a
// longer one and every run of the tests sees the same data. Two calls with one size give equal
// bytes; a test that needs different content has to shift or encode the result. The bytes are
// close to incompressible, which makes them the case that does not deflate.
QByteArray randomBytes(int p_Size)
{
    // Left uninitialized because the loop below writes each byte; a size of 0 gives an empty array
    // and no loop.
    QByteArray bytes(p_Size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Sets the time after the content is written, since a later write would move it again. A failing
// QVERIFY here leaves only this helper: the failure is recorded for the test, but the caller goes
// on to its next line.
void setModified(const QString &p_Path, const QDateTime &p_Time)
{
    QFile file(p_Path);
    // ReadWrite keeps the content, where WriteOnly alone would truncate the file; setFileTime
    // needs the file open.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(p_Time, QFileDevice::FileModificationTime));
}

// The package, read back by the independent reader and accepted by unzip and 7-Zip, and with
// p_AllReaders by libarchive and Java too.
Package readBack(const QString &p_Path, bool p_AllReaders = false)
{
    // An empty answer means that the tools took the package. Any other text is printed here,
    // because the returned Package carries only the reader's own error.
    const QString toolProblem = testWithTools(p_Path, p_AllReaders);
    if (!toolProblem.isEmpty())
        qWarning().noquote() << toolProblem;
    // The package is read even after a tool refused it, so that a test can still look at its
    // entries. The refusal then turns m_Valid off, and a test that checks m_Valid fails for either
    // cause.
    Package package = readPackage(p_Path);
    if (!toolProblem.isEmpty())
        package.m_Valid = false;
    return package;
}
} // namespace

// One object runs all the slots, so m_Dir and its files are shared from the first test to the
// last. Qt Test calls a slot's _data twin first and then the slot once for each row, with init()
// before every row. Some tests keep the first row's result in a static variable and compare the
// later rows with it.
class TestZipArchive : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void entriesRoundTrip_data();
    void entriesRoundTrip();
    void textEntryStampedNow();
    void fileEntries_data();
    void fileEntries();
    void missingFileAddsNothing();
    void fileWithoutTimeGetsLibraryDate();

    void folderTakesMatchingPlainFiles();
    void folderMissingReturnsFalse();
    void folderGoesOnPastFileThatVanishes();
    void folderSkipsOnlyNameSurrogates_data();
    void folderSkipsOnlyNameSurrogates();
    void folderNamesStayInsidePrefix();
    void longLogPathIsRead();
    void changingFileStoredAsRead_data();
    void changingFileStoredAsRead();
    void logRotatedWhilePacked_data();
    void logRotatedWhilePacked();
    void blocksJoinIntoOneStream_data();
    void blocksJoinIntoOneStream();
    void workersFollowProcessors();
    void packageIndependentOfWorkers();
    void blocksInFlightBounded_data();
    void blocksInFlightBounded();
    void workerOutOfMemoryFailsBlock();
    void backgroundPriority_data();
    void backgroundPriority();
    void readingThreadFollowsBusyWorkers_data();
    void readingThreadFollowsBusyWorkers();
    void workersComeBackToNormal_data();
    void workersComeBackToNormal();
    void blockPriority_data();
    void blockPriority();
    void workersStartedLoweredComeBackToNormal_data();
    void workersStartedLoweredComeBackToNormal();
    void folderProgress_data();
    void folderProgress();
    void earlierPackageStaysUntilComplete();
    void obfuscatorRewritesEveryEntry();
    void learnFirstReplacesEverywhere_data();
    void learnFirstReplacesEverywhere();
    void learnFirstRedoesWhatWasNotLearned_data();
    void learnFirstRedoesWhatWasNotLearned();
    void learnFirstCutsAtTheLimit_data();
    void learnFirstCutsAtTheLimit();
    void learnFirstWithoutSpoolFails();
    void learnFirstOnWorkersAsInOneStream_data();
    void learnFirstOnWorkersAsInOneStream();
    void failedPackageWritesNoMap();
    void mapAlwaysBelongsToPackage_data();
    void mapAlwaysBelongsToPackage();
    void packageWrittenWithoutMap_data();
    void packageWrittenWithoutMap();
    void largeObfuscatedEntryGetsZip64_data();
    void largeObfuscatedEntryGetsZip64();
    void entryNamesObfuscated_data();
    void entryNamesObfuscated();

    void leftoverPackageReplaced();
    void nonAsciiNamesCarryUtf8Flag();
    void nonAsciiPathsWork();
    void unwritablePackageTellsWhy_data();
    void unwritablePackageTellsWhy();
    void closeTwiceIsHarmless();
    void manyEntriesGetZip64EndRecord_data();
    void manyEntriesGetZip64EndRecord();
    void largePackageReadsBackWhole();

private:
    // One fixed name for nearly all tests. The map's path is derived from it, and the first line
    // of the map repeats the file name, so tests that compare that line depend on this name.
    QString packagePath() const { return m_Dir.filePath(QStringLiteral("Veltrane-Ombrion.zolv")); }

    QTemporaryDir m_Dir;
};

// Only the package is removed between rows. Maps and input files stay, so a test that cares about
// an earlier map writes or removes it itself.
void TestZipArchive::init()
{
    // A failed check in init() keeps Qt Test from running the row, so nothing is written to an
    // invalid folder.
    QVERIFY(m_Dir.isValid());
    QFile::remove(packagePath());
}

void TestZipArchive::entriesRoundTrip_data()
{
    // The two lists run in parallel: names.at(i) belongs to data.at(i), and the test walks both
    // with one index.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<QByteArray>>("data");

    QTest::newRow("backslash and slash kept") << QStringList{"info\\osversion.txt", "evt/system.evt"}
                                              << QList<QByteArray>{"Operating System:  x\n", "backup"};
    // A name used twice gives two entries, each with its own data and in the order added; neither
    // replaces the other.
    QTest::newRow("duplicates kept") << QStringList{"ombrino\\error.txt", "ombrino\\error.txt"}
                                     << QList<QByteArray>{"one\n", "one\ntwo\n"};
    QTest::newRow("empty entry") << QStringList{"info\\fileversions.txt"} << QList<QByteArray>{QByteArray()};
    // The length 6 is given because the bytes hold a NUL, at which the plain constructor would
    // stop. With the random part the entry is 70,006 bytes.
    QTest::newRow("binary") << QStringList{"reg\\veltrane_machine.reg"}
                            << QList<QByteArray>{QByteArray("\xff\xfe\x00\x01\r\n", 6) + randomBytes(70000)};
}

void TestZipArchive::entriesRoundTrip()
{
    QFETCH(QStringList, names);
    QFETCH(QList<QByteArray>, data);
    {
        // The scope ends before the package is read: the destructor finishes the archive, and
        // until then the package is not at its path.
        ZipArchive archive(packagePath());
        QVERIFY(archive.errorString().isEmpty());
        for (int i = 0; i < names.size(); ++i)
            QVERIFY(archive.addText(data.at(i), names.at(i)));
    }
    const Package package = readBack(packagePath());
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.m_Entries.size(), names.size());
    QVERIFY(!package.m_Zip64EndRecord);
    for (int i = 0; i < names.size(); ++i) {
        const PackageEntry &entry = package.m_Entries.at(i);
        QCOMPARE(entry.m_Name, names.at(i).toUtf8());
        QCOMPARE(entry.m_Data, data.at(i));
        // Method 8 is deflate in the ZIP format. It is expected for every row, also for the empty
        // entry and for random bytes that do not shrink.
        QCOMPARE(entry.m_Method, 8);
        // Bit 0x800 marks a name as UTF-8. These names are plain ASCII, so it has to stay off;
        // nonAsciiNamesCarryUtf8Flag checks the other side.
        QCOMPARE(entry.m_Flags & 0x800, 0);
        QVERIFY(!entry.m_Zip64);
    }
}

void TestZipArchive::textEntryStampedNow()
{
    // ZIP times count in steps of two seconds, rounded down. An entry added at 10:20:31 is stored
    // as 10:20:30, before the true start, so the lower bound is moved back by two seconds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    {
        ZipArchive archive(packagePath());
        QVERIFY(archive.addText("x", QStringLiteral("info\\osversion.txt")));
    }
    const QDateTime after = QDateTime::currentDateTime();
    const Package package = readBack(packagePath());
    QVERIFY(package.m_Valid);
    const QDateTime stamp = package.m_Entries.value(0).m_DateTime;
    QVERIFY2(stamp >= before && stamp <= after, qPrintable(stamp.toString(Qt::ISODate)));
}

// The stored column holds what the two-second steps of a ZIP time leave of the modified column:
// 10:20:31 becomes 10:20:30, hence addSecs(-1), while 23:59:58 is even and stays. The times are
// local because the classic ZIP field has no time zone.
void TestZipArchive::fileEntries_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QDateTime>("modified");
    QTest::addColumn<QDateTime>("stored");

    const QDateTime odd(QDate(2024, 3, 5), QTime(10, 20, 31), Qt::LocalTime);
    const QDateTime even(QDate(2019, 12, 31), QTime(23, 59, 58), Qt::LocalTime);
    QTest::newRow("empty file") << QByteArray() << even << even;
    QTest::newRow("one read buffer exactly") << randomBytes(16384) << odd << odd.addSecs(-1);
    // 16384 * 5 + 77 is 81,997 bytes: five full buffers and a short one, so the last read returns
    // less than a buffer.
    QTest::newRow("many read buffers") << randomBytes(16384 * 5 + 77) << even << even;
    QTest::newRow("text with CRLF") << QByteArray("line 1\r\nline 2\r\n") << odd << odd.addSecs(-1);
}

void TestZipArchive::fileEntries()
{
    QFETCH(QByteArray, content);
    QFETCH(QDateTime, modified);
    QFETCH(QDateTime, stored);

    const QString input = m_Dir.filePath(QStringLiteral("input.evt"));
    writeFile(input, content);
    // Must follow writeFile, which would set the time to now.
    setModified(input, modified);
    {
        ZipArchive archive(packagePath());
        QVERIFY(archive.addFile(input, QStringLiteral("evt/application.evt")));
    }
    const Package package = readBack(packagePath());
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.m_Entries.size(), 1);
    QCOMPARE(package.m_Entries.at(0).m_Data, content);
    QCOMPARE(package.m_Entries.at(0).m_DateTime, stored);
}

// A file that is not there is the caller's matter, not the archive's: addFile returns false,
// errorString() stays empty, and the next entry goes in as if nothing had been tried. The package
// must not show a half-begun entry "x".
void TestZipArchive::missingFileAddsNothing()
{
    {
        ZipArchive archive(packagePath());
        QVERIFY(!archive.addFile(m_Dir.filePath(QStringLiteral("no such file")), QStringLiteral("x")));
        QVERIFY(archive.addText("y", QStringLiteral("y")));
        QVERIFY(archive.errorString().isEmpty());
    }
    const Package package = readBack(packagePath());
    QCOMPARE(package.names(), QList<QByteArray>{"y"});
}

// The hook returns false, which stands for a file whose time cannot be read. The file is packed
// all the same, with the date that an empty time gives.
void TestZipArchive::fileWithoutTimeGetsLibraryDate()
{
    const QString input = m_Dir.filePath(QStringLiteral("input.txt"));
    writeFile(input, "data");
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    platform->m_FileDosDateTime = [](const QString &, quint32 &) { return false; };
    {
        ZipArchive archive(packagePath(), platform);
        QVERIFY(archive.addFile(input, QStringLiteral("a.txt")));
    }
    const Package package = readBack(packagePath());
    QVERIFY(package.m_Valid);
    QCOMPARE(package.m_Entries.at(0).m_Data, QByteArray("data"));
    // The date the library derives from an all-zero broken-down time.
    QCOMPARE(package.m_Entries.at(0).m_DateFields, (QVector<int>{1980, 1, 0, 0, 0, 0}));
}

// The rules for a folder in one pass: "*.*" needs a dot, so README stays out; matching ignores
// case, so ACCESS.LOG fits "*.log"; subfolders are not entered without the iterator flag for it.
// Where the host has them, hidden files and symbolic links stay out too, the link because its
// target lies outside the folder.
void TestZipArchive::folderTakesMatchingPlainFiles()
{
    const QString folder = m_Dir.filePath(QStringLiteral("log"));
    writeFile(folder + QStringLiteral("/server.log"), "server");
    writeFile(folder + QStringLiteral("/ACCESS.LOG"), "access");
    writeFile(folder + QStringLiteral("/README"), "no dot");
    writeFile(folder + QStringLiteral("/old/archived.log"), "in a subfolder");
#ifndef Q_OS_WIN
    writeFile(folder + QStringLiteral("/.hidden.log"), "hidden");
    writeFile(m_Dir.filePath(QStringLiteral("outside.txt")), "secret outside");
    QVERIFY(QFile::link(m_Dir.filePath(QStringLiteral("outside.txt")), folder + QStringLiteral("/link.log")));
#endif
    {
        ZipArchive archive(packagePath());
        QVERIFY(archive.addFolder(folder, QStringLiteral("log\\"), QStringLiteral("*.*"), QDirIterator::NoIteratorFlags));
        QVERIFY(archive.addFolder(folder, QStringLiteral("upper\\"), QStringLiteral("*.log"), QDirIterator::NoIteratorFlags));
        // An empty folder is a success without entries, unlike a missing one, for which
        // folderMissingReturnsFalse expects false.
        QDir().mkpath(m_Dir.filePath(QStringLiteral("empty")));
        QVERIFY(archive.addFolder(m_Dir.filePath(QStringLiteral("empty")), QStringLiteral("log\\"),
                                  QStringLiteral("*.*"), QDirIterator::NoIteratorFlags));
    }
    const Package package = readBack(packagePath());
    QVERIFY(package.m_Valid);
    QList<QByteArray> names = package.names();
    // Sorted because the order of a folder's listing is not promised. The comparison is by bytes,
    // so upper case comes before lower case in the expected list.
    std::sort(names.begin(), names.end());
    QCOMPARE(names, (QList<QByteArray>{"log\\ACCESS.LOG", "log\\server.log", "upper\\ACCESS.LOG", "upper\\server.log"}));
    QCOMPARE(package.dataOf("log\\ACCESS.LOG"), QList<QByteArray>{"access"});
}

void TestZipArchive::longLogPathIsRead()
{
    // A log folder deep enough that its files' paths pass 260 characters: read, with its time.
    // (Wine does not enforce the limit; the form the Win32 calls get is checked by tst_fileops.)
    QString folder = m_Dir.filePath(QStringLiteral("deep"));
    // Each round adds a slash and 90 letters, so three rounds add 273 characters, and the slash
    // with the 44-character file name brings 45 more: 318 on top of the temporary folder. Each
    // single name stays short enough for common file systems, so only the whole path is long.
    for (int i = 0; i < 3; ++i)
        folder += QLatin1Char('/') + QString(90, QLatin1Char('a' + i));
    const QString log = folder + QLatin1Char('/') + QString(40, QLatin1Char('l')) + QLatin1String(".log");
    QVERIFY(QDir::toNativeSeparators(log).size() > 300);
    writeFile(log, "a long way down\n");
    // The seconds are even, so the two-second steps of a ZIP time keep them and the stamp can be
    // compared exactly.
    setModified(log, QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::LocalTime));
    {
        ZipArchive archive(packagePath());
        QVector<FileProblem> problems;
        const bool added = archive.addFolder(folder, QStringLiteral("log\\"), QStringLiteral("*.*"),
                                             QDirIterator::NoIteratorFlags, &problems);
        // On failure the first recorded problem is shown, because addFolder itself says only that
        // something was left out.
        QVERIFY2(added, problems.isEmpty() ? "" : qPrintable(problems.first().m_Reason));
    }
    // Removed once the archive's scope has ended and no longer reads the log; the checks below
    // need only the package.
    QDir(m_Dir.filePath(QStringLiteral("deep"))).removeRecursively();
    const Package package = readBack(packagePath());
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.m_Entries.size(), 1);
    QCOMPARE(package.m_Entries.at(0).m_Data, QByteArray("a long way down\n"));
    QCOMPARE(package.m_Entries.at(0).m_DateTime, QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::LocalTime));
}

void TestZipArchive::folderMissingReturnsFalse()
{
    // The archive is not in an inner scope here, so close() has to come before the package is
    // read.
    ZipArchive archive(packagePath());
    QVERIFY(!archive.addFolder(m_Dir.filePath(QStringLiteral("missing")), QStringLiteral("log\\"),
                               QStringLiteral("*.*"), QDirIterator::NoIteratorFlags));
    // A plain file where the folder should be is no folder either.
    writeFile(m_Dir.filePath(QStringLiteral("file")), "x");
    // Existing is not enough: the path must be a folder, otherwise addFolder returns false as for
    // a missing one.
    QVERIFY(!archive.addFolder(m_Dir.filePath(QStringLiteral("file")), QStringLiteral("log\\"),
                               QStringLiteral("*.*"), QDirIterator::NoIteratorFlags));
    archive.close();
    QVERIFY(readBack(packagePath()).m_Entries.isEmpty());
}

// One file that cannot be read makes addFolder return false and gives one entry in the problem
// list, but the files around it are packed and the archive keeps no error of its own. Callers have
// to tell a partly packed folder from a broken package by these two answers.
void TestZipArchive::folderGoesOnPastFileThatVanishes()
{
    const QString folder = m_Dir.filePath(QStringLiteral("vanishing"));
    for (const char *name : {"a.log", "b.log", "c.log"})
        writeFile(folder + QLatin1Char('/') + QLatin1String(name), name);

    // The second file listed is deleted between the listing and its copy.
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    // Counts the calls of the hook. The second call removes its file, whichever name the listing
    // put there, so the test does not depend on the listing's order; the name is kept to compare
    // it with the reported problem.
    int listed = 0;
    QString vanished;
    platform->m_ReparseTag = [&](const QString &p_Path, quint32 &) {
        if (++listed == 2) {
            vanished = p_Path;
            QFile::remove(p_Path);
        }
        // False means that the path is no reparse point, so the file is treated as a plain one and
        // the attempt to open it fails.
        return false;
    };
    QVector<FileProblem> problems;
    {
        ZipArchive archive(packagePath(), platform);
        QVERIFY(!archive.addFolder(folder, QStringLiteral("log\\"), QStringLiteral("*.*"), QDirIterator::NoIteratorFlags,
                                   &problems));
        QVERIFY(archive.errorString().isEmpty());
    }
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems.at(0).m_FilePath, vanished);
    QVERIFY(!problems.at(0).m_Reason.isEmpty());
    const Package package = readBack(packagePath());
    QVERIFY(package.m_Valid);
    QCOMPARE(package.m_Entries.size(), 2);
    // Each file holds its own name, so an entry whose data went under a wrong name would show: the
    // data "a.log" must stand under "log\a.log".
    for (const PackageEntry &entry : package.m_Entries)
        QCOMPARE("log\\" + entry.m_Data, entry.m_Name);
}

// Whether a reparse point is skipped depends on the name surrogate bit, 0x20000000. 0xA000000C and
// 0xA0000003 contain it (0xA is binary 1010), so they lead elsewhere and are left out. 0x8, 0x9
// and 0xC as the first digit do not contain it: those files hold their own data and are packed.
// The last row has the bit alone, so a list of known tags would not do.
void TestZipArchive::folderSkipsOnlyNameSurrogates_data()
{
    QTest::addColumn<quint32>("tag");
    QTest::addColumn<bool>("packed");
    QTest::newRow("symbolic link") << 0xA000000Cu << false;
    QTest::newRow("junction or mount point") << 0xA0000003u << false;
    QTest::newRow("AppExecLink") << 0x8000001Bu << true;
    QTest::newRow("deduplicated") << 0x80000013u << true;
    QTest::newRow("cloud files") << 0x9000001Au << true;
    QTest::newRow("cloud files with a sub-tag") << 0x9000F01Au << true;
    QTest::newRow("WOF compressed") << 0x80000017u << true;
    QTest::newRow("HSM") << 0xC0000004u << true;
    QTest::newRow("any name surrogate") << 0x20000000u << false;
}

void TestZipArchive::folderSkipsOnlyNameSurrogates()
{
    QFETCH(quint32, tag);
    QFETCH(bool, packed);
    const QString folder = m_Dir.filePath(QStringLiteral("reparse"));
    writeFile(folder + QStringLiteral("/point.log"), "data of the reparse point");
    writeFile(folder + QStringLiteral("/plain.log"), "plain");
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    // Only point.log gets the row's tag; plain.log answers false and is packed in every row, which
    // shows that skipping one file does not stop the folder.
    platform->m_ReparseTag = [&](const QString &p_Path, quint32 &p_Tag) {
        if (!p_Path.endsWith(QLatin1String("point.log")))
            return false;
        p_Tag = tag;
        return true;
    };
    {
        ZipArchive archive(packagePath(), platform);
        // True in the skipping rows as well: a link that is left out on purpose is no problem to
        // report.
        QVERIFY(archive.addFolder(folder, QStringLiteral("log\\"), QStringLiteral("*.*"), QDirIterator::NoIteratorFlags));
    }
    const Package package = readBack(packagePath());
    QVERIFY(package.names().contains("log\\plain.log"));
    QCOMPARE(package.names().contains("log\\point.log"), packed);
}

void TestZipArchive::folderNamesStayInsidePrefix()
{
    const QString folder = m_Dir.filePath(QStringLiteral("names"));
    // Two dots inside a name are not a step to the parent folder, so this name must come through
    // unchanged.
    writeFile(folder + QStringLiteral("/Ombrion..1.log"), "dots");
#ifndef Q_OS_WIN
    // A backslash is an ordinary character in a file name here, but a separator to a program that
    // extracts the package on Windows. It has to become an underscore, or the name would climb out
    // of the prefix's folder.
    writeFile(folder + QStringLiteral("/sub\\..\\evil.log"), "backslashes");
#endif
    {
        ZipArchive archive(packagePath());
        QVERIFY(archive.addFolder(folder, QStringLiteral("log\\"), QStringLiteral("*.*"), QDirIterator::NoIteratorFlags));
    }
    const Package package = readBack(packagePath());
    QVERIFY(package.m_Valid);
    QCOMPARE(package.dataOf("log\\Ombrion..1.log"), QList<QByteArray>{"dots"});
#ifndef Q_OS_WIN
    QCOMPARE(package.dataOf("log\\sub_.._evil.log"), QList<QByteArray>{"backslashes"});
#endif
    // No name leaves the prefix's folder when the package is extracted.
    for (const QByteArray &name : package.names()) {
        // The prefix "log\" brings the one separator an entry may have; any more would come from a
        // file's own name.
        QCOMPARE(name.count('\\') + name.count('/'), 1);
        QVERIFY2(name != "log\\..", name.constData());
    }
}

// The entry must describe the bytes really read, not the size seen at opening. With 3 blocks and 5
// bytes at opening and 1 block and 7 bytes when read, size and CRC have to be those of the second;
// the third row goes from less than a block to more than two.
void TestZipArchive::changingFileStoredAsRead_data()
{
    QTest::addColumn<int>("sizeAtOpen");
    QTest::addColumn<int>("sizeWhenRead");
    const int block = ParallelDeflate::kBlockSize;
    QTest::newRow("shrinks to nothing") << block * 2 << 0;
    QTest::newRow("shrinks") << block * 3 + 5 << block + 7;
    QTest::newRow("grows") << 100 << block * 2 + 3;
}

void TestZipArchive::changingFileStoredAsRead()
{
    QFETCH(int, sizeAtOpen);
    QFETCH(int, sizeWhenRead);
    const QString input = m_Dir.filePath(QStringLiteral("changing.log"));
    writeFile(input, randomBytes(sizeAtOpen));
    // randomBytes starts from the same seed each time, so the plain call would repeat the
    // beginning of the old content. Taking one byte more and dropping the first shifts the data,
    // and old bytes in the entry would be noticed. For size 0 this gives an empty array.
    const QByteArray final = randomBytes(sizeWhenRead + 1).mid(1);
    // The file changes after it was opened and before it is read.
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    // The hook for the file's time is used as the moment for the change. Truncating and writing
    // keeps it the same file, so the handle that is already open reads the new content; replacing
    // the file would leave the handle on the old one.
    platform->m_FileDosDateTime = [&](const QString &p_Path, quint32 &) {
        QFile file(p_Path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(final);
        return false;
    };
    {
        ZipArchive archive(packagePath(), platform);
        QVERIFY(archive.addFile(input, QStringLiteral("log\\changing.log")));
    }
    const Package package = readBack(packagePath()); // the readers check CRC and size
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.dataOf("log\\changing.log"), QList<QByteArray>{final});
}

// The rows are the arguments for the helper program. Bare file names do, because the test sets the
// helper's working directory to the temporary folder.
void TestZipArchive::logRotatedWhilePacked_data()
{
    QTest::addColumn<QStringList>("helperArguments");
    QTest::newRow("renamed") << QStringList{QStringLiteral("rename"), QStringLiteral("rotated.log"),
                                            QStringLiteral("rotated.log.1")};
    QTest::newRow("deleted") << QStringList{QStringLiteral("delete"), QStringLiteral("rotated.log")};
}

// The product's service renames (rotates) or deletes its log while the log is packed: another
// program's MoveFileExW or DeleteFileW succeeds at once, and the entry holds the log as it was.
void TestZipArchive::logRotatedWhilePacked()
{
    QFETCH(QStringList, helperArguments);
    const QString input = m_Dir.filePath(QStringLiteral("rotated.log"));
    // More than two blocks, so that most of the log is still unread when the helper takes its name
    // away.
    const QByteArray data = randomBytes(ParallelDeflate::kBlockSize * 2 + 99);
    writeFile(input, data);
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    int helperExit = -1;
    QString helperOutput;
    const QSharedPointer<Platform> real = createPlatform();
    // The real platform opens the file the way it does in use, and the helper runs before the
    // handle is given back. So the other program acts exactly while the archive's handle is open
    // and nothing has been read.
    platform->m_OpenShared = [&](const QString &p_Path, QFile &p_File, QString &p_Reason) {
        if (!real->openSharedForReading(p_Path, p_File, p_Reason))
            return false;
        QProcess helper;
        helper.setWorkingDirectory(m_Dir.path());
        helper.setProcessChannelMode(QProcess::MergedChannels);
        helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/testhelper"), helperArguments);
        // helperExit keeps -1 when the helper does not start, crashes or runs longer than 30
        // seconds, so each of these fails the check after packing.
        if (helper.waitForFinished(30000) && helper.exitStatus() == QProcess::NormalExit)
            helperExit = helper.exitCode();
        helperOutput = QString::fromLocal8Bit(helper.readAll());
        // True whatever the helper did, since the file was opened. Its result is judged outside
        // the hook, where a failed check ends the test.
        return true;
    };
    {
        ZipArchive archive(packagePath(), platform);
        QVERIFY(archive.addFile(input, QStringLiteral("log\\rotated.log")));
    }
    QVERIFY2(helperExit == 0, qPrintable(helperOutput));
    // The old name is gone in both rows, which shows that the rename or deletion took effect while
    // the archive held the file.
    QVERIFY(!QFile::exists(input));
    const Package package = readBack(packagePath());
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.dataOf("log\\rotated.log"), QList<QByteArray>{data});
}

// The sizes sit around the edges of a block (0, 1, one less, exact, one more) and the contents
// around the choice between deflated and stored data. An entry is cut into blocks that are
// deflated apart and joined, so an error at a joint would show only where one kind of block
// follows another.
void TestZipArchive::blocksJoinIntoOneStream_data()
{
    QTest::addColumn<QByteArray>("data");
    const int block = ParallelDeflate::kBlockSize;
    QByteArray text;
    for (int line = 0; text.size() < block * 2 + block / 2; ++line)
        text += QStringLiteral("2026-12-16 10:%1:%2 INFO [Relay] session %3 opened from 10.1.%4.%5\r\n")
                    .arg(line / 60 % 60, 2, 10, QLatin1Char('0')).arg(line % 60, 2, 10, QLatin1Char('0'))
                    .arg(line * 7919, 8, 16, QLatin1Char('0')).arg(line % 7).arg(line % 251).toLatin1();
    QByteArray repeated;
    while (repeated.size() < block * 5 + 123)
        repeated += "abcdefghij" + QByteArray::number(repeated.size() % 977);
    QTest::newRow("0 bytes") << QByteArray();
    QTest::newRow("1 byte") << QByteArray("x");
    QTest::newRow("a block minus one") << randomBytes(block - 1);
    QTest::newRow("exactly one block") << text.left(block);
    QTest::newRow("a block plus one") << text.left(block + 1);
    QTest::newRow("many blocks") << repeated;
    // Twenty-four blocks and 5 bytes are more than the 16 blocks that blocksInFlightBounded allows
    // at once, so the reading has to wait for finished blocks even with 16 workers. Random and
    // text pieces alternate at lengths that are no whole blocks, so the kinds change inside blocks
    // too.
    QByteArray joined;
    for (int piece = 0; joined.size() < block * 24 + 5; ++piece)
        joined += piece % 3 == 0 ? randomBytes(block / 3) : text.mid(piece % 7 * 1000, block / 2);
    QTest::newRow("many joined blocks, mixed") << joined.left(block * 24 + 5);
    QTest::newRow("does not deflate") << randomBytes(block * 3 + 17);
    QTest::newRow("stored, then deflated") << randomBytes(block) + text.left(block + 100);
    QTest::newRow("deflated, then stored") << text.left(block) + randomBytes(block / 2);
    QTest::newRow("text") << text;
}

// Unless told otherwise, one worker for each processor the process may run on, not for each the
// machine has: a process confined to fewer would share them with more threads and more memory.
void TestZipArchive::workersFollowProcessors()
{
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    // Without a worker count the archive takes the platform's answer, 3; a count given to the
    // constructor, 2 below, wins over it.
    platform->m_ProcessorCount = 3;
    {
        ZipArchive archive(packagePath(), platform);
        QCOMPARE(archive.workerCount(), 3);
    }
    {
        ZipArchive archive(packagePath(), platform, 2);
        QCOMPARE(archive.workerCount(), 2);
    }
    QFile::remove(packagePath());
}

// Each size through the file and the text path, with one worker and with up to 16: every reader
// takes the entries, and the packages are the same byte for byte.
void TestZipArchive::blocksJoinIntoOneStream()
{
    QFETCH(QByteArray, data);
    const QString input = m_Dir.filePath(QStringLiteral("blocks.log"));
    writeFile(input, data);
    // A file entry carries the file's time. With the time set once, before all runs, the packages
    // can be equal byte for byte; a text entry carries the time of its adding, so the text path is
    // checked by content only.
    setModified(input, QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::LocalTime));
    constexpr int kRuns = 4;
    QByteArray packages[kRuns];
    const int workers[kRuns] = {1, 2, 8, 16};
    for (int run = 0; run < kRuns; ++run) {
        QFile::remove(packagePath());
        {
            ZipArchive archive(packagePath(), createPlatform(), workers[run]);
            QCOMPARE(archive.workerCount(), workers[run]);
            QVERIFY(archive.addFile(input, QStringLiteral("log\\blocks.log")));
            // The same file again as a second entry: it shows that the blocks of one entry do not
            // influence those of the next.
            QVERIFY(archive.addFile(input, QStringLiteral("log\\again.log")));
        }
        QFile file(packagePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        packages[run] = file.readAll();
        // The slow check with every reader is done for the first run only. A later package with
        // the same bytes needs no reader of its own.
        if (run > 0) {
            // The same bytes as the one that every reader took.
            QVERIFY2(packages[run] == packages[0], qPrintable(QStringLiteral("%1 workers").arg(workers[run])));
            continue;
        }
        const Package package = readBack(packagePath(), true);
        QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
        QCOMPARE(package.names(), (QList<QByteArray>{"log\\blocks.log", "log\\again.log"}));
        QCOMPARE(package.m_Entries.at(0).m_Data, data);
        QCOMPARE(package.m_Entries.at(1).m_Data, data);
    }

    // The text path cuts the same blocks.
    QFile::remove(packagePath());
    {
        ZipArchive archive(packagePath());
        QVERIFY(archive.addText(data, QStringLiteral("info\\blocks.txt")));
    }
    const Package package = readBack(packagePath());
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.dataOf("info\\blocks.txt"), QList<QByteArray>{data});
}

void TestZipArchive::packageIndependentOfWorkers()
{
    // Many small files (the next entries are deflated while earlier ones are written) and a few
    // large ones.
    const QString folder = m_Dir.filePath(QStringLiteral("workers"));
    // File 0 is empty. Files 20 and 40 are repeated forty times: 19,940 random bytes make 26,588
    // in base64 and 1,063,520 after repeating. The rest stay small, so several entries are under
    // way at once.
    for (int i = 0; i < 60; ++i) {
        QByteArray content = randomBytes(i * 997).toBase64();
        if (i % 20 == 0)
            content = content.repeated(40);
        writeFile(folder + QStringLiteral("/f%1.log").arg(i), content);
        setModified(folder + QStringLiteral("/f%1.log").arg(i), QDateTime(QDate(2025, 1, 1 + i % 28), QTime(8, i), Qt::LocalTime));
    }
    QByteArray first;
    for (const int workers : {1, 2, 8, 16}) {
        QFile::remove(packagePath());
        {
            ZipArchive archive(packagePath(), createPlatform(), workers);
            QVERIFY(archive.addFolder(folder, QStringLiteral("log\\"), QStringLiteral("*.*"), QDirIterator::NoIteratorFlags));
        }
        QFile file(packagePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // An empty value marks the first run, with one worker. It is read back in full and becomes
        // the reference; the other counts are compared with its bytes.
        if (first.isEmpty()) {
            first = bytes;
            const Package package = readBack(packagePath());
            QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
            QCOMPARE(package.m_Entries.size(), 60);
        } else {
            QVERIFY2(bytes == first, qPrintable(QStringLiteral("%1 workers").arg(workers)));
        }
    }
}

// Four blocks for each worker, but no more than 16 in all: 1 worker gives 4, 2 give 8, 4 give 16,
// and 16 or 256 workers still give 16.
void TestZipArchive::blocksInFlightBounded_data()
{
    QTest::addColumn<int>("workers");
    QTest::addColumn<int>("blocks");
    QTest::newRow("1 worker") << 1 << 4;
    QTest::newRow("2 workers") << 2 << 8;
    QTest::newRow("4 workers") << 4 << 16;
    QTest::newRow("16 workers") << 16 << 16;
    QTest::newRow("256 workers") << 256 << 16;
}

// The blocks read ahead and not yet written are shared by all workers, so that memory follows
// the work, not the machine; the archive keeps to them, and more workers still pack the same.
void TestZipArchive::blocksInFlightBounded()
{
    QFETCH(int, workers);
    QFETCH(int, blocks);
    ParallelDeflate deflate(workers);
    QCOMPARE(deflate.blocksInFlight(), blocks);
    // As many blocks as may be in flight, taken back in any order, each whole.
    const QByteArray data = randomBytes(ParallelDeflate::kBlockSize / 4).toBase64();
    // Each block starts 1000 bytes later than the one before, so all sizes differ and a result
    // handed to the wrong ticket shows in m_InputSize.
    std::vector<ParallelDeflate::Ticket> tickets;
    for (int i = 0; i < deflate.blocksInFlight(); ++i)
        tickets.push_back(deflate.submit(data.mid(i * 1000), true));
    // Taken back last first. take() must wait for its own block and must not rely on earlier
    // blocks having been taken.
    for (auto it = tickets.rbegin(); it != tickets.rend(); ++it) {
        const DeflatedBlock block = ParallelDeflate::take(*it);
        QVERIFY(block.m_Ok);
        QVERIFY(block.m_Error.isEmpty());
        // Going backwards, rend - it - 1 is the index the block was submitted with. With 4 blocks
        // the first one taken has index 3 and is 3000 bytes shorter than the data.
        QCOMPARE(block.m_InputSize, qint64(data.size() - (tickets.rend() - it - 1) * 1000));
    }
}

// A worker that cannot get the memory for a block fails the block with a reason, and the next
// block, with memory back, deflates: nothing throws in a thread that cannot catch.
void TestZipArchive::workerOutOfMemoryFailsBlock()
{
#if !defined(Q_OS_LINUX)
    QSKIP("the address space is limited with setrlimit, on Linux");
#elif defined(OMBRION_ADDRESS_SANITIZER)
    QSKIP("AddressSanitizer reserves more address space than any limit leaves");
#else
    ParallelDeflate deflate(1);
    // Starts the worker and lets it make its compressor before memory gets tight, so that the
    // failure below is about the block and not about the thread. The large input is allocated
    // before the limit for the same reason.
    QVERIFY(ParallelDeflate::take(deflate.submit("the worker and its compressor are there", true)).m_Ok);
    const QByteArray large(64 * 1024 * 1024, 'x');
    QFile status(QStringLiteral("/proc/self/status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    qint64 virtualKib = 0;
    // VmSize is the address space in use now, in KiB. The limit has to be set from it, since
    // RLIMIT_AS counts all that is mapped already.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            virtualKib = line.mid(7).trimmed().split(' ').first().toLongLong();
    }
    QVERIFY(virtualKib > 0);
    rlimit saved = {};
    QCOMPARE(getrlimit(RLIMIT_AS, &saved), 0);
    // Room for what the worker allocates for a small block, not for the bound of a large one.
    const rlimit tight = {rlim_t(virtualKib + 16 * 1024) * 1024, saved.rlim_max};
    // Only the soft limit is lowered, and the hard one keeps its value, so the process may raise
    // the limit again. The 16 MiB of room above the present size cannot hold the output for a
    // block of 64 MiB.
    QCOMPARE(setrlimit(RLIMIT_AS, &tight), 0);
    const DeflatedBlock block = ParallelDeflate::take(deflate.submit(large, true));
    // Raised again before any result is checked: a failing check returns at once and would leave
    // the rest of the tests under the limit.
    QCOMPARE(setrlimit(RLIMIT_AS, &saved), 0);
    QVERIFY(!block.m_Ok);
    QCOMPARE(block.m_Error, QStringLiteral("There was not enough memory to compress the data."));
    // The same worker again: a failed block must leave it alive and able to allocate for the next
    // one.
    QVERIFY(ParallelDeflate::take(deflate.submit(large.left(4096), true)).m_Ok);

    // No room for a worker's stack: the block is not left waiting for a thread that never runs.
    // The caller deflates it, or fails it for want of memory; with room again, workers start.
    ParallelDeflate fresh(2);
    // With 256 KiB of room no usual thread stack can be mapped, while the small buffers for a
    // block of 4096 bytes may still fit. Hence two results are accepted: the block is deflated by
    // the caller, or it fails with the reason for want of memory.
    const rlimit noThread = {rlim_t(virtualKib + 256) * 1024, saved.rlim_max};
    QCOMPARE(setrlimit(RLIMIT_AS, &noThread), 0);
    const DeflatedBlock alone = ParallelDeflate::take(fresh.submit(large.left(4096), true));
    QCOMPARE(setrlimit(RLIMIT_AS, &saved), 0);
    QVERIFY2(alone.m_Ok || alone.m_Error == QStringLiteral("There was not enough memory to compress the data."),
             qPrintable(alone.m_Error));
    const DeflatedBlock later = ParallelDeflate::take(fresh.submit(large.left(4096), true));
    QVERIFY(later.m_Ok);
    // The block must be the same as one deflated by a direct call with the same level, so it does
    // not matter to the package which thread did the work.
    QCOMPARE(later.m_Data, deflateBlock(large.left(4096), true, ParallelDeflate::kLevel).m_Data);
#endif
}

void TestZipArchive::backgroundPriority_data()
{
    QTest::addColumn<bool>("background");
    QTest::addColumn<quint32>("refusal");
    // The second value is the error with which the fake platform refuses background mode; 0 lets
    // it succeed.
    QTest::newRow("normal") << false << 0u;
    QTest::newRow("background") << true << 0u;
    QTest::newRow("background refused") << true << 5u;
}

// In background, the thread that adds a folder is lowered while it reads the folder and only
// then, and every worker is lowered for each block and given back after; the package stays the
// same byte for byte.
void TestZipArchive::backgroundPriority()
{
    QFETCH(bool, background);
    QFETCH(quint32, refusal);
    // A folder for each row, named after it, so that files of another row are neither packed nor
    // counted in the expected blocks.
    const QString folder = m_Dir.filePath(QStringLiteral("priority/") + QLatin1String(QTest::currentDataTag()));
    // The random bytes grow by 300,000 for each file, which base64 turns into 400,000: f0 is empty
    // and f5 has 2,000,000 bytes. So the number of blocks differs between files, and the empty one
    // is among them.
    for (int i = 0; i < 6; ++i) {
        writeFile(folder + QStringLiteral("/f%1.log").arg(i), randomBytes(300000 * i).toBase64());
        setModified(folder + QStringLiteral("/f%1.log").arg(i), QDateTime(QDate(2025, 2, 1 + i), QTime(9, i), Qt::LocalTime));
    }
    const QString single = folder + QStringLiteral("/f5.log");

    QByteArray packages[2];
    QSharedPointer<FakePlatform> platform;
    QStringList callsWhileReading;
    for (int run = 0; run < 2; ++run) {
        const bool lowered = run == 1 && background;
        // A fresh platform for each run, so the recorded calls read after the loop belong to the
        // second run alone.
        platform.reset(new FakePlatform);
        platform->m_BackgroundError = refusal;
        QFile::remove(packagePath());
        {
            ZipArchive archive(packagePath(), platform, 4);
            archive.setBackgroundPriority(lowered);
            QCOMPARE(archive.backgroundPriority(), lowered);
            QVERIFY(archive.addFile(single, QStringLiteral("first.log")));
            // Keeps the calls of the reading thread as they stood at the first report that finds
            // some. At that moment only "begin" may be there; an "end" would mean that the thread
            // was given back before the folder was read. The normal run records none, so the value
            // is still empty when the lowered run starts.
            archive.setFolderProgress([&](quint64, quint64) {
                if (callsWhileReading.isEmpty())
                    for (const FakePlatform::PriorityCall &call : platform->priorityCalls())
                        if (call.m_pThread == QThread::currentThread())
                            callsWhileReading << call.m_What;
            });
            QVERIFY(archive.addFolder(folder, QStringLiteral("log\\"), QStringLiteral("*.*"), QDirIterator::NoIteratorFlags));
            QVERIFY(archive.addFile(single, QStringLiteral("last.log")));
        }
        QFile file(packagePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        packages[run] = file.readAll();
    }
    QVERIFY2(packages[0] == packages[1], "the priority changes the package");
    QVERIFY(readBack(packagePath()).m_Valid);

    // The calls of the lowered run, by thread.
    QMap<QThread *, QStringList> byThread;
    for (const FakePlatform::PriorityCall &call : platform->priorityCalls())
        byThread[call.m_pThread] << call.m_What;
    // One "begin" and one "end" for the whole folder; the single files added before and after it
    // bring no calls on this thread. Where the system refused the mode there is nothing to end, so
    // "begin" stands alone.
    QStringList expected = background ? QStringList{QStringLiteral("begin"), QStringLiteral("end")} : QStringList();
    if (refusal)
        expected = QStringList{QStringLiteral("begin")};
    // take() also removes this thread from the map, so what remains are the workers.
    QCOMPARE(byThread.take(QThread::currentThread()), expected);
    QCOMPARE(callsWhileReading, background ? QStringList{QStringLiteral("begin")} : QStringList());
    if (!background) {
        QVERIFY(byThread.isEmpty());
        return;
    }
    QVERIFY(!byThread.isEmpty());
    QVERIFY(byThread.size() <= 4);
    int blocks = 0;
    // Each block: lowered, back out of background mode where the system took it, then at the
    // normal priority as the worker's own.
    const QStringList perBlock = refusal ? QStringList{QStringLiteral("begin"), QStringLiteral("normal")}
                                         : QStringList{QStringLiteral("begin"), QStringLiteral("end"), QStringLiteral("normal")};
    // Which worker gets which block is open, so the calls are checked as repeated groups for each
    // thread, and only the sum of the groups is compared with the number of blocks.
    for (const QStringList &calls : qAsConst(byThread)) {
        QCOMPARE(calls.size() % perBlock.size(), 0);
        for (int i = 0; i < calls.size(); ++i)
            QCOMPARE(calls.at(i), perBlock.at(i % perBlock.size()));
        blocks += calls.size() / perBlock.size();
    }
    // Every block of every entry was deflated lowered; an empty file is one empty block.
    int expectedBlocks = 2 * int((QFileInfo(single).size() + ParallelDeflate::kBlockSize - 1) / ParallelDeflate::kBlockSize);
    // Blocks are counted by rounding up: one byte more than a block gives two. f5.log counts three
    // times in all, twice on its own above and once in the folder; max() gives the empty f0.log
    // its one block.
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files))
        expectedBlocks += std::max(1, int((info.size() + ParallelDeflate::kBlockSize - 1) / ParallelDeflate::kBlockSize));
    QCOMPARE(blocks, expectedBlocks);
}

void TestZipArchive::readingThreadFollowsBusyWorkers_data()
{
    QTest::addColumn<bool>("starved");
    QTest::newRow("idle machine") << false;
    QTest::newRow("every core busy") << true;
}

// On a machine that leaves background mode nothing, the workers are lifted after their first
// block, and the thread that reads the folder leaves background mode with them while it still
// reads; on an idle machine it stays lowered to the end of the folder.
void TestZipArchive::readingThreadFollowsBusyWorkers()
{
    QFETCH(bool, starved);
    const QString folder = m_Dir.filePath(QStringLiteral("busy/") + QLatin1String(QTest::currentDataTag()));
    // Base64 makes one and a third blocks of one block of random bytes, so each file gives two
    // blocks and the folder sixteen. Two workers may have 8 in flight, so the reading thread has
    // to wait for finished blocks and can learn from them while files are still to be read.
    for (int i = 0; i < 8; ++i)
        writeFile(folder + QStringLiteral("/f%1.log").arg(i), randomBytes(ParallelDeflate::kBlockSize).toBase64());
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    platform->m_Starved = starved;
    QStringList readingCalls;
    {
        ZipArchive archive(packagePath(), platform, 2);
        archive.setBackgroundPriority(true);
        // Collected anew at each report, so the list holds what the thread had called by the last
        // one, which still comes from inside addFolder.
        archive.setFolderProgress([&](quint64, quint64) {
            readingCalls.clear();
            for (const FakePlatform::PriorityCall &call : platform->priorityCalls())
                if (call.m_pThread == QThread::currentThread())
                    readingCalls << call.m_What;
        });
        QVERIFY(archive.addFolder(folder, QStringLiteral("log\\"), QStringLiteral("*.*"), QDirIterator::NoIteratorFlags));
    }
    const QStringList lifted{QStringLiteral("begin"), QStringLiteral("end")};
    QCOMPARE(readingCalls, starved ? lifted : QStringList{QStringLiteral("begin")});
    QStringList afterwards;
    for (const FakePlatform::PriorityCall &call : platform->priorityCalls())
        if (call.m_pThread == QThread::currentThread())
            afterwards << call.m_What;
    // After the folder both rows show one "begin" and one "end". On the busy machine the thread
    // has ended background mode early and must not end it a second time.
    QCOMPARE(afterwards, lifted);
    const Package package = readBack(packagePath());
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.m_Entries.size(), 8);
}

void TestZipArchive::workersComeBackToNormal_data()
{
    QTest::addColumn<bool>("folderFirst");
    QTest::addColumn<bool>("starved");
    QTest::newRow("the folder starts the workers") << true << false;
    QTest::newRow("a file starts the workers") << false << false;
    // lifted after their first block, the workers never lower themselves again
    QTest::newRow("the folder starts lifted workers") << true << true;
}

// With the real platform: whichever thread started them, the deflate workers are at the priority
// they had before once the folder is packed, not at what a lowered reading thread handed down.
void TestZipArchive::workersComeBackToNormal()
{
    QFETCH(bool, folderFirst);
    QFETCH(bool, starved);
    const QDir tasks(QStringLiteral("/proc/self/task"));
    if (!tasks.exists())
        QSKIP("no /proc: the threads' priorities cannot be looked at");
    QSharedPointer<Platform> platform = createPlatform();
    if (starved) {
        // The real priorities, on a clock that says background mode got no processor time.
        const QSharedPointer<FakePlatform> busy(new FakePlatform);
        // The fake passes the priority calls on to the real platform and changes only the measured
        // time, so the test can look at true priorities and still force the lifting.
        busy->m_pRealPriorities = platform;
        busy->m_Starved = true;
        platform = busy;
    }
    ThreadPriority probe = 0;
    quint32 error = 0;
    bool lowered = false;
    // Tried on a thread of its own, so that a system which lets a thread lower itself but not come
    // back leaves the test's thread as it was. The error is kept for the text of the skip.
    QThread *prober = QThread::create([&] {
        lowered = platform->beginBackgroundMode(probe, error) && platform->endBackgroundMode(probe, error);
    });
    prober->start();
    prober->wait();
    delete prober;
    if (!lowered)
        QSKIP(qPrintable(QStringLiteral("background mode refused with %1").arg(error)));

    // Nice value and scheduling policy of each thread: fields 19 and 41 of its stat.
    const auto priorities = [&tasks]() {
        QStringList result;
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
            // A thread may end between the listing and the opening of its file; it is then left
            // out.
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            result << QStringLiteral("thread %1: nice %2 policy %3")
                          .arg(task, QString::fromLatin1(fields.value(16)), QString::fromLatin1(fields.value(38)));
        }
        return result;
    };
    const QStringList before = priorities();

    const QString folder = m_Dir.filePath(QStringLiteral("comeback"));
    for (int i = 0; i < 4; ++i)
        writeFile(folder + QStringLiteral("/f%1.log").arg(i), randomBytes(3 << 20).toBase64());
    ZipArchive archive(packagePath(), platform, 4);
    archive.setBackgroundPriority(true);
    // The first entry starts workers. Added here, they begin with the priority of a normal thread;
    // without it the folder starts them, when the reading thread is already lowered.
    if (!folderFirst)
        QVERIFY(archive.addText("first", QStringLiteral("info\\first.txt")));
    QVERIFY(archive.addFolder(folder, QStringLiteral("log\\"), QStringLiteral("*.*"), QDirIterator::NoIteratorFlags));
    QVERIFY(archive.addText("after", QStringLiteral("info\\after.txt")));
    // The archive is kept alive on purpose: its destructor would end the workers, and their
    // priorities could not be read any more.
    archive.close(); // every block is done; the workers wait for more
    QVERIFY2(archive.errorString().isEmpty(), qPrintable(archive.errorString()));
    QCOMPARE(archive.workerCount(), 4);
    const QStringList after = priorities();
    QVERIFY(after.size() > before.size()); // the workers are there
    // The thread's number is cut off, leaving text such as "nice 0 policy 0". Every thread found
    // afterwards, the workers and the test's own, must match what was there before.
    const QString normal = before.first().section(QLatin1Char(':'), 1);
    for (const QString &thread : after)
        QCOMPARE(thread.section(QLatin1Char(':'), 1), normal);
}

void TestZipArchive::folderProgress_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QString>("change"); // what happens to the second file before it is read
    QTest::newRow("small and large files") << QList<int>{10, 0, 700000, 3, 3 << 20} << QString();
    QTest::newRow("a file grows") << QList<int>{5000, 600000, 20} << QStringLiteral("grow");
    QTest::newRow("a file shrinks") << QList<int>{5000, 600000, 20} << QStringLiteral("shrink");
    QTest::newRow("a file vanishes") << QList<int>{5000, 600000, 20} << QStringLiteral("vanish");
    QTest::newRow("only empty files") << QList<int>{0, 0} << QString();
}

// The bytes done rise, never past the listed total, and end on it exactly.
void TestZipArchive::folderProgress()
{
    QFETCH(QList<int>, sizes);
    QFETCH(QString, change);
    const QString folder = m_Dir.filePath(QStringLiteral("progress/") + QLatin1String(QTest::currentDataTag()));
    quint64 total = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        writeFile(folder + QStringLiteral("/f%1.log").arg(i), randomBytes(sizes.at(i)));
        // The total is the sum at listing time, before the hook changes the second file; the
        // reports must keep to it whatever is read later.
        total += quint64(sizes.at(i));
    }
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    // True from the start where the row changes nothing; otherwise the hook has to report that its
    // change worked, or the row would test nothing.
    bool changed = change.isEmpty();
    // Called for f1.log after the folder was listed and before the file is read. Growing adds 2
    // MiB to 600,000 bytes, shrinking leaves 100; in both cases the bytes read no longer match the
    // size in the total.
    platform->m_ReparseTag = [&](const QString &p_Path, quint32 &) {
        if (!p_Path.endsWith(QLatin1String("f1.log")))
            return false;
        QFile file(p_Path);
        if (change == QLatin1String("grow"))
            changed = file.open(QIODevice::Append) && file.write(randomBytes(2 << 20)) == (2 << 20);
        else if (change == QLatin1String("shrink"))
            changed = file.resize(100);
        else if (change == QLatin1String("vanish"))
            changed = file.remove();
        return false;
    };
    QList<quint64> done;
    {
        ZipArchive archive(packagePath(), platform, 2);
        archive.setFolderProgress([&](quint64 p_Done, quint64 p_Total) {
            QCOMPARE(p_Total, total);
            done << p_Done;
        });
        // The result is left unchecked, because the row with the vanished file does not pack
        // everything; the test is about the reports.
        archive.addFolder(folder, QStringLiteral("log\\"), QStringLiteral("*.*"), QDirIterator::NoIteratorFlags);
    }
    QVERIFY(changed);
    QVERIFY(readBack(packagePath()).m_Valid);
    // With nothing to read there is no progress to tell: no report at all, not one of 0 of 0.
    if (total == 0) {
        QVERIFY(done.isEmpty());
        return;
    }
    QVERIFY(!done.isEmpty());
    // Strictly rising, so an empty file brings no second report with the same number.
    for (int i = 1; i < done.size(); ++i)
        QVERIFY2(done.at(i) > done.at(i - 1), qPrintable(QStringLiteral("%1 after %2").arg(done.at(i)).arg(done.at(i - 1))));
    // Also when the file shrank or vanished: the bytes that were listed but not read are counted
    // as done, or the progress would stop short of the end.
    QCOMPARE(done.last(), total);
    // Large files report while they are read, not only when they end.
    if (change.isEmpty())
        QVERIFY(done.size() > sizes.size());
}

void TestZipArchive::earlierPackageStaysUntilComplete()
{
    writeFile(packagePath(), "an earlier package");
    {
        ZipArchive archive(packagePath());
        // Three blocks of random data, so a good deal of output exists before close(). It must go
        // somewhere else than the package's path, where the earlier file is still read whole.
        QVERIFY(archive.addText(randomBytes(ParallelDeflate::kBlockSize * 3), QStringLiteral("info\\big.bin")));
        {
            // In a scope of its own, so that this handle is closed before the archive puts the new
            // package in place; on Windows an open file can hinder its replacement.
            QFile earlier(packagePath());
            QVERIFY(earlier.open(QIODevice::ReadOnly));
            QCOMPARE(earlier.readAll(), QByteArray("an earlier package"));
        }
        archive.close();
        QVERIFY2(archive.errorString().isEmpty(), qPrintable(archive.errorString()));
    }
    const Package package = readBack(packagePath());
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.names(), QList<QByteArray>{"info\\big.bin"});
    // Nothing but the package is left in its folder.
    QCOMPARE(QDir(m_Dir.path()).entryList({QStringLiteral("Veltrane-Ombrion.zolv*")}, QDir::Files),
             QStringList{QStringLiteral("Veltrane-Ombrion.zolv")});
}

void TestZipArchive::obfuscatorRewritesEveryEntry()
{
    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("SRV01"), QStringLiteral("srv01.corp.example")};
    names.m_DnsDomain = QStringLiteral("corp.example");
    names.m_UserName = QStringLiteral("jdoe");
    const QByteArray line = "2026-12-16 10:00:00 user jdoe on SRV01 from 10.20.30.40 to db7.corp.example\r\n";
    // Many blocks, so that names stand across the blocks' edges.
    QByteArray large;
    // Each line starts with its number, which grows from one digit to more, so the names do not
    // meet the edges of the blocks at the same place each time.
    for (int i = 0; large.size() < ParallelDeflate::kBlockSize * 3; ++i)
        large += QByteArray::number(i) + ' ' + line;
    const QString largeFile = m_Dir.filePath(QStringLiteral("large.log"));
    writeFile(largeFile, large);
    const QString utf16File = m_Dir.filePath(QStringLiteral("utf16.log"));
    const QString text = QString::fromLatin1(line);
    // A byte order mark and then the text's UTF-16 units as bytes, two for each character. The
    // replaced text must come back in the same encoding, with the mark.
    writeFile(utf16File, QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));

    // The text entries carry the time they were added, so the runs are compared by content.
    QList<QByteArray> contents[2];
    QByteArray maps[2];
    const int workers[2] = {1, 4};
    for (int run = 0; run < 2; ++run) {
        QFile::remove(packagePath());
        {
            ZipArchive archive(packagePath(), createPlatform(), workers[run]);
            archive.setObfuscator(QSharedPointer<Obfuscator>(new Obfuscator(names)));
            QVERIFY(archive.obfuscates());
            QVERIFY(archive.addText(line, QStringLiteral("info\\netstat.txt")));
            QVERIFY(archive.addText("  Ombrion.exe              : 10.20.30.40\n", QStringLiteral("info\\fileversions.txt"),
                                    ZipArchive::Content::VersionNumbers));
            QVERIFY(archive.addFile(largeFile, QStringLiteral("log\\large.log")));
            QVERIFY(archive.addFile(utf16File, QStringLiteral("reg\\veltrane_user.reg")));
        }
        for (const PackageEntry &entry : readBack(packagePath()).m_Entries)
            contents[run] << entry.m_Data;
        QFile map(obfuscationMapPath(packagePath()));
        QVERIFY2(map.open(QIODevice::ReadOnly), "the map lies beside the package");
        // The first line names the package's run, as the package's comment does; the rest is the same
        // for any number of workers.
        const QByteArray header = map.readLine();
        const QByteArray comment = readBack(packagePath()).m_Comment;
        // The comment and the map's first line carry the same run label, which tells that the two
        // files belong together. The label is new for each run, so this line is taken off before
        // the maps are compared.
        QVERIFY2(comment.startsWith("run ") && header == "# map of Veltrane-Ombrion.zolv, " + comment + '\n',
                 header + comment);
        maps[run] = map.readAll();
    }
    QCOMPARE(contents[0], contents[1]);
    QCOMPARE(maps[0], maps[1]);

    const Package package = readBack(packagePath());
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.names(), (QList<QByteArray>{"info\\netstat.txt", "info\\fileversions.txt", "log\\large.log",
                                                 "reg\\veltrane_user.reg"}));
    const QByteArray standIn = "2026-12-16 10:00:00 user user0 on host0 from 100.64.0.40 to host1.obfuscated.invalid\r\n";
    QCOMPARE(package.m_Entries.at(0).m_Data, standIn);
    QCOMPARE(package.m_Entries.at(1).m_Data, QByteArray("  Ombrion.exe              : 10.20.30.40\n"));
    QByteArray expectedLarge = large;
    expectedLarge.replace(line, standIn);
    QCOMPARE(package.m_Entries.at(2).m_Data, expectedLarge);
    const QString standInText = QString::fromLatin1(standIn);
    QCOMPARE(package.m_Entries.at(3).m_Data,
             QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(standInText.utf16()), standInText.size() * 2));

    // One line for each name, the replacement first, then a tab and the real name, in the order of
    // first appearance in the entries. The version number adds none, and neither do the
    // repetitions in the later entries.
    QCOMPARE(maps[0], QByteArray("user0\tjdoe\nhost0\tSRV01\n100.64.0.40\t10.20.30.40\nhost1.obfuscated.invalid\tdb7.corp.example\n"));
    for (const PackageEntry &entry : package.m_Entries)
        QVERIFY2(!entry.m_Name.endsWith(".map.txt"), "the map is never inside the package");
}

void TestZipArchive::entryNamesObfuscated_data()
{
    QTest::addColumn<QString>("how");       // text, file or folder
    QTest::addColumn<QString>("entryName"); // for a folder, the name of its file
    QTest::addColumn<QStringList>("originals");

    const QStringList fqdn{QStringLiteral("srv7.corp.example")};
    const QStringList address{QStringLiteral("10.1.2.3")};
    QTest::newRow("text, host") << "text" << "info\\srv7.corp.example.txt" << fqdn;
    QTest::newRow("file, host") << "file" << "log\\srv7.corp.example.log" << fqdn;
    QTest::newRow("folder, host") << "folder" << "srv7.corp.example.log" << fqdn;
    QTest::newRow("text, address") << "text" << "info\\relay-10.1.2.3.txt" << address;
    QTest::newRow("file, address") << "file" << "log\\relay-10.1.2.3.log" << address;
    QTest::newRow("folder, address") << "folder" << "relay-10.1.2.3.log" << address;
    QTest::newRow("folder, both") << "folder" << "SRV7 10.1.2.3.log" << QStringList{"SRV7", "10.1.2.3"};
}

// A name gets the stand-in that the same original gets in the text, and the map lists it.
void TestZipArchive::entryNamesObfuscated()
{
    QFETCH(QString, how);
    QFETCH(QString, entryName);
    QFETCH(QStringList, originals);

    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("SRV7"), QStringLiteral("srv7.corp.example")};
    names.m_DnsDomain = QStringLiteral("corp.example");
    const QByteArray text = "relay 10.1.2.3 up on srv7.corp.example (SRV7)\n";
    const QString folder = m_Dir.filePath(QStringLiteral("named"));
    // Emptied for each row, because a folder row packs whatever matches in it, and the test
    // expects exactly one entry.
    QDir(folder).removeRecursively();
    // In the folder rows the file itself bears the name under test, as the entry's name is made
    // from it. In the other rows the name is given to addText or addFile and the file is simply
    // a.log.
    const QString file = QDir(folder).filePath(how == QLatin1String("folder") ? entryName : QStringLiteral("a.log"));
    writeFile(file, text);
    {
        ZipArchive archive(packagePath());
        archive.setObfuscator(QSharedPointer<Obfuscator>(new Obfuscator(names)));
        if (how == QLatin1String("text"))
            QVERIFY(archive.addText(text, entryName));
        else if (how == QLatin1String("file"))
            QVERIFY(archive.addFile(file, entryName));
        else
            QVERIFY(archive.addFolder(folder, QStringLiteral("log\\"), QStringLiteral("*.log"), QDirIterator::NoIteratorFlags));
        archive.close();
        QVERIFY2(archive.errorString().isEmpty(), qPrintable(archive.errorString()));
    }

    const Package package = readBack(packagePath());
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.m_Entries.size(), 1);
    const QByteArray name = package.m_Entries.at(0).m_Name;
    const QByteArray data = package.m_Entries.at(0).m_Data;
    QFile mapFile(obfuscationMapPath(packagePath()));
    QVERIFY(mapFile.open(QIODevice::ReadOnly));
    // The map lists the replacement first, so the pairs are turned round for looking up by real
    // name. The first line has no tab and the piece after the last line end is empty; both give -1
    // and are passed over.
    QMap<QByteArray, QByteArray> standIns; // original -> stand-in
    for (const QByteArray &line : mapFile.readAll().split('\n')) {
        const int tab = line.indexOf('\t');
        if (tab > 0)
            standIns.insert(line.mid(tab + 1), line.left(tab));
    }
    for (const QString &original : originals) {
        // Compared in lower case, so a name that came through with other capitals is found too.
        QVERIFY2(!name.toLower().contains(original.toLower().toUtf8()), name.constData());
        const QByteArray standIn = standIns.value(original.toUtf8());
        QVERIFY2(!standIn.isEmpty(), qPrintable(original + QLatin1String(" is not in the map")));
        // The same replacement must be in the entry's name and in its text, or a reader of the
        // package could not connect the two.
        QVERIFY2(name.contains(standIn), name.constData());
        QVERIFY2(data.contains(standIn), data.constData());
    }
    // The part before the separator must survive: it comes from the caller in the text and file
    // rows and from the prefix in the folder rows.
    QVERIFY2(name.startsWith(how == QLatin1String("text") ? "info\\" : "log\\"), name.constData());
}

// The decision for one block as data: it is made from three flags and needs no thread or system.
// "end" may follow only where the system granted the mode, but "restore" is there in each
// background row. A lifted worker does not lower itself, yet it may have started with a lowered
// thread's priority.
void TestZipArchive::blockPriority_data()
{
    QTest::addColumn<bool>("background");
    QTest::addColumn<bool>("lifted");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<QString>("steps");
    QTest::newRow("normal priority") << false << false << false << QString();
    QTest::newRow("lowered, taken") << true << false << true << QStringLiteral("lower end restore");
    // Wine, and a system out of resources: the thread goes on at its own priority, which may be
    // the lowered one it began with.
    QTest::newRow("lowered, refused") << true << false << false << QStringLiteral("lower restore");
    QTest::newRow("lifted by its pacer") << true << true << false << QStringLiteral("restore");
}

// Whatever the system did with background mode, a worker in background mode ends every block at
// the normal priority as its own.
void TestZipArchive::blockPriority()
{
    QFETCH(bool, background);
    QFETCH(bool, lifted);
    QFETCH(bool, granted);
    QFETCH(QString, steps);
    const ParallelDeflate::BlockPriority priority = ParallelDeflate::blockPriority(background, lifted, granted);
    QStringList done;
    if (priority.m_Lower)
        done << QStringLiteral("lower");
    if (priority.m_End)
        done << QStringLiteral("end");
    if (priority.m_Restore)
        done << QStringLiteral("restore");
    // The flags are written out as words, so a failure shows which step was wrong; a row of normal
    // priority gives the empty string.
    QCOMPARE(done.join(QLatin1Char(' ')), steps);
}

void TestZipArchive::workersStartedLoweredComeBackToNormal_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("background mode taken") << false;
    QTest::newRow("background mode refused") << true;
}

// With the real priorities: workers that a lowered thread started (they begin with its priority)
// are at the normal priority after their blocks, also where the system refuses background mode,
// as Wine does. The priority is read by a block of its own, deflated without background mode.
void TestZipArchive::workersStartedLoweredComeBackToNormal()
{
    QFETCH(bool, refused);
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    platform->m_pRealPriorities = createPlatform();
    platform->m_BackgroundError = refused ? 5u : 0u;
    // Read on the test's thread before anything is lowered; it is the measure for all that
    // follows.
    ThreadPriority normal = 0;
    quint32 error = 0;
    if (!platform->threadPriority(normal, error))
        QSKIP(qPrintable(QStringLiteral("the thread's priority cannot be read: %1").arg(error)));
    QStringList seen;
    bool lowered = false;
    // A thread of its own takes the idle priority, so the test's thread keeps its own for the
    // later tests.
    QThread *reader = QThread::create([&] {
        // One worker: the one the lowered thread starts deflates every block.
        ParallelDeflate deflate(1);
        deflate.setBackground(platform);
        // As a reading thread that lowered itself: the workers it starts begin there.
        QThread::currentThread()->setPriority(QThread::IdlePriority);
        ThreadPriority now = 0;
        quint32 ignored = 0;
        // Asked back from the system, because setPriority has no result. Where nothing changed the
        // row would prove nothing, and it is skipped after the thread has ended.
        lowered = platform->threadPriority(now, ignored) && now != normal;
        // Six blocks in background mode. Submitting them from the lowered thread starts the
        // worker, and each must end by putting the worker at the normal priority.
        std::vector<ParallelDeflate::Ticket> tickets;
        for (int i = 0; i < 6; ++i)
            tickets.push_back(deflate.submit(randomBytes(200000), true));
        for (const ParallelDeflate::Ticket &ticket : tickets)
            QVERIFY(ParallelDeflate::take(ticket).m_Ok);
        // An empty platform turns background mode off for the blocks that follow. They no longer
        // change the priority, so what they read is what the first six blocks left behind.
        deflate.setBackground(QSharedPointer<Platform>());
        QMutex mutex;
        tickets.clear();
        for (int i = 0; i < 6; ++i)
            tickets.push_back(deflate.submit(randomBytes(200000), true, [&](QByteArray &) {
                ThreadPriority priority = 0;
                quint32 failed = 0;
                const bool read = platform->threadPriority(priority, failed);
                const QMutexLocker lock(&mutex);
                seen << (read && priority == normal ? QStringLiteral("normal") : QStringLiteral("other"));
                return true;
            }));
        for (const ParallelDeflate::Ticket &ticket : tickets)
            QVERIFY(ParallelDeflate::take(ticket).m_Ok);
    });
    reader->start();
    // Once wait() returns, the thread is done with seen and lowered, and the test may read them
    // without a lock.
    reader->wait();
    delete reader;
    if (!lowered)
        QSKIP("the thread could not be lowered");
    QCOMPARE(seen, QStringList() << QStringLiteral("normal") << QStringLiteral("normal") << QStringLiteral("normal")
                                 << QStringLiteral("normal") << QStringLiteral("normal") << QStringLiteral("normal"));
}

// Also used by learnFirstRedoesWhatWasNotLearned and learnFirstCutsAtTheLimit. The order matters
// to the statics in the tests: the row with one worker comes first and gives the reference.
void TestZipArchive::learnFirstReplacesEverywhere_data()
{
    QTest::addColumn<int>("workers");
    QTest::newRow("1 worker") << 1;
    QTest::newRow("2 workers") << 2;
    QTest::newRow("8 workers") << 8;
}

namespace
{
// The package's bytes without its comment, which names the run.
QByteArray packageWithoutComment(const QString &p_Path, const QString &p_RunLabel)
{
    QFile file(p_Path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray bytes = file.readAll();
    const QByteArray label = p_RunLabel.toUtf8();
    // A ZIP comment is the end of the file, so cutting the label off its end is enough. A package
    // that does not end with the label is returned whole.
    return bytes.endsWith(label) ? bytes.left(bytes.size() - label.size()) : bytes;
}

// Log lines, some with addresses, up to p_Size bytes.
QByteArray pollLines(int p_Size, const QByteArray &p_Tag = QByteArray())
{
    QByteArray lines;
    for (int i = 0; lines.size() < p_Size; ++i)
        lines += QByteArray::number(i) + " poll " + p_Tag + " from 10.7." + QByteArray::number(i % 7) + "."
                 + QByteArray::number(i % 200) + " ok\r\n";
    return lines;
}
} // namespace

// A name learned late in the last entry is gone from every entry before it, where it stands
// bare, and from their names; a file removed right after it was added (a registry export) still
// goes in whole; the package is the same for any number of workers.
void TestZipArchive::learnFirstReplacesEverywhere()
{
    QFETCH(int, workers);
    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("SRV01"), QStringLiteral("srv01.kestrova.example")};
    names.m_DnsDomain = QStringLiteral("kestrova.example");
    names.m_UserName = QStringLiteral("svc-ombrion");
    const QString folder = m_Dir.filePath(QStringLiteral("learn-first"));
    // Emptied so that each row packs the same files; the number of entries is checked below.
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    // Two blocks pass before the line that tells the user and the host, in a file whose name sorts
    // last. The earlier files use both names bare, where nothing marks them as names.
    QByteArray late = pollLines(ParallelDeflate::kBlockSize * 2);
    late += "opened C:\\Users\\jsorensen\\AppData on fs01.kestrova.example\r\n";
    writeFile(QDir(folder).filePath(QStringLiteral("z-late.log")), late);
    // Blocks of UTF-16, and a line of two blocks without a line end or a blank, cut where no
    // token can be, then lines again.
    const QString wideLines = QString::fromLatin1(pollLines(ParallelDeflate::kBlockSize, "jsorensen"));
    writeFile(QDir(folder).filePath(QStringLiteral("n-wide.log")),
              QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(wideLines.utf16()), wideLines.size() * 2));
    QByteArray longLine;
    for (int i = 0; longLine.size() < ParallelDeflate::kBlockSize * 2; ++i)
        longLine += "fs01;10.7.1." + QByteArray::number(i % 250) + ";jsorensen,";
    writeFile(QDir(folder).filePath(QStringLiteral("o-long.log")), longLine + "\r\n" + pollLines(100000, "fs01"));
    // A line of two blocks with blanks and no line end: the rest of it goes through the stream.
    QByteArray blankLine;
    for (int i = 0; blankLine.size() < ParallelDeflate::kBlockSize * 2; ++i)
        blankLine += "fs01 at 10.7.2." + QByteArray::number(i % 250) + " jsorensen ";
    writeFile(QDir(folder).filePath(QStringLiteral("p-blanks.log")), pollLines(300000) + blankLine);
    writeFile(QDir(folder).filePath(QStringLiteral("a-early.log")), "from fs01 user jsorensen ok\r\n<user>jsorensen</user>\r\n");
    const QString utf16 = QStringLiteral("from fs01 user jsorensen ok\r\n");
    writeFile(QDir(folder).filePath(QStringLiteral("m-utf16.log")),
              QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(utf16.utf16()), utf16.size() * 2));
    const QString exportFile = m_Dir.filePath(QStringLiteral("zolvtemp.tmp"));
    writeFile(exportFile, "[HKEY_CURRENT_USER\\Software\\Veltrane]\r\n\"LastUserPlain\"=\"jsorensen\"\r\n");

    QFile::remove(packagePath());
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    // A fixed clock for the text entries and a fixed time for the files, so that the packages of
    // all rows can be compared byte for byte.
    platform->m_Now = [] { return QDateTime(QDate(2026, 12, 17), QTime(10, 0), Qt::LocalTime); };
    // The files are written anew for each row.
    platform->m_FileDosDateTime = [](const QString &, quint32 &p_DosDateTime) {
        p_DosDateTime = 0x5A2B5000;
        return true;
    };
    QString runLabel;
    int redone = 0;
    {
        ZipArchive archive(packagePath(), platform, workers);
        runLabel = archive.runLabel();
        archive.setObfuscator(QSharedPointer<Obfuscator>(new Obfuscator(names)));
        // From here on the entries are kept, not written. writeDeferred() replaces and writes them
        // once all of them have been learned from, so a name in the last entry also counts for the
        // first.
        archive.setLearnFirst(true);
        QVERIFY(archive.addText("jsorensen logged on\r\n", QStringLiteral("info\\jsorensen.txt")));
        QVERIFY(archive.addFile(exportFile, QStringLiteral("reg\\veltrane_user.reg")));
        // The file goes as soon as addFile has returned. The archive must have taken its content
        // by then, since the entry is written only later.
        QVERIFY(QFile::remove(exportFile));
        QVERIFY(archive.addFolder(folder, QStringLiteral("log\\"), QStringLiteral("*.*"), QDirIterator::NoIteratorFlags));
        QVERIFY(archive.writeDeferred().isEmpty());
        redone = archive.redoneBlocks();
        // After the kept entries, written at once with what was learned.
        QVERIFY(archive.addText("summary: jsorensen\r\n", QStringLiteral("summary.txt")));
    }
    // A learned name first seen bare gives the map a line of its own ("host1\tfs01"): the block
    // that first holds it, and those in flight beside it, are redone in order.
    QVERIFY(redone <= 2 * workers + 16);
    const Package package = readBack(packagePath(), true);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    // Nine entries: the first text, the export, six files from the folder and the summary.
    QCOMPARE(package.m_Entries.size(), 9);
    QCOMPARE(package.m_Entries.at(1).m_Name, QByteArray("reg\\veltrane_user.reg"));
    QVERIFY(package.m_Entries.at(1).m_Data.startsWith("[HKEY_CURRENT_USER\\Software\\Veltrane]\r\n\"LastUserPlain\"=\"user"));
    // The same names as UTF-16 bytes, two for each character: 9 characters are 18 bytes and 4 are
    // 8. A search for the plain bytes alone would not find them in the wide entries.
    const QByteArray wideName = QByteArray(reinterpret_cast<const char *>(u"jsorensen"), 18);
    const QByteArray wideHost = QByteArray(reinterpret_cast<const char *>(u"fs01"), 8);
    for (const PackageEntry &entry : package.m_Entries) {
        QVERIFY2(!entry.m_Name.contains("jsorensen"), entry.m_Name);
        for (const QByteArray &original : {QByteArray("jsorensen"), QByteArray("fs01"), QByteArray("10.7."), wideName, wideHost})
            QVERIFY2(!entry.m_Data.contains(original), entry.m_Name + ": " + entry.m_Data.left(200));
    }
    // Whole in every encoding and size, line for line.
    for (const PackageEntry &entry : package.m_Entries) {
        if (entry.m_Name.endsWith("z-late.log"))
            QCOMPARE(entry.m_Data.count("\r\n"), late.count("\r\n"));
        if (entry.m_Name.endsWith("n-wide.log"))
            QCOMPARE(entry.m_Data.count(QByteArray("\r\0\n\0", 4)), wideLines.count(QLatin1String("\r\n")));
        if (entry.m_Name.endsWith("o-long.log"))
            QCOMPARE(entry.m_Data.count(','), longLine.count(','));
        if (entry.m_Name.endsWith("p-blanks.log"))
            QVERIFY(entry.m_Data.endsWith(" user1 "));
    }
    QFile map(obfuscationMapPath(packagePath()));
    QVERIFY(map.open(QIODevice::ReadOnly));
    const QByteArray mapText = map.readAll();
    // One line for the user in the map, however many blocks and workers met the name.
    QCOMPARE(mapText.count("\tjsorensen\n"), 1);

    // The same entries for any number of workers (the time stamps of text entries aside).
    static QList<QByteArray> s_Contents;
    QList<QByteArray> contents;
    for (const PackageEntry &entry : package.m_Entries)
        contents << entry.m_Name + '\n' + entry.m_Data;
    contents << mapText.mid(mapText.indexOf('\n'));
    if (s_Contents.isEmpty())
        s_Contents = contents;
    QCOMPARE(contents, s_Contents);
    // And the package byte for byte, its comment aside.
    static QByteArray s_Package;
    const QByteArray bytes = packageWithoutComment(packagePath(), runLabel);
    if (s_Package.isEmpty())
        s_Package = bytes;
    QVERIFY2(bytes == s_Package, "the package depends on the number of workers");
}

void TestZipArchive::learnFirstRedoesWhatWasNotLearned_data()
{
    learnFirstReplacesEverywhere_data();
}

// Where a block meets what the learning did not give a stand-in (here the learning reads only the
// first bytes of each entry), the block is redone on the reading thread in its turn: nothing
// leaks, the new stand-ins follow entry order and position, and the package is the same for any
// number of workers.
void TestZipArchive::learnFirstRedoesWhatWasNotLearned()
{
    QFETCH(int, workers);
    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("SRV01"), QStringLiteral("srv01.kestrova.example")};
    names.m_DnsDomain = QStringLiteral("kestrova.example");
    const auto lines = [](int p_Size, int p_Seed) {
        QByteArray text;
        for (int i = 0; text.size() < p_Size; ++i) {
            const int n = (i * 7 + p_Seed) % 5000;
            text += QByteArray::number(i) + " from 10.9." + QByteArray::number(n / 250) + "." + QByteArray::number(n % 250)
                    + " via db" + QByteArray::number(n % 300) + ".kestrova.example ok\r\n";
        }
        return text;
    };
    // Both begin with the lines that are learned.
    const QByteArray head = lines(2000, 0);
    const QByteArray first = head + lines(ParallelDeflate::kBlockSize * 3, 1);
    const QByteArray second = head + lines(ParallelDeflate::kBlockSize * 2, 2);
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    platform->m_Now = [] { return QDateTime(QDate(2026, 12, 17), QTime(10, 0), Qt::LocalTime); };
    QFile::remove(packagePath());
    QString runLabel;
    int redone = 0;
    {
        ZipArchive archive(packagePath(), platform, workers);
        runLabel = archive.runLabel();
        archive.setObfuscator(QSharedPointer<Obfuscator>(new Obfuscator(names)));
        archive.setLearnFirst(true);
        // The learning sees only the common head of both entries. The names after it are new when
        // the blocks are replaced, which forces them to be done again on the reading thread.
        archive.setLearningLimit(head.size());
        QVERIFY(archive.addText(first, QStringLiteral("log\\first.log")));
        QVERIFY(archive.addText(second, QStringLiteral("log\\second.log")));
        QVERIFY(archive.writeDeferred().isEmpty());
        redone = archive.redoneBlocks();
    }
    // Without a redone block the test would pass without touching what it is for.
    QVERIFY2(redone > 0, "no block was redone");
    const Package package = readBack(packagePath());
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.m_Entries.size(), 2);
    for (const PackageEntry &entry : package.m_Entries) {
        QVERIFY2(!entry.m_Data.contains("10.9.") && !entry.m_Data.contains("kestrova"), entry.m_Name);
        QCOMPARE(entry.m_Data.count("\r\n"), (entry.m_Name.contains("first") ? first : second).count("\r\n"));
    }
    // The addresses in the map in the order they first stand in the entries, after those learned.
    QFile map(obfuscationMapPath(packagePath()));
    QVERIFY(map.open(QIODevice::ReadOnly));
    const QByteArray mapText = map.readAll();
    QStringList listed;
    for (const QByteArray &line : mapText.split('\n'))
        if (line.contains("\t10.9."))
            listed << QString::fromLatin1(line.mid(line.indexOf('\t') + 1));
    // The expected order is computed from the plain texts: the head, then the first entry, then
    // the second, each address at its first place only. Workers finish in any order, so a map
    // filled as they finish would differ from this.
    QStringList expected;
    QSet<QString> seen;
    const QRegularExpression address(QStringLiteral("10\\.9\\.\\d+\\.\\d+"));
    for (const QByteArray &text : {head, first, second}) {
        QRegularExpressionMatchIterator it = address.globalMatch(QString::fromLatin1(text));
        while (it.hasNext()) {
            const QString found = it.next().captured();
            if (!seen.contains(found)) {
                seen.insert(found);
                expected << found;
            }
        }
    }
    QCOMPARE(listed, expected);

    static QByteArray s_Package;
    const QByteArray bytes = packageWithoutComment(packagePath(), runLabel);
    if (s_Package.isEmpty())
        s_Package = bytes;
    QVERIFY2(bytes == s_Package, "the package depends on the number of workers");
}

void TestZipArchive::learnFirstCutsAtTheLimit_data()
{
    learnFirstReplacesEverywhere_data();
}

// An entry without ZIP64 records whose replaced text grows past what its records take is cut
// there, whole, while its later blocks are still on the workers; error.txt is told, and the
// entries after it are whole.
void TestZipArchive::learnFirstCutsAtTheLimit()
{
    QFETCH(int, workers);
    QByteArray hosts;
    // Forty names make a line of 81 bytes: 39 times "h " and once "h" with the line end. Replaced
    // by "host0" it has 241 bytes, nearly three times as many.
    for (int i = 0; hosts.size() < 3 * ParallelDeflate::kBlockSize; ++i)
        hosts += i % 40 == 39 ? "h\r\n" : "h ";
    const QString log = m_Dir.filePath(QStringLiteral("hosts.log"));
    writeFile(log, hosts);
    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("h")};
    QStringList problems;
    QFile::remove(packagePath());
    {
        ZipArchive archive(packagePath(), createPlatform(), workers);
        // The limit is 7 blocks and the assumed growth twofold. Three blocks of text count as 6,
        // so the entry is begun without ZIP64 records, but it really grows to nearly 9 blocks and
        // has to be cut.
        archive.setEntryLimits(7 * ParallelDeflate::kBlockSize, 2);
        archive.setObfuscator(QSharedPointer<Obfuscator>(new Obfuscator(names)));
        archive.setLearnFirst(true);
        QVERIFY(archive.addFile(log, QStringLiteral("log\\hosts.log")));
        QVERIFY(archive.addText("after h\r\n", QStringLiteral("after.txt")));
        problems = archive.writeDeferred();
        archive.close();
        QVERIFY2(archive.errorString().isEmpty(), qPrintable(archive.errorString()));
    }
    // The message names the 4 GiB of the classic records, also where the test has set a lower
    // limit. The cut is reported as a problem of the entry, and errorString() stays empty.
    QCOMPARE(problems, QStringList{QStringLiteral("log\\hosts.log: The file's obfuscated text passed 4 GiB; it was cut there.")});
    const Package package = readBack(packagePath(), true);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.m_Entries.size(), 2);
    const QByteArray cut = package.m_Entries.at(0).m_Data;
    QVERIFY(!package.m_Entries.at(0).m_Zip64);
    // The cut comes within the last block's length below the limit, so no more is lost than
    // needed.
    QVERIFY(cut.size() > 6 * ParallelDeflate::kBlockSize && cut.size() < 7 * ParallelDeflate::kBlockSize);
    // The expected full text is made by plain replacement, and the entry must be a beginning of
    // it: nothing is skipped or mixed before the cut.
    QByteArray whole = hosts;
    whole.replace("h ", "host0 ").replace("h\r\n", "host0\r\n");
    QVERIFY(whole.startsWith(cut));
    QCOMPARE(package.m_Entries.at(1).m_Data, QByteArray("after host0\r\n"));
}

// Where the temporary folder takes no spool file, the package fails and says why; nothing of it
// is put in place.
void TestZipArchive::learnFirstWithoutSpoolFails()
{
    const QString missing = m_Dir.filePath(QStringLiteral("no-such-folder"));
    // The variables that name the temporary folder on Unix and on Windows; all three are set, so
    // the test does not depend on the host.
    const QByteArray names[] = {"TMPDIR", "TMP", "TEMP"};
    QByteArray before[3];
    for (int i = 0; i < 3; ++i) {
        before[i] = qgetenv(names[i].constData());
        qputenv(names[i].constData(), QFile::encodeName(QDir::toNativeSeparators(missing)));
    }
    // Puts the variables back when the function is left in any way, also by a failed check;
    // otherwise the later tests would have no temporary folder. A variable that was unset or empty
    // before is removed.
    const auto restore = qScopeGuard([&] {
        for (int i = 0; i < 3; ++i) {
            if (before[i].isEmpty())
                qunsetenv(names[i].constData());
            else
                qputenv(names[i].constData(), before[i]);
        }
    });
    QFile::remove(packagePath());
    QFile::remove(obfuscationMapPath(packagePath()));
    ZipArchive archive(packagePath(), createPlatform(), 2);
    archive.setObfuscator(QSharedPointer<Obfuscator>(new Obfuscator(ObfuscationNames())));
    archive.setLearnFirst(true);
    // The first entry already fails, since it cannot be kept for the later writing. Only the
    // beginning of the message is compared, as the reason after it comes from the system.
    QVERIFY(!archive.addText("from fs01 user jsorensen ok\r\n", QStringLiteral("log\\a.log")));
    QVERIFY2(archive.errorString().startsWith(
                 QLatin1String("The entries of the obfuscated package could not be kept for learning: ")),
             qPrintable(archive.errorString()));
    archive.close();
    QVERIFY(!QFile::exists(packagePath()));
    QVERIFY(!QFile::exists(obfuscationMapPath(packagePath())));
}

void TestZipArchive::failedPackageWritesNoMap()
{
    // The package cannot be created where a folder has its name; an earlier map stays as it was.
    const QString folder = m_Dir.filePath(QStringLiteral("taken"));
    QVERIFY(QDir().mkpath(folder));
    // The map of a former run. A run that cannot put its package in place must not touch it, or
    // the map would no longer belong to what lies there.
    writeFile(obfuscationMapPath(folder), "an earlier map");
    {
        ZipArchive archive(folder);
        archive.setObfuscator(QSharedPointer<Obfuscator>(new Obfuscator(ObfuscationNames())));
        QVERIFY(!archive.addText("10.1.2.3", QStringLiteral("info\\netstat.txt")));
        archive.close();
        QVERIFY(!archive.errorString().isEmpty());
    }
    QFile map(obfuscationMapPath(folder));
    QVERIFY(map.open(QIODevice::ReadOnly));
    QCOMPARE(map.readAll(), QByteArray("an earlier map"));
    // The wildcard would also show files under working names; only the folder and the old map may
    // be left.
    QCOMPARE(QDir(m_Dir.path()).entryList({QStringLiteral("taken*")}, QDir::AllEntries),
             (QStringList{QStringLiteral("taken"), QStringLiteral("taken.map.txt")}));
}

// A package never lies beside a map of another run. If the old map cannot be moved away, the new
// package is not put in place either, also for a plain run that writes no map. The last two
// columns tell what is new at the end.
void TestZipArchive::mapAlwaysBelongsToPackage_data()
{
    QTest::addColumn<bool>("obfuscate");
    QTest::addColumn<bool>("earlierMapHeld"); // the earlier map cannot go (a program holds it)
    QTest::addColumn<bool>("packageWritten");
    QTest::addColumn<bool>("mapWritten");

    QTest::newRow("obfuscated run replaces both") << true << false << true << true;
    QTest::newRow("plain run removes the earlier map") << false << false << true << false;
    QTest::newRow("earlier map cannot go: package not replaced") << true << true << false << false;
    QTest::newRow("plain run, earlier map cannot go") << false << true << false << false;
}

void TestZipArchive::mapAlwaysBelongsToPackage()
{
    QFETCH(bool, obfuscate);
    QFETCH(bool, earlierMapHeld);
    QFETCH(bool, packageWritten);
    QFETCH(bool, mapWritten);

    const QString mapPath = obfuscationMapPath(packagePath());
    // Whatever a former test left at the map's path, a folder or a file, one of the two calls
    // removes it.
    QDir(mapPath).removeRecursively();
    QFile::remove(mapPath);
    writeFile(packagePath(), "the earlier package");
    writeFile(mapPath, "the earlier map");
    QString error;
    QString mapError;
    {
        ZipArchive archive(packagePath());
        if (earlierMapHeld) {
            // The hook is asked before the steps of putting the package in place: a text makes the
            // step fail with that reason, and an empty string lets it go on.
            archive.setCommitFault([](PackageCommit::Step p_Step) {
                return p_Step == PackageCommit::Step::MoveEarlierMap ? QStringLiteral("Held.") : QString();
            });
        }
        if (obfuscate)
            archive.setObfuscator(QSharedPointer<Obfuscator>(new Obfuscator(ObfuscationNames())));
        QVERIFY(archive.addText("ping 10.1.2.3\n", QStringLiteral("info\\netstat.txt")));
        archive.close();
        // Read while the archive still exists and after close(), which is when the files are put
        // in place and these errors arise.
        error = archive.errorString();
        mapError = archive.mapErrorString();
    }
    QVERIFY(mapError.isEmpty());
    QFile package(packagePath());
    QVERIFY(package.open(QIODevice::ReadOnly));
    // The failed step has left both earlier files as they were, contents included, so the old pair
    // still fits together.
    if (!packageWritten) {
        QCOMPARE(error, QStringLiteral("The map of the earlier package, %1, could not be removed: Held.")
                            .arg(QDir::toNativeSeparators(mapPath)));
        QCOMPARE(package.readAll(), QByteArray("the earlier package"));
        QFile map(mapPath);
        QVERIFY(map.open(QIODevice::ReadOnly));
        QCOMPARE(map.readAll(), QByteArray("the earlier map"));
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const Package written = readBack(packagePath());
    QVERIFY2(written.m_Valid, qPrintable(written.m_Error));
    QCOMPARE(QFileInfo::exists(mapPath), mapWritten);
    if (mapWritten) {
        QFile map(mapPath);
        QVERIFY(map.open(QIODevice::ReadOnly));
        QCOMPARE(map.readLine(), "# map of Veltrane-Ombrion.zolv, " + written.m_Comment + '\n');
        QCOMPARE(map.readAll(), QByteArray("100.64.0.3\t10.1.2.3\n"));
    } else {
        QVERIFY2(written.m_Comment.isEmpty(), "a package without a map has no run comment");
    }
    // Nothing else is left beside them.
    QStringList expected{QStringLiteral("Veltrane-Ombrion.zolv")};
    if (mapWritten)
        expected << QStringLiteral("Veltrane-Ombrion.zolv.map.txt");
    QCOMPARE(QDir(m_Dir.path()).entryList({QStringLiteral("Veltrane-Ombrion.zolv*")}, QDir::AllEntries | QDir::Hidden),
             expected);
}

void TestZipArchive::packageWrittenWithoutMap_data()
{
    QTest::addColumn<bool>("packageCanLeave");
    QTest::newRow("the earlier pair comes back") << true;
    QTest::newRow("the new package cannot leave its name again") << false;
}

void TestZipArchive::packageWrittenWithoutMap()
{
    // Something takes the map's name between the two renames. The new package leaves its name
    // again and the earlier package returns with its map; where the new one cannot leave, it
    // stays whole and says that its map is not there.
    QFETCH(bool, packageCanLeave);
    const QString mapPath = obfuscationMapPath(packagePath());
    writeFile(packagePath(), "the earlier package");
    writeFile(mapPath, "the earlier map");
    QString error;
    QString mapError;
    {
        ZipArchive archive(packagePath());
        archive.setObfuscator(QSharedPointer<Obfuscator>(new Obfuscator(ObfuscationNames())));
        // A folder with another one inside cannot be replaced by renaming a file onto it, so the
        // new map fails to get its name just after the package has got its own.
        archive.setBetweenRenames([&mapPath] { QDir().mkpath(mapPath + QLatin1String("/inside")); });
        archive.setCommitFault([&](PackageCommit::Step p_Step) {
            if (p_Step == PackageCommit::Step::TakeBackPackage && !packageCanLeave)
                return QStringLiteral("Held.");
            // The obstacle goes away just before the earlier map returns, so that this step can
            // succeed and the pair is whole again.
            if (p_Step == PackageCommit::Step::RestoreEarlierMap)
                QDir(mapPath).removeRecursively();
            return QString();
        });
        QVERIFY(archive.addText("ping 10.1.2.3\n", QStringLiteral("info\\netstat.txt")));
        archive.close();
        error = archive.errorString();
        mapError = archive.mapErrorString();
    }
    // The system's reason follows the colon and differs between hosts, so only this beginning is
    // compared.
    const QString problem = QLatin1String("The map of obfuscated names could not be written to ")
                            + QDir::toNativeSeparators(mapPath) + QLatin1String(": ");
    // The way back worked: the run has failed as a whole, which errorString() tells, and
    // mapErrorString() stays empty because no package without a map was left.
    if (packageCanLeave) {
        QVERIFY2(error.startsWith(problem), qPrintable(error));
        QVERIFY(mapError.isEmpty());
        QFile package(packagePath());
        QVERIFY(package.open(QIODevice::ReadOnly));
        QCOMPARE(package.readAll(), QByteArray("the earlier package"));
        QFile map(mapPath);
        QVERIFY(map.open(QIODevice::ReadOnly));
        QCOMPARE(map.readAll(), QByteArray("the earlier map"));
        return;
    }
    QDir(mapPath).removeRecursively();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Here the new package stayed in place, so errorString() is empty and the trouble with the map
    // is told through mapErrorString(). A caller has to ask both.
    QVERIFY2(mapError.startsWith(problem), qPrintable(mapError));
    const Package written = readBack(packagePath());
    QVERIFY2(written.m_Valid, qPrintable(written.m_Error));
    QCOMPARE(written.names(), QList<QByteArray>{"info\\netstat.txt"});
    QCOMPARE(QDir(m_Dir.path()).entryList({QStringLiteral("Veltrane-Ombrion.zolv*")}, QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("Veltrane-Ombrion.zolv")});
}

void TestZipArchive::largeObfuscatedEntryGetsZip64_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("zip64");
    QTest::addColumn<bool>("complete");

    // With a limit of 64 KiB and an expansion bound of 2, a text of 32 KiB or more may not fit.
    QTest::newRow("small text stays classic") << QByteArray(4000, 'a') << false << true;
    // The choice is made before the text is replaced, from size times bound: 33,000 * 2 = 66,000
    // is past 65,536, so the entry gets ZIP64 records although this text does not grow at all.
    // 4000 * 2 stays far below.
    QTest::newRow("text past the bound gets ZIP64") << QByteArray(33000, 'a') << true << true;
    // One-letter host names grow far more than the bound: the classic entry ends whole at its limit.
    QByteArray hosts;
    // 32,000 * 2 = 64,000 still fits, so the entry starts as a classic one. But "h " becomes
    // "host0 ", 2 bytes become 6, and 16,000 names make 96,000 bytes, past the 65,536 that its
    // records are allowed.
    while (hosts.size() < 32000)
        hosts += "h ";
    QTest::newRow("expansion past the bound is cut") << hosts << false << false;
}

void TestZipArchive::largeObfuscatedEntryGetsZip64()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, zip64);
    QFETCH(bool, complete);

    const QString log = m_Dir.filePath(QStringLiteral("large.log"));
    writeFile(log, text);
    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("h")};
    bool added = false;
    QString error;
    {
        ZipArchive archive(packagePath());
        archive.setEntryLimits(64 * 1024, 2);
        archive.setObfuscator(QSharedPointer<Obfuscator>(new Obfuscator(names)));
        added = archive.addFile(log, QStringLiteral("log\\large.log"));
        archive.close();
        error = archive.errorString();
    }
    // A cut entry makes addFile return false, while errorString() stays empty: the package is
    // whole and only this entry is incomplete.
    QCOMPARE(added, complete);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const Package package = readBack(packagePath(), true);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.m_Entries.size(), 1);
    QCOMPARE(package.m_Entries.at(0).m_Zip64, zip64);
    if (!complete)
        QVERIFY(package.m_Entries.at(0).m_Size < 64 * 1024);
}

void TestZipArchive::leftoverPackageReplaced()
{
    // Much larger than the new package, so any rest of the old file would show in the size at the
    // end.
    writeFile(packagePath(), QByteArray(100000, 'L'));
    {
        ZipArchive archive(packagePath());
        QVERIFY(archive.addText("new", QStringLiteral("info\\osversion.txt")));
    }
    const Package package = readBack(packagePath());
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.names(), QList<QByteArray>{"info\\osversion.txt"});
    QVERIFY(QFileInfo(packagePath()).size() < 1000);
}

void TestZipArchive::nonAsciiNamesCarryUtf8Flag()
{
    // Characters from two scripts, so no single-byte code page holds the name and it has to be
    // stored as UTF-8.
    const QString name = QStringLiteral("log\\J\u00fcrgen-\u65e5\u672c.log");
    {
        ZipArchive archive(packagePath());
        QVERIFY(archive.addText("umlaut", name));
        QVERIFY(archive.addText("plain", QStringLiteral("log\\plain.log")));
    }
    const Package package = readBack(packagePath());
    QVERIFY(package.m_Valid);
    QCOMPARE(package.m_Entries.at(0).m_Name, name.toUtf8());
    QCOMPARE(package.m_Entries.at(0).m_Flags & 0x800, 0x800);
    // The flag is set for each entry by its own name: the plain one beside it stays without.
    QCOMPARE(package.m_Entries.at(1).m_Flags & 0x800, 0);
}

void TestZipArchive::nonAsciiPathsWork()
{
    // The characters are in the folder, the input file and the package's path here, not in the
    // entry's name. It tests opening and creating files, which goes wrong where a path passes
    // through a narrow encoding.
    const QString desktop = m_Dir.filePath(QStringLiteral("J\u00fcrgen \u00c5str\u00f6m/Desktop"));
    QVERIFY(QDir().mkpath(desktop));
    const QString input = desktop + QStringLiteral("/M\u00fcller \u65e5\u672c.log");
    writeFile(input, "content");
    const QString path = desktop + QStringLiteral("/Veltrane-Ombrion.zolv");
    {
        ZipArchive archive(path);
        QVERIFY2(archive.errorString().isEmpty(), qPrintable(archive.errorString()));
        QVERIFY(archive.addFile(input, QStringLiteral("log\\a.log")));
    }
    QVERIFY(QFileInfo::exists(path));
    const Package package = readBack(path);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.dataOf("log\\a.log"), QList<QByteArray>{"content"});
}

void TestZipArchive::unwritablePackageTellsWhy_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("plainFileAsFolder");
    QTest::newRow("folder missing") << QStringLiteral("missing/Veltrane-Ombrion.zolv") << false;
    QTest::newRow("a file where the folder should be") << QStringLiteral("Desktop/Veltrane-Ombrion.zolv") << true;
}

void TestZipArchive::unwritablePackageTellsWhy()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, plainFileAsFolder);
    if (plainFileAsFolder)
        writeFile(m_Dir.filePath(QStringLiteral("Desktop")), "not a folder");
    // The constructor already finds out that the package cannot be written and keeps the reason.
    // Later additions return false, and close() may be called any number of times without creating
    // a file.
    ZipArchive archive(m_Dir.filePath(relativePath));
    QVERIFY(!archive.errorString().isEmpty());
    QVERIFY(!archive.addText("x", QStringLiteral("x")));
    QVERIFY(!archive.addFile(m_Dir.filePath(QStringLiteral("Desktop")), QStringLiteral("y")));
    archive.close();
    archive.close();
    QVERIFY(!QFileInfo::exists(m_Dir.filePath(relativePath)));
}

void TestZipArchive::closeTwiceIsHarmless()
{
    ZipArchive archive(packagePath());
    QVERIFY(archive.addText("x", QStringLiteral("x")));
    archive.close();
    archive.close();
    // After close() an addition is refused but is no error of the package: errorString() stays
    // empty and the finished file is not changed.
    QVERIFY(!archive.addText("late", QStringLiteral("late")));
    QVERIFY(archive.errorString().isEmpty());
    const Package package = readBack(packagePath());
    QCOMPARE(package.names(), QList<QByteArray>{"x"});
}

void TestZipArchive::manyEntriesGetZip64EndRecord_data()
{
    QTest::addColumn<bool>("obfuscate");
    QTest::newRow("no comment") << false;
    // The run's comment follows the end record: it is found before it, not in the last 22 bytes.
    QTest::newRow("obfuscated, with its comment") << true;
}

void TestZipArchive::manyEntriesGetZip64EndRecord()
{
    QFETCH(bool, obfuscate);
    // The end record is found by the same code on every host; under Wine the obfuscated row takes
    // minutes.
    if (obfuscate && !qEnvironmentVariableIsEmpty("OMBRION_WINEPREFIX"))
        QSKIP("the same search as on Linux, and slow under Wine");
    // 65,636 entries take a minute, many more under the sanitizers, which find nothing here that
    // the smaller packages do not show them.
    if (qEnvironmentVariableIsEmpty("OMBRION_SLOW_TESTS"))
        QSKIP("65,636 entries; runs with OMBRION_SLOW_TESTS set");
    // 65,636 entries: the classic end record counts them in 16 bits, up to 65,535, so one of the
    // ZIP64 kind is needed.
    const int count = 65536 + 100;
    QString label;
    {
        ZipArchive archive(packagePath());
        if (obfuscate)
            archive.setObfuscator(QSharedPointer<Obfuscator>(new Obfuscator(ObfuscationNames())));
        label = archive.runLabel();
        for (int i = 0; i < count; ++i)
            QVERIFY(archive.addText(QByteArray::number(i), QStringLiteral("log\\%1.log").arg(i)));
        archive.close();
        QVERIFY2(archive.errorString().isEmpty(), qPrintable(archive.errorString()));
    }
    const Package package = readBack(packagePath(), true);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.m_Entries.size(), count);
    QVERIFY(package.m_Zip64EndRecord);
    // The label exists for a plain run too, but it is written as the comment only where there is a
    // map to match.
    QCOMPARE(package.m_Comment, obfuscate ? label.toUtf8() : QByteArray());
    QCOMPARE(package.m_Entries.last().m_Data, QByteArray::number(count - 1));
}

void TestZipArchive::largePackageReadsBackWhole()
{
    if (qEnvironmentVariableIsEmpty("OMBRION_SLOW_TESTS"))
        QSKIP("packs more than 8 GiB; runs with OMBRION_SLOW_TESTS set");
    // The noisy input and the package take about 4.1 GiB each, while the sparse file takes hardly
    // any space; 10 GiB leaves some room.
    const qint64 needed = qint64(10) << 30;
    if (QStorageInfo(m_Dir.path()).bytesAvailable() < needed)
        QSKIP(qPrintable(QStringLiteral("needs 10 GiB free in %1").arg(m_Dir.path())));

    // A sparse file of 4.5 GiB: an entry past the classic limit, though it deflates to little.
    const qint64 sparseSize = (qint64(9) << 29);
    const QString sparse = m_Dir.filePath(QStringLiteral("sparse.evt"));
    {
        QFile file(sparse);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Sets the length without writing the data, which leaves a hole where the file system
        // supports it. The four bytes written at sizeSparse - 4 end exactly at that length and
        // give the end something to compare in the checksum.
        QVERIFY(file.resize(sparseSize));
        file.seek(sparseSize - 4);
        file.write("tail");
    }
    // Data that does not deflate, so that the package itself passes 4 GiB: a random block
    // longer than deflate's window, repeated.
    const qint64 blockCount = 4200;
    // Deflate looks back 32 KiB, so it cannot see that the data repeats after 1 MiB. 4200 blocks
    // are 4,404,019,200 bytes, more than the 4,294,967,296 of the classic limit, and the package
    // grows past it as well.
    const QByteArray block = randomBytes(1 << 20);
    const QString noisy = m_Dir.filePath(QStringLiteral("noisy.log"));
    {
        QFile file(noisy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (qint64 i = 0; i < blockCount; ++i)
            QCOMPARE(file.write(block), qint64(block.size()));
    }
    {
        ZipArchive archive(packagePath());
        QVERIFY(archive.addText("before", QStringLiteral("info\\before.txt")));
        QVERIFY(archive.addFile(sparse, QStringLiteral("evt/system.evt")));
        QVERIFY(archive.addFile(noisy, QStringLiteral("log\\noisy.log")));
        QVERIFY(archive.addText("after", QStringLiteral("info\\after.txt")));
        archive.close();
        QVERIFY2(archive.errorString().isEmpty(), qPrintable(archive.errorString()));
    }
    // The inputs are no longer needed and free their space before the readers run.
    QFile::remove(sparse);
    QFile::remove(noisy);
    QVERIFY(QFileInfo(packagePath()).size() > (qint64(1) << 32));

    // Python's zipfile, unzip and 7-Zip: every reader inflates 8.7 GB here, and libarchive and
    // Java read ZIP64 entries and end records in the tests above.
    const QString toolProblem = testWithTools(packagePath());
    QVERIFY2(toolProblem.isEmpty(), qPrintable(toolProblem));
    const Package package = readPackage(packagePath(), false);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.names(), (QList<QByteArray>{"info\\before.txt", "evt/system.evt", "log\\noisy.log", "info\\after.txt"}));
    QCOMPARE(package.m_Entries.at(1).m_Size, sparseSize);
    QCOMPARE(package.m_Entries.at(2).m_Size, blockCount << 20);
    // A small entry at the very beginning needs no ZIP64 record, even in a package of this size.
    // The last one is just as small, but its position no longer fits the classic field.
    QVERIFY(!package.m_Entries.at(0).m_Zip64);
    QVERIFY(package.m_Entries.at(1).m_Zip64);
    QVERIFY(package.m_Entries.at(3).m_Zip64); // its local header lies past 4 GiB
    QVERIFY(package.m_Zip64EndRecord);
}

// Runs the slots with a QCoreApplication and no GUI, so the tests need no display;
// logRotatedWhilePacked also uses the application's folder to find its helper.
QTEST_GUILESS_MAIN(TestZipArchive)
#include "tst_ziparchive.moc"

namespace
{
// Texts that the learning on the workers must learn as one stream learns them: what a block's
// lines tell the next (a header's columns, an LDIF export), names and addresses new in every
// block in shapes whose stand-ins a lesson cannot write again, long lines, UTF-16.
QByteArray learningText(const QString &p_Kind)
{
    QByteArray text;
    const auto number = [](int p_N) { return QByteArray::number(p_N); };
    // One and a half blocks, so each text has lines on both sides of a block's edge, and what the
    // first block tells must reach the second. A kind that is not listed gives an empty text.
    const int size = ParallelDeflate::kBlockSize * 3 / 2;
    if (p_Kind == QLatin1String("columns")) {
        // Only the header in the first block tells that the fifth column holds a user's name.
        text = "#Software: Microsoft Internet Information Services 10.0\r\n"
               "#Fields: date time s-ip cs-method cs-username cs-uri-stem c-ip\r\n";
        // The users repeat after 3000 lines and the addresses after 200 and 251, so names already
        // known and new ones come mixed in later blocks.
        for (int i = 0; text.size() < size; ++i)
            text += "2026-12-01 10:00:0" + number(i % 10) + " 10.4.0.1 GET jdoe" + number(i % 3000) + " /api/" + number(i)
                    + " 10.5." + number(i % 200) + "." + number(i % 251) + "\r\n";
    } else if (p_Kind == QLatin1String("csv")) {
        text = "Time;UserName;Message\r\n";
        for (int i = 0; text.size() < size; ++i)
            text += "10:00:0" + number(i % 10) + ";mkoll" + number(i % 4000) + ";logon from 10.6." + number(i % 100) + "."
                    + number(i % 250) + "\r\n";
    } else if (p_Kind == QLatin1String("ldif")) {
        for (int i = 0; text.size() < size; ++i)
            text += "dn: CN=Person " + number(i) + ",OU=Staff,DC=kestrova,DC=example\r\nsAMAccountName: psv" + number(i)
                    + "\r\nuserWorkstations: ws" + number(i % 900) + "\r\n\r\n";
    } else if (p_Kind == QLatin1String("dns-debug")) {
        for (int i = 0; text.size() < size; ++i)
            text += "12/1/2026 10:00:00 AM 0A4C PACKET  UDP Rcv 10.8." + number(i % 50) + "." + number(i % 240)
                    + " 1a2b   Q [0001   D   NOERROR] A      (4)host" + number(i % 700) + "(7)kestrova(7)example(0)\r\n"
                    + "  PTR (2)" + number(i % 250) + "(1)" + number(i % 7) + "(2)16(3)172(7)in-addr(4)arpa(0)\r\n";
    } else if (p_Kind.startsWith(QLatin1String("macs-ipv6"))) {
        // Long, the entry's rest goes through a stream once most of its lessons were void.
        const int macSize = p_Kind.endsWith(QLatin1String("long")) ? 5 * size : size;
        for (int i = 0; text.size() < macSize; ++i) {
            char mac[40];
            std::snprintf(mac, sizeof mac, "00-1A-2B-%02X-%02X-%02X", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
            text += QByteArray("adapter ") + QByteArray(mac) + " has fe80::21a:2bff:fe" + QByteArray::number((i >> 8) & 0xFF, 16)
                    + ":" + QByteArray::number(i & 0xFFFF, 16) + " and 2001:db8:" + QByteArray::number(i % 9000, 16)
                    + "::7 via 10.9.1." + number(i % 250) + ":443\r\n";
        }
    } else if (p_Kind == QLatin1String("hosts-users")) {
        // Users, hosts, addresses and shares repeat after different numbers of lines, so new
        // pairings keep coming while the single names are known already.
        for (int i = 0; text.size() < size; ++i)
            text += "2026-12-01 10:00:00.123 INFO  [Relay] session " + number(i) + " opened for user KESTROVA\\u" + number(i % 5000)
                    + " from db" + number(i % 3000) + ".kestrova.example at 10.2." + number(i % 256) + "." + number(i % 253)
                    + " and \\\\fs" + number(i % 1000) + "\\share\r\n";
    } else if (p_Kind == QLatin1String("long-line")) {
        // Lines, then one longer than a block with blanks: the rest goes through a stream.
        for (int i = 0; text.size() < ParallelDeflate::kBlockSize * 3 / 4; ++i)
            text += "poll " + number(i) + " from 10.3." + number(i % 7) + "." + number(i % 200) + " user CORP\\v" + number(i % 300) + "\r\n";
        // From three quarters of a block to three blocks without a line end, so the text holds one
        // line longer than two blocks. Its blanks still allow a cut between two words.
        for (int i = 0; text.size() < size * 2; ++i)
            text += "fs" + number(i % 400) + " at 10.3.9." + number(i % 250) + " KESTROVA\\w" + number(i % 600) + " ";
        text += "\r\nafter KESTROVA\\v1\r\n";
    } else if (p_Kind == QLatin1String("long-cell")) {
        // A row longer than a block: its cells are named by their place from the line's start.
        text = "#Fields: date time cs-username c-ip cs-host\r\n2026-12-01 10:00:00 lbig " + QByteArray(size / 4, 'w')
               + " hbig\r\n";
        for (int i = 0; text.size() < size; ++i)
            text += "2026-12-01 10:00:01 ru" + number(i % 900) + " 10.7.1." + number(i % 250) + " rh" + number(i % 700) + "\r\n";
        // The names from the long row stand bare here. They can only be replaced if the cells of
        // that row were taken for the right columns.
        text += "later lbig hbig\r\n";
    } else if (p_Kind == QLatin1String("header-at-block-end")) {
        // A table's header and rule as the last lines of a studied block, its rows in the next:
        // the header is told by the lines under it.
        const QByteArray header = "\r\nUser Name        SID\r\n================ ====\r\n";
        const int end = ParallelDeflate::kBlockSize / 4 - 12;
        for (int i = 0; text.size() + 16 + header.size() < end; ++i)
            text += "filler " + number(i) + " ok\r\n";
        // The last filler line is padded so that the header ends at the position end: what is
        // already there, the padding of end - header - there - 2, the 2 bytes of its line end and
        // the header add up to end.
        text += QByteArray(end - header.size() - text.size() - 2, 'f') + "\r\n" + header;
        for (int i = 0; text.size() < size; ++i)
            text += "KESTROVA\\rowuser" + number(i % 500) + " S-1-5-21-1004336348-1177238915-682003330-" + number(1000 + i) + "\r\n";
        text += "later SID rowuser7\r\n";
    } else if (p_Kind == QLatin1String("past-the-ranges")) {
        // More IPv4 networks than the stand-in ranges hold: the blocks whose new networks would
        // pass them are learned on the reading thread.
        for (int i = 0; i < 1010000; ++i)
            text += number(11 + i / 65536) + "." + number((i / 256) % 256) + "." + number(i % 256) + ".9\n";
    } else if (p_Kind == QLatin1String("utf-16") || p_Kind == QLatin1String("utf-16-long-line")) {
        // The size counts bytes and a unit has two, so size / 2 units make the wished length. The
        // long-line kind goes on to size units, three blocks in bytes, without any line end; for
        // the plain kind the second loop does not run.
        QString units;
        for (int i = 0; units.size() < size / 2; ++i)
            units += QStringLiteral("from fs%1.kestrova.example user KESTROVA\\x%2 at 10.11.%3.%4\r\n")
                         .arg(i % 800).arg(i % 900).arg(i % 90).arg(i % 250);
        for (int i = 0; p_Kind == QLatin1String("utf-16-long-line") && units.size() < size; ++i)
            units += QStringLiteral("fs%1 KESTROVA\\y%2 10.13.%3.%4 ").arg(i % 500).arg(i % 700).arg(i % 80).arg(i % 250);
        text = QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(units.utf16()), units.size() * 2);
    }
    return text;
}
} // namespace

void TestZipArchive::learnFirstOnWorkersAsInOneStream_data()
{
    QTest::addColumn<QString>("kind");
    // Two of the kinds differ in how the entries are made up: small-entries is built in the test
    // itself, and past-the-ranges is packed once instead of twice.
    for (const char *kind : {"columns", "csv", "ldif", "dns-debug", "macs-ipv6", "macs-ipv6-long", "hosts-users", "long-line", "utf-16", "utf-16-long-line",
                             "small-entries", "past-the-ranges", "long-cell", "header-at-block-end"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// The learning on the workers gives the table and the map that learning each entry through one
// stream on the reading thread gives, and so the same package byte for byte, for any number of
// workers.
void TestZipArchive::learnFirstOnWorkersAsInOneStream()
{
    if (qEnvironmentVariableIsEmpty("OMBRION_SLOW_TESTS"))
        QSKIP("minutes under the sanitizers; runs with OMBRION_SLOW_TESTS set");
    QFETCH(QString, kind);
    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("SRV01"), QStringLiteral("srv01.kestrova.example")};
    names.m_DnsDomain = QStringLiteral("kestrova.example");
    names.m_NetbiosDomain = QStringLiteral("KESTROVA");
    names.m_UserName = QStringLiteral("svc-ombrion");
    // One hardware address is known from the start, in the same vendor range as those in the
    // texts, so known and new ones meet.
    names.m_Macs = QVector<quint64>{0x001A2B000001ull};
    QVector<QByteArray> entries;
    // Three hundred entries of one line. Here the order between entries matters, not the edges
    // within one.
    if (kind == QLatin1String("small-entries")) {
        // Each a block of its own, studied against what was known some entries before.
        for (int i = 0; i < 300; ++i)
            entries << "from 10.12." + QByteArray::number(i % 40) + "." + QByteArray::number(i) + " user KESTROVA\\s"
                           + QByteArray::number(i % 70) + " on h" + QByteArray::number(i % 50)
                           + ".kestrova.example mac 00:1a:2b:00:00:" + QByteArray::number(i % 256, 16) + "\r\n";
    } else if (kind == QLatin1String("past-the-ranges")) {
        // Over a million lines, each with a network of its own from 11.0.0 up to first part 26, so
        // one entry is enough to pass the ranges.
        entries << learningText(kind);
    } else {
        // The same text twice: the second entry brings nothing new, and its names must get what
        // the first one gave them.
        entries << learningText(kind) << learningText(kind);
    }
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    // All entries are texts and carry the clock's time, so a fixed clock is what makes the
    // packages comparable.
    platform->m_Now = [] { return QDateTime(QDate(2026, 12, 17), QTime(10, 0), Qt::LocalTime); };
    // Packs the entries once and returns the package and the map as one array, without the run's
    // label in either. The archive's scope ends before the two are read, as only then are they at
    // their paths. Comparing the arrays compares both files at once.
    const auto pack = [&](int p_Workers, bool p_OnWorkers, int *p_pRelearned) {
        QFile::remove(packagePath());
        QString runLabel;
        {
            ZipArchive archive(packagePath(), platform, p_Workers);
            runLabel = archive.runLabel();
            archive.setObfuscator(QSharedPointer<Obfuscator>(new Obfuscator(names)));
            archive.setLearnFirst(true);
            archive.setLearningOnWorkers(p_OnWorkers);
            for (int i = 0; i < entries.size(); ++i)
                archive.addText(entries.at(i), QStringLiteral("log\\%1-%2.log").arg(kind).arg(i));
            archive.writeDeferred();
            // The count is wanted only for the runs with learning on the workers; the reference
            // passes a null pointer.
            if (p_pRelearned)
                *p_pRelearned = archive.relearnedBlocks();
        }
        QFile map(obfuscationMapPath(packagePath()));
        map.open(QIODevice::ReadOnly);
        const QByteArray mapText = map.readAll();
        return packageWithoutComment(packagePath(), runLabel) + mapText.mid(mapText.indexOf('\n'));
    };
    // The reference has two workers for deflating but learns on the reading thread, entry by entry
    // through one stream. It alone is read back in full, since the others must have its bytes.
    const QByteArray reference = pack(2, false, nullptr);
    QVERIFY(readBack(packagePath()).m_Valid);
    for (const int workers : {1, 2, 8}) {
        int relearned = 0;
        const QByteArray onWorkers = pack(workers, true, &relearned);
        QVERIFY2(onWorkers == reference, qPrintable(QStringLiteral("%1 workers, %2 blocks learned again").arg(workers).arg(relearned)));
        // Printed and not compared: how many blocks are learned again may change with the number
        // of workers, while the package may not.
        qInfo("%d workers: %d blocks learned again on the reading thread", workers, relearned);
    }
}
