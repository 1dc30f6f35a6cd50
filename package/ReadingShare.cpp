#include "ReadingShare.h"

#include "SharePacer.h"

#include <QThread>

ReadingShare::ReadingShare(Platform &p_Platform, bool p_On) : m_Platform(p_Platform), m_On(p_On)
{
    quint32 error = 0;
    m_Lowered = m_On && m_Platform.beginBackgroundMode(m_Saved, error);
    // A thread the system refuses to lower reads at its own priority; there is nothing to pace.
    m_On = m_Lowered;
}

ReadingShare::~ReadingShare()
{
    quint32 error = 0;
    if (m_Lowered)
        m_Platform.endBackgroundMode(m_Saved, error);
}

qint64 ReadingShare::pauseNs(qint64 p_WallNs, qint64 p_CpuNs)
{
    return qBound<qint64>(0, p_CpuNs * SharePacer::kShareDivisor - p_WallNs, SharePacer::kMaxPauseNs);
}

void ReadingShare::step(bool p_Busy)
{
    if (!m_On)
        return;
    quint32 error = 0;
    if (!m_Lowered) {
        // The block just read ran lifted: the pause brings the thread back to its share.
        qint64 cpu = 0;
        if (m_Timed && m_Platform.threadCpuTime(cpu)) {
            const qint64 pause = pauseNs(m_Wall.nsecsElapsed(), cpu - m_Cpu);
            if (pause > 0)
                QThread::usleep(static_cast<unsigned long>(pause / 1000));
        }
        if (!p_Busy) {
            ThreadPriority saved = 0;
            m_Lowered = m_Platform.beginBackgroundMode(saved, error);
            m_On = m_Lowered;
        }
    } else if (p_Busy) {
        m_Lowered = !m_Platform.endBackgroundMode(m_Saved, error);
    }
    m_Timed = !m_Lowered && m_Platform.threadCpuTime(m_Cpu);
    if (m_Timed)
        m_Wall.start();
}
