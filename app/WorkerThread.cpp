/*
 * Runs one collection on its own thread and shares ownership of the collector meanwhile.
 */
#include "WorkerThread.h"

#include <utility>

WorkerThread::WorkerThread(QSharedPointer<SystemInfo> p_SystemInfo)
    : QThread(nullptr), m_pSystemInfo(std::move(p_SystemInfo))
{
}

WorkerThread::~WorkerThread()
{
    wait();
    m_pSystemInfo.reset();
}

void WorkerThread::run()
{
    m_pSystemInfo->collect();
}
