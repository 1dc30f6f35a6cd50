/*
 * Replaces a package and its map by renames, so that a failure or a kill leaves something that can
 * be put back. The caller opens and writes the temporary files first; the commit then flushes both
 * before it touches any earlier name, moves the earlier pair aside, and gives the new package its
 * name before the new map. Flags taken before each move tell the rollback and the final cleanup
 * which names this commit moved. Recovery after a kill has no such flags and judges only by the
 * names that stand on the disk.
 */
#include "PackageCommit.h"

#include "FileOps.h"
#include "ZipArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <utility>

namespace
{
// Whether a name of any kind stands at p_Path, a dangling link included.
bool taken(const QString &p_Path)
{
    return nameInfo(p_Path).m_Kind != NameKind::Missing;
}
} // namespace

QString earlierPath(const QString &p_Path)
{
    // The suffix follows the whole path, so pack.zip waits as pack.zip.earlier in the same folder.
    // PackageLock records these names in its lock and compares them later, so both must come from
    // here.
    return p_Path + QLatin1String(".earlier");
}

QString runTemporaryPath(const QString &p_TargetPath)
{
    const qint64 pid = QCoreApplication::applicationPid();
    quint64 start = 0;
    processStartTime(pid, start);
    // The start time is written in base 36: for pack.zip, process 1234 and start 100 this gives
    // pack.zip.1234-2s.tmp. The pattern in PackageLock.cpp that recognises leftovers must match
    // any change here.
    return QStringLiteral("%1.%2-%3.tmp").arg(p_TargetPath).arg(pid).arg(start, 0, 36);
}

PackageFile::PackageFile(const QString &p_TargetPath, bool p_Private)
    : m_TargetPath(p_TargetPath), m_TemporaryPath(runTemporaryPath(p_TargetPath)), m_Private(p_Private)
{
}

PackageFile::~PackageFile()
{
    // Closed before the removal, since Windows may refuse to remove a file that is still open.
    m_File.close();
    QString reason;
    if (m_Created)
        removeFile(m_TemporaryPath, reason);
}

bool PackageFile::open(QIODevice::OpenMode p_Mode)
{
    // Known before anything is written: a folder at the target's name never takes the file.
    if (nameInfo(m_TargetPath).m_Kind == NameKind::Folder) {
        m_ErrorString = QStringLiteral("%1 is a folder.").arg(QDir::toNativeSeparators(m_TargetPath));
        return false;
    }
    // m_Created marks the temporary file as this object's own. When creation fails it stays false,
    // and the destructor leaves alone whatever stands at that name.
    m_Created = createNewFile(m_TemporaryPath, m_Private, p_Mode, m_File, m_ErrorString);
    return m_Created;
}

qint64 PackageFile::write(const QByteArray &p_Data)
{
    return writeAll(m_File, p_Data, m_ErrorString) ? p_Data.size() : -1;
}

bool PackageFile::flush()
{
    return flushAll(m_File, m_ErrorString);
}

bool PackageFile::commit()
{
    if (!m_Created) {
        m_ErrorString = QStringLiteral("The file was not written.");
        return false;
    }
    // Flushed separately before closing, because QFile::close() returns nothing and a full disk
    // would go unnoticed.
    if (!flush())
        return false;
    m_File.close();
    if (!renameFile(m_TemporaryPath, m_TargetPath, true, m_ErrorString))
        return false;
    // The temporary name is gone now, so the destructor has nothing to remove and a second
    // commit() fails.
    m_Created = false;
    return true;
}

QString PackageFile::errorString() const
{
    if (!m_ErrorString.isEmpty())
        return m_ErrorString;
    // Callers can write through device() without passing write(), so an error may be known only to
    // the QFile.
    return m_File.error() == QFileDevice::NoError ? QString() : m_File.errorString();
}

PackageCommit::PackageCommit(const QString &p_PackagePath, PackageFile &p_Package, PackageFile *p_Map)
    : m_PackagePath(p_PackagePath), m_MapPath(obfuscationMapPath(p_PackagePath)), m_Package(p_Package),
      m_pMap(p_Map)
{
}

void PackageCommit::setFault(std::function<QString(Step)> p_Fault)
{
    m_Fault = std::move(p_Fault);
}

QString PackageCommit::errorString() const
{
    return m_ErrorString;
}

QString PackageCommit::mapErrorString() const
{
    return m_MapErrorString;
}

bool PackageCommit::fails(Step p_Step, QString &p_Reason) const
{
    if (!m_Fault)
        return false;
    // An empty reason lets the step go on.
    p_Reason = m_Fault(p_Step);
    return !p_Reason.isEmpty();
}

bool PackageCommit::move(Step p_Step, const QString &p_From, const QString &p_To, QString &p_Reason) const
{
    // Aside, a name left by a killed run is stale; back in place, nothing is replaced.
    const bool aside = p_Step == Step::MoveEarlierPackage || p_Step == Step::MoveEarlierMap;
    // The fault is asked first, so an injected failure leaves both names untouched.
    return !fails(p_Step, p_Reason) && renameFile(p_From, p_To, aside, p_Reason);
}

