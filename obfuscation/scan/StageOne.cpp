#include "StageOne.h"

#include "CharClass.h"

#include <QtAlgorithms>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OMBRION_STAGEONE_X86 1
#endif

namespace
{
constexpr int kWordBits = 64;

// Not 0 where more than p_Most bits are set (without a popcount, which not every x86-64 has).
inline quint64 moreThan(quint64 p_Bits, int p_Most)
{
    for (int k = 0; k < p_Most; ++k)
        p_Bits &= p_Bits - 1;
    return p_Bits;
}

#if defined(OMBRION_STAGEONE_X86)
// What the processor has, asked once (the scan may run on several threads).
bool cpuHas(const char *p_Feature)
{
    static const bool avx2 = [] {
        __builtin_cpu_init(); // also where static constructors have not run yet
        return __builtin_cpu_supports("avx2") != 0;
    }();
    static const bool ssse3 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return qstrcmp(p_Feature, "avx2") == 0 ? avx2 : ssse3;
}

// The membership of 16 bytes in a set of ASCII bytes (StageOne::Set), as 16 bits.
__attribute__((target("ssse3"), always_inline)) inline uint inSet16(__m128i p_Low, __m128i p_High, __m128i p_Table,
                                                                     __m128i p_HighBits)
{
    const __m128i rows = _mm_shuffle_epi8(p_Table, p_Low);
    const __m128i column = _mm_shuffle_epi8(p_HighBits, p_High);
    return uint(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(rows, column), _mm_setzero_si128()))) ^ 0xFFFFu;
}

__attribute__((target("ssse3"))) StageOne::Planes planesSsse3(const uchar *p_At, const StageOne::Set *p_Sets)
{
    StageOne::Planes planes;
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i highBits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, char(128), 0, 0, 0, 0, 0, 0, 0, 0);
    __m128i tables[StageOne::kSets];
    for (int s = 0; s < StageOne::kSets; ++s)
        tables[s] = _mm_load_si128(reinterpret_cast<const __m128i *>(p_Sets[s].m_Low));
    for (int k = 0; k < 64; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p_At + k));
        const __m128i low = _mm_and_si128(bytes, nibble);
        const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
        const auto put = [k](quint64 &p_Plane, uint p_Bits) { p_Plane |= quint64(p_Bits) << k; };
        put(planes.m_High, uint(_mm_movemask_epi8(bytes)));
        put(planes.m_Stop, inSet16(low, high, tables[StageOne::kStop], highBits));
        put(planes.m_Rare, inSet16(low, high, tables[StageOne::kRare], highBits));
        put(planes.m_First, inSet16(low, high, tables[StageOne::kFirst], highBits));
        put(planes.m_Word, inSet16(low, high, tables[StageOne::kWord], highBits));
        put(planes.m_Digit, inSet16(low, high, tables[StageOne::kDigit], highBits));
        put(planes.m_Dot, uint(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')))));
        put(planes.m_Colon, uint(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(':')))));
        put(planes.m_Dash, uint(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')))));
    }
    return planes;
}

// AVX2: the same, 32 bytes at a time. Everything stays in registers (no 32-byte value is passed or
// spilled), since the Windows ABI aligns the stack to 16 bytes only.
__attribute__((target("avx2"), always_inline)) inline quint64 inSet32(__m256i p_Low, __m256i p_High, __m256i p_Table,
                                                                       __m256i p_HighBits)
{
    const __m256i rows = _mm256_shuffle_epi8(p_Table, p_Low);
    const __m256i column = _mm256_shuffle_epi8(p_HighBits, p_High);
    return quint64(uint(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(rows, column), _mm256_setzero_si256())))
                   ^ 0xFFFFFFFFu);
}

__attribute__((target("avx2"))) StageOne::Planes planesAvx2(const uchar *p_At, const StageOne::Set *p_Sets)
{
    StageOne::Planes planes;
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i highBits = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, char(128), 0, 0, 0, 0, 0, 0, 0, 0));
#define OMBRION_STAGEONE_TABLE(p_Set)                                                                                  \
    _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(p_Sets[StageOne::p_Set].m_Low)))
    const __m256i stop = OMBRION_STAGEONE_TABLE(kStop);
    const __m256i rare = OMBRION_STAGEONE_TABLE(kRare);
    const __m256i first = OMBRION_STAGEONE_TABLE(kFirst);
    const __m256i word = OMBRION_STAGEONE_TABLE(kWord);
    const __m256i digit = OMBRION_STAGEONE_TABLE(kDigit);
