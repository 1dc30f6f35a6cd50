// The scan's first stage: its three kinds (AVX2, SSSE3, byte by byte) read the same planes and give
// the same marks, on planted texts, logs and random bytes, at every offset; every place the scanner
// would stop at is marked, unless it lies in a quiet run or is a quiet word's start, and the quiet
// runs are the ones meant.
#include "CharClass.h"
#include "KnownNames.h"
#include "Obfuscator.h"
#include "ObfuscatorPlanting.h"
#include "PseudonymTable.h"
#include "StageOne.h"
#include "TextView.h"

#include <QtTest>

namespace
{
struct Names
{
    PseudonymTable m_Table;
    KnownNames m_Known{names(), m_Table};
};

bool quietRunsAllowed(const KnownNames &p_Names)
{
    for (const QByteArray &domain : p_Names.m_Domains) {
        if (domain.isEmpty() || !(CharClass::kTable.m_Class[uchar(domain.at(0))] & CharClass::kLetter))
            return false;
    }
    return true;
}

StageOne marked(const KnownNames &p_Names, const QByteArray &p_Text, int p_From, int p_To, StageOne::Kind p_Kind)
{
    StageOne stage(p_Names.m_Classes, p_Names.m_NamePairs, quietRunsAllowed(p_Names), p_Kind);
    stage.mark(reinterpret_cast<const uchar *>(p_Text.constData()), p_Text.size(), p_From, p_To);
    return stage;
}

// Texts of every kind: planted values as the fuzz target plants them, log lines, random bytes.
QVector<QByteArray> texts()
{
    QVector<QByteArray> all;
    quint64 state = 0x5EED;
    const auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int k = 0; k < 120; ++k) {
        QByteArray input(100 + int(next() % 3000), Qt::Uninitialized);
        for (char &c : input)
            c = char(next() >> 24);
        Input in(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
        all << plantText(in, false, false).m_Bytes;
        if (k % 4 == 0)
            all << input; // the bytes alone, many of them 0x80 or more
    }
    QByteArray log;
    for (int line = 0; line < 400; ++line)
        log += QStringLiteral("2026-12-%1 0%2:%3:0%4.%5 INFO [Relay] session %6 from 10.%7.1.2:%8 v1.2 "
                              "jsmith@corp.example 12-34 00:15:5d:01:02:03 ::1 1:2:3 00010001\r\n")
                   .arg(line % 28 + 1)
                   .arg(line % 10)
                   .arg(line % 60)
                   .arg(line % 10)
                   .arg(line)
                   .arg(line * 7919, 8, 16)
                   .arg(line % 256)
                   .arg(1024 + line)
                   .toLatin1();
    all << log;
    return all;
}

// The quiet runs of [p_From, p_To) as the rule reads (StageOne::quietRuns()), run by run from the
// bytes: 'q' at each quiet place of the text.
QByteArray quietByTheRule(const KnownNames &p_Names, const QByteArray &p_Text, int p_From, int p_To)
{
    using namespace CharClass;
    QByteArray quiet(p_Text.size(), ' ');
    if (!quietRunsAllowed(p_Names))
        return quiet;
    const auto byte = [&](int p_At) { return uchar(p_Text.at(p_At)); };
    const auto isJoin = [&](int p_At) { return byte(p_At) == '.' || byte(p_At) == ':' || byte(p_At) == '-'; };
    const auto ascii = [&](int p_At, quint16 p_Class) { return byte(p_At) < 0x80 && (p_Names.m_Classes[byte(p_At)] & p_Class); };
    const auto inRun = [&](int p_At) { return byte(p_At) >= 0x80 || ascii(p_At, kWord) || isJoin(p_At); };
    for (int begin = 0; begin < p_Text.size();) {
        if (!inRun(begin)) {
            ++begin;
            continue;
        }
        int end = begin;
        while (end < p_Text.size() && inRun(end))
            ++end;
        int joins = 0;
        int dots = 0;
        int colons = 0;
        int dashes = 0;
        bool loud = byte(begin) == ':' || begin < p_From || end > p_To || end - begin > 19;
        for (int i = begin; i < end && !loud; ++i) {
            joins += isJoin(i) ? 1 : 0;
            dots += byte(i) == '.' ? 1 : 0;
            colons += byte(i) == ':' ? 1 : 0;
            dashes += byte(i) == '-' ? 1 : 0;
            loud = (!ascii(i, kDigit) && !isJoin(i)) || (i > begin && (byte(i) == ':' || byte(i) == '-') && byte(i - 1) == byte(i));
            // A unit a name may begin with, after no word unit, where a name may begin.
            if (ascii(i, kNameFirst) && !(i > 0 && ascii(i - 1, kWord)))
                loud = loud || i + 1 >= p_Text.size() || p_Names.pairMayBeginName(byte(i), byte(i + 1));
        }
        if (!loud && joins > 0 && dots <= 2 && colons <= 2 && dashes <= 4)
            quiet.replace(begin, end - begin, QByteArray(end - begin, 'q'));
        begin = end;
    }
    return quiet;
}

// Whether the scanner's search stops at p_At without the first stage (Prefilter's rule, rare
// triggers taken as stops).
bool stopsAt(const TextView<uchar> &p_View, int p_At)
{
    using namespace CharClass;
    const quint16 cls = p_View.classAt(p_At);
    const quint16 before = p_View.classAt(p_At - 1);
    return (cls & (kJoin | kTrigger | kRareTrigger)) || ((cls & kNameFirst) && !(before & kWord));
}
} // namespace

