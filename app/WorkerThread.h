#pragma once

#include "SystemInfo.h"

#include <QSharedPointer>
#include <QThread>

// Runs the collector's collect() once, away from the window's thread.
class WorkerThread : public QThread
{
public:
    explicit WorkerThread(QSharedPointer<SystemInfo> p_SystemInfo);
    // Waits for the thread first: a QThread must never be destroyed while it runs.
    ~WorkerThread() override;

protected:
    void run() override;

private:
    QSharedPointer<SystemInfo> m_pSystemInfo;
};
