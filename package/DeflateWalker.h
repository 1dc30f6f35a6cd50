#pragma once

#include <QVector>
#include <QtGlobal>

// Finds where the blocks of a raw deflate stream begin and where the stream ends, by decoding its
// Huffman codes alone: nothing is inflated, no window is kept, so it costs a fraction of an
// inflate. It accepts what zlib's inflate accepts (code sets, lengths, distances within what was
// decoded before them) and nothing else, so that a stream it joins is one every reader reads.
// Its tables are set up once and kept from stream to stream.
class DeflateWalker
{
public:
    DeflateWalker();

    struct Layout
    {
        qint64 m_LastHeaderBit = 0; // where the header of the last block begins, in bits
        qint64 m_EndBit = 0;        // where the stream ends, after the last block's end code
        qint64 m_OutputSize = 0;    // the bytes it inflates to
    };

    // False when p_Size bytes from p_Data do not begin with a complete stream. p_Headers, when
    // given, receives where each block's header begins.
    bool walk(const uchar *p_Data, qint64 p_Size, Layout &p_Layout, QVector<qint64> *p_Headers = nullptr);

    // One table of Huffman codes: codes up to kFastBits long are found with one look-up, longer
    // ones (rare, since each is used at most once in 2^kFastBits symbols) code by code.
    struct Table
    {
        static constexpr int kMaxSymbols = 288;
        quint32 m_Fast[1 << 11];
        quint16 m_Count[16];
        quint16 m_Sorted[kMaxSymbols];
        const quint32 *m_pInfo; // what each symbol means, without its code's length
        int m_FastBits;
    };

private:
    bool dynamicTables(struct BitReader &p_Bits);

    Table m_FixedLiterals;
    Table m_FixedDistances;
    Table m_Literals;
    Table m_Distances;
    Table m_CodeLengths;
};
