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
    // For 8-bit text that is not UTF-8: bit b - 0x80 set when byte b is a letter or digit in the
    // code pages the text may be in.
    const quint64 *m_pHighWords = nullptr;

    // A letter or digit that belongs to a word: ideographs and kana are letters, but scripts that
    // write no blanks between words touch an ASCII name without being part of it ("服务器db7").
    static bool isWordCode(uint p_Code)
    {
        const bool unspaced = (p_Code >= 0x3040 && p_Code <= 0x30FF) || (p_Code >= 0x3400 && p_Code <= 0x4DBF)
                              || (p_Code >= 0x4E00 && p_Code <= 0x9FFF) || (p_Code >= 0xF900 && p_Code <= 0xFAFF)
                              || (p_Code >= 0xFF66 && p_Code <= 0xFF9F) || (p_Code >= 0x20000 && p_Code <= 0x3FFFF);
        return !unspaced && QChar::isLetterOrNumber(p_Code);
    }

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

    // A byte of 0x80 or more in 8-bit text belongs to a word when its character is a letter or a
    // digit: a byte-order mark, a no-break space, German and French quotes and Japanese
    // punctuation are not. The character is read as UTF-8 where the bytes around form a valid
    // sequence, else as a single byte of the code page.
    Q_NEVER_INLINE quint16 highClass(int p_Pos, quint16 p_Class) const
    {
        const quint16 first = p_Class & CharClass::kNameFirst;
        const uint code = utf8At(p_Pos);
        if (code != 0xFFFFFFFFu)
            return isWordCode(code) ? quint16(first | CharClass::kWideWord) : first;
        const uint b = uint(m_pText[p_Pos]) - 0x80;
        const bool word = m_pHighWords ? (m_pHighWords[b >> 6] >> (b & 63)) & 1 : true;
        return word ? quint16(first | CharClass::kWideWord) : first;
    }

    // The code point of the UTF-8 sequence that holds the byte at p_Pos, or 0xFFFFFFFF.
    uint utf8At(int p_Pos) const
    {
        int lead = p_Pos;
        while (lead > 0 && p_Pos - lead < 3 && (m_pText[lead] & 0xC0) == 0x80)
            --lead;
        const uint b0 = m_pText[lead];
        int size;
        uint code;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            size = 2;
            code = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            size = 3;
            code = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            size = 4;
            code = b0 & 0x07;
        } else {
            return 0xFFFFFFFFu;
        }
        if (p_Pos >= lead + size || lead + size > m_End)
            return 0xFFFFFFFFu;
        for (int i = 1; i < size; ++i) {
            const uint b = m_pText[lead + i];
            if ((b & 0xC0) != 0x80)
                return 0xFFFFFFFFu;
            code = code << 6 | (b & 0x3F);
        }
        static const uint kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[size] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return 0xFFFFFFFFu;
        return code;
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
        quint16 cls = isWordCode(code) ? CharClass::kWideWord : quint16(0);
        if (m_pNameFirstUnits && m_pNameFirstUnits->contains(u))
            cls |= CharClass::kNameFirst;
        return cls;
    }
};
