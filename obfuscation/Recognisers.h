#pragma once

#include "TextView.h"

#include <QtGlobal>

// The recognisers: pure functions from a position in the text to what begins there, if anything,
// its value and where it ends. They read the text only; what happens to a value is the scanner's
// business. Each returns a token whose m_Kind is Token::None when nothing of its kind begins there.
struct Token
{
    enum Kind { None, Ipv4, DashedIpv4, Mac, Ipv6, DomainHost };
    Kind m_Kind = None;
    int m_From = 0; // what the stand-in replaces
    int m_To = 0;
    int m_End = 0;  // where scanning goes on (after a zone, say)
    quint64 m_Value = 0;
    quint8 m_Bytes[16] = {};
    bool m_Plain = true;  // IPv4 without leading zeros
    bool m_Upper = false; // a MAC with upper-case hex digits
    char m_Separator = 0;
    int m_Dot = 0; // a domain host: where its domain begins, after the dot
};

namespace Recognise
{
using namespace CharClass;

// Four decimal parts of at most three digits, each up to 255, joined by '.', and no fifth part.
template <typename Unit>
bool parseDotted(const TextView<Unit> &p_View, int p_At, quint32 *p_pAddress, int *p_pEnd, bool *p_pPlain)
{
    quint32 address = 0;
    bool plain = true;
    int at = p_At;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (p_View.unit(at) != '.')
                return false;
            ++at;
        }
        const int start = at;
        uint number = 0;
        for (; p_View.classAt(at) & kDigit; ++at) {
            if (at - start == 3)
                return false;
            number = number * 10 + uint(p_View.unit(at) - '0');
        }
        if (at == start || number > 255)
            return false;
        plain = plain && (at - start == 1 || p_View.unit(start) != '0');
        address = address << 8 | number;
    }
    if (p_View.unit(at) == '.' && (p_View.classAt(at + 1) & kDigit))
        return false;
    *p_pAddress = address;
    *p_pEnd = at;
    *p_pPlain = plain;
    return true;
}

template <typename Unit>
Token ipv4(const TextView<Unit> &p_View, int p_Start)
{
    Token token;
    quint32 address;
    int end;
    bool plain;
    if (!parseDotted(p_View, p_Start, &address, &end, &plain))
        return token;
    token.m_Kind = Token::Ipv4;
    token.m_From = p_Start;
    token.m_To = token.m_End = end;
    token.m_Value = address;
    token.m_Plain = plain;
    return token;
}

// "dhcp-192-168-0-66", "ip-10-0-0-5": a run of letters and digits holding a letter, then four
// decimal octets joined by '-'. Only the octets change.
template <typename Unit>
Token dashedIpv4(const TextView<Unit> &p_View, int p_Start, int p_End)
{
    Token token;
    bool letter = false;
    for (int i = p_End; i > p_Start && (p_View.classAt(i - 1) & (kLetter | kDigit)); --i)
        letter = letter || (p_View.classAt(i - 1) & kLetter);
    if (!letter)
        return token;
    quint32 address = 0;
    int at = p_End;
    for (int part = 0; part < 4; ++part) {
        if (p_View.unit(at) != '-')
            return token;
        const int start = ++at;
        uint number = 0;
        for (; p_View.classAt(at) & kDigit; ++at) {
            if (at - start == 3)
                return token;
            number = number * 10 + uint(p_View.unit(at) - '0');
        }
        if (at == start || number > 255)
            return token;
        address = address << 8 | number;
    }
    if ((p_View.classAt(at) & kAlnum) || (p_View.unit(at) == '-' && (p_View.classAt(at + 1) & kDigit)))
        return token;
    token.m_Kind = Token::DashedIpv4;
    token.m_From = p_End + 1;
    token.m_To = token.m_End = at;
    token.m_Value = address;
    token.m_Separator = '-';
    return token;
}

