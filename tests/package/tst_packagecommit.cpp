/*
 * Checks that replacing a package and its map with a new pair leaves either the earlier pair or
 * the new package, and never a map beside a package it does not belong to. The tests write an
 * earlier pair into a temporary folder, write the new one under temporary names and then commit. A
 * fault callback, called before each step, makes steps fail, copies the folder as a kill would
 * leave it, or changes the folder under the commit. Others cause real failures with open files,
 * folders and links. Expected results are mostly maps from file name to contents, often taken
 * after the recovery a next run would do.
 */
#include "FileOps.h"
#include "PackageCommit.h"
#include "PackageLock.h"
#include "TestFiles.h"
#include "ZipArchive.h"

#include <QDir>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>

using Step = PackageCommit::Step;
// Needed for Step values to travel through the test data columns and QFETCH, which store them as
// QVariant. It has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QList<Step>)

namespace
{
// The four contents must stay distinct and non-empty: a file is recognised as earlier or new by
// its bytes alone, and empty contents count as no file.
const QByteArray kOldPackage = "the earlier package";
const QByteArray kOldMap = "the earlier map";
const QByteArray kNewPackage = "the new package";
const QByteArray kNewMap = "the new map";
// The text the fault callback returns for a failing step. Tests look for it in the error string to
// see that the step's own reason is passed on.
const QString kInjected = QStringLiteral("The step failed.");

// Gives an empty array both for an empty file and for one that cannot be opened, so a missing file
// fails a comparison with any of the constants above. It reads through links; where that matters,
// the kind of the name is checked as well.
QByteArray contents(const QString &p_Path)
{
    QFile file(p_Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool onWindows()
{
    // Asked at run time, so the branches for both systems are compiled everywhere and must build
    // everywhere.
    return QSysInfo::kernelType() == QLatin1String("winnt");
}

// What the folder holds: file name -> contents, the temporary files of the new pair aside.
QMap<QString, QByteArray> folderState(const QString &p_Folder)
{
    QMap<QString, QByteArray> state;
    const QDir folder(p_Folder);
    // Only files are listed: a folder standing at one of the names does not appear. Files moved
    // aside, ending in .earlier, do appear, so a test that counts entries notices them.
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (!isPackageTemporaryName(QStringLiteral("Veltrane-Ombrion.zolv"), name))
            state.insert(name, contents(folder.filePath(name)));
    }
    return state;
}

// The map beside a package is that package's own, or there is none.
bool pairHolds(const QMap<QString, QByteArray> &p_State)
{
    // value() gives an empty array for a name that is not in the map, so a missing package or map
    // passes as "no pair to check". For example, the new package alone holds, while the new
    // package beside the earlier map does not.
    const QByteArray package = p_State.value(QStringLiteral("Veltrane-Ombrion.zolv"));
    const QByteArray map = p_State.value(QStringLiteral("Veltrane-Ombrion.zolv.map.txt"));
    if (package.isEmpty() || map.isEmpty())
        return true;
    return (package == kOldPackage && map == kOldMap) || (package == kNewPackage && map == kNewMap);
}
} // namespace

// All tests share one folder, emptied by init() before each test function and each data row, so no
// row sees files of the row before it.
class TestPackageCommit : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void stepFails_data();
    void stepFails();
    void killBetweenSteps_data();
    void killBetweenSteps();
    void earlierPackageHeldOpen();
    void earlierNameTakenByFolder();
    void mapNameTakenBetweenRenames();
    void plantedLinks_data();
    void plantedLinks();
    void temporaryNameTaken();
    void mapIsPrivate();

private:
    QString packagePath() const { return m_Dir.filePath(QStringLiteral("Veltrane-Ombrion.zolv")); }
    // The tests also spell this name out as "Veltrane-Ombrion.zolv.map.txt" when they look into a
    // folder state, so the two must agree.
    QString mapPath() const { return obfuscationMapPath(packagePath()); }
    void writeEarlier(bool p_Package, bool p_Map);
    // The new package and map, written under their temporary names.
    void openNew(PackageFile &p_Package, PackageFile &p_Map);

    QTemporaryDir m_Dir;
};

