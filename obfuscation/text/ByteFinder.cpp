#include "ByteFinder.h"

#include <QtAlgorithms>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include <tmmintrin.h>
#define OMBRION_BYTEFINDER_SSSE3 1
#endif

namespace
{
bool hasSsse3()
{
#if defined(OMBRION_BYTEFINDER_SSSE3)
    __builtin_cpu_init(); // also where static constructors have not run yet
    return __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

bool hasAvx2()
{
#if defined(OMBRION_BYTEFINDER_SSSE3)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

#if defined(OMBRION_BYTEFINDER_SSSE3)
// The groups each of the sixteen bytes at p_At may belong to, by its low and its high half.
__attribute__((target("ssse3"))) inline __m128i groupsAt(const uchar *p_At, __m128i p_Low, __m128i p_High)
{
    const __m128i halves = _mm_set1_epi8(0x0F);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p_At));
    const __m128i low = _mm_shuffle_epi8(p_Low, _mm_and_si128(bytes, halves));
    const __m128i high = _mm_shuffle_epi8(p_High, _mm_and_si128(_mm_srli_epi16(bytes, 4), halves));
    return _mm_and_si128(low, high);
}
#endif
} // namespace

ByteFinder::ByteFinder(int p_Unit, const std::array<bool, 256> &p_Fallback, bool p_Wide)
    : m_Unit(p_Unit), m_Fallback(p_Fallback), m_Wide(p_Wide && hasSsse3()), m_Avx2(m_Wide && hasAvx2())
{
}

bool ByteFinder::wideAvailable()
{
    return hasSsse3();
}

void ByteFinder::add(int p_Table, uchar p_Byte, uchar p_Group)
{
    const auto one = [&](uint p_C) {
        m_Low[p_Table][p_C & 15] |= p_Group;
        m_High[p_Table][p_C >> 4] |= p_Group;
    };
    one(p_Byte);
    if (p_Byte - uint('a') < 26u)
        one(p_Byte - 32u);
    else if (p_Byte - uint('A') < 26u)
        one(p_Byte + 32u);
}

void ByteFinder::addAny(int p_Table, uchar p_Group)
{
    for (int k = 0; k < 16; ++k) {
        m_Low[p_Table][k] |= p_Group;
        m_High[p_Table][k] |= p_Group;
    }
}

void ByteFinder::addByte(uchar p_Byte)
{
    add(kHere, p_Byte, kAnyGroup);
    addAny(kBefore, kAnyGroup);
    addAny(kAfter, kAnyGroup);
}

void ByteFinder::addPair(uchar p_First, uchar p_Second, bool p_SecondHere)
{
    // Pairs with the same neighbour share a group, since the bytes of the place alone seldom make
    // a pair that is not one; seven groups for the pairs, and where there are more neighbours than
    // that, some share one and it stops more often.
    const uint neighbour = uint(p_SecondHere ? p_First : p_Second) | 0x20u;
    const uint key = neighbour << 1 | uint(p_SecondHere);
    int index = 0;
    while (index < m_Pairs && m_PairKeys[size_t(index)] != key)
        ++index;
    if (index == m_Pairs && m_Pairs < int(m_PairKeys.size()))
        m_PairKeys[size_t(m_Pairs++)] = key;
    const uchar group = uchar(kAnyGroup << (1 + index % 7));
    add(p_SecondHere ? kBefore : kHere, p_First, group);
    add(p_SecondHere ? kHere : kAfter, p_Second, group);
    addAny(p_SecondHere ? kAfter : kBefore, group);
}

bool ByteFinder::addGroup(quint16 p_HereLow, quint16 p_HereHigh, quint16 p_BeforeLow, quint16 p_BeforeHigh)
{
    if (m_Groups == 8)
        return false;
    const uchar group = uchar(1u << m_Groups++);
    for (int half = 0; half < 16; ++half) {
        const auto set = [&](uchar(&p_Table)[16], quint16 p_Halves) {
            if ((p_Halves >> half) & 1)
                p_Table[half] |= group;
        };
        set(m_Low[kHere], p_HereLow);
        set(m_High[kHere], p_HereHigh);
        set(m_Low[kBefore], p_BeforeLow);
        set(m_High[kBefore], p_BeforeHigh);
        set(m_Low[kAfter], 0xFFFF);
        set(m_High[kAfter], 0xFFFF);
    }
    return true;
}

