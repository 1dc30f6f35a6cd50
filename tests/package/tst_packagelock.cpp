#include "FileOps.h"
#include "KilledLock.h"
#include "PackageCommit.h"
#include "PackageLock.h"
#include "TestFiles.h"
#include "ZipArchive.h"

#include <QDateTime>
#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
bool onWindows()
{
    return QSysInfo::kernelType() == QLatin1String("winnt");
}

// This machine as a lock names it, from a lock that Qt writes.
QString lockHost()
{
    QTemporaryDir folder;
    QLockFile probe(folder.filePath(QStringLiteral("probe.lock")));
    qint64 pid = 0;
    QString host;
    QString application;
    probe.tryLock(0);
    probe.getLockInfo(&pid, &host, &application);
    return host;
}
} // namespace

class TestPackageLock : public QObject
{
    Q_OBJECT

private slots:
    void secondRunIsRefused();
    void lockOfRunThatIsGoneIsTaken();
    void unwritableFolderTellsWhy();
    void lockOfAnotherMachine_data();
    void lockOfAnotherMachine();
    void earlierPackagePutBack();
    void leftoversRemoved_data();
    void leftoversRemoved();
    void reusedProcessId_data();
    void reusedProcessId();
    void notALockFile_data();
    void notALockFile();

private:
    QString packagePath() const { return m_Dir.filePath(QStringLiteral("Veltrane-Ombrion.zolv")); }

    QTemporaryDir m_Dir;
};

void TestPackageLock::secondRunIsRefused()
{
    PackageLock first(packagePath());
    QString reason;
    QVERIFY2(first.lock(reason), qPrintable(reason));
    PackageLock second(packagePath());
    // Both locks live in this one process, so the refusal may not depend on the holder being a
    // different process.
    QVERIFY(!second.lock(reason));
    QVERIFY2(reason.startsWith(QLatin1String("Another run of this tool is writing a package into this folder"))
                 && reason.contains(QDir::toNativeSeparators(packageLockPath(packagePath()))),
             qPrintable(reason));
    // Nothing to clear for a run that holds no lock.
    writeFile(packagePath() + QLatin1String(".AbC123"), "a run's package in the making");
    // The suffix has six letters or digits, so a run holding the lock would remove this file, as
    // leftoversRemoved() shows. Only the missing lock keeps it here.
    QVERIFY(second.removeLeftovers().isEmpty());
    QVERIFY(QFile::exists(packagePath() + QLatin1String(".AbC123")));
    QFile::remove(packagePath() + QLatin1String(".AbC123"));
}

void TestPackageLock::lockOfRunThatIsGoneIsTaken()
{
    // The lock of a killed run: its process is gone, however young the file.
    QVERIFY(leaveLockOfKilledProcess(packageLockPath(packagePath())));
    PackageLock lock(packagePath());
    QString reason;
    QVERIFY2(lock.lock(reason), qPrintable(reason));
}

void TestPackageLock::lockOfAnotherMachine_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("ageHours");
    QTest::addColumn<QString>("refusal"); // empty: taken over

    // The third line is the machine name that the refusal quotes.
    const QByteArray otherHost = "4242\nombrion-support\nother-machine\n";
    QTest::newRow("another machine, a day old") << otherHost << 25 << QString();
    QTest::newRow("another machine, an hour old") << otherHost << 1 << "A run of this tool on other-machine took this folder at ";
    QTest::newRow("naming no run (cut short), a day old") << QByteArray() << 25 << QString();
    QTest::newRow("naming no run, just made") << QByteArray() << 0 << "A run of this tool on an unknown machine took this folder at ";
}

