#include "DeflateWalker.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

// An entry of a table, for a symbol and its code: the code's length, the count of extra bits
// after it, what the symbol is, and a base (the bytes a literal or a length stands for, a
// distance's base).
namespace
{
constexpr quint32 kCodeLengthMask = 31;
constexpr int kExtraShift = 5;
constexpr int kKindShift = 10;
constexpr quint32 kLiteral = 0;
constexpr quint32 kMatch = 1;
constexpr quint32 kEndOfBlock = 2;
constexpr quint32 kInvalid = 3;
// A code longer than the table's look-up: decoded bit by bit.
constexpr quint32 kLong = 1u << 12;
constexpr int kBaseShift = 16;
constexpr int kMaxCodeLength = 15;
// Past the stream's last byte the reader reads zeros; more than this many means the stream is cut.
constexpr qint64 kMaxOverrun = 16;

constexpr quint32 info(quint32 p_Kind, quint32 p_Extra, quint32 p_Base)
{
    return (p_Kind << kKindShift) | (p_Extra << kExtraShift) | (p_Base << kBaseShift);
}

inline quint32 kindOf(quint32 p_Entry)
{
    return (p_Entry >> kKindShift) & 3;
}

struct Infos
{
    quint32 m_Literals[DeflateWalker::Table::kMaxSymbols];
    quint32 m_Distances[32];
    quint32 m_CodeLengths[19];