class TestStageOne : public QObject
{
    Q_OBJECT
private slots:
    void kindsAvailable();
    void planes();
    void sameMarks();
    void stopsCovered();
    void quietRuns_data();
    void quietRuns();
    void quietRunsByTheRule();
    void sameAsUnitByUnit_data();
    void sameAsUnitByUnit();
};

void TestStageOne::kindsAvailable()
{
    const QVector<StageOne::Kind> kinds = StageOne::available();
    QVERIFY(kinds.contains(StageOne::Kind::Bytewise));
    QVERIFY(!kinds.contains(StageOne::Kind::Off));
    // Without SIMD the scan goes without a first stage.
    QCOMPARE(StageOne::best(), kinds.size() > 1 ? kinds.first() : StageOne::Kind::Off);
    // A kind the processor lacks is read byte by byte, never run.
    for (const StageOne::Kind kind : {StageOne::Kind::Avx2, StageOne::Kind::Ssse3})
        QCOMPARE(kinds.contains(kind), StageOne::has(kind));
    qInfo("first stage: %s", StageOne::name(StageOne::best()));
}

void TestStageOne::planes()
{
    // Every byte value at every place of a block, against the byte-by-byte reading.
    Names names;
    const StageOne stage(names.m_Known.m_Classes, names.m_Known.m_NamePairs, true, StageOne::Kind::Bytewise);
    for (int shift = 0; shift < 64; ++shift) {
        uchar block[64];
        for (int k = 0; k < 64; ++k)
            block[k] = uchar((k * 4 + shift * 67) & 0xFF);
        const StageOne::Planes reference = stage.planesAt(block, StageOne::Kind::Bytewise);
        for (const StageOne::Kind kind : StageOne::available()) {
            const StageOne::Planes planes = stage.planesAt(block, kind);
            QCOMPARE(planes.m_High, reference.m_High);
            QCOMPARE(planes.m_Stop, reference.m_Stop);
            QCOMPARE(planes.m_Rare, reference.m_Rare);
            QCOMPARE(planes.m_First, reference.m_First);
            QCOMPARE(planes.m_Word, reference.m_Word);
            QCOMPARE(planes.m_Digit, reference.m_Digit);
            QCOMPARE(planes.m_Dot, reference.m_Dot);
            QCOMPARE(planes.m_Colon, reference.m_Colon);
            QCOMPARE(planes.m_Dash, reference.m_Dash);
        }
    }
}

void TestStageOne::sameMarks()
{
    Names names;
    int compared = 0;
    for (const QByteArray &text : texts()) {
        // Whole, and from and to places that cut blocks and runs.
        for (const auto &range : {qMakePair(0, text.size()), qMakePair(1, text.size() - 3),
                                  qMakePair(text.size() / 3, text.size() - text.size() / 5), qMakePair(63, 200)}) {
            if (range.first < 0 || range.second > text.size() || range.second - range.first < 1)
                continue;
            const StageOne reference = marked(names.m_Known, text, range.first, range.second, StageOne::Kind::Bytewise);
            for (const StageOne::Kind kind : StageOne::available()) {
                const StageOne stage = marked(names.m_Known, text, range.first, range.second, kind);
                QCOMPARE(stage.stops(), reference.stops());
                QCOMPARE(stage.checks(), reference.checks());
                QCOMPARE(stage.quiets(), reference.quiets());
                ++compared;
            }
        }
    }
    QVERIFY(compared > 100);
}

