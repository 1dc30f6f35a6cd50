#pragma once

#include "TextView.h"

#include <QtGlobal>

#include <array>

// What the residual check's passes read text with: ASCII folding, hex digits, the bytes of words,
// and the UTF-8 sequences of characters that are no part of a word. Internal to checks/.
namespace ResidualText
{
inline uint lower(uint p_Byte)
{
    return p_Byte - 'A' < 26u ? p_Byte + 32 : p_Byte;
}

inline int hexDigit(uint p_Byte)
{
    if (p_Byte - '0' < 10u)
        return int(p_Byte - '0');
    const uint l = lower(p_Byte);
    return l - 'a' < 6u ? int(l - 'a' + 10) : -1;
}

// The ASCII letters and digits.
constexpr std::array<bool, 256> wordBytes()
{
    std::array<bool, 256> bytes = {};
    for (int c = '0'; c <= '9'; ++c)
        bytes[size_t(c)] = true;
    for (int c = 'a'; c <= 'z'; ++c)
        bytes[size_t(c)] = bytes[size_t(c - 32)] = true;
    return bytes;
}
constexpr std::array<bool, 256> kWordBytes = wordBytes();

// A character that belongs to a word: beyond ASCII, letters and digits other than ideographs and
// kana, which touch an ASCII name without being part of it ("服务器fs01").
inline bool isWordUnit(uint p_Unit)
{
    return p_Unit >= 0x80 ? TextView<ushort>::isWordCode(p_Unit)
                          : p_Unit == '_' || (p_Unit - '0' < 10u) || (lower(p_Unit) - 'a' < 26u);
}

// The code point of the UTF-8 sequence that begins at p_At, with its size in p_pSize; -1 where none.
inline int utf8At(const uchar *p_Data, int p_At, int p_Size, int *p_pSize)
{
    const uint b0 = p_Data[p_At];
    const int size = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
    if (!size || p_At + size > p_Size)
        return -1;
    uint code = b0 & (0x7Fu >> size);
    for (int k = 1; k < size; ++k) {
        const uint b = p_Data[p_At + k];
        if ((b & 0xC0) != 0x80)
            return -1;
        code = code << 6 | (b & 0x3F);
    }
    static const uint kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[size] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return -1;
    *p_pSize = size;
    return int(code);
}

// The size of the UTF-8 sequence at p_At where it spells a character that is no part of a word
// (an ideograph, a no-break space, a quote), else 0.
inline int nonWordSequence(const uchar *p_Data, int p_At, int p_Size)
{
    int size = 0;
    const int code = utf8At(p_Data, p_At, p_Size, &size);
    return code >= 0 && !TextView<ushort>::isWordCode(uint(code)) ? size : 0;
}

// The same for the sequence that ends right before p_At.
inline int nonWordSequenceBefore(const uchar *p_Data, int p_At)
{
    for (int size = 2; size <= 4 && p_At - size >= 0; ++size) {
        int found = 0;
        if (utf8At(p_Data, p_At - size, p_At, &found) >= 0 && found == size)
            return nonWordSequence(p_Data, p_At - size, p_At);
    }
    return 0;
}
} // namespace ResidualText
