#include "FieldShapes.h"

#include "ByteFinder.h"
#include "FieldReader.h"

#include <cstring>
#include <memory>

namespace FieldShapes
{
namespace
{
using namespace CharClass;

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
// after a letter, ':' and '=' after a quote or a blank, '-' after a blank or a line's end, and '('. Dates and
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

// A line is read whole up to this many units: a longer one is not waited for.
constexpr int kLineReach = 4096;

template <typename Unit>
class Finder : private FieldReader<Unit>
{
    using Reader = FieldReader<Unit>;
    using Reader::m_Values;
    using Reader::m_View;
    using Reader::blank;
    using Reader::cls;
    using Reader::firstOnLine;
    using Reader::nameChar;
    using Reader::nameEnd;
    using Reader::nameStart;
    using Reader::oneOf;
    using Reader::readName;
    using Reader::readValue;
    using Reader::rowOf;
    using Reader::schemeAt;
    using Reader::spells;
    using Reader::text;
    using Reader::unit;

public:
    Finder(const TextView<Unit> &p_View, bool p_Final, Context &p_Context, QVector<Value> &p_Values)
        : Reader(p_View, p_Values), m_Final(p_Final), m_Context(p_Context)
    {
    }

    int run(int p_Begin, int p_Limit)
    {
        if constexpr (sizeof(Unit) == 1) {
            // The separators of all lines in one pass: most lines hold none or one, and a search
            // line by line would cost more in starting it than in searching.
            m_MarksFrom = p_Begin;
            if (p_Limit > p_Begin) {
                // Cleared by mark() itself.
                m_pMarks.reset(new quint64[size_t(p_Limit - p_Begin + 63) / 64]);
                separatorFinder().mark(m_View.m_pText, p_Begin, p_Limit, m_View.m_End, m_pMarks.get());
            }
        }
        int lineStart = p_Begin;
        bool whole = p_Begin == 0 || m_View.unit(p_Begin - 1) == '\n';
        int nextEnd = -1; // the end of the line after, where it was looked for
        while (lineStart < p_Limit) {
            const int lineEnd = nextEnd >= 0 ? nextEnd : lineEndFrom(lineStart);
            nextEnd = -1;
            if (lineEnd == m_View.m_End && !m_Final && lineEnd - lineStart < kLineReach)
                return lineStart; // the line waits for its end
            // A table's header waits for the line under it, which tells whether it is one.
            if (whole && !m_Final && lineEnd < m_View.m_End && (nextEnd = lineEndFrom(lineEnd + 1)) == m_View.m_End
                && m_View.m_End - lineStart < kLineReach && mayHeadTable(lineStart, lineEnd))
                return lineStart;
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

    // Whether the line [p_Start, p_End) may head a Format-Table, tasklist's or whoami's table.
    bool mayHeadTable(int p_Start, int p_End) const
    {
        int first = p_Start;
        while (blank(first))
            ++first;
        int end = p_End;
        while (end > first && unit(end - 1) < 0x21)
            --end;
        return first < end && (cls(first) & kLetter) && tableHeaderLike(first, end);
    }

    // Whether the line after the line end at p_LineEnd is a rule of dashes or of '=' under a table's
    // header.
    bool ruleFollows(int p_LineEnd) const
    {
        if (p_LineEnd >= m_View.m_End)
            return false;
        int at = p_LineEnd + 1;
        while (blank(at))
            ++at;
        const int rule = unit(at);
        if (rule != '-' && rule != '=')
            return false;
        for (; at < m_View.m_End && unit(at) != '\n'; ++at) {
            if (unit(at) != rule && !blank(at) && unit(at) != '\r')
                return false;
        }
        return true;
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
        if ((unit(first) == '-' || unit(first) == '=') && !tableHeader.isEmpty()
            && tableRule(lineStart, first, end, tableHeader))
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
        // whoami's "User Name        SID" over its rule is a table's header, no field.
        if (word && !ruleFollows(p_End))
            padded(first, end);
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
            // tasklist's "Session#", Get-Process's "NPM(K)"
            while (at < p_End && (nameChar(at) || (at > start && oneOf(unit(at), "#()"))))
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

    // "----      -- --------" under a Format-Table's header, "====== ===" under tasklist's and
    // whoami's: its columns, for the rows up to an empty line.
    bool tableRule(int p_LineStart, int p_First, int p_End, const QString &p_Header)
    {
        QVector<int> starts;
        const int rule = unit(p_First);
        for (int at = p_First; at < p_End;) {
            if (blank(at)) {
                ++at;
                continue;
            }
            if (unit(at) != rule)
                return false;
            starts.append(at - p_LineStart);
            while (at < p_End && unit(at) == rule)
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
                if (!nameChar(i) && !oneOf(unit(i), " .()#"))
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
                at = m_MarksFrom + ByteFinder::nextMark(m_pMarks.get(), at - m_MarksFrom, p_To - m_MarksFrom);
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
            if (row < 0 || kRows[row].m_Shape == Shape::Words || kRows[row].m_Shape == Shape::Principal
                || (kRows[row].m_Shape == Shape::Url && !schemeAt(value)))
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
    const bool m_Final;
    Context &m_Context;
    // In 8-bit text, the places of separators from m_MarksFrom on (ByteFinder::mark()).
    std::unique_ptr<quint64[]> m_pMarks;
    int m_MarksFrom = 0;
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
