/*
 * Checks how paths are rewritten into the Windows extended-length form and how files are renamed
 * and removed. The path cases form a table of input and expected text that Qt Test feeds row by
 * row to a single comparison, and none of the paths is created. The rename and remove case works
 * on real files in a temporary folder, and each of its steps relies on the state the previous one
 * left.
 */
#include "FileOps.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

class TestFileOps : public QObject
{
    Q_OBJECT

private slots:
    void extendedLengthPath_data();
    void extendedLengthPath();
    void renameAndRemove();
};

void TestFileOps::extendedLengthPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // 304 characters, past the classic Windows limit of 260 for a whole path.
    const QString longName = QString(300, QLatin1Char('n')) + QLatin1String(".log");
    QTest::newRow("drive") << "C:\\ProgramData\\Veltrane\\log\\a.log" << "\\\\?\\C:\\ProgramData\\Veltrane\\log\\a.log";
    QTest::newRow("drive, forward slashes") << "C:/ProgramData/log/a.log" << "\\\\?\\C:\\ProgramData\\log\\a.log";
    QTest::newRow("drive, long") << "D:/log/" + longName << "\\\\?\\D:\\log\\" + longName;
    QTest::newRow("drive, dots resolved") << "c:/log/./old/../a.log" << "\\\\?\\c:\\log\\a.log";
    QTest::newRow("drive, doubled and trailing separators") << "C:\\log\\\\a\\" << "\\\\?\\C:\\log\\a";
    QTest::newRow("drive root") << "C:/" << "\\\\?\\C:\\";
    // Windows does not resolve dots behind the prefix, so they have to be gone beforehand.
    QTest::newRow("dots cannot climb above the drive") << "C:/../a.log" << "\\\\?\\C:\\a.log";
    QTest::newRow("UNC") << "\\\\fs01\\support\\log\\a.log" << "\\\\?\\UNC\\fs01\\support\\log\\a.log";
    QTest::newRow("UNC, forward slashes") << "//fs01/support/log/a.log" << "\\\\?\\UNC\\fs01\\support\\log\\a.log";
    QTest::newRow("UNC share alone") << "//fs01/support" << "\\\\?\\UNC\\fs01\\support";
    QTest::newRow("UNC, dots stay below the share") << "//fs01/support/../x" << "\\\\?\\UNC\\fs01\\support\\x";
    QTest::newRow("already prefixed") << "\\\\?\\C:\\log\\a.log" << "\\\\?\\C:\\log\\a.log";
    QTest::newRow("already prefixed UNC") << "\\\\?\\UNC\\fs01\\s\\a.log" << "\\\\?\\UNC\\fs01\\s\\a.log";
    QTest::newRow("prefixed, forward slashes") << "//?/C:/log" << "\\\\?\\C:\\log";
    QTest::newRow("device path") << "\\\\.\\pipe\\ombrion" << "\\\\.\\pipe\\ombrion";
    // The prefix needs a full path, so a relative one only gets its separators turned and keeps
    // its dots.
    QTest::newRow("relative") << "log/a.log" << "log\\a.log";
    QTest::newRow("relative with dots") << "../log/a.log" << "..\\log\\a.log";
    QTest::newRow("drive-relative") << "C:log\\a.log" << "C:log\\a.log";
    QTest::newRow("root of the current drive") << "/log/a.log" << "\\log\\a.log";
    QTest::newRow("server without share") << "\\\\fs01" << "\\\\fs01";
    QTest::newRow("empty") << "" << "";
}

void TestFileOps::extendedLengthPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The leading :: is needed because the test slot of the same name hides the free function.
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
    // With false, an existing target must be refused and both files kept; the next call repeats
    // the rename with true.
    QVERIFY(!renameFile(a, b, false, reason));
    QVERIFY(!reason.isEmpty());
    QVERIFY2(renameFile(a, b, true, reason), qPrintable(reason));
    QFile file(b);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("a"));
    // On Windows the open handle would block the removal.
    file.close();
    QVERIFY2(removeFile(b, reason), qPrintable(reason));
    // Cleared so that the text found below can only come from the failing call.
    reason.clear();
    QVERIFY(!removeFile(b, reason));
    QVERIFY(!reason.isEmpty());
    QVERIFY(!isDiskFullReason(reason));
}

QTEST_GUILESS_MAIN(TestFileOps)
#include "tst_fileops.moc"
