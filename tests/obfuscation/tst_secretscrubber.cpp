/*
 * Checks that secret values are masked with X in logs held as UTF-8, in the code page or as UTF-16
 * of either byte order. Each test gives its own SecretScrubber the values first, then passes bytes
 * through scrub() in one go or through a Stream in pieces. It then compares the output, or the
 * counts that replacements() keeps by name, with what is expected. A mask takes exactly the room
 * of the value it covers, and several checks rest on that.
 */
#include "SecretScrubber.h"

#include <QTextCodec>
#include <QtTest>

namespace
{
// Widens each byte by a zero byte, after it for little endian and before it for big endian: '='
// becomes 3D 00 or 00 3D. This holds for ASCII input, where the high byte is zero; other
// characters need a real conversion.
QByteArray utf16(const QByteArray &p_Ascii, bool p_Little)
{
    QByteArray bytes;
    for (const char c : p_Ascii) {
        bytes += p_Little ? c : '\0';
        bytes += p_Little ? '\0' : c;
    }
    return bytes;
}
} // namespace

class TestSecretScrubber : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scrub_data();
    void scrub();
    void everyCutGivesTheSameResult();
    void manyValues();
    void countsByName();
};

void TestSecretScrubber::initTestCase()
{
    // The row with "p\xe4ss" needs a code page in which that byte is a letter, so the locale's
    // codec is fixed here, before the first test runs, whatever the machine's own setting is.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("windows-1252"));
}

void TestSecretScrubber::scrub_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("count");
    const QStringList token{QStringLiteral("tok-42")};
    QTest::newRow("UTF-8") << token << QByteArray("a tok-42 b tok-42") << QByteArray("a XXXXXX b XXXXXX") << 2;
    QTest::newRow("at both ends") << token << QByteArray("tok-42tok-42") << QByteArray("XXXXXXXXXXXX") << 2;
    // Eight characters make 16 bytes. In the value, the letter's byte turns into X while its zero
    // byte stays, so the text remains valid UTF-16.
    QTest::newRow("UTF-16LE") << token << utf16("=tok-42;", true) << utf16("=XXXXXX;", true) << 1;
    QTest::newRow("UTF-16BE") << token << utf16("=tok-42;", false) << utf16("=XXXXXX;", false) << 1;
    QTest::newRow("letter case counts") << token << QByteArray("TOK-42") << QByteArray("TOK-42") << 0;
    QTest::newRow("a part is no match") << token << QByteArray("tok-4") << QByteArray("tok-4") << 0;
    // The mask counts bytes, not characters: the same four-letter value takes five bytes in UTF-8
    // and four in windows-1252, hence five X and then four.
    QTest::newRow("non-ASCII in UTF-8 and in the code page")
        << QStringList{QString::fromUtf8("p\xc3\xa4ss")} << QByteArray("p\xc3\xa4ss p\xe4ss")
        << QByteArray("XXXXX XXXX") << 2;
    QTest::newRow("short values are left") << QStringList{QStringLiteral("abc")} << QByteArray("abc") << QByteArray("abc") << 0;
    QTest::newRow("masks are left") << QStringList{QStringLiteral("XXXXXXXX")} << QByteArray("XXXXXXXX")
                                    << QByteArray("XXXXXXXX") << 0;
    // The longer value wins where both match, so its 15 bytes are masked as one hit; the shorter
    // one is counted just where it stands alone, which makes 2 and not 3.
    QTest::newRow("a value inside a longer one") << QStringList{QStringLiteral("Zq-viewer"), QStringLiteral("tok-Zq-viewer-2")}
        << QByteArray("tok-Zq-viewer-2 Zq-viewer") << QByteArray("XXXXXXXXXXXXXXX XXXXXXXXX") << 2;
    QTest::newRow("no values") << QStringList() << QByteArray("tok-42") << QByteArray("tok-42") << 0;
    // The escaped form is searched for beside the plain one and is masked at its own length: 14
    // bytes for the escaped text, 7 for the plain.
    QTest::newRow("as XML escapes it") << QStringList{QStringLiteral("a&b<c-9")} << QByteArray("v=a&amp;b&lt;c-9 a&b<c-9")
                                       << QByteArray("v=XXXXXXXXXXXXXX XXXXXXX") << 2;
    // They would take the same words and numbers out of every log.
    QTest::newRow("placeholders and short numbers are left")
        << QStringList{QStringLiteral("none"), QStringLiteral("True"), QStringLiteral("default"), QStringLiteral("2026"),
                       QStringLiteral("12345"), QStringLiteral("****")}
        << QByteArray("none True default 2026-12-16 12345 ****") << QByteArray("none True default 2026-12-16 12345 ****") << 0;
    // The lower bound for numbers: five digits are left alone in the row above, six are masked.
    QTest::newRow("six digits are looked for") << QStringList{QStringLiteral("123456")} << QByteArray("pin 123456")
                                               << QByteArray("pin XXXXXX") << 1;
}

