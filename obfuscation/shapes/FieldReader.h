#pragma once

#include "FieldTable.h"
#include "TextView.h"

#include <QString>
#include <QVector>

#include <cstring>

namespace FieldShapes
{
using namespace CharClass;

// How the value of a field ends.
enum class End : quint8 {
    Free,    // unquoted after '=': a blank, ';', '&', ',', ')', a quote, '<', '|'
    Line,    // the line's end; a name may be followed by more where it looks like a machine's
    Quote,   // the closing quote
    Element, // '<'
    Cell,    // the cell's end
    List,    // a parameter's list: ',' between, a blank after
    Machine, // a name that looks like a machine's or an account's, then a blank, ',', ';', ')' or ']'
};

// What reads a field's value: the text's units and classes, the table's names, a host's or user's
// name and a person's, each as its field ends; what is found goes to p_Values.
template <typename Unit>
class FieldReader
{
public:
    FieldReader(const TextView<Unit> &p_View, QVector<Value> &p_Values) : m_View(p_View), m_Values(p_Values) {}

protected:
    int unit(int p_At) const { return m_View.unit(p_At); }
    quint16 cls(int p_At) const { return m_View.classAt(p_At); }
    static bool oneOf(int p_Unit, const char *p_Units) { return p_Unit > 0 && p_Unit < 0x80 && std::strchr(p_Units, p_Unit); }
    bool blank(int p_At) const { return unit(p_At) == ' ' || unit(p_At) == '\t'; }
    bool nameChar(int p_At) const { return cls(p_At) & (kAlnum | kLabel); }
    bool spells(int p_At, const char *p_Lower) const
    {
        for (int i = 0; p_Lower[i]; ++i) {
            if (asciiLower(uint(unit(p_At + i))) != uchar(p_Lower[i]))
                return false;
        }
        return true;
    }

    // The row whose name [p_From, p_To) is (or ends, for kSuffix rows and, with p_LastWords, as its
    // last words), written in p_Form; -1 where none. p_pStart: where the matched name begins.
    int rowOf(int p_From, int p_To, quint16 p_Form, bool p_LastWords, int *p_pStart = nullptr) const
    {
        const int size = p_To - p_From;
        if (size <= 0 || size > kLongestName)
            return -1;
        const int last = int(asciiLower(uint(unit(p_To - 1))));
        if (last >= 0x80 || last < 0x20)
            return -1;
        const RowsByLast &byLast = rowsByLast();
        const QVector<int> &rows = byLast.m_Rows[last];
        if (rows.isEmpty())
            return -1;
        // Each row is compared from the end, where most differ at once; that the whole name is
        // printable ASCII is asked only of a match.
        for (const int r : rows) {
            const Row &row = kRows[r];
            if (!(row.m_Forms & p_Form))
                continue;
            const int n = byLast.m_Sizes[r];
            if (n > size)
                continue;
            int k = n;
            while (k > 0 && asciiLower(uint(unit(p_To - n + k - 1))) == uchar(row.m_Name[k - 1]))
                --k;
            if (k > 0)
                continue;
            bool match = n == size;
            if (!match) {
                const uint before = asciiLower(uint(unit(p_To - n - 1)));
                const bool wordBoundary = before == ' ';
                const bool boundary = wordBoundary || before == '-' || before == '_' || before == '.'
                                      || (unit(p_To - n) >= 'A' && unit(p_To - n) <= 'Z');
                // A column's name ends in a row's only inside one word: "Connecting to host" heads no column.
                match = (p_LastWords && wordBoundary)
                        || ((row.m_Forms & kSuffix) && boundary && !(wordBoundary && p_Form == kColumn));
            }
            if (match) {
                for (int i = p_From; i < p_To; ++i) {
                    if (unit(i) >= 0x80 || unit(i) < 0x20)
                        return -1;
                }
                if (p_pStart)
                    *p_pStart = p_To - n;
                return r;
            }
        }
        return -1;
    }

    // Where the name that ends at p_End begins: a name's characters, with single blanks between
    // words where p_Words.
    int nameStart(int p_End, bool p_Words) const
    {
        int start = p_End;
        while (start > 0 && p_End - start < kLongestName) {
            if (nameChar(start - 1))
                --start;
            else if (p_Words && unit(start - 1) == ' ' && start < p_End && nameChar(start - 2))
                --start;
            else
                break;
        }
        return start;
    }

    // Whether only blanks stand between the line's start and p_At, or "#0>" and the like (klist).
    bool firstOnLine(int p_At, int p_LineStart) const
    {
        int at = p_At;
        while (at > p_LineStart && blank(at - 1))
            --at;
        return at == p_LineStart || unit(at - 1) == '>';
    }

