#pragma once

#include "CharClass.h"

#include <QChar>
#include <QVector>

// Read access to the text a scanner works on, with the character class of every position; outside
// the text a position has no class and no unit (-1). Unit is uchar for 8-bit text, ushort for UTF-16.
template <typename Unit>
struct TextView
{
    const Unit *m_pText = nullptr;
    int m_End = 0;
    const quint16 *m_pClasses = CharClass::kTable.m_Class;
    const QVector<ushort> *m_pNameFirstUnits = nullptr; // non-ASCII UTF-16 units a name may begin with

    Q_ALWAYS_INLINE int unit(int p_Pos) const { return uint(p_Pos) < uint(m_End) ? int(m_pText[p_Pos]) : -1; }

    Q_ALWAYS_INLINE quint16 classAt(int p_Pos) const
    {
        if (uint(p_Pos) >= uint(m_End))
            return 0;
        return fastClass(p_Pos);
    }

    // classAt() for 0 <= p_Pos < m_End.
    Q_ALWAYS_INLINE quint16 fastClass(int p_Pos) const
    {
        const uint u = m_pText[p_Pos];
        if constexpr (sizeof(Unit) == 1) {
            const quint16 cls = m_pClasses[u];
            return (cls & CharClass::kHigh) ? highClass(p_Pos, cls) : cls;
        } else {
            return u < 0x80 ? m_pClasses[u] : wideClass(p_Pos);
        }
    }

    // A byte of 0x80 or more in 8-bit text.
    Q_NEVER_INLINE quint16 highClass(int, quint16 p_Class) const
    {
        return quint16((p_Class & CharClass::kNameFirst) | CharClass::kWideWord);
    }

    Q_NEVER_INLINE quint16 wideClass(int p_Pos) const
    {
        const ushort u = ushort(m_pText[p_Pos]);
        uint code = u;
        if (QChar::isHighSurrogate(u)) {
            if (p_Pos + 1 >= m_End || !QChar::isLowSurrogate(m_pText[p_Pos + 1]))
                return 0;
            code = QChar::surrogateToUcs4(u, ushort(m_pText[p_Pos + 1]));
        } else if (QChar::isLowSurrogate(u)) {
            if (p_Pos == 0 || !QChar::isHighSurrogate(m_pText[p_Pos - 1]))
                return 0;
            code = QChar::surrogateToUcs4(ushort(m_pText[p_Pos - 1]), u);
        }
        quint16 cls = QChar::isLetter(code) ? CharClass::kWideWord : quint16(0);
        if (m_pNameFirstUnits && m_pNameFirstUnits->contains(u))
            cls |= CharClass::kNameFirst;
        return cls;
    }
};