// Whether the separator at p_Sep goes on from a group of hex digits (or another separator), as in
// "fe80::aa:bb:cc:dd:ee:ff". A group with other letters, as in "MAC:", does not count.
template <typename Unit>
bool continuesHexRun(const TextView<Unit> &p_View, int p_Sep)
{
    if (p_View.unit(p_Sep - 1) == p_View.unit(p_Sep))
        return true;
    int start = p_Sep;
    quint16 flags = 0;
    for (quint16 cls; (cls = p_View.classAt(start - 1)) & kAlnum; --start)
        flags |= cls;
    return start < p_Sep && !(flags & kNotHex);
}

template <typename Unit>
bool hexRunGoesOn(const TextView<Unit> &p_View, int p_Sep)
{
    if (p_View.unit(p_Sep + 1) == p_View.unit(p_Sep))
        return true;
    int end = p_Sep + 1;
    quint16 flags = 0;
    for (quint16 cls; (cls = p_View.classAt(end)) & kAlnum; ++end)
        flags |= cls;
    return end > p_Sep + 1 && !(flags & kNotHex);
}

// Six groups of two hex digits joined by one kind of separator, not part of a longer run.
template <typename Unit>
Token mac(const TextView<Unit> &p_View, int p_Start, int p_Separator)
{
    Token token;
    if (p_View.unit(p_Start - 1) == p_Separator && continuesHexRun(p_View, p_Start - 1))
        return token;
    quint64 value = 0;
    bool upper = false;
    for (int group = 0; group < 6; ++group) {
        const int at = p_Start + 3 * group;
        for (int k = 0; k < 2; ++k) {
            if (!(p_View.classAt(at + k) & kHex))
                return token;
            const int u = p_View.unit(at + k);
            upper = upper || (u >= 'A' && u <= 'F');
            value = value << 4 | quint64(hexValue(uint(u)));
        }
        if (group < 5 && p_View.unit(at + 2) != p_Separator)
            return token;
    }
    const int end = p_Start + 17;
    if ((p_View.classAt(end) & kAlnum) || (p_View.unit(end) == p_Separator && hexRunGoesOn(p_View, end)))
        return token;
    token.m_Kind = Token::Mac;
    token.m_From = p_Start;
    token.m_To = token.m_End = end;
    token.m_Value = value;
    token.m_Upper = upper;
    token.m_Separator = char(p_Separator);
    return token;
}

template <typename Unit>
Token ipv6(const TextView<Unit> &p_View, int p_Start)
{
    Token token;
    if (p_View.unit(p_Start - 1) == ':' && continuesHexRun(p_View, p_Start - 1))
        return token;
    quint16 groups[8];
    int count = 0;
    int gap = -1;
    int at = p_Start;
    if (p_View.unit(at) == ':') {
        gap = 0;
        at += 2;
    }
    for (;;) {
        int end = at;
        uint value = 0;
        for (; end - at < 5 && (p_View.classAt(end) & kHex); ++end)
            value = value << 4 | uint(hexValue(uint(p_View.unit(end))));
        if (end == at) {
            if (gap != count) // only just after "::" may the address end without a group
                return token;
            break;
        }
        if (end - at > 4)
            return token;
        if (p_View.unit(end) == '.' && (p_View.classAt(end + 1) & kDigit)) {
            quint32 v4;
            bool plain;
            // Six groups before it, or at most five and "::" ("12:34:56.789" is a time).
            if ((gap < 0 ? count != 6 : count > 5) || !parseDotted(p_View, at, &v4, &end, &plain))
                return token;
            groups[count++] = quint16(v4 >> 16);
            groups[count++] = quint16(v4);
            at = end;
            break;
        }
        if (count == 8)
            return token;
        groups[count++] = quint16(value);
        at = end;
        if (p_View.unit(at) == ':' && p_View.unit(at + 1) == ':') {
            if (gap >= 0)
                break;
            gap = count;
            at += 2;
            continue;
        }
        if (p_View.unit(at) == ':' && (p_View.classAt(at + 1) & kHex)) {
            ++at;
            continue;
        }
        break;
    }
    if (gap < 0 ? count != 8 : count > 7)
        return token;
    if ((p_View.classAt(at) & kAlnum)
        || (p_View.unit(at) == ':' && (p_View.unit(at + 1) == ':' || (p_View.classAt(at + 1) & kHex))))
        return token;
    // Without a single decimal digit, "Add::Bad" is a name in code rather than an address.
    bool digit = false;
    for (int i = p_Start; i < at && !digit; ++i)
        digit = p_View.classAt(i) & kDigit;
    if (!digit)
        return token;
    int end = at;
    if (p_View.unit(end) == '%' && (p_View.classAt(end + 1) & kLabel)) { // a zone, "%12" or "%eth0", stays
        ++end;
        while (p_View.classAt(end) & kLabel)
            ++end;
    }
    for (int g = 0; g < count; ++g) {
        const int slot = gap >= 0 && g >= gap ? 8 - (count - g) : g;
        token.m_Bytes[2 * slot] = quint8(groups[g] >> 8);
        token.m_Bytes[2 * slot + 1] = quint8(groups[g]);
    }
    token.m_Kind = Token::Ipv6;
    token.m_From = p_Start;
    token.m_To = at;
    token.m_End = end;
    return token;
}