    void add(int p_Field, int p_From, int p_To, Holds p_Holds) { m_Values.append(Value{p_Field, p_From, p_To, p_Holds}); }

    // Where a host's or user's name from p_At ends.
    int nameEnd(int p_At, Holds p_Holds) const
    {
        int end = p_At;
        while (end - p_At < 64
               && (nameChar(end) || (p_Holds == Holds::User && (unit(end) == '.' || unit(end) == '\'') && nameChar(end + 1))))
            ++end;
        return end;
    }

    // Whether [p_From, p_To) can be a host's or user's name: a letter in it, three units or a digit;
    // no number, no run of hex digits and dashes (a MAC, a date).
    bool nameLike(int p_From, int p_To) const
    {
        if (p_To - p_From < 2)
            return false;
        bool letter = false;
        bool digit = false;
        bool hexOnly = true;
        for (int i = p_From; i < p_To; ++i) {
            const quint16 c = cls(i);
            letter = letter || (c & kLetter) || (unit(i) >= 0x80 && (c & kAlnum));
            digit = digit || (c & kDigit);
            hexOnly = hexOnly && ((c & kHex) || unit(i) == '-');
        }
        // Two letters are a word more often than a name ("?user=me"); with a digit, a machine's.
        if (!letter || (hexOnly && digit && p_To - p_From >= 8) || (p_To - p_From == 2 && !digit))
            return false;
        // A number written in hex ("0x3c5282aabbcc") or a SID ("S-1-5-18").
        return !spells(p_From, "s-1-") && !(spells(p_From, "0x") && (cls(p_From + 2) & kHex));
    }

    // Whether the name [p_From, p_To) looks like a machine's or an account's written by a program:
    // a digit in it, or capitals only ("WEB12", "APPSRV").
    bool machineLike(int p_From, int p_To) const
    {
        bool lower = false;
        for (int i = p_From; i < p_To; ++i) {
            if (cls(i) & kDigit)
                return true;
            lower = lower || (unit(i) >= 'a' && unit(i) <= 'z');
        }
        return !lower;
    }

    // A host's or user's name from p_At that ends as p_End says (p_Quote: the closing quote, p_CellEnd:
    // the cell's end); its field begins at p_Field. Returns where the value ends, or -1.
    int readName(int p_Field, int p_At, Holds p_Holds, End p_End, int p_Quote = 0, int p_CellEnd = -1)
    {
        int from = p_At;
        bool scheme = false;
        if (p_Holds == Holds::Host) {
            if (unit(from) == '\\' && unit(from + 1) == '\\') {
                from += 2;
            } else {
                int k = from;
                while (k - from < 12 && (cls(k) & kLetter))
                    ++k;
                if (k > from && unit(k) == ':' && unit(k + 1) == '/' && unit(k + 2) == '/') {
                    from = k + 3;
                    scheme = true;
                } else if (k > from && unit(k) == ':'
                           && (spells(from, "tcp:") || spells(from, "np:") || spells(from, "lpc:") || spells(from, "admin:"))) {
                    from = k + 1;
                }
            }
        }
        // ".\\svc_app": an account of the machine itself.
        if (p_Holds == Holds::User && unit(from) == '.' && unit(from + 1) == '\\')
            from += 2;
        int end = nameEnd(from, p_Holds);
        // "DOMAIN\\user": the user is the name after the backslash. Windows' virtual accounts
        // ("IIS APPPOOL\\DefaultAppPool", "NT SERVICE\\MSSQLSERVER") are named after a pool or
        // a service: nobody's.
        if (p_Holds == Holds::User && end > from && unit(end) == ' ' && nameChar(end + 1)) {
            const int second = nameEnd(end + 1, Holds::Host);
            if (unit(second) == '\\') {
                if (spells(from, "iis apppool\\") || spells(from, "nt service\\") || spells(from, "nt virtual machine\\"))
                    return -1;
                end = second;
            }
        }
        if (p_Holds == Holds::User && end > from && unit(end) == '\\' && nameChar(end + 1)) {
            from = end + 1;
            end = nameEnd(from, p_Holds);
        }
        if (!nameLike(from, end))
            return -1;
        const int next = unit(end);
        // A dotted name is a domain's host or an address: left to their own recognisers.
        if (next == '.' && (cls(end + 1) & kAlnum))
            return -1;
        bool ok = false;
        const bool host = p_Holds == Holds::Host;
        // "app03:8080", "web12:https", "tcp:db8,1433", "DB7\\SQL2019"; not an IPv6 address's groups.
        const bool port = host && next == ':' && (cls(end + 1) & kAlnum) && portFollows(end + 1);
        const bool extra = port || (host && (next == ',' || next == '\\')) || (!host && next == '@') || (scheme && next == '/');
        switch (p_End) {
        case End::Free:
            ok = next < 0x21 || oneOf(next, ";&,)\"'<>|/") || extra;
            break;
        case End::Quote:
            ok = next == p_Quote || extra;
            break;
        case End::Element:
            ok = next == '<' || extra;
            break;
        case End::Cell:
            ok = end == p_CellEnd || extra;
            break;
        case End::List:
            ok = next < 0x21 || next == ',' || next == ';' || next == '|' || next == ')' || next == '}' || next == '"'
                 || next == '\'' || port;
            break;
        case End::Machine:
            ok = machineLike(from, end) && (next < 0x21 || oneOf(next, ",;)]|\"'") || extra);
            break;
        case End::Line: {
            if (extra) {
                ok = true;
                break;
            }
            int k = end;
            while (blank(k))
                ++k;
            const int after = unit(k);
            ok = after < 0x20 || (k > end && (after == '@' || after == '(')) || machineLike(from, end);
            break;
        }
        }
        if (!ok)
            return -1;
        add(p_Field, from, end, p_Holds);
        return end;
    }