void TestSecretScrubber::scrub()
{
    QFETCH(QStringList, values);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);
    QFETCH(int, count);
    SecretScrubber scrubber;
    scrubber.addValues(values);
    QCOMPARE(scrubber.scrub(data, QStringLiteral("e")), expected);
    // value(0) yields a default pair with count 0 when the list is empty, so rows that expect 0
    // need no entry under the name.
    QCOMPARE(scrubber.replacements().value(0).second, count);
}

void TestSecretScrubber::everyCutGivesTheSameResult()
{
    SecretScrubber scrubber;
    scrubber.addValues({QStringLiteral("secret-one"), QStringLiteral("k3y")/*short*/, QStringLiteral("Zq9")});
    scrubber.addValues({QStringLiteral("another-longer-secret-value")});
    QByteArray data;
    // Two lines in three hold the short value, the others the long one, and the byte order of the
    // UTF-16 copy changes from line to line. As the lines differ in length, these copies begin at
    // odd and at even offsets.
    for (int i = 0; i < 40; ++i)
        data += QByteArray("line ") + QByteArray::number(i) + (i % 3 ? " secret-one" : " another-longer-secret-value")
                + utf16(" secret-one", i % 2) + "\n";
    const QByteArray whole = scrubber.scrub(data, QStringLiteral("whole"));
    QVERIFY(!whole.contains("secret-one") && !whole.contains(utf16("secret-one", true)));
    // Pieces of 1, 4, 7 and so on up to 67 bytes: the small ones cut each value many times, while
    // the large ones can hold the longest value, 27 bytes, whole.
    for (int piece = 1; piece < 70; piece += 3) {
        const std::unique_ptr<SecretScrubber::Stream> stream = scrubber.stream(QStringLiteral("piece"));
        QByteArray out;
        for (int at = 0; at < data.size(); at += piece)
            out += stream->feed(data.mid(at, piece));
        out += stream->finish();
        QCOMPARE(out, whole);
    }
}

void TestSecretScrubber::manyValues()
{
    // More anchor bytes than the vector search takes: the plain search finds them all.
    SecretScrubber scrubber;
    QStringList values;
    QByteArray data;
    // The values run from "vA-0" to "vD-229651"; the letters repeat after 26, but the number keeps
    // each value distinct, so 30 hits are expected at the end.
    for (int i = 0; i < 30; ++i) {
        values << QStringLiteral("v%1-%2").arg(QChar('A' + i % 26)).arg(i * 7919);
        data += "x " + values.last().toUtf8() + " y\n";
    }
    scrubber.addValues(values);
    const QByteArray out = scrubber.scrub(data, QStringLiteral("e"));
    QCOMPARE(out.size(), data.size());
    for (const QString &value : values)
        QVERIFY2(!out.contains(value.toUtf8()), qPrintable(value));
    QCOMPARE(scrubber.replacements().value(0).second, 30);
}

void TestSecretScrubber::countsByName()
{
    SecretScrubber scrubber;
    scrubber.addValues({QStringLiteral("tok-42")});
    scrubber.scrub("tok-42", QStringLiteral("a"));
    scrubber.scrub("nothing", QStringLiteral("b"));
    const std::unique_ptr<SecretScrubber::Stream> stream = scrubber.stream(QStringLiteral("a"));
    // The first value is split over two feeds and must still count once. With the second value and
    // the hit from scrub() under the same name, "a" reaches 3, while "b", without a hit, gets no
    // entry at all.
    stream->feed("tok-");
    stream->feed("42 tok-42");
    stream->finish();
    const QVector<QPair<QString, int>> expected{{QStringLiteral("a"), 3}};
    QCOMPARE(scrubber.replacements(), expected);
}

QTEST_GUILESS_MAIN(TestSecretScrubber)
#include "tst_secretscrubber.moc"
