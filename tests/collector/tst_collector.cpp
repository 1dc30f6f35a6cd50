/*
 * Runs the whole collector against a FakePlatform and reads the finished package back to see what
 * is in it. Each test prepares files below the shared temporary folder, sets the fake's answers,
 * builds a ZipArchive and a SystemInfoWin on the same platform, and calls collect(). The checks
 * then follow two traces: the signals a window would receive, and the entries, which must agree
 * with the summary and the facts the collector reports. Two smaller tests call machineNames() and
 * reportedVersions() without a package. PATH points to a missing folder from initTestCase() to
 * cleanupTestCase().
 */
#include "ConfigFiles.h"
#include "FakePlatform.h"
#include "FileVersionsReport.h"
#include "OsVersionReport.h"
#include "PackageReader.h"
#include "SystemInfoWin.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace
{
// What the window sees of a run, in order.
QStringList expectedEvents()
{
    // The step that ends at 70 has no text of its own, and 100 comes twice, after the last step
    // and again before "done". barFollowsLogFolder() uses this list too, without "done", and sets
    // the values between 70 and 80 aside before comparing.
    return QStringList{
        "progress 0",
        "text Collecting system data ...",
        "text >> Adding Ombrion file versions ...",
        "progress 10",
        "text >> Adding Ombrion service info ...",
        "progress 20",
        "text >> Adding OS version information ...",
        "progress 30",
        "text >> Adding computer name information ...",
        "progress 40",
        "text >> Adding net stat info ...",
        "progress 50",
        "text >> Adding registry info ...",
        "progress 60",
        "progress 70",
        "text >> Adding Ombrion configuration files ...",
        "progress 80",
        "text >> Adding application event log information ...",
        "progress 85",
        "text >> Adding system event log information ...",
        "progress 90",
        "text >> Adding System information ...",
        "progress 100",
        "text ",
        "text Done!",
        "progress 100",
        "done",
    };
}
// What writes p_Data into the file it is given: the fake event log's backup, a product file.
std::function<void(const QString &)> fileWriter(const QByteArray &p_Data)
{
    // The data is copied into the function, so it can be called long after the caller's argument
    // is gone. A failing QVERIFY leaves only this function, not the test that triggered it.
    return [p_Data](const QString &p_Path) {
        QFile backup(p_Path);
        QVERIFY(backup.open(QIODevice::WriteOnly));
        backup.write(p_Data);
    };
}
} // namespace

// Records what reaches the main thread, in arrival order, as the window would see it.
class Receiver : public QObject
{
    Q_OBJECT

public:
    QStringList m_Events;
    QString m_PackagePath;
    Package m_PackageAtDone;

public slots:
    void setProgress(int p_Value) { m_Events << QStringLiteral("progress %1").arg(p_Value); }
    void writeText(QString p_Text) { m_Events << QStringLiteral("text ") + p_Text; }
    // Reads the package inside the handler and not after the run, so the archive has to be
    // complete and closed on disk before the signal is sent. A package finished only afterwards
    // would show up as invalid here.
    void done()
    {
        m_Events << QStringLiteral("done");
        // The user may upload the package as soon as the final question shows.
        m_PackageAtDone = readPackage(m_PackagePath);
    }
};

class TestCollector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sequenceAsTheWindowSeesIt_data();
    void sequenceAsTheWindowSeesIt();
    void obfuscatedRun();
    void summaryTellsTheRun_data();
    void summaryTellsTheRun();
    void machineNamesTakeAdapters();
    void reportedVersions_data();
    void reportedVersions();
    void barFollowsLogFolder_data();
    void barFollowsLogFolder();

private:
    // Shared by all tests and rows, and deleted with the test object. Tests that need a folder of
    // their own make one below it, named after the test or the row.
    QTemporaryDir m_Dir;
    QByteArray m_Path;
};

void TestCollector::initTestCase()
{
    // No command of the collector finds its program, so that the run is quick.
    m_Path = qgetenv("PATH");
    // The folder is never created, so a program looked up by its bare name is not found.
    qputenv("PATH", QFile::encodeName(m_Dir.filePath(QStringLiteral("no-programs"))));
}

void TestCollector::cleanupTestCase()
{
    qputenv("PATH", m_Path);
}

void TestCollector::sequenceAsTheWindowSeesIt_data()
{
    // The last row combines both failures: the steps fail and there is no package to record it in.
    QTest::addColumn<bool>("packageWritable");
    QTest::addColumn<bool>("platformFails");
    QTest::newRow("every step succeeds where it can") << true << false;
    QTest::newRow("every platform call fails") << true << true;
    QTest::newRow("the package cannot be created") << false << true;
}

