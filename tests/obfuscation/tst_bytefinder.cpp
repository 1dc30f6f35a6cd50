#include "ByteFinder.h"
#include "ObfuscatingStream.h"
#include "Obfuscator.h"

#include <QtTest>

#include <random>

namespace
{
// Folds ASCII capitals only. The subtraction is unsigned and wraps below 'A', so one comparison
// checks both ends: 'K' is 75, 75 - 65 = 10, and becomes 107, 'k'; '0' is 48, wraps to a huge
// number and stays.
uint lower(uint p_Byte)
{
    return p_Byte - 'A' < 26u ? p_Byte + 32 : p_Byte;
}

// Letters must be given in lower case, because at() folds the text's bytes before it compares them
// with a pair.
struct Pair
{
    uchar m_First;
    uchar m_Second;
    // Tells at which byte the place is: {'0', '.', true} has it at the dot and looks back for the
    // zero, {'k', '.', false} has it at the k and looks ahead.
    bool m_SecondHere;
};

// What the finder stands for: the places where a byte or a pair of the set stands.
struct Places
{
    // Distance in bytes between the two bytes of a pair. With 2, a pair compares the same half of
    // neighbouring UTF-16 code units.
    int m_Unit = 1;
    QByteArray m_Bytes;
    QVector<Pair> m_Pairs;

    bool at(const QByteArray &p_Text, int p_At) const
    {
        // Yields -1 outside the text, which no uchar of a pair can equal, so a pair that hangs
        // over either end does not match. The place p_At itself must lie inside the text.
        const auto byte = [&](int p_Pos) { return p_Pos >= 0 && p_Pos < p_Text.size() ? int(lower(uchar(p_Text.at(p_Pos)))) : -1; };
        if (m_Bytes.contains(char(byte(p_At))))
            return true;
        for (const Pair &pair : m_Pairs) {
            const int first = pair.m_SecondHere ? byte(p_At - m_Unit) : byte(p_At);
            const int second = pair.m_SecondHere ? byte(p_At) : byte(p_At + m_Unit);
            if (first == pair.m_First && second == pair.m_Second)
                return true;
        }
        return false;
    }

    // Every byte that may stand at a place, in either case: where the byte-by-byte search stops.
    std::array<bool, 256> fallback() const
    {
        std::array<bool, 256> set = {};
        // The test looks up the unfolded byte of the text, so a letter needs both entries: 'd'
        // (100) also sets 68, 'D'. Any other byte sets its own entry twice.
        const auto add = [&](uchar p_Byte) {
            set[p_Byte] = true;
            set[p_Byte - uint('a') < 26u ? p_Byte - 32 : p_Byte] = true;
        };
        for (const char byte : m_Bytes)
            add(uchar(byte));
        // Only the byte at the place counts and its partner is ignored, so this set stops more
        // often than at(): with {'5', 'd', true} it stops at each 'd', whatever stands before it.
        for (const Pair &pair : m_Pairs)
            add(pair.m_SecondHere ? pair.m_Second : pair.m_First);
        return set;
    }

    ByteFinder finder(bool p_Wide) const
    {
        ByteFinder finder(m_Unit, fallback(), p_Wide);
        for (const char byte : m_Bytes)
            finder.addByte(uchar(byte));
        for (const Pair &pair : m_Pairs)
            finder.addPair(pair.m_First, pair.m_Second, pair.m_SecondHere);
        return finder;
    }
};
} // namespace

// QTest carries column values in a QVariant, which needs the type declared. The macro specialises
// a Qt template, so it stands at global scope, after the unnamed namespace.
Q_DECLARE_METATYPE(Places)

class TestByteFinder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void neverPassesAPlace_data();
    void neverPassesAPlace();
    void obfuscatorFindsTheSameBothWays_data();
    void obfuscatorFindsTheSameBothWays();
};

void TestByteFinder::initTestCase()
{
    qInfo("SSSE3 %s", ByteFinder::wideAvailable() ? "available" : "not available: byte by byte only");
}

