#pragma once

#include "KnownNames.h"
#include "StageOne.h"
#include "TextView.h"

#include <QByteArray>
#include <QPair>
#include <QVector>

#include <memory>

// The prefilter finds the places where a replacement can be decided (a '.', ':' or '-', the start
// of a word that begins like a name, a character after or before which names have a shape, and
// '<', '$' or '(' where their neighbours fit a shape) and looks at the run of letters, digits and
// those joining characters there as a whole, letting it go when it cannot hold an address or dotted
// name. In 8-bit text it goes from mark to mark of the first stage (StageOne), which marks these
// places 64 at a time and leaves out the joins of runs that cannot hold a value; elsewhere it reads
// unit by unit, with the same rules for 8-bit and UTF-16 text. Its interface:
//   int skip(int from, int limit)           the next such place, or limit
//   int runStart(int done, int at)          where the letters and digits before at begin, not
//                                           before done
//   bool runMayMatch(int start, Run &run)   whether the run from start may hold a value; run.m_End
//                                           is where it ends, run.m_Domain whether a dot in it is
//                                           followed by the domain.
struct PrefilterRun
{
    int m_End = -1;
    bool m_Domain = true;
};

template <typename Unit>
class PlainPrefilter
{
public:
    PlainPrefilter(const TextView<Unit> &p_View, const KnownNames &p_Names, StageOne::Kind p_Kind)
        : m_View(p_View), m_Names(p_Names), m_Domains(p_Names.m_Domains), m_Kind(p_Kind)
    {
    }

    int skip(int p_From, int p_Limit) const
    {
        if (m_pStage && m_pStage->covers(p_From, p_Limit)) {
            int i = p_From;
            // Entered inside a quiet run (where a recogniser ended): unit by unit to its end.
            if (m_pStage->quiet(i) && m_pStage->quiet(i - 1)) {
                for (quint16 before = m_View.classAt(i - 1); i < p_Limit && m_pStage->quiet(i); ++i) {
                    const quint16 cls = m_View.fastClass(i);
                    if (stopsAt(i, cls, before))
                        return i;
                    before = cls;
                }
            }
            for (;; ++i) {
                i = m_pStage->nextStop(i, p_Limit);
                if (i >= p_Limit)
                    return p_Limit;
                if (!m_pStage->check(i) || stopsAt(i, m_View.fastClass(i), m_View.classAt(i - 1)))
                    return i;
            }
        }
        quint16 before = m_View.classAt(p_From - 1);
        for (int i = p_From; i < p_Limit; ++i) {
            const quint16 cls = m_View.fastClass(i);
            if (stopsAt(i, cls, before))
                return i;
            before = cls;
        }
        return p_Limit;
    }

    // Whether the search stops at p_At, a unit of class p_Class after one of class p_Before.
    bool stopsAt(int p_At, quint16 p_Class, quint16 p_Before) const
    {
        using namespace CharClass;
        static_assert(kWord << 8 == kNameFirst, "a name begins where the unit before is no word unit");
        const quint16 cls = p_Class;
        return ((cls & (kJoin | kTrigger | kRareTrigger)) | (cls & ~(p_Before << 8) & kNameFirst))
               && (!(cls & kRareTrigger) || rareTriggerMayMatch(p_At));
    }

    // Marks the places of [p_From, p_To) in 8-bit text where skip() may stop, 64 at a time; skip()
    // then goes from mark to mark there. A short text (an entry name) is read unit by unit.
    void mark(int p_From, int p_To)
    {
        if constexpr (sizeof(Unit) == 1) {
            if (p_To - p_From < 64 || m_Kind == StageOne::Kind::Off)
                return;
            // A run of digits and joins is quiet only where no domain begins with a digit or join.
            bool quietRuns = true;
            for (const QByteArray &domain : m_Domains)
                quietRuns = quietRuns && !domain.isEmpty() && (CharClass::kTable.m_Class[uchar(domain.at(0))] & CharClass::kLetter);
            m_pStage.reset(new StageOne(m_View.m_pClasses, m_Names.m_NamePairs, quietRuns, m_Kind));
            m_pStage->mark(m_View.m_pText, m_View.m_End, p_From, p_To);
        } else {
            Q_UNUSED(p_From);
            Q_UNUSED(p_To);
        }
    }

