#pragma once

#include "Recognisers.h"

// Addresses in the further forms network gear and Windows' services write: a MAC in dotted groups of
// four (Cisco), an IPv6 address in reverse-DNS nibbles, and a lease line of the DHCP server's audit
// log. Pure functions, as in Recognisers.h.
namespace Recognise
{
using namespace CharClass;

// "3c52.82aa.bbcc": three groups of four hex digits joined by '.', not inside a longer dotted run
// (p_Start is where the first group begins; no letter, digit or '.' stands before it).
template <typename Unit>
Token dottedMac(const TextView<Unit> &p_View, int p_Start)
{
    Token token;
    quint64 value = 0;
    bool upper = false;
    bool lower = false;
    for (int group = 0; group < 3; ++group) {
        const int at = p_Start + 5 * group;
        for (int k = 0; k < 4; ++k) {
            if (!(p_View.classAt(at + k) & kHex))
                return token;
            const int u = p_View.unit(at + k);
            upper = upper || (u >= 'A' && u <= 'F');
            lower = lower || (u >= 'a' && u <= 'f');
            value = value << 4 | quint64(hexValue(uint(u)));
        }
        if (group < 2 && p_View.unit(at + 4) != '.')
            return token;
    }
    const int end = p_Start + 14;
    // Of one letter case, and with a letter: twelve digits alone ("2026.0102.0755") are a number
    // more often than a MAC, and the first stage passes them as a quiet run.
    if ((upper && lower) || !(upper || lower) || (p_View.classAt(end) & kWord)
        || (p_View.unit(end) == '.' && (p_View.classAt(end + 1) & kAlnum)))
        return token;
    token.m_Kind = Token::Mac;
    token.m_From = p_Start;
    token.m_To = token.m_End = end;
    token.m_Value = value;
    token.m_Upper = upper;
    token.m_Separator = '.';
    return token;
}

// "2.0.0.0.…(32 nibbles).0.d.f.ip6.arpa": an IPv6 address as reverse DNS writes it, its last nibble
// first. m_To ends before the dot of ".ip6.arpa", which stays.
template <typename Unit>
Token ip6ArpaName(const TextView<Unit> &p_View, int p_Start)
{
    Token token;
    bool upper = false;
    for (int i = 0; i < 32; ++i) {
        const int at = p_Start + 2 * i;
        if (!(p_View.classAt(at) & kHex) || p_View.unit(at + 1) != '.')
            return token;
        const int u = p_View.unit(at);
        upper = upper || (u >= 'A' && u <= 'F');
        const int nibble = hexValue(uint(u));
        // Nibble i is the low (even i) or high half of byte 15 - i / 2.
        token.m_Bytes[15 - i / 2] |= quint8(i % 2 ? nibble << 4 : nibble);
    }
    const int suffix = p_Start + 64;
    if (!spellsAt(p_View, suffix, "ip6.arpa") || (p_View.classAt(suffix + 8) & kWord))
        return token;
    token.m_Kind = Token::Ipv6;
    token.m_From = p_Start;
    token.m_To = token.m_End = suffix - 1;
    token.m_Upper = upper;
    token.m_Separator = '.';
    return token;
}

// A line of the DHCP server's audit log ("ID,Date,Time,Description,IP Address,Host Name,MAC
// Address,..."): "10,01/01/27,10:00:00,Assign,10.20.30.41,WKS043,3C5282AABBCE,,". p_From and p_To
// hold its IP address; p_pHost gets the host's short name (none where it is dotted or empty) and
// p_pMac the MAC column, the one place a MAC is written as twelve hex digits without separators
// that can be told from a hash or a number. False where the line is no such line.
template <typename Unit>
bool dhcpAuditLease(const TextView<Unit> &p_View, int p_From, int p_To, Token *p_pHost, Token *p_pMac)
{
    *p_pHost = Token();
    *p_pMac = Token();
    if (p_View.unit(p_From - 1) != ',' || p_View.unit(p_To) != ',')
        return false;
    // Back to the line's start: the ID, the date and the time, then the description.
    int commas = 0;
    int line = p_From - 1;
    for (; line > 0 && p_From - line < 256; --line) {
        const int u = p_View.unit(line - 1);
        if (u == '\n' || u == '\r')
            break;
        commas += u == ',' ? 1 : 0;
    }
    if (commas != 3 || !(line == 0 || p_View.unit(line - 1) == '\n' || p_View.unit(line - 1) == '\r'))
        return false;
    // "10,01/01/27,10:00:00,": two digits, a date of three parts, a time of three.
    const auto digitsThen = [&p_View](int p_At, int p_Separator) {
        return (p_View.classAt(p_At) & kDigit) && (p_View.classAt(p_At + 1) & kDigit) && p_View.unit(p_At + 2) == p_Separator;
    };
    if (!digitsThen(line, ',') || !digitsThen(line + 3, '/') || !digitsThen(line + 6, '/') || !digitsThen(line + 9, ',')
        || !digitsThen(line + 12, ':') || !digitsThen(line + 15, ':') || !digitsThen(line + 18, ','))
        return false;
    const int host = p_To + 1;
    int hostEnd = host;
    while (hostEnd - host < 64 && (p_View.classAt(hostEnd) & kLabel))
        ++hostEnd;
    if (p_View.unit(hostEnd) != ',')
        return false;
    if (hostEnd > host)
        *p_pHost = Token::found(Token::ShortHost, host, hostEnd);
    const int mac = hostEnd + 1;
    quint64 value = 0;
    bool upper = false;
    for (int k = 0; k < 12; ++k) {
        if (!(p_View.classAt(mac + k) & kHex))
            return true;
        upper = upper || (p_View.unit(mac + k) >= 'A' && p_View.unit(mac + k) <= 'F');
        value = value << 4 | quint64(hexValue(uint(p_View.unit(mac + k))));
    }
    if (p_View.unit(mac + 12) == ',' || p_View.unit(mac + 12) < 0x20) {
        *p_pMac = Token::found(Token::Mac, mac, mac + 12);
        p_pMac->m_Value = value;
        p_pMac->m_Upper = upper;
    }
    return true;
}
} // namespace Recognise
