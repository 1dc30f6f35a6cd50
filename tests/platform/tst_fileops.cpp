/*
 * Exercises the file helpers on real temporary folders: prefixing paths, renaming and removing,
 * telling what stands at a name, and reading a process's start time. A method ending in _data
 * fills a table, and Qt Test then calls the method of the same stem once per row. The helpers
 * answer with a bool and put their explanation in a reason text, which the tests hand to QVERIFY2
 * so that a failure explains itself. A test that touches the disk makes its own QTemporaryDir, so
 * no test depends on what another one left. Cases the host cannot produce are skipped.
 */
#include "FileOps.h"
#include "TestFiles.h"

#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestFileOps : public QObject
{
    Q_OBJECT

private slots:
    void extendedLengthPath_data();
    void extendedLengthPath();
    void renameAndRemove();
    void judgedFileRemovedOnlyWhileItHoldsTheName();
    void namesAreNotFollowed_data();
    void namesAreNotFollowed();
    void processIdentity();
    void kindOfWindowsAttributes_data();
    void kindOfWindowsAttributes();
};

namespace
{
bool onWindows()
{
    // Asked at run time, so that both branches of each test compile on every platform; Windows
    // builds get "winnt" here, under Wine too.
    return QSysInfo::kernelType() == QLatin1String("winnt");
}
} // namespace

void TestFileOps::extendedLengthPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // 300 letters and ".log" make 304 characters, more than the classic Windows limit of 260 for a
    // whole path.
    const QString longName = QString(300, QLatin1Char('n')) + QLatin1String(".log");
    QTest::newRow("drive") << "C:\\ProgramData\\Veltrane\\log\\a.log" << "\\\\?\\C:\\ProgramData\\Veltrane\\log\\a.log";
    QTest::newRow("drive, forward slashes") << "C:/ProgramData/log/a.log" << "\\\\?\\C:\\ProgramData\\log\\a.log";
    QTest::newRow("drive, long") << "D:/log/" + longName << "\\\\?\\D:\\log\\" + longName;
    QTest::newRow("drive, dots resolved") << "c:/log/./old/../a.log" << "\\\\?\\c:\\log\\a.log";
    QTest::newRow("drive, doubled and trailing separators") << "C:\\log\\\\a\\" << "\\\\?\\C:\\log\\a";
    // The root keeps its last separator, unlike the folder in the row above: "C:" alone would mean
    // the current folder of that drive.
    QTest::newRow("drive root") << "C:/" << "\\\\?\\C:\\";
    QTest::newRow("dots cannot climb above the drive") << "C:/../a.log" << "\\\\?\\C:\\a.log";
    QTest::newRow("UNC") << "\\\\fs01\\support\\log\\a.log" << "\\\\?\\UNC\\fs01\\support\\log\\a.log";
    QTest::newRow("UNC, forward slashes") << "//fs01/support/log/a.log" << "\\\\?\\UNC\\fs01\\support\\log\\a.log";
    QTest::newRow("UNC share alone") << "//fs01/support" << "\\\\?\\UNC\\fs01\\support";
    // Server and share together are the root of a UNC path, so ".." has nothing to take away and
    // "support" stays.
    QTest::newRow("UNC, dots stay below the share") << "//fs01/support/../x" << "\\\\?\\UNC\\fs01\\support\\x";
    QTest::newRow("already prefixed") << "\\\\?\\C:\\log\\a.log" << "\\\\?\\C:\\log\\a.log";
    QTest::newRow("already prefixed UNC") << "\\\\?\\UNC\\fs01\\s\\a.log" << "\\\\?\\UNC\\fs01\\s\\a.log";
    QTest::newRow("prefixed, forward slashes") << "//?/C:/log" << "\\\\?\\C:\\log";
    QTest::newRow("device path") << "\\\\.\\pipe\\ombrion" << "\\\\.\\pipe\\ombrion";
    // The prefix is valid only before a full path. A relative path gets its separators turned and
    // keeps its leading dots, since what they lead to depends on the current folder.
    QTest::newRow("relative") << "log/a.log" << "log\\a.log";
    QTest::newRow("relative with dots") << "../log/a.log" << "..\\log\\a.log";
    // Without a separator after the colon, the path starts at the current folder of drive C, so it
    // is not a full path either.
    QTest::newRow("drive-relative") << "C:log\\a.log" << "C:log\\a.log";
    QTest::newRow("root of the current drive") << "/log/a.log" << "\\log\\a.log";
    QTest::newRow("server without share") << "\\\\fs01" << "\\\\fs01";
    QTest::newRow("empty") << "" << "";
}

