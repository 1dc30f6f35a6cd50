#pragma once

#include "KnownNames.h"
#include "StageOne.h"
#include "TextView.h"

#include <QByteArray>
#include <QPair>
#include <QVector>

#include <memory>
#include <utility>

// The prefilter finds the places where a replacement can be decided (a '.', ':' or '-', the start
// of a word that begins like a name, a character after or before which names have a shape, and a
// rare trigger of the shape table where its neighbours fit a glance of its rows) and looks at the
// run of letters, digits and those joining characters there as a whole, letting it go when it
// cannot hold an address or dotted name. In 8-bit text it goes from mark to mark of the first
// stage (StageOne), which marks these places 64 at a time and leaves out the joins of runs that
// cannot hold a value; elsewhere it reads unit by unit, with the same rules for 8-bit and UTF-16
// text. Its interface:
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

    // Whether the rare trigger at p_At may begin or end its shape, by the glances of its rows in the
    // shape table ("FS01<20>", "FS01$", "(3)db7", "ip_172_20_14_7", "&#92;"). It reads ASCII
    // neighbours only; near the text's ends or beside other characters the scanner decides.
    Q_NEVER_INLINE bool rareTriggerMayMatch(int p_At) const
    {
        if (p_At < Shape::kGlanceBefore || p_At + Shape::kGlanceAfter > m_View.m_End)
            return true;
        return glancesFit(p_At, std::make_index_sequence<size_t(Shape::kTriggerChars.m_Count)>());
    }

    // The glances, unrolled per trigger character and row, so that each is a few compares.
    template <size_t... kChar>
    Q_ALWAYS_INLINE bool glancesFit(int p_At, std::index_sequence<kChar...>) const
    {
        const uint unit = m_View.m_pText[p_At];
        bool fits = true; // a rare trigger none of whose rows glances: the scanner decides
        (void)(... || charFits<kChar>(p_At, unit, fits));
        return fits;
    }

    // Whether p_Unit is the trigger character kChar of the table, a rare one; p_Fits then says
    // whether one of its rows' glances fits.
    template <size_t kChar>
    Q_ALWAYS_INLINE bool charFits(int p_At, uint p_Unit, bool &p_Fits) const
    {
        constexpr int c = uchar(Shape::kTriggerChars.m_Chars[kChar]);
        if constexpr (Shape::kTriggerChars.m_At[kChar] != Shape::At::RareTrigger) {
            return false;
        } else {
            if (p_Unit != uint(c))
                return false;
            using Rows = Shape::RowsOf<Shape::At::RareTrigger, c>;
            p_Fits = rowsFit<c>(p_At, std::make_index_sequence<size_t(Rows::kRows.m_Count)>());
            return true;
        }
    }

    template <int kChar, size_t... kRow>
    Q_ALWAYS_INLINE bool rowsFit(int p_At, std::index_sequence<kRow...>) const
    {
        return (... || glanceFits<Shape::RowsOf<Shape::At::RareTrigger, kChar>::kRows.m_Ids[kRow], 0>(p_At));
    }

    // Whether the looks of the row's glance from kFrom to the next Near::Or hold, or those of an
    // alternative after it.
    template <Shape::Id kId, int kFrom>
    Q_ALWAYS_INLINE bool glanceFits(int p_At) const
    {
        constexpr const Shape::Look *glance = Shape::row(kId).m_pGlance;
        if constexpr (glance == nullptr) {
            return true;
        } else {
            constexpr int next = Shape::nextAlternative(glance, kFrom);
            if constexpr (next < 0)
                return looksHold<kId, kFrom>(p_At);
            else
                return looksHold<kId, kFrom>(p_At) || glanceFits<kId, next>(p_At);
        }
    }

    template <Shape::Id kId, int kLook>
    Q_ALWAYS_INLINE bool looksHold(int p_At) const
    {
        constexpr Shape::Look look = Shape::row(kId).m_pGlance[kLook];
        if constexpr (look.m_Near == Shape::Near::End || look.m_Near == Shape::Near::Or)
            return true;
        else
            return lookHolds<look.m_Near, look.m_Offset, look.m_Not, look.m_Char>(p_At)
                   && looksHold<kId, kLook + 1>(p_At);
    }

    template <Shape::Near kNear, int kOffset, bool kNot, char kChar>
    Q_ALWAYS_INLINE bool lookHolds(int p_At) const
    {
        using namespace CharClass;
        using Shape::Near;
        const int at = p_At + kOffset;
        if constexpr (kNear == Near::NameFirst) {
            return ((m_View.classAt(at) & kNameFirst) != 0) != kNot;
        } else if constexpr (kNear == Near::Octets) {
            return octetsFollow(at, uchar(kChar)) != kNot;
        } else if constexpr (kNear == Near::Char) {
            return (uint(m_View.m_pText[at]) == uchar(kChar)) != kNot;
        } else {
            constexpr quint16 cls = kNear == Near::Hex      ? kHex
                                    : kNear == Near::Digit  ? kDigit
                                    : kNear == Near::Letter ? kLetter
                                    : kNear == Near::Label  ? kLabel
                                    : kNear == Near::Word   ? kWord
                                                            : kAlnum;
            static_assert(kNear == Near::Hex || kNear == Near::Digit || kNear == Near::Letter || kNear == Near::Label
                              || kNear == Near::Word || kNear == Near::Alnum,
                          "a look of the shape table the prefilter knows");
            return isAscii(m_View.m_pText[at], cls) != kNot;
        }
    }

    static bool isAscii(uint p_Unit, quint16 p_Class)
    {
        return p_Unit < 0x80 && (CharClass::kTable.m_Class[p_Unit] & p_Class);
    }

    // Whether four octets of one to three digits, each after p_Separator, begin at p_At
    // ("_172_20_14_7"); near the text's end the scanner reads them.
    bool octetsFollow(int p_At, uint p_Separator) const
    {
        const Unit *text = m_View.m_pText + p_At;
        int at = 0;
        for (int part = 0; part < 4; ++part) {
            if (p_At + at + 5 > m_View.m_End)
                return true;
            if (text[at] != p_Separator)
                return false;
            const int digits = at + 1;
            while (at + 1 - digits < 4 && isAscii(text[at + 1], CharClass::kDigit))
                ++at;
            if (at + 1 == digits || at + 1 - digits > 3)
                return false;
            ++at;
        }
        return true;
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