    Infos()
    {
        static const quint16 lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const quint8 lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const quint16 distanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                 33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        for (int symbol = 0; symbol < 256; ++symbol)
            m_Literals[symbol] = info(kLiteral, 0, 1);
        m_Literals[256] = info(kEndOfBlock, 0, 0);
        for (int symbol = 257; symbol < 286; ++symbol)
            m_Literals[symbol] = info(kMatch, lengthExtra[symbol - 257], lengthBase[symbol - 257]);
        m_Literals[286] = m_Literals[287] = info(kInvalid, 0, 0);
        for (int symbol = 0; symbol < 30; ++symbol)
            m_Distances[symbol] = info(kMatch, symbol < 4 ? 0 : quint32(symbol / 2 - 1), distanceBase[symbol]);
        m_Distances[30] = m_Distances[31] = info(kInvalid, 0, 0);
        for (int symbol = 0; symbol < 16; ++symbol)
            m_CodeLengths[symbol] = info(kLiteral, 0, quint32(symbol));
        m_CodeLengths[16] = info(kLiteral, 2, 16);
        m_CodeLengths[17] = info(kLiteral, 3, 17);
        m_CodeLengths[18] = info(kLiteral, 7, 18);
    }
};

const Infos &infos()
{
    static const Infos table;
    return table;
}

enum class CodeSet
{
    CodeLengths,
    Literals,
    Distances
};

// Most symbols of text are literals, whose values do not matter here: an entry of the look-up
// that begins with a literal takes as many whole literal codes as its bits hold, and stands for
// as many bytes.
void joinLiterals(DeflateWalker::Table &p_Table)
{
    const int size = 1 << p_Table.m_FastBits;
    quint32 single[1 << 11];
    std::memcpy(single, p_Table.m_Fast, sizeof(quint32) * size_t(size));
    for (int index = 0; index < size; ++index) {
        quint32 entry = single[index];
        if ((entry & kLong) || kindOf(entry) != kLiteral)
            continue;
        unsigned bits = entry & kCodeLengthMask;
        unsigned bytes = 1;
        for (;;) {
            const quint32 next = single[index >> bits];
            const unsigned length = next & kCodeLengthMask;
            if ((next & kLong) || kindOf(next) != kLiteral || bits + length > unsigned(p_Table.m_FastBits))
                break;
            bits += length;
            ++bytes;
        }
        p_Table.m_Fast[index] = info(kLiteral, 0, bytes) | bits;
    }
}

// Canonical Huffman codes from their lengths, as zlib's inflate_table judges them.
bool buildTable(DeflateWalker::Table &p_Table, const quint8 *p_Lengths, int p_Count, const quint32 *p_Info,
                int p_FastBits, CodeSet p_Set)
{
    p_Table.m_pInfo = p_Info;
    p_Table.m_FastBits = p_FastBits;
    std::memset(p_Table.m_Count, 0, sizeof(p_Table.m_Count));
    for (int symbol = 0; symbol < p_Count; ++symbol)
        ++p_Table.m_Count[p_Lengths[symbol]];
    p_Table.m_Count[0] = 0;
    int left = 1;
    int longest = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        left <<= 1;
        left -= p_Table.m_Count[length];
        if (left < 0)
            return false; // over-subscribed
        if (p_Table.m_Count[length])
            longest = length;
    }
    // zlib takes a set without codes (a block without matches has no distance codes) and an
    // incomplete one only when it is a single code of one bit; code length codes must be complete.
    if (longest == 0 && p_Set == CodeSet::CodeLengths)
        return false;
    if (longest != 0 && left > 0 && (p_Set == CodeSet::CodeLengths || longest != 1))
        return false;
    quint16 offsets[kMaxCodeLength + 2] = {};
    for (int length = 1; length <= kMaxCodeLength; ++length)
        offsets[length + 1] = quint16(offsets[length] + p_Table.m_Count[length]);
    for (int symbol = 0; symbol < p_Count; ++symbol) {
        if (p_Lengths[symbol])
            p_Table.m_Sorted[offsets[p_Lengths[symbol]]++] = quint16(symbol);
    }
    const int size = 1 << p_FastBits;
    for (int i = 0; i < size; ++i)
        p_Table.m_Fast[i] = kLong;
    // Codes go into the stream from their first bit on, the reader takes bits from the lowest:
    // a code's entries are at its reversed value and every step of its length above it.
    unsigned code = 0;
    int index = 0;
    for (int length = 1; length <= std::min(p_FastBits, kMaxCodeLength); ++length) {
        for (int k = 0; k < p_Table.m_Count[length]; ++k, ++index, ++code) {
            unsigned reversed = 0;
            for (int bit = 0; bit < length; ++bit)
                reversed |= ((code >> bit) & 1u) << (length - 1 - bit);
            const quint32 entry = p_Info[p_Table.m_Sorted[index]] | quint32(length);
            for (int at = int(reversed); at < size; at += 1 << length)
                p_Table.m_Fast[at] = entry;
        }
        code <<= 1;
    }
    if (p_Set == CodeSet::Literals)
        joinLiterals(p_Table);
    return true;
}

// A code longer than the look-up, read bit by bit as the canonical code assigns them; an invalid
// entry for bits that are no code of the set.
quint32 decodeLong(const DeflateWalker::Table &p_Table, quint64 p_Bits)
{
    int code = 0;
    int first = 0;
    int index = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        code |= int(p_Bits >> (length - 1)) & 1;
        const int count = p_Table.m_Count[length];
        if (code - count < first)
            return p_Table.m_pInfo[p_Table.m_Sorted[index + code - first]] | quint32(length);
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return info(kInvalid, 0, 0);
}

inline quint32 decode(const DeflateWalker::Table &p_Table, quint64 p_Bits)
{
    const quint32 entry = p_Table.m_Fast[p_Bits & ((1u << p_Table.m_FastBits) - 1)];
    return (entry & kLong) ? decodeLong(p_Table, p_Bits) : entry;
}

} // namespace

// The bits of the stream from the lowest of each byte on, at least 56 of them at hand after each
// refill: a length with its extra bits and a distance with its own take 48 at most.
struct BitReader
{
    const uchar *m_pStart;
    const uchar *m_pAt;
    const uchar *m_pEnd;
    quint64 m_Bits = 0;
    unsigned m_Count = 0;
    qint64 m_Overrun = 0; // zero bytes read past the end