void TestPackageLock::lockOfAnotherMachine()
{
    // A shared folder, or this machine before it was renamed: Qt cannot tell whether that run is
    // gone, so its lock is taken over once it is a day old.
    QFETCH(QByteArray, contents);
    QFETCH(int, ageHours);
    QFETCH(QString, refusal);
    const QString lockFile = packageLockPath(packagePath());
    QFile::remove(lockFile);
    writeFile(lockFile, contents);
    // One value sets the file's age and the time expected in the message, so the two cannot fall
    // into different minutes.
    const QDateTime taken = QDateTime::currentDateTime().addSecs(-3600 * ageHours);
    {
        // The time is set after the contents are written, since writing would make the file young
        // again.
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(taken, QFileDevice::FileModificationTime));
    }
    PackageLock lock(packagePath());
    QString reason;
    // An empty refusal stands for a lock that must be granted, so 25 hours succeeds and 1 hour
    // does not.
    QCOMPARE(lock.lock(reason), refusal.isEmpty());
    if (!refusal.isEmpty()) {
        QCOMPARE(reason, refusal + taken.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QLatin1String(" (")
                             + QDir::toNativeSeparators(lockFile)
                             + QLatin1String("); its lock is taken over when it is a day old."));
        // A refused lock leaves the other run's file in place; it would block the tests that
        // follow.
        QFile::remove(lockFile);
    }
}

void TestPackageLock::earlierPackagePutBack()
{
    // A run killed after it had moved the earlier package and map aside: the next run puts them
    // back where no package took their place. Without a dead run's lock that names them, files
    // of those names are the user's and stay.
    const QString map = obfuscationMapPath(packagePath());
    for (const bool deadRun : {false, true}) {
        writeFile(earlierPath(packagePath()), "the earlier package");
        writeFile(earlierPath(map), "its map");
        if (deadRun)
            QVERIFY(leaveLockOfKilledProcess(packageLockPath(packagePath()),
                                             {QStringLiteral("Veltrane-Ombrion.zolv.earlier"),
                                              QStringLiteral("Veltrane-Ombrion.zolv.map.txt.earlier")}));
        {
            PackageLock lock(packagePath());
            QString reason;
            QVERIFY2(lock.lock(reason), qPrintable(reason));
            QCOMPARE(lock.removeLeftovers(), deadRun ? (QStringList{packagePath(), map}) : QStringList());
        }
        QCOMPARE(QFile::exists(earlierPath(packagePath())), !deadRun);
        QCOMPARE(QFile::exists(earlierPath(map)), !deadRun);
        QCOMPARE(QFile::exists(packagePath()), deadRun);
        QCOMPARE(QFile::exists(map), deadRun);
        for (const QString &path : {packagePath(), map, earlierPath(packagePath()), earlierPath(map)})
            QFile::remove(path);
    }
}

void TestPackageLock::unwritableFolderTellsWhy()
{
    // A plain file stands where the folder should be.
    const QString file = m_Dir.filePath(QStringLiteral("plain-file"));
    writeFile(file, "not a folder");
    PackageLock lock(file + QLatin1String("/Veltrane-Ombrion.zolv"));
    QString reason;
    QVERIFY(!lock.lock(reason));
    QVERIFY(!reason.isEmpty());
    // A folder that cannot be written must not be blamed on another run, since waiting for that
    // run would not help.
    QVERIFY2(!reason.startsWith(QLatin1String("Another run")), qPrintable(reason));
}

void TestPackageLock::leftoversRemoved_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("recorded"); // named by the lock of a dead run
    QTest::addColumn<bool>("removed");

    // Leftovers are what a dead run's lock names, in the form this tool gives its temporary
    // files; never a name for its shape alone.
    QTest::newRow("a dead run's temporary package") << "Veltrane-Ombrion.zolv.4242-1x2y3z.tmp" << true << true;
    QTest::newRow("a dead run's temporary map") << "Veltrane-Ombrion.zolv.map.txt.4242-1x2y3z.tmp" << true << true;
    QTest::newRow("a temporary name no lock names") << "Veltrane-Ombrion.zolv.4242-1x2y3z.tmp" << false << false;
    QTest::newRow("the package, named by a planted lock") << "Veltrane-Ombrion.zolv" << true << false;
    QTest::newRow("the map, named by a planted lock") << "Veltrane-Ombrion.zolv.map.txt" << true << false;
    QTest::newRow("another file, named by a planted lock") << "notes.txt" << true << false;
    QTest::newRow("a user's backup") << "Veltrane-Ombrion.zolv.backup" << false << false;
    QTest::newRow("a user's saved map") << "Veltrane-Ombrion.zolv.map.txt.backup" << false << false;
    QTest::newRow("a user's copy by quarter") << "Veltrane-Ombrion.zolv.2026Q4" << false << false;
    QTest::newRow("six letters or digits") << "Veltrane-Ombrion.zolv.aB3dE9" << false << false;
    QTest::newRow("six letters or digits, the map's") << "Veltrane-Ombrion.zolv.map.txt.Zz0Yy1" << false << false;
    QTest::newRow("the map") << "Veltrane-Ombrion.zolv.map.txt" << false << false;
}

