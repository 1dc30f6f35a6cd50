#include "TextEncoding.h"

#include <QString>

namespace TextEncoding
{
namespace
{
bool isAsciiText(uchar p_Byte)
{
    return (p_Byte >= 0x20 && p_Byte < 0x7F) || p_Byte == '\t' || p_Byte == '\n' || p_Byte == '\r';
}

// UTF-16 in one order: in each half of the text, at least one unit in sixteen with its zero byte
// where that order puts the high byte of U+0001..U+00FF, at most a quarter as many ASCII bytes
// beside a zero on the other side, no more units of two zero bytes (crash padding) and no more
// than a quarter as much markup written in 8 bits.
template <typename Half>
bool halvesReadAsUtf16(const Half (&p_Halves)[2], bool p_Little)
{
    bool any = false;
    for (const Half &half : p_Halves) {
        const qint64 own = p_Little ? half.m_Little : half.m_Big;
        const qint64 other = p_Little ? half.m_LittleAgainst : half.m_BigAgainst;
        if (half.m_Units == 0)
            continue;
        // ASCII markup in every part of the file, not a zero byte here and there.
        if (own * 16 < half.m_Units || other * 4 > own || half.m_Nul > own || half.m_EightBit * 4 > own)
            return false;
        any = true;
    }
    return any;
}
} // namespace

Guess guess(const QByteArray &p_Head)
{
    const int size = qMin(p_Head.size(), kSniffSize);
    const auto *bytes = reinterpret_cast<const uchar *>(p_Head.constData());
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return {Kind::Utf16Le, 2};
    if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return {Kind::Utf16Be, 2};
    // Without a mark, UTF-16 of mostly ASCII text has a zero in every other byte: on the odd
    // places little-endian, on the even ones big-endian.
    int pairs = 0;
    int zeroHigh[2] = {0, 0}; // [0]: zero odd byte, non-zero even byte; [1]: the other way round
    int zeros = 0;
    int controls = 0;
    for (int i = 0; i < size; ++i) {
        const uchar b = bytes[i];
        zeros += b == 0;
        controls += b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1B && b != 0;
    }
    int nulls = 0; // units of zero, which no text holds
    for (int i = 0; i + 1 < size; i += 2, ++pairs) {
        if (bytes[i] && !bytes[i + 1])
            ++zeroHigh[0];
        else if (!bytes[i] && bytes[i + 1])
            ++zeroHigh[1];
        else if (!bytes[i])
            ++nulls;
    }
    if (pairs >= 2 && nulls == 0) {
        for (int order = 0; order < 2; ++order) {
            if (zeroHigh[order] * 10 >= pairs * 6 && zeroHigh[1 - order] * 20 <= pairs
                && readsAsUtf16(p_Head.left(size), order == 0))
                return {order == 0 ? Kind::Utf16Le : Kind::Utf16Be, 0};
        }
    }
    // 8-bit text holds no zero bytes and few control characters.
    if (zeros > 0 || controls * 20 > size)
        return {Kind::Binary, 0};
    return {Kind::Bytes, 0};
}

Evidence::Evidence(qint64 p_TotalSize) : m_Total(p_TotalSize) {}

void Evidence::feed(const char *p_Data, qint64 p_Size)
{
    const qint64 units = m_Total / 2;
    for (qint64 i = 0; i < p_Size; ++i, ++m_Offset) {
        const uchar b = uchar(p_Data[i]);
        if (m_Offset < 3)
            m_Mark[m_Offset] = b;
        m_Zeros += b == 0;

        // UTF-16 units.
        if (m_Pending < 0) {
            m_Pending = b;
        } else {
            const uchar first = uchar(m_Pending);
            m_Pending = -1;
            Half &half = m_Halves[(m_Offset / 2) < units / 2 ? 0 : 1];
            half.m_Little += b == 0 && first != 0;
            half.m_Big += first == 0 && b != 0;
            half.m_LittleAgainst += first == 0 && isAsciiText(b);
            half.m_BigAgainst += b == 0 && isAsciiText(first);
            half.m_Nul += first == 0 && b == 0;
            ++half.m_Units;
        }

        // 8-bit markup: a '<' or '>' between bytes that are not zero.
        if (m_Before[0] >= 0 && m_Before[1] > 0 && b != 0 && (m_Before[0] == '<' || m_Before[0] == '>'))
            ++m_Halves[((m_Offset - 1) / 2) < units / 2 ? 0 : 1].m_EightBit;
        m_Before[1] = m_Before[0];
        m_Before[0] = b;

        // UTF-8, with the ranges of its second byte that rule out overlong forms and surrogates.
        if (!m_Utf8Valid)
            continue;
        if (m_Utf8Need == 0) {
            m_Utf8Lead = b;
            m_Utf8Seen = 0;
            if (b < 0x80)
                continue;
            if (b >= 0xC2 && b <= 0xDF)
                m_Utf8Need = 1;
            else if (b >= 0xE0 && b <= 0xEF)
                m_Utf8Need = 2;
            else if (b >= 0xF0 && b <= 0xF4)
                m_Utf8Need = 3;
            else
                m_Utf8Valid = false;
            continue;
        }
        uchar low = 0x80, high = 0xBF;
        if (m_Utf8Seen == 0) {
            if (m_Utf8Lead == 0xE0)
                low = 0xA0;
            else if (m_Utf8Lead == 0xED)
                high = 0x9F;
            else if (m_Utf8Lead == 0xF0)
                low = 0x90;
            else if (m_Utf8Lead == 0xF4)
                high = 0x8F;
        }
        if (b < low || b > high) {
            m_Utf8Valid = false;
            continue;
        }
        ++m_Utf8Seen;
        --m_Utf8Need;
    }
}

Decision Evidence::decision() const
{
    Decision decision;
    const qint64 seen = qMin<qint64>(m_Offset, 3);
    if (seen >= 3 && m_Mark[0] == 0xEF && m_Mark[1] == 0xBB && m_Mark[2] == 0xBF)
        return {Encoding::Utf8, 3, false, Encoding::Utf8};
    if (seen >= 2 && m_Mark[0] == 0xFF && m_Mark[1] == 0xFE)
        return {Encoding::Utf16Le, 2, false, Encoding::Utf16Le};
    if (seen >= 2 && m_Mark[0] == 0xFE && m_Mark[1] == 0xFF)
        return {Encoding::Utf16Be, 2, false, Encoding::Utf16Be};
    const Encoding eightBit = m_Utf8Valid && m_Utf8Need == 0 ? Encoding::Utf8 : Encoding::Ansi;
    const qint64 little = m_Halves[0].m_Little + m_Halves[1].m_Little;
    const qint64 big = m_Halves[0].m_Big + m_Halves[1].m_Big;
    const qint64 againstLittle = m_Halves[0].m_LittleAgainst + m_Halves[1].m_LittleAgainst;
    const qint64 againstBig = m_Halves[0].m_BigAgainst + m_Halves[1].m_BigAgainst;
    for (const bool isLittle : {true, false}) {
        if (!halvesReadAsUtf16(m_Halves, isLittle))
            continue;
        decision.m_Encoding = isLittle ? Encoding::Utf16Le : Encoding::Utf16Be;
        // Counter-evidence: units of the other order or of two zero bytes.
        decision.m_Weak = (isLittle ? againstLittle : againstBig) > 0 || m_Halves[0].m_Nul + m_Halves[1].m_Nul > 0
                          || m_Halves[0].m_EightBit + m_Halves[1].m_EightBit > 0;
        decision.m_Other = eightBit;
        return decision;
    }
    decision.m_Encoding = eightBit;
    // Zero bytes in 8-bit text: it may be UTF-16 that does not read as such throughout.
    decision.m_Weak = m_Zeros > 0;
    decision.m_Other = little >= big ? Encoding::Utf16Le : Encoding::Utf16Be;
    return decision;
}

Decision decide(const QByteArray &p_Data)
{
    Evidence evidence(p_Data.size());
    evidence.feed(p_Data.constData(), p_Data.size());
    return evidence.decision();
}

bool readsAsUtf16(const QByteArray &p_Head, bool p_Little)
{
    // Judged as a whole text of the head's own length.
    Evidence evidence(p_Head.size() & ~1);
    evidence.feed(p_Head.constData(), p_Head.size() & ~1);
    const Decision decision = evidence.decision();
    return decision.m_MarkSize == 0 && decision.m_Encoding == (p_Little ? Encoding::Utf16Le : Encoding::Utf16Be);
}

Guess ofPart(const Guess &p_File, quint64 p_Offset)
{
    Guess part = p_File;
    if (p_Offset > 0)
        part.m_MarkSize = 0;
    return part;
}

QByteArray utf16Bytes(const QString &p_Text, bool p_BigEndian)
{
    QByteArray bytes(p_Text.size() * 2, Qt::Uninitialized);
    char *p = bytes.data();
    const int low = p_BigEndian ? 1 : 0;
    for (const QChar c : p_Text) {
        p[low] = char(c.unicode() & 0xFF);
        p[1 - low] = char(c.unicode() >> 8);
        p += 2;
    }
    return bytes;
}
} // namespace TextEncoding
