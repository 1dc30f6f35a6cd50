#pragma once

// The scanner at '<', '$', '(', '_' and '#', which begin or end rare shapes; the prefilter lets only
// those through whose neighbours fit. Included by Scanner.h only.

template <typename Unit>
int Scanner<Unit>::rareTrigger(int p_At)
{
    const int u = m_View.unit(p_At);
    int done = -1;
    if (u == '<') {
        // "FS01<20>", "FS01           <00>"
        if (m_View.unit(p_At + 3) == '>')
            done = apply(Recognise::netbiosName(m_View, p_At));
    } else if (u == '_') {
        // "ip_172_20_14_7"
        if ((m_View.classAt(p_At - 1) & CharClass::kLetter) && (m_View.classAt(p_At + 1) & CharClass::kDigit)) {
            int start = p_At;
            while (start > m_Copied && (m_View.classAt(start - 1) & (CharClass::kLetter | CharClass::kDigit)))
                --start;
            done = apply(Recognise::dashedIpv4(m_View, start, p_At, '_'));
        }
        // A known name that begins with '_', where no word goes before.
        if (done <= p_At && (m_View.classAt(p_At) & CharClass::kNameFirst) && !(m_View.classAt(p_At - 1) & CharClass::kWord))
            done = atom(p_At);
    } else if (u == '$') {
        // "FS01$"
        if (m_View.classAt(p_At - 1) & CharClass::kLabel)
            done = apply(Recognise::computerAccount(m_View, p_At));
    } else if (u == '#') {
        // "KESTROVA&#92;jdoe", "&#92;&#92;fs01&#92;share"
        int size = 0;
        const int value = Recognise::escapeAt(m_View, p_At - 1, &size);
        if (value == '\\' || value == '/')
            done = escapedSeparator(p_At - 1, value, size);
    } else if ((m_View.classAt(p_At + 1) & CharClass::kDigit) && !(m_View.classAt(p_At - 1) & CharClass::kWord)
               && (m_View.unit(p_At + 2) == ')' || m_View.unit(p_At + 3) == ')')) {
        // "(3)db7(2)ad(0)": the name reaches to the end of its line at most, and a streamed text
        // waits here until that is in.
        if (!m_Final && !lineInBuffer(p_At))
            return stopAt(p_At);
        done = apply(Recognise::lengthPrefixedName(m_View, p_At));
    }
    return done > p_At ? done : p_At + 1;
}

template <typename Unit>
int Scanner<Unit>::paddedNameBefore(int p_Stop) const
{
    if (m_View.unit(p_Stop - 1) != ' ' || (p_Stop < m_End && m_View.unit(p_Stop) != '<'))
        return p_Stop;
    int end = p_Stop - 1;
    while (end > m_Copied && p_Stop - end < 14 && m_View.unit(end - 1) == ' ')
        --end;
    const int start = Recognise::netbiosNameStart(m_View, end, p_Stop - end);
    return start >= m_Copied ? start : p_Stop;
}
