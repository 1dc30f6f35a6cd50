#pragma once

#include "ObfuscationPolicy.h"
#include "Recognisers.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// The recognisers of names by their shape: hosts of a known domain, UNC hosts, profile folders,
// accounts, mail addresses and the parts of distinguished names. Pure functions, as in
// Recognisers.h.
namespace Recognise
{
using namespace CharClass;

// Where the file name extension that ends at p_End begins (its dot), after p_Start; -1 when the
// last label before p_End is no file extension.
template <typename Unit>
int fileExtensionBefore(const TextView<Unit> &p_View, int p_Start, int p_End)
{
    int dot = p_End - 1;
    while (dot > p_Start && p_End - dot <= 8 && p_View.unit(dot) != '.')
        --dot;
    if (dot <= p_Start || p_View.unit(dot) != '.')
        return -1;
    char word[8];
    for (int i = dot + 1; i < p_End; ++i)
        word[i - dot - 1] = char(p_View.unit(i));
    return ObfuscationPolicy::isFileExtension(word, p_End - dot - 1) ? dot : -1;
}

// Labels of [A-Za-z0-9_-] and letters beyond ASCII joined by dots, ending in one of p_Domains (lower case, longest first):
// "db7.corp.example".
template <typename Unit>
Token domainHost(const TextView<Unit> &p_View, int p_Start, const QVector<QByteArray> &p_Domains)
{
    Token token;
    if (p_View.unit(p_Start - 1) == '.' && (p_View.classAt(p_Start - 2) & kLabel))
        return token; // inside a dotted name that began earlier
    // Labels may hold letters beyond ASCII, as internationalised names do ("bücher.corp.example").
    const auto inLabel = [&p_View](int p_Pos) {
        const quint16 cls = p_View.classAt(p_Pos);
        return (cls & kLabel) || ((cls & kAlnum) && p_View.unit(p_Pos) >= 0x80);
    };
    // A byte that the ANSI page reads as a letter and an OEM page as something else ("BÜCHER" in
    // Windows-1252, a block in 437 and 850) is no word character for the scanner: the label goes
    // on over it, so that no part of the name stays.
    int from = p_Start;
    if constexpr (sizeof(Unit) == 1) {
        const auto ansiLetter = [&p_View](int p_Pos) {
            const int u = p_View.unit(p_Pos);
            return u >= 0x80 && !(p_View.classAt(p_Pos) & kAlnum)
                   && ((u >= 0xC0 && u != 0xD7 && u != 0xF7) || u == 0x8A || u == 0x8C || u == 0x8E || u == 0x9A
                       || u == 0x9C || u == 0x9E || u == 0x9F);
        };
        int start = p_Start;
        bool high = false;
        while (start > 0 && (ansiLetter(start - 1) || (high && inLabel(start - 1)))) {
            high = high || ansiLetter(start - 1);
            --start;
        }
        if (high && !(p_View.unit(start - 1) == '.' && (p_View.classAt(start - 2) & kLabel)))
            from = start;
    }
    int end = p_Start;
    for (;;) {
        while (inLabel(end))
            ++end;
        if (p_View.unit(end) == '.' && inLabel(end + 1)) {
            ++end;
            continue;
        }
        break;
    }
    if (p_View.classAt(end) & kWord)
        return token;
    // The name may end before file extensions: "db7.corp.example.log", ".log.gz", ".log.1", ".tar.gz".
    for (int extensions = 0; extensions < 5; ++extensions) {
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
            token.m_From = from;
            token.m_To = token.m_End = end;
            token.m_Dot = dot;
            token.m_Domain = d;
            return token;
        }
        const int dot = fileExtensionBefore(p_View, p_Start, end);
        if (dot < 0)
            break;
        end = dot;
    }
    return token;
}

// A name as accounts and computers are named: letters, digits, '.', '_', '-', not beginning or
// ending with '.'; returns where it ends.
// In 8-bit text that is no UTF-8, a byte beyond ASCII between two letters or digits belongs to the
// name: a code page read may call it a letter ("j\x94nsson" of the OEM code page 850), and a name
// cut there would leave its rest in clear.
template <typename Unit>
int accountNameEnd(const TextView<Unit> &p_View, int p_Start)
{
    const auto inside = [&p_View](int p_Pos) {
        return sizeof(Unit) == 1 && p_View.unit(p_Pos) >= 0x80 && (p_View.classAt(p_Pos - 1) & kAlnum)
               && (p_View.classAt(p_Pos + 1) & kAlnum) && p_View.utf8At(p_Pos) == 0xFFFFFFFFu;
    };
    int end = p_Start;
    while (end - p_Start < 256
           && ((p_View.classAt(end) & (kAlnum | kLabel)) || p_View.unit(end) == '.' || (end > p_Start && inside(end))))
        ++end;
    while (end > p_Start && p_View.unit(end - 1) == '.')
        --end;
    return end;
}