int ByteFinder::find(const uchar *p_Data, int p_From, int p_Limit, int p_Size) const
{
    int i = p_From;
    if (m_Wide) {
        while (i < m_Unit && i < p_Limit && !m_Fallback[p_Data[i]])
            ++i;
        if (i < m_Unit || i >= p_Limit)
            return std::min(i, p_Limit);
        bool found = false;
        i = findWide(p_Data, i, p_Limit, p_Size, &found);
        if (found || i >= p_Limit)
            return std::min(i, p_Limit);
    }
    while (i < p_Limit && !m_Fallback[p_Data[i]])
        ++i;
    return std::min(i, p_Limit);
}

void ByteFinder::mark(const uchar *p_Data, int p_From, int p_To, int p_Size, quint64 *p_pMarks) const
{
    std::fill(p_pMarks, p_pMarks + (p_To - p_From + 63) / 64, quint64(0));
    const auto markByByte = [&](int p_Begin, int p_End) {
        for (int i = p_Begin; i < p_End; ++i) {
            if (m_Fallback[p_Data[i]])
                p_pMarks[(i - p_From) >> 6] |= quint64(1) << ((i - p_From) & 63);
        }
    };
    int i = p_From;
    if (m_Wide) {
        // Blocks begin at multiples of sixteen from p_From, so that none straddles two words; the
        // first is looked at byte by byte where the unit before it is not in the text.
        if (p_From < m_Unit) {
            i = std::min(p_To, p_From + 16);
            markByByte(p_From, i);
        }
        i = markWide(p_Data, p_From, i, p_To, p_Size, p_pMarks);
    }
    markByByte(i, p_To);
}

#if defined(OMBRION_BYTEFINDER_SSSE3)
namespace
{
// The tables of a finder in registers, and the places among the sixteen at p_At.
struct WideTables
{
    __m128i m_Low[3];
    __m128i m_High[3];
};

__attribute__((target("ssse3"))) inline uint placesAt(const WideTables &p_Tables, const uchar *p_At, int p_Unit,
                                                      bool p_HighBytes)
{
    __m128i groups = _mm_and_si128(groupsAt(p_At, p_Tables.m_Low[1], p_Tables.m_High[1]),
                                   groupsAt(p_At - p_Unit, p_Tables.m_Low[0], p_Tables.m_High[0]));
    groups = _mm_and_si128(groups, groupsAt(p_At + p_Unit, p_Tables.m_Low[2], p_Tables.m_High[2]));
    uint places = uint(_mm_movemask_epi8(_mm_cmpeq_epi8(groups, _mm_setzero_si128()))) ^ 0xFFFFu;
    if (p_HighBytes)
        places |= uint(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p_At))));
    return places;
}

__attribute__((target("ssse3"))) inline WideTables wideTables(const uchar (&p_Low)[3][16], const uchar (&p_High)[3][16])
{
    WideTables tables;
    for (int k = 0; k < 3; ++k) {
        tables.m_Low[k] = _mm_load_si128(reinterpret_cast<const __m128i *>(p_Low[k]));
        tables.m_High[k] = _mm_load_si128(reinterpret_cast<const __m128i *>(p_High[k]));
    }
    return tables;
}
} // namespace

__attribute__((target("ssse3"))) int ByteFinder::markWide(const uchar *p_Data, int p_Base, int p_From, int p_To,
                                                          int p_Size, quint64 *p_pMarks) const
{
    int i = p_From;
    if (m_Avx2)
        i = markAvx2(p_Data, p_Base, i, p_To, p_Size, p_pMarks);
    const WideTables tables = wideTables(m_Low, m_High);
    for (; i + 16 <= p_To && i + m_Unit + 16 <= p_Size; i += 16)
        p_pMarks[(i - p_Base) >> 6] |= quint64(placesAt(tables, p_Data + i, m_Unit, m_HighBytes)) << ((i - p_Base) & 63);
    return i;
}

// The groups each of the 32 bytes at p_At may belong to, as groupsAt() tells them for sixteen.
// Everything stays in registers (no 32-byte value is passed or spilled), since the Windows ABI
// aligns the stack to 16 bytes only.
__attribute__((target("avx2"), always_inline)) inline __m256i groupsAt32(const uchar *p_At, __m256i p_Low, __m256i p_High)
{
    const __m256i halves = _mm256_set1_epi8(0x0F);
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p_At));
    const __m256i low = _mm256_shuffle_epi8(p_Low, _mm256_and_si256(bytes, halves));
    const __m256i high = _mm256_shuffle_epi8(p_High, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), halves));
    return _mm256_and_si256(low, high);
}

