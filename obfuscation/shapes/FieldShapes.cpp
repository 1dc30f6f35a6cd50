#include "FieldShapes.h"

#include "ByteFinder.h"

#include <cstring>

namespace FieldShapes
{
namespace
{
using namespace CharClass;

// How a field's name and its value are written.
enum Form : quint16 {
    kEquals = 1 << 0,     // name=value, up to a blank, ';', '&', ',', ')' or a quote ("Data Source=DB7;"),
                          // also with blanks around '=' ("Server = db7")
    kQuoted = 1 << 1,     // name="value" or name='value' (an attribute, CMTrace's context="...")
    kColon = 1 << 2,      // name: value, the name first on its line (event text, HTTP headers, klist)
    kListColon = 1 << 3,  // name   : value, the name first on its line (PowerShell's Format-List)
    kJson = 1 << 4,       // "name":"value", "name": "value"; "name"="value" (a registry export)
    kElement = 1 << 5,    // <name>value</name>
    kNamedBy = 1 << 6,    // <Data Name="name">value</Data>, <add key="name" value="value" />
    kParameter = 1 << 7,  // -name value, -name a,b (a command's parameter)
    kSwitch = 1 << 8,     // /name:value (a command's switch)
    kPadded = 1 << 9,     // name, two or more blanks, value: the name first on its line (net user)
    kLdif = 1 << 10,      // name: value at a line's start of an LDIF export
    kColumn = 1 << 11,    // a column that a header line names (W3C "#Fields:", a CSV header)
    kSuffix = 1 << 12,    // also the end of a longer name after a capital, '-', '_', '.' or a blank
                          // ("SmtpHost", "X-Forwarded-Host", "TargetServerName", "Caller Computer Name")
};
constexpr quint16 kKeyValue = kEquals | kQuoted | kJson | kNamedBy;

// A host's or user's name is one word of a name's characters; a person's name is up to four words
// to the field's end ("Jan Sorensen").
enum class Shape : quint8 { Name, Words };

struct Row
{
    const char *m_Name; // lower case, words separated by one blank
    Holds m_Holds;
    Shape m_Shape;
    quint16 m_Forms;
};

// The fields whose values name a host, a user or a person, and how each is written. A value that is
// no name stays whatever field holds it (the obfuscator asks ObfuscationPolicy::isNoName()).
const Row kRows[] = {
    // Hosts.
    {"computer", Holds::Host, Shape::Name, kKeyValue | kColon | kElement | kColumn},
    {"computername", Holds::Host, Shape::Name, kKeyValue | kColon | kListColon | kElement | kParameter | kColumn | kSuffix},
    {"computer name", Holds::Host, Shape::Name, kColon | kColumn | kSuffix},
    {"csname", Holds::Host, Shape::Name, kListColon | kJson | kColumn},
    {"__server", Holds::Host, Shape::Name, kListColon},
    {"machine", Holds::Host, Shape::Name, kKeyValue | kColon},
    {"machinename", Holds::Host, Shape::Name, kKeyValue | kColon | kListColon | kElement | kColumn | kSuffix},
    {"host", Holds::Host, Shape::Name, kKeyValue | kColon | kColumn | kSuffix},
    {"hostname", Holds::Host, Shape::Name, kKeyValue | kColon | kListColon | kElement | kColumn | kSuffix},
    {"host name", Holds::Host, Shape::Name, kColumn},
    {"server", Holds::Host, Shape::Name, kKeyValue | kParameter | kSuffix},
    {"servername", Holds::Host, Shape::Name, kKeyValue | kListColon | kColumn | kSuffix},
    {"data source", Holds::Host, Shape::Name, kEquals},
    {"address", Holds::Host, Shape::Name, kEquals},
    {"addr", Holds::Host, Shape::Name, kEquals},
    {"workstation", Holds::Host, Shape::Name, kColon | kColumn | kSuffix},
    {"client name", Holds::Host, Shape::Name, kColon},
    {"kdc called", Holds::Host, Shape::Name, kColon},
    {"origin", Holds::Host, Shape::Name, kColon},
    {"referer", Holds::Host, Shape::Name, kColon},
    {"local address", Holds::Host, Shape::Name, kColumn},
    {"foreign address", Holds::Host, Shape::Name, kColumn},
    {"cn", Holds::Host, Shape::Words, kEquals | kLdif},
    {"name", Holds::Host, Shape::Words, kLdif},
    // Users.
    {"user", Holds::User, Shape::Name, kKeyValue | kColon | kSwitch | kColumn},
    {"username", Holds::User, Shape::Name, kKeyValue | kListColon | kElement | kColumn | kSuffix},
    {"user name", Holds::User, Shape::Name, kColon | kPadded | kColumn},
    {"logon account", Holds::User, Shape::Name, kColon},
    {"client", Holds::User, Shape::Name, kColon},
    {"context", Holds::User, Shape::Name, kQuoted},
    {"author", Holds::User, Shape::Name, kElement},
    {"credential", Holds::User, Shape::Name, kParameter},
    // Persons.
    {"displayname", Holds::User, Shape::Words, kKeyValue | kColon | kListColon | kElement | kLdif | kColumn},
    {"full name", Holds::User, Shape::Words, kColon | kPadded | kColumn},
    {"fullname", Holds::User, Shape::Words, kKeyValue | kListColon | kColumn},
};
constexpr int kRowCount = int(sizeof kRows / sizeof *kRows);

// The units after which a field's value may follow, or before which a field's name may stand.
struct Separators
{
    bool m_Is[128] = {};
};
constexpr Separators makeSeparators()
{
    Separators separators;
    for (const char c : {'=', ':', '>', '-', '('})
        separators.m_Is[int(c)] = true;
    return separators;
}
constexpr Separators kSeparators = makeSeparators();

// The separators in 8-bit text, sixteen places at a time where the processor can: '=', ':' and '>'
// after a letter, ':' after a quote or a blank, '-' after a blank or a line's end, and '('. Dates and
// times ("2026-12-01 08:00:01") hold none of them.
ByteFinder makeSeparatorFinder()
{
    std::array<bool, 256> fallback = {};
    for (int c = 0; c < 128; ++c)
        fallback[size_t(c)] = kSeparators.m_Is[c];
    ByteFinder finder(1, fallback, ByteFinder::wideAvailable());
    const auto bit = [](int p_Half) { return quint16(1u << p_Half); };
    const quint16 letterHighs = bit(4) | bit(5) | bit(6) | bit(7);
    finder.addGroup(bit(0xA) | bit(0xD) | bit(0xE), bit(3), 0xFFFF, letterHighs);
    finder.addGroup(bit(0xA) | bit(0xD), bit(3), bit(0) | bit(2) | bit(9), bit(0) | bit(2));
    finder.addGroup(bit(0xD), bit(2), bit(0) | bit(9) | bit(0xA), bit(0) | bit(2));
    finder.addGroup(bit(8), bit(2));
    return finder;
}
const ByteFinder &separatorFinder()
{
    static const ByteFinder kFinder = makeSeparatorFinder();
    return kFinder;
}

// The rows by the last letter of their names: a name whose last letter no row ends with is none.
struct RowsByLast
{
    QVector<int> m_Rows[128];
    int m_Sizes[kRowCount] = {};
    RowsByLast()
    {
        for (int r = 0; r < kRowCount; ++r) {
            m_Sizes[r] = int(std::strlen(kRows[r].m_Name));
            m_Rows[int(uchar(kRows[r].m_Name[m_Sizes[r] - 1]))].append(r);
        }
    }
};
const RowsByLast &rowsByLast()
{
    static const RowsByLast kRowsByLast;
    return kRowsByLast;
}

// A field's name is at most this long; a line read whole at most kLineReach units.
constexpr int kLongestName = 40;
constexpr int kLineReach = 4096;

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

template <typename Unit>
class Finder
{
public:
    Finder(const TextView<Unit> &p_View, bool p_Final, Context &p_Context, QVector<Value> &p_Values)
        : m_View(p_View), m_Final(p_Final), m_Context(p_Context), m_Values(p_Values)
    {
    }