// Qt Test calls this before every test function and every data row.
void TestPackageCommit::init()
{
    QVERIFY(m_Dir.isValid());
    QDir folder(m_Dir.path());
    for (const QString &name : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // Entries may be folders or files, so both removals are tried. removeRecursively() does
        // nothing for a path that is not a folder, and the remove after it fails harmlessly when
        // the folder is already gone.
        QDir(folder.filePath(name)).removeRecursively();
        QFile::remove(folder.filePath(name));
    }
}

void TestPackageCommit::writeEarlier(bool p_Package, bool p_Map)
{
    if (p_Package)
        writeFile(packagePath(), kOldPackage);
    if (p_Map)
        writeFile(mapPath(), kOldMap);
}

// Both files are left open and under their temporary names, the state in which commit() takes them
// over. A failed check returns from this helper only; the calling test goes on, already marked as
// failed.
void TestPackageCommit::openNew(PackageFile &p_Package, PackageFile &p_Map)
{
    QVERIFY(p_Package.open(QIODevice::WriteOnly));
    QCOMPARE(p_Package.write(kNewPackage), qint64(kNewPackage.size()));
    QVERIFY(p_Map.open(QIODevice::WriteOnly));
    QCOMPARE(p_Map.write(kNewMap), qint64(kNewMap.size()));
}

// Each row names the steps that fail, whether there is a new map and an earlier one, and what must
// be left. The error is the expected start of the message; empty means there must be no message at
// all.
void TestPackageCommit::stepFails_data()
{
    QTest::addColumn<QList<Step>>("failing");
    QTest::addColumn<bool>("withMap");
    QTest::addColumn<bool>("earlierMap");
    QTest::addColumn<QString>("outcome"); // "new", "new without map", "earlier", "earlier aside"
    QTest::addColumn<QString>("error");

    // %1 is filled in by the test, which knows the folder, and the text of the injected failure is
    // then added. Rows without %1 give their text in full.
    const QString earlierMapGone = QStringLiteral("The map of the earlier package, %1, could not be removed: ");
    const QString mapNotWritten = QStringLiteral("The map of obfuscated names could not be written to %1: ");
    QTest::newRow("none") << QList<Step>{} << true << true << "new" << "";
    QTest::newRow("none, no new map: the earlier map goes") << QList<Step>{} << false << true << "new" << "";
    QTest::newRow("none, no earlier map") << QList<Step>{} << true << false << "new" << "";
    QTest::newRow("writing the package (a full disk)") << QList<Step>{Step::WritePackage} << true << true << "earlier"
                                                       << kInjected;
    QTest::newRow("writing the map") << QList<Step>{Step::WriteMap} << true << true << "earlier" << mapNotWritten;
    QTest::newRow("moving the earlier package aside (held open)")
        << QList<Step>{Step::MoveEarlierPackage} << true << true << "earlier"
        << "The earlier package could not be replaced: " + kInjected;
    QTest::newRow("moving the earlier map aside") << QList<Step>{Step::MoveEarlierMap} << true << true << "earlier"
                                                  << earlierMapGone;
    // Even without a new map the earlier one has to leave, or it would stand beside a package it
    // does not describe. Failing to move it therefore gives up the whole commit.
    QTest::newRow("moving the earlier map aside, no new map")
        << QList<Step>{Step::MoveEarlierMap} << false << true << "earlier" << earlierMapGone;
    QTest::newRow("placing the package") << QList<Step>{Step::PlacePackage} << true << true << "earlier" << kInjected;
    QTest::newRow("placing the map") << QList<Step>{Step::PlaceMap} << true << true << "earlier" << mapNotWritten;
    // Two failures in a row: the map cannot be placed, and the new package cannot be taken back
    // either. The commit then counts as done, and the map's trouble is told through
    // mapErrorString() instead of errorString().
    QTest::newRow("placing the map, and the package cannot leave")
        << QList<Step>{Step::PlaceMap, Step::TakeBackPackage} << true << true << "new without map" << "";
    // The one outcome where no package has its proper name when commit() returns: the earlier one
    // is still aside, and the message tells both failures. The recovery must then bring it back.
    QTest::newRow("placing the package, and the earlier one cannot return")
        << QList<Step>{Step::PlacePackage, Step::RestoreEarlierPackage} << true << true << "earlier aside"
        << kInjected + " The earlier package could not be put back: ";
    // The new pair is already in place by this step, so its failure does not fail the commit. The
    // files left aside are for the recovery to clear.
    QTest::newRow("removing what was moved aside") << QList<Step>{Step::RemoveEarlier} << true << true << "new" << "";
}