    void refill()
    {
        if (m_pEnd - m_pAt >= 8) {
            // The bytes above the count are read again by the next refill, with the same bits.
            m_Bits |= qFromLittleEndian<quint64>(m_pAt) << m_Count;
            m_pAt += (63 - m_Count) >> 3;
            m_Count |= 56;
            return;
        }
        while (m_Count <= 56) {
            if (m_pAt < m_pEnd)
                m_Bits |= quint64(*m_pAt++) << m_Count;
            else
                ++m_Overrun;
            m_Count += 8;
        }
    }
    void drop(unsigned p_Count)
    {
        m_Bits >>= p_Count;
        m_Count -= p_Count;
    }
    unsigned take(unsigned p_Count)
    {
        const unsigned value = unsigned(m_Bits & ((quint64(1) << p_Count) - 1));
        drop(p_Count);
        return value;
    }
    bool cut() const { return m_Overrun > kMaxOverrun; }
    // The bits consumed so far; past the end when the stream was cut.
    qint64 position() const { return (qint64(m_pAt - m_pStart) + m_Overrun) * 8 - m_Count; }
};

DeflateWalker::DeflateWalker()
{
    quint8 lengths[Table::kMaxSymbols];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    buildTable(m_FixedLiterals, lengths, Table::kMaxSymbols, infos().m_Literals, 11, CodeSet::Literals);
    std::memset(lengths, 5, 32);
    buildTable(m_FixedDistances, lengths, 32, infos().m_Distances, 8, CodeSet::Distances);
}

bool DeflateWalker::dynamicTables(BitReader &p_Bits)
{
    static const quint8 order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    p_Bits.refill();
    const int literalCount = int(p_Bits.take(5)) + 257;
    const int distanceCount = int(p_Bits.take(5)) + 1;
    const int codeLengthCount = int(p_Bits.take(4)) + 4;
    if (literalCount > 286 || distanceCount > 30)
        return false;
    quint8 lengths[Table::kMaxSymbols + 32] = {};
    for (int i = 0; i < codeLengthCount; ++i) {
        if (p_Bits.m_Count < 3)
            p_Bits.refill();
        lengths[order[i]] = quint8(p_Bits.take(3));
    }
    if (!buildTable(m_CodeLengths, lengths, 19, infos().m_CodeLengths, 7, CodeSet::CodeLengths))
        return false;
    // The lengths of both sets in one run: a repeat may go on from the literals into the distances.
    const int total = literalCount + distanceCount;
    std::memset(lengths, 0, sizeof(lengths));
    for (int have = 0; have < total;) {
        p_Bits.refill();
        if (p_Bits.cut())
            return false;
        const quint32 entry = decode(m_CodeLengths, p_Bits.m_Bits);
        if (kindOf(entry) == kInvalid)
            return false;
        p_Bits.drop(entry & kCodeLengthMask);
        const unsigned symbol = entry >> kBaseShift;
        if (symbol < 16) {
            lengths[have++] = quint8(symbol);
            continue;
        }
        quint8 value = 0;
        int repeat = 0;
        if (symbol == 16) {
            if (have == 0)
                return false;
            value = lengths[have - 1];
            repeat = 3 + int(p_Bits.take(2));
        } else if (symbol == 17) {
            repeat = 3 + int(p_Bits.take(3));
        } else {
            repeat = 11 + int(p_Bits.take(7));
        }
        if (have + repeat > total)
            return false;
        std::memset(lengths + have, value, size_t(repeat));
        have += repeat;
    }
    if (lengths[256] == 0)
        return false; // no end of block
    return buildTable(m_Literals, lengths, literalCount, infos().m_Literals, 11, CodeSet::Literals)
           && buildTable(m_Distances, lengths + literalCount, distanceCount, infos().m_Distances, 8,
                         CodeSet::Distances);
}