bool PackageCommit::place(Step p_Step, PackageFile &p_File, QString &p_Reason) const
{
    if (fails(p_Step, p_Reason))
        return false;
    if (p_File.commit())
        return true;
    p_Reason = p_File.errorString();
    return false;
}

bool PackageCommit::commit()
{
    // Only %1 is filled here; %2 stays open for the reason of whichever step fails later.
    const QString mapProblem = QStringLiteral("The map of obfuscated names could not be written to %1: %2")
                                   .arg(QDir::toNativeSeparators(m_MapPath));
    QString reason;
    // Whole on the disk before anything of the earlier pair is touched: a full disk shows here.
    if (fails(Step::WritePackage, reason) || !m_Package.flush()) {
        m_ErrorString = reason.isEmpty() ? m_Package.errorString() : reason;
        return false;
    }
    if (m_pMap && (fails(Step::WriteMap, reason) || !m_pMap->flush())) {
        m_ErrorString = mapProblem.arg(reason.isEmpty() ? m_pMap->errorString() : reason);
        return false;
    }

    // Remembered before the move: with no package at the name, a later restore() must not bring
    // back a stale .earlier file as if this commit had moved it.
    const bool packageAside = taken(m_PackagePath);
    if (packageAside && !move(Step::MoveEarlierPackage, m_PackagePath, earlierPath(m_PackagePath), reason)) {
        m_ErrorString = QStringLiteral("The earlier package could not be replaced: %1").arg(reason);
        return false;
    }
    // Also without a new map: the map of an earlier package must not stay beside this one.
    const bool mapAside = taken(m_MapPath);
    if (mapAside && !move(Step::MoveEarlierMap, m_MapPath, earlierPath(m_MapPath), reason)) {
        m_ErrorString = QStringLiteral("The map of the earlier package, %1, could not be removed: %2")
                            .arg(QDir::toNativeSeparators(m_MapPath), reason);
        // The map never left its name, so only the package goes back.
        restore(packageAside, false);
        return false;
    }
    if (!place(Step::PlacePackage, m_Package, reason)) {
        m_ErrorString = reason;
        restore(packageAside, mapAside);
        return false;
    }
    if (m_pMap && !place(Step::PlaceMap, *m_pMap, reason)) {
        QString takeBackReason;
        // The new package must free its name first, because restore() renames without replacing.
        if (!fails(Step::TakeBackPackage, takeBackReason) && removeFile(m_PackagePath, takeBackReason)) {
            m_ErrorString = mapProblem.arg(reason);
            restore(packageAside, mapAside);
            return false;
        }
        // The new package cannot leave its name again: it stays, without a map.
        m_MapErrorString = mapProblem.arg(reason);
    }
    removeEarlier(packageAside, mapAside);
    return true;
}

bool PackageCommit::restore(bool p_PackageAside, bool p_MapAside)
{
    // The map first: until its package is back it stands beside no package.
    QString reason;
    // A map that cannot return does not stop the package from returning; its reason is dropped.
    if (p_MapAside)
        move(Step::RestoreEarlierMap, earlierPath(m_MapPath), m_MapPath, reason);
    if (p_PackageAside && !move(Step::RestoreEarlierPackage, earlierPath(m_PackagePath), m_PackagePath, reason)) {
        // Appended, so commit() has to set the main reason before it calls restore().
        m_ErrorString += QStringLiteral(" The earlier package could not be put back: %1 It is kept as %2.")
                             .arg(reason, QDir::toNativeSeparators(earlierPath(m_PackagePath)));
        return false;
    }
    return true;
}

void PackageCommit::removeEarlier(bool p_PackageAside, bool p_MapAside)
{
    // What cannot go now goes with the next run's leftovers.
    QString reason;
    if (fails(Step::RemoveEarlier, reason))
        return;
    if (p_PackageAside)
        removeFile(earlierPath(m_PackagePath), reason);
    if (p_MapAside)
        removeFile(earlierPath(m_MapPath), reason);
}

QStringList PackageCommit::recoverEarlier(const QString &p_PackagePath)
{
    const QString mapPath = obfuscationMapPath(p_PackagePath);
    const QString packageAside = earlierPath(p_PackagePath);
    const QString mapAside = earlierPath(mapPath);
    QStringList touched;
    QString reason;
    if (taken(packageAside)) {
        // A package at the name means the new one was placed before the kill, so the earlier one
        // is obsolete. Otherwise the earlier package returns first, and its map follows only if
        // that worked.
        if (taken(p_PackagePath)) {
            if (removeFile(packageAside, reason))
                touched << packageAside;
        } else if (renameFile(packageAside, p_PackagePath, false, reason)) {
            touched << p_PackagePath;
            if (taken(mapAside) && renameFile(mapAside, mapPath, false, reason))
                touched << mapPath;
        }
    }
    // A map aside whose package did not come back with it belongs to no package.
    if (taken(mapAside) && removeFile(mapAside, reason))
        touched << mapAside;
    return touched;
}
