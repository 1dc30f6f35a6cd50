/*
 * Checks that DeflateWalker reads the block layout of a raw deflate stream as zlib does. The
 * streams come from libdeflate, from zlib, from deflateBlock() and from a small bit writer that
 * builds blocks by hand. Each test passes its streams to compareWithZlib(), which walks a stream,
 * reads it again through ZlibBlocks and compares verdict, header positions, end bit and output
 * size. The test data is generated from fixed seeds, apart from the program's own file, so a
 * failing row or round can be repeated.
 */
#include "DeflateWalker.h"
#include "ParallelDeflate.h"
#include "ZlibBlocks.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <libdeflate.h>

namespace
{
// The same size and seed give the same bytes in each run; another seed gives another sequence, so
// pieces of one text need not repeat each other.
QByteArray randomBytes(int p_Size, quint32 p_Seed = 42)
{
    QByteArray bytes(p_Size, Qt::Uninitialized);
    QRandomGenerator generator(p_Seed);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Whole lines are added until the size is reached and the surplus is cut off, so the text has
// exactly p_Size bytes and may end in the middle of a line.
QByteArray logText(int p_Size)
{
    QByteArray text;
    for (int line = 0; text.size() < p_Size; ++line)
        text += QStringLiteral("2026-12-16 10:%1:%2 INFO [Relay] session %3 opened from 10.1.%4.%5\r\n")
                    .arg(line / 60 % 60, 2, 10, QLatin1Char('0')).arg(line % 60, 2, 10, QLatin1Char('0'))
                    .arg(line * 7919, 8, 16, QLatin1Char('0')).arg(line % 7).arg(line % 251).toLatin1();
    return text.left(p_Size);
}

// Words drawn at random from a small vocabulary: codes of many lengths, long ones among them.
QByteArray randomWords(int p_Size)
{
    static const char *const words[] = {"relay", "session", "opened", "closed", "from", "to", "the", "a",
                                        "timeout", "retry", "ok", "ERROR", "WARN", "0x7f", "\r\n", "; "};
    QRandomGenerator generator(7);
    QByteArray text;
    while (text.size() < p_Size) {
        text += words[generator.bounded(16)];
        // The comparison counts as 0 or 1: about seven times in eight the separator is a plain
        // space, otherwise any character from ' ' to '~' (32 + 0 to 94). The rare characters are
        // what gives the literal code its long entries.
        text += char(' ' + generator.bounded(95) * (generator.bounded(8) == 0));
    }
    return text.left(p_Size);
}

// Gives a raw deflate stream with no header or checksum around it. The buffer has the size
// libdeflate names as its worst case, so the compression can't run out of room, and is then cut to
// the bytes written.
QByteArray libdeflate(const QByteArray &p_Data, int p_Level)
{
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(p_Level);
    QByteArray output(int(libdeflate_deflate_compress_bound(compressor, size_t(p_Data.size()))), Qt::Uninitialized);
    output.resize(int(libdeflate_deflate_compress(compressor, p_Data.constData(), size_t(p_Data.size()),
                                                  output.data(), size_t(output.size()))));
    libdeflate_free_compressor(compressor);
    return output;
}

// zlib's deflate in pieces, each ended by a flush: stored blocks of no data between the blocks.
QByteArray zlib(const QByteArray &p_Data, int p_Level, int p_Strategy, int p_Pieces)
{
    z_stream stream = {};
    // Negative window bits make zlib write bare deflate blocks, without its own header and
    // checksum, which is the form the walker takes.
    deflateInit2(&stream, p_Level, Z_DEFLATED, -MAX_WBITS, 8, p_Strategy);
    // deflateBound() reckons with one call that finishes the stream. The flushes add bytes of
    // their own, hence the 64 more for each piece.
    QByteArray output(int(deflateBound(&stream, uLong(p_Data.size()))) + 64 * p_Pieces + 64, Qt::Uninitialized);
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = uInt(output.size());
    for (int piece = 0; piece < p_Pieces; ++piece) {
        // Each piece begins where the one before ended, so no byte is lost or doubled: 7 bytes in
        // 5 pieces are cut at 0, 1, 2, 4, 5 and 7. With less data than pieces some are empty. The
        // product is taken in 64 bits so that it can't overflow.
        const int from = int(qint64(p_Data.size()) * piece / p_Pieces);
        const int to = int(qint64(p_Data.size()) * (piece + 1) / p_Pieces);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p_Data.constData() + from));
        stream.avail_in = uInt(to - from);
        // Even pieces end with a sync flush, odd ones with a full flush, after which no match
        // reaches back over the flush. The last piece finishes the stream instead, whatever its
        // number.
        deflate(&stream, piece + 1 == p_Pieces ? Z_FINISH : (piece % 2 ? Z_FULL_FLUSH : Z_SYNC_FLUSH));
    }
    output.resize(int(stream.total_out));
    deflateEnd(&stream);
    return output;
}