void TestByteFinder::neverPassesAPlace_data()
{
    QTest::addColumn<Places>("places");
    QTest::addColumn<QByteArray>("text"); // empty: random texts of the places' bytes

    Places escapes{1, "%", {}};
    Places address{1, {}, {{'0', '.', true}, {'0', ':', true}, {'0', '-', true}, {'5', 'd', true}, {'k', '.', false}}};
    Places manyPairs{1, "%", {}};
    // Twenty pairs that alternate in direction: c = 0 gives {'a', 'z', true}, c = 1 gives {'b',
    // 'y', false}, c = 19 gives {'t', 'g', false}.
    for (int c = 0; c < 20; ++c)
        manyPairs.m_Pairs << Pair{uchar('a' + c), uchar('z' - c), c % 2 == 0};
    Places wide{2, {}, {{'r', 'v', true}, {'k', '.', false}}};
    Places wideBigEndian{2, {}, {{0, 'v', true}, {'k', 0, false}}};

    QTest::newRow("a byte at the first and the last place") << escapes << QByteArray("%abcdefghijklmnopqrstuvwxyz%");
    // The first pair has its zero at index 15 and its dot at 16, the second its zero at 31 and its
    // colon at 32, so both lie across a multiple of sixteen.
    QTest::newRow("a pair across sixteen bytes")
        << address << QByteArray("0123456789abcde0.fghijklmnopqrs0:tuvwxyzABCDEFGHIJKLMNOP0-QRST");
    QTest::newRow("either letter case") << address << QByteArray("xxxxxxxxxxxxxxxxxxxx5DxxxxxxxxxxxxK.xxxxxxxxxxxxxxxxxxxxxxx");
    QTest::newRow("near the text's end") << address << QByteArray("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx0.");
    // 0xb0 and 0xae differ from '0' and '.' in the top bit only. Stopping at them early would be
    // allowed; missing the real 5d at the end would not.
    QTest::newRow("bytes of 0x80 and more") << address << QByteArray("\xb0.\xd0.\xf0:0\xae\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80 5d");
    QTest::newRow("pairs beyond the groups") << manyPairs << QByteArray();
    QTest::newRow("random, 8-bit") << address << QByteArray();
    QTest::newRow("random, UTF-16LE") << wide << QByteArray();
    QTest::newRow("random, UTF-16BE") << wideBigEndian << QByteArray();
}

// From every position, the next place the finder gives is no later than the next place of the
// set, with the wide search and byte by byte; byte by byte, it is exactly the next fallback byte.
void TestByteFinder::neverPassesAPlace()
{
    QFETCH(Places, places);
    QFETCH(QByteArray, text);

    QVector<QByteArray> texts{text};
    if (text.isEmpty()) {
        // A fixed seed gives the same texts in each run, so a failure can be repeated.
        std::mt19937 random(7);
        QByteArray alphabet = "xX0.:-5dDkKrRvV%\x0e\x1a\x8e\xae";
        for (const Pair &pair : places.m_Pairs)
            alphabet += QByteArray(1, char(pair.m_First)) + char(pair.m_Second) + char(pair.m_First - 32);
        texts.clear();
        for (int round = 0; round < 300; ++round) {
            QByteArray random_text(int(random() % 200), Qt::Uninitialized);
            for (char &c : random_text)
                c = random() % 3 ? alphabet.at(int(random() % alphabet.size())) : 'x';
            texts << random_text;
        }
    }
    const ByteFinder wideFinder = places.finder(true);
    const ByteFinder byteFinder = places.finder(false);
    const std::array<bool, 256> fallback = places.fallback();
    for (const QByteArray &sample : qAsConst(texts)) {
        const auto *data = reinterpret_cast<const uchar *>(sample.constData());
        // The halved limit leaves readable bytes behind it, which is why the finder gets the limit
        // and the size apart.
        for (int limit : {int(sample.size()), int(sample.size() / 2)}) {
            int next = limit;
            int nextFallback = limit;
            // Walking backwards keeps the nearest place at hand without a new scan. The byte at
            // from is added only after the checks for from + 1; the last turn, from = -1, checks
            // start 0 and adds nothing.
            for (int from = limit - 1; from >= -1; --from) {
                // next and nextFallback: the first place and fallback byte at from + 1 or after.
                const int start = from + 1;
                // With no place left, next is still limit, so the finder may return limit at most.
                // A stop before the place is accepted, since the wide search may halt at bytes
                // that turn out to be none.
                const int found = wideFinder.find(data, start, limit, sample.size());
                QVERIFY2(found >= start && found <= next,
                         qPrintable(QStringLiteral("%1 from %2: %3, the place is at %4").arg(QString::fromLatin1(sample.toHex())).arg(start).arg(found).arg(next)));
                QCOMPARE(byteFinder.find(data, start, limit, sample.size()), nextFallback);
                // at() sees the whole sample, so a place just before the halved limit counts even
                // when its partner lies behind that limit.
                if (from >= 0 && places.at(sample, from))
                    next = from;
                if (from >= 0 && fallback[data[from]])
                    nextFallback = from;
            }
        }
        // The marks of a whole text hold every place, from any start; byte by byte, exactly the
        // fallback bytes.
        for (const int start : {0, 1, 5, 17}) {
            if (start > sample.size())
                continue;
            for (const bool isWide : {true, false}) {
                // One bit per byte from start on, in words of 64, plus a spare word so that the
                // array is not empty when start equals the size: 0 bytes give 1 word, 65 bytes
                // give 3.
                QVector<quint64> marks((sample.size() - start + 63) / 64 + 1);
                (isWide ? wideFinder : byteFinder).mark(data, start, sample.size(), sample.size(), marks.data());
                for (int i = start; i < sample.size(); ++i) {
                    const bool marked = (marks.at((i - start) >> 6) >> ((i - start) & 63)) & 1;
                    if (!isWide)
                        QCOMPARE(marked, fallback[data[i]]);
                    else if (places.at(sample, i))
                        QVERIFY2(marked, qPrintable(QStringLiteral("%1 from %2: %3 not marked").arg(QString::fromLatin1(sample.toHex())).arg(start).arg(i)));
                }
                int next = start;
                // nextMark counts from start, so positions are shifted down for the call and back
                // up afterwards. The step past each hit is needed, or the same mark would come
                // again.
                while ((next = ByteFinder::nextMark(marks.constData(), next - start, sample.size() - start) + start) < sample.size()) {
                    QVERIFY((marks.at((next - start) >> 6) >> ((next - start) & 63)) & 1);
                    ++next;
                }
            }
        }
    }
}

