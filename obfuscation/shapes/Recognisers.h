#pragma once

#include "TextView.h"

#include <QtGlobal>

// The recognisers: pure functions from a position in the text to what begins there, if anything,
// its value and where it ends. They read the text only; what happens to a value is the scanner's
// business. Each returns a token whose m_Kind is Token::None when nothing of its kind begins there.
struct Token
{
    enum Kind {
        None, Ipv4, DashedIpv4, Mac, Ipv6, Ipv6Literal, InterfaceId, DomainHost, DomainDn, ShortHost, User, Secret,
        MacInRun, LengthPrefixedName
    };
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
    int m_Domain = 0; // a domain host: which of the domains

    // A name found in [p_From, p_To); scanning goes on at p_End (p_To where it is left out).
    static Token found(Kind p_Kind, int p_From, int p_To, int p_End = -1)
    {
        Token token;
        token.m_Kind = p_Kind;
        token.m_From = p_From;
        token.m_To = p_To;
        token.m_End = p_End < 0 ? p_To : p_End;
        return token;
    }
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

// "dhcp-192-168-0-66", "ip-10-0-0-5", "ip_172_20_14_7": a run of letters and digits holding a
// letter, then four decimal octets joined by '-' (or p_Separator). Only the octets change.
template <typename Unit>
Token dashedIpv4(const TextView<Unit> &p_View, int p_Start, int p_End, char p_Separator = '-')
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
        if (p_View.unit(at) != p_Separator)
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
    if ((p_View.classAt(at) & kAlnum && p_View.unit(at) != '_') || (p_View.unit(at) == p_Separator && (p_View.classAt(at + 1) & kDigit)))
        return token;
    // A security identifier, "S-1-5-80-0", holds no address.
    if (p_End - p_Start == 1 && asciiLower(uint(p_View.unit(p_Start))) == 's' && !(p_View.classAt(p_Start - 1) & kWord))
        return token;
    token.m_Kind = Token::DashedIpv4;
    token.m_From = p_End + 1;
    token.m_To = token.m_End = at;
    token.m_Value = address;
    token.m_Separator = p_Separator;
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

// Whether the text from p_At spells p_Lower (ASCII, lower case) in any letter case.
template <typename Unit>
bool spellsAt(const TextView<Unit> &p_View, int p_At, const char *p_Lower)
{
    for (int i = 0; p_Lower[i]; ++i) {
        if (asciiLower(uint(p_View.unit(p_At + i))) != uchar(p_Lower[i]))
            return false;
    }
    return true;
}

// "fd12-3456-789a-1--25.ipv6-literal.net", "fe80--1s12.ipv6-literal.net": an IPv6 address spelled
// as a host name, '-' for ':' and 's' before a zone. The token's m_To ends the address, m_End the name.
template <typename Unit>
Token ipv6Literal(const TextView<Unit> &p_View, int p_Start)
{
    Token token;
    constexpr int kLongest = 39;
    int end = p_Start;
    while (end - p_Start <= kLongest && ((p_View.classAt(end) & kHex) || p_View.unit(end) == '-'))
        ++end;
    if (end - p_Start > kLongest)
        return token;
    int name = end;
    if (asciiLower(uint(p_View.unit(name))) == 's') {
        ++name;
        while (p_View.classAt(name) & kAlnum)
            ++name;
    }
    static const char kSuffix[] = ".ipv6-literal.net";
    const int after = name + int(sizeof kSuffix) - 1;
    if (!spellsAt(p_View, name, kSuffix) || (p_View.classAt(after) & kWord)
        || (p_View.unit(after) == '.' && (p_View.classAt(after + 1) & kAlnum)))
        return token;
    uchar colons[kLongest];
    for (int i = p_Start; i < end; ++i)
        colons[i - p_Start] = p_View.unit(i) == '-' ? uchar(':') : uchar(p_View.unit(i));
    TextView<uchar> spelled;
    spelled.m_pText = colons;
    spelled.m_End = end - p_Start;
    const Token address = ipv6(spelled, 0);
    if (address.m_Kind != Token::Ipv6 || address.m_To != spelled.m_End)
        return token;
    token = address;
    token.m_Kind = Token::Ipv6Literal;
    token.m_From = p_Start;
    token.m_To = end;
    token.m_End = after;
    return token;
}

// "3e52:82ff:feaa:bbcc": an interface id on its own, four groups of hex digits joined by ':' and
// not part of a longer address, that carries a MAC (EUI-64: its middle is ff:fe). m_Value is the MAC.
template <typename Unit>
Token interfaceId(const TextView<Unit> &p_View, int p_Start)
{
    Token token;
    if (p_View.unit(p_Start - 1) == ':' && continuesHexRun(p_View, p_Start - 1))
        return token;
    quint64 id = 0;
    int at = p_Start;
    for (int group = 0; group < 4; ++group) {
        if (group > 0 && p_View.unit(at++) != ':')
            return token;
        const int start = at;
        uint value = 0;
        for (; at - start < 5 && (p_View.classAt(at) & kHex); ++at)
            value = value << 4 | uint(hexValue(uint(p_View.unit(at))));
        if (at == start || at - start > 4)
            return token;
        id = id << 16 | value;
    }
    if ((p_View.classAt(at) & kAlnum) || (p_View.unit(at) == ':' && hexRunGoesOn(p_View, at))
        || ((id >> 24) & 0xFFFF) != 0xFFFE)
        return token;
    token.m_Kind = Token::InterfaceId;
    token.m_From = p_Start;
    token.m_To = token.m_End = at;
    token.m_Value = ((id >> 40) ^ 0x020000) << 24 | (id & 0xFFFFFF);
    return token;
}

// A run of at least seven groups of two hex digits joined by p_Separator, as DHCPv6 DUIDs and
// EUI-64 ids are written, from p_Start; returns the number of groups (0 when shorter) and its end.
template <typename Unit>
int pairRun(const TextView<Unit> &p_View, int p_Start, int p_Separator, quint8 *p_Bytes, int p_Max, int *p_pEnd)
{
    int count = 0;
    int at = p_Start;
    for (;;) {
        if (!(p_View.classAt(at) & kHex) || !(p_View.classAt(at + 1) & kHex) || (p_View.classAt(at + 2) & kAlnum))
            return 0;
        if (count < p_Max)
            p_Bytes[count] = quint8(hexValue(uint(p_View.unit(at))) << 4 | hexValue(uint(p_View.unit(at + 1))));
        ++count;
        at += 2;
        if (p_View.unit(at) != p_Separator || !(p_View.classAt(at + 1) & kHex))
            break;
        ++at;
    }
    *p_pEnd = at;
    return count >= 7 ? count : 0;
}


// The version rule, read backwards from p_Pos where a dotted number begins. The number is a
// version when a version word (ObfuscationPolicy::isVersionWord) stands directly before it: touching
// it ("v1.2.3.4"), or with blanks, quotes and at most one ':' or '=' between ("Version: 1.2.3.4",
// "\"Version\"=\"1.2.3.4\"", "\"agentVersion\":\"1.2.3.4\""), or as an XML tag ("<version>1.2.3.4").
// "Ver." counts as "ver". p_Begin is where the text that may be walked over begins; reaching it
// while blanks, quotes or a separator are all that was seen, p_AtBegin(separator still allowed)
// answers for the text before.
template <typename Unit, typename AtBegin>
bool versionWordBefore(const TextView<Unit> &p_View, int p_Pos, int p_Begin, bool p_SeparatorAllowed,
                       const AtBegin &p_AtBegin, bool (*p_IsVersionWord)(const char *, int, bool),
                       bool p_Attachable = true)
{
    const auto isWordAt = [&](int p_At) { return p_View.classAt(p_At) & kWord; };
    const auto wordEndingAt = [&](int p_End, bool p_Attached) {
        int start = p_End;
        while (start > 0 && isWordAt(start - 1) && p_End - start <= 64)
            --start;
        // Only the last letters of a long word matter ("...Version").
        const int from = qMax(start, p_End - 32);
        char word[32];
        for (int i = from; i < p_End; ++i)
            word[i - from] = char(p_View.unit(i) < 0x80 ? p_View.unit(i) : 0);
        return p_End > start && p_IsVersionWord(word, p_End - from, p_Attached);
    };
    if (p_Attachable && p_Pos > 0 && isWordAt(p_Pos - 1))
        return wordEndingAt(p_Pos, true);
    int end = p_Pos;
    for (;;) {
        while (end > p_Begin
               && ((p_View.classAt(end - 1) & kBlank) || p_View.unit(end - 1) == '"' || p_View.unit(end - 1) == '\''))
            --end;
        if (end == p_Begin)
            return p_AtBegin(p_SeparatorAllowed);
        const int u = p_View.unit(end - 1);
        if (!p_SeparatorAllowed || (u != ':' && u != '='))
            break;
        p_SeparatorAllowed = false;
        --end;
    }
    if (p_View.unit(end - 1) == '>' && p_SeparatorAllowed) {
        // <version>, <Version attr="...">: the tag's name decides.
        int open = end - 1;
        while (open > 0 && end - open < 128 && p_View.unit(open - 1) != '<' && p_View.unit(open - 1) != '>')
            --open;
        if (open == 0 || p_View.unit(open - 1) != '<')
            return false;
        int nameEnd = open;
        while (nameEnd < end - 1 && (isWordAt(nameEnd) || p_View.unit(nameEnd) == ':'))
            ++nameEnd;
        return nameEnd > open && wordEndingAt(nameEnd, false);
    }
    if (p_View.unit(end - 1) == '.' && end - 1 > 0 && isWordAt(end - 2)) {
        // "Ver. 2.3.0.117"
        int start = end - 1;
        while (start > 0 && isWordAt(start - 1))
            --start;
        if (end - start > 8)
            return false;
        char word[8];
        for (int i = start; i < end; ++i)
            word[i - start] = char(p_View.unit(i) < 0x80 ? p_View.unit(i) : 0);
        return p_IsVersionWord(word, end - start, false);
    }
    return wordEndingAt(end, false);
}
} // namespace Recognise