void TestStageOne::stopsCovered()
{
    // A place the search stops at is marked, or quiet; a mark without a check is such a place.
    Names names;
    for (const QByteArray &text : texts()) {
        TextView<uchar> view;
        view.m_pText = reinterpret_cast<const uchar *>(text.constData());
        view.m_End = text.size();
        view.m_pClasses = names.m_Known.m_Classes;
        view.m_pHighWords = names.m_Known.m_HighWords;
        const StageOne stage = marked(names.m_Known, text, 0, text.size(), StageOne::available().first());
        for (int i = 0; i < text.size(); ++i) {
            const bool stops = stopsAt(view, i);
            if (stage.stop(i) && !stage.check(i))
                QVERIFY2(stops, qPrintable(QStringLiteral("marked at %1 of %2").arg(i).arg(QString::fromLatin1(text.mid(i - 10, 20)))));
            if (!stops || stage.stop(i) || stage.quiet(i))
                continue;
            // A quiet word: a name-first unit after no word unit, whose two bytes begin no name.
            QVERIFY2(i + 1 < text.size() && (view.classAt(i) & CharClass::kNameFirst)
                         && !names.m_Known.pairMayBeginName(uchar(text.at(i)), uchar(text.at(i + 1))),
                     qPrintable(QStringLiteral("not marked at %1: %2").arg(i).arg(QString::fromLatin1(text.mid(i - 10, 20)))));
        }
    }
}

void TestStageOne::quietRuns_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("quiet"); // 'q' under each quiet place
    // Padded so that the text is long enough for a block of its own.
    QTest::newRow("date and time") << QByteArray("at 2026-12-01 12:34:56.789 ok") << QByteArray("   qqqqqqqqqq qqqqqqqqqqqq   ");
    QTest::newRow("version and number") << QByteArray("v 1.2 and 3-4 x") << QByteArray("  qqq     qqq  ");
    QTest::newRow("IPv4 address") << QByteArray("to 10.1.2.3 ok") << QByteArray("              ");
    QTest::newRow("address with a port") << QByteArray("to 10.1.2.3:80 ok") << QByteArray("                 ");
    QTest::newRow("IPv6 loopback") << QByteArray("at ::1 and 1::2 ok") << QByteArray("                  ");
    QTest::newRow("three colons") << QByteArray("at 1:2:3:4 ok") << QByteArray("             ");
    QTest::newRow("field name before a colon") << QByteArray("\"userName\":\"x\" 7:") << QByteArray("               qq");
    QTest::newRow("five dashes") << QByteArray("id 1-2-3-4-5-6 ok") << QByteArray("                 ");
    QTest::newRow("double dash") << QByteArray("id 12--3 ok") << QByteArray("           ");
    QTest::newRow("letters in the run") << QByteArray("at 12:3a ok") << QByteArray("           ");
    QTest::newRow("next to a byte of 0x80 or more") << QByteArray("at \xC3\xA9" "12:34 ok") << QByteArray("             ");
    QTest::newRow("long run") << QByteArray("n 1234567890123456789.1 ok") << QByteArray("                          ");
    QTest::newRow("own MAC's first bytes") << QByteArray("t 00:15.5 and 07:15 ok") << QByteArray("              qqqqq   ");
}

void TestStageOne::quietRuns()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, quiet);
    Names names; // the own MAC 00:15:5d:01:02:03: names begin with "00"
    const QByteArray padded = QByteArray(70, ' ') + text + QByteArray(70, ' ');
    for (const StageOne::Kind kind : StageOne::available()) {
        const StageOne stage = marked(names.m_Known, padded, 0, padded.size(), kind);
        QByteArray found(text.size(), ' ');
        for (int i = 0; i < text.size(); ++i)
            found[i] = stage.quiet(70 + i) ? 'q' : ' ';
        QCOMPARE(found, quiet);
    }
}