#undef OMBRION_STAGEONE_TABLE
    for (int k = 0; k < 64; k += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p_At + k));
        const __m256i low = _mm256_and_si256(bytes, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
        planes.m_High |= quint64(uint(_mm256_movemask_epi8(bytes))) << k;
        planes.m_Stop |= inSet32(low, high, stop, highBits) << k;
        planes.m_Rare |= inSet32(low, high, rare, highBits) << k;
        planes.m_First |= inSet32(low, high, first, highBits) << k;
        planes.m_Word |= inSet32(low, high, word, highBits) << k;
        planes.m_Digit |= inSet32(low, high, digit, highBits) << k;
        planes.m_Dot |= quint64(uint(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('.'))))) << k;
        planes.m_Colon |= quint64(uint(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(':'))))) << k;
        planes.m_Dash |= quint64(uint(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('-'))))) << k;
    }
    return planes;
}
#endif
} // namespace

bool StageOne::has(Kind p_Kind)
{
#if defined(OMBRION_STAGEONE_X86)
    switch (p_Kind) {
    case Kind::Bytewise:
        return true;
    case Kind::Ssse3:
        return cpuHas("ssse3");
    case Kind::Avx2:
        return cpuHas("avx2");
    case Kind::Off:
        return true;
    }
    return false;
#else
    return p_Kind == Kind::Bytewise || p_Kind == Kind::Off;
#endif
}

// Without SIMD the first stage costs more than it saves (on the bench logs the scan without it is
// about a quarter faster), so a processor without SSSE3 scans unit by unit; the byte-by-byte kind
// stays the reference the others are compared with.
StageOne::Kind StageOne::best()
{
    return has(Kind::Avx2) ? Kind::Avx2 : has(Kind::Ssse3) ? Kind::Ssse3 : Kind::Off;
}

QVector<StageOne::Kind> StageOne::available()
{
    QVector<Kind> kinds;
    for (const Kind kind : {Kind::Avx2, Kind::Ssse3, Kind::Bytewise}) {
        if (has(kind))
            kinds << kind;
    }
    return kinds;
}

const char *StageOne::name(Kind p_Kind)
{
    switch (p_Kind) {
    case Kind::Bytewise:
        return "bytewise";
    case Kind::Ssse3:
        return "ssse3";
    case Kind::Avx2:
        return "avx2";
    case Kind::Off:
        return "off";
    }
    return "";
}

StageOne::StageOne(const quint16 *p_Classes, const quint64 *p_NamePairs, bool p_QuietRuns, Kind p_Kind)
    : m_Kind(has(p_Kind) && p_Kind != Kind::Off ? p_Kind : Kind::Bytewise), m_QuietRuns(p_QuietRuns), m_pNamePairs(p_NamePairs)
{
    using namespace CharClass;
    std::copy(p_Classes, p_Classes + 256, m_Classes);
    for (int b = 0; b < 0x80; ++b) {
        const quint16 cls = p_Classes[b];
        const bool in[kSets] = {(cls & (kJoin | kTrigger | kRareTrigger)) != 0, (cls & kRareTrigger) != 0,
                                (cls & kNameFirst) != 0, (cls & kWord) != 0, (cls & kDigit) != 0};
        for (int s = 0; s < kSets; ++s) {
            if (in[s])
                m_Sets[s].m_Low[b & 15] |= uchar(1u << (b >> 4));
        }
    }
    for (int b = 0; b < 256; ++b) {
        const uchar byte = uchar(b);
        const Planes p = planesByByte(&byte, 1, 0);
        m_PlaneBits[b] = quint16(p.m_High | p.m_Stop << 1 | p.m_Rare << 2 | p.m_First << 3 | p.m_Word << 4
                                 | p.m_Digit << 5 | p.m_Dot << 6 | p.m_Colon << 7 | p.m_Dash << 8);
    }
}

StageOne::Planes StageOne::planesByByte(const uchar *p_Text, int p_Size, int p_At) const
{
    using namespace CharClass;
    Planes planes;
    for (int k = 0; k < 64; ++k) {
        const int at = p_At + k;
        if (at < 0 || at >= p_Size)
            continue;
        const uint b = p_Text[at];
        const quint64 bit = quint64(1) << k;
        if (b >= 0x80) {
            planes.m_High |= bit;
            continue;
        }
        const quint16 cls = m_Classes[b];
        if (cls & (kJoin | kTrigger | kRareTrigger))
            planes.m_Stop |= bit;
        if (cls & kRareTrigger)
            planes.m_Rare |= bit;
        if (cls & kNameFirst)
            planes.m_First |= bit;
        if (cls & kWord)
            planes.m_Word |= bit;
        if (cls & kDigit)
            planes.m_Digit |= bit;
        if (b == '.')
            planes.m_Dot |= bit;
        if (b == ':')
            planes.m_Colon |= bit;
        if (b == '-')
            planes.m_Dash |= bit;
    }
    return planes;
}