void TestPackageCommit::stepFails()
{
    QFETCH(QList<Step>, failing);
    QFETCH(bool, withMap);
    QFETCH(bool, earlierMap);
    QFETCH(QString, outcome);
    QFETCH(QString, error);

    writeEarlier(true, earlierMap);
    PackageFile package(packagePath());
    PackageFile map(mapPath());
    openNew(package, map);
    QList<Step> steps;
    // Gathered in a variable and checked after the commit, because the QVERIFY macros return
    // without a value and cannot be used in a callback that returns a QString.
    bool pairHeld = true;
    {
        PackageCommit commit(packagePath(), package, withMap ? &map : nullptr);
        // The callback runs before each step: an empty string lets the step go on, any other text
        // makes it fail with that text. The folder is inspected at every call, so states in the
        // middle of the commit are checked too.
        commit.setFault([&](Step p_Step) {
            steps << p_Step;
            pairHeld = pairHeld && pairHolds(folderState(m_Dir.path()));
            return failing.contains(p_Step) ? kInjected : QString();
        });
        // "new" and "new without map" both count as success; "earlier" and "earlier aside" do not.
        QCOMPARE(commit.commit(), outcome.startsWith(QLatin1String("new")));
        const QString expected = error.contains(QLatin1String("%1"))
                                     ? error.arg(QDir::toNativeSeparators(mapPath())) + kInjected
                                     : error;
        // An empty expectation needs its own check, since every string starts with the empty one
        // and an unexpected error would pass.
        if (expected.isEmpty())
            QVERIFY2(commit.errorString().isEmpty(), qPrintable(commit.errorString()));
        else
            QVERIFY2(commit.errorString().startsWith(expected), qPrintable(commit.errorString()));
        QCOMPARE(commit.mapErrorString().isEmpty(), outcome != QLatin1String("new without map"));
    }
    QVERIFY2(pairHeld, "a map stood beside a package not its own");
    // Without this, a commit that never called the callback would leave pairHeld true with nothing
    // inspected.
    QVERIFY(!steps.isEmpty());

    QMap<QString, QByteArray> expected;
    if (outcome == QLatin1String("new")) {
        expected.insert(QStringLiteral("Veltrane-Ombrion.zolv"), kNewPackage);
        if (withMap)
            expected.insert(QStringLiteral("Veltrane-Ombrion.zolv.map.txt"), kNewMap);
    } else if (outcome == QLatin1String("new without map")) {
        expected.insert(QStringLiteral("Veltrane-Ombrion.zolv"), kNewPackage);
    } else {
        // Covers both "earlier" and "earlier aside": they differ right after the commit, but must
        // be the same once the recovery has run.
        expected.insert(QStringLiteral("Veltrane-Ombrion.zolv"), kOldPackage);
        if (earlierMap)
            expected.insert(QStringLiteral("Veltrane-Ombrion.zolv.map.txt"), kOldMap);
    }
    QMap<QString, QByteArray> state = folderState(m_Dir.path());
    // Looked at before the recovery, which would hide the difference by putting the package back.
    if (outcome == QLatin1String("earlier aside")) {
        QCOMPARE(state.value(QStringLiteral("Veltrane-Ombrion.zolv.earlier")), kOldPackage);
        QVERIFY(!state.contains(QStringLiteral("Veltrane-Ombrion.zolv")));
    }
    // What a commit leaves aside, the next run puts back or removes.
    PackageCommit::recoverEarlier(packagePath());
    state = folderState(m_Dir.path());
    QCOMPARE(state, expected);
}

void TestPackageCommit::killBetweenSteps_data()
{
    QTest::addColumn<Step>("killedBefore");
    QTest::addColumn<bool>("earlierMap");
    // The steps of a commit that succeeds and renames or removes files under the final names. With
    // and without an earlier map that makes 5 x 2 = 10 rows, less the one skipped below: 9.
    for (Step step : {Step::MoveEarlierPackage, Step::MoveEarlierMap, Step::PlacePackage, Step::PlaceMap,
                      Step::RemoveEarlier}) {
        for (bool earlierMap : {true, false}) {
            if (step == Step::MoveEarlierMap && !earlierMap)
                continue; // no such step
            const QString name = QStringLiteral("before step %1%2").arg(int(step)).arg(earlierMap ? "" : ", no earlier map");
            QTest::newRow(qPrintable(name)) << step << earlierMap;
        }
    }
}