// The tables in both halves: the byte shuffle looks up within each half.
#define OMBRION_BYTEFINDER_TABLE(p_Table) \
    _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(p_Table)))
// The six tables of the places before, at and after, in registers (the Windows stack is aligned to
// 16 bytes only, so they are not kept in a struct).
#define OMBRION_BYTEFINDER_TABLES \
    const __m256i lowBefore = OMBRION_BYTEFINDER_TABLE(m_Low[kBefore]); \
    const __m256i highBefore = OMBRION_BYTEFINDER_TABLE(m_High[kBefore]); \
    const __m256i lowHere = OMBRION_BYTEFINDER_TABLE(m_Low[kHere]); \
    const __m256i highHere = OMBRION_BYTEFINDER_TABLE(m_High[kHere]); \
    const __m256i lowAfter = OMBRION_BYTEFINDER_TABLE(m_Low[kAfter]); \
    const __m256i highAfter = OMBRION_BYTEFINDER_TABLE(m_High[kAfter])

__attribute__((target("avx2"))) int ByteFinder::markAvx2(const uchar *p_Data, int p_Base, int p_From, int p_To,
                                                         int p_Size, quint64 *p_pMarks) const
{
    OMBRION_BYTEFINDER_TABLES;
    int i = p_From;
    for (; i + 32 <= p_To && i + m_Unit + 32 <= p_Size; i += 32) {
        const uchar *at = p_Data + i;
        __m256i groups = _mm256_and_si256(groupsAt32(at, lowHere, highHere), groupsAt32(at - m_Unit, lowBefore, highBefore));
        groups = _mm256_and_si256(groups, groupsAt32(at + m_Unit, lowAfter, highAfter));
        quint64 places = ~uint(_mm256_movemask_epi8(_mm256_cmpeq_epi8(groups, _mm256_setzero_si256())));
        if (m_HighBytes)
            places |= uint(_mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at))));
        // Blocks start sixteen places apart, so one of 32 may end in the next word.
        const int bit = (i - p_Base) & 63;
        quint64 *word = p_pMarks + ((i - p_Base) >> 6);
        word[0] |= places << bit;
        if (bit > 32)
            word[1] |= places >> (64 - bit);
    }
    return i;
}

__attribute__((target("avx2"))) int ByteFinder::findAvx2(const uchar *p_Data, int p_From, int p_Limit, int p_Size,
                                                         bool *p_pFound) const
{
    OMBRION_BYTEFINDER_TABLES;
#undef OMBRION_BYTEFINDER_TABLES
#undef OMBRION_BYTEFINDER_TABLE
    int i = p_From;
    for (; i < p_Limit && i + m_Unit + 32 <= p_Size; i += 32) {
        const uchar *at = p_Data + i;
        __m256i groups = _mm256_and_si256(groupsAt32(at, lowHere, highHere), groupsAt32(at - m_Unit, lowBefore, highBefore));
        groups = _mm256_and_si256(groups, groupsAt32(at + m_Unit, lowAfter, highAfter));
        uint places = ~uint(_mm256_movemask_epi8(_mm256_cmpeq_epi8(groups, _mm256_setzero_si256())));
        if (m_HighBytes)
            places |= uint(_mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at))));
        if (places) {
            *p_pFound = true;
            return i + int(qCountTrailingZeroBits(places));
        }
    }
    return i;
}

__attribute__((target("ssse3"))) int ByteFinder::findWide(const uchar *p_Data, int p_From, int p_Limit, int p_Size,
                                                          bool *p_pFound) const
{
    int i = p_From;
    if (m_Avx2) {
        i = findAvx2(p_Data, i, p_Limit, p_Size, p_pFound);
        if (*p_pFound)
            return i;
    }
    const WideTables tables = wideTables(m_Low, m_High);
    for (; i < p_Limit && i + m_Unit + 16 <= p_Size; i += 16) {
        if (const uint places = placesAt(tables, p_Data + i, m_Unit, m_HighBytes)) {
            *p_pFound = true;
            return i + int(qCountTrailingZeroBits(places));
        }
    }
    return i;
}

#else
int ByteFinder::findWide(const uchar *, int p_From, int, int, bool *) const
{
    return p_From;
}

int ByteFinder::findAvx2(const uchar *, int p_From, int, int, bool *) const
{
    return p_From;
}

int ByteFinder::markWide(const uchar *, int, int p_From, int, int, quint64 *) const
{
    return p_From;
}

int ByteFinder::markAvx2(const uchar *, int, int p_From, int, int, quint64 *) const
{
    return p_From;
}
#endif