void TestCollector::sequenceAsTheWindowSeesIt()
{
    QFETCH(bool, packageWritable);
    QFETCH(bool, platformFails);

    // The folder "missing" does not exist, so the archive's file cannot be created there.
    const QString packagePath =
        m_Dir.filePath(packageWritable ? QStringLiteral("Veltrane-Ombrion.zolv") : QStringLiteral("missing/x.zolv"));
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    platform->m_AppData = m_Dir.filePath(QStringLiteral("ProgramData"));
    platform->m_WriteBackup = fileWriter("ELF_LOGFILE");
    if (platformFails) {
        platform->m_VersionOk = false;
        platform->m_ProductInfoOk = false;
        platform->m_ManagerError = 5;
        platform->m_AppDataOk = false;
        platform->m_OpenLogError = 5;
        for (int format = 0; format < 8; ++format)
            platform->m_NameErrors.insert(format, 5);
    }
    QSharedPointer<ZipArchive> archive(new ZipArchive(packagePath, platform));
    QSharedPointer<SystemInfo> collector(new SystemInfoWin(archive, platform));

    Receiver receiver;
    receiver.m_PackagePath = packagePath;
    // The receiver lives in the main thread and the signals come from the worker, so Qt queues
    // them and delivers them in the order they were sent. The connections have to stand before the
    // worker starts, or the first events would be lost.
    connect(collector.data(), &SystemInfo::sigSetProgress, &receiver, &Receiver::setProgress);
    connect(collector.data(), &SystemInfo::sigWriteText, &receiver, &Receiver::writeText);
    connect(collector.data(), &SystemInfo::sigDone, &receiver, &Receiver::done);

    // The function holds its own shared pointer, so the collector stays alive for as long as the
    // thread runs.
    QScopedPointer<QThread> worker(QThread::create([collector] { collector->collect(); }));
    worker->start();
    // Has to keep the event loop turning: the queued signals are delivered by it, and a plain
    // wait() here would hold back the "done" it is waiting for.
    QTRY_VERIFY_WITH_TIMEOUT(receiver.m_Events.contains(QStringLiteral("done")), 120000);
    // "done" can arrive while collect() is still returning, and a QThread must not be destroyed
    // while it runs.
    QVERIFY(worker->wait(10000));

    // One list for all three rows: failing steps and even a missing package change nothing in what
    // the window is shown.
    const QStringList expected = expectedEvents();
    QCOMPARE(receiver.m_Events, expected);

    // errorString() is where a package that could not be created shows up, since the events look
    // the same as in a good run.
    if (!packageWritable) {
        QVERIFY(!archive->errorString().isEmpty());
        QVERIFY(!receiver.m_PackageAtDone.m_Valid);
        return;
    }
    QVERIFY2(archive->errorString().isEmpty(), qPrintable(archive->errorString()));
    QVERIFY2(receiver.m_PackageAtDone.m_Valid, qPrintable(receiver.m_PackageAtDone.m_Error));
    const QList<QByteArray> names = receiver.m_PackageAtDone.names();
    // Applies to the row with failing calls as well, event log entries included. The separators
    // differ on purpose of the check: "evt/" takes a slash, the others a backslash, and the names
    // must match byte for byte.
    for (const char *name : {"info\\fileversions.txt", "info\\ombrionsrv.txt", "info\\osversion.txt",
                                   "info\\computername.txt", "info\\netstat.txt", "ombrino\\error.txt",
                                   "evt/application.evt", "evt/system.evt", "info\\systeminfo.txt"})
        QVERIFY2(names.contains(name), name);
}

