#pragma once

#include "PackageLock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cstdio>

// A lock left behind the way a killed run leaves it: this test program is started again to take
// the lock, naming p_Leaves as the files its run may leave, and killed while it holds it. Its
// format and its process are then the real ones.
inline bool leaveLockOfKilledProcess(const QString &p_LockPath, const QStringList &p_Leaves = {})
{
    QProcess holder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMBRION_TEST_HOLD_LOCK"), p_LockPath);
    environment.insert(QStringLiteral("OMBRION_TEST_HOLD_LEAVES"), p_Leaves.join(QLatin1Char('/')));
    holder.setProcessEnvironment(environment);
    holder.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!holder.waitForStarted(30000) || !holder.waitForReadyRead(30000))
        return false;
    holder.kill();
    holder.waitForFinished(30000);
    return QFileInfo::exists(p_LockPath);
}

// First thing in a test's main: when started by leaveLockOfKilledProcess, takes the lock, says so
// and waits to be killed. Returns false for an ordinary test run.
inline bool holdLockWhenAsked(int &p_Argc, char **p_Argv)
{
    const QString lockPath = qEnvironmentVariable("OMBRION_TEST_HOLD_LOCK");
    if (lockPath.isEmpty())
        return false;
    QCoreApplication app(p_Argc, p_Argv);
    RunLock lock(lockPath);
    QString reason;
    const QString leaves = qEnvironmentVariable("OMBRION_TEST_HOLD_LEAVES");
    if (!lock.tryLock(leaves.split(QLatin1Char('/'), Qt::SkipEmptyParts), reason))
        return true;
    std::puts("held");
    std::fflush(stdout);
    QThread::sleep(600);
    return true;
}

// QTEST_GUILESS_MAIN, for a test that uses leaveLockOfKilledProcess.
#define OMBRION_TEST_MAIN_WITH_LOCK_HOLDER(TestObject)                                                                 \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        if (holdLockWhenAsked(argc, argv))                                                                             \
            return 0;                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