// Writes bits from the lowest of each byte on, Huffman codes from their first bit.
class BitWriter
{
public:
    // Plain numbers go lowest bit first: bits(1, 3) writes 1, 0, 0.
    void bits(unsigned p_Value, int p_Count)
    {
        for (int i = 0; i < p_Count; ++i)
            put((p_Value >> i) & 1u);
    }
    // Huffman codes go highest bit first, the opposite of bits(): code(1, 3) writes 0, 0, 1.
    // Mixing up the two gives a different stream.
    void code(unsigned p_Code, int p_Length)
    {
        for (int i = p_Length - 1; i >= 0; --i)
            put((p_Code >> i) & 1u);
    }
    // Fills up the current byte with zeros and writes nothing if the last byte is already full.
    void align()
    {
        while (m_Count % 8)
            put(0);
    }
    QByteArray bytes() const { return m_Bytes; }

private:
    void put(unsigned p_Bit)
    {
        // A new byte is begun only when a bit is due for it, so bytes() never ends in an empty
        // byte, and the unused high bits of the last byte are 0.
        if (m_Count % 8 == 0)
            m_Bytes.append('\0');
        m_Bytes[m_Bytes.size() - 1] = char(m_Bytes.at(m_Bytes.size() - 1) | char(p_Bit << (m_Count % 8)));
        ++m_Count;
    }
    QByteArray m_Bytes;
    // Bits written so far; the remainder by 8 is the place of the next bit in its byte.
    int m_Count = 0;
};

// A dynamic block whose literal code has 'x' and the end code, one bit each, and no distance
// code; with p_Data "x" it holds one byte, empty it holds none.
QByteArray dynamicBlock(const QByteArray &p_Data, bool p_Last)
{
    // Only the size of p_Data counts, since 'x' is written for each of its bytes. The block takes
    // 94 bits plus one for each byte, and bytes() pads the last byte with zeros.
    BitWriter writer;
    writer.bits(p_Last ? 1 : 0, 1);
    writer.bits(2, 2);
    writer.bits(0, 5);  // 257 literal codes
    writer.bits(0, 5);  // 1 distance code
    writer.bits(14, 4); // 18 code length codes, up to the one of length 1
    // Code lengths codes: 18 of one bit, 0 and 1 of two bits (canonical: 0 -> 10, 1 -> 11, 18 -> 0).
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // Three bits for each length, in the order the format prescribes. The loop stops after the
    // 18th entry, symbol 1, and so leaves out symbol 15, as the count above announces.
    for (int i = 0; i < 18; ++i)
        writer.bits(order[i] == 18 ? 1 : order[i] == 0 || order[i] == 1 ? 2 : 0, 3);
    writer.code(0, 1);
    // Symbol 18 repeats a zero length 11 to 138 times and stores the count less 11: 'x' is 120, so
    // 109 is written and symbols 0 to 119 get no code.
    writer.bits('x' - 11, 7); // 120 zeros
    writer.code(3, 2);        // 'x': 1
    writer.code(0, 1);
    // 256 - 120 - 1 - 11 = 124, which stands for 135 zeros, symbols 121 to 255. With 'x' and the
    // end code that makes 120 + 1 + 135 + 1 = 257 lengths, the number declared.
    writer.bits(256 - 'x' - 1 - 11, 7); // zeros up to the end code
    writer.code(3, 2);                  // end of block: 1
    writer.code(2, 2);                  // the distance code: 0
    for (int i = 0; i < p_Data.size(); ++i)
        writer.code(0, 1); // 'x' (canonical: 'x' -> 0, end -> 1)
    writer.code(1, 1);
    return writer.bytes();
}