// The planes of 64 bytes inside the text, without SIMD: each byte's classes from a table as one
// byte of plane bits, eight bytes side by side in a word, each plane's eight bits gathered by one
// multiplication.
StageOne::Planes StageOne::planesScalar(const uchar *p_At) const
{
    constexpr quint64 kLowBits = 0x0101010101010101ull;
    constexpr quint64 kGather = 0x0102040810204080ull; // bit 0 of byte i to bit 56 + i
    const auto gather = [](quint64 p_Bytes, int p_Plane) { return ((p_Bytes >> p_Plane) & kLowBits) * kGather >> 56; };
    Planes planes;
    for (int group = 0; group < 8; ++group) {
        const uchar *bytes = p_At + 8 * group;
        quint64 low = 0;
        quint64 dash = 0;
        for (int i = 0; i < 8; ++i) {
            const quint64 bits = m_PlaneBits[bytes[i]];
            low |= (bits & 0xFF) << (8 * i);
            dash |= (bits >> 8) << (8 * i);
        }
        const int at = 8 * group;
        planes.m_High |= gather(low, 0) << at;
        planes.m_Stop |= gather(low, 1) << at;
        planes.m_Rare |= gather(low, 2) << at;
        planes.m_First |= gather(low, 3) << at;
        planes.m_Word |= gather(low, 4) << at;
        planes.m_Digit |= gather(low, 5) << at;
        planes.m_Dot |= gather(low, 6) << at;
        planes.m_Colon |= gather(low, 7) << at;
        planes.m_Dash |= gather(dash, 0) << at;
    }
    return planes;
}

StageOne::Planes StageOne::planesAt(const uchar *p_At, Kind p_Kind) const
{
#if defined(OMBRION_STAGEONE_X86)
    if (p_Kind == Kind::Avx2 && has(Kind::Avx2))
        return planesAvx2(p_At, m_Sets);
    if (p_Kind == Kind::Ssse3 && has(Kind::Ssse3))
        return planesSsse3(p_At, m_Sets);
#endif
    return planesScalar(p_At);
}

