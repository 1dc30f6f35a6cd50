#pragma once

// The scanner's matching of the known names, in every spelling they take in 8-bit and UTF-16 text.
// Included by Scanner.h only.

template <typename Unit>
QString Scanner<Unit>::text(int p_From, int p_To) const
{
    if constexpr (sizeof(Unit) == 1) {
        const QByteArray bytes(reinterpret_cast<const char *>(m_View.m_pText + p_From), p_To - p_From);
        QTextCodec::ConverterState state;
        const QString utf8 = QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
        return state.invalidChars ? KnownNames::decodeEightBit(bytes) : utf8;
    } else {
        return QString(reinterpret_cast<const QChar *>(m_View.m_pText + p_From), p_To - p_From);
    }
}

template <typename Unit>
bool Scanner<Unit>::seen(const QVector<QByteArray> &p_Seen, int p_From, int p_To) const
{
    for (const QByteArray &spelling : p_Seen) {
        if (spelling.size() != p_To - p_From)
            continue;
        int i = 0;
        while (i < spelling.size() && uchar(spelling.at(i)) == m_View.m_pText[p_From + i])
            ++i;
        if (i == spelling.size())
            return true;
    }
    return false;
}

template <typename Unit>
bool Scanner<Unit>::seen(const QVector<QString> &p_Seen, int p_From, int p_To) const
{
    for (const QString &spelling : p_Seen) {
        if (spelling.size() == p_To - p_From
            && std::memcmp(spelling.utf16(), m_View.m_pText + p_From, sizeof(Unit) * size_t(p_To - p_From)) == 0)
            return true;
    }
    return false;
}

template <typename Unit>
template <typename Form>
int Scanner<Unit>::nameAt(int p_Start, const Form &p_Form) const
{
    const int size = p_Form.m_Lower.size();
    for (int k = 0; k < size; ++k) {
        const int at = p_Start + k;
        if (at >= m_End)
            return m_Final ? kNoMatch : kNeedMore;
        const uint u = m_View.m_pText[at];
        if constexpr (sizeof(Unit) == 1) {
            if (CharClass::asciiLower(u) != uchar(p_Form.m_Lower.at(k)) && u != uchar(p_Form.m_Upper.at(k)))
                return kNoMatch;
        } else {
            if (KnownNames::fold(u) != p_Form.m_Lower.at(k).unicode())
                return kNoMatch;
        }
    }
    const int end = p_Start + size;
    if (!m_Final
        && (end >= m_End
            || (sizeof(Unit) == 2 && QChar::isHighSurrogate(uint(m_View.m_pText[end])) && end + 1 >= m_End)))
        return kNeedMore;
    return (m_View.classAt(end) & CharClass::kWord) ? int(kNoMatch) : end;
}

template <typename Unit>
int Scanner<Unit>::names(int p_Start)
{
    if constexpr (sizeof(Unit) == 1) {
        // Where no name begins with the first two bytes, none matches (most words).
        if (p_Start + 1 < m_End && !m_Names.pairMayBeginName(m_View.m_pText[p_Start], m_View.m_pText[p_Start + 1]))
            return kNoMatch;
        quint32 head = 0;
        for (int k = 0; k < 3 && p_Start + k < m_End; ++k)
            head |= quint32(m_View.m_pText[p_Start + k] | 0x20) << (8 * k);
        // Read through const references: the forms are written only where a new spelling is seen.
        const QVector<int> &candidates = m_Names.m_FormsByFirst[m_View.m_pText[p_Start]];
        for (const int index : candidates) {
            const KnownNames::ByteForm &form = qAsConst(m_Names.m_ByteForms)[index];
            if (form.m_HeadExact && (head & form.m_HeadMask) != form.m_Head && p_Start + 3 <= m_End)
                continue;
            const int end = nameAt(p_Start, form);
            if (end == kNoMatch)
                continue;
            if (end == kNeedMore)
                return stopAt(p_Start);
            const int name = form.m_Name;
            if (!seen(form.m_Seen, p_Start, end)) {
                const QByteArray raw(reinterpret_cast<const char *>(m_View.m_pText + p_Start), end - p_Start);
                m_Table.listNamed(name, form.m_pCodec ? form.m_pCodec->toUnicode(raw) : QString::fromLatin1(raw));
                if (m_Table.keepsSpellings())
                    m_Names.m_ByteForms[index].m_Seen.append(raw); // last: form is no longer read
            }
            const QByteArray &standIn = m_Table.namedStandIn(name);
            replace(p_Start, end, standIn.constData(), standIn.size());
            return end;
        }
    } else {
        for (KnownNames::UnitForm &form : m_Names.m_UnitForms) {
            const int end = nameAt(p_Start, form);
            if (end == kNoMatch)
                continue;
            if (end == kNeedMore)
                return stopAt(p_Start);
            if (!seen(form.m_Seen, p_Start, end)) {
                const QString spelling(reinterpret_cast<const QChar *>(m_View.m_pText + p_Start), end - p_Start);
                if (m_Table.keepsSpellings())
                    form.m_Seen.append(spelling);
                m_Table.listNamed(form.m_Name, spelling);
            }
            const QByteArray &standIn = m_Table.namedStandIn(form.m_Name);
            replace(p_Start, end, standIn.constData(), standIn.size());
            return end;
        }
    }
    return kNoMatch;
}
