#pragma once

#include <QtGlobal>

// Keeps a background worker going on a machine whose cores are all busy. A block deflated at
// background priority there may get almost no processor time: on Windows a low thread runs only
// when the scheduler lifts a starved thread for a moment every few seconds. When a block got less
// than half the share below, the next blocks run at the thread's normal priority, each followed by
// a pause that brings the worker's time back to that share; every kProbeEvery such blocks one runs
// at background priority again, to see whether the machine has room by now.
class SharePacer
{
public:
    // The share of a core a worker keeps at least: about a twentieth.
    static constexpr qint64 kShareDivisor = 20;
    // Blocks shorter than this say too little about the machine.
    static constexpr qint64 kMinWallNs = 100 * 1000 * 1000;
    static constexpr int kProbeEvery = 32;
    static constexpr qint64 kMaxPauseNs = qint64(10) * 1000 * 1000 * 1000;

    struct Plan
    {
        bool m_Lifted = false; // at normal priority rather than background
        qint64 m_PauseNs = 0;  // to wait before the block
    };

    // The plan for the next block.
    Plan plan() const { return m_Plan; }

    // What the block run by plan() took, in wall and in processor time; the next plan follows.
    void record(qint64 p_WallNs, qint64 p_CpuNs)
    {
        if (!m_Plan.m_Lifted) {
            m_Plan.m_PauseNs = 0;
            m_Plan.m_Lifted = p_WallNs >= kMinWallNs && p_CpuNs * kShareDivisor * 2 < p_WallNs;
            m_LiftedBlocks = 0;
            return;
        }
        // A lifted block shares its core with the machine's own work; the pause after it keeps
        // the worker's time at its share.
        m_Plan.m_PauseNs = qBound<qint64>(0, p_CpuNs * kShareDivisor - p_WallNs, kMaxPauseNs);
        m_Plan.m_Lifted = ++m_LiftedBlocks < kProbeEvery;
    }

private:
    Plan m_Plan;
    int m_LiftedBlocks = 0;
};