void TestFileOps::extendedLengthPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The leading :: is needed: inside the class the plain name means this test method, which
    // hides the free function under test.
    QCOMPARE(::extendedLengthPath(path), expected);
}

void TestFileOps::renameAndRemove()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString a = dir.filePath(QStringLiteral("a"));
    const QString b = dir.filePath(QStringLiteral("b"));
    writeFile(a, "a");
    writeFile(b, "b");
    QString reason;
    // With false, an existing target must stop the rename. The same call with true then replaces
    // b, and reading "a" from it shows that the content moved.
    QVERIFY(!renameFile(a, b, false, reason));
    QVERIFY(!reason.isEmpty());
    QVERIFY2(renameFile(a, b, true, reason), qPrintable(reason));
    QFile file(b);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("a"));
    // Closed before the removal, as Windows does not remove a file that is still held open this
    // way.
    file.close();
    QVERIFY2(removeFile(b, reason), qPrintable(reason));
    // Emptied first, so that the check below shows that this failing call set the reason.
    reason.clear();
    QVERIFY(!removeFile(b, reason));
    QVERIFY(!reason.isEmpty());
    QVERIFY(!isDiskFullReason(reason));
}

void TestFileOps::judgedFileRemovedOnlyWhileItHoldsTheName()
{
    // Two runs judge one stale lock; the first removes it and makes its own: the second, late,
    // must leave that one alone.
    if (onWindows())
        QSKIP("an open lock cannot be removed there; the run's own handle keeps it");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString lock = dir.filePath(QStringLiteral("a.lock"));
    writeFile(lock, "stale");
    // This handle stays on the first file after its name is gone. While it is open the file system
    // cannot give that file's identity to the new one, so the two can be told apart.
    QFile judged;
    QString reason;
    QVERIFY2(openPlainFileForReading(lock, judged, reason), qPrintable(reason));
    QVERIFY(removeFile(lock, reason));
    writeFile(lock, "the lock another run made");
    bool taken = false;
    // The name now leads to a different file from the one in the handle: the removal is refused,
    // and taken tells this apart from an ordinary failure.
    QVERIFY(!removeJudgedFile(lock, judged, taken, reason));
    QVERIFY(taken);
    QFile other(lock);
    QVERIFY(other.open(QIODevice::ReadOnly));
    QCOMPARE(other.readAll(), QByteArray("the lock another run made"));
    other.close();

    // The opposite case: handle and name are the same file, so it is removed. taken is still true
    // from the call above, so finding it false shows that the call sets it on success too.
    QFile same;
    QVERIFY2(openPlainFileForReading(lock, same, reason), qPrintable(reason));
    QVERIFY2(removeJudgedFile(lock, same, taken, reason), qPrintable(reason));
    QVERIFY(!taken);
    QVERIFY(!QFileInfo::exists(lock));
}

void TestFileOps::namesAreNotFollowed_data()
{
    QTest::addColumn<QString>("planted"); // what stands at the name
    // Carried as an int, so the column needs no metatype for the enum.
    QTest::addColumn<int>("kind");        // NameKind

    QTest::newRow("nothing") << "nothing" << int(NameKind::Missing);
    QTest::newRow("a file") << "file" << int(NameKind::File);
    QTest::newRow("a folder") << "folder" << int(NameKind::Folder);
    QTest::newRow("a link to a file elsewhere") << "link to file" << int(NameKind::Link);
    // A check that followed the link would find nothing and call the name free; a file made there
    // would then appear at the link's target.
    QTest::newRow("a dangling link") << "dangling link" << int(NameKind::Link);
    QTest::newRow("a link or junction to a folder elsewhere") << "link to folder" << int(NameKind::Link);
    QTest::newRow("a FIFO") << "fifo" << int(NameKind::Special);
}

