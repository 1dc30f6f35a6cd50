#include "TextEncoding.h"

namespace TextEncoding
{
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
            if (zeroHigh[order] * 10 >= pairs * 6 && zeroHigh[1 - order] * 20 <= pairs)
                return {order == 0 ? Kind::Utf16Le : Kind::Utf16Be, 0};
        }
    }
    // 8-bit text holds no zero bytes and few control characters.
    if (zeros > 0 || controls * 20 > size)
        return {Kind::Binary, 0};
    return {Kind::Bytes, 0};
}

Guess ofPart(const Guess &p_File, quint64 p_Offset)
{
    Guess part = p_File;
    if (p_Offset > 0)
        part.m_MarkSize = 0;
    return part;
}
} // namespace TextEncoding