void StageOne::mark(const uchar *p_Text, int p_Size, int p_From, int p_To)
{
    // One word before p_From and one after p_To hold the neighbours, so that a run's two ends and
    // the unit before a name are read as in the text.
    m_From = p_From;
    m_To = p_To;
    m_Base = p_From - kWordBits;
    const int words = (p_To + kWordBits - m_Base + 63) / 64;
    m_Bits = words * 64;
    if (m_BlockWords < 3 * words) {
        m_pBlock.reset(new quint64[size_t(3 * words)]);
        m_BlockWords = 3 * words;
    }
    m_pStops = m_pBlock.get();
    m_pCheck = m_pStops + words;
    m_pQuiet = m_pCheck + words;
    std::fill(m_pQuiet, m_pQuiet + words, quint64(0));
    quint64 wordBefore = 0; // the word plane's last bit of the word before
    quint64 highBefore = 0;
    quint64 runBefore = 0;
    quint64 colonBefore = 0;
    quint64 dashBefore = 0;
    quint64 *const stops = m_pStops;
    quint64 *const checks = m_pCheck;
    const auto planesOf = [&](int p_Word) {
        const int at = m_Base + p_Word * 64;
        Planes p;
#if defined(OMBRION_STAGEONE_X86)
        if (at >= 0 && at + 64 <= p_Size && m_Kind == Kind::Avx2)
            p = planesAvx2(p_Text + at, m_Sets);
        else if (at >= 0 && at + 64 <= p_Size && m_Kind == Kind::Ssse3)
            p = planesSsse3(p_Text + at, m_Sets);
        else
#endif
        if (at >= 0 && at + 64 <= p_Size)
            p = planesScalar(p_Text + at);
        else
            p = planesByByte(p_Text, p_Size, at);
        const quint64 prevWord = p.m_Word << 1 | wordBefore;
        const quint64 prevHigh = p.m_High << 1 | highBefore;
        wordBefore = p.m_Word >> 63;
        highBefore = p.m_High >> 63;
        // Only the places of [p_From, p_To) are marked.
        quint64 inside = ~quint64(0);
        if (at < p_From)
            inside &= p_From - at >= 64 ? 0 : ~quint64(0) << (p_From - at);
        if (at + 64 > p_To)
            inside &= p_To - at <= 0 ? 0 : (p_To - at >= 64 ? ~quint64(0) : (quint64(1) << (p_To - at)) - 1);
        stops[p_Word] = (p.m_Stop | (p.m_First & ~prevWord) | p.m_High) & inside;
        checks[p_Word] = (p.m_High | p.m_Rare | (p.m_First & prevHigh)) & inside;
        Runs r;
        r.m_Joins = p.m_Dot | p.m_Colon | p.m_Dash;
        r.m_Run = p.m_Word | r.m_Joins | p.m_High;
        const quint64 prevRun = r.m_Run << 1 | runBefore;
        r.m_Loud = (r.m_Run & ~(p.m_Digit | r.m_Joins)) | (p.m_Colon & ~prevRun)
                   | (p.m_Colon & (p.m_Colon << 1 | colonBefore)) | (p.m_Dash & (p.m_Dash << 1 | dashBefore));
        runBefore = r.m_Run >> 63;
        colonBefore = p.m_Colon >> 63;
        dashBefore = p.m_Dash >> 63;
        r.m_Starts = p.m_First & ~prevWord;
        r.m_Alnum = p.m_Word & ~p.m_Dash;
        r.m_Plain = r.m_Alnum & ~p.m_Stop; // a letter or digit that is no trigger (a shape may make one so)
        r.m_High = p.m_High;
        r.m_Dot = p.m_Dot;
        r.m_Colon = p.m_Colon;
        r.m_Dash = p.m_Dash;
        return r;
    };
    // Chunk by chunk, so that what the quiet runs and words are found by stays in the cache: the ring
    // holds the chunk's words with the one before and the one after.
    m_Ring[0] = Runs();
    int next = 0;
    for (int chunk = 0; chunk < words; chunk += kChunk) {
        m_RingBase = chunk - 1;
        const int last = std::min(chunk + kChunk, words - 1);
        for (; next <= last; ++next)
            m_Ring[next - m_RingBase] = planesOf(next);
        for (int w = last + 1; w <= chunk + kChunk; ++w)
            m_Ring[w - m_RingBase] = Runs();
        const int from = std::max(m_From - m_Base, chunk * 64);
        const int to = std::min(m_To - m_Base, (chunk + kChunk) * 64);
        if (from < to) {
            if (m_QuietRuns)
                quietRuns(p_Text, p_Size, from, to);
            quietWords(p_Text, p_Size, from, to);
        }
        m_Ring[0] = m_Ring[kChunk];
        m_Ring[1] = m_Ring[kChunk + 1];
    }
}

// Clears the stops at a word's first unit where no name begins with its first two bytes and the
// word ends in ASCII that is no join, within the text and [m_From, m_To): the second stage reads
// such a word only as a name or a DUID (of 20 or 28 hex digits), so it makes nothing of it.
void StageOne::quietWords(const uchar *p_Text, int p_Size, int p_From, int p_To)
{
    const int to = m_To - m_Base;
    quint64 *const stops = m_pStops;
    const quint64 *const checks = m_pCheck;
    for (int w = p_From >> 6; w <= (p_To - 1) >> 6; ++w) {
        const Runs &r = ring(w);
        // A name may begin with a unit that is no letter or digit, a trigger even: that stays a stop.
        quint64 starts = r.m_Starts & r.m_Plain & stops[w] & ~checks[w];
        if (w == p_From >> 6)
            starts &= ~quint64(0) << (p_From & 63);
        if (w == (p_To - 1) >> 6 && (p_To & 63))
            starts &= (quint64(1) << (p_To & 63)) - 1;
        while (starts) {
            const int bit = int(qCountTrailingZeroBits(starts));
            starts &= starts - 1;
            const int at = m_Base + (w << 6 | bit);
            if (at + 1 >= p_Size || pairMayBeginName(p_Text[at], p_Text[at + 1]))
                continue;
            // Where the word ends: within the word of bits, or bit by bit.
            const quint64 above = ~r.m_Alnum & (~quint64(0) << bit);
            const int end = above ? (w << 6 | int(qCountTrailingZeroBits(above))) : runOf(&Runs::m_Alnum, w << 6 | bit);
            const int size = end - (w << 6 | bit);
            if (end < 0 || end > to || size == 20 || size == 28 || bitOf(&Runs::m_High, end) || bitOf(&Runs::m_Joins, end))
                continue;
            stops[w] &= ~(quint64(1) << bit);
        }
    }
}