void TestFileOps::namesAreNotFollowed()
{
    // What the tool meets at a name in a folder others may write: each kind is told by the name
    // itself; a new file is made only where nothing stands; only a plain file is opened to read,
    // without waiting on a FIFO; a folder is removed with what is in it, a link or junction in it
    // removed itself, never what it points to.
    QFETCH(QString, planted);
    QFETCH(int, kind);
    QTemporaryDir dir;
    // Stands for a place that belongs to someone else: the links lead here, and its content is
    // compared at the end.
    QTemporaryDir outside;
    QVERIFY(dir.isValid() && outside.isValid());
    const QString victimFile = outside.filePath(QStringLiteral("victim.txt"));
    const QString victimFolder = outside.filePath(QStringLiteral("victim"));
    writeFile(victimFile, "someone else's file");
    // The victim folder is not made beforehand; the test relies on writeFile to create missing
    // parent folders, as it does for "sub" below.
    writeFile(victimFolder + QLatin1String("/inside.txt"), "someone else's folder");
    const QString name = dir.filePath(QStringLiteral("name"));
    // 0 means the thing was made, or that nothing was to be made; any other value, such as a
    // tool's exit code or -1 for a kind not tried on Windows, leads to the skip below.
    int made = 0;
    if (planted == QLatin1String("file"))
        writeFile(name, "a file");
    else if (planted == QLatin1String("folder"))
        made = QDir().mkpath(name) ? 0 : 1;
    else if (planted == QLatin1String("fifo"))
        made = onWindows() ? -1 : QProcess::execute(QStringLiteral("mkfifo"), {name});
    else if (planted == QLatin1String("link to folder") && onWindows())
        made = QProcess::execute(QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("mklink"), QStringLiteral("/J"),
                                                       QDir::toNativeSeparators(name), QDir::toNativeSeparators(victimFolder)});
    else if (planted.startsWith(QLatin1String("link")) || planted == QLatin1String("dangling link")) {
        // "none" is never created, which is what leaves the last kind of link dangling.
        const QString target = planted == QLatin1String("link to file")     ? victimFile
                               : planted == QLatin1String("link to folder") ? victimFolder
                                                                            : outside.filePath(QStringLiteral("none"));
        made = onWindows() ? -1 : QProcess::execute(QStringLiteral("ln"), {QStringLiteral("-s"), target, name});
    }
    // Wine's cmd knows mklink /J but makes no junction.
    if (made != 0 || (planted != QLatin1String("nothing") && nameInfo(name).m_Kind == NameKind::Missing))
        QSKIP("this host cannot make it; the decision is in kindOfWindowsAttributes");

    QCOMPARE(int(nameInfo(name).m_Kind), kind);
    // A dangling link must have a valid time as well, so the time has to come from the link, not
    // from its target.
    QCOMPARE(nameInfo(name).m_Modified.isValid(), kind != int(NameKind::Missing));

    QFile created;
    QString reason;
    // Only the "nothing" row may succeed. From here on that row has an empty file at the name.
    QCOMPARE(createNewFile(name, true, QIODevice::WriteOnly, created, reason), kind == int(NameKind::Missing));
    created.close();

    QFile read;
    // Missing is expected to succeed too, because the call above has just created that file.
    QCOMPARE(openPlainFileForReading(name, read, reason), kind == int(NameKind::File) || kind == int(NameKind::Missing));
    read.close();

    if (kind == int(NameKind::Folder) || kind == int(NameKind::Link)) {
        if (kind == int(NameKind::Folder)) {
            writeFile(name + QLatin1String("/sub/a.txt"), "a");
            // On Windows the left side is already true and ln is not run; a junction is tried
            // instead, without checking it, as Wine makes none.
            QVERIFY(onWindows() || QProcess::execute(QStringLiteral("ln"), {QStringLiteral("-s"), victimFolder, name + QLatin1String("/sub/to-victim")}) == 0);
            if (onWindows())
                QProcess::execute(QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("mklink"), QStringLiteral("/J"),
                                                          QDir::toNativeSeparators(name + QLatin1String("/sub/to-victim")),
                                                          QDir::toNativeSeparators(victimFolder)});
        }
        // A link at the name itself must be refused and left standing, even when it leads to a
        // folder.
        QCOMPARE(removeFolderTree(name, reason), kind == int(NameKind::Folder));
        QCOMPARE(nameInfo(name).m_Kind == NameKind::Missing, kind == int(NameKind::Folder));
    }
    // The link survived the refused folder removal, so it is still there for removeFile, which
    // must take away the name alone.
    if (kind == int(NameKind::Link) || kind == int(NameKind::Special)) {
        QVERIFY2(removeFile(name, reason), qPrintable(reason));
        QCOMPARE(nameInfo(name).m_Kind, NameKind::Missing);
    }
    // Read last in each row, after every create, open and remove call: had one of them gone
    // through a link, the text would be changed or gone.
    QFile victim(victimFile);
    QVERIFY(victim.open(QIODevice::ReadOnly));
    QCOMPARE(victim.readAll(), QByteArray("someone else's file"));
    QFile inside(victimFolder + QLatin1String("/inside.txt"));
    QVERIFY(inside.open(QIODevice::ReadOnly));
    QCOMPARE(inside.readAll(), QByteArray("someone else's folder"));
}