// The length has 16 bits, so p_Data may hold at most 65535 bytes. The block ends on a byte
// boundary, so another block can simply be appended.
QByteArray storedBlock(const QByteArray &p_Data, bool p_Last)
{
    BitWriter writer;
    writer.bits(p_Last ? 1 : 0, 1);
    writer.bits(0, 2);
    writer.align();
    writer.bits(unsigned(p_Data.size()), 16);
    // The length is followed by its complement, which a reader checks: for "ab" the four bytes are
    // 02 00 fd ff.
    writer.bits(~unsigned(p_Data.size()) & 0xffff, 16);
    return writer.bytes() + p_Data;
}

// A last fixed block: p_Literals bytes 'a', then a match of 3 bytes p_Distance back, then the end.
QByteArray fixedMatch(int p_Literals, int p_Distance)
{
    BitWriter writer;
    writer.bits(1, 1);
    writer.bits(1, 2);
    // The fixed code gives literals 0 to 143 eight bits from 0x30 on, so 'a' (0x61) becomes 0x91.
    for (int i = 0; i < p_Literals; ++i)
        writer.code(0x30 + 'a', 8);
    writer.code(1, 7); // length 3
    // Distances 1 to 4 have codes 0 to 3 of their own. p_Distance must lie in 1 to 6: the single
    // extra bit can't express more.
    const int code = p_Distance <= 4 ? p_Distance - 1 : 4; // distances 5 and 6: code 4 and one extra bit
    writer.code(unsigned(code), 5);
    if (code == 4)
        writer.bits(unsigned(p_Distance - 5), 1);
    writer.code(0, 7);
    return writer.bytes();
}

// The same layout from the walker and from zlib, and the same verdict.
void compareWithZlib(DeflateWalker &p_Walker, const QByteArray &p_Stream, bool p_MustBeComplete)
{
    const ZlibBlocks reference(p_Stream);
    DeflateWalker::Layout layout;
    QVector<qint64> headers;
    const bool complete =
        p_Walker.walk(reinterpret_cast<const uchar *>(p_Stream.constData()), p_Stream.size(), layout, &headers);
    // A failed QCOMPARE leaves only this function, not the test that called it. Callers that loop
    // therefore ask currentTestFailed() after each call, to stop and to name the case.
    QCOMPARE(complete, reference.m_Complete);
    if (p_MustBeComplete)
        QVERIFY(complete);
    // For a stream both refuse, only the verdict is compared; the layout is not looked at. Past
    // this point there is at least one header, so last() has an element to return.
    if (!complete)
        return;
    QCOMPARE(headers, reference.m_Headers);
    QCOMPARE(layout.m_LastHeaderBit, reference.m_Headers.last());
    QCOMPARE(layout.m_EndBit, reference.m_EndBit);
    QCOMPARE(layout.m_OutputSize, reference.m_OutputSize);
}
} // namespace

class TestDeflateWalker : public QObject
{
    Q_OBJECT

private slots:
    void craftedBlocks_data();
    void craftedBlocks();
    void deflatedStreams_data();
    void deflatedStreams();
    void damagedStreamsJudgedAsZlib_data();
    void damagedStreamsJudgedAsZlib();
    void joinedBlocksInflateWhole_data();
    void joinedBlocksInflateWhole();
};

