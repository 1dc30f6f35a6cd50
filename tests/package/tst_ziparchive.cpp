#include "FakePlatform.h"
#include "PackageReader.h"
#include "TestFiles.h"
#include "ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
QByteArray randomBytes(int p_Size)
{
    QByteArray bytes(p_Size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

void setModified(const QString &p_Path, const QDateTime &p_Time)
{
    QFile file(p_Path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(p_Time, QFileDevice::FileModificationTime));
}

// The package, read back by the independent reader and accepted by unzip and 7-Zip.
Package readBack(const QString &p_Path)
{
    const QString toolProblem = testWithTools(p_Path);
    if (!toolProblem.isEmpty())
        qWarning().noquote() << toolProblem;
    Package package = readPackage(p_Path);
    if (!toolProblem.isEmpty())
        package.m_Valid = false;
    return package;
}
} // namespace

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
    void folderStopsAtFileThatVanishes();
    void folderNamesStayInsidePrefix();

    void leftoverPackageReplaced();
    void nonAsciiNamesCarryUtf8Flag();
    void nonAsciiPathsWork();
    void unwritablePackageTellsWhy_data();
    void unwritablePackageTellsWhy();
    void closeTwiceIsHarmless();
    void manyEntriesGetZip64EndRecord();
    void largePackageReadsBackWhole();

private:
    QString packagePath() const { return m_Dir.filePath(QStringLiteral("Veltrane-Ombrion.zolv")); }

    QTemporaryDir m_Dir;
};

void TestZipArchive::init()
{
    QVERIFY(m_Dir.isValid());
    QFile::remove(packagePath());
}

void TestZipArchive::entriesRoundTrip_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<QByteArray>>("data");

    QTest::newRow("backslash and slash kept") << QStringList{"info\\osversion.txt", "evt/system.evt"}
                                              << QList<QByteArray>{"Operating System:  x\n", "backup"};
    QTest::newRow("duplicates kept") << QStringList{"ombrino\\error.txt", "ombrino\\error.txt"}
                                     << QList<QByteArray>{"one\n", "one\ntwo\n"};
    QTest::newRow("empty entry") << QStringList{"info\\fileversions.txt"} << QList<QByteArray>{QByteArray()};
    QTest::newRow("binary") << QStringList{"reg\\veltrane_machine.reg"}
                            << QList<QByteArray>{QByteArray("\xff\xfe\x00\x01\r\n", 6) + randomBytes(70000)};
}

void TestZipArchive::entriesRoundTrip()
{
    QFETCH(QStringList, names);
    QFETCH(QList<QByteArray>, data);
    {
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
        QCOMPARE(entry.m_Method, 8);
        QCOMPARE(entry.m_Flags & 0x800, 0);
        QVERIFY(!entry.m_Zip64);
    }
}

void TestZipArchive::textEntryStampedNow()
{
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

void TestZipArchive::fileEntries_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QDateTime>("modified");
    QTest::addColumn<QDateTime>("stored");

    const QDateTime odd(QDate(2024, 3, 5), QTime(10, 20, 31), Qt::LocalTime);
    const QDateTime even(QDate(2019, 12, 31), QTime(23, 59, 58), Qt::LocalTime);
    QTest::newRow("empty file") << QByteArray() << even << even;
    QTest::newRow("one read buffer exactly") << randomBytes(16384) << odd << odd.addSecs(-1);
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
        QDir().mkpath(m_Dir.filePath(QStringLiteral("empty")));
        QVERIFY(archive.addFolder(m_Dir.filePath(QStringLiteral("empty")), QStringLiteral("log\\"),
                                  QStringLiteral("*.*"), QDirIterator::NoIteratorFlags));
    }
    const Package package = readBack(packagePath());
    QVERIFY(package.m_Valid);
    QList<QByteArray> names = package.names();
    std::sort(names.begin(), names.end());
    QCOMPARE(names, (QList<QByteArray>{"log\\ACCESS.LOG", "log\\server.log", "upper\\ACCESS.LOG", "upper\\server.log"}));
    QCOMPARE(package.dataOf("log\\ACCESS.LOG"), QList<QByteArray>{"access"});
}

void TestZipArchive::folderMissingReturnsFalse()
{
    ZipArchive archive(packagePath());
    QVERIFY(!archive.addFolder(m_Dir.filePath(QStringLiteral("missing")), QStringLiteral("log\\"),
                               QStringLiteral("*.*"), QDirIterator::NoIteratorFlags));
    // A plain file where the folder should be is no folder either.
    writeFile(m_Dir.filePath(QStringLiteral("file")), "x");
    QVERIFY(!archive.addFolder(m_Dir.filePath(QStringLiteral("file")), QStringLiteral("log\\"),
                               QStringLiteral("*.*"), QDirIterator::NoIteratorFlags));
    archive.close();
    QVERIFY(readBack(packagePath()).m_Entries.isEmpty());
}

