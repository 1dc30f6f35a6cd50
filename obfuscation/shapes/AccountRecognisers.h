#pragma once

#include "NameRecognisers.h"

#include <QByteArray>
#include <QVector>

#include <cstring>

// The recognisers of accounts by their shape: mail addresses and principals ("<name>@<domain>"),
// and the values of fields that hold accounts ("User Id=", "<Data Name=\"TargetUserName\">").
// Pure functions, as in Recognisers.h.
namespace Recognise
{
using namespace CharClass;

// The character that the percent-escape at p_At stands for ("%2B" is '+'), or -1.
template <typename Unit>
int escapedAt(const TextView<Unit> &p_View, int p_At)
{
    if (p_View.unit(p_At) != '%' || !(p_View.classAt(p_At + 1) & kHex) || !(p_View.classAt(p_At + 2) & kHex))
        return -1;
    return hexValue(uint(p_View.unit(p_At + 1))) << 4 | hexValue(uint(p_View.unit(p_At + 2)));
}

// The character that an escape from p_At stands for, or -1, and its size in p_pSize: a
// percent-escape, once or twice ("%5C", "%255C"), or an XML character reference ("&#92;", "&#x5C;").
template <typename Unit>
int escapeAt(const TextView<Unit> &p_View, int p_At, int *p_pSize)
{
    int value = escapedAt(p_View, p_At);
    if (value == '%' && (p_View.classAt(p_At + 3) & kHex) && (p_View.classAt(p_At + 4) & kHex)) {
        *p_pSize = 5;
        return hexValue(uint(p_View.unit(p_At + 3))) << 4 | hexValue(uint(p_View.unit(p_At + 4)));
    }
    if (value >= 0) {
        *p_pSize = 3;
        return value;
    }
    if (p_View.unit(p_At) != '&' || p_View.unit(p_At + 1) != '#')
        return -1;
    const bool hex = (p_View.unit(p_At + 2) | 0x20) == 'x';
    int at = p_At + (hex ? 3 : 2);
    const int first = at;
    value = 0;
    for (; at - first < 6 && (p_View.classAt(at) & (hex ? kHex : kDigit)); ++at)
        value = value * (hex ? 16 : 10) + hexValue(uint(p_View.unit(at)));
    if (at == first || p_View.unit(at) != ';')
        return -1;
    *p_pSize = at + 1 - p_At;
    return value;
}

// The escape of escapeAt() that ends right before p_Pos, or -1.
template <typename Unit>
int escapeBefore(const TextView<Unit> &p_View, int p_Pos, int *p_pSize)
{
    for (const int size : {3, 5, 6, 7, 8, 9}) {
        int found = 0;
        const int value = escapeAt(p_View, p_Pos - size, &found);
        if (value >= 0 && found == size) {
            *p_pSize = size;
            return value;
        }
    }
    return -1;
}

// The host of a URL with a user part, "https://jdoe:pw@fs01/" (p_At is the '@'): a short name where
// a path, a port or the URL's end follows. Dotted names and addresses are left to their own
// recognisers.
template <typename Unit>
Token urlHost(const TextView<Unit> &p_View, int p_At);

// The character that the JSON escape "\\uXXXX" at p_At stands for ("\\u005C" is '\\'), or -1; a
// backslash that an odd number of backslashes precede is an escaped one itself.
template <typename Unit>
int jsonEscapedAt(const TextView<Unit> &p_View, int p_At)
{
    if (p_View.unit(p_At) != '\\' || (p_View.unit(p_At + 1) | 0x20) != 'u')
        return -1;
    int value = 0;
    for (int k = 2; k < 6; ++k) {
        if (!(p_View.classAt(p_At + k) & kHex))
            return -1;
        value = value << 4 | hexValue(uint(p_View.unit(p_At + k)));
    }
    int before = p_At;
    while (before > 0 && p_At - before < 64 && p_View.unit(before - 1) == '\\')
        --before;
    return (p_At - before) % 2 ? -1 : value;
}

// The local part of "<local>@..." whose '@' is at p_At: letters, digits, '.', '_', '-', '+' and
// '\'' ("j.doe+tag", "o'brien"), also percent-escaped in URL-encoded text ("j.doe%2Btag"), or a
// quoted one ("\"jdoe\""). Returns where it begins (p_At when there is none); p_pEnd is where it
// ends, before the closing quote.
template <typename Unit>
int localPart(const TextView<Unit> &p_View, int p_At, int *p_pEnd)
{
    *p_pEnd = p_At;
    if (p_View.unit(p_At - 1) == '"') {
        int open = p_At - 2;
        while (open >= 0 && p_At - open < 66 && p_View.unit(open) != '"' && p_View.unit(open) >= 0x20)
            --open;
        if (open < 0 || p_View.unit(open) != '"' || open == p_At - 2)
            return p_At;
        *p_pEnd = p_At - 1;
        return open + 1;
    }
    const auto inPart = [&](int p_Pos) {
        const int u = p_View.unit(p_Pos);
        return (p_View.classAt(p_Pos) & (kAlnum | kLabel)) || u == '.' || u == '+' || u == '\'';
    };
    const auto escapedInPart = [](int p_Char) {
        return p_Char == '+' || p_Char == '\'' || p_Char == '.' || p_Char == '-' || p_Char == '_';
    };
    int start = p_At;
    while (start > 0 && p_At - start < 128) {
        if (inPart(start - 1))
            --start;
        else if (start + 1 < p_At && escapedInPart(escapedAt(p_View, start - 1)))
            --start; // the '%' of "%2B", whose digits are behind already
        else
            break;
    }
    // After another escape its digits are no part of the name: "to%3Djdoe%40corp.example".
    if (escapedAt(p_View, start - 1) >= 0 && start + 2 <= p_At)
        start += 2;
    while (start < p_At && !(p_View.classAt(start) & kAlnum))
        ++start;
    return start;
}

// Where the user part of a URL ends at the '@' at p_At ("https://user:S3cret@host/"), or at the
// "%40" there in URL-encoded text ("https%3A%2F%2Fuser%3AS3cret%40host"): where it begins, right
// after "://" or "%3A%2F%2F", or -1 where it is none; p_pColon is where the ':' or "%3A" before
// its password begins, or -1, and p_pColonSize its size.
template <typename Unit>
int urlUserPart(const TextView<Unit> &p_View, int p_At, int *p_pColon, int *p_pColonSize)
{
    int colon = -1;
    int colonSize = 1;
    int at = p_At;
    while (at > 0 && p_At - at < 512) {
        const int u = p_View.unit(at - 1);
        const int escaped = escapedAt(p_View, at - 3);
        if (u <= 0x20 || u == '/' || u == '@' || u == '"' || escaped == '/')
            break;
        if (u == ':' || escaped == ':') {
            colonSize = u == ':' ? 1 : 3;
            colon = at - colonSize;
        }
        --at;
    }
    *p_pColon = colon;
    *p_pColonSize = colonSize;
    if ((p_View.unit(at - 1) != '/' || p_View.unit(at - 2) != '/' || p_View.unit(at - 3) != ':')
        && !spellsAt(p_View, at - 9, "%3a%2f%2f"))
        return -1;
    return at;
}

// Whether the text from p_At spells one of p_Lower's names (folded, ASCII); returns its size or 0.
template <typename Unit, typename Names>
int spellsOneOf(const TextView<Unit> &p_View, int p_At, const Names &p_Lower)
{
    for (const auto &name : p_Lower) {
        int i = 0;
        while (i < name.size() && asciiLower(uint(p_View.unit(p_At + i))) == uint(uchar(name.at(i))))
            ++i;
        if (i == name.size())
            return int(name.size());
    }
    return 0;
}

// "<name>@<domain>" where the domain is one of p_Domains (lower case) or a NetBIOS domain of
// p_Labels (folded), and ends there or before a file extension (p_At is the '@', or the "%40" that
// stands for it where p_AtSize is 3). In "<name>/<instance>@REALM" the user is the name before the
// slash.
template <typename Unit>
Token atDomain(const TextView<Unit> &p_View, int p_At, const QVector<QByteArray> &p_Domains,
               const QVector<QByteArray> &p_Labels, int p_AtSize = 1)
{
    Token token;
    int to;
    int start = localPart(p_View, p_At, &to);
    if (start == to)
        return token;
    const int domain = p_At + p_AtSize;
    int size = spellsOneOf(p_View, domain, p_Domains);
    if (!size)
        size = spellsOneOf(p_View, domain, p_Labels);
    if (!size)
        return token;
    int after = domain + size;
    if (p_View.unit(after) == '.') {
        int end = after + 1;
        while (end - after < 9 && (p_View.classAt(end) & kAlnum))
            ++end;
        if (fileExtensionBefore(p_View, after - 1, end) == after)
            after = end;
    }
    if ((p_View.classAt(after) & kWord) || (p_View.unit(after) == '.' && (p_View.classAt(after + 1) & kAlnum)))
        return token;
    if (p_View.unit(start - 1) == '/' && to == p_At) {
        // A principal with an instance: the name before the slash is the user, unless it is a
        // service class, which spnHost() tells.
        const int slash = start - 1;
        int first = slash;
        while (first > 0 && slash - first < 64 && (p_View.classAt(first - 1) & (kAlnum | kLabel)))
            --first;
        if (first == slash || (p_View.classAt(first - 1) & kWord))
            return token;
        start = first;
        to = slash;
    }
    token.m_Kind = Token::User;
    token.m_From = start;
    token.m_To = to;
    token.m_End = domain;
    return token;
}

// Where what the recognisers of the '@' at p_At may replace begins at the earliest: the local part,
// its opening quote, the name before "/<instance>", or a URL's user part.
template <typename Unit>
int atDomainStart(const TextView<Unit> &p_View, int p_At)
{
    int to;
    int start = localPart(p_View, p_At, &to);
    if (to < p_At) {
        --start; // the opening quote
    } else if (p_View.unit(start - 1) == '/') {
        --start;
        while (start > 0 && p_At - start < 192 && (p_View.classAt(start - 1) & (kAlnum | kLabel)))
            --start;
    }
    int colon;
    int colonSize;
    const int user = urlUserPart(p_View, p_At, &colon, &colonSize);
    return user >= 0 ? qMin(start, user) : start;
}

// A field's name of one or two words, lower case without '_', held without allocating: it is
// asked for at every '='.
struct LowerWord
{
    char m_Lower[48];
    int m_Size = 0;
    bool is(const char *p_Name) const
    {
        return std::strlen(p_Name) == size_t(m_Size) && std::memcmp(m_Lower, p_Name, size_t(m_Size)) == 0;
    }
};

// The word of letters and '_' that ends at p_End, lower case without '_', after what p_pWord holds;
// p_pStart is where it begins.
template <typename Unit>
void wordBefore(const TextView<Unit> &p_View, int p_End, int *p_pStart, LowerWord *p_pWord)
{
    int start = p_End;
    while (start > 0 && p_End - start < 24 && ((p_View.classAt(start - 1) & kLetter) || p_View.unit(start - 1) == '_'))
        --start;
    for (int i = start; i < p_End; ++i) {
        if (p_View.unit(i) != '_')
            p_pWord->m_Lower[p_pWord->m_Size++] = char(asciiLower(uint(p_View.unit(i))));
    }
    *p_pStart = start;
}

// "User Id=jdoe;", "Admins=jdoe;adoe": after a field whose name says it holds accounts (p_At is
// the '='), its value, or the first of a list separated by ';' or ','. The scanner goes on after
// each separator with accountListItem().
template <typename Unit>
bool isAccountField(const TextView<Unit> &p_View, int p_At)
{
    static const char *const kFields[] = {"userid", "uid", "user", "username", "login", "account", "accountname",
                                          "admins", "users", "members", "owner", "samaccountname"};
    // The field's name is its last word, or its last two ("User Id").
    int start;
    LowerWord last;
    wordBefore(p_View, p_At, &start, &last);
    if (last.m_Size == 0 || (p_View.classAt(start - 1) & kDigit))
        return false;
    LowerWord two;
    int first;
    if (p_View.unit(start - 1) == ' ') {
        wordBefore(p_View, start - 1, &first, &two);
        std::memcpy(two.m_Lower + two.m_Size, last.m_Lower, size_t(last.m_Size));
        two.m_Size += last.m_Size;
    }
    for (const char *name : kFields) {
        if (last.is(name) || two.is(name))
            return true;
    }
    return false;
}

// p_Item: p_At is the separator before the next value of a list.
template <typename Unit>
Token accountField(const TextView<Unit> &p_View, int p_At, bool p_Item)
{
    Token token;
    const int from = p_At + 1;
    if ((!p_Item && !isAccountField(p_View, p_At)) || p_View.unit(from) == '"')
        return token;
    const int end = accountNameEnd(p_View, from);
    const int next = p_View.unit(end);
    // ')' ends it in an LDAP filter: "(sAMAccountName=jdoe)".
    if (end == from || (p_View.classAt(end) & kWord)
        || !(next < 0x21 || next == ';' || next == ',' || next == '&' || next == ')'))
        return token;
    token.m_Kind = Token::User;
    token.m_From = from;
    token.m_To = end;
    token.m_End = next == ';' || next == ',' ? end + 1 : end;
    return token;
}

// "<Data Name=\"TargetUserName\">jdoe</Data>": the value of an event's account or workstation
// field (p_At is the '=' after Name).
template <typename Unit>
Token eventDataValue(const TextView<Unit> &p_View, int p_At)
{
    Token token;
    if (!spellsAt(p_View, p_At - 4, "name") || p_View.unit(p_At + 1) != '"')
        return token;
    static const struct
    {
        const char *m_Field;
        Token::Kind m_Kind;
    } kFields[] = {{"targetusername\">", Token::User},  {"subjectusername\">", Token::User},
                   {"workstationname\">", Token::ShortHost}, {"workstation\">", Token::ShortHost},
                   {"accountname\">", Token::User}};
    for (const auto &field : kFields) {
        if (!spellsAt(p_View, p_At + 2, field.m_Field))
            continue;
        const int from = p_At + 2 + int(qstrlen(field.m_Field));
        const int end = accountNameEnd(p_View, from);
        if (end == from || p_View.unit(end) != '<')
            return token;
        token.m_Kind = p_View.unit(end - 1) == '$' ? Token::ShortHost : field.m_Kind;
        token.m_From = from;
        token.m_To = token.m_End = end;
        return token;
    }
    return token;
}
// The value of a field named before the ':' at p_At, as JSON ("\"SamAccountName\":\"jdoe\"",
// "\"userName\": \"jdoe\"") and PowerShell's lists ("SamAccountName : jdoe") write it, and of
// systeminfo's "Registered Owner:" and "Registered Organization:", a person's and a company's
// name to the end of the line.
template <typename Unit>
Token namedValue(const TextView<Unit> &p_View, int p_At)
{
    Token token;
    int nameEnd = p_At;
    while (nameEnd > 0 && p_At - nameEnd < 16 && p_View.unit(nameEnd - 1) == ' ')
        --nameEnd;
    const bool quoted = p_View.unit(nameEnd - 1) == '"';
    if (quoted)
        --nameEnd;
    static const struct
    {
        const char *m_Field;
        bool m_Line; // the rest of the line, blanks and all
    } kFields[] = {{"samaccountname", false}, {"username", false}, {"userprincipalname", false},
                   {"registered owner", true}, {"registered organization", true}};
    for (const auto &field : kFields) {
        const int size = int(qstrlen(field.m_Field));
        const int start = nameEnd - size;
        if (!spellsAt(p_View, start, field.m_Field) || (p_View.classAt(start - 1) & kAlnum)
            || (quoted && p_View.unit(start - 1) != '"') || (field.m_Line && quoted))
            continue;
        int from = p_At + 1;
        while (p_View.classAt(from) & kBlank)
            ++from;
        const bool open = p_View.unit(from) == '"';
        if (open != quoted)
            return token;
        from += open ? 1 : 0;
        int end = from;
        if (field.m_Line) {
            while (p_View.unit(end) >= 0x20)
                ++end;
            while (end > from && p_View.unit(end - 1) == ' ')
                --end;
        } else {
            end = accountNameEnd(p_View, from);
            if (p_View.unit(end) == '@' && size == 17)
                return token; // a principal: its '@' tells the rest
        }
        bool named = false;
        for (int k = from; k < end; ++k)
            named = named || (p_View.classAt(k) & kAlnum);
        const int after = p_View.unit(end);
        if (!named || spellsAt(p_View, from, "n/a") || (open && after != '"') || (!open && after >= 0x21))
            return token;
        if (!field.m_Line && (spellsAt(p_View, from, "null") && end - from == 4))
            return token;
        return Token::found(Token::User, from, end);
    }
    return token;
}

// "Account Name:\t\tjsorensen", "User Name: jsorensen", "Workstation Name:\tFS01": the value of an
// account or workstation field in a Windows event's message text (p_At is the ':'). "-" stands for none; a name ending in
// '$' is a computer account, so a host.
template <typename Unit>
Token colonAccountField(const TextView<Unit> &p_View, int p_At)
{
    Token token = namedValue(p_View, p_At);
    if (token.m_Kind != Token::None)
        return token;
    static const struct
    {
        const char *m_Field;
        int m_Size;
        Token::Kind m_Kind;
    } kFields[] = {{"account name", 12, Token::User}, {"user name", 9, Token::User},
                   {"workstation name", 16, Token::ShortHost}};
    for (const auto &field : kFields) {
        const int start = p_At - field.m_Size;
        if (!spellsAt(p_View, start, field.m_Field) || (p_View.classAt(start - 1) & kAlnum))
            continue;
        int from = p_At + 1;
        while (p_View.classAt(from) & kBlank)
            ++from;
        const int end = accountNameEnd(p_View, from);
        const bool account = p_View.unit(end) == '$';
        const int after = account ? end + 1 : end;
        bool named = false;
        for (int k = from; k < end; ++k)
            named = named || (p_View.classAt(k) & kAlnum);
        if (!named || p_View.unit(after) >= 0x21)
            return token;
        token.m_Kind = account ? Token::ShortHost : field.m_Kind;
        token.m_From = from;
        token.m_To = end;
        token.m_End = after;
        return token;
    }
    return token;
}

// Whether the backslash at p_Separator (or the "%5C" that begins there) goes on a path rather
// than ending a domain's name: no name stands before it ("C:\x"), or one that follows another
// separator ("\\fs01\x", "%5C%5Cfs01%5Cx").
template <typename Unit>
bool continuesPath(const TextView<Unit> &p_View, int p_Separator)
{
    int first = p_Separator;
    while (first > 0 && p_Separator - first < 256
           && ((p_View.classAt(first - 1) & kLabel) || p_View.unit(first - 1) == '.'))
        --first;
    const int lead = p_View.unit(first - 1);
    const int escaped = escapedAt(p_View, first - 1);
    return first == p_Separator || lead == '\\' || lead == '/' || escaped == '\\' || escaped == '/';
}

// "FS01$", "sAMAccountName=DB7$", "FS01$@REALM", "OTHER\FS01$": a computer account on its own, a
// name of letters, digits, '-' and '_' before a '$' that no letter or digit follows (p_At is the
// '$'). Kept: a drive's share ("C$"), the well-known shares ("ADMIN$", "IPC$", "print$"), a share or
// folder in a path ("\\fs01\Profiles$", "C:\x$", also escaped), a word after '$', '.' or '/'
// ("$x$", "a.b$") and one before a letter ("Outer$Inner", "MSSQL$SQLEXPRESS").
template <typename Unit>
Token computerAccount(const TextView<Unit> &p_View, int p_At)
{
    Token token;
    constexpr int kLongest = 64;
    if (p_View.classAt(p_At + 1) & kAlnum)
        return token;
    int start = p_At;
    while (p_At - start <= kLongest && (p_View.classAt(start - 1) & kLabel))
        --start;
    quint16 beforeClass = p_View.classAt(start - 1);
    int before = p_View.unit(start - 1);
    int separator = start - 1;
    // After a percent-escape its digits are no part of the name: "OTHER%5CFS01$".
    const int escape = escapedAt(p_View, start - 1);
    if (escape >= 0 && p_At - start > 2) {
        before = escape;
        beforeClass = escape < 0x80 ? kTable.m_Class[escape] : kWideWord;
        start += 2;
    } else if (before == '\\' && p_View.unit(separator - 1) == '\\') {
        --separator; // escaped as JSON writes it: "OTHER\\\\FS01$"
    }
    while (start < p_At && p_View.unit(start) == '-') {
        before = '-';
        beforeClass = 0;
        ++start;
    }
    if (p_At - start < 2 || p_At - start > kLongest || (beforeClass & kWord) || before == '$' || before == '.'
        || before == '/' || (before == '\\' && continuesPath(p_View, separator)))
        return token;
    char word[kLongest];
    bool letter = false;
    for (int i = start; i < p_At; ++i) {
        word[i - start] = char(p_View.unit(i));
        letter = letter || (p_View.classAt(i) & kLetter);
    }
    if (!letter || ObfuscationPolicy::isWellKnownShare(word, p_At - start))
        return token;
    token.m_Kind = Token::ShortHost;
    token.m_From = start;
    token.m_To = p_At;
    token.m_End = p_At + 1;
    return token;
}

// "Password=S3cret;", "pwd=...", "client_secret=...": the value of a field whose name says it holds
// a credential (p_At is the '='), without its quotes.
template <typename Unit>
Token secretField(const TextView<Unit> &p_View, int p_At)
{
    Token token;
    static const char *const kFields[] = {"password", "pwd", "passwd", "pass", "secret", "clientsecret",
                                          "token", "accesstoken", "apikey", "sharedkey"};
    // The field's name, also quoted as registry exports write it ("\"Password\"=").
    const int nameEnd = p_View.unit(p_At - 1) == '"' ? p_At - 1 : p_At;
    int start;
    LowerWord field;
    wordBefore(p_View, nameEnd, &start, &field);
    bool known = false;
    for (const char *name : kFields)
        known = known || field.is(name);
    if (!known || (p_View.classAt(start - 1) & kAlnum) || (nameEnd < p_At && p_View.unit(start - 1) != '"'))
        return token;
    int from = p_At + 1;
    const int quote = p_View.unit(from) == '"' || p_View.unit(from) == '\'' ? p_View.unit(from++) : 0;
    int end = from;
    for (int u; end - from < 512 && (u = p_View.unit(end)) >= (quote ? 0x20 : 0x21); ++end) {
        if (quote ? u == quote : (u == ';' || u == '&' || u == ',' || u == '"' || u == '\''))
            break;
        // An authorization header that an unquoted value runs into ("pwd=x<junk>Proxy-Authorization:
        // Bearer ...") would lose its name to the value and keep its credential: the value takes the
        // rest of the line with it.
        if (!quote && u == ':' && end - from >= 13 && spellsAt(p_View, end - 13, "authorization")) {
            while (end - from < 4096 && p_View.unit(end) >= 0x20)
                ++end;
            break;
        }
    }
    if (end == from)
        return token;
    token.m_Kind = Token::Secret;
    token.m_From = from;
    token.m_To = token.m_End = end;
    return token;
}

// "Authorization: Basic dXNlcjpTM2NyZXQ=", "Proxy-Authorization: Bearer eyJ...", also as a JSON
// member ("authorization": "Bearer ..."): the credential of an HTTP authorization header (p_At is
// the ':'), to the end of its line or its quote. The scheme stays; a value without one goes whole.
template <typename Unit>
Token authorizationValue(const TextView<Unit> &p_View, int p_At)
{
    Token token;
    constexpr int kName = 13; // "authorization"
    const int nameEnd = p_View.unit(p_At - 1) == '"' ? p_At - 1 : p_At;
    if (!spellsAt(p_View, nameEnd - kName, "authorization") || (p_View.classAt(nameEnd - kName - 1) & kAlnum))
        return token;
    int from = p_At + 1;
    while (p_View.classAt(from) & kBlank)
        ++from;
    const int quote = p_View.unit(from) == '"' || p_View.unit(from) == '\'' ? p_View.unit(from++) : 0;
    int scheme = from;
    while (p_View.classAt(scheme) & kLetter)
        ++scheme;
    if (scheme > from && (p_View.classAt(scheme) & kBlank)) {
        from = scheme;
        while (p_View.classAt(from) & kBlank)
            ++from;
    }
    int end = from;
    for (int u; end - from < 4096 && (u = p_View.unit(end)) >= 0x20 && u != quote; ++end) {
    }
    while (end > from && (p_View.classAt(end - 1) & kBlank))
        --end;
    if (end == from)
        return token;
    token.m_Kind = Token::Secret;
    token.m_From = from;
    token.m_To = token.m_End = end;
    return token;
}

// "https://user:S3cret@host/": the password of a URL's user part (p_At is the '@', or the "%40"
// of URL-encoded text).
template <typename Unit>
Token urlPassword(const TextView<Unit> &p_View, int p_At)
{
    Token token;
    int colon;
    int colonSize;
    if (urlUserPart(p_View, p_At, &colon, &colonSize) < 0 || colon < 0 || colon + colonSize == p_At)
        return token;
    token.m_Kind = Token::Secret;
    token.m_From = colon + colonSize;
    token.m_To = p_At;
    token.m_End = p_At;
    return token;
}

// "https://jdoe@host/", "ftp://jdoe:pw@10.1.2.3/": the user of a URL's user part, up to its
// password (p_At is the '@', or the "%40" of URL-encoded text), whatever host follows.
template <typename Unit>
Token urlUser(const TextView<Unit> &p_View, int p_At)
{
    Token token;
    int colon;
    int colonSize;
    const int from = urlUserPart(p_View, p_At, &colon, &colonSize);
    const int to = colon >= 0 ? colon : p_At;
    bool named = false;
    for (int i = from; i >= 0 && i < to && !named; ++i)
        named = p_View.classAt(i) & kAlnum;
    if (!named)
        return token;
    token.m_Kind = Token::User;
    token.m_From = from;
    token.m_To = token.m_End = to;
    return token;
}
template <typename Unit>
Token urlHost(const TextView<Unit> &p_View, int p_At)
{
    Token token;
    int colon;
    int colonSize;
    if (urlUserPart(p_View, p_At, &colon, &colonSize) < 0)
        return token;
    const int from = p_At + 1;
    const int end = shortNameEnd(p_View, from);
    const int next = p_View.unit(end);
    if (end == from || !(next == '/' || next == ':' || next < 0x21 || next == '"' || next == '\'' || next == '?'))
        return token;
    return Token::found(Token::ShortHost, from, end);
}

// "DB7\\SQL2019", "FS01\\SQLEXPRESS": a SQL Server's host before its named instance (p_At is after
// the backslash), where no path or domain account can be meant.
template <typename Unit>
Token instanceHost(const TextView<Unit> &p_View, int p_At)
{
    Token token;
    // The instance names SQL Server's setup suggests: "SQLEXPRESS", "MSSQLSERVER", "SQL2019".
    if (!spellsAt(p_View, p_At, "sqlexpress") && !spellsAt(p_View, p_At, "mssqlserver")
        && !(spellsAt(p_View, p_At, "sql") && (p_View.classAt(p_At + 3) & kDigit)))
        return token;
    const int slash = p_At - 1;
    int start = slash;
    bool letter = false;
    for (quint16 cls; start > 0 && slash - start < 64 && ((cls = p_View.classAt(start - 1)) & kLabel); --start)
        letter = letter || (cls & kLetter);
    const int before = p_View.unit(start - 1);
    if (!letter || (p_View.classAt(start - 1) & kWord) || before == '\\' || before == '.' || before == ':' || before == '/'
        || before == '%')
        return token;
    int end = p_At;
    while (end - p_At < 64 && (p_View.classAt(end) & (kAlnum | kLabel)))
        ++end;
    if (p_View.unit(end) == '\\' || p_View.unit(end) == '.' || p_View.unit(end) == '$')
        return token; // a folder of a path, a computer account
    return Token::found(Token::ShortHost, start, slash);
}
} // namespace Recognise
