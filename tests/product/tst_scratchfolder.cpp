#include "KilledLock.h"
#include "ScratchFolder.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestScratchFolder : public QObject
{
    Q_OBJECT

private slots:
    void onlyFoldersOfRunsThatAreGoneRemoved();
};

void TestScratchFolder::onlyFoldersOfRunsThatAreGoneRemoved()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    ScopedEnvironment environment;
    environment.setTempFolder(temp.path());

    const ScratchFolder live;
    QVERIFY(live.isValid());
    const QString liveFolder = QFileInfo(live.filePath(QStringLiteral("x"))).absolutePath();
    QVERIFY(liveFolder.startsWith(QDir(temp.path()).absolutePath() + QLatin1String("/ombrion-support-")));
    writeFile(live.filePath(QStringLiteral("zolvtemp.tmp")), "this run's export");

    // A killed run's folder: its lock names a process that is gone.
    const QString killed = temp.filePath(QStringLiteral("ombrion-support-Kil1ed"));
    QVERIFY(QDir().mkpath(killed));
    QVERIFY(leaveLockOfKilledProcess(killed + QLatin1String("/owner.lock")));
    writeFile(killed + QLatin1String("/eventlog.evt"), "a backup");
    // Folders without a lock: an old one is nobody's, a new one may be a run's first moment.
    const QString oldUnlocked = temp.filePath(QStringLiteral("ombrion-support-0ld000"));
    writeFile(oldUnlocked + QLatin1String("/zolvtemp.tmp"), "an export");
    // Qt cannot set a folder's time; where touch is missing (Windows), the folder stays new.
    const bool aged =
        QProcess::execute(QStringLiteral("touch"), {QStringLiteral("-d"), QStringLiteral("1 hour ago"), oldUnlocked}) == 0;
    const QString newUnlocked = temp.filePath(QStringLiteral("ombrion-support-new000"));
    QVERIFY(QDir().mkpath(newUnlocked));
    const QString otherProgram = temp.filePath(QStringLiteral("other-program-Kil1ed"));
    QVERIFY(QDir().mkpath(otherProgram));

    QStringList removed = ScratchFolder::removeAbandoned();
    removed.sort();
    QStringList expected{killed};
    if (aged)
        expected.prepend(oldUnlocked);
    QCOMPARE(removed, expected);
    QVERIFY(!QFileInfo::exists(killed));
    QCOMPARE(QFileInfo::exists(oldUnlocked), !aged);
    QVERIFY(QFileInfo::exists(live.filePath(QStringLiteral("zolvtemp.tmp"))));
    QVERIFY(QFileInfo::exists(newUnlocked));
    QVERIFY(QFileInfo::exists(otherProgram));
}

OMBRION_TEST_MAIN_WITH_LOCK_HOLDER(TestScratchFolder)
#include "tst_scratchfolder.moc"
