/*
 * Runs command lines through captureCommandOutput() and compares the bytes that come back, mostly
 * with a small helper program as the command. Output is expected unchanged, from both channels and
 * whatever the exit code; a program that cannot be started yields a line of error text instead.
 * One test goes through SystemInfoWin into a package and reads it back, to see the same results
 * stored as entries.
 */
#include "CommandCapture.h"
#include "PackageReader.h"
#include "SystemInfoWin.h"
#include "FakePlatform.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// The quotes keep a directory with blanks in its path together as one program name. The helper
// must lie next to the test program.
QString helper()
{
    return QLatin1Char('"') + QCoreApplication::applicationDirPath() + QStringLiteral("/testhelper\"");
}

// What QProcess reports for a program that cannot be started.
QString startError(const QString &p_Program)
{
    // Asking QProcess for the text, rather than writing it down here, keeps the expectation
    // independent of platform and language. Waiting makes sure the failed start has been reported
    // before the text is read.
    QProcess process;
    process.start(p_Program, QStringList());
    process.waitForStarted();
    return process.errorString();
}
} // namespace

class TestCommandCapture : public QObject
{
    Q_OBJECT

private slots:
    void output_data();
    void output();
    void cannotStart_data();
    void cannotStart();
    void storedUnderEntryName();
    void windowsCommands();
    void silenceEndsCapture();
};

void TestCommandCapture::output_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("standard error only") << "stderr \"only on stderr\"" << QByteArray("only on stderr");
    // A non-zero exit code alone is no failure: the output comes back without any added error
    // text.
    QTest::newRow("non-zero exit with output") << "exit 3 partial" << QByteArray("partial");
    // The lines must arrive in the order they were written, which two channels read one after the
    // other would not give.
    QTest::newRow("both channels interleaved") << "interleave"
                                               << QByteArray("out0\nerr0\nout1\nerr1\nout2\nerr2\n");
    // All 256 byte values, zero included, followed by mixed line ends, would reveal any text
    // conversion or a stop at the first zero byte.
    QByteArray everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte += char(byte);
    QTest::newRow("binary bytes and line ends kept") << "binary" << everyByte + "a\r\nb\nc\r\r\n";
    // The quotes are removed and the double blank makes no empty argument.
    QTest::newRow("quotes group, blanks separate") << "args one \"two words\"  three"
                                                   << QByteArray("[one]\n[two words]\n[three]\n");
    QTest::newRow("nothing printed") << "" << QByteArray();
}

void TestCommandCapture::output()
{
    QFETCH(QString, arguments);
    QFETCH(QByteArray, expected);
    QCOMPARE(captureCommandOutput(helper() + QLatin1Char(' ') + arguments), expected);
}

void TestCommandCapture::cannotStart_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("program");

    QTest::newRow("missing program") << "no-such-program-ombrion -an" << "no-such-program-ombrion";
    QTest::newRow("empty command line") << "" << "";
}

void TestCommandCapture::cannotStart()
{
    QFETCH(QString, command);
    QFETCH(QString, program);
    // The exit code is 0 because no process ever ran. An empty command leaves two blanks in a row
    // before the bracket.
    const QByteArray expected =
        "Failed to run command " + command.toUtf8() + " (ExitCode: 0, Error: " + startError(program).toUtf8() + ")\n";
    // With an empty error text the comparison below would prove little.
    QVERIFY(!startError(program).isEmpty());
    QCOMPARE(captureCommandOutput(command), expected);
}

void TestCommandCapture::storedUnderEntryName()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zolv"));
    {
        // The inner block lets go of the collector, the archive and the platform before the
        // package file is opened for reading.
        QSharedPointer<FakePlatform> platform(new FakePlatform);
        QSharedPointer<ZipArchive> archive(new ZipArchive(path, platform));
        SystemInfoWin collector(archive, platform);
        // All three calls must succeed, even for a command that exits with 1, prints nothing or
        // cannot be started. Each still gets its entry, in the order of the calls.
        QVERIFY(collector.addCommandOutput(helper() + QStringLiteral(" exit 1 netstat"), QStringLiteral("info\\netstat.txt")));
        QVERIFY(collector.addCommandOutput(helper(), QStringLiteral("info\\empty.txt")));
        QVERIFY(collector.addCommandOutput(QString(), QStringLiteral("info\\systeminfo.txt")));
    }
    const Package package = readPackage(path);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.names(), (QList<QByteArray>{"info\\netstat.txt", "info\\empty.txt", "info\\systeminfo.txt"}));
    QCOMPARE(package.m_Entries.at(0).m_Data, QByteArray("netstat"));
    QCOMPARE(package.m_Entries.at(1).m_Data, QByteArray());
    // Only the fixed parts are compared, since the error text between them depends on the
    // platform.
    QVERIFY(package.m_Entries.at(2).m_Data.startsWith("Failed to run command  (ExitCode: 0, Error: "));
    QVERIFY(package.m_Entries.at(2).m_Data.endsWith(")\n") && !package.m_Entries.at(2).m_Data.endsWith("\r\n"));
}

void TestCommandCapture::windowsCommands()
{
#ifndef Q_OS_WIN
    // QSKIP leaves the function, so the lines below run on Windows only.
    QSKIP("netstat -an prints its Windows form on Windows only");
#endif
    const QByteArray output = captureCommandOutput(QStringLiteral("netstat -an"));
    QVERIFY2(output.contains("Active Connections") && output.contains("Proto"), output.constData());
    QVERIFY(!output.startsWith("Failed to run command"));
}

void TestCommandCapture::silenceEndsCapture()
{
    if (qEnvironmentVariableIsEmpty("OMBRION_SLOW_TESTS"))
        QSKIP("waits more than 30 s; runs with OMBRION_SLOW_TESTS set");
    QElapsedTimer timer;
    timer.start();
    // The pause of 33 is longer than the silence that ends a capture, so the second word is
    // missing and what came before is still returned.
    QCOMPARE(captureCommandOutput(helper() + QStringLiteral(" pause 33 first second")), QByteArray("first"));
    // The lower bound shows that the capture did wait and did not simply return after the first
    // word.
    QVERIFY(timer.elapsed() >= 30000);
}

// The helper path comes from applicationDirPath(), which needs the application object this macro
// creates.
QTEST_GUILESS_MAIN(TestCommandCapture)
#include "tst_commandcapture.moc"