    // Whether a URL's "scheme://" begins at p_At.
    bool schemeAt(int p_At) const
    {
        int k = p_At;
        while (k - p_At < 12 && (cls(k) & kLetter))
            ++k;
        return k > p_At && spells(k, "://");
    }

    // After the ':' of "host:port": a port or a service's name, and no further ':' (an IPv6 address).
    bool portFollows(int p_At) const
    {
        int k = p_At;
        while (k - p_At < 32 && nameChar(k))
            ++k;
        return unit(k) != ':';
    }

    // A person's name (or one word, read as a name) from p_At that ends as p_End says.
    int readWords(int p_Field, int p_At, Holds p_Holds, End p_End, int p_Quote = 0, int p_CellEnd = -1)
    {
        int k = p_At;
        int words = 0;
        bool digit = false;
        int end = p_At;
        while (words < 5 && (cls(k) & kAlnum)) {
            while (nameChar(k) || ((unit(k) == '.' || unit(k) == '\'') && nameChar(k + 1))) {
                digit = digit || (cls(k) & kDigit);
                ++k;
            }
            // A '.' that ends an initial: "Jan A. Sorensen".
            if (unit(k) == '.' && unit(k + 1) == ' ')
                ++k;
            ++words;
            end = k;
            if (unit(k) == ' ' && (cls(k + 1) & kAlnum))
                ++k;
            else
                break;
        }
        // One word in a person's field is a program's or a service's name more often than a
        // person's ("DisplayName : Themes" of Get-Service); in a host's, it is the host.
        if (words <= 1)
            return p_Holds == Holds::User ? -1 : readName(p_Field, p_At, p_Holds, p_End, p_Quote, p_CellEnd);
        if (words > 4 || digit)
            return -1;
        int after = end;
        while (blank(after))
            ++after;
        const int next = unit(after);
        bool ok = false;
        switch (p_End) {
        case End::Free:
            ok = next < 0x20 || oneOf(next, ",);&+/\"'");
            break;
        case End::Quote:
            ok = unit(end) == p_Quote;
            break;
        case End::Element:
            ok = unit(end) == '<';
            break;
        case End::Cell:
            ok = after == p_CellEnd;
            break;
        case End::Line:
            ok = next < 0x20;
            break;
        case End::List:
        case End::Machine:
            ok = false;
            break;
        }
        if (!ok)
            return -1;
        add(p_Field, p_At, end, p_Holds);
        return end;
    }

    int readValue(int p_Row, int p_Field, int p_At, End p_End, int p_Quote = 0, int p_CellEnd = -1)
    {
        const Row &row = kRows[p_Row];
        if (row.m_Shape == Shape::Url && !schemeAt(p_At))
            return -1;
        if (row.m_Shape == Shape::Words)
            return readWords(p_Field, p_At, row.m_Holds, p_End, p_Quote, p_CellEnd);
        const int end = readName(p_Field, p_At, row.m_Holds, p_End, p_Quote, p_CellEnd);
        if (end >= 0 && row.m_Shape == Shape::Principal) {
            int k = end;
            while (blank(k))
                ++k;
            if (unit(k) != '@') {
                m_Values.removeLast();
                return -1;
            }
        }
        return end;
    }

    QString text(int p_From, int p_To) const
    {
        QString text(p_To - p_From, Qt::Uninitialized);
        for (int i = p_From; i < p_To; ++i)
            text[i - p_From] = QChar(ushort(unit(i)));
        return text;
    }

    const TextView<Unit> &m_View;
    QVector<Value> &m_Values;
};
} // namespace FieldShapes