// The symbols of one block up to its end code. A refill leaves 56 bits: room for three literal
// entries, or for a length and a distance with their extra bits.
static bool decodeBlock(BitReader &p_Bits, const DeflateWalker::Table &p_Literals,
                        const DeflateWalker::Table &p_Distances, qint64 &p_Output)
{
    BitReader bits = p_Bits; // a copy the compiler keeps in registers
    qint64 output = p_Output;
    for (;;) {
        bits.refill();
        // Far from the end each refill reads 8 bytes: the stream cannot run out there.
        if (bits.m_pEnd - bits.m_pAt < 16 && bits.cut())
            return false;
        quint32 entry = decode(p_Literals, bits.m_Bits);
        if (kindOf(entry) == kLiteral) {
            bits.drop(entry & kCodeLengthMask);
            output += entry >> kBaseShift;
            entry = decode(p_Literals, bits.m_Bits);
            if (kindOf(entry) == kLiteral) {
                bits.drop(entry & kCodeLengthMask);
                output += entry >> kBaseShift;
                entry = decode(p_Literals, bits.m_Bits);
                if (kindOf(entry) == kLiteral) {
                    bits.drop(entry & kCodeLengthMask);
                    output += entry >> kBaseShift;
                    continue;
                }
            }
            bits.refill();
        }
        const quint32 kind = kindOf(entry);
        if (kind != kMatch) {
            if (kind == kInvalid)
                return false;
            bits.drop(entry & kCodeLengthMask);
            break;
        }
        unsigned codeLength = entry & kCodeLengthMask;
        unsigned extra = (entry >> kExtraShift) & 31;
        const qint64 length =
            qint64(entry >> kBaseShift) + qint64((bits.m_Bits >> codeLength) & ((quint64(1) << extra) - 1));
        bits.drop(codeLength + extra);
        entry = decode(p_Distances, bits.m_Bits);
        if (kindOf(entry) != kMatch)
            return false;
        codeLength = entry & kCodeLengthMask;
        extra = (entry >> kExtraShift) & 31;
        const qint64 distance =
            qint64(entry >> kBaseShift) + qint64((bits.m_Bits >> codeLength) & ((quint64(1) << extra) - 1));
        bits.drop(codeLength + extra);
        if (distance > output)
            return false; // before the stream's start
        output += length;
    }
    p_Bits = bits;
    p_Output = output;
    return true;
}

bool DeflateWalker::walk(const uchar *p_Data, qint64 p_Size, Layout &p_Layout, QVector<qint64> *p_Headers)
{
    BitReader bits{p_Data, p_Data, p_Data + p_Size};
    qint64 output = 0;
    for (;;) {
        const qint64 header = bits.position();
        if (p_Headers)
            p_Headers->append(header);
        bits.refill();
        const bool last = bits.take(1) != 0;
        const unsigned type = bits.take(2);
        const Table *literals = &m_FixedLiterals;
        const Table *distances = &m_FixedDistances;
        if (type == 0) {
            // Stored: from the next byte boundary, a length, its complement and as many bytes.
            bits.drop(bits.m_Count & 7);
            if (bits.m_Count < 32)
                bits.refill();
            const unsigned length = bits.take(16);
            const unsigned complement = bits.take(16);
            if (bits.position() > p_Size * 8 || length != (~complement & 0xffff))
                return false;
            const qint64 at = bits.position() / 8 + length;
            if (at > p_Size)
                return false;
            bits.m_pAt = p_Data + at;
            bits.m_Bits = 0;
            bits.m_Count = 0;
            bits.m_Overrun = 0;
            output += length;
        } else if (type == 3) {
            return false;
        } else {
            if (type == 2) {
                if (!dynamicTables(bits))
                    return false;
                literals = &m_Literals;
                distances = &m_Distances;
            }
            if (!decodeBlock(bits, *literals, *distances, output))
                return false;
        }
        if (last) {
            p_Layout.m_LastHeaderBit = header;
            p_Layout.m_EndBit = bits.position();
            p_Layout.m_OutputSize = output;
            return p_Layout.m_EndBit <= p_Size * 8;
        }
    }
}
