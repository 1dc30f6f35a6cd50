#include "FakePlatform.h"
#include "PackageReader.h"
#include "RegistryExport.h"
#include "TestFiles.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
const QString kMachineKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane");
} // namespace

// Qt Test runs the private slots as tests and pairs fakeExport_data() with fakeExport() by name;
// the helpers are plain private methods so that they are not run as tests.
class TestRegistryExport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void fakeExport_data();
    void fakeExport();
    void regMissing();
    void realExport();

private:
    Package run(const QString &p_KeyPath, const QString &p_EntryName, bool *p_Result = nullptr);
    Package run(Platform &p_Platform, const QString &p_KeyPath, const QString &p_EntryName, bool *p_Result = nullptr);
    // The environment object belongs to the caller, so the setting lasts for the rest of the test
    // and not just for this call.
    void useTemp(ScopedEnvironment &p_Environment, const QString &p_Path);

    QScopedPointer<QTemporaryDir> m_pDir;
};

void TestRegistryExport::init()
{
    m_pDir.reset(new QTemporaryDir);
    QVERIFY(m_pDir->isValid());
}

void TestRegistryExport::useTemp(ScopedEnvironment &p_Environment, const QString &p_Path)
{
    QVERIFY(QDir().mkpath(p_Path));
    p_Environment.setTempFolder(p_Path);
}

// Uses the real platform; tests that need to control the registry view pass their own to the other
// overload.
Package TestRegistryExport::run(const QString &p_KeyPath, const QString &p_EntryName, bool *p_Result)
{
    const QSharedPointer<Platform> platform = createPlatform();
    return run(*platform, p_KeyPath, p_EntryName, p_Result);
}

Package TestRegistryExport::run(Platform &p_Platform, const QString &p_KeyPath, const QString &p_EntryName, bool *p_Result)
{
    const QString path = m_pDir->filePath(QStringLiteral("package.zolv"));
    // Removing an earlier package matters for realExport, which calls run() several times in one
    // folder: an old file must not pass for a new result.
    QFile::remove(path);
    {
        // The archive goes out of scope before readPackage() opens the same path.
        ZipArchive archive(path);
        const bool result = addRegistryExport(archive, p_Platform, p_KeyPath, p_EntryName);
        if (p_Result)
            *p_Result = result;
    }
    return readPackage(path);
}

void TestRegistryExport::fakeExport_data()
{
    QTest::addColumn<QString>("tempName");
    QTest::addColumn<bool>("writes");
    QTest::addColumn<bool>("plantStale");
    QTest::addColumn<bool>("only32Bit");

    QTest::newRow("export written") << "temp" << true << false << false;
    QTest::newRow("temporary folder with a blank") << "my temp folder" << true << false << false;
    QTest::newRow("nothing written") << "temp" << false << false << false;
    // The planted file has the export's own file name and lies directly in the temporary folder.
    // As reg.exe writes nothing in this row, packing the planted file would show up as an
    // unexpected entry.
    QTest::newRow("a planted file is never packed") << "temp" << false << true << false;
    QTest::newRow("key only in the 32-bit view") << "temp" << true << false << true;
}