void TestDeflateWalker::craftedBlocks_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("complete");
    // A fixed block: header 1 01, then the end code, seven 0 bits.
    QTest::newRow("empty fixed block") << QByteArray("\x03\x00", 2) << true;
    QTest::newRow("empty stored block") << storedBlock(QByteArray(), true) << true;
    QTest::newRow("stored block of one byte") << storedBlock("x", true) << true;
    QTest::newRow("stored block of 65535 bytes") << storedBlock(randomBytes(65535), true) << true;
    QTest::newRow("stored block cut short") << storedBlock("xyz", true).chopped(1) << false;
    // The length is 1, whose complement is fffe, but ffff follows.
    QTest::newRow("stored lengths that disagree") << QByteArray("\x01\x01\x00\xff\xff" "x", 6) << false;
    QTest::newRow("fixed block of one byte") << libdeflate("x", 6) << true;
    QTest::newRow("empty dynamic block") << dynamicBlock(QByteArray(), true) << true;
    QTest::newRow("dynamic block of one byte") << dynamicBlock("x", true) << true;
    QTest::newRow("dynamic block of 200 bytes") << dynamicBlock(QByteArray(200, 'x'), true) << true;
    // The blocks are joined byte by byte, so each must end on a byte boundary. The two bytes "xx"
    // bring the dynamic block to 94 + 2 = 96 bits, exactly 12 bytes; with another count the
    // padding would be read as the next header.
    QTest::newRow("stored, dynamic and fixed blocks")
        << storedBlock("ab", false) + dynamicBlock("xx", false) + QByteArray("\x03\x00", 2) << true;
    QTest::newRow("no last block") << storedBlock("ab", false) << false;
    // 0x07 sets the last-block bit and both type bits; type 3 is reserved.
    QTest::newRow("block type 3") << QByteArray("\x07\x00", 2) << false;
    QTest::newRow("nothing") << QByteArray() << false;
    QTest::newRow("bytes after the stream") << storedBlock("x", true) + "trailing" << true;
    QTest::newRow("match at the first byte") << fixedMatch(0, 1) << false;
    // Four bytes are out and the match asks for the fifth back, one before the start. In the next
    // row the fifth literal makes the same distance valid.
    QTest::newRow("match one byte too far back") << fixedMatch(4, 5) << false;
    QTest::newRow("match as far back as the data") << fixedMatch(5, 5) << true;
}

void TestDeflateWalker::craftedBlocks()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, complete);
    DeflateWalker walker;
    compareWithZlib(walker, stream, complete);
    DeflateWalker::Layout layout;
    // A second walk with the same walker, now without a list for the headers, must give the row's
    // verdict. This also pins the refusals, since compareWithZlib() requires completeness only
    // where it is told to.
    QCOMPARE(walker.walk(reinterpret_cast<const uchar *>(stream.constData()), stream.size(), layout), complete);
}

void TestDeflateWalker::deflatedStreams_data()
{
    QTest::addColumn<QByteArray>("data");
    QFile self(QCoreApplication::applicationFilePath());
    QVERIFY(self.open(QIODevice::ReadOnly));
    // The executable itself serves as real binary data, at most its first 3 MiB.
    QTest::newRow("this program") << self.read(3 * 1024 * 1024);
    QTest::newRow("random bytes") << randomBytes(300 * 1000);
    QTest::newRow("log text") << logText(ParallelDeflate::kBlockSize);
    QTest::newRow("random words") << randomWords(ParallelDeflate::kBlockSize);
    QTest::newRow("one byte repeated") << QByteArray(100 * 1000, 'a');
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("nothing") << QByteArray();
    QByteArray mixed;
    // Pieces 0, 3, 6 and 9 are random bytes, each with its own seed; the others are text of
    // growing length. The change of content invites the compressors to switch block types.
    for (int piece = 0; piece < 12; ++piece)
        mixed += piece % 3 ? logText(20000 + piece * 999) : randomBytes(30000, quint32(piece));
    QTest::newRow("text and random bytes") << mixed;
}

// Every level of libdeflate and zlib's strategies, with flushes between pieces.
void TestDeflateWalker::deflatedStreams()
{
    QFETCH(QByteArray, data);
    DeflateWalker walker;
    // Level 0 only stores, so stored blocks are covered as well as compressed ones. One walker
    // takes all the streams, so anything left over from an earlier walk would show.
    for (const int level : {0, 1, 4, 6, 9, 12}) {
        compareWithZlib(walker, libdeflate(data, level), true);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("libdeflate level %1").arg(level)));
    }
    for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
        for (const int pieces : {1, 5}) {
            compareWithZlib(walker, zlib(data, strategy == Z_DEFAULT_STRATEGY ? 1 : 6, strategy, pieces), true);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("zlib strategy %1, %2 pieces").arg(strategy).arg(pieces)));
        }
    }
}

void TestDeflateWalker::damagedStreamsJudgedAsZlib_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::newRow("dynamic, libdeflate") << libdeflate(logText(40000), 6);
    QTest::newRow("dynamic, words") << libdeflate(randomWords(30000), 9);
    QTest::newRow("fixed") << zlib(logText(3000), 6, Z_FIXED, 1);
    QTest::newRow("stored between dynamic") << zlib(logText(20000), 6, Z_DEFAULT_STRATEGY, 4);
    QTest::newRow("crafted dynamic") << dynamicBlock("xxxx", false) + dynamicBlock("x", true);
}

