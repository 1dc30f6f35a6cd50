/*
 * Checks when a PackageLock lets a run write into a package's folder, what a refused run is told,
 * and what the holder may clear away. The tests share one temporary folder and one package path,
 * so a file or lock left by one test is seen by the next. Each lock is therefore a local that must
 * free the folder when it goes out of scope, and files put there by hand are removed again. A row
 * of a data table runs in that same folder too.
 */
#include "KilledLock.h"
#include "PackageCommit.h"
#include "PackageLock.h"
#include "TestFiles.h"
#include "ZipArchive.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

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
    // back where no package took their place.
    const QString map = obfuscationMapPath(packagePath());
    writeFile(earlierPath(packagePath()), "the earlier package");
    writeFile(earlierPath(map), "its map");
    {
        PackageLock lock(packagePath());
        QString reason;
        QVERIFY2(lock.lock(reason), qPrintable(reason));
        // The paths reported are the names the files came back to, package first and then map, not
        // the names they were set aside under.
        QCOMPARE(lock.removeLeftovers(), (QStringList{packagePath(), map}));
    }
    QFile package(packagePath());
    QVERIFY(package.open(QIODevice::ReadOnly));
    QCOMPARE(package.readAll(), QByteArray("the earlier package"));
    package.close();
    QVERIFY(QFile::exists(map));
    QVERIFY(!QFile::exists(earlierPath(packagePath())));
    QVERIFY(!QFile::exists(earlierPath(map)));
    QFile::remove(packagePath());
    QFile::remove(map);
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
    QTest::addColumn<bool>("removed");

    // A leftover is the name of the package or its map, a dot and exactly six letters or digits.
    // So "aB3dE9" goes, while "bak", "abcdefg" and "ab-de_" stay.
    QTest::newRow("package's temporary file") << "Veltrane-Ombrion.zolv.aB3dE9" << true;
    QTest::newRow("map's temporary file") << "Veltrane-Ombrion.zolv.map.txt.Zz0Yy1" << true;
    QTest::newRow("the package") << "Veltrane-Ombrion.zolv" << false;
    QTest::newRow("the map") << "Veltrane-Ombrion.zolv.map.txt" << false;
    QTest::newRow("a user's copy") << "Veltrane-Ombrion.zolv.bak" << false;
    QTest::newRow("seven letters") << "Veltrane-Ombrion.zolv.abcdefg" << false;
    QTest::newRow("not letters or digits") << "Veltrane-Ombrion.zolv.ab-de_" << false;
    QTest::newRow("another file") << "notes.txt.aB3dE9" << false;
}

void TestPackageLock::leftoversRemoved()
{
    QFETCH(QString, name);
    QFETCH(bool, removed);

    const QString path = m_Dir.filePath(name);
    writeFile(path, "left behind");
    PackageLock lock(packagePath());
    QString reason;
    QVERIFY2(lock.lock(reason), qPrintable(reason));
    // The whole list is compared, so the lock's own file may not be reported as a leftover either.
    QCOMPARE(lock.removeLeftovers(), removed ? QStringList{path} : QStringList());
    QCOMPARE(QFile::exists(path), !removed);
    QFile::remove(path);
}

OMBRION_TEST_MAIN_WITH_LOCK_HOLDER(TestPackageLock)
#include "tst_packagelock.moc"
