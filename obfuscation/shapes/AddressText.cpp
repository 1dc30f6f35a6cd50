/*
 * Turns binary addresses into text. The writers put characters straight into the caller's buffer
 * and return how many they wrote, with no terminating zero, so the buffer must have room for the
 * longest form. writeIpv6 hands a dotted tail to readBig32 and writeIpv4.
 */
#include "AddressText.h"

namespace AddressText
{
quint32 readBig32(const quint8 *p_Bytes)
{
    return quint32(p_Bytes[0]) << 24 | quint32(p_Bytes[1]) << 16 | quint32(p_Bytes[2]) << 8 | p_Bytes[3];
}

void writeBig32(quint8 *p_Bytes, quint32 p_Value)
{
    for (int i = 0; i < 4; ++i)
        p_Bytes[i] = quint8(p_Value >> (24 - 8 * i));
}

int writeIpv4(char *p_Out, quint32 p_Address, char p_Separator)
{
    char *p = p_Out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint part = (p_Address >> shift) & 0xFF;
        if (part >= 100)
            *p++ = char('0' + part / 100);
        // Tested on the whole part, so an inner zero stays: 105 gives '1', then 10 % 10 = '0',
        // then '5'.
        if (part >= 10)
            *p++ = char('0' + part / 10 % 10);
        *p++ = char('0' + part % 10);
        if (shift)
            *p++ = p_Separator;
    }
    return int(p - p_Out);
}

int writeMac(char *p_Out, quint64 p_Mac, char p_Separator, bool p_Upper)
{
    const char *digits = p_Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char *p = p_Out;
    // Starts at bit 40, so the top 16 bits of p_Mac are ignored.
    for (int shift = 40; shift >= 0; shift -= 8) {
        *p++ = digits[(p_Mac >> (shift + 4)) & 0xF];
        *p++ = digits[(p_Mac >> shift) & 0xF];
        if (shift && p_Separator)
            *p++ = p_Separator;
    }
    return int(p - p_Out);
}

// The longest run of two or more zero groups (the first of equal ones) is written "::".
int writeIpv6(char *p_Out, const quint8 *p_Address, bool p_DottedTail)
{
    // With a dotted tail the last two groups are outside the search, so "::" can't swallow part of
    // it.
    const int count = p_DottedTail ? 6 : 8;
    quint16 groups[8];
    for (int g = 0; g < 8; ++g)
        groups[g] = quint16(p_Address[2 * g] << 8 | p_Address[2 * g + 1]);
    int gapStart = -1;
    // Starting at 1 keeps a lone zero group from becoming "::".
    int gapSize = 1;
    for (int g = 0; g < count;) {
        if (groups[g]) {
            ++g;
            continue;
        }
        int end = g;
        while (end < count && !groups[end])
            ++end;
        if (end - g > gapSize) {
            gapStart = g;
            gapSize = end - g;
        }
        g = end;
    }
    char *p = p_Out;
    for (int g = 0; g < count; ++g) {
        if (g == gapStart) {
            *p++ = ':';
            *p++ = ':';
            // The loop's own ++g steps over the run's last group.
            g += gapSize - 1;
            continue;
        }
        // After "::" no further colon is due; g > 0 also keeps p[-1] inside the buffer.
        if (g > 0 && p[-1] != ':')
            *p++ = ':';
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int digit = (groups[g] >> shift) & 0xF;
            // The last digit is written even when zero, so group 0 gives "0" and 0x00a0 gives
            // "a0".
            if (leading && digit == 0 && shift)
                continue;
            leading = false;
            *p++ = "0123456789abcdef"[digit];
        }
    }
    if (p_DottedTail) {
        if (p[-1] != ':')
            *p++ = ':';
        p += writeIpv4(p, readBig32(p_Address + 12), '.');
    }
    return int(p - p_Out);
}
} // namespace AddressText