// Bits flipped, bytes cut off or overwritten: the walker takes a stream exactly when zlib does,
// and finds the same blocks in it.
void TestDeflateWalker::damagedStreamsJudgedAsZlib()
{
    QFETCH(QByteArray, stream);
    DeflateWalker walker;
    QRandomGenerator generator(1234);
    int taken = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = stream;
        switch (round % 3) {
        case 0: {
            // Two flips may hit the same bit and cancel out, so a round can leave the stream as it
            // was; the comparison holds for that too.
            const int flips = 1 + int(generator.bounded(3));
            for (int i = 0; i < flips; ++i) {
                // Mostly in the headers and code tables at the front, where a flip changes the most.
                const int at = int(generator.bounded(round % 2 ? damaged.size() : std::min(damaged.size(), 80)));
                damaged[at] = char(damaged.at(at) ^ (1 << generator.bounded(8)));
            }
            break;
        }
        case 1:
            // The new length is at most one less than the old, so at least one byte goes, and the
            // stream may become empty.
            damaged.truncate(int(generator.bounded(damaged.size())));
            break;
        default:
            damaged[int(generator.bounded(damaged.size()))] = char(generator.bounded(256));
            break;
        }
        // Damage may leave a valid stream, so completeness isn't required, only agreement with
        // zlib.
        compareWithZlib(walker, damaged, false);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(QString::fromLatin1(damaged.toHex()))));
        taken += ZlibBlocks(damaged).m_Complete ? 1 : 0;
    }
    // Both verdicts came up, so the rounds tried both sides.
    QVERIFY(taken > 0);
    QVERIFY(taken < 3000);
}

void TestDeflateWalker::joinedBlocksInflateWhole_data()
{
    QTest::addColumn<QByteArray>("data");
    const int block = ParallelDeflate::kBlockSize;
    // The sizes leave a short last block after full ones: here three full blocks and one of 5
    // bytes.
    QTest::newRow("text") << logText(block * 3 + 5);
    QTest::newRow("random words") << randomWords(block * 2 + 1);
    QTest::newRow("random bytes, stored") << randomBytes(block * 2 + 3);
    QTest::newRow("one byte after a block") << logText(block) + "x";
}

// The blocks of the package, joined, are one stream that zlib inflates whole, with a block
// boundary where each block's own stream began.
void TestDeflateWalker::joinedBlocksInflateWhole()
{
    QFETCH(QByteArray, data);
    QByteArray stream;
    QVector<qint64> starts;
    for (int at = 0; at < data.size(); at += ParallelDeflate::kBlockSize) {
        // With >= a size that is an exact multiple of the block size marks its final full block as
        // last, and no empty block follows.
        const bool last = at + ParallelDeflate::kBlockSize >= data.size();
        const DeflatedBlock block = deflateBlock(data.mid(at, ParallelDeflate::kBlockSize), last, ParallelDeflate::kLevel);
        QVERIFY(block.m_Ok);
        // Taken before the block is appended: its first header is expected at the first bit after
        // the bytes joined so far.
        starts.append(qint64(stream.size()) * 8);
        stream += block.m_Data;
    }
    const ZlibBlocks reference(stream);
    QVERIFY(reference.m_Complete);
    QCOMPARE(reference.m_OutputSize, qint64(data.size()));
    // Fewer than 8 bits may follow the end, the padding of the last byte. For 100 bytes and an end
    // at bit 797, 797 % 8 is 5, so 3 bits are padding and 800 - 3 = 797; a whole spare byte would
    // fail here.
    QCOMPARE(reference.m_EndBit, qint64(stream.size()) * 8 - (reference.m_EndBit % 8 ? 8 - reference.m_EndBit % 8 : 0));
    for (const qint64 start : starts)
        QVERIFY2(reference.m_Headers.contains(start), qPrintable(QString::number(start)));
    DeflateWalker walker;
    compareWithZlib(walker, stream, true);
}

QTEST_GUILESS_MAIN(TestDeflateWalker)
#include "tst_deflatewalker.moc"
