#include "FileOps.h"
#include "KilledLock.h"
#include "ScratchFolder.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestScratchFolder : public QObject
{
    Q_OBJECT

private slots:
    void onlyFoldersOfRunsThatAreGoneRemoved();
    void plantedLinksNeverFollowed();
    void lockThatIsAFifoDoesNotHang();
};

namespace
{
bool onWindows()
{
    return QSysInfo::kernelType() == QLatin1String("winnt");
}

// A link or, on Windows, a junction at p_Link to the folder p_Target, made with the host's own
// tool; false where it has none.
bool linkFolder(const QString &p_Target, const QString &p_Link)
{
    if (onWindows())
        return QProcess::execute(QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("mklink"), QStringLiteral("/J"),
                                                       QDir::toNativeSeparators(p_Link), QDir::toNativeSeparators(p_Target)})
               == 0;
    return QProcess::execute(QStringLiteral("ln"), {QStringLiteral("-s"), p_Target, p_Link}) == 0;
}
} // namespace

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

void TestScratchFolder::plantedLinksNeverFollowed()
{
    // Anyone may write the temporary folder: a link (or a junction) named like a scratch folder,
    // to a folder whose lock names a dead run, is left alone; in a dead run's real folder a link
    // to another folder is removed itself, and what it points to keeps its files.
    QTemporaryDir temp;
    QTemporaryDir outside;
    QVERIFY(temp.isValid() && outside.isValid());
    ScopedEnvironment environment;
    environment.setTempFolder(temp.path());

    const QString victim = outside.filePath(QStringLiteral("victim"));
    writeFile(victim + QLatin1String("/precious.txt"), "someone else's data");
    QVERIFY(leaveLockOfKilledProcess(victim + QLatin1String("/owner.lock")));
    const QString planted = temp.filePath(QStringLiteral("ombrion-support-abcdef"));
    // Wine's cmd knows mklink /J but makes no junction; tst_fileops checks the decision by table.
    if (!linkFolder(victim, planted) || nameInfo(planted).m_Kind != NameKind::Link)
        QSKIP("this host makes no link or junction to a folder");

    const QString killed = temp.filePath(QStringLiteral("ombrion-support-Kil1ed"));
    QVERIFY(QDir().mkpath(killed + QLatin1String("/inner")));
    QVERIFY(leaveLockOfKilledProcess(killed + QLatin1String("/owner.lock")));
    QVERIFY(linkFolder(victim, killed + QLatin1String("/inner/to-victim")));
    QVERIFY(linkFolder(victim, killed + QLatin1String("/to-victim")));

    QCOMPARE(ScratchFolder::removeAbandoned(), QStringList{killed});
    QVERIFY(!QFileInfo::exists(killed));
    QFile precious(victim + QLatin1String("/precious.txt"));
    QVERIFY(precious.open(QIODevice::ReadOnly));
    QCOMPARE(precious.readAll(), QByteArray("someone else's data"));
    QVERIFY(QFileInfo::exists(victim + QLatin1String("/owner.lock")));
    QVERIFY(QFileInfo(planted).isSymLink() || QFileInfo(planted).isJunction());
}

void TestScratchFolder::lockThatIsAFifoDoesNotHang()
{
    // A FIFO at a scratch folder's lock would block a reader until someone writes to it: it is
    // no lock of a run, and its folder is left alone.
    if (onWindows())
        QSKIP("FIFOs are made with mkfifo");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    ScopedEnvironment environment;
    environment.setTempFolder(temp.path());
    const QString folder = temp.filePath(QStringLiteral("ombrion-support-abcdef"));
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {folder + QLatin1String("/owner.lock")}), 0);
    QCOMPARE(ScratchFolder::removeAbandoned(), QStringList());
    QVERIFY(QFileInfo::exists(folder + QLatin1String("/owner.lock")));
}

OMBRION_TEST_MAIN_WITH_LOCK_HOLDER(TestScratchFolder)
#include "tst_scratchfolder.moc"
