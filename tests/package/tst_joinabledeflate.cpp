#include "ParallelDeflate.h"
#include "ZlibBlocks.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <libdeflate.h>

namespace
{
QByteArray randomBytes(int p_Size, quint32 p_Seed = 42)
{
    QByteArray bytes(p_Size, Qt::Uninitialized);
    QRandomGenerator generator(p_Seed);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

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
        text += char(' ' + generator.bounded(95) * (generator.bounded(8) == 0));
    }
    return text.left(p_Size);
}

// p_Data deflated by libdeflate alone, as a complete stream or as one that another may follow.
QByteArray compress(const QByteArray &p_Data, int p_Level, bool p_Joinable)
{
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(p_Level);
    if (!compressor)
        return QByteArray();
    // Exactly the bound: the joinable end must fit into it as the complete one does.
    QByteArray output(int(libdeflate_deflate_compress_bound(compressor, size_t(p_Data.size()))), Qt::Uninitialized);
    const size_t size = (p_Joinable ? libdeflate_deflate_compress_joinable : libdeflate_deflate_compress)(
        compressor, p_Data.constData(), size_t(p_Data.size()), output.data(), size_t(output.size()));
    libdeflate_free_compressor(compressor);
    output.resize(int(size));
    return output;
}

// zlib's raw inflate of the whole of p_Stream.
QByteArray inflated(const QByteArray &p_Stream, qint64 p_Expected)
{
    z_stream stream = {};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return QByteArray();
    QByteArray output(int(p_Expected) + 1, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p_Stream.constData()));
    stream.avail_in = uInt(p_Stream.size());
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = uInt(output.size());
    const int result = inflate(&stream, Z_FINISH);
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    output.resize(output.size() - int(stream.avail_out));
    inflateEnd(&stream);
    return whole ? output : QByteArray("(not one whole stream)");
}
} // namespace

class TestJoinableDeflate : public QObject
{
    Q_OBJECT

private slots:
    void followedByStreamInflatesWhole_data();
    void followedByStreamInflatesWhole();
    void plainStreamWithFinalBitCleared();
    void plainEntryPointUnchanged_data();
    void plainEntryPointUnchanged();
    void blocksOfEntryJoin_data();
    void blocksOfEntryJoin();
};

void TestJoinableDeflate::followedByStreamInflatesWhole_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    const QList<QPair<const char *, QByteArray>> kinds = {
        {"empty", QByteArray()},
        {"one byte", QByteArray("x")},
        {"short, stored at once", logText(30)},
        {"log text", logText(100000)},
        {"random words", randomWords(70000)},
        {"random bytes, stored", randomBytes(200000)},
        {"longer than a stored block", randomBytes(65535 * 2 + 7)}};
    for (const int level : {0, 1, 4, 6, 9, 12})
        for (const auto &kind : kinds)
            QTest::addRow("level %d, %s", level, kind.first) << level << kind.second << logText(5000);
    QTest::newRow("followed by an empty stream") << 6 << logText(100000) << QByteArray();
    QTest::newRow("followed by stored bytes") << 6 << logText(100000) << randomBytes(1000);
}

// The joinable output followed by another stream is one stream that zlib inflates to the two
// inputs one after the other, with a block boundary where the second began; alone, it is no
// complete stream.
void TestJoinableDeflate::followedByStreamInflatesWhole()
{
    QFETCH(int, level);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    const QByteArray joinable = compress(first, level, true);
    QVERIFY(!joinable.isEmpty());
    const QByteArray stream = joinable + compress(second, level, false);
    QCOMPARE(inflated(stream, first.size() + second.size()), first + second);
    const ZlibBlocks blocks(stream);
    QVERIFY(blocks.m_Complete);
    QVERIFY(blocks.m_Headers.contains(qint64(joinable.size()) * 8));

    const ZlibBlocks alone(joinable);
    QVERIFY(!alone.m_Complete);
    QCOMPARE(alone.m_OutputSize, qint64(first.size()));

    // And a third after the second, both joinable.
    const QByteArray three = joinable + compress(second, level, true) + compress(first, level, false);
    QCOMPARE(inflated(three, first.size() * 2 + second.size()), first + second + first);
}