void TestCollector::obfuscatedRun()
{
    const QString packagePath = m_Dir.filePath(QStringLiteral("obfuscated/Veltrane-Ombrion.zolv"));
    QVERIFY(QDir().mkpath(QFileInfo(packagePath).absolutePath()));
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    // The user's name is in the product's folder, so it turns up in the error lines.
    platform->m_AppData = m_Dir.filePath(QStringLiteral("jdoe/ProgramData"));
    platform->m_UserName = QStringLiteral("jdoe");
    // The same machine appears in several spellings, upper and lower case, short and with its
    // domain, and all of them have to lead to host0.
    platform->m_Names = {{0, "SRV01"}, {1, "srv01"}, {2, "corp.example"}, {3, "srv01.corp.example"},
                         {4, "SRV01"}, {5, "srv01"}, {6, "corp.example"}, {7, "srv01.corp.example"}};
    platform->m_WriteBackup = fileWriter("ELF_LOGFILE from SRV01");
    const QString installDir = m_Dir.filePath(QStringLiteral("Ombrion"));
    QVERIFY(QDir().mkpath(installDir));
    // This value is how the install folder is found; the version below is stored under the path of
    // Ombrion.exe in that same folder.
    platform->m_Registry.insert(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Ombrion\\InstallDir"), installDir);
    FileVersionQuery version;
    version.m_Stage = FileVersionQuery::Queried;
    version.m_Length = 52;
    version.m_Signature = 0xFEEF04BD;
    version.m_FileVersionMS = 0x00020003;
    version.m_FileVersionLS = 0x00000075;
    platform->m_FileVersions.insert(QDir(installDir).absoluteFilePath(QStringLiteral("Ombrion.exe")), version);
    {
        QSharedPointer<ZipArchive> archive(new ZipArchive(packagePath, platform));
        SystemInfoWin collector(archive, platform);
        collector.setObfuscation(true);
        collector.collect();
        QVERIFY2(archive->errorString().isEmpty(), qPrintable(archive->errorString()));
    }

    // What the machine's adapters are is known before the first entry is made.
    const int adaptersAsked = platform->m_Calls.indexOf(QStringLiteral("networkAdapters"));
    QVERIFY(adaptersAsked >= 0);
    // indexOf() finds the first matching call. If no file version had been asked for, it would
    // give -1 and the check would fail, so it cannot pass by accident.
    QVERIFY(adaptersAsked < platform->m_Calls.indexOf(QRegularExpression(QStringLiteral("fileVersion .*"))));

    const Package package = readPackage(packagePath);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    for (const PackageEntry &entry : package.m_Entries) {
        QVERIFY2(!entry.m_Name.startsWith("evt/"), "event log backups are left out");
        // The data is lowered before the search, so a leftover "SRV01" is found by "srv01".
        for (const char *original : {"srv01", "corp.example", "jdoe"})
            QVERIFY2(!entry.m_Data.toLower().contains(original), qPrintable(entry.m_Name + ": " + entry.m_Data));
    }
    // dataOf() returns a list, as a name can occur more than once in a package; the last error
    // entry is the one to look at.
    const QByteArray errors = package.dataOf("ombrino\\error.txt").last();
    QVERIFY2(errors.endsWith("Event log Application was left out: its backup is binary, so the names and addresses in "
                             "it cannot be obfuscated!\nEvent log System was left out: its backup is binary, so the "
                             "names and addresses in it cannot be obfuscated!\n"),
             errors.constData());
    // The name is replaced inside a path as well, and the rest of the path stays readable.
    QVERIFY(errors.contains("/user0/ProgramData"));
    // value(0) gives empty data when the entry is missing, so the check fails with a message where
    // first() would abort.
    const QByteArray names = package.dataOf("info\\computername.txt").value(0);
    QVERIFY2(names.contains("NetBIOS:                       host0\n"), names.constData());
    // Host and domain are replaced separately and joined again, so the short and the full name
    // share host0.
    QVERIFY2(names.contains("DNS fully-qualified:           host0.obfuscated.invalid\n"), names.constData());
    // The versions stay, though they look like addresses.
    QVERIFY(package.dataOf("info\\fileversions.txt").value(0).contains("Ombrion.exe              : 2.3.0.117\n"));

    QFile map(obfuscationMapPath(packagePath));
    QVERIFY(map.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = map.readAll().split('\n');
    // A line of the map is the replacement, a tab and the original.
    QVERIFY(lines.contains("host0\tSRV01"));
    QVERIFY(lines.contains("host0.obfuscated.invalid\tsrv01.corp.example"));
    QVERIFY(lines.contains("user0\tjdoe"));
}

namespace
{
// The summary's lines: "key: value", or "- item" under the key before.
struct Summary
{
    QMap<QString, QString> m_Values;
    QMap<QString, QStringList> m_Lists;
};

// Reads line by line and remembers the last key, so "steps: 11" followed by "- ..." lines fills
// both m_Values["steps"] and m_Lists["steps"]. An item before any key would land under the empty
// key.
Summary parseSummary(const QByteArray &p_Text)
{
    Summary summary;
    QString key;
    for (const QString &line : QString::fromUtf8(p_Text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("- "))) {
            summary.m_Lists[key] << line.mid(2);
            continue;
        }
        // Only the first ": " separates, so a value may hold further colons.
        const int colon = line.indexOf(QLatin1String(": "));
        if (colon <= 0)
            qWarning() << "not a summary line:" << line;
        key = line.left(colon);
        summary.m_Values.insert(key, line.mid(colon + 2));
    }
    return summary;
}
} // namespace

void TestCollector::summaryTellsTheRun_data()
{
    QTest::addColumn<bool>("obfuscate");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<bool>("userInLogs");
    QTest::addColumn<bool>("inClear"); // the machine's name inside longer words: only the check after obfuscation finds it
    QTest::newRow("plain") << false << false << true << false;
    QTest::newRow("obfuscated") << true << false << true << false;
    // The user's name first met in the summary itself: its stand-in is counted all the same.
    QTest::newRow("obfuscated, user named only in the summary") << true << false << false << false;
    QTest::newRow("failing") << false << true << true << false;
    QTest::newRow("obfuscated, names the check still finds") << true << false << true << true;
}

// Builds a small product folder with known secrets and names, runs the collector once and checks
// that the summary, the last error entry, the facts and the packed files all tell the same story.
// The counts expected further down follow from the texts written here, so the two have to be
// changed together.
void TestCollector::summaryTellsTheRun()
{
    QFETCH(bool, obfuscate);
    QFETCH(bool, failing);
    QFETCH(bool, userInLogs);
    QFETCH(bool, inClear);
    // The row's name is part of the path, so no row sees files left by another.
    const QString root = m_Dir.filePath(QStringLiteral("summary/") + QLatin1String(QTest::currentDataTag()));
    const QString packagePath = root + QStringLiteral("/out/Veltrane-Ombrion.zolv");
    const QString product = root + QStringLiteral("/ProgramData/Veltrane/Ombrion/");
    QVERIFY(QDir().mkpath(product + QStringLiteral("log")));
    QVERIFY(QDir().mkpath(QFileInfo(packagePath).absolutePath()));
    const auto write = [](const QString &p_Path, const QByteArray &p_Data) { fileWriter(p_Data)(p_Path); };
    // Two secrets, one as the text of an element and one as an attribute; they are the 2 that the
    // "masked" list has to show.
    write(product + QStringLiteral("Portal.cfg"),
          "<portal>\n  <password>Hunter-Secret-7</password>\n  <db user=\"sa\" password=\"Db-Secret-9\"/>\n</portal>\n");
    // The first secret stands here twice, which gives the count of 2 replaced values. The user's
    // name goes in only where the row asks for it.
    write(product + QStringLiteral("log/relay.log"), QByteArray("login Hunter-Secret-7 on SRV01") + (userInLogs ? " by jdoe" : "")
                                                         + "\nretry Hunter-Secret-7\n");
    // Two different words that merely begin with the machine's name, one for each of the 2
    // residual replacements expected at the end.
    if (inClear)
        write(product + QStringLiteral("log/backup.log"), "job SRV01backup done\njob SRV01restore done\n");
    // Left out in a failing run: the five missing files are the "failed: 5 recorded" of the
    // configuration step and the five "does not exist!" lines.
    if (!failing) {
        for (const char *name : {"Relay.cfg", "Ombrion.cfg", "Logon.cfg", "Shield.cfg", "Viewer.cfg"})
            write(product + QLatin1String(name), "<x/>\n");
    }
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    platform->m_AppData = root + QStringLiteral("/ProgramData");
    platform->m_UserName = QStringLiteral("jdoe");
    platform->m_Names = {{0, "SRV01"}, {1, "srv01"}, {2, "corp.example"}, {3, "srv01.corp.example"}};
    platform->m_WriteBackup = fileWriter("ELF_LOGFILE");
    if (failing) {
        platform->m_ServiceError = 1060;
        platform->m_OpenLogError = 5;
    }
    QSharedPointer<ZipArchive> archive(new ZipArchive(packagePath, platform));
    archive->setRunComment(true);
    // Taken before the run and compared afterwards with the package comment and with the summary's
    // "run" and "started" values.
    const QString runLabel = archive->runLabel();
    SystemInfoWin collector(archive, platform);
    collector.setObfuscation(obfuscate);
    collector.setRunDescription({QStringLiteral("ombrion-support 9.9.9"), QStringLiteral("test build"),
                                 {QStringLiteral("--yes"), QStringLiteral("--output"), QStringLiteral("\"C:\\out dir\"")}});
    collector.collect();
    QVERIFY2(archive->errorString().isEmpty(), qPrintable(archive->errorString()));
    // Asked for after collect(), so that it covers the whole run.
    const RunFacts facts = collector.facts();

    const Package package = readPackage(packagePath);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.m_Comment, runLabel.toUtf8());
    // The summary has to come last, as it tells about the entries before it, and it may occur only
    // once.
    QCOMPARE(package.names().last(), QByteArray("ombrino\\summary.txt"));
    QCOMPARE(package.dataOf("ombrino\\summary.txt").size(), 1);
    const QByteArray text = package.dataOf("ombrino\\summary.txt").first();
    // Allows an empty line, an item, or a lower-case key with something after ": ". A key without
    // a value fails, which is why empty lists are written as "none".
    for (const QByteArray &line : text.split('\n'))
        QVERIFY2(line.isEmpty() || line.startsWith("- ") || QRegularExpression(QStringLiteral("^[a-z][a-z -]*: \\S"))
                                                                  .match(QString::fromUtf8(line)).hasMatch(),
                 line.constData());
    const Summary summary = parseSummary(text);
    QCOMPARE(summary.m_Values.value("tool"), QStringLiteral("ombrion-support 9.9.9"));
    QCOMPARE(summary.m_Values.value("options"), QStringLiteral("--yes --output \"C:\\out dir\""));
    // Puts the label together again from two summary lines, so "run 7" and "started T" would have
    // to match the label "run 7, T".
    QCOMPARE(QStringLiteral("run %1, %2").arg(summary.m_Values.value("run"), summary.m_Values.value("started")), runLabel);
    QVERIFY(QDateTime::fromString(summary.m_Values.value("ended"), Qt::ISODate).isValid());
    QCOMPARE(summary.m_Values.value("product"), QStringLiteral("found"));
    QCOMPARE(summary.m_Values.value("machine"), QLatin1String(obfuscate ? "host0" : "SRV01"));
    QCOMPARE(summary.m_Values.value("user"), QLatin1String(obfuscate ? "user0" : "jdoe"));
    if (obfuscate) {
        for (const char *original : {"srv01", "corp.example", "jdoe"})
            QVERIFY2(!text.toLower().contains(original), text.constData());
        const QStringList standIns = summary.m_Lists.value("stand-ins");
        // Exactly one user and one host, however many spellings and places they were found in.
        QVERIFY2(standIns.contains(QStringLiteral("users: 1")), qPrintable(standIns.join('|')));
        QVERIFY2(standIns.contains(QStringLiteral("hosts: 1")), qPrintable(standIns.join('|')));
    }

    // The steps, in their order, as the sequence ran them.
    const QStringList steps = summary.m_Lists.value("steps");
    // The number behind the key and the length of the list are checked apart, since they could
    // disagree.
    QCOMPARE(summary.m_Values.value("steps"), QStringLiteral("11"));
    QCOMPARE(steps.size(), 11);
    // The rows are counted from 0: 1 is the service, 7 the configuration files, 8 and 9 the two
    // event logs.
    QVERIFY2(steps.at(1).startsWith(failing ? "service ombrion (info\\ombrionsrv.txt): failed: Open Service: Error 1060 (no such service)"
                                            : "service ombrion (info\\ombrionsrv.txt): done"),
             qPrintable(steps.at(1)));
    for (int row : {8, 9}) {
        // Cuts off the label and the entry in brackets: "service ombrion (info\ombrionsrv.txt):
        // done" leaves "done".
        const QString state = steps.at(row).section(QLatin1String("): "), 1);
        if (obfuscate)
            QVERIFY2(state.startsWith("left out: "), qPrintable(steps.at(row)));
        else
            QCOMPARE(state, failing ? QStringLiteral("failed: Failed to open Event log %1: 5")
                                          .arg(QLatin1String(row == 8 ? "Application" : "System"))
                                    : QStringLiteral("done"));
    }
    QVERIFY2(steps.at(7).startsWith(failing ? "configuration files and logs (ombrino\\*.cfg, log\\): failed: 5 recorded"
                                            : "configuration files and logs (ombrino\\*.cfg, log\\): done"),
             qPrintable(steps.at(7)));

    // Every line of the last error entry is a failure or a note of the summary, once; the
    // failures that are not there are the failed steps' own.
    const QStringList errorLines = QString::fromUtf8(package.dataOf("ombrino\\error.txt").last()).split('\n', Qt::SkipEmptyParts);
    const QStringList failures = summary.m_Lists.value("failures");
    const QStringList notes = summary.m_Lists.value("notes");
    // An empty list has the word "none" as its value, not 0.
    QCOMPARE(summary.m_Values.value("failures"), failures.isEmpty() ? QStringLiteral("none") : QString::number(failures.size()));
    // The sum must be 1: a line missing from both lists gives 0, and one told in both gives 2.
    for (const QString &line : errorLines)
        QVERIFY2(failures.count(line) + notes.count(line) == 1, qPrintable(line));
    QStringList expectedNotes;
    // What is no failure must be a note, in the order of the error entry. The comparison also
    // fails if the summary has a note the error entry lacks.
    for (const QString &line : errorLines) {
        if (!failures.contains(line))
            expectedNotes << line;
    }
    QCOMPARE(notes, expectedNotes);
    QStringList failedLabels;
    // Takes the label up to the first " (", so "event log Application (...): failed: ..." gives
    // "event log Application".
    for (const QString &step : steps) {
        if (step.contains(QLatin1String("): failed: ")))
            failedLabels << step.section(QLatin1String(" ("), 0, 0);
    }
    // The other direction: a failure without a line in the error entry must begin with the label
    // of a failed step, as in "event log Application: Failed to open ...".
    for (const QString &failure : failures) {
        if (!errorLines.contains(failure))
            QVERIFY2(failedLabels.contains(failure.section(QLatin1String(": "), 0, 0)), qPrintable(failure));
    }
    if (failing) {
        QVERIFY2(failures.contains(QStringLiteral("event log Application: Failed to open Event log Application: 5")),
                 qPrintable(failures.join('|')));
        QCOMPARE(errorLines.filter(QStringLiteral("does not exist!")).size(), 5);
    }
    // The last line counts the same failures and names the failed steps.
    const QString lastLine = lastLineSummary(facts);
    // Without failures the word "problem" may not appear at all. Otherwise the count, the plural
    // "s" and the labels of the failed steps in their order are checked, as in ", 2 problems
    // recorded (a, b)".
    if (failures.isEmpty())
        QVERIFY2(!lastLine.contains("problem"), qPrintable(lastLine));
    else
        QVERIFY2(lastLine.startsWith(QStringLiteral(", %1 problem%2 recorded (%3)")
                                         .arg(failures.size())
                                         .arg(failures.size() == 1 ? "" : "s")
                                         .arg(failedLabels.join(QStringLiteral(", ")))),
                 qPrintable(lastLine + " / " + failedLabels.join('|')));

    // The counts match the entries: masked secrets in the copy, values replaced in the log.
    const QByteArray portal = package.dataOf("ombrino\\Portal.cfg").value(0);
    QCOMPARE(summary.m_Lists.value("masked"), QStringList{"ombrino\\Portal.cfg: 2"});
    int maskLines = 0;
    // Where only the value is masked, an obfuscated package writes its own mask over the X.
    for (const QByteArray &line : portal.split('\n'))
        maskLines += line.contains("XXXXXXXX") || line.contains("********") ? 1 : 0;
    // One masked line for the element and one for the attribute; the remaining lines must not look
    // masked.
    QVERIFY2(maskLines == 2, portal.constData());
    const QByteArray logName = "log\\relay.log";
    // Splitting at X gives one part more than there are X's. The secret "Hunter-Secret-7" has 15
    // characters and stands in the log twice, so 30 are expected, one X for each character.
    QCOMPARE(package.dataOf(logName).value(0).split('X').size() - 1, 2 * 15);
    QCOMPARE(summary.m_Lists.value("values replaced"), QStringList{"log\\relay.log: 2"});
    QVERIFY2(errorLines.contains("Secret values of the configuration files found in log\\relay.log were replaced by X: 2"),
             qPrintable(errorLines.join('|')));
    // The same sentence has to be a note of the summary: replacing a value is part of the job and
    // not a failure.
    QVERIFY2(notes.contains("Secret values of the configuration files found in log\\relay.log were replaced by X: 2"),
             qPrintable(notes.join('|')));
    QVERIFY2(lastLine.contains(QLatin1String("; 2 secret values replaced")), qPrintable(lastLine));
    QCOMPARE(summary.m_Values.value("logs left out"), QStringLiteral("none"));

    // What the obfuscator missed and the check after it replaced is told, and only then.
    if (inClear) {
        // One for SRV01backup and one for SRV01restore.
        QCOMPARE(facts.m_ResidualReplaced, 2);
        QVERIFY2(lastLine.endsWith(QLatin1String("; the check after obfuscation replaced 2 names it found in clear")),
                 qPrintable(lastLine));
        // Beyond the count, the name must really be gone from the packed log.
        const QByteArray backup = package.dataOf("log\\backup.log").value(0);
        QVERIFY2(!backup.toLower().contains("srv01"), backup.constData());
    } else {
        QCOMPARE(facts.m_ResidualReplaced, 0);
        QVERIFY2(!lastLine.contains(QLatin1String("check after obfuscation")), qPrintable(lastLine));
    }
}

