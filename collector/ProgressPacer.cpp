/*
 * Scales a step's byte counts to bar values and drops those that come too early or do not rise.
 */
#include "ProgressPacer.h"

#include <algorithm>
#include <utility>

ProgressPacer::ProgressPacer(int p_From, int p_To, std::function<void(int)> p_Show)
    : m_From(p_From), m_To(p_To), m_Shown(p_From), m_Show(std::move(p_Show))
{
    m_SinceShown.start();
}

void ProgressPacer::update(quint64 p_Done, quint64 p_Total)
{
    // A gap below 2 leaves no value strictly between the ends.
    if (p_Total == 0 || m_To - m_From < 2)
        return;
    // From 70 to 80, half done shows 75 and all done 79.
    const quint64 done = std::min(p_Done, p_Total);
    // Long double keeps the product exact enough for any size a disk holds.
    const int value = std::min(m_To - 1, m_From + int((long double)(m_To - m_From) * done / p_Total));
    if (value <= m_Shown || m_SinceShown.elapsed() < kMinIntervalMs)
        return;
    m_Shown = value;
    m_SinceShown.restart();
    m_Show(value);
}
