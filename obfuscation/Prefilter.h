#pragma once

#include "KnownNames.h"
#include "TextView.h"

#include <QByteArray>
#include <QPair>
#include <QVector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The prefilter finds the places where a replacement can be decided (a '.', ':' or '-', or the start
// of a word that begins like a name) and looks at the run of letters, digits and those joining
// characters there as a whole, letting it go when it cannot hold an address or dotted name. The
// plain one reads unit by unit; the SSE2 one (8-bit text) reads masks of 64 bytes and gives the
// same answers. Their common interface:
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
    PlainPrefilter(const TextView<Unit> &p_View, const KnownNames &p_Names)
        : m_View(p_View), m_Names(p_Names), m_Domains(p_Names.m_Domains)
    {
    }

    int skip(int p_From, int p_Limit) const
    {
        using namespace CharClass;
        static_assert(kWord << 8 == kNameFirst, "a name begins where the unit before is no word unit");
        quint16 before = m_View.classAt(p_From - 1);
        for (int i = p_From; i < p_Limit; ++i) {
            const quint16 cls = m_View.fastClass(i);
            if ((cls & (kJoin | kTrigger)) | (cls & ~(before << 8) & kNameFirst))
                return i;
            before = cls;
        }
        return p_Limit;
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
            }
            before = cls;
            ++end;
        }
        p_Run.m_End = end;
        p_Run.m_Domain = domain;
        return name || domain || dots >= 3                // IPv4
               || gap || colons >= 6                      // IPv6, with "::" or with eight groups or six and IPv4
               || colons >= 5 || dashes >= 5              // MAC
               || (dashes >= 4 && (flags & kLetter));     // a name embedding an IPv4 address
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
};

#if defined(__SSE2__)
// The accelerator for 8-bit text. Where it cannot answer (the last bytes of a text, a run of 64
// bytes or more, too many name prefixes) it hands over to the plain prefilter.
class Sse2Prefilter
{
public:
    Sse2Prefilter(const TextView<uchar> &p_View, const PlainPrefilter<uchar> &p_Plain,
                  const QVector<QByteArray> &p_Prefixes, const QVector<QByteArray> &p_Domains)
        : m_View(p_View), m_Plain(p_Plain), m_Domains(p_Domains)
    {
        m_PrefixCount = p_Prefixes.size() <= kMaxPrefixes ? p_Prefixes.size() : -1;
        for (int k = 0; k < m_PrefixCount; ++k) {
            const QByteArray &bytes = p_Prefixes.at(k);
            const bool notJoin = uchar(bytes.at(2)) == KnownNames::kPrefixNotJoin;
            m_Prefix[k][0] = _mm_set1_epi8(bytes.at(0));
            m_Prefix[k][1] = _mm_set1_epi8(bytes.at(1));
            m_Prefix[k][2] = bytes.at(1) ? _mm_setzero_si128() : _mm_set1_epi8(char(0xFF));
            m_Prefix[k][3] = notJoin ? _mm_set1_epi8(char(0xFF)) : _mm_setzero_si128();
        }
    }

    int skip(int p_From, int p_Limit)
    {
        int i = p_From;
        while (m_PrefixCount >= 0 && i < p_Limit) {
            const int offset = i - m_WindowStart;
            if (uint(offset) < 64u) {
                const quint64 found = m_WindowBits >> offset;
                if (found) {
                    i += int(qCountTrailingZeroBits(found));
                    return i < p_Limit ? i : p_Limit;
                }
                i = m_WindowStart + 64;
            } else if (i + 66 <= m_View.m_End) {
                fillWindow(i);
            } else {
                break;
            }
        }
        return i < p_Limit ? m_Plain.skip(i, p_Limit) : p_Limit;
    }

    int runStart(int p_Done, int p_At) const
    {
        const int offset = p_At - m_WindowStart;
        if (uint(offset) >= 64u)
            return m_Plain.runStart(p_Done, p_At);
        // The last byte before p_At that is no ASCII letter or digit; one of 0x80 or more may still
        // belong to a word, so from there its character decides.
        const quint64 notAlnum = ~(m_Window.m_Alnum & ~m_Window.m_High) & ((quint64(1) << offset) - 1);
        if (!notAlnum)
            return m_Plain.runStart(p_Done, qMax(p_Done, m_WindowStart));
        const int last = 63 - int(qCountLeadingZeroBits(notAlnum));
        if ((m_Window.m_High >> last) & 1)
            return m_Plain.runStart(p_Done, qMax(p_Done, m_WindowStart + last + 1));
        return qMax(p_Done, m_WindowStart + last + 1);
    }

