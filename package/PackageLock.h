#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

// What a lock file that is in the way says about the run that took it. Read without following a
// link and without waiting on a FIFO: anything but a plain file is nobody's lock.
struct LockOwner
{
    enum State
    {
        Live,    // its run goes on (its process, started when the lock says)
        Gone,    // its run was on this machine and has ended (killed, crashed, the id reused)
        Unknown, // another machine's run, this one's under another name, or a lock naming no run
        NotAFile // a link, a folder or a special file stands at the lock's name
    };
    State m_State = Unknown;
    QString m_Host;      // the machine the lock names; empty when it names none
    QDateTime m_Taken;   // when the name was made or last written (the name itself, not a link's target)
    QStringList m_Leaves; // the file names its run may leave behind in the lock's folder
};
// With p_pJudged, a lock that is a plain file is left open there, for removeJudgedFile.
LockOwner judgeLock(const QString &p_LockPath, QFile *p_pJudged = nullptr);

// A lock file held while a run works: created where no name stands, it names this process (its
// id, start time, machine and boot) and the files the run may leave behind, so that a later run
// can tell a dead run's lock from a live one, even when the dead run's process id comes again.
// Its first lines are those of QLockFile, which older versions of the tool read.
class RunLock
{
public:
    explicit RunLock(const QString &p_Path);
    ~RunLock();

    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;

    // Creates and holds the lock, naming p_Leaves; false with the system's reason when a name
    // stands at its path or it cannot be written.
    bool tryLock(const QStringList &p_Leaves, QString &p_Reason);
    bool isLocked() const;
    // Closes and removes the lock.
    void unlock();
    QString path() const { return m_Path; }

private:
    QString m_Path;
    QFile m_File;
    bool m_Locked = false;
};

// Keeps a second run out of a package's folder while this one writes there, and clears what
// killed runs left behind: the package's and its map's temporary files, which nothing removes
// once their writer is gone, and the earlier pair that a run killed while it committed had moved
// aside. Only names that the dead run's lock recorded are leftovers.
class PackageLock
{
public:
    explicit PackageLock(const QString &p_PackagePath);
    ~PackageLock();

    PackageLock(const PackageLock &) = delete;
    PackageLock &operator=(const PackageLock &) = delete;

    // Takes the folder without waiting; false with the reason when another run holds it or the
    // folder cannot be written. A lock left by a run of this machine that is gone is taken over,
    // and one of another machine (or of this one under another name, or naming no run, or a name
    // that is no lock file at all) once it is a day old.
    bool lock(QString &p_Reason);
    // While locked: removes the temporary files that the run whose lock was taken over recorded,
    // and puts back an earlier package that it had moved aside, returning the paths.
    QStringList removeLeftovers();

    QString lockPath() const;

private:
    QString m_PackagePath;
    RunLock m_Lock;
    QStringList m_DeadRunLeaves;
};

// "<package>.lock".
QString packageLockPath(const QString &p_PackagePath);
// Whether p_FileName is the name of a temporary file that this process writes the package or
// its map under.
bool isPackageTemporaryName(const QString &p_PackageFileName, const QString &p_FileName);
