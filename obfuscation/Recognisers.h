#pragma once

#include "TextView.h"

#include <QtGlobal>

// The recognisers: pure functions from a position in the text to what begins there, if anything,
// its value and where it ends. They read the text only; what happens to a value is the scanner's
// business. Each returns a token whose m_Kind is Token::None when nothing of its kind begins there.
struct Token
{
    enum Kind { None, Ipv4, DashedIpv4, Mac, Ipv6, DomainHost, ShortHost, User, MacInRun };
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
    // A security identifier, "S-1-5-80-0", holds no address.
    if (p_End - p_Start == 1 && asciiLower(uint(p_View.unit(p_Start))) == 's' && !(p_View.classAt(p_Start - 1) & kWord))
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

// Labels of [A-Za-z0-9_-] joined by dots, ending in one of p_Domains (lower case, longest first):
// "db7.corp.example".
template <typename Unit>
Token domainHost(const TextView<Unit> &p_View, int p_Start, const QVector<QByteArray> &p_Domains)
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
    if (p_View.classAt(end) & kWord)
        return token;
    for (int d = 0; d < p_Domains.size(); ++d) {
        const QByteArray &domain = p_Domains.at(d);
        const int dot = end - domain.size() - 1;
        if (dot <= p_Start || p_View.unit(dot) != '.')
            continue;
        int i = 0;
        while (i < domain.size() && asciiLower(uint(p_View.unit(dot + 1 + i))) == uchar(domain.at(i)))
            ++i;
        if (i < domain.size())
            continue;
        token.m_Kind = Token::DomainHost;
        token.m_From = p_Start;
        token.m_To = token.m_End = end;
        token.m_Dot = dot;
        token.m_Domain = d;
        return token;
    }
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

// A name as accounts and computers are named: letters, digits, '.', '_', '-', not beginning or
// ending with '.'; returns where it ends.
template <typename Unit>
int accountNameEnd(const TextView<Unit> &p_View, int p_Start)
{
    int end = p_Start;
    while (end - p_Start < 256 && ((p_View.classAt(end) & (kAlnum | kLabel)) || p_View.unit(end) == '.'))
        ++end;
    while (end > p_Start && p_View.unit(end - 1) == '.')
        --end;
    return end;
}

// "\\DC02\share", "LOGONSERVER=\\DC02": a short host name after two backslashes (p_At is after
// them), or after four where backslashes are escaped (.reg files, JSON: "\\\\fs04\\logs").
// "C:\\dir" is an escaped path, no host. Dotted names and addresses are left to their own
// recognisers.
template <typename Unit>
Token uncHost(const TextView<Unit> &p_View, int p_At)
{
    Token token;
    int slashes = 2;
    while (slashes < 5 && p_View.unit(p_At - 1 - slashes) == '\\')
        ++slashes;
    const int before = p_At - 1 - slashes;
    if ((slashes != 2 && slashes != 4) || (p_View.classAt(before) & kWord) || !(p_View.classAt(p_At) & kAlnum))
        return token;
    if (p_View.unit(before) == ':' && (p_View.classAt(before - 1) & kLetter) && !(p_View.classAt(before - 2) & kWord))
        return token;
    int end = p_At;
    while (end - p_At < 64 && (p_View.classAt(end) & (kAlnum | kLabel)))
        ++end;
    if (p_View.unit(end) == '.' || (p_View.classAt(end) & kAlnum) || p_View.unit(end) == '$')
        return token;
    token.m_Kind = Token::ShortHost;
    token.m_From = p_At;
    token.m_To = token.m_End = end;
    return token;
}

// After a backslash (p_At is after it; p_Slashes 2 where it is escaped, as in JSON): the folder of
// a profile path ("C:\Users\<name>\", "C:\Documents and Settings\<name>\"), or the account of
// "<DOMAIN>\<name>" where DOMAIN is one of p_DomainLabels (folded). A name that ends in '$' is a
// computer's account.
template <typename Unit>
Token afterBackslash(const TextView<Unit> &p_View, int p_At, int p_Slashes, const QVector<QString> &p_DomainLabels)
{
    Token token;
    const int slash = p_At - p_Slashes;
    const auto endsWith = [&](const char *p_Lower) {
        const int size = int(qstrlen(p_Lower));
        const int before = p_View.unit(slash - size - 1);
        return slash >= size && spellsAt(p_View, slash - size, p_Lower) && (before == '\\' || before == '/');
    };
    if (endsWith("users") || endsWith("documents and settings")) {
        // A profile folder: up to the next backslash; a blank ends it unless a backslash follows first.
        int end = p_At;
        int blank = -1;
        for (; end - p_At < 128; ++end) {
            const int u = p_View.unit(end);
            if (u < 0x20 || u == '\\' || u == '/' || u == '"' || u == '<' || u == '>' || u == '|' || u == ':'
                || u == '*' || u == '?' || u == ',' || u == ';' || u == '\'')
                break;
            if (u == ' ' && blank < 0)
                blank = end;
        }
        if (p_View.unit(end) != '\\' && blank >= 0)
            end = blank;
        while (end > p_At && (p_View.unit(end - 1) == ' ' || p_View.unit(end - 1) == '.'))
            --end;
        if (end == p_At)
            return token;
        token.m_Kind = Token::User;
        token.m_From = p_At;
        token.m_To = token.m_End = end;
        return token;
    }
    // DOMAIN\name
    int start = slash;
    while (start > 0 && slash - start < 64 && (p_View.classAt(start - 1) & (kAlnum | kLabel)))
        --start;
    if (start == slash || (p_View.classAt(start - 1) & kWord) || p_View.unit(start - 1) == '.')
        return token;
    bool known = false;
    for (const QString &label : p_DomainLabels) {
        if (label.size() != slash - start)
            continue;
        int i = 0;
        while (i < label.size() && asciiLower(uint(p_View.unit(start + i))) == label.at(i).unicode())
            ++i;
        known = known || i == label.size();
    }
    if (!known)
        return token;
    const int end = accountNameEnd(p_View, p_At);
    if (end == p_At || (p_View.classAt(end) & kWord))
        return token;
    token.m_Kind = p_View.unit(end) == '$' ? Token::ShortHost : Token::User;
    token.m_From = p_At;
    token.m_To = token.m_End = end;
    return token;
}

// "<name>@<domain>" where the domain is one of p_Domains (lower case) and ends there (p_At is the '@').
template <typename Unit>
Token atDomain(const TextView<Unit> &p_View, int p_At, const QVector<QByteArray> &p_Domains)
{
    Token token;
    int start = p_At;
    while (start > 0 && p_At - start < 128 && ((p_View.classAt(start - 1) & (kAlnum | kLabel)) || p_View.unit(start - 1) == '.'))
        --start;
    while (start < p_At && p_View.unit(start) == '.')
        ++start;
    if (start == p_At)
        return token;
    for (const QByteArray &domain : p_Domains) {
        if (!spellsAt(p_View, p_At + 1, domain.constData()))
            continue;
        const int after = p_At + 1 + domain.size();
        if ((p_View.classAt(after) & kWord) || (p_View.unit(after) == '.' && (p_View.classAt(after + 1) & kAlnum)))
            continue;
        token.m_Kind = Token::User;
        token.m_From = start;
        token.m_To = p_At;
        token.m_End = p_At + 1;
        return token;
    }
    return token;
}

// "CN=<name>," (p_At is the '=') in a distinguished name that ends in p_DomainDn ("dc=corp,dc=example").
template <typename Unit>
Token commonName(const TextView<Unit> &p_View, int p_At, const QByteArray &p_DomainDn)
{
    Token token;
    if (p_DomainDn.isEmpty() || !spellsAt(p_View, p_At - 2, "cn") || (p_View.classAt(p_At - 3) & kWord))
        return token;
    int end = p_At + 1;
    while (end - p_At < 256 && p_View.unit(end) != ',' && p_View.unit(end) >= 0x20 && p_View.unit(end) != '"') {
        if (p_View.unit(end) == '\\')
            ++end; // an escaped character
        ++end;
    }
    if (end == p_At + 1 || p_View.unit(end) != ',')
        return token;
    // The rest of the name, to its end, holds the domain's DC= parts.
    int rest = end;
    while (rest - end < 1024 && p_View.unit(rest) >= 0x20 && p_View.unit(rest) != '"' && p_View.unit(rest) != '>')
        ++rest;
    bool found = false;
    for (int i = end; i + p_DomainDn.size() <= rest && !found; ++i)
        found = spellsAt(p_View, i, p_DomainDn.constData());
    if (!found)
        return token;
    token.m_Kind = Token::ShortHost;
    token.m_From = p_At + 1;
    token.m_To = token.m_End = end;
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
