#pragma once

#include <QtAlgorithms>
#include <QtGlobal>

#include <algorithm>

#include <array>

// Finds the places where one of some bytes stands, or one of some pairs of bytes p_Unit apart
// (a byte with the one before it, or with the one after it); ASCII letters match in either case.
// Where the processor has SSSE3 it looks at sixteen places at a time: each byte's two halves look
// up which of eight groups of bytes it may belong to, for the place and its two neighbours. That
// also stops at places that do not match (groups share their halves), so the caller looks at each
// place as it would without it. Without SSSE3, and at the text's first and last units, it stops at
// every byte of p_Fallback instead: where the caller would look without it.
class ByteFinder
{
public:
    ByteFinder() = default;
    // p_Wide false: byte by byte only, as without SSSE3.
    ByteFinder(int p_Unit, const std::array<bool, 256> &p_Fallback, bool p_Wide = true);

    static bool wideAvailable();
    // Whether it looks at sixteen places at a time.
    bool isWide() const { return m_Wide; }

    void addByte(uchar p_Byte);
    // p_First before p_Second, where p_Second is the byte at the place (p_SecondHere) or p_First is.
    void addPair(uchar p_First, uchar p_Second, bool p_SecondHere);

    // Instead of bytes and pairs: the places whose byte has one of the low halves p_HereLow (bit n
    // for half n) and one of the high halves p_HereHigh, where the byte before has one of
    // p_BeforeLow and one of p_BeforeHigh, as a group of its own (at most eight); false when no
    // group is left. Case is not folded.
    bool addGroup(quint16 p_HereLow, quint16 p_HereHigh, quint16 p_BeforeLow = 0xFFFF, quint16 p_BeforeHigh = 0xFFFF);
    // Also every place whose byte is 0x80 or more.
    void addHighBytes() { m_HighBytes = true; }

    // A place in [p_From, p_Limit) as described, or p_Limit; p_Size is the text's size.
    int find(const uchar *p_Data, int p_From, int p_Limit, int p_Size) const;

    // The places of [p_From, p_To) as bits, bit i - p_From for place i, in one pass: for texts
    // whose places are close together. p_pMarks holds (p_To - p_From + 63) / 64 words.
    void mark(const uchar *p_Data, int p_From, int p_To, int p_Size, quint64 *p_pMarks) const;
    // The first bit set from bit p_From before bit p_To, or p_To.
    static int nextMark(const quint64 *p_pMarks, int p_From, int p_To)
    {
        if (p_From >= p_To)
            return p_To;
        int word = p_From >> 6;
        quint64 bits = p_pMarks[word] & (~quint64(0) << (p_From & 63));
        const int last = (p_To - 1) >> 6;
        while (!bits) {
            if (++word > last)
                return p_To;
            bits = p_pMarks[word];
        }
        return std::min(p_To, word << 6 | int(qCountTrailingZeroBits(bits)));
    }

private:
    enum { kBefore, kHere, kAfter };
    enum { kAnyGroup = 0x01 }; // the bytes that need no neighbour share one group

    void add(int p_Table, uchar p_Byte, uchar p_Group);
    void addAny(int p_Table, uchar p_Group);
    // A place from p_From (*p_pFound), or where it stopped looking: at p_Limit, or where sixteen
    // units and a neighbour no longer fit.
    int findWide(const uchar *p_Data, int p_From, int p_Limit, int p_Size, bool *p_pFound) const;
    // The same, 32 places at a time, where the processor has AVX2.
    int findAvx2(const uchar *p_Data, int p_From, int p_Limit, int p_Size, bool *p_pFound) const;
    // mark() for the blocks of sixteen from p_From that fit, bit i - p_Base for place i; returns
    // where they end.
    int markWide(const uchar *p_Data, int p_Base, int p_From, int p_To, int p_Size, quint64 *p_pMarks) const;
    // The same, 32 places at a time, where the processor has AVX2.
    int markAvx2(const uchar *p_Data, int p_Base, int p_From, int p_To, int p_Size, quint64 *p_pMarks) const;

    int m_Unit = 1;
    std::array<bool, 256> m_Fallback = {};
    // By neighbour (before, here, after): by the low and by the high half of a byte, the groups it
    // may belong to.
    alignas(16) uchar m_Low[3][16] = {};
    alignas(16) uchar m_High[3][16] = {};
    std::array<uint, 64> m_PairKeys = {}; // the neighbours of the pairs' groups, in turn
    int m_Pairs = 0;
    int m_Groups = 0; // given by addGroup()
    bool m_HighBytes = false;
    bool m_Wide = false;
    bool m_Avx2 = false;
};