// Labels of [A-Za-z0-9_-] joined by dots, ending in p_Domain (lower case): "db7.corp.example".
template <typename Unit>
Token domainHost(const TextView<Unit> &p_View, int p_Start, const QByteArray &p_Domain)
{
    Token token;
    if (p_View.unit(p_Start - 1) == '.' && (p_View.classAt(p_Start - 2) & kLabel))
        return token; // inside a dotted name that began earlier
    int end = p_Start;
    for (;;) {
        while (p_View.classAt(end) & kLabel)
            ++end;
        if (p_View.unit(end) == '.' && (p_View.classAt(end + 1) & kLabel)) {
            ++end;
            continue;
        }
        break;
    }
    const int dot = end - p_Domain.size() - 1;
    if (dot <= p_Start || p_View.unit(dot) != '.' || (p_View.classAt(end) & kWord))
        return token;
    for (int i = 0; i < p_Domain.size(); ++i) {
        if (asciiLower(uint(p_View.unit(dot + 1 + i))) != uchar(p_Domain.at(i)))
            return token;
    }
    token.m_Kind = Token::DomainHost;
    token.m_From = p_Start;
    token.m_To = token.m_End = end;
    token.m_Dot = dot;
    return token;
}

// The version rule, read backwards from p_Pos: any number of blanks, at most one ':' or '=' and
// blanks again, then a version word (see ObfuscationPolicy::isVersionWord). p_Begin is where the
// text that may be looked at begins; reaching it, p_AtBegin(separator still allowed) answers.
template <typename Unit, typename AtBegin>
bool versionWordBefore(const TextView<Unit> &p_View, int p_Pos, int p_Begin, bool p_SeparatorAllowed,
                       const AtBegin &p_AtBegin, bool (*p_IsVersionWord)(const char *, int, bool))
{
    int end = p_Pos;
    for (;;) {
        while (end > p_Begin && (p_View.classAt(end - 1) & kBlank))
            --end;
        if (end == p_Begin)
            return p_AtBegin(p_SeparatorAllowed);
        const int u = p_View.unit(end - 1);
        if (!p_SeparatorAllowed || (u != ':' && u != '='))
            break;
        p_SeparatorAllowed = false;
        --end;
    }
    int start = end;
    while (start > 0 && (p_View.classAt(start - 1) & kWord))
        --start;
    // Only the last letters of a long word matter ("...Version").
    const int from = qMax(start, end - 32);
    char word[32];
    for (int i = from; i < end; ++i)
        word[i - from] = char(p_View.unit(i) < 0x80 ? p_View.unit(i) : 0);
    return end > start && p_IsVersionWord(word, end - from, end == p_Pos);
}
} // namespace Recognise