// A short host name from p_At, as after "\\\\": labels' characters up to something that is no
// part of a name; a dot only before a file extension ("\\\\fs01.log"). Dotted names and
// addresses are left to their own recognisers.
template <typename Unit>
Token shortHostAt(const TextView<Unit> &p_View, int p_At)
{
    Token token;
    int end = p_At;
    while (end - p_At < 64 && (p_View.classAt(end) & (kAlnum | kLabel)))
        ++end;
    if (p_View.unit(end) == '.') {
        int after = end + 1;
        while (after - end < 9 && (p_View.classAt(after) & kAlnum))
            ++after;
        if (fileExtensionBefore(p_View, end - 1, after) != end || (p_View.classAt(after) & kWord)
            || p_View.unit(after) == '.')
            return token;
    }
    if (end == p_At || (p_View.classAt(end) & kAlnum) || p_View.unit(end) == '$')
        return token;
    token.m_Kind = Token::ShortHost;
    token.m_From = p_At;
    token.m_To = token.m_End = end;
    return token;
}

// "//fs01/share", "file://fs01/x", "ldap://dc01:389/": a short host after two slashes (p_At is
// after them) where a path or a port follows it.
// Where a short host's name from p_At ends: labels' characters, 64 at most; p_At where they hold
// no letter.
template <typename Unit>
int shortNameEnd(const TextView<Unit> &p_View, int p_At)
{
    int end = p_At;
    bool letter = false;
    for (quint16 cls; end - p_At < 64 && ((cls = p_View.classAt(end)) & kLabel); ++end)
        letter = letter || (cls & kLetter);
    return letter ? end : p_At;
}

template <typename Unit>
Token slashHost(const TextView<Unit> &p_View, int p_At)
{
    Token token;
    const int before = p_View.unit(p_At - 3);
    if (p_View.unit(p_At - 2) != '/' || before == '/' || (before != ':' && (p_View.classAt(p_At - 3) & kWord)))
        return token;
    const int end = shortNameEnd(p_View, p_At);
    const bool letter = end > p_At;
    const int next = p_View.unit(end);
    if (!letter || !(next == '/' || (next == ':' && (p_View.classAt(end + 1) & kDigit))))
        return token;
    token.m_Kind = Token::ShortHost;
    token.m_From = p_At;
    token.m_To = token.m_End = end;
    return token;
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
    token = shortHostAt(p_View, p_At);
    // Where "\\" is one escaped backslash, a regular expression's class or an escaped character
    // follows ("^\\d{2}$", "\\s+", "\\p{L}", "\\n\\n"): no path goes on so, and a host of one letter
    // only before a path, whose separator is single after two backslashes, a pair after four.
    const int next = p_View.unit(token.m_To);
    const bool path = (next == '\\' && (slashes == 4) == (p_View.unit(token.m_To + 1) == '\\')) || next == '/';
    if (token.m_Kind != Token::None
        && ((token.m_To - token.m_From == 1 && !path) || next == '{' || next == '(' || next == '[' || next == '+'
            || next == '*' || next == '?' || next == '^' || next == '|' || next == '='))
        return Token();
    return token;
}

// "\\?\UNC\fs01\share", "\\.\UNC\db7\d", "\Device\Mup\fs01\share": the host after the
// prefixes by which Windows writes UNC paths in long and device form (p_At is after the backslash
// that ends the prefix).
template <typename Unit>
Token prefixedUncHost(const TextView<Unit> &p_View, int p_At)
{
    Token token;
    static const char *const kPrefixes[] = {"\\\\?\\unc", "\\\\.\\unc", "\\??\\unc", "\\device\\mup"};
    bool prefixed = false;
    for (const char *prefix : kPrefixes) {
        const int size = int(qstrlen(prefix));
        prefixed = prefixed || (p_At - 1 - size >= 0 && spellsAt(p_View, p_At - 1 - size, prefix));
    }
    if (!prefixed || !(p_View.classAt(p_At) & kAlnum))
        return token;
    return shortHostAt(p_View, p_At);
}

inline uint codeOf(QChar p_C)
{
    return p_C.unicode();
}

inline uint codeOf(char p_C)
{
    return uchar(p_C);
}