void TestByteFinder::obfuscatorFindsTheSameBothWays_data()
{
    QTest::addColumn<int>("encoding"); // 0 8-bit, 1 UTF-16LE, 2 UTF-16BE

    QTest::newRow("8-bit") << 0;
    QTest::newRow("UTF-16LE") << 1;
    QTest::newRow("UTF-16BE") << 2;
}

// Texts made of the shapes of names, addresses and their neighbours, with bytes of 0x80 and more,
// go through a named stream (the scanner, then the residual check) with the searches that look at
// sixteen bytes at a time and byte by byte: the same output, map and problems.
void TestByteFinder::obfuscatorFindsTheSameBothWays()
{
    QFETCH(int, encoding);

    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("WEB-PROD-17"), QStringLiteral("web-prod-17.ad.kestrova.example")};
    names.m_DnsDomain = QStringLiteral("ad.kestrova.example");
    names.m_NetbiosDomain = QStringLiteral("KESTROVA");
    names.m_UserName = QString::fromUtf8("j\u00fcrgen");
    names.m_Macs = QVector<quint64>{0x00155D010203ull};
    names.m_Addresses = QStringList{QStringLiteral("172.20.14.7")};
    names.m_Words = QStringList{QStringLiteral("Bluefin")};
    const char *const pieces[] = {"web-prod-17", "WEB-PROD-17.ad.kestrova.example", "KESTROVA\\", "j\xc3\xbcrgen",
                                  "J\xc3\x9cRGEN", "172.20.14.7", "10.1.2.3:443", "00-15-5d-01-02-03", "00155D010203",
                                  "0215:5dff:fe01:0203", "fe80::1%12", "2026-12-01 00:00:04.824 ", "bluefinRelay",
                                  "%5C%5Cweb-prod-17", "\\\\fs01\\c$", "FS01<20>", "FS01$", "(3)db7(0)", "CN=FS01, ",
                                  "pwd=S3cret;", "user@kestrova.example", " ", "\n", ".", ":", "-", "=", "/", "%", "\xe9",
                                  "\xc2\xa0", "x", "0", "k"};
    std::mt19937 random(11);
    for (int round = 0; round < 150; ++round) {
        QByteArray text;
        const int count = int(random() % 120);
        for (int i = 0; i < count; ++i) {
            text += random() % 9 ? QByteArray(pieces[random() % (sizeof pieces / sizeof *pieces)])
                                 : QByteArray(1, char(random() % 256));
        }
        if (encoding) {
            const QString units = QString::fromLatin1(text);
            QByteArray wide = encoding == 1 ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
            for (const QChar unit : units) {
                const char low = char(unit.unicode() & 0xFF);
                const char high = char(unit.unicode() >> 8);
                wide += encoding == 1 ? QByteArray(1, low) + high : QByteArray(1, high) + low;
            }
            text = wide;
        }
        Obfuscator wideSearch(names);
        Obfuscator byteSearch(names);
        byteSearch.setWideSearch(false);
        const auto checked = [&](Obfuscator &p_Obfuscator) {
            ObfuscatingStream stream(p_Obfuscator, QStringLiteral("log\\x.log"));
            const QByteArray out = stream.feed(text);
            return out + stream.finish();
        };
        QCOMPARE(checked(byteSearch), checked(wideSearch));
        QCOMPARE(byteSearch.mapText(), wideSearch.mapText());
        QCOMPARE(byteSearch.problems(), wideSearch.problems());
    }
}

QTEST_GUILESS_MAIN(TestByteFinder)
#include "tst_bytefinder.moc"