void TestStageOne::quietRunsByTheRule()
{
    // Across words and chunks of the marks, from and to places that cut runs: the quiet runs are
    // those of the rule, no more and no fewer.
    Names names;
    QVector<QByteArray> all = texts();
    // Runs at the rule's limits, at every place of a word.
    const QByteArray limits = "1-2-3-4 1-2-3-4-5 1.2.3 1.2 1:2:3 1:2 12--3 1::2 :12 1234567890123456789-1 "
                              "123456789012345678-1 07:15 00:15 1a-2 1-a -1- 1.2-3:4 ";
    for (int shift = 0; shift < 70; ++shift)
        all << QByteArray(shift, ' ') + limits + limits;
    for (const QByteArray &text : qAsConst(all)) {
        for (const auto &range : {qMakePair(0, text.size()), qMakePair(1, text.size() - 3),
                                  qMakePair(text.size() / 3, text.size() - text.size() / 5), qMakePair(63, 200)}) {
            if (range.first < 0 || range.second > text.size() || range.second - range.first < 64)
                continue;
            const QByteArray expected = quietByTheRule(names.m_Known, text, range.first, range.second);
            for (const StageOne::Kind kind : StageOne::available()) {
                const StageOne stage = marked(names.m_Known, text, range.first, range.second, kind);
                QByteArray found(text.size(), ' ');
                for (int i = 0; i < text.size(); ++i)
                    found[i] = stage.quiet(i) ? 'q' : ' ';
                QCOMPARE(found, expected);
            }
        }
    }
}

void TestStageOne::sameAsUnitByUnit_data()
{
    // Digit runs where a recogniser may end inside them or look into them, and words beside shapes:
    // the first stage's quiet runs and words must change nothing there.
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("escape before a time") << QByteArray("GET /x?t=%2012:34:56.789&u=%5C12-34 %4012:34");
    QTest::newRow("field before a time") << QByteArray("Account Name:\t\t12:34:56\r\nUser Name: 12-34\r\n");
    QTest::newRow("shapes before digit runs")
        << QByteArray("\\\\12-34\\share //12:34/x cifs/12-34 jsmith@12.34 CORP\\12-34 dword:12:34 x=1.2");
    QTest::newRow("credential of digits") << QByteArray("Password=12:34:56 pwd='1.2 3' token=12-34-56");
    QTest::newRow("own MAC's first bytes in times") << QByteArray("00:15:5d 00-15-5d-01 07:00:15.005 00.15 0015:5d");
    QTest::newRow("addresses beside times")
        << QByteArray("10.1.2.3 12:34 10.1.2.3:80 1.2.3 ::1 12:34:: fe80::1%12 1:2:3:4 12-34-56-78-9a-bc");
    QTest::newRow("words beside shapes")
        << QByteArray("session srv01.corp.example jsmith SRV01 Srv01$ sessions@corp.example \"jsmith\" corp\\x");
    QTest::newRow("digit runs at the ends") << QByteArray("12:34");
    QTest::newRow("words that begin with a trigger")
        << QByteArray("mail jsmith@corp.example @home x@hx %proj 100%prix .net7 a.net7 \\\\fs01\\x q= %3Dsrv01 x");
    QTest::newRow("long digit runs") << QByteArray("00010001000000000015 0001000100000000001122334455 12345678901234567890.1");
    QTest::newRow("bytes of 0x80 or more") << QByteArray("\xC3\xA9" "12:34 12:34\xC3\xA9 \xE9" "srv01 srv01\xE9 \xC2\xA0" "12:34:56");
}

void TestStageOne::sameAsUnitByUnit()
{
    QFETCH(QByteArray, text);
    // Customer words that begin with a trigger or a join: their first unit is a stop of both kinds.
    ObfuscationNames known = names();
    known.m_Words = QStringList{QStringLiteral("@home"), QStringLiteral("%proj"), QStringLiteral(".net7")};
    // Long enough for the first stage, the cases at a block's start, middle and end.
    for (const int pad : {0, 1, 30, 63, 64, 100}) {
        const QByteArray whole = QByteArray(pad, ' ') + text + '\n' + text + QByteArray(70, ' ') + text;
        Obfuscator byUnit(known);
        byUnit.setStageOne(StageOne::Kind::Off);
        const QByteArray expected = byUnit.obfuscate(whole);
        for (const StageOne::Kind kind : StageOne::available()) {
            Obfuscator marked(known);
            marked.setStageOne(kind);
            QCOMPARE(marked.obfuscate(whole), expected);
            QCOMPARE(marked.mapText(), byUnit.mapText());
        }
    }
}

QTEST_GUILESS_MAIN(TestStageOne)
#include "tst_stageone.moc"
