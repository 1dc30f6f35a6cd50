#pragma once

#include "Platform.h"

// Background mode for the calling thread for as long as the object lives; with p_On false it does
// nothing. A thread the system refuses to lower goes on at its priority: the work gets done
// either way, only less politely. At the end the thread gets back what it had, or p_Normal when
// given: a thread that may have begun lowered (a pool thread started by a lowered one) must not
// keep that.
class BackgroundMode
{
public:
    BackgroundMode(Platform &p_Platform, bool p_On, const ThreadPriority *p_Normal = nullptr) : m_Platform(p_Platform)
    {
        quint32 error = 0;
        m_Begun = p_On && m_Platform.beginBackgroundMode(m_Saved, error);
        if (m_Begun && p_Normal)
            m_Saved = *p_Normal;
    }

    ~BackgroundMode()
    {
        quint32 error = 0;
        if (m_Begun)
            m_Platform.endBackgroundMode(m_Saved, error);
    }

    BackgroundMode(const BackgroundMode &) = delete;
    BackgroundMode &operator=(const BackgroundMode &) = delete;

private:
    Platform &m_Platform;
    ThreadPriority m_Saved = 0;
    bool m_Begun = false;
};