void TestPackageLock::leftoversRemoved()
{
    QFETCH(QString, name);
    QFETCH(bool, recorded);
    QFETCH(bool, removed);

    const QString path = m_Dir.filePath(name);
    writeFile(path, "left behind");
    // Every row has a dead run's lock; the rows differ in what it names.
    QVERIFY(leaveLockOfKilledProcess(packageLockPath(packagePath()),
                                     recorded ? QStringList{name} : QStringList{QStringLiteral("Veltrane-Ombrion.zolv.1-1.tmp")}));
    {
        PackageLock lock(packagePath());
        QString reason;
        QVERIFY2(lock.lock(reason), qPrintable(reason));
        QCOMPARE(lock.removeLeftovers(), removed ? QStringList{path} : QStringList());
        QCOMPARE(QFile::exists(path), !removed);
    }
    QFile::remove(path);
}

void TestPackageLock::reusedProcessId_data()
{
    QTest::addColumn<QString>("owner");   // "this process" or "a live process"
    QTest::addColumn<QString>("started"); // "its own", "another", "none"
    QTest::addColumn<bool>("takenOver");

    // A process id comes again (after a reboot; under Wine, after its server restarted, the
    // next run often gets the id of the killed one): the start time tells the runs apart, and
    // a lock naming the checking process's own id is nobody's unless it names this very start.
    QTest::newRow("this process's id, another start") << "this process" << "another" << true;
    QTest::newRow("this process's id, no start (an earlier version)") << "this process" << "none" << true;
    QTest::newRow("a live process, another start") << "a live process" << "another" << true;
    QTest::newRow("a live process, its own start") << "a live process" << "its own" << false;
    QTest::newRow("a live process, no start (an earlier version)") << "a live process" << "none" << false;
}

void TestPackageLock::reusedProcessId()
{
    QFETCH(QString, owner);
    QFETCH(QString, started);
    QFETCH(bool, takenOver);

    // A live process: this test program, holding a lock elsewhere.
    QProcess live;
    qint64 pid = QCoreApplication::applicationPid();
    if (owner == QLatin1String("a live process")) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OMBRION_TEST_HOLD_LOCK"), m_Dir.filePath(QStringLiteral("elsewhere.lock")));
        live.setProcessEnvironment(environment);
        live.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(live.waitForStarted(30000) && live.waitForReadyRead(30000));
        pid = live.processId();
    }
    quint64 start = 0;
    QVERIFY(processStartTime(pid, start));
    QByteArray record = QByteArray::number(pid) + "\nombrion-support\n" + lockHost().toUtf8() + "\n\n\n";
    if (started == QLatin1String("its own"))
        record += "started " + QByteArray::number(start) + '\n';
    else if (started == QLatin1String("another"))
        record += "started " + QByteArray::number(start + 1000) + '\n';
    const QString lockFile = packageLockPath(packagePath());
    writeFile(lockFile, record);
    {
        PackageLock lock(packagePath());
        QString reason;
        QCOMPARE(lock.lock(reason), takenOver);
        if (!takenOver)
            QCOMPARE(reason, QStringLiteral("Another run of this tool is writing a package into this folder (%1).")
                                 .arg(QDir::toNativeSeparators(lockFile)));
    }
    if (live.state() != QProcess::NotRunning) {
        live.kill();
        live.waitForFinished(30000);
    }
    QFile::remove(lockFile);
    QFile::remove(m_Dir.filePath(QStringLiteral("elsewhere.lock")));
}