// Whether the separator at p_Slash ('\\' or '/', escaped as "\\\\" where p_Slashes is 2) ends
// "\\Users" or "\\Documents and Settings": a profile folder follows.
template <typename Unit>
bool profileFolderFollows(const TextView<Unit> &p_View, int p_Slash)
{
    // Both folders' names end in 's': most slashes are told here.
    if ((p_View.unit(p_Slash - 1) | 0x20) != 's')
        return false;
    // With forward slashes only after a drive, as Qt writes paths ("C:/Users/x/"): a URL's path
    // has its own "/users/<id>" ("/api/v2/users/me").
    const auto endsWith = [&](const char *p_Lower) {
        const int size = int(qstrlen(p_Lower));
        const int at = p_Slash - size - 1;
        const int before = p_View.unit(at);
        const bool drive = p_View.unit(at - 1) == ':' && (p_View.classAt(at - 2) & kLetter);
        return p_Slash >= size && spellsAt(p_View, p_Slash - size, p_Lower)
               && (before == '\\' || (before == '/' && (drive || p_View.unit(p_Slash) != '/')));
    };
    return endsWith("users") || endsWith("documents and settings");
}

// The folder of a profile path ("C:\Users\<name>\", "C:/Users/<name>/", "C:\Documents and
// Settings\<name>\"), p_At after the separator. It ends at the next separator; a blank ends it unless
// a separator, a quote or the line's end comes first ("C:\Users\Jan Sorensen"). The suffix Windows
// gives a second profile of the same name is no part of the user: "jsorensen.KESTROVA",
// "jsorensen.000", "jsorensen.KESTROVA.001", where the label is one of p_DomainLabels (folded) or
// written in capitals after a name with small letters; the scanner goes on at the suffix.
template <typename Unit>
Token profileFolder(const TextView<Unit> &p_View, int p_At, const QVector<QString> &p_DomainLabels)
{
    Token token;
    int end = p_At;
    int blank = -1;
    int blanks = 0;
    for (; end - p_At < 128; ++end) {
        const int u = p_View.unit(end);
        if (u < 0x20 || u == '\\' || u == '/' || u == '"' || u == '<' || u == '>' || u == '|' || u == ':' || u == '*'
            || u == '?' || u == ',' || u == ';' || u == '\'')
            break;
        if (u == ' ' && p_View.unit(end - 1) != ' ') {
            blank = blank < 0 ? end : blank;
            ++blanks;
        }
    }
    // At the line's end, two words are a name ("Jan Sorensen"); more are a sentence that goes on.
    const int stop = p_View.unit(end);
    const bool lineEnd = stop < 0x20 && end - p_At < 128 && blanks == 1;
    if (blank >= 0 && !(stop == '\\' || stop == '/' || stop == '"' || lineEnd))
        end = blank;
    while (end > p_At && (p_View.unit(end - 1) == ' ' || p_View.unit(end - 1) == '.'))
        --end;
    int user = end;
    if (user - p_At > 4 && p_View.unit(user - 4) == '.' && (p_View.classAt(user - 3) & p_View.classAt(user - 2)
                                                            & p_View.classAt(user - 1) & kDigit))
        user -= 4;
    int dot = user - 1;
    while (dot > p_At && (p_View.classAt(dot) & kLabel))
        --dot;
    if (dot > p_At && p_View.unit(dot) == '.' && user - dot > 2) {
        bool known = false;
        for (const QString &label : p_DomainLabels) {
            int i = 0;
            while (i < label.size() && dot + 1 + i < user && asciiLower(uint(p_View.unit(dot + 1 + i))) == codeOf(label.at(i)))
                ++i;
            known = known || (i == label.size() && dot + 1 + i == user);
        }
        bool capitals = true;
        bool small = false;
        for (int i = dot + 1; i < user; ++i)
            capitals = capitals && !(p_View.unit(i) >= 'a' && p_View.unit(i) <= 'z');
        for (int i = p_At; i < dot; ++i)
            small = small || (p_View.unit(i) >= 'a' && p_View.unit(i) <= 'z');
        if (known || (capitals && small))
            user = dot;
    }
    if (user == p_At)
        return token;
    token.m_Kind = Token::User;
    token.m_From = p_At;
    token.m_To = token.m_End = user;
    return token;
}