// Finds the quiet runs among the runs that hold a join within [m_From, m_To): digits and joins
// alone, at most 19 of them, not beginning with ':', at most two dots, two colons and four dashes,
// no "::" and no "--", and no name's first two bytes where a name may begin. The second stage makes
// nothing of such a run, from its start or from any join in it: no address or DUID has so few
// parts, no domain begins with a digit, and no name begins there. Their stops are cleared.
void StageOne::quietRuns(const uchar *p_Text, int p_Size, int p_From, int p_To)
{
    const int from = m_From - m_Base;
    const int to = m_To - m_Base;
    const int last = (p_To - 1) >> 6;
    quint64 *const stops = m_pStops;
    quint64 *const quiets = m_pQuiet;
    for (int w = p_From >> 6; w <= last; ++w) {
        // The first join of each run in the word (of a run that began in the word before, also
        // its first in this word: such a run is judged twice, alike). The runs do not depend on
        // one another, so the processor works on several at once.
        const Runs &r = ring(w);
        // From a set of a run's units, the units from the first of them to the run's end.
        const auto onwards = [&r](quint64 p_Set) { return (((r.m_Run + p_Set) ^ r.m_Run) | p_Set) & r.m_Run; };
        // A run with a loud unit before its first join is no quiet one ("srv07.corp", "changed:").
        quint64 firsts = r.m_Joins & ~(onwards(r.m_Joins) << 1) & ~onwards(r.m_Loud);
        if (w == p_From >> 6)
            firsts &= ~quint64(0) << (p_From & 63);
        if (w == last && (p_To & 63))
            firsts &= (quint64(1) << (p_To & 63)) - 1;
        for (; firsts; firsts &= firsts - 1) {
            const int join = w << 6 | int(qCountTrailingZeroBits(firsts));
            // Where the run through the join begins and ends; a run of more than 19 is no quiet one.
            const quint64 below = ~r.m_Run & ((quint64(1) << (join & 63)) - 1);
            const quint64 above = ~r.m_Run & (~quint64(0) << (join & 63));
            int begin = below ? (w << 6) + 64 - int(qCountLeadingZeroBits(below)) : -1;
            int end = above ? (w << 6 | int(qCountTrailingZeroBits(above))) : -1;
            if (begin < 0) {
                const quint64 before = ~ring(w - 1).m_Run;
                begin = before ? (w << 6) - int(qCountLeadingZeroBits(before)) : -1;
            }
            if (end < 0) {
                const quint64 after = ~ring(w + 1).m_Run;
                end = after ? ((w + 1) << 6 | int(qCountTrailingZeroBits(after))) : -1;
            }
            if (begin < 0 || end < 0)
                continue;
            const int size = end - begin;
            if (begin < from || end > to || size > 19)
                continue;
            // The run's planes in one word, bit 0 at its start: it has at most 19 places, in two words
            // of the ring at most.
            const int word = begin >> 6;
            const int shift = begin & 63;
            const quint64 mask = (quint64(1) << size) - 1;
            const auto inRun = [&](quint64 Runs::*p_Plane) {
                const quint64 low = ring(word).*p_Plane >> shift;
                return (shift ? low | ring(word + 1).*p_Plane << (64 - shift) : low) & mask;
            };
            // One branch for all, most runs being quiet.
            if (inRun(&Runs::m_Loud) | moreThan(inRun(&Runs::m_Dot), 2) | moreThan(inRun(&Runs::m_Colon), 2)
                | moreThan(inRun(&Runs::m_Dash), 4))
                continue;
            // The name-first units after no word unit: none may begin a name (past the text's end, one
            // may).
            bool name = false;
            for (quint64 starts = inRun(&Runs::m_Starts); starts && !name; starts &= starts - 1) {
                const int place = m_Base + begin + int(qCountTrailingZeroBits(starts));
                name = place + 1 >= p_Size || pairMayBeginName(p_Text[place], p_Text[place + 1]);
            }
            if (name)
                continue;
            const quint64 low = mask << shift;
            stops[word] &= ~low;
            quiets[word] |= low;
            if (shift + size > 64) {
                const quint64 high = mask >> (64 - shift);
                stops[word + 1] &= ~high;
                quiets[word + 1] |= high;
            }
        }
    }
}

// A word looked at is short: its end is looked for within kLongest bits, which the ring holds; -1
// where it goes on beyond.
int StageOne::runOf(quint64 Runs::*p_Plane, int p_At) const
{
    int k = p_At;
    while (k < p_At + kLongest && bitOf(p_Plane, k))
        ++k;
    return k < p_At + kLongest ? k : -1;
}
