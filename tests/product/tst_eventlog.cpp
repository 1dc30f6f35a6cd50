/*
 * Drives addEventLogBackup with a fake platform that can refuse to open or back up a log, or
 * report success without writing a file, and compares what ends up in the zip package with what
 * the call returned. Qt Test calls init() before each test and each data row, so a row starts with
 * a package folder and an empty temporary folder of its own. The package is read back after the
 * archive object is gone; then the tests look at the entries, at the fake's record of its calls
 * and handles, and at leftover files.
 */
#include "EventLog.h"
#include "FakePlatform.h"
#include "PackageReader.h"
#include "TestFiles.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestEventLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void backup_data();
    void backup();
    void temporaryFolderUnavailable();
    void eachCallHasItsOwnName();
    void backupHoldingASecretIsLeftOut();

private:
    // Adds one entry per name in p_Logs to a new package and returns the package as read back from
    // disk. The answers are appended to p_Results, if given, in the order of the logs.
    Package run(FakePlatform &p_Platform, const QStringList &p_Logs, QList<bool> *p_Results = nullptr);

    QScopedPointer<QTemporaryDir> m_pDir;
    // A subfolder, so that package.zolv, which is written beside it, does not count as a leftover
    // when the tests list this folder.
    QString m_Temp;
};

void TestEventLog::init()
{
    m_pDir.reset(new QTemporaryDir);
    m_Temp = m_pDir->filePath(QStringLiteral("temp"));
    QVERIFY(QDir().mkpath(m_Temp));
}

Package TestEventLog::run(FakePlatform &p_Platform, const QStringList &p_Logs, QList<bool> *p_Results)
{
    const QString path = m_pDir->filePath(QStringLiteral("package.zolv"));
    QFile::remove(path);
    {
        // The block ends the archive's life before readPackage opens the file. The archive is
        // declared last and so destroyed first, while environment still exists.
        ScopedEnvironment environment;
        environment.setTempFolder(m_Temp);
        ZipArchive archive(path);
        for (const QString &log : p_Logs) {
            const bool result = addEventLogBackup(archive, p_Platform, log,
                                                  QStringLiteral("evt/") + log.toLower() + QStringLiteral(".evt"));
            if (p_Results)
                *p_Results << result;
        }
    }
    return readPackage(path);
}

void TestEventLog::backup_data()
{
    QTest::addColumn<quint32>("openError");
    QTest::addColumn<quint32>("backupError");
    QTest::addColumn<bool>("writesBackup");
    QTest::addColumn<QString>("content"); // a pattern; empty: no entry

    QTest::newRow("backup written") << 0u << 0u << true << "^ELF_LOGFILE backup$";
    QTest::newRow("log cannot be opened") << 5u << 0u << false << "^Failed to open Event log Application: 5\\n$";
    // 0x80004005 is 2147500037 unsigned; printed as a signed 32-bit number it would read
    // -2147467259.
    QTest::newRow("error above 2^31") << 0x80004005u << 0u << false
                                      << "^Failed to open Event log Application: 2147500037\\n$";
    QTest::newRow("backup refused") << 0u << 1722u << false
                                    << "^Failed to write Event log Application to (.+/eventlog\\.evt): 1722\\n$";
    QTest::newRow("backup reported but not written") << 0u << 0u << false << QString();
}

