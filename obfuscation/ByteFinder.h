#pragma once

#include <QtGlobal>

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

    void addByte(uchar p_Byte);
    // p_First before p_Second, where p_Second is the byte at the place (p_SecondHere) or p_First is.
    void addPair(uchar p_First, uchar p_Second, bool p_SecondHere);

    // A place in [p_From, p_Limit) as described, or p_Limit; p_Size is the text's size.
    int find(const uchar *p_Data, int p_From, int p_Limit, int p_Size) const;

private:
    enum { kBefore, kHere, kAfter };
    enum { kAnyGroup = 0x01 }; // the bytes that need no neighbour share one group

    void add(int p_Table, uchar p_Byte, uchar p_Group);
    void addAny(int p_Table, uchar p_Group);
    // A place from p_From (*p_pFound), or where it stopped looking: at p_Limit, or where sixteen
    // units and a neighbour no longer fit.
    int findWide(const uchar *p_Data, int p_From, int p_Limit, int p_Size, bool *p_pFound) const;

    int m_Unit = 1;
    std::array<bool, 256> m_Fallback = {};
    // By neighbour (before, here, after): by the low and by the high half of a byte, the groups it
    // may belong to.
    alignas(16) uchar m_Low[3][16] = {};
    alignas(16) uchar m_High[3][16] = {};
    std::array<uint, 64> m_PairKeys = {}; // the neighbours of the pairs' groups, in turn
    int m_Pairs = 0;
    bool m_Wide = false;
};