void TestFileOps::processIdentity()
{
    // A process's start time tells it from a later one with the same id.
    quint64 start = 0;
    QVERIFY(processStartTime(QCoreApplication::applicationPid(), start));
    QVERIFY(start != 0);
    quint64 again = 0;
    QVERIFY(processStartTime(QCoreApplication::applicationPid(), again));
    QCOMPARE(again, start);
    QProcess child;
    // With -help a Qt Test program prints its options and exits without running tests, so the
    // child does not start children in turn. Waiting for it also reaps it, and its id no longer
    // names a process.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-help")});
    QVERIFY(child.waitForFinished(30000));
    // QProcess may report 0 once the child has finished; the very high id then takes its place.
    const qint64 gone = child.processId();
    QVERIFY(!processStartTime(gone > 0 ? gone : 0x7FFFFFF0, again));
    QVERIFY(!processStartTime(0x7FFFFFF0, again));
}

void TestFileOps::kindOfWindowsAttributes_data()
{
    // The rows need the u suffix, as Qt Test requires the type of a value to match its column
    // exactly.
    QTest::addColumn<quint32>("attributes");
    QTest::addColumn<int>("kind");

    // As FindFirstFileW and GetFileAttributesExW give them for the name itself.
    QTest::newRow("a file") << 0x20u << int(NameKind::File);                        // ARCHIVE
    QTest::newRow("a read-only hidden file") << 0x23u << int(NameKind::File);       // READONLY | HIDDEN | ARCHIVE
    QTest::newRow("a folder") << 0x10u << int(NameKind::Folder);                    // DIRECTORY
    // 0x410 holds both the folder bit 0x10 and the reparse bit 0x400; the reparse bit must win, or
    // the junction would be entered as a folder.
    QTest::newRow("a junction, or a folder's symbolic link") << 0x410u << int(NameKind::Link); // DIRECTORY | REPARSE_POINT
    QTest::newRow("a file's symbolic link") << 0x420u << int(NameKind::Link);       // ARCHIVE | REPARSE_POINT
    // 0x400410 is 0x400000 | 0x400 | 0x10: again the reparse bit decides, whatever kind of reparse
    // point it is.
    QTest::newRow("a cloud placeholder folder") << 0x400410u << int(NameKind::Link); // recall on data access
    QTest::newRow("a device") << 0x40u << int(NameKind::Special);
}

void TestFileOps::kindOfWindowsAttributes()
{
    // A junction in the temporary folder or the output folder is never entered or written
    // through: it counts as a link, which Qt 5's QFileInfo::isSymLink does not say of it.
    QFETCH(quint32, attributes);
    QFETCH(int, kind);
    QCOMPARE(int(nameKindOfAttributes(attributes)), kind);
}

// The GUI-less main gives the tests a QCoreApplication without needing a display. The .moc include
// has to follow, because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFileOps)
#include "tst_fileops.moc"