// Gives the fake four adapters with overlaps, to show that addresses and hardware addresses are
// each collected once, in the order they are first met.
void TestCollector::machineNamesTakeAdapters()
{
    FakePlatform platform;
    platform.m_Names = {{0, "SRV01"}, {2, "corp.example"}};
    platform.m_NetbiosDomain = QStringLiteral("CORP");
    NetworkAdapter ethernet;
    ethernet.m_Mac = Q_UINT64_C(0x001A2B3C4D5E);
    ethernet.m_Addresses = QStringList{"192.168.77.20", "fe80::21a:2bff:fe3c:4d5e"};
    NetworkAdapter tunnel; // no hardware address
    // The second address repeats one of the first adapter's.
    tunnel.m_Addresses = QStringList{"10.8.0.6", "192.168.77.20"};
    NetworkAdapter team; // a second adapter with the same hardware address
    team.m_Mac = ethernet.m_Mac;
    NetworkAdapter wireless;
    wireless.m_Mac = Q_UINT64_C(0xF0DEF1A2B3C4);
    wireless.m_Addresses = QStringList{"2001:db8:77::20"};
    platform.m_Adapters = {ethernet, tunnel, team, wireless};

    const ObfuscationNames names = machineNames(platform);
    QCOMPARE(names.m_NetbiosDomain, QStringLiteral("CORP"));
    // Four adapters give two values: the tunnel has none to add, and the team repeats the first
    // adapter's.
    QCOMPARE(names.m_Macs, (QVector<quint64>{Q_UINT64_C(0x001A2B3C4D5E), Q_UINT64_C(0xF0DEF1A2B3C4)}));
    QCOMPARE(names.m_Addresses,
             (QStringList{"192.168.77.20", "fe80::21a:2bff:fe3c:4d5e", "10.8.0.6", "2001:db8:77::20"}));
    QCOMPARE(names.m_HostNames, QStringList{"SRV01"});
    QCOMPARE(names.m_DnsDomain, QStringLiteral("corp.example"));
}