// The account of "<DOMAIN>\<name>" where DOMAIN is one of p_DomainLabels (folded) or one of the DNS
// domains p_Domains written whole, p_At after the backslash (p_Slashes 2 where it is escaped, as in
// JSON). A name that ends in '$' is a computer's account.
template <typename Unit>
Token domainAccount(const TextView<Unit> &p_View, int p_At, int p_Slashes, const QVector<QString> &p_DomainLabels,
                    const QVector<QByteArray> &p_Domains)
{
    Token token;
    const int slash = p_At - p_Slashes;
    int start = slash;
    while (start > 0 && slash - start < 64 && (p_View.classAt(start - 1) & (kAlnum | kLabel)))
        --start;
    if (start == slash)
        return token;
    // "corp.example\user": the DNS domain written whole before the account.
    int dotted = start;
    while (dotted > 0 && slash - dotted < 256
           && ((p_View.classAt(dotted - 1) & (kAlnum | kLabel)) || p_View.unit(dotted - 1) == '.'))
        --dotted;
    const auto spells = [&p_View, slash](int p_From, const auto &p_Name) {
        if (p_Name.size() != slash - p_From)
            return false;
        int i = 0;
        while (i < p_Name.size() && asciiLower(uint(p_View.unit(p_From + i))) == codeOf(p_Name.at(i)))
            ++i;
        return i == p_Name.size();
    };
    bool known = false;
    if (!(p_View.classAt(start - 1) & kWord) && p_View.unit(start - 1) != '.') {
        for (const QString &label : p_DomainLabels)
            known = known || spells(start, label);
    }
    if (!known && dotted < start && !(p_View.classAt(dotted - 1) & kWord)) {
        for (const QByteArray &domain : p_Domains)
            known = known || spells(dotted, domain);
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

// Whether the DC= parts p_Dn ("dc=corp,dc=example") begin at p_At, with or without blanks after
// each comma; returns where they end, or -1.
template <typename Unit>
int dnAt(const TextView<Unit> &p_View, int p_At, const QByteArray &p_Dn)
{
    int at = p_At;
    for (int i = 0; i < p_Dn.size(); ++i) {
        if (asciiLower(uint(p_View.unit(at))) != uchar(p_Dn.at(i)))
            return -1;
        ++at;
        if (p_Dn.at(i) == ',') {
            while (p_View.unit(at) == ' ')
                ++at;
        }
    }
    return at;
}

// The DC= parts of one of p_Dns (lower case, longest first) from p_At, with blanks after any of
// their commas: "DC=corp, DC=example", "DC=corp,DC=example, DC=x".
template <typename Unit>
Token domainDn(const TextView<Unit> &p_View, int p_At, const QVector<QByteArray> &p_Dns)
{
    Token token;
    if (p_View.classAt(p_At - 1) & kWord)
        return token;
    for (int d = 0; d < p_Dns.size(); ++d) {
        const int end = dnAt(p_View, p_At, p_Dns.at(d));
        if (end < 0 || (p_View.classAt(end) & kWord))
            continue;
        token.m_Kind = Token::DomainDn;
        token.m_From = p_At;
        token.m_To = token.m_End = end;
        token.m_Domain = d;
        return token;
    }
    return token;
}

// "CN=<name>," (p_At is the '=') in a distinguished name that ends in one of p_DomainDns
// ("dc=corp,dc=example"), with or without blanks after the commas; "(cn=<name>)" in an LDAP filter.
template <typename Unit>
Token commonName(const TextView<Unit> &p_View, int p_At, const QVector<QByteArray> &p_DomainDns)
{
    Token token;
    if (p_DomainDns.isEmpty() || !spellsAt(p_View, p_At - 2, "cn") || (p_View.classAt(p_At - 3) & kWord))
        return token;
    // In an LDAP filter, "(cn=FS01)", the name is the value.
    const bool filter = p_View.unit(p_At - 3) == '(';
    int end = p_At + 1;
    while (end - p_At < 256 && p_View.unit(end) != ',' && p_View.unit(end) >= 0x20 && p_View.unit(end) != '"'
           && !(filter && (p_View.unit(end) == ')' || p_View.unit(end) == '*'))) {
        if (p_View.unit(end) == '\\')
            ++end; // an escaped character
        ++end;
    }
    if (filter && end > p_At + 1 && p_View.unit(end) == ')')
        return Token::found(Token::ShortHost, p_At + 1, end);
    if (end == p_At + 1 || p_View.unit(end) != ',')
        return token;
    // The rest of the name, to its end, holds the domain's DC= parts.
    int rest = end;
    while (rest - end < 1024 && p_View.unit(rest) >= 0x20 && p_View.unit(rest) != '"' && p_View.unit(rest) != '>')
        ++rest;
    bool found = false;
    for (int i = end; i < rest && !found; ++i) {
        for (int d = 0; d < p_DomainDns.size() && !found; ++d)
            found = dnAt(p_View, i, p_DomainDns.at(d)) >= 0;
    }
    if (!found)
        return token;
    token.m_Kind = Token::ShortHost;
    token.m_From = p_At + 1;
    token.m_To = token.m_End = end;
    return token;
}

// "<service class>/<host>" (p_At is the '/'): the host of a service principal name, "cifs/FS01",
// "MSSQLSvc/DB7:1433", "HTTP/db7@REALM". Dotted names are left to their own recognisers.
template <typename Unit>
Token spnHost(const TextView<Unit> &p_View, int p_At)
{
    Token token;
    constexpr int kLongest = 24;
    int start = p_At;
    while (start > 0 && p_At - start <= kLongest && (p_View.classAt(start - 1) & kLabel))
        --start;
    if (start == p_At || p_At - start > kLongest || (p_View.classAt(start - 1) & kWord) || p_View.unit(start - 1) == '/')
        return token;
    char word[kLongest];
    for (int i = start; i < p_At; ++i)
        word[i - start] = char(p_View.unit(i));
    if (!ObfuscationPolicy::isServiceClass(word, p_At - start))
        return token;
    const int from = p_At + 1;
    int end = from;
    bool letter = false;
    for (quint16 cls; end - from < 64 && ((cls = p_View.classAt(end)) & kLabel); ++end)
        letter = letter || (cls & kLetter);
    if (!letter || p_View.unit(end) == '.' || (p_View.classAt(end) & kAlnum))
        return token;
    token.m_Kind = Token::ShortHost;
    token.m_From = from;
    token.m_To = token.m_End = end;
    return token;
}

// Where a NetBIOS name ends at p_End as Windows writes it, in capitals: letters, digits, '-' and
// '_', with p_Blanks blanks after it that pad it to 15 characters at most, as nbtstat pads its
// column. Returns where it begins, or -1 ("bitset<64>", "__MSBROWSE__.<01>" are none).
template <typename Unit>
int netbiosNameStart(const TextView<Unit> &p_View, int p_End, int p_Blanks)
{
    constexpr int kWidth = 15;
    int start = p_End;
    bool letter = false;
    for (quint16 cls; p_End - start + p_Blanks < kWidth && ((cls = p_View.classAt(start - 1)) & kLabel); --start) {
        const int u = p_View.unit(start - 1);
        if (u >= 'a' && u <= 'z')
            return -1;
        letter = letter || (cls & kLetter);
    }
    if (!letter || (p_View.classAt(start - 1) & kWord) || p_View.unit(start - 1) == '.')
        return -1;
    return start;
}

// "FS01<20>", "FS01           <00>" (nbtstat): a NetBIOS name before its suffix, two hex digits in
// angle brackets (p_At is the '<'). Which service the suffix names does not matter: the name is a
// host's, or a domain's that is no known one.
template <typename Unit>
Token netbiosName(const TextView<Unit> &p_View, int p_At)
{
    Token token;
    if (p_View.unit(p_At + 3) != '>' || !(p_View.classAt(p_At + 1) & kHex) || !(p_View.classAt(p_At + 2) & kHex))
        return token;
    int end = p_At;
    while (end > 0 && p_At - end < 14 && p_View.unit(end - 1) == ' ')
        --end;
    const int start = netbiosNameStart(p_View, end, p_At - end);
    if (start < 0)
        return token;
    token.m_Kind = Token::ShortHost;
    token.m_From = start;
    token.m_To = end;
    token.m_End = p_At + 4;
    return token;
}
// "(3)db7(2)ad(8)kestrova(7)example(0)": a name as the DNS server's debug log writes it, each label
// of letters, digits, '-' and '_' after its length in parentheses, ending in "(0)" (p_At is the
// first '('). m_To is after the "(0)".
template <typename Unit>
Token lengthPrefixedName(const TextView<Unit> &p_View, int p_At)
{
    Token token;
    if (p_View.classAt(p_At - 1) & kWord)
        return token; // a length inside a name, or a word's remark
    int at = p_At;
    for (int labels = 0;; ++labels) {
        if (p_View.unit(at) != '(' || !(p_View.classAt(at + 1) & kDigit))
            return token;
        int size = p_View.unit(at + 1) - '0';
        int close = at + 2;
        if (p_View.classAt(close) & kDigit)
            size = size * 10 + p_View.unit(close++) - '0';
        if (p_View.unit(close) != ')' || size > 63)
            return token;
        at = close + 1;
        if (size == 0) {
            if (labels == 0)
                return token;
            break;
        }
        for (int k = 0; k < size; ++k) {
            if (!(p_View.classAt(at + k) & kLabel))
                return token;
        }
        at += size;
        if (at - p_At > 1024)
            return token;
    }
    token.m_Kind = Token::LengthPrefixedName;
    token.m_From = p_At;
    token.m_To = token.m_End = at;
    return token;
}
} // namespace Recognise
