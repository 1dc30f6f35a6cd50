#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

#include <functional>

// Turns the bytes a step has packed into progress values between the value shown before the step
// and the step's own. The value only rises, stays below the step's own (which the step shows
// itself when it ends), and changes at most ten times a second: a folder of many small files must
// not flood the window with signals.
class ProgressPacer
{
public:
    static constexpr qint64 kMinIntervalMs = 100;

    // p_Show receives each new value.
    ProgressPacer(int p_From, int p_To, std::function<void(int p_Value)> p_Show);

    void update(quint64 p_Done, quint64 p_Total);

private:
    int m_From;
    int m_To;
    int m_Shown;
    std::function<void(int)> m_Show;
    QElapsedTimer m_SinceShown; // since the value before the step, then since the last one shown
};