    bool runMayMatch(int p_Start, PrefilterRun &p_Run)
    {
        const int offset = p_Start - m_WindowStart;
        if (uint(offset) >= 64u)
            return m_Plain.runMayMatch(p_Start, p_Run);
        WindowMasks run = shifted(m_Window, offset);
        if (runLength(run) >= 64 - offset) {
            // The run goes on past the window: the next window, which skip() reads next anyway,
            // holds the rest of it.
            if (offset == 0 || m_WindowStart + 64 + 66 > m_View.m_End)
                return m_Plain.runMayMatch(p_Start, p_Run);
            fillWindow(m_WindowStart + 64);
            run = joined(run, m_Window, 64 - offset);
        }
        const int length = runLength(run);
        if (length >= 64)
            return m_Plain.runMayMatch(p_Start, p_Run);
        const quint64 in = (quint64(1) << length) - 1;
        const quint64 dots = run.m_Dots & in;
        const quint64 colons = run.m_Colons & in;
        const quint64 dashes = run.m_Dashes & in;
        bool domain = false;
        for (quint64 each = dots; each && !domain && !m_Domains.isEmpty(); each &= each - 1)
            domain = m_Plain.domainFollows(p_Start + int(qCountTrailingZeroBits(each)) + 1);
        p_Run.m_End = p_Start + length;
        p_Run.m_Domain = domain;
        return (run.m_Starts & in) || domain || atLeast(dots, 3) || (colons & (colons >> 1)) || atLeast(colons, 5)
               || atLeast(dashes, 5) || (atLeast(dashes, 4) && (run.m_Letters & in));
    }

private:
    // Bit k stands for the byte at p_At + k.
    struct Masks
    {
        uint m_Dots;
        uint m_Colons;
        uint m_Dashes;
        uint m_Alnum;   // kAlnum, and every byte >= 0x80
        uint m_High;    // bytes >= 0x80
        uint m_Letters; // ASCII letters
        uint m_Starts;  // where a name may begin: its first two bytes, at the start of a word
        uint m_Triggers; // '\\', '@' and '='
        uint m_StartsBeforeJoin; // m_Starts of the prefixes that want no joining character third
    };

