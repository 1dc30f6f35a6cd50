#pragma once

#include <QVector>
#include <QtAlgorithms>
#include <QtGlobal>

#include <memory>

// The scan's first stage over 8-bit text: marks, as bits, the places where the second stage (the
// scanner and its recognisers) must look, 64 places a step. The units' classes are read 16 (SSSE3)
// or 32 (AVX2) at a time where the processor has them, byte by byte otherwise; the marks come from
// those classes by the same word operations in every kind, so all kinds mark the same.
//   stops    a joining or trigger character, a unit a name may begin with after no word unit, a byte
//            of 0x80 or more; without the stops of quiet runs and quiet words (quietWords())
//   checks   among them, those whose class the second stage decides from the units around: bytes of
//            0x80 or more, a name's first unit after one, '<', '$' and '('
//   quiets   the quiet runs: letters-and-digits-and-joins runs of digits and joins alone (dates,
//            times, versions, numbers) in which the second stage finds nothing (quietRuns() says
//            why). Entered from before, the scanner passes such a run whole; entered inside (where a
//            recogniser ended), it stops there as without the first stage.
class StageOne
{
public:
    // Off: no first stage at all, the scanner reads every unit (the reference the tests compare the
    // marks' effect with; never chosen otherwise).
    enum class Kind { Bytewise, Ssse3, Avx2, Off };
    static bool has(Kind p_Kind);
    // AVX2, else SSSE3, else Off.
    static Kind best();
    static QVector<Kind> available();
    static const char *name(Kind p_Kind);

    // p_Classes: the units' classes (CharClass, with the obfuscator's name-first units);
    // p_NamePairs: the first two bytes of the names (KnownNames::m_NamePairs). p_QuietRuns: whether
    // runs may be quiet at all (false where a domain begins with no letter, so that a digit run might
    // end in one).
    StageOne(const quint16 *p_Classes, const quint64 *p_NamePairs, bool p_QuietRuns, Kind p_Kind);

    // Marks the places [p_From, p_To) of p_Text (p_Size bytes; the bytes around are read as
    // neighbours).
    void mark(const uchar *p_Text, int p_Size, int p_From, int p_To);

    bool covers(int p_From, int p_To) const { return p_From >= m_From && p_To <= m_To; }
    bool stop(int p_At) const { return bit(m_pStops, p_At); }
    bool check(int p_At) const { return bit(m_pCheck, p_At); }
    bool quiet(int p_At) const { return bit(m_pQuiet, p_At); }
    // The first stop from p_From before p_To, or p_To; within covers().
    int nextStop(int p_From, int p_To) const
    {
        if (p_From >= p_To)
            return p_To;
        const quint64 *stops = m_pStops;
        const int from = p_From - m_Base;
        int word = from >> 6;
        quint64 bits = stops[word] & (~quint64(0) << (from & 63));
        const int last = (p_To - m_Base - 1) >> 6;
        while (!bits) {
            if (++word > last)
                return p_To;
            bits = stops[word];
        }
        const int at = m_Base + (word << 6 | int(qCountTrailingZeroBits(bits)));
        return at < p_To ? at : p_To;
    }

    // The marks as words, bit i - from() for place i (for tests, which compare the kinds).
    int from() const { return m_From; }
    QVector<quint64> stops() const { return words(m_pStops); }
    QVector<quint64> checks() const { return words(m_pCheck); }
    QVector<quint64> quiets() const { return words(m_pQuiet); }

    // The classes of 64 units as bit planes, bit k for unit k: what a kind reads.
    struct Planes
    {
        quint64 m_High = 0;  // 0x80 or more
        quint64 m_Stop = 0;  // ASCII joining and trigger characters
        quint64 m_Rare = 0;  // the shape table's rare triggers (CharClass::kRareTrigger)
        quint64 m_First = 0; // ASCII units a name may begin with
        quint64 m_Word = 0;  // ASCII word units (letters, digits, '_', '-')
        quint64 m_Digit = 0;
        quint64 m_Dot = 0;
        quint64 m_Colon = 0;
        quint64 m_Dash = 0;
    };
    // Planes of the 64 bytes at p_At by the kind given (for tests).
    Planes planesAt(const uchar *p_At, Kind p_Kind) const;

    // Nibble tables of one set of ASCII bytes: a byte b is in it when m_Low[b & 15] has bit b >> 4.
    struct Set
    {
        alignas(16) uchar m_Low[16] = {};
    };
    enum { kStop, kRare, kFirst, kWord, kDigit, kSets };

private:
    QVector<quint64> words(const quint64 *p_Bits) const { return QVector<quint64>(p_Bits, p_Bits + m_Bits / 64); }
    bool bit(const quint64 *p_Bits, int p_At) const
    {
        const int k = p_At - m_Base;
        return k >= 0 && k < m_Bits && ((p_Bits[k >> 6] >> (k & 63)) & 1);
    }
    Planes planesByByte(const uchar *p_Text, int p_Size, int p_At) const;
    Planes planesScalar(const uchar *p_At) const;

    // What the search for quiet runs reads of a word of places.
    struct Runs
    {
        quint64 m_Run = 0; // letters, digits, joins, and bytes of 0x80 or more (which may be letters)
        quint64 m_Loud = 0; // in a run, what makes it no quiet one: a unit that is no digit and
                            // no join, a ':' that begins it, a second ':' or '-' in a row
        quint64 m_Joins = 0;
        quint64 m_Starts = 0; // name-first units after no word unit
        quint64 m_Dot = 0;
        quint64 m_Colon = 0;
        quint64 m_Dash = 0;
        quint64 m_Alnum = 0; // ASCII letters, digits, '_'
        quint64 m_Plain = 0; // of those, the ones that are no stop character
        quint64 m_High = 0;
    };
    void quietWords(const uchar *p_Text, int p_Size, int p_From, int p_To);
    // Where the set bits of p_Plane from p_At end.
    int runOf(quint64 Runs::*p_Plane, int p_At) const;
    // Over the bits [p_From, p_To) of the chunk in the ring.
    void quietRuns(const uchar *p_Text, int p_Size, int p_From, int p_To);
    bool pairMayBeginName(uint p_First, uint p_Second) const
    {
        const uint key = (p_First | 0x20) | (p_Second | 0x20) << 8;
        return (m_pNamePairs[key >> 6] >> (key & 63)) & 1;
    }
    enum { kChunk = 64, kLongest = 64 };
    const Runs &ring(int p_Word) const { return m_Ring[p_Word - m_RingBase]; }
    bool bitOf(quint64 Runs::*p_Plane, int p_Bit) const { return (ring(p_Bit >> 6).*p_Plane >> (p_Bit & 63)) & 1; }

    Kind m_Kind;
    bool m_QuietRuns;
    const quint64 *m_pNamePairs;
    quint16 m_Classes[256];
    quint16 m_PlaneBits[256]; // a byte's planes, bit by bit in the order of planesScalar()
    Set m_Sets[kSets];
    int m_From = 0;
    int m_To = -1;
    int m_Base = 0; // the place of bit 0: one word before m_From
    int m_Bits = 0;
    // The three sets of marks in one block: mark() writes the stops and checks of every word, so
    // only the quiet runs' set is cleared first.
    std::unique_ptr<quint64[]> m_pBlock;
    int m_BlockWords = 0;
    quint64 *m_pStops = nullptr;
    quint64 *m_pCheck = nullptr;
    quint64 *m_pQuiet = nullptr;
    Runs m_Ring[kChunk + 2]; // the words m_RingBase to m_RingBase + kChunk + 1
    int m_RingBase = 0;
};