void TestPackageCommit::killBetweenSteps()
{
    // A kill leaves the folder as it is before a step; the next run's recovery then finds a
    // package, with its own map or none.
    QFETCH(Step, killedBefore);
    QFETCH(bool, earlierMap);
    writeEarlier(true, earlierMap);
    QTemporaryDir killed;
    QVERIFY(killed.isValid());
    {
        PackageFile package(packagePath());
        PackageFile map(mapPath());
        openNew(package, map);
        PackageCommit commit(packagePath(), package, &map);
        // No process is killed. The folder is copied as it stands just before the chosen step,
        // temporary files included, and the commit then runs on to its end in the original folder.
        // The checks below look only at the copy.
        commit.setFault([&](Step p_Step) {
            if (p_Step == killedBefore) {
                const QDir folder(m_Dir.path());
                for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden))
                    QFile::copy(folder.filePath(name), QDir(killed.path()).filePath(name));
            }
            return QString();
        });
        QVERIFY(commit.commit());
    }
    const QString killedPackage = QDir(killed.path()).filePath(QStringLiteral("Veltrane-Ombrion.zolv"));
    PackageCommit::recoverEarlier(killedPackage);
    const QMap<QString, QByteArray> state = folderState(killed.path());
    QVERIFY2(pairHolds(state), qPrintable(QStringList(state.keys()).join(QLatin1Char(' '))));
    const QByteArray package = state.value(QStringLiteral("Veltrane-Ombrion.zolv"));
    // Also fails if the chosen step was never reached: nothing was copied then, and the package
    // reads as empty.
    QVERIFY2(package == kOldPackage || package == kNewPackage, package.constData());
    // The earlier package must come back complete: with its map if it had one, and without any map
    // if it had none. With the new package, a missing map is accepted, as the kill may have come
    // before it was placed.
    if (package == kOldPackage)
        QCOMPARE(state.contains(QStringLiteral("Veltrane-Ombrion.zolv.map.txt")), earlierMap);
    for (const QString &name : state.keys())
        QVERIFY2(!name.endsWith(QLatin1String(".earlier")), qPrintable(name));
}

void TestPackageCommit::earlierPackageHeldOpen()
{
    // Windows does not let a file that a program holds without delete sharing be renamed (an
    // upload in progress, 7-Zip): nothing changes, and the system's reason is named. Elsewhere
    // the holder keeps reading the earlier package while the new one takes its name.
    writeEarlier(true, true);
    QFile holder(packagePath());
    QVERIFY(holder.open(QIODevice::ReadOnly));
    PackageFile package(packagePath());
    PackageFile map(mapPath());
    openNew(package, map);
    PackageCommit commit(packagePath(), package, &map);
    const bool placed = commit.commit();
    const QMap<QString, QByteArray> state = folderState(m_Dir.path());
    if (onWindows()) {
        QVERIFY(!placed);
        // ERROR_SHARING_VIOLATION, in the system's words.
        QCOMPARE(commit.errorString(),
                 QStringLiteral("The earlier package could not be replaced: ") + qt_error_string(32));
        QCOMPARE(state.value(QStringLiteral("Veltrane-Ombrion.zolv")), kOldPackage);
        QCOMPARE(state.value(QStringLiteral("Veltrane-Ombrion.zolv.map.txt")), kOldMap);
    } else {
        QVERIFY2(placed, qPrintable(commit.errorString()));
        QCOMPARE(state.value(QStringLiteral("Veltrane-Ombrion.zolv")), kNewPackage);
        QCOMPARE(state.value(QStringLiteral("Veltrane-Ombrion.zolv.map.txt")), kNewMap);
    }
    // Read through the handle opened before the commit. Outside Windows the name now belongs to
    // the new package, but the open file still gives the earlier bytes.
    QCOMPARE(holder.readAll(), kOldPackage);
    // Just the package and the map: nothing was left aside on either system.
    QCOMPARE(state.size(), 2);
}