void TestCollector::reportedVersions_data()
{
    QTest::addColumn<quint32>("fileVersionMS"); // 0: the executables have no version resource
    QTest::addColumn<quint32>("fileVersionLS");
    QTest::addColumn<bool>("osKnown");
    QTest::addColumn<QStringList>("versions");

    // The high and the low half of each number are one part each: 0x000F and 0x0002 give 15.2,
    // 0x0000 and 0x003D give 0.61, so 15.2.0.61.
    QTest::newRow("both known") << quint32(0x000F0002) << quint32(0x0000003D) << true
                                << QStringList{"15.2.0.61", "6.3.9600"};
    QTest::newRow("file versions only") << quint32(0x00020003) << quint32(0x00000075) << false
                                        << QStringList{"2.3.0.117"};
    QTest::newRow("OS only") << quint32(0) << quint32(0) << true << QStringList{"6.3.9600"};
    QTest::newRow("neither") << quint32(0) << quint32(0) << false << QStringList{};
}

// The versions the obfuscator is told to keep are those the reports write.
void TestCollector::reportedVersions()
{
    QFETCH(quint32, fileVersionMS);
    QFETCH(quint32, fileVersionLS);
    QFETCH(bool, osKnown);
    QFETCH(QStringList, versions);

    FakePlatform platform;
    const QString installDir = m_Dir.filePath(QStringLiteral("versions/Ombrion"));
    QVERIFY(QDir().mkpath(installDir));
    platform.m_Registry.insert(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Ombrion\\InstallDir"), installDir);
    // With 0 nothing is registered, so the fake has no version to give for either executable.
    if (fileVersionMS) {
        FileVersionQuery version;
        version.m_Stage = FileVersionQuery::Queried;
        version.m_Length = 52;
        version.m_Signature = 0xFEEF04BD;
        version.m_FileVersionMS = fileVersionMS;
        version.m_FileVersionLS = fileVersionLS;
        // Both executables get the same version, while the rows expect it once: repeated versions
        // are reported a single time.
        for (const char *executable : {"Ombrion.exe", "OmbrionAdmin.exe"})
            platform.m_FileVersions.insert(QDir(installDir).absoluteFilePath(QLatin1String(executable)), version);
    }
    // The numbers below are set even when this is false, so a report that used them all the same
    // would be caught by the rows without an OS version.
    platform.m_VersionOk = osKnown;
    platform.m_Version.m_MajorVersion = 6;
    platform.m_Version.m_MinorVersion = 3;
    platform.m_Version.m_BuildNumber = 9600;
    platform.m_Version.m_PlatformId = 2;
    platform.m_Version.m_ProductType = 3;

    // The "::" is needed because this test method has the same name and would hide the function.
    // File versions come first, as in the rows.
    const QStringList found = ::reportedVersions(fileVersionsReport(platform)) + ::reportedVersions(osVersionReport(platform));
    QCOMPARE(found, versions);
}

void TestCollector::barFollowsLogFolder_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<int>("pauseMs"); // before each file, so that packing takes a while
    QTest::addColumn<int>("growth");  // bytes the second file gains after the listing
    QTest::addColumn<int>("minMoves");
    // minMoves counts the values strictly between 70 and 80. Here it is low, as the quick run
    // leaves time for few of them.
    QTest::newRow("many small files, quickly") << 300 << 2000 << 1 << 0 << 1;
    QTest::newRow("large files, slowly") << 6 << (1 << 20) << 150 << 0 << 3;
    // The listing sees 5 files of 256 KiB, and then 8 MiB more turn up in the second one. The bar
    // still has to keep rising and may not pass 80.
    QTest::newRow("a file grows") << 5 << (256 << 10) << 150 << (8 << 20) << 2;
}