    // Whether the rare trigger ('<', '$', '(', '_' or '#', as the shape table says) at p_At may begin
    // or end its shape: "FS01<20>" (two hex digits and '>'), "FS01$" (a name before, no letter or
    // digit after), "(3)db7" (a length and a label, not after a word), "ip_172_20_14_7" (a letter
    // before, a digit after), "&#92;" (an XML character reference). It reads ASCII neighbours only;
    // near the text's ends or beside other characters the scanner decides.
    Q_NEVER_INLINE bool rareTriggerMayMatch(int p_At) const
    {
        using namespace CharClass;
        if (p_At < 1 || p_At + 5 > m_View.m_End)
            return true;
        const Unit *text = m_View.m_pText + p_At;
        const auto is = [](uint p_Unit, quint16 p_Class) {
            return p_Unit < 0x80 && (kTable.m_Class[p_Unit] & p_Class);
        };
        const auto other = [](uint p_Unit) { return p_Unit >= 0x80; };
        switch (text[0]) {
        case '<':
            return text[3] == '>' && is(text[1], kHex) && is(text[2], kHex);
        case '$':
            return is(text[-1], kLabel) && (other(text[1]) || !is(text[1], kAlnum));
        case '_': {
            // A known name that begins with '_' ("_svcadmin") is the scanner's to look at.
            if (m_View.classAt(p_At) & kNameFirst)
                return true;
            // Four octets joined by '_' follow; the scanner reads them from here.
            if (!is(text[-1], kLetter) || !is(text[1], kDigit))
                return false;
            int at = 0;
            for (int part = 0; part < 4; ++part) {
                if (p_At + at + 5 > m_View.m_End)
                    return true;
                if (text[at] != '_')
                    return false;
                const int digits = at + 1;
                while (at + 1 - digits < 4 && is(text[at + 1], kDigit))
                    ++at;
                if (at + 1 == digits || at + 1 - digits > 3)
                    return false;
                ++at;
            }
            return true;
        }
        case '#':
            return text[-1] == '&';
        case '(': {
            if (!is(text[1], kDigit) || is(text[-1], kWord))
                return false;
            const int close = is(text[2], kDigit) ? 3 : 2;
            return text[close] == ')' && is(text[close + 1], kLabel);
        }
        default:
            return true; // a rare trigger of the shape table without a glance of its own: the scanner decides
        }
    }

    int runStart(int p_Done, int p_At) const
    {
        int start = p_At;
        while (start > p_Done && (m_View.classAt(start - 1) & CharClass::kAlnum))
            --start;
        return start;
    }

    bool runMayMatch(int p_Start, PrefilterRun &p_Run) const
    {
        using namespace CharClass;
        int dots = 0;
        int colons = 0;
        int dashes = 0;
        bool gap = false;
        bool dashGap = false;
        bool name = false;
        bool domain = false;
        quint16 flags = 0;
        quint16 before = m_View.classAt(p_Start - 1);
        int end = p_Start;
        for (quint16 cls; (cls = m_View.classAt(end)) & (kAlnum | kJoin);) {
            name = name || ((cls & kNameFirst) && !(before & kWord) && pairMayBeginName(end));
            if (cls & kAlnum) {
                // Within letters and digits no name begins, so they go by in a tight loop.
                do {
                    flags |= cls;
                    ++end;
                } while ((cls = m_View.classAt(end)) & kAlnum);
                before = kWord;
                continue;
            }
            const int u = m_View.m_pText[end];
            if (u == '.') {
                ++dots;
                domain = domain || domainFollows(end + 1);
            } else if (u == ':') {
                ++colons;
                gap = gap || (end > p_Start && m_View.m_pText[end - 1] == ':');
            } else {
                ++dashes;
                dashGap = dashGap || (end > p_Start && m_View.m_pText[end - 1] == '-');
            }
            before = cls;
            ++end;
        }
        p_Run.m_End = end;
        p_Run.m_Domain = domain;
        return name || domain || dots >= 3                // IPv4
               || gap || colons >= 6                      // IPv6, with "::" or with eight groups or six and IPv4
               || colons >= 5 || dashes >= 5              // MAC
               || (dashes >= 4 && (flags & kLetter))      // a name embedding an IPv4 address
               || (dashGap && dots >= 2)                  // an IPv6 literal name, "fe80--1.ipv6-literal.net"
               || (colons == 3 && !m_Names.m_Macs.isEmpty()) // an interface id that may carry an own MAC
               || (dots == 2 && end - p_Start == 14 && !(flags & kNotHex)); // a MAC in Cisco's dotted groups
    }

    // Whether the two units from p_At may begin a name in 8-bit text; past the text's end, they may.
    bool pairMayBeginName(int p_At) const
    {
        if constexpr (sizeof(Unit) == 1) {
            if (p_At + 1 < m_View.m_End)
                return m_Names.pairMayBeginName(m_View.m_pText[p_At], m_View.m_pText[p_At + 1]);
        }
        return true;
    }

    // Whether one of the domains begins at p_At.
    bool domainFollows(int p_At) const
    {
        const uint first = CharClass::asciiLower(uint(m_View.unit(p_At)));
        for (const QByteArray &domain : m_Domains) {
            if (uchar(domain.at(0)) != first)
                continue;
            int i = 1;
            while (i < domain.size() && CharClass::asciiLower(uint(m_View.unit(p_At + i))) == uchar(domain.at(i)))
                ++i;
            if (i == domain.size())
                return true;
        }
        return false;
    }

private:
    const TextView<Unit> &m_View;
    const KnownNames &m_Names;
    const QVector<QByteArray> &m_Domains;
    const StageOne::Kind m_Kind;
    std::unique_ptr<StageOne> m_pStage; // by mark()
};