void TestPackageCommit::earlierNameTakenByFolder()
{
    // A real failure of the first rename: a folder with files stands where the earlier package
    // would go aside. Nothing changes.
    writeEarlier(true, true);
    // The file inside matters: a folder that is not empty cannot be cleared away by a simple
    // remove. writeFile() is relied on to make the folder.
    writeFile(earlierPath(packagePath()) + QLatin1String("/inside"), "x");
    PackageFile package(packagePath());
    PackageFile map(mapPath());
    openNew(package, map);
    PackageCommit commit(packagePath(), package, &map);
    QVERIFY(!commit.commit());
    QVERIFY2(commit.errorString().startsWith(QLatin1String("The earlier package could not be replaced: ")),
             qPrintable(commit.errorString()));
    QCOMPARE(contents(packagePath()), kOldPackage);
    QCOMPARE(contents(mapPath()), kOldMap);
}

void TestPackageCommit::mapNameTakenBetweenRenames()
{
    // A real failure of the last rename: something takes the map's name after the package took
    // its own. The new package leaves again and the earlier pair comes back.
    writeEarlier(true, true);
    PackageFile package(packagePath());
    PackageFile map(mapPath());
    openNew(package, map);
    PackageCommit commit(packagePath(), package, &map);
    const QString taken = mapPath() + QLatin1String("/inside");
    // The callback returns no failure of its own; it changes the folder instead. Just before the
    // map is placed, its name is free because the earlier map is aside, and a folder is put there,
    // so the rename itself fails. The folder is cleared before the earlier map is restored, or
    // that step would fail as well.
    commit.setFault([&](Step p_Step) {
        if (p_Step == Step::PlaceMap)
            writeFile(taken, "x");
        if (p_Step == Step::RestoreEarlierMap)
            QDir(mapPath()).removeRecursively();
        return QString();
    });
    QVERIFY(!commit.commit());
    // Only the start is compared, because the rest is the system's own reason and differs between
    // systems.
    QVERIFY2(commit.errorString().startsWith(QStringLiteral("The map of obfuscated names could not be written to %1: ")
                                                 .arg(QDir::toNativeSeparators(mapPath()))),
             qPrintable(commit.errorString()));
    QCOMPARE(contents(packagePath()), kOldPackage);
    QCOMPARE(contents(mapPath()), kOldMap);
    QCOMPARE(folderState(m_Dir.path()).size(), 2);
}

void TestPackageCommit::plantedLinks_data()
{
    QTest::addColumn<QString>("name");     // where the link stands
    QTest::addColumn<bool>("dangling");

    // Four names, each with a link to an existing file and a dangling one: 8 rows. The plain C
    // strings are stored as QString, which is the type the column and QFETCH expect.
    for (const char *name : {"Veltrane-Ombrion.zolv", "Veltrane-Ombrion.zolv.earlier", "Veltrane-Ombrion.zolv.map.txt",
                             "Veltrane-Ombrion.zolv.map.txt.earlier"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 to a file elsewhere").arg(name))) << name << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, dangling").arg(name))) << name << true;
    }
}

void TestPackageCommit::plantedLinks()
{
    // Anyone who may write the folder can plant a link at a name the commit writes, moves or
    // removes: the link itself is moved or replaced, and what it points to stays as it was (or
    // is never made).
    QFETCH(QString, name);
    QFETCH(bool, dangling);
    if (onWindows())
        QSKIP("links are made with ln; junctions are tested in tst_fileops");
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString victim = outside.filePath(QStringLiteral("victim"));
    // For a dangling link the target is never made, so any file that appears there later was
    // written through the link.
    if (!dangling)
        writeFile(victim, "someone else's file");
    const QString link = m_Dir.filePath(name);
    QCOMPARE(QProcess::execute(QStringLiteral("ln"), {QStringLiteral("-s"), victim, link}), 0);

    PackageFile package(packagePath());
    PackageFile map(mapPath(), true);
    openNew(package, map);
    PackageCommit commit(packagePath(), package, &map);
    QVERIFY2(commit.commit(), qPrintable(commit.errorString()));
    // Clears what the commit may have left aside, so that the folder can be compared with exactly
    // the new pair.
    PackageCommit::recoverEarlier(packagePath());

    // The kind is checked besides the contents, because reading follows links: a link leading to
    // the right bytes would pass the comparison of contents alone.
    QCOMPARE(nameInfo(packagePath()).m_Kind, NameKind::File);
    QCOMPARE(nameInfo(mapPath()).m_Kind, NameKind::File);
    QCOMPARE(contents(packagePath()), kNewPackage);
    QCOMPARE(contents(mapPath()), kNewMap);
    QCOMPARE(QFileInfo::exists(victim), !dangling);
    if (!dangling)
        QCOMPARE(contents(victim), QByteArray("someone else's file"));
    // Counts the whole outside folder, so a file made there under another name is noticed too.
    QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), dangling ? 0 : 1);
    // Nothing but the new pair stays: no link, nothing aside.
    QCOMPARE(QDir(m_Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             (QStringList{QStringLiteral("Veltrane-Ombrion.zolv"), QStringLiteral("Veltrane-Ombrion.zolv.map.txt")}));
}