// The joinable output is the complete stream with its last block's final bit cleared and, where
// that block does not end on a byte boundary, an empty stored block after it (its three header
// bits, the rest of the byte, LEN 0 and NLEN 0xffff): every end within a byte is met.
void TestJoinableDeflate::plainStreamWithFinalBitCleared()
{
    QSet<int> endBits;
    int extraBytes = 0;
    for (const int level : {1, 6, 12}) {
        for (int size = 40; size < 400; size += 7) {
            const QByteArray data = size % 2 ? logText(size * 50) : randomWords(size * 11);
            const QByteArray plain = compress(data, level, false);
            const ZlibBlocks blocks(plain);
            QVERIFY(blocks.m_Complete);
            QByteArray expected = plain;
            const qint64 header = blocks.m_Headers.last();
            expected[int(header / 8)] = char(expected.at(int(header / 8)) & ~(1 << (header % 8)));
            const int used = int(blocks.m_EndBit % 8);
            endBits.insert(used);
            if (used != 0) {
                if (used > 5) {
                    expected.append('\0');
                    ++extraBytes;
                }
                expected.append("\x00\x00\xff\xff", 4);
            }
            const QByteArray joinable = compress(data, level, true);
            QVERIFY2(joinable == expected, qPrintable(QStringLiteral("level %1, %2 bytes").arg(level).arg(data.size())));
        }
    }
    QCOMPARE(endBits.size(), 8);
    QVERIFY(extraBytes > 0);
}

void TestJoinableDeflate::plainEntryPointUnchanged_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("sha256");
    QTest::newRow("level 0") << 0 << QByteArray("297fb7a95edc35e0edcb0246f20091cd5b3424b4e1fd3d350d3765e7e9244d68");
    QTest::newRow("level 1") << 1 << QByteArray("2ba0d6953ed05d7fd5cc53894563d0816028740107aee87570f4f2a880b68ea0");
    QTest::newRow("level 6") << 6 << QByteArray("2dfd3a6769406e29a37b373fbc4ba2d5b132970755c105a420d256709bdc968c");
    QTest::newRow("level 9") << 9 << QByteArray("12e8d80452b4fc4d7c4d77cd7abdb66fc8a1ac137d0b0b84abfdbebe52861bf0");
    QTest::newRow("level 12") << 12 << QByteArray("7623afb1d31f6aa6c319402a6eafb0c1b6bfa155721a3a991d1c6c3d75375365");
}

// libdeflate_deflate_compress writes what the unpatched libdeflate 1.14 writes (Debian's shared
// library gave these digests).
void TestJoinableDeflate::plainEntryPointUnchanged()
{
    QFETCH(int, level);
    QFETCH(QByteArray, sha256);
    const QByteArray stream = compress(logText(300000), level, false);
    QCOMPARE(QCryptographicHash::hash(stream, QCryptographicHash::Sha256).toHex(), sha256);
}

void TestJoinableDeflate::blocksOfEntryJoin_data()
{
    QTest::addColumn<QByteArray>("data");
    const int block = ParallelDeflate::kBlockSize;
    QTest::newRow("text") << logText(block * 3 + 5);
    QTest::newRow("random words") << randomWords(block * 2 + 1);
    QTest::newRow("random bytes, stored") << randomBytes(block * 2 + 3);
    QTest::newRow("one byte after a block") << logText(block) + "x";
    QTest::newRow("stored between deflated") << logText(block) + randomBytes(block) + logText(block / 2);
    QTest::newRow("exactly one block") << logText(block);
}

// The blocks of an entry as the package deflates them, one after another, are one stream that
// zlib inflates whole, with a block boundary where each block's own stream began.
void TestJoinableDeflate::blocksOfEntryJoin()
{
    QFETCH(QByteArray, data);
    QByteArray stream;
    QVector<qint64> starts;
    quint32 crc = quint32(crc32(0L, Z_NULL, 0));
    for (int at = 0; at < data.size(); at += ParallelDeflate::kBlockSize) {
        const bool last = at + ParallelDeflate::kBlockSize >= data.size();
        const DeflatedBlock block = deflateBlock(data.mid(at, ParallelDeflate::kBlockSize), last, ParallelDeflate::kLevel);
        QVERIFY(block.m_Ok);
        crc = quint32(crc32_combine(crc, block.m_Crc, block.m_InputSize));
        starts.append(qint64(stream.size()) * 8);
        stream += block.m_Data;
    }
    QCOMPARE(inflated(stream, data.size()), data);
    QCOMPARE(crc, quint32(crc32(0L, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()))));
    const ZlibBlocks blocks(stream);
    QVERIFY(blocks.m_Complete);
    for (const qint64 start : starts)
        QVERIFY2(blocks.m_Headers.contains(start), qPrintable(QString::number(start)));
    QVERIFY(stream.size() <= qint64(ParallelDeflate::deflatedBound(quint64(data.size()))));
}

QTEST_GUILESS_MAIN(TestJoinableDeflate)
#include "tst_joinabledeflate.moc"