    int run(int p_Begin, int p_Limit)
    {
        int lineStart = p_Begin;
        bool whole = p_Begin == 0 || m_View.unit(p_Begin - 1) == '\n';
        while (lineStart < p_Limit) {
            const int lineEnd = lineEndFrom(lineStart);
            if (lineEnd == m_View.m_End && !m_Final && lineEnd - lineStart < kLineReach)
                return lineStart; // the line waits for its end
            if (whole)
                lineFields(lineStart, lineEnd);
            inlineFields(lineStart, qMin(lineEnd, p_Limit), lineEnd);
            lineStart = lineEnd + 1;
            whole = true;
        }
        return p_Limit;
    }

private:
    int lineEndFrom(int p_From) const
    {
        const Unit *text = m_View.m_pText;
        if constexpr (sizeof(Unit) == 1) {
            const void *end = std::memchr(text + p_From, '\n', size_t(m_View.m_End - p_From));
            return end ? int(static_cast<const Unit *>(end) - text) : m_View.m_End;
        } else {
            int at = p_From;
            while (at < m_View.m_End && text[at] != '\n')
                ++at;
            return at;
        }
    }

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
        char lower[kLongestName];
        for (int i = 0; i < size; ++i) {
            const int u = unit(p_From + i);
            if (u >= 0x80 || u < 0x20)
                return -1;
            lower[i] = char(asciiLower(uint(u)));
        }
        for (const int r : rows) {
            const Row &row = kRows[r];
            if (!(row.m_Forms & p_Form))
                continue;
            const int n = byLast.m_Sizes[r];
            if (n > size || std::memcmp(lower + size - n, row.m_Name, size_t(n)) != 0)
                continue;
            bool match = n == size;
            if (!match) {
                const char before = lower[size - n - 1];
                const bool wordBoundary = before == ' ';
                const bool boundary = wordBoundary || before == '-' || before == '_' || before == '.'
                                      || (unit(p_To - n) >= 'A' && unit(p_To - n) <= 'Z');
                // A column's name ends in a row's only inside one word: "Connecting to host" heads no column.
                match = (p_LastWords && wordBoundary)
                        || ((row.m_Forms & kSuffix) && boundary && !(wordBoundary && p_Form == kColumn));
            }
            if (match) {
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
        int end = nameEnd(from, p_Holds);
        // "DOMAIN\\user": the user is the name after the backslash.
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
        if (words <= 1)
            return readName(p_Field, p_At, p_Holds, p_End, p_Quote, p_CellEnd);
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
        return row.m_Shape == Shape::Words ? readWords(p_Field, p_At, row.m_Holds, p_End, p_Quote, p_CellEnd)
                                           : readName(p_Field, p_At, row.m_Holds, p_End, p_Quote, p_CellEnd);
    }

    // What a line tells as a whole: a header's columns, a row under them, an LDIF export's start,
    // netstat's row, net user's padded field.
    void lineFields(int p_Start, int p_End)
    {
        int first = p_Start;
        if (first == 0 && sizeof(Unit) == 1 && unit(0) == 0xEF && unit(1) == 0xBB && unit(2) == 0xBF)
            first = 3;
        if (first == 0 && unit(0) == 0xFEFF)
            first = 1;
        const int lineStart = first;
        while (blank(first))
            ++first;
        int end = p_End;
        while (end > first && unit(end - 1) < 0x21)
            --end;
        const QString tableHeader = m_Context.m_TableHeader;
        m_Context.m_TableHeader.clear();
        if (first >= end) {
            if (m_Context.m_Split == Context::Split::Fixed)
                m_Context.m_Split = Context::Split::None; // a table ends with an empty line
            return;
        }
        if (unit(first) == '-' && !tableHeader.isEmpty() && tableRule(lineStart, first, end, tableHeader))
            return;
        if (unit(first) == '#') {
            if (spells(first, "#fields:"))
                header(first + 8, end, Context::Split::Blanks);
            return; // the other directives of a W3C log, comments
        }
        // Most lines of a log begin with a date: only a row under a header's columns is read then.
        const bool word = (cls(first) & kLetter) || unit(first) == '"';
        if (word) {
            if (first == lineStart && spells(first, "dn:")) {
                m_Context.m_Ldif = true;
                return;
            }
            // netstat: "  TCP    192.0.2.2:50000        web12:https            ESTABLISHED"
            if ((spells(first, "tcp") || spells(first, "udp")) && blank(first + 3)) {
                const Cells cells = split(first, end, Context::Split::Blanks);
                if (cells.size() >= 3 && cells.size() <= 5 && portEnds(cells[1].first, cells[1].second)) {
                    for (int c = 1; c <= 2; ++c)
                        readName(cells[c].first, cells[c].first, Holds::Host, End::Cell, 0, cells[c].second);
                    return;
                }
            }
            if (csvHeader(first, end))
                return;
            if (m_Context.m_Split != Context::Split::Fixed && tableHeaderLike(first, end))
                m_Context.m_TableHeader = text(lineStart, end);
        }
        if (m_Context.m_Split == Context::Split::Fixed) {
            for (int c = 0; c < m_Context.m_Columns.size(); ++c) {
                const int row = m_Context.m_Columns.at(c);
                int from = lineStart + m_Context.m_Starts.at(c);
                int to = c + 1 < m_Context.m_Starts.size() ? lineStart + m_Context.m_Starts.at(c + 1) : end;
                to = qMin(to, end);
                while (from < to && blank(from))
                    ++from;
                while (to > from && blank(to - 1))
                    --to;
                if (row >= 0 && from < to)
                    readValue(row, from, from, End::Cell, 0, to);
            }
            return;
        }
        if (m_Context.m_Split != Context::Split::None) {
            const Cells cells = split(m_Context.m_Split == Context::Split::Blanks ? first : lineStart, end, m_Context.m_Split);
            // A row has as many cells as its header, or empty ones after (the DHCP server's audit
            // log): other lines are no rows of it.
            if (cells.size() < m_Context.m_Columns.size())
                return;
            for (int c = m_Context.m_Columns.size(); c < cells.size(); ++c) {
                for (int i = cells[c].first; i < cells[c].second; ++i) {
                    if (!blank(i))
                        return;
                }
            }
            for (int c = 0; c < m_Context.m_Columns.size(); ++c) {
                const int row = m_Context.m_Columns.at(c);
                if (row < 0)
                    continue;
                int from = cells[c].first;
                int to = cells[c].second;
                while (from < to && blank(from))
                    ++from;
                while (to > from && blank(to - 1))
                    --to;
                if (to - from >= 2 && (unit(from) == '"' || unit(from) == '\'') && unit(to - 1) == unit(from)) {
                    ++from;
                    --to;
                }
                readValue(row, cells[c].first, from, End::Cell, 0, to);
            }
            return;
        }
        if (word)
            padded(first, end);
    }

    QString text(int p_From, int p_To) const
    {
        QString text(p_To - p_From, Qt::Uninitialized);
        for (int i = p_From; i < p_To; ++i)
            text[i - p_From] = QChar(ushort(unit(i)));
        return text;
    }

    // Whether [p_First, p_End) may head a Format-Table: names and blanks only, two or more, one of
    // them a column of the table.
    bool tableHeaderLike(int p_First, int p_End) const
    {
        if (p_End - p_First > 512)
            return false;
        int words = 0;
        bool named = false;
        int previous = -1; // where the word before began, where one blank is between
        for (int at = p_First; at < p_End;) {
            if (blank(at)) {
                ++at;
                continue;
            }
            const int start = at;
            while (at < p_End && nameChar(at))
                ++at;
            if (at == start || (at < p_End && !blank(at)))
                return false;
            ++words;
            named = named || rowOf(start, at, kColumn, false) >= 0
                    || (previous >= 0 && rowOf(previous, at, kColumn, false) >= 0);
            previous = unit(at) == ' ' && nameChar(at + 1) ? start : -1;
        }
        return words >= 2 && named;
    }

    // "----      -- --------" under a Format-Table's header: its columns, for the rows up to an
    // empty line.
    bool tableRule(int p_LineStart, int p_First, int p_End, const QString &p_Header)
    {
        QVector<int> starts;
        for (int at = p_First; at < p_End;) {
            if (blank(at)) {
                ++at;
                continue;
            }
            if (unit(at) != '-')
                return false;
            starts.append(at - p_LineStart);
            while (at < p_End && unit(at) == '-')
                ++at;
        }
        if (starts.size() < 2)
            return false;
        QVector<int> columns;
        bool named = false;
        for (int c = 0; c < starts.size(); ++c) {
            const int to = c + 1 < starts.size() ? starts.at(c + 1) : p_Header.size();
            const QString name = p_Header.mid(starts.at(c), to - starts.at(c)).trimmed();
            columns.append(rowOfText(name, kColumn));
            named = named || columns.last() >= 0;
        }
        if (!named)
            return false;
        m_Context.m_Split = Context::Split::Fixed;
        m_Context.m_Starts = starts;
        m_Context.m_Columns = columns;
        return true;
    }

    // rowOf() for a name held as text, a column's.
    static int rowOfText(const QString &p_Name, quint16 p_Form)
    {
        const int size = p_Name.size();
        if (size == 0 || size > kLongestName)
            return -1;
        const QString lower = p_Name.toLower();
        for (int r = 0; r < kRowCount; ++r) {
            const Row &row = kRows[r];
            const QLatin1String name(row.m_Name);
            if (!(row.m_Forms & p_Form) || !lower.endsWith(name))
                continue;
            const int n = name.size();
            if (n == size)
                return r;
            const QChar before = lower.at(size - n - 1);
            const QChar first = p_Name.at(size - n);
            if ((row.m_Forms & kSuffix) && (before == QLatin1Char('-') || before == QLatin1Char('_') || before == QLatin1Char('.')
                                            || (first >= QLatin1Char('A') && first <= QLatin1Char('Z'))))
                return r;
        }
        return -1;
    }

    // Whether [p_From, p_To) ends in ":<port>" or ":*", as netstat's local address does.
    bool portEnds(int p_From, int p_To) const
    {
        int at = p_To;
        while (at > p_From && (cls(at - 1) & kDigit))
            --at;
        if (at == p_To && unit(at - 1) == '*')
            --at;
        return at < p_To && at > p_From && unit(at - 1) == ':';
    }

    // "User name                    tmoller": a field's name, two or more blanks, its value.
    void padded(int p_First, int p_End)
    {
        int nameEnd = p_First;
        while (nameEnd < p_End && (nameChar(nameEnd) || (unit(nameEnd) == ' ' && nameChar(nameEnd + 1))))
            ++nameEnd;
        if (!(unit(nameEnd) == ' ' && unit(nameEnd + 1) == ' '))
            return;
        const int row = rowOf(p_First, nameEnd, kPadded, false);
        if (row < 0)
            return;
        int value = nameEnd;
        while (blank(value))
            ++value;
        readValue(row, p_First, value, End::Line);
    }

    using Cells = QVector<QPair<int, int>>;

    // The cells of [p_From, p_To): split by blanks (a W3C log, netstat) or by a separator outside
    // quotes (CSV).
    Cells split(int p_From, int p_To, Context::Split p_Split) const
    {
        Cells cells;
        if (p_Split == Context::Split::Blanks) {
            int at = p_From;
            while (at < p_To) {
                while (at < p_To && blank(at))
                    ++at;
                const int start = at;
                while (at < p_To && !blank(at))
                    ++at;
                if (at > start)
                    cells.append(qMakePair(start, at));
            }
            return cells;
        }
        const int separator = p_Split == Context::Split::Comma ? ',' : p_Split == Context::Split::Semicolon ? ';' : '\t';
        int start = p_From;
        bool quoted = false;
        for (int at = p_From; at <= p_To; ++at) {
            const int u = at < p_To ? unit(at) : separator;
            if (u == '"')
                quoted = !quoted;
            else if (u == separator && (!quoted || at == p_To)) {
                cells.append(qMakePair(start, at));
                start = at + 1;
            }
        }
        return cells;
    }

    // "#Fields: date time ... cs-username ...": the rows of the columns named, for the lines after.
    void header(int p_From, int p_To, Context::Split p_Split)
    {
        const Cells cells = split(p_From, p_To, p_Split);
        m_Context.m_Split = p_Split;
        m_Context.m_Columns.clear();
        for (const auto &cell : cells) {
            int from = cell.first;
            int to = cell.second;
            while (from < to && (blank(from) || unit(from) == '"'))
                ++from;
            while (to > from && (blank(to - 1) || unit(to - 1) == '"'))
                --to;
            m_Context.m_Columns.append(rowOf(from, to, kColumn, false));
        }
    }

    // A CSV header: two cells or more, each a column's name, one of them in the table.
    bool csvHeader(int p_First, int p_End)
    {
        Context::Split split = Context::Split::None;
        bool quoted = false;
        // A column's name is short: a line without a separator near its start is no header.
        for (int at = p_First; at < p_End && split == Context::Split::None && at - p_First <= kLongestName + 2; ++at) {
            const int u = unit(at);
            if (u == '"')
                quoted = !quoted;
            else if (!quoted && u == ',')
                split = Context::Split::Comma;
            else if (!quoted && u == ';')
                split = Context::Split::Semicolon;
            else if (!quoted && u == '\t')
                split = Context::Split::Tab;
        }
        if (split == Context::Split::None)
            return false;
        const Cells cells = this->split(p_First, p_End, split);
        if (cells.size() < 2)
            return false;
        int named = 0;
        for (const auto &cell : cells) {
            int from = cell.first;
            int to = cell.second;
            while (from < to && blank(from))
                ++from;
            while (to > from && blank(to - 1))
                --to;
            if (to - from >= 2 && unit(from) == '"' && unit(to - 1) == '"') {
                ++from;
                --to;
            }
            if (to - from < 1 || to - from > kLongestName || !(cls(from) & kLetter))
                return false;
            for (int i = from; i < to; ++i) {
                if (!nameChar(i) && unit(i) != ' ' && unit(i) != '.' && unit(i) != '(' && unit(i) != ')')
                    return false;
            }
            named += rowOf(from, to, kColumn, false) >= 0 ? 1 : 0;
        }
        // Two cells are a header only where both name columns of the table.
        if (named == 0 || (cells.size() < 3 && named < cells.size()))
            return false;
        header(p_First, p_End, split);
        return true;
    }

    // The fields that stand inside a line, found from their separators.
    void inlineFields(int p_From, int p_To, int p_LineEnd)
    {
        int lineStart = p_From;
        while (lineStart > 0 && unit(lineStart - 1) != '\n')
            --lineStart;
        const Unit *text = m_View.m_pText;
        for (int at = p_From; at < p_To; ++at) {
            if constexpr (sizeof(Unit) == 1) {
                at = separatorFinder().find(text, at, p_To, m_View.m_End);
            } else {
                while (at < p_To && !(text[at] < 0x80 && kSeparators.m_Is[text[at]]))
                    ++at;
            }
            if (at >= p_To)
                break;
            const int u = unit(at);
            int done = -1;
            switch (u) {
            case '=':
                done = equals(at);
                break;
            case ':':
                done = colon(at, lineStart);
                break;
            case '>':
                done = element(at);
                break;
            case '-':
                if ((at == lineStart || blank(at - 1)) && (cls(at + 1) & kLetter))
                    done = parameter(at, p_LineEnd);
                break;
            case '(':
                done = via(at);
                break;
            default:
                break;
            }
            if (done > at)
                at = done - 1;
        }
    }

    int quoteAt(int p_At) const { return unit(p_At) == '"' || unit(p_At) == '\'' ? unit(p_At) : 0; }

    // After '=': "name=value", "name=\"value\"", "Name=\"name\">value<", "key=\"name\" value=\"value\"".
    int equals(int p_At)
    {
        if (unit(p_At + 1) == '=')
            return -1;
        // "\"ComputerName\"=\"WEB12\"" of a registry export.
        if (unit(p_At - 1) == '"') {
            const int close = p_At - 1;
            const int start = nameStart(close, false);
            if (start == close || unit(start - 1) != '"' || unit(p_At + 1) != '"')
                return -1;
            const int row = rowOf(start, close, kJson, false);
            return row < 0 ? -1 : readValue(row, start, p_At + 2, End::Quote, '"');
        }
        // "Server = db7" of an INI file.
        int nameEnd = p_At;
        while (nameEnd > 0 && p_At - nameEnd < 8 && blank(nameEnd - 1))
            --nameEnd;
        if (!(cls(nameEnd - 1) & kLetter))
            return -1;
        const int start = nameStart(nameEnd, true);
        int valueAt = p_At + 1;
        while (nameEnd < p_At && valueAt - p_At < 8 && blank(valueAt))
            ++valueAt;
        const int quote = quoteAt(valueAt);
        if (quote) {
            // The value's quoted text.
            const int from = valueAt + 1;
            int close = from;
            while (close - from < 256 && unit(close) != quote && unit(close) >= 0x20)
                ++close;
            if (unit(close) != quote)
                return -1;
            const bool namedBy = (spells(nameEnd - 4, "name") || spells(nameEnd - 3, "key"))
                                 && !nameChar(nameEnd - (spells(nameEnd - 4, "name") ? 5 : 4));
            // What is quoted may hold fields of its own: connectionString="Data Source=DB7;...".
            if (namedBy) {
                const int row = rowOf(from, close, kNamedBy, false);
                if (row < 0)
                    return -1;
                if (unit(close + 1) == '>')
                    return readValue(row, from, close + 2, End::Element);
                int k = close + 1;
                while (blank(k))
                    ++k;
                if (spells(k, "value=") && quoteAt(k + 6))
                    return readValue(row, from, k + 7, End::Quote, quoteAt(k + 6));
                return -1;
            }
            int field;
            const int row = rowOf(start, nameEnd, kQuoted, true, &field);
            return row < 0 ? -1 : readValue(row, field, from, End::Quote, quote);
        }
        int field;
        const int row = rowOf(start, nameEnd, kEquals, true, &field);
        if (row < 0)
            return -1;
        return readValue(row, field, valueAt, End::Free);
    }

    // After ':': "name: value" first on its line, "name   : value" (PowerShell), "\"name\":\"value\"",
    // "/name:value", and an LDIF export's "name: value".
    int colon(int p_At, int p_LineStart)
    {
        // A field's name ends in a letter; "08:00:01" and "10.1.2.3:443" go by at a glance.
        if (!(cls(p_At - 1) & kLetter) && unit(p_At - 1) != '"' && !blank(p_At - 1))
            return -1;
        if (unit(p_At + 1) == ':' || unit(p_At - 1) == ':')
            return -1;
        int nameEnd = p_At;
        while (nameEnd > p_LineStart && p_At - nameEnd < 32 && blank(nameEnd - 1))
            --nameEnd;
        // JSON: "name": "value"
        if (unit(nameEnd - 1) == '"') {
            const int close = nameEnd - 1;
            const int start = nameStart(close, false);
            if (start == close || unit(start - 1) != '"')
                return -1;
            const int row = rowOf(start, close, kJson, false);
            int value = p_At + 1;
            while (blank(value))
                ++value;
            if (row < 0 || unit(value) != '"')
                return -1;
            return readValue(row, start, value + 1, End::Quote, '"');
        }
        const bool spaced = nameEnd < p_At;
        const int start = nameStart(nameEnd, !spaced);
        if (start == nameEnd)
            return -1;
        int value = p_At + 1;
        while (blank(value))
            ++value;
        // "/user:hpetersen"
        if (!spaced && unit(start - 1) == '/' && (start - 1 == p_LineStart || blank(start - 2))) {
            const int row = rowOf(start, nameEnd, kSwitch, false);
            return row < 0 ? -1 : readValue(row, start, p_At + 1, End::Line);
        }
        // Inside a line ("request from Host: web21:443", "failed: User: jdoe2, ...") only a value
        // that looks written by a program counts: "error: host unreachable" says nothing.
        if (!firstOnLine(start, p_LineStart)) {
            int field;
            const int row = spaced ? -1 : rowOf(start, nameEnd, kColon, true, &field);
            if (row < 0 || kRows[row].m_Shape == Shape::Words)
                return -1;
            return readName(field, value, kRows[row].m_Holds, End::Machine);
        }
        quint16 form = spaced ? kListColon : kColon;
        if (!spaced && start == p_LineStart && m_Context.m_Ldif)
            form |= kLdif;
        const int row = rowOf(start, nameEnd, form, false);
        return row < 0 ? -1 : readValue(row, start, value, End::Line);
    }

    // After '>': "<name>value</name>".
    int element(int p_At)
    {
        if (!(cls(p_At - 1) & kLetter))
            return -1;
        const int start = nameStart(p_At, false);
        if (start == p_At || unit(start - 1) != '<')
            return -1;
        const int row = rowOf(start, p_At, kElement, false);
        if (row < 0)
            return -1;
        const int end = readValue(row, start, p_At + 1, End::Element);
        if (end < 0)
            return -1;
        if (unit(end) != '<' || unit(end + 1) != '/') {
            m_Values.removeLast();
            return -1;
        }
        return end;
    }

    // "-ComputerName web15,web16": a parameter's value or list of values.
    int parameter(int p_At, int p_LineEnd)
    {
        const int start = p_At + 1;
        int nameEnd = start;
        while (nameEnd - start < kLongestName && nameChar(nameEnd) && unit(nameEnd) != '-')
            ++nameEnd;
        if (!blank(nameEnd))
            return -1;
        const int row = rowOf(start, nameEnd, kParameter, false);
        if (row < 0)
            return -1;
        int at = nameEnd;
        while (blank(at))
            ++at;
        int done = at;
        while (at < p_LineEnd) {
            const int quote = quoteAt(at);
            const int end = readName(start, at + (quote ? 1 : 0), kRows[row].m_Holds, quote ? End::Quote : End::List, quote);
            if (end < 0)
                break;
            done = end + (quote ? 1 : 0);
            at = done;
            if (unit(at) != ',')
                break;
            ++at;
            while (blank(at))
                ++at;
        }
        return done;
    }

    // netlogon's "from WKS042 (via WEB12)": the workstation and the server it came through.
    int via(int p_At)
    {
        if (!spells(p_At, "(via "))
            return -1;
        const int nameTo = p_At - 1;
        if (unit(nameTo) == ' ') {
            const int nameFrom = nameStart(nameTo, false);
            if (nameFrom < nameTo && unit(nameFrom - 1) == ' ' && spells(nameFrom - 5, "from") && !nameChar(nameFrom - 6))
                readName(nameFrom - 5, nameFrom, Holds::Host, End::Cell, 0, nameTo);
        }
        const int end = readName(p_At, p_At + 5, Holds::Host, End::Quote, ')');
        return end > p_At ? end : p_At + 5;
    }

    const TextView<Unit> &m_View;
    const bool m_Final;
    Context &m_Context;
    QVector<Value> &m_Values;
};
} // namespace

template <typename Unit>
int find(const TextView<Unit> &p_View, int p_Begin, int p_Limit, bool p_Final, Context &p_Context,
         QVector<Value> &p_Values)
{
    Finder<Unit> finder(p_View, p_Final, p_Context, p_Values);
    return finder.run(p_Begin, p_Limit);
}

template int find(const TextView<uchar> &, int, int, bool, Context &, QVector<Value> &);
template int find(const TextView<ushort> &, int, int, bool, Context &, QVector<Value> &);
} // namespace FieldShapes