void TestRegistryExport::fakeExport()
{
#ifdef Q_OS_WIN
    QSKIP("Windows finds its own reg.exe before any other; realExport covers it");
#endif
    QFETCH(QString, tempName);
    QFETCH(bool, writes);
    QFETCH(bool, plantStale);
    QFETCH(bool, only32Bit);

    // The test helper answers as reg.exe when it is called by that name.
    const QString bin = m_pDir->filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/testhelper"),
                        bin + QStringLiteral("/reg.exe")));
    ScopedEnvironment environment;
    // The bin folder goes in front of the old PATH, so the search meets the copied helper first.
    // The colon is the Unix separator, which fits because Windows has already skipped this test.
    environment.set("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
    environment.set("FAKE_REG", writes ? "write" : "silent");
    const QString argsFile = m_pDir->filePath(QStringLiteral("args.txt"));
    environment.set("FAKE_REG_ARGS", QFile::encodeName(argsFile));
    const QString temp = m_pDir->filePath(tempName);
    useTemp(environment, temp);
    if (plantStale) {
        QFile stale(temp + QStringLiteral("/zolvtemp.tmp"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("planted");
    }

    FakePlatform platform;
    if (only32Bit)
        platform.m_RegistryViews.insert(kMachineKey, RegistryView::Only32Bit);
    // Starts as the opposite of the expected value, so the comparison below fails if run() does
    // not set it.
    bool result = !writes;
    const Package package = run(platform, kMachineKey, QStringLiteral("reg\\veltrane_machine.reg"), &result);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(result, writes);

    QFile args(argsFile);
    QVERIFY(args.open(QIODevice::ReadOnly));
    // Each argument ends with a line feed, so four arguments split into five parts, the last one
    // empty; /reg:32 makes it six.
    const QList<QByteArray> arguments = args.readAll().split('\n');
    QCOMPARE(arguments.size(), only32Bit ? 6 : 5); // the arguments, and the end of the last line
    QCOMPARE(arguments.at(0), QByteArray("export"));
    QCOMPARE(arguments.at(1), kMachineKey.toUtf8());
    // Only the start and the end of the path are fixed, which leaves room for a folder of the
    // run's own in between. The row with a blank in the folder name also shows that the path
    // arrives as one argument.
    QVERIFY2(arguments.at(2).startsWith(QFile::encodeName(temp) + '/') && arguments.at(2).endsWith("/zolvtemp.tmp"),
             arguments.at(2).constData());
    QCOMPARE(arguments.at(3), QByteArray("/y"));
    if (only32Bit)
        QCOMPARE(arguments.at(4), QByteArray("/reg:32"));

    if (writes) {
        QCOMPARE(package.names(), QList<QByteArray>{"reg\\veltrane_machine.reg"});
        QCOMPARE(package.m_Entries.at(0).m_Data,
                 "Windows Registry Editor Version 5.00\r\n\r\n[" + kMachineKey.toUtf8() + "]\r\n\"InstallDir\"=\"C:\\\\Ombrion\"\r\n");
    } else {
        QVERIFY(package.m_Entries.isEmpty());
    }
    const QStringList left = QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The export's file and any folder made for it must be gone, while a planted file that is not
    // the run's own has to survive.
    QCOMPARE(left, plantStale ? QStringList{"zolvtemp.tmp"} : QStringList());
}

void TestRegistryExport::regMissing()
{
#ifdef Q_OS_WIN
    QSKIP("reg.exe is part of Windows");
#endif
    ScopedEnvironment environment;
    // The folder "empty" is not created, so the search through PATH finds no reg.exe.
    environment.set("PATH", QFile::encodeName(m_pDir->filePath(QStringLiteral("empty"))));
    const QString temp = m_pDir->filePath(QStringLiteral("temp"));
    useTemp(environment, temp);

    QProcess probe;
    // Starting the missing program directly yields the error text of this system and Qt version,
    // which the entry must repeat. This has to happen after PATH is changed, or the probe could
    // meet other conditions than the export.
    probe.start(QStringLiteral("reg.exe"), QStringList());
    probe.waitForStarted();
    const QString error = probe.errorString();

    bool result = false;
    const Package package = run(kMachineKey, QStringLiteral("reg\\veltrane_machine.reg"), &result);
    // The result is true although the export failed, because the failure message was packed as the
    // entry.
    QVERIFY(result);
    QCOMPARE(package.names(), QList<QByteArray>{"reg\\veltrane_machine.reg"});
    const QString line = QString::fromUtf8(package.m_Entries.at(0).m_Data);
    // The exit code is 0 because the process did not start. The path is matched as a run of
    // non-blank characters and checked separately below.
    const QRegularExpression pattern(
        QStringLiteral("^Failed to run command reg\\.exe export HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Veltrane (\\S+) /y "
                       "\\(ExitCode: 0, Error: (.*)\\)\\n$"));
    const QRegularExpressionMatch match = pattern.match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    QVERIFY(match.captured(1).startsWith(temp + QLatin1Char('/')));
    QVERIFY(match.captured(1).endsWith(QLatin1String("/zolvtemp.tmp")));
    QCOMPARE(match.captured(2), error);
    QVERIFY(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

void TestRegistryExport::realExport()
{
#ifndef Q_OS_WIN
    QSKIP("the real reg.exe runs on Windows only");
#endif
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Veltrane\\ExportTest");
    QProcess add;
    // The /f switch overwrites without asking; the key is not deleted afterwards, so a second run
    // would otherwise wait for an answer.
    add.start(QStringLiteral("reg.exe"), {QStringLiteral("add"), key, QStringLiteral("/v"), QStringLiteral("InstallDir"),
                                          QStringLiteral("/d"), QStringLiteral("C:\\Ombrion"), QStringLiteral("/f")});
    QVERIFY(add.waitForFinished(60000));
    QCOMPARE(add.exitCode(), 0);

    ScopedEnvironment environment;
    const QString temp = m_pDir->filePath(QStringLiteral("my temp"));
    useTemp(environment, temp);
    bool result = false;
    Package package = run(key, QStringLiteral("reg\\veltrane_user.reg"), &result);
    QVERIFY(result);
    QCOMPARE(package.names(), QList<QByteArray>{"reg\\veltrane_user.reg"});
    const QByteArray data = package.m_Entries.at(0).m_Data;
    // reg.exe writes UTF-16, so the byte count is halved to get the number of 16-bit units.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data.constData()), data.size() / 2);
    QVERIFY2(text.contains(QStringLiteral("[HKEY_CURRENT_USER\\SOFTWARE\\Veltrane\\ExportTest]")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("InstallDir")));
    QVERIFY(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

    // The keys of a 32-bit product, which this 64-bit program sees only in the 32-bit view.
    const QString key32 = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane32Test");
    // Writing below HKEY_LOCAL_MACHINE normally needs administrator rights; without them the exit
    // code check stops the test here.
    add.start(QStringLiteral("reg.exe"), {QStringLiteral("add"), key32, QStringLiteral("/v"), QStringLiteral("InstallDir"),
                                          QStringLiteral("/d"), QStringLiteral("C:\\Ombrion32"), QStringLiteral("/reg:32"),
                                          QStringLiteral("/f")});
    QVERIFY(add.waitForFinished(60000));
    QCOMPARE(add.exitCode(), 0);
    const QSharedPointer<Platform> platform = createPlatform();
    // Confirms the precondition first: if the key also existed in the 64-bit view, the export
    // below would prove nothing about /reg:32.
    QVERIFY(platform->registryKeyView(key32) == RegistryView::Only32Bit);
    package = run(*platform, key32, QStringLiteral("reg\\veltrane_machine.reg"), &result);
    QVERIFY(result);
    // value(0) gives an empty array when the entry is missing, so the text check fails in the
    // normal way instead of reading past the list.
    const QByteArray data32 = package.dataOf("reg\\veltrane_machine.reg").value(0);
    const QString text32 = QString::fromUtf16(reinterpret_cast<const char16_t *>(data32.constData()), data32.size() / 2);
    // A .reg file doubles each backslash inside a value, so the text to find has two of them after
    // "C:".
    QVERIFY2(text32.contains(QStringLiteral("C:\\\\Ombrion32")), qPrintable(text32));

    // A key that does not exist: reg.exe writes nothing, and there is no entry.
    package = run(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Veltrane\\NoSuchKey"), QStringLiteral("reg\\x.reg"), &result);
    QVERIFY(!result);
    QVERIFY(package.m_Entries.isEmpty());
}

// The main function creates a QCoreApplication without a GUI, which applicationDirPath() in
// fakeExport relies on.
QTEST_GUILESS_MAIN(TestRegistryExport)
#include "tst_registryexport.moc"