void TestPackageLock::notALockFile_data()
{
    QTest::addColumn<QString>("kind"); // "dangling link", "link to a lock", "FIFO", "folder"
    QTest::addColumn<int>("ageHours");

    QTest::newRow("a dangling link, three days old") << "dangling link" << 72;
    QTest::newRow("a dangling link, just made") << "dangling link" << 0;
    QTest::newRow("a link to another run's lock elsewhere, three days old") << "link to a lock" << 72;
    QTest::newRow("a link to another run's lock elsewhere, just made") << "link to a lock" << 0;
    QTest::newRow("a FIFO, just made") << "FIFO" << 0;
    QTest::newRow("a FIFO, three days old") << "FIFO" << 72;
    // Never removed with what is in it: the refusal says so, not that a run's lock stayed.
    QTest::newRow("a folder with a file, three days old") << "folder" << 72;
}

void TestPackageLock::notALockFile()
{
    // Planted by anyone who may write the folder: nothing is read or written through it, no
    // run waits on it, and it is taken over (the name itself removed) once it is a day old.
    QFETCH(QString, kind);
    QFETCH(int, ageHours);
    if (onWindows())
        QSKIP("links and FIFOs are made with ln and mkfifo");
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString target = outside.filePath(QStringLiteral("victim"));
    const QByteArray lockOfThisMachine = "1\nombrion-support\n" + lockHost().toUtf8() + "\n";
    if (kind == QLatin1String("link to a lock"))
        writeFile(target, lockOfThisMachine);
    const QString lockFile = packageLockPath(packagePath());
    const QString stamp = QDateTime::currentDateTime().addSecs(-3600 * ageHours).toString(QStringLiteral("yyyyMMddHHmm"));
    const bool folder = kind == QLatin1String("folder");
    if (kind == QLatin1String("FIFO"))
        QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {lockFile}), 0);
    else if (folder)
        writeFile(lockFile + QStringLiteral("/someone's file"), "kept");
    else
        QCOMPARE(QProcess::execute(QStringLiteral("ln"), {QStringLiteral("-s"), target, lockFile}), 0);
    QCOMPARE(QProcess::execute(QStringLiteral("touch"), {QStringLiteral("-h"), QStringLiteral("-t"), stamp, lockFile}), 0);

    PackageLock lock(packagePath());
    QString reason;
    const bool taken = lock.lock(reason);
    QCOMPARE(taken, ageHours > 24 && !folder);
    if (folder) {
        QCOMPARE(reason, QStringLiteral("Something that is no lock file of this tool (a link, a folder or a special file) "
                                        "stands at %1 and could not be removed: Is a directory")
                             .arg(lockFile));
        QFile kept(lockFile + QStringLiteral("/someone's file"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("kept"));
        kept.close();
        QVERIFY(QDir(lockFile).removeRecursively());
        return;
    }
    if (!taken) {
        const QString time = QDateTime::currentDateTime().addSecs(-3600 * ageHours).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        QCOMPARE(reason, QStringLiteral("Something that is no lock file of this tool (a link, a folder or a special file) "
                                        "stands at %1 since %2; it is taken over when it is a day old.")
                             .arg(lockFile, time));
    } else {
        QCOMPARE(nameInfo(lockFile).m_Kind, NameKind::File);
    }
    // Outside the folder nothing changed.
    if (kind == QLatin1String("link to a lock")) {
        QFile victim(target);
        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), lockOfThisMachine);
    } else {
        QVERIFY(!QFileInfo::exists(target));
    }
    QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(),
             kind == QLatin1String("link to a lock") ? 1 : 0);
    if (!taken)
        QFile::remove(lockFile);
}

OMBRION_TEST_MAIN_WITH_LOCK_HOLDER(TestPackageLock)
#include "tst_packagelock.moc"