void TestZipArchive::folderStopsAtFileThatVanishes()
{
    const QString folder = m_Dir.filePath(QStringLiteral("log"));
    for (const char *name : {"a.log", "b.log", "c.log"})
        writeFile(folder + QLatin1Char('/') + QLatin1String(name), name);

    // The second file listed is deleted between the listing and its copy.
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    int listed = 0;
    QString vanished;
    platform->m_IsLink = [&](const QString &p_Path) {
        if (++listed == 2) {
            vanished = QFileInfo(p_Path).fileName();
            QFile::remove(p_Path);
        }
        return false;
    };
    {
        ZipArchive archive(packagePath(), platform);
        QVERIFY(!archive.addFolder(folder, QStringLiteral("log\\"), QStringLiteral("*.*"), QDirIterator::NoIteratorFlags));
        QVERIFY(archive.errorString().isEmpty());
    }
    const Package package = readBack(packagePath());
    QVERIFY(package.m_Valid);
    QCOMPARE(package.m_Entries.size(), 1);
    QVERIFY(package.m_Entries.at(0).m_Name != "log\\" + vanished.toUtf8());
}

void TestZipArchive::folderNamesStayInsidePrefix()
{
    const QString folder = m_Dir.filePath(QStringLiteral("log"));
    writeFile(folder + QStringLiteral("/x..y.log"), "dots");
#ifndef Q_OS_WIN
    writeFile(folder + QStringLiteral("/sub\\..\\evil.log"), "backslashes");
#endif
    {
        ZipArchive archive(packagePath());
        QVERIFY(archive.addFolder(folder, QStringLiteral("log\\"), QStringLiteral("*.*"), QDirIterator::NoIteratorFlags));
    }
    const Package package = readBack(packagePath());
    QVERIFY(package.m_Valid);
    QCOMPARE(package.dataOf("log\\x__y.log"), QList<QByteArray>{"dots"});
#ifndef Q_OS_WIN
    QCOMPARE(package.dataOf("log\\sub____evil.log"), QList<QByteArray>{"backslashes"});
#endif
    for (const QByteArray &name : package.names())
        QVERIFY2(!name.contains("..") && name.count('\\') == 1, name.constData());
}

void TestZipArchive::leftoverPackageReplaced()
{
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
    QCOMPARE(package.m_Entries.at(1).m_Flags & 0x800, 0);
}

void TestZipArchive::nonAsciiPathsWork()
{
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
    QVERIFY(!archive.addText("late", QStringLiteral("late")));
    QVERIFY(archive.errorString().isEmpty());
    const Package package = readBack(packagePath());
    QCOMPARE(package.names(), QList<QByteArray>{"x"});
}

void TestZipArchive::manyEntriesGetZip64EndRecord()
{
    const int count = 65536 + 100;
    {
        ZipArchive archive(packagePath());
        for (int i = 0; i < count; ++i)
            QVERIFY(archive.addText(QByteArray::number(i), QStringLiteral("log\\%1.log").arg(i)));
    }
    const Package package = readBack(packagePath());
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.m_Entries.size(), count);
    QVERIFY(package.m_Zip64EndRecord);
    QCOMPARE(package.m_Entries.last().m_Data, QByteArray::number(count - 1));
}

void TestZipArchive::largePackageReadsBackWhole()
{
    if (qEnvironmentVariableIsEmpty("OMBRION_SLOW_TESTS"))
        QSKIP("packs more than 8 GiB; runs with OMBRION_SLOW_TESTS set");
    const qint64 needed = qint64(10) << 30;
    if (QStorageInfo(m_Dir.path()).bytesAvailable() < needed)
        QSKIP(qPrintable(QStringLiteral("needs 10 GiB free in %1").arg(m_Dir.path())));

    // A sparse file of 4.5 GiB: an entry past the classic limit, though it deflates to little.
    const qint64 sparseSize = (qint64(9) << 29);
    const QString sparse = m_Dir.filePath(QStringLiteral("sparse.evt"));
    {
        QFile file(sparse);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(sparseSize));
        file.seek(sparseSize - 4);
        file.write("tail");
    }
    // Data that does not deflate, so that the package itself passes 4 GiB: a random block
    // longer than deflate's window, repeated.
    const qint64 blockCount = 4200;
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
    QFile::remove(sparse);
    QFile::remove(noisy);
    QVERIFY(QFileInfo(packagePath()).size() > (qint64(1) << 32));

    const QString toolProblem = testWithTools(packagePath());
    QVERIFY2(toolProblem.isEmpty(), qPrintable(toolProblem));
    const Package package = readPackage(packagePath(), false);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.names(), (QList<QByteArray>{"info\\before.txt", "evt/system.evt", "log\\noisy.log", "info\\after.txt"}));
    QCOMPARE(package.m_Entries.at(1).m_Size, sparseSize);
    QCOMPARE(package.m_Entries.at(2).m_Size, blockCount << 20);
    QVERIFY(!package.m_Entries.at(0).m_Zip64);
    QVERIFY(package.m_Entries.at(1).m_Zip64);
    QVERIFY(package.m_Entries.at(3).m_Zip64); // its local header lies past 4 GiB
    QVERIFY(package.m_Zip64EndRecord);
}

QTEST_GUILESS_MAIN(TestZipArchive)
#include "tst_ziparchive.moc"