// While the log folder is packed the bar rises from the value before the step to the step's own,
// in proportion to the bytes, at most about ten times a second; the rest of the run is as always.
void TestCollector::barFollowsLogFolder()
{
    QFETCH(int, files);
    QFETCH(int, fileSize);
    QFETCH(int, pauseMs);
    QFETCH(int, growth);
    QFETCH(int, minMoves);

    const QString root = m_Dir.filePath(QStringLiteral("bar/") + QLatin1String(QTest::currentDataTag()));
    QSharedPointer<FakePlatform> platform(new FakePlatform);
    platform->m_AppData = root + QStringLiteral("/ProgramData");
    const QString logs = productConfigDirectory(platform->m_AppData) + QStringLiteral("log");
    QVERIFY(QDir().mkpath(logs));
    QByteArray line = "2026-12-01 10:00:00.000 INFO  [Relay] session 0815 opened\r\n";
    // Repeats the line once more than fits and cuts the rest: for 2000 bytes, 34 lines of 59 bytes
    // make 2006, of which 2000 are kept.
    const QByteArray content = line.repeated(fileSize / line.size() + 1).left(fileSize);
    for (int i = 0; i < files; ++i) {
        // The number is padded to three digits, so the second file is ombrion.001.log, the name
        // the growth below waits for.
        QFile file(QStringLiteral("%1/ombrion.%2.log").arg(logs).arg(i, 3, 10, QLatin1Char('0')));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The fake's callback is used as a hook into the packing: it slows each path down and lets one
    // file grow at that moment. It refers to local variables, so it must not be called after this
    // function ends.
    platform->m_ReparseTag = [&](const QString &p_Path, quint32 &) {
        QThread::msleep(ulong(pauseMs));
        if (growth && p_Path.endsWith(QLatin1String("ombrion.001.log"))) {
            QFile file(p_Path);
            if (file.open(QIODevice::Append))
                file.write(content.repeated(growth / fileSize));
        }
        return false;
    };

    QStringList events;
    QList<qint64> progressTimes;
    QElapsedTimer clock;
    clock.start();
    {
        const QString packagePath = root + QStringLiteral("/Veltrane-Ombrion.zolv");
        QSharedPointer<ZipArchive> archive(new ZipArchive(packagePath, platform));
        SystemInfoWin collector(archive, platform);
        // Here collect() runs in this thread, so the signals arrive as direct calls and the clock
        // shows when each was sent.
        connect(&collector, &SystemInfo::sigSetProgress, this, [&](int p_Value) {
            events << QStringLiteral("progress %1").arg(p_Value);
            // Grows only with progress events, while events holds the texts too, so the loop below
            // walks it with an index of its own.
            progressTimes << clock.elapsed();
        });
        connect(&collector, &SystemInfo::sigWriteText, this, [&](const QString &p_Text) { events << QStringLiteral("text ") + p_Text; });
        collector.collect();
        QVERIFY2(archive->errorString().isEmpty(), qPrintable(archive->errorString()));
        const Package package = readPackage(packagePath);
        QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    }

    // The values the step showed: after 70, up to 80.
    QList<int> values;
    QList<qint64> times;
    int progressIndex = 0;
    bool inStep = false;
    QStringList others;
    // Sorts the events into the step's values and the rest. With 60, 70, 74, 80, 85 the values are
    // 70, 74, 80 and the rest is 60, 70, 80, 85, so both ends are in both lists.
    for (const QString &event : qAsConst(events)) {
        if (!event.startsWith(QLatin1String("progress "))) {
            others << event;
            continue;
        }
        const int value = event.mid(9).toInt();
        const qint64 time = progressTimes.at(progressIndex++);
        if (value == 70)
            inStep = true;
        if (inStep) {
            values << value;
            times << time;
        }
        // Has to come after the value is stored and before the rest is sorted, so that 80 counts
        // in both.
        if (value == 80)
            inStep = false;
        if (!inStep || value == 70)
            others << event; // the values in between are the step's own
    }
    QStringList expected = expectedEvents();
    // sigDone is not connected in this test, so the event cannot occur.
    expected.removeAll(QStringLiteral("done"));
    QCOMPARE(others, expected);

    // The 2 are the ends, 70 and 80; minMoves is what must lie between them.
    QVERIFY2(values.size() >= 2 + minMoves, qPrintable(events.join(QLatin1String(", "))));
    QCOMPARE(values.first(), 70);
    QCOMPARE(values.last(), 80);
    // Each value must be higher than the one before, so neither a repeat nor a step back passes.
    // Ten a second would be 100 ms apart, and the limit of 90 leaves a little room for timing.
    for (int i = 1; i < values.size(); ++i) {
        QVERIFY2(values.at(i) > values.at(i - 1), qPrintable(events.join(QLatin1String(", "))));
        // The step's own value ends it whenever the step ends; the others come at most ten a second.
        if (i < values.size() - 1)
            QVERIFY2(times.at(i) - times.at(i - 1) >= 90,
                     qPrintable(QStringLiteral("%1 after %2 ms").arg(values.at(i)).arg(times.at(i) - times.at(i - 1))));
    }
}

// No window is made here, but the QCoreApplication this creates is still needed to deliver the
// queued signals of the worker thread.
QTEST_GUILESS_MAIN(TestCollector)
#include "tst_collector.moc"