void TestPackageCommit::temporaryNameTaken()
{
    // Something planted at this run's temporary name (a link to a file elsewhere, a FIFO) is
    // neither written through nor waited on: the package cannot be begun, with the system's
    // reason, and the earlier package stays.
    writeEarlier(true, true);
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString victim = outside.filePath(QStringLiteral("victim"));
    writeFile(victim, "someone else's file");
    // The temporary name is already settled when the object is made, before open(). That lets the
    // test occupy it first.
    PackageFile package(packagePath());
    if (onWindows())
        writeFile(package.temporaryPath(), "planted");
    else
        QCOMPARE(QProcess::execute(QStringLiteral("ln"), {QStringLiteral("-s"), victim, package.temporaryPath()}), 0);
    QVERIFY(!package.open(QIODevice::WriteOnly));
    // The reason has to be the system's text for a name that is already taken. EEXIST is what
    // creating a file exclusively gives in that case, even when the name is a dangling link.
    QCOMPARE(package.errorString(), onWindows() ? qt_error_string(80) : qt_error_string(EEXIST));
    QCOMPARE(contents(victim), QByteArray("someone else's file"));
    QCOMPARE(contents(packagePath()), kOldPackage);
    // What was planted is not this run's to remove.
    QVERIFY(nameInfo(package.temporaryPath()).m_Kind != NameKind::Missing);
    // The refused run leaves the planted entry alone, so the test removes it itself.
    QString reason;
    QVERIFY2(removeFile(package.temporaryPath(), reason), qPrintable(reason));
}

void TestPackageCommit::mapIsPrivate()
{
    // The map translates stand-ins back to the customer's names: only its owner may read it,
    // from its first byte on, in a folder others may read.
    PackageFile package(packagePath());
    // The second argument asks for a file only its owner may use; the package above is made
    // without it.
    PackageFile map(mapPath(), true);
    openNew(package, map);
    // The struct keyword is needed because stat is also the name of the function called below.
    struct stat status;
    if (!onWindows()) {
        // Checked on the temporary file, before the commit: the mode must be right while the map
        // is being written, not only once it has its final name.
        QCOMPARE(stat(QFile::encodeName(map.temporaryPath()).constData(), &status), 0);
        // The mask leaves only the permission bits. A regular file with mode 0100600 gives 0600
        // here.
        QCOMPARE(int(status.st_mode & 0777), 0600);
    }
    PackageCommit commit(packagePath(), package, &map);
    QVERIFY2(commit.commit(), qPrintable(commit.errorString()));
    if (!onWindows()) {
        QCOMPARE(stat(QFile::encodeName(mapPath()).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 0777), 0600);
        QCOMPARE(stat(QFile::encodeName(packagePath()).constData(), &status), 0);
        // One of the two read bits, group or others, is enough: 0644 & 0044 gives 0044, and 0640 &
        // 0044 gives 0040. The umask of the test run has to leave at least one of them.
        QVERIFY(status.st_mode & 0044); // the package is read by others, as any file the user makes
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The test class is declared in
// this source file, which is why its moc output is included after it.
QTEST_GUILESS_MAIN(TestPackageCommit)
#include "tst_packagecommit.moc"