void TestEventLog::backup()
{
    QFETCH(quint32, openError);
    QFETCH(quint32, backupError);
    QFETCH(bool, writesBackup);
    QFETCH(QString, content);

    FakePlatform platform;
    platform.m_OpenLogError = openError;
    platform.m_BackupError = backupError;
    if (writesBackup) {
        platform.m_WriteBackup = [](const QString &p_Path) {
            QFile file(p_Path);
            QVERIFY(!file.exists());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("ELF_LOGFILE backup");
        };
    }
    QList<bool> results;
    const Package package = run(platform, {QStringLiteral("Application")}, &results);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));

    // The answer tells whether an entry was added, not whether the log was saved: open error 5
    // still gives true, because the message becomes the entry.
    if (content.isEmpty()) {
        QVERIFY(package.m_Entries.isEmpty());
        QCOMPARE(results, QList<bool>{false});
    } else {
        QCOMPARE(package.names(), QList<QByteArray>{"evt/application.evt"});
        QCOMPARE(results, QList<bool>{true});
        const QRegularExpressionMatch match =
            QRegularExpression(content).match(QString::fromUtf8(package.m_Entries.at(0).m_Data));
        QVERIFY2(match.hasMatch(), package.m_Entries.at(0).m_Data.constData());
        if (match.lastCapturedIndex() == 1) { // the backup path, in Qt's form, in our temporary folder
            const QString backupPath = match.captured(1);
            QVERIFY(!backupPath.contains(QLatin1Char('\\')));
            // The canonical path has symbolic links resolved and can differ from m_Temp, so either
            // spelling is accepted.
            QVERIFY2(backupPath.startsWith(QDir(m_Temp).canonicalPath()) || backupPath.startsWith(m_Temp),
                     qPrintable(backupPath));
        }
    }
    QVERIFY(platform.leakedHandles().isEmpty());
    // An opened log is closed exactly once, also when the backup is refused with 1722; a failed
    // open leaves no handle to close.
    QCOMPARE(platform.m_ClosedHandles.size(), openError ? 0 : 1);
    QVERIFY2(QDir(m_Temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty(),
             "the temporary folder is left as it was");
}

void TestEventLog::temporaryFolderUnavailable()
{
    // A plain file stands where the temporary folder should be.
    QFile::remove(m_Temp + QStringLiteral("/x"));
    // The folder has to go first: a file cannot be opened for writing while a folder has its name.
    QDir(m_Temp).removeRecursively();
    QFile file(m_Temp);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    FakePlatform platform;
    const Package package = run(platform, {QStringLiteral("System")});
    QCOMPARE(package.dataOf("evt/system.evt"), QList<QByteArray>{"Failed to create a temporary file\n"});
    // The temporary file comes before the log: when it fails, the platform is not called at all.
    QVERIFY(platform.m_Calls.isEmpty());
}

void TestEventLog::eachCallHasItsOwnName()
{
    FakePlatform platform;
    platform.m_BackupError = 1722;
    const Package package = run(platform, {QStringLiteral("Application"), QStringLiteral("System")});
    QStringList paths;
    for (const QString &call : qAsConst(platform.m_Calls)) {
        // The path is taken from the third field to the end of the record, so a path with spaces
        // stays whole.
        if (call.startsWith(QLatin1String("backupEventLog")))
            paths << call.section(QLatin1Char(' '), 2);
    }
    QCOMPARE(paths.size(), 2);
    QVERIFY(paths.at(0) != paths.at(1));
    QCOMPARE(package.names(), (QList<QByteArray>{"evt/application.evt", "evt/system.evt"}));
    QVERIFY(package.m_Entries.at(1).m_Data.startsWith("Failed to write Event log System to "));
}


// A backup that holds a secret value of the configuration files is binary data with checksums of
// its own: never patched, left out, and the reason never names the value.
void TestEventLog::backupHoldingASecretIsLeftOut()
{
    FakePlatform platform;
    const QByteArray secret("Hunter2SecretQ7");
    platform.m_WriteBackup = [&](const QString &p_Path) {
        QFile file(p_Path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length 8 is given because the header holds zero bytes; without it the array would
        // stop after the 4 letters.
        file.write(QByteArray("LfLe\0\0\0\x01", 8) + "logon with " + secret + QByteArray(16, '\0'));
    };
    const QString path = m_pDir->filePath(QStringLiteral("package.zolv"));
    QString leftOut;
    bool added = true;
    {
        // run() takes no scrubber and no place for the reason, so the archive is set up here, with
        // the scrubber in place before the entry is added.
        ScopedEnvironment environment;
        environment.setTempFolder(m_Temp);
        ZipArchive archive(path);
        QSharedPointer<SecretScrubber> scrubber(new SecretScrubber);
        scrubber->addValues({QString::fromLatin1(secret)});
        archive.setSecretScrubber(scrubber);
        added = addEventLogBackup(archive, platform, QStringLiteral("System"), QStringLiteral("evt/system.evt"), nullptr,
                                   &leftOut);
    }
    QVERIFY(!added);
    QCOMPARE(leftOut, ZipArchive::kSecretInBinary);
    QVERIFY(!leftOut.contains(QString::fromLatin1(secret)));
    const Package package = readPackage(path);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QVERIFY(package.m_Entries.isEmpty());
    QVERIFY(QDir(m_Temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

QTEST_GUILESS_MAIN(TestEventLog)
#include "tst_eventlog.moc"
