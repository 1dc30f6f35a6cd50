#pragma once

#include "Platform.h"

#include <QElapsedTimer>

// Background mode for the thread that reads the log folder, with the same guarantee as the
// deflate workers: on a machine whose cores are all busy it still gets about a twentieth of a
// core. Its own measure cannot tell: a read waits for the disk as long as a starved thread waits
// for a core. So it follows the workers, whose blocks are pure processor work: while a worker finds
// the machine leaves it almost nothing, the reading thread leaves background mode too and keeps
// to its share by pausing between blocks. The disk is then read no faster than the workers,
// held to their share, take the blocks.
class ReadingShare
{
public:
    // Begins background mode when p_On; the thread gets back what it had at the end.
    ReadingShare(Platform &p_Platform, bool p_On);
    ~ReadingShare();

    ReadingShare(const ReadingShare &) = delete;
    ReadingShare &operator=(const ReadingShare &) = delete;

    // Between two blocks: p_Busy tells whether the workers find the machine busy.
    void step(bool p_Busy);

    // The pause after a block that took p_WallNs and p_CpuNs outside background mode.
    static qint64 pauseNs(qint64 p_WallNs, qint64 p_CpuNs);

private:
    Platform &m_Platform;
    ThreadPriority m_Saved = 0;
    bool m_On = false;
    bool m_Lowered = false;
    QElapsedTimer m_Wall;
    qint64 m_Cpu = 0;
    bool m_Timed = false;
};