    // The masks of the 16 bytes from p_At; reads up to p_At + 18.
    Q_ALWAYS_INLINE Masks masksAt(int p_At, bool p_WordBefore) const
    {
        const uchar *text = m_View.m_pText;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + p_At));
        const __m128i caseBit = _mm_set1_epi8(0x20);
        const __m128i folded = _mm_or_si128(v, caseBit);
        const __m128i dash = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
        const __m128i digit =
            _mm_cmplt_epi8(_mm_sub_epi8(v, _mm_set1_epi8(char('0' + 128))), _mm_set1_epi8(char(-128 + 10)));
        const __m128i letter =
            _mm_cmplt_epi8(_mm_sub_epi8(folded, _mm_set1_epi8(char('a' + 128))), _mm_set1_epi8(char(-128 + 26)));
        const __m128i alnum = _mm_or_si128(_mm_or_si128(digit, letter), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
        Masks masks;
        masks.m_Dots = uint(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
        masks.m_Colons = uint(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(':'))));
        masks.m_Dashes = uint(_mm_movemask_epi8(dash));
        const uint asciiAlnum = uint(_mm_movemask_epi8(alnum));
        masks.m_High = uint(_mm_movemask_epi8(v));
        masks.m_Alnum = asciiAlnum | masks.m_High;
        masks.m_Letters = uint(_mm_movemask_epi8(letter));
        masks.m_Triggers = uint(_mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(v, _mm_set1_epi8('@'))),
            _mm_cmpeq_epi8(v, _mm_set1_epi8('=')))));

        const __m128i foldedNext =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(text + p_At + 1)), caseBit);
        // Without branches: m_Prefix[k][2] is all ones for a name of one byte (any second byte).
        // The prefixes that want no joining character third (m_Prefix[k][3] all ones) go to
        // m_StartsBeforeJoin, which fillWindow() thins out with the masks of the whole window.
        __m128i prefix = _mm_setzero_si128();
        __m128i notJoin = _mm_setzero_si128();
        for (int k = 0; k < m_PrefixCount; ++k) {
            const __m128i second = _mm_or_si128(_mm_cmpeq_epi8(foldedNext, m_Prefix[k][1]), m_Prefix[k][2]);
            const __m128i match = _mm_and_si128(_mm_cmpeq_epi8(folded, m_Prefix[k][0]), second);
            prefix = _mm_or_si128(prefix, _mm_andnot_si128(m_Prefix[k][3], match));
            notJoin = _mm_or_si128(notJoin, _mm_and_si128(m_Prefix[k][3], match));
        }
        // Whether a byte of 0x80 or more is part of a word, its character tells: the plain path
        // decides that, so a start after one is kept here.
        const uint words = asciiAlnum | masks.m_Dashes;
        const uint notStart = ~((words << 1) | (p_WordBefore ? 1u : 0u));
        masks.m_Starts = uint(_mm_movemask_epi8(prefix)) & notStart;
        masks.m_StartsBeforeJoin = uint(_mm_movemask_epi8(notJoin)) & notStart;
        return masks;
    }

    // The masks of the 64 bytes from p_At, which skip() and runMayMatch() read. They depend on the
    // text alone, so the next calls reuse them. Reads up to p_At + 66.
    void fillWindow(int p_At)
    {
        using namespace CharClass;
        m_Window = WindowMasks();
        quint64 startsBeforeJoin = 0;
        bool wordBefore = m_View.classAt(p_At - 1) & kWord;
        for (int block = 0; block < 4; ++block) {
            const int at = p_At + 16 * block;
            const Masks masks = masksAt(at, wordBefore);
            const int shift = 16 * block;
            m_Window.m_Dots |= quint64(masks.m_Dots) << shift;
            m_Window.m_Colons |= quint64(masks.m_Colons) << shift;
            m_Window.m_Dashes |= quint64(masks.m_Dashes) << shift;
            m_Window.m_Alnum |= quint64(masks.m_Alnum) << shift;
            m_Window.m_High |= quint64(masks.m_High) << shift;
            m_Window.m_Letters |= quint64(masks.m_Letters) << shift;
            m_Window.m_Starts |= quint64(masks.m_Starts) << shift;
            m_Window.m_Triggers |= quint64(masks.m_Triggers) << shift;
            startsBeforeJoin |= quint64(masks.m_StartsBeforeJoin) << shift;
            wordBefore = m_View.classAt(at + 15) & kWord;
        }
        if (startsBeforeJoin) {
            // The third byte of each: the window's own masks, and the two bytes after it.
            quint64 joins = (m_Window.m_Dots | m_Window.m_Colons | m_Window.m_Dashes) >> 2;
            for (int k = 0; k < 2; ++k) {
                if (m_View.classAt(p_At + 64 + k) & kJoin)
                    joins |= quint64(1) << (62 + k);
            }
            m_Window.m_Starts |= startsBeforeJoin & ~joins;
        }
        m_WindowStart = p_At;
        m_WindowBits = m_Window.m_Dots | m_Window.m_Colons | m_Window.m_Dashes | m_Window.m_Starts | m_Window.m_Triggers;
    }

    struct WindowMasks
    {
        quint64 m_Dots = 0;
        quint64 m_Colons = 0;
        quint64 m_Dashes = 0;
        quint64 m_Alnum = 0;
        quint64 m_High = 0;
        quint64 m_Letters = 0;
        quint64 m_Starts = 0;
        quint64 m_Triggers = 0;
    };

    // The masks from p_Offset in the window on.
    static WindowMasks shifted(const WindowMasks &p_Window, int p_Offset)
    {
        WindowMasks masks;
        masks.m_Dots = p_Window.m_Dots >> p_Offset;
        masks.m_Colons = p_Window.m_Colons >> p_Offset;
        masks.m_Dashes = p_Window.m_Dashes >> p_Offset;
        masks.m_Alnum = p_Window.m_Alnum >> p_Offset;
        masks.m_Letters = p_Window.m_Letters >> p_Offset;
        masks.m_Starts = p_Window.m_Starts >> p_Offset;
        return masks;
    }

    // p_Head, whose first p_Bits bits are set from a window, followed by the window p_Next.
    static WindowMasks joined(const WindowMasks &p_Head, const WindowMasks &p_Next, int p_Bits)
    {
        WindowMasks masks;
        masks.m_Dots = p_Head.m_Dots | p_Next.m_Dots << p_Bits;
        masks.m_Colons = p_Head.m_Colons | p_Next.m_Colons << p_Bits;
        masks.m_Dashes = p_Head.m_Dashes | p_Next.m_Dashes << p_Bits;
        masks.m_Alnum = p_Head.m_Alnum | p_Next.m_Alnum << p_Bits;
        masks.m_Letters = p_Head.m_Letters | p_Next.m_Letters << p_Bits;
        masks.m_Starts = p_Head.m_Starts | p_Next.m_Starts << p_Bits;
        return masks;
    }

    // The length of the run of letters, digits and joining characters the masks begin with.
    static int runLength(const WindowMasks &p_Masks)
    {
        const quint64 run = p_Masks.m_Alnum | p_Masks.m_Dots | p_Masks.m_Colons | p_Masks.m_Dashes;
        return ~run ? int(qCountTrailingZeroBits(~run)) : 64;
    }

    static bool atLeast(quint64 p_Bits, int p_Count)
    {
        for (int i = 1; i < p_Count && p_Bits; ++i)
            p_Bits &= p_Bits - 1;
        return p_Bits != 0;
    }

    static constexpr int kMaxPrefixes = 12;

    const TextView<uchar> &m_View;
    const PlainPrefilter<uchar> &m_Plain;
    const QVector<QByteArray> &m_Domains;
    __m128i m_Prefix[kMaxPrefixes][4];
    int m_PrefixCount = -1;
    int m_WindowStart = -1000;
    quint64 m_WindowBits = 0; // where skip() stops
    WindowMasks m_Window;
};
#endif
