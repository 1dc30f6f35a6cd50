#include "KnownNames.h"
#include "ObfuscatorPlanting.h"
#include "Prefilter.h"
#include "PseudonymTable.h"
#include "ShapeTable.h"

#include <QtTest>

#include <random>

// The scanner's table of shapes: each row's recogniser alone finds its value where it begins and
// ends, and every row is planted by the fuzz target's plantings, which say the rows they plant.
// The prefilter's glances at the rare triggers' neighbours let every value of their rows through.
namespace
{
// A row's value: the text, the candidate it is tried at, where the value it replaces begins and
// ends (positions of the UTF-16 text; in UTF-8 those of the same characters).
struct Case
{
    // Must equal the row's m_pName letter for letter, since rowIndex() finds the row by it.
    // Several samples may share a row.
    const char *m_pRow;
    const char *m_pText; // UTF-8
    int m_At;
    // The range is half open: in "u=CORP%5Cjdoe" the name begins at 9, and 13 is the position
    // after its last letter.
    int m_From;
    int m_To;
};

// clang-format off
const Case kCases[] = {
    {"escaped separator",     "u=CORP%5Cjdoe", 6, 9, 13},
    {"escaped separator",     "%5C%5Cfs01%5Cx", 3, 6, 10},
    {"escaped at sign",       "jdoe%40corp.example", 4, 0, 4},
    {"escaped word",          "host%3Dsrv01&x", 4, 7, 12},
    {"escaped word",          "q=%22SRV01%22", 2, 5, 10},
    {"slash host",            "smb://fs01/x", 5, 6, 10},
    {"SPN host",              "cifs/FS01 ok", 4, 5, 9},
    {"profile folder slash",  "C:/Users/jdoe/x", 8, 9, 13},
    {"registry hex",          "\"v\"=hex(2):5c,00,5c,00,66,00,73,00,30,00,31,00,00,00\r\n", 3, 11, 52},
    {"domain DN",             "DC=corp,DC=example", 2, 0, 18},
    {"secret field",          "Password=S3cret;x", 8, 9, 15},
    {"common name",           "CN=FS01,OU=x,DC=corp,DC=example", 2, 3, 7},
    {"event data",            "<Data Name=\"TargetUserName\">jdoe</Data>", 10, 28, 32},
    {"account list",          "Admins=jdoe;bdoe", 6, 7, 11},
    {"JSON escape",           "\"\\u005c\\u005cfs01\\u005cx\"", 1, 13, 17},
    {"UNC host",              "\\\\fs01\\x", 1, 2, 6},
    {"profile folder",        "C:\\Users\\jdoe\\x", 8, 9, 13},
    {"prefixed UNC host",     "\\Device\\Mup\\fs01\\x", 11, 12, 16},
    {"domain account",        "CORP\\jdoe ok", 4, 5, 9},
    {"instance host",         "DB7\\SQL2019", 3, 0, 3},
    {"URL user",              "https://jdoe@web.corp.example/", 12, 8, 12},
    {"URL password",          "https://jdoe:pw@host/", 15, 13, 15},
    {"URL host",              "https://u:pw@fs01/x", 12, 13, 17},
    {"at domain",             "jdoe@corp.example", 4, 0, 4},
    {"NetBIOS name",          "FS01<20>", 4, 0, 4},
    {"underscored IPv4",      "ip_10_1_2_3", 2, 3, 11},
    {"underscored name",      "by _zwintern", 3, 3, 12},
    {"computer account",      "FS01$ ok", 4, 0, 4},
    {"XML escaped separator", "CORP&#92;jdoe", 5, 9, 13},
    {"length-prefixed name",  "(4)fs01(4)corp(7)example(0)", 0, 0, 27},
    {"own address DWORD",     "\"IP\"=dword:0a141e28", 10, 11, 19},
    {"authorization",         "Authorization: Basic dXNlcg==\r\n", 13, 21, 29},
    {"colon account field",   "Account Name:\tjdoe\r\n", 12, 14, 18},
    {"bare DUID",             "000100012A3B4C5D3C5282AABBCC", 0, 16, 28},
    {"word",                  "by SRV01 ok", 3, 3, 8},
    {"domain host",           "db7.corp.example", 0, 0, 16},
    {"IPv4",                  "10.1.2.3:80", 0, 0, 8},
    {"ip6.arpa",              "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.4.2.ip6.arpa", 0, 0, 63},
    {"dotted MAC",            "3c52.82aa.bbcd", 0, 0, 14},
    {"MAC in run",            "00-01-00-01-2A-BC-DE-F0-00-15-5D-01-02-03", 0, 24, 41},
    {"MAC",                   "3c-52-82-aa-bb-cd", 0, 0, 17},
    {"IPv6",                  "2a01:4f8::10", 0, 0, 12},
    {"interface id",          "215:5dff:fe01:203", 0, 0, 17},
    {"IPv6 literal",          "fd12-3456-789a-1--25.ipv6-literal.net", 0, 0, 20},
    {"joined name",           "srv01.log", 0, 0, 5},
    {"IPv4 in run",           "ip10.1.2.3", 0, 2, 10},
    {"dashed IPv4",           "dhcp-192-168-0-66", 0, 5, 17},
    {"IPv6 after colons",     "::ffff:192.0.2.1", 0, 0, 16},
    {"name start",            "by \xE5\x85\x8B\xE6\x96\xAF\xE7\x89\xB9 ok", 3, 3, 6},
};
// clang-format on

int rowIndex(const QString &p_Name)
{
    // Returns the row's m_Id, not its position in the loop. Callers pass it to tryShape() and also
    // index kRows with it, so ids and positions in the table have to agree. An unknown name gives
    // -1, which callers must check before they index.
    for (const Shape::Row &row : Shape::kRows) {
        if (p_Name == QLatin1String(row.m_pName))
            return int(row.m_Id);
    }
    return -1;
}
// The prefilter of a text, with the names given, to ask about rare triggers.
template <typename Unit>
struct Glancer
{
    // The order of these members matters, as they are constructed in it: the table before the
    // names that are built with it, and the view and the names before the prefilter that is given
    // both.
    PseudonymTable m_Table;
    KnownNames m_Names;
    TextView<Unit> m_View;
    PlainPrefilter<Unit> m_Prefilter{m_View, m_Names, StageOne::Kind::Off};

    // The text is borrowed and must outlive this object. The view is filled after the prefilter
    // has been constructed on it, and it points into this object's own m_Names, so a copy would
    // still refer to the names of the first.
    Glancer(const ObfuscationNames &p_Names, const Unit *p_Text, int p_End) : m_Names(p_Names, m_Table)
    {
        m_View.m_pText = p_Text;
        m_View.m_End = p_End;
        m_View.m_pClasses = m_Names.m_Classes;
        m_View.m_pNameFirstUnits = &m_Names.m_NameFirstUnits;
        m_View.m_pHighWords = m_Names.m_HighWords;
    }
};

// Whether the prefilter stops at the rare trigger at p_At of p_Text, in UTF-16 and in UTF-8.
QPair<bool, bool> glanceFits(const ObfuscationNames &p_Names, const QString &p_Text, int p_At)
{
    const Glancer<ushort> units(p_Names, p_Text.utf16(), p_Text.size());
    // Kept in a variable of its own because the 8-bit view points at its data until the last call
    // below.
    const QByteArray bytes = p_Text.toUtf8();
    const Glancer<uchar> eightBit(p_Names, reinterpret_cast<const uchar *>(bytes.constData()), bytes.size());
    // The UTF-8 position is the length in bytes of everything before p_At, so both calls ask about
    // the same character.
    return {units.m_Prefilter.rareTriggerMayMatch(p_At),
            eightBit.m_Prefilter.rareTriggerMayMatch(p_Text.left(p_At).toUtf8().size())};
}
} // namespace

class TestShapeTable : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void everyRowHasItsValue();
    void plantings();
    void glances_data();
    void glances();
    void glancesLetValuesThrough();
};

void TestShapeTable::rows_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // The text is part of the test's name because a row can have more than one sample, such as the
    // two for "escaped separator".
    for (const Case &value : kCases)
        QTest::addRow("%s: %s", value.m_pRow, value.m_pText)
            << QString::fromLatin1(value.m_pRow) << QString::fromUtf8(value.m_pText) << value.m_At << value.m_From
            << value.m_To;
}

void TestShapeTable::rows()
{
    QFETCH(QString, row);
    QFETCH(QString, text);
    QFETCH(int, at);
    QFETCH(int, from);
    QFETCH(int, to);

    const int index = rowIndex(row);
    QVERIFY2(index >= 0, qPrintable(row + QStringLiteral(" is no row of the table")));
    Obfuscator units(names(true));
    QCOMPARE(units.tryShape(index, text, at), qMakePair(from, to));
    // In UTF-8 the same characters.
    const auto eightBit = [&text](int p_Pos) { return p_Pos < 0 ? p_Pos : text.left(p_Pos).toUtf8().size(); };
    Obfuscator bytes(names(true));
    QCOMPARE(bytes.tryShape(index, text.toUtf8(), eightBit(at)), qMakePair(eightBit(from), eightBit(to)));
}

void TestShapeTable::everyRowHasItsValue()
{
    QStringList missing;
    // Works from the table towards the samples, so a row added without a sample is reported by
    // name, all such rows in one message.
    for (const Shape::Row &row : Shape::kRows) {
        if (std::none_of(std::begin(kCases), std::end(kCases),
                         [&row](const Case &p_Case) { return qstrcmp(p_Case.m_pRow, row.m_pName) == 0; }))
            missing << QLatin1String(row.m_pName);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("rows without a value: ") + missing.join(QStringLiteral(", "))));
}

// Each planting's rows replace it, and every row is planted.
void TestShapeTable::plantings()
{
    // A fixed seed gives the same 3000 inputs in each run, so a failure can be repeated.
    std::mt19937 random(35);
    QSet<QString> planted;
    // One obfuscator a text kind: a value planted again gets its stand-in again, by the same rows.
    Obfuscator bytesObfuscator(names(true));
    Obfuscator unitsObfuscator(names(true));
    for (int k = 0; k < 3000; ++k) {
        // These random bytes are the input from which plant() makes its choices, as it does with
        // the fuzzer's data.
        QByteArray bytes(64, Qt::Uninitialized);
        for (char &b : bytes)
            b = char(random());
        Input input(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        const Planted planting = plant(input, true);
        // The spaces keep the planted value away from the text's ends and give it a neighbour on
        // both sides that belongs to no word.
        const QString text = QStringLiteral(" ") + planting.m_Text + QStringLiteral(" ");
        for (const bool wide : {false, true}) {
            // A new probe for each run, so that its hits belong to this text and this width alone.
            Shape::Probe probe;
            Obfuscator &obfuscator = wide ? unitsObfuscator : bytesObfuscator;
            obfuscator.setShapeProbe(&probe);
            if (wide)
                obfuscator.obfuscate(text);
            else
                obfuscator.obfuscate(text.toUtf8());
            obfuscator.setShapeProbe(nullptr);
            QStringList fired;
            for (const Shape::Row &row : Shape::kRows) {
                if (probe.m_Hits[int(row.m_Id)])
                    fired << QLatin1String(row.m_pName);
            }
            // Only the rows the planting names are demanded. Others may fire as well without
            // failing the test; they are listed in the message to show what took the value
            // instead.
            for (const QString &row : planting.m_Rows) {
                QVERIFY2(rowIndex(row) >= 0, qPrintable(row + QStringLiteral(" is no row of the table")));
                QVERIFY2(fired.contains(row), qPrintable(QStringLiteral("%1 did not replace %2 (%3: %4)")
                                                             .arg(row, text, wide ? QStringLiteral("UTF-16") : QStringLiteral("UTF-8"),
                                                                  fired.join(QStringLiteral(", ")))));
            }
        }
        // Collected over all inputs, since one planting covers just a few rows; the check after
        // the loop then asks for the whole table.
        planted += QSet<QString>(planting.m_Rows.begin(), planting.m_Rows.end());
    }
    QStringList missing;
    for (const Shape::Row &row : Shape::kRows) {
        if (!planted.contains(QLatin1String(row.m_pName)))
            missing << QLatin1String(row.m_pName);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("rows no planting plants: ") + missing.join(QStringLiteral(", "))));
}

// The prefilter stops at a rare trigger where its neighbours fit a glance, not elsewhere; away from
// the text's ends, which it leaves to the scanner.
void TestShapeTable::glances_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("stops");
    QTest::addColumn<bool>("allNames"); // with "_zwintern", where '_' may begin a known name
    // The values of the rows, amid other text.
    for (const Case &value : kCases) {
        const int index = rowIndex(QLatin1String(value.m_pRow));
        // Samples of rows tried elsewhere say nothing about the glances and are skipped. The "by "
        // put in front moves each position by 3: the '<' of "FS01<20>" goes from 4 to 7. It also
        // keeps the trigger off the text's start, where the prefilter would stop anyway.
        if (index >= 0 && Shape::kRows[index].m_At == Shape::At::RareTrigger)
            QTest::addRow("%s: %s", value.m_pRow, value.m_pText)
                << QStringLiteral("by ") + QString::fromUtf8(value.m_pText) + QStringLiteral(" ok") << value.m_At + 3 << true << true;
    }
    QTest::newRow("NetBIOS suffix, one hex digit") << QStringLiteral("by FS01<2x> ok") << 7 << false << false;
    QTest::newRow("NetBIOS suffix, no '>'") << QStringLiteral("by FS01<20 ok") << 7 << false << false;
    QTest::newRow("computer account, a letter after") << QStringLiteral("by FS01$ab ok") << 7 << false << false;
    QTest::newRow("computer account, nothing before") << QStringLiteral("by $FS01 ok") << 3 << false << false;
    // Unlike the ASCII letters in "FS01$ab", a non-ASCII character after '$' does not let the
    // glance rule the account out, so it stops and the scanner decides.
    QTest::newRow("computer account, a non-ASCII letter after") << QString::fromUtf8("by FS01$Ã© ok") << 7 << true << false;
    QTest::newRow("octets, three") << QStringLiteral("by ip_10_1_2 and so on") << 5 << false << false;
    QTest::newRow("octets, four digits") << QStringLiteral("by ip_1000_1_2_3 ok") << 5 << false << false;
    QTest::newRow("octets, a digit before") << QStringLiteral("by 1_10_1_2_3 ok") << 4 << false << false;
    QTest::newRow("octets, no name begins") << QStringLiteral("by worker_pool ok") << 9 << false << false;
    // The same three numbers as in "octets, three", but here the text ends after them. The glance
    // cannot see whether more would follow, so it has to stop.
    QTest::newRow("octets, at the text's end") << QStringLiteral("by ip_10_1_2") << 5 << true << false;
    QTest::newRow("character reference, no '&'") << QStringLiteral("by CORP#92;jdoe") << 7 << false << false;
    QTest::newRow("length, after a word") << QStringLiteral("by db(3)db7 ok") << 5 << false << false;
    QTest::newRow("length, no digit") << QStringLiteral("by (x)db7 ok") << 3 << false << false;
    QTest::newRow("length, three digits") << QStringLiteral("by (123)db7 ok") << 3 << false << false;
    // One or two digits are taken as a length, three are not. The glance does not compare the
    // length with the label: "corpexample" has 11 letters, not 12, and it stops all the same.
    QTest::newRow("length, two digits") << QStringLiteral("by (12)corpexample ok") << 3 << true << false;
    QTest::newRow("length, no label") << QStringLiteral("by (3) db7 ok") << 3 << false << false;
    // With the '$' at position 0 the prefilter stops, although it passes over the "$FS01" above,
    // which has text on both sides.
    QTest::newRow("near the text's start") << QStringLiteral("$x ok") << 0 << true << false;
}

void TestShapeTable::glances()
{
    QFETCH(QString, text);
    QFETCH(int, at);
    QFETCH(bool, stops);
    QFETCH(bool, allNames);
    // One expected flag stands for both widths: the UTF-16 and the UTF-8 prefilter have to agree
    // on each text.
    QCOMPARE(glanceFits(names(allNames), text, at), qMakePair(stops, stops));
}

// Wherever a rare trigger's row finds a value, the prefilter stops: the rows' values amid other
// text, with one or two units changed, at every rare trigger.
void TestShapeTable::glancesLetValuesThrough()
{
    // Mostly characters that act as triggers or matter beside them, so that random changes often
    // land near the border between match and no match. The last one takes two bytes in UTF-8,
    // which makes positions in the two widths differ.
    const QString alphabet = QStringLiteral("<>$()_#&;. -0123789afFpZ\u00e9");
    std::mt19937 random(7);
    const auto pick = [&]() { return alphabet.at(int(random() % uint(alphabet.size()))); };
    Obfuscator units(names(true));
    Obfuscator bytes(names(true));
    // Hits by row id, counted in UTF-16. They show at the end that the implication checked below
    // was not met merely because nothing matched.
    int found[Shape::kRowCount] = {};
    for (const Case &value : kCases) {
        const int index = rowIndex(QLatin1String(value.m_pRow));
        if (index < 0 || Shape::kRows[index].m_At != Shape::At::RareTrigger)
            continue;
        for (int k = 0; k < 300; ++k) {
            QString text = QString::fromUtf8(value.m_pText);
            // Up to three characters go in front and up to seven behind, none being possible too,
            // so that triggers also come to lie at or close to the text's ends.
            for (int n = int(random() % 4); n > 0; --n)
                text.prepend(pick());
            for (int n = int(random() % 8); n > 0; --n)
                text.append(pick());
            // Changes no, one or two characters, which may hit the value, its trigger or what was
            // added around it. The same place can be drawn twice.
            for (int n = int(random() % 3); n > 0; --n)
                text[int(random() % uint(text.size()))] = pick();
            // Tries each position instead of the sample's own, because the additions and changes
            // move the trigger and can create new ones.
            for (int at = 0; at < text.size(); ++at) {
                const int c = text.at(at).unicode();
                // The comparison with 0x80 comes first, so the class table is read for ASCII
                // characters alone.
                if (c >= 0x80 || !(CharClass::kTable.m_Class[c] & CharClass::kRareTrigger))
                    continue;
                const QPair<bool, bool> fits = glanceFits(names(true), text, at);
                // Several rows can share one trigger character. The single answer of the glance
                // has to serve them all, so each is tried against it.
                const Shape::Rows rows = Shape::rowsAt(Shape::At::RareTrigger, c);
                for (int r = 0; r < rows.m_Count; ++r) {
                    const Shape::Id id = rows.m_Ids[r];
                    const QByteArray utf8 = text.toUtf8();
                    const int at8 = text.left(at).toUtf8().size();
                    // tryShape() gives a negative start where the row finds no value.
                    const bool inUnits = units.tryShape(int(id), text, at).first >= 0;
                    const bool inBytes = bytes.tryShape(int(id), utf8, at8).first >= 0;
                    found[int(id)] += inUnits;
                    const QString where = QStringLiteral("%1 at %2 of \"%3\"").arg(QLatin1String(Shape::row(id).m_pName)).arg(at).arg(text);
                    // The check goes one way: a found value demands a stop, but a stop without a
                    // value is allowed, as it costs a closer look and loses nothing.
                    QVERIFY2(!inUnits || fits.first, qPrintable(where + QStringLiteral(", UTF-16")));
                    QVERIFY2(!inBytes || fits.second, qPrintable(where + QStringLiteral(", UTF-8")));
                }
            }
        }
    }
    // Each row found values, so that its glance was put to the test.
    for (const Shape::Row &row : Shape::kRows)
        QVERIFY2(row.m_At != Shape::At::RareTrigger || found[int(row.m_Id)] > 0, row.m_pName);
}

QTEST_GUILESS_MAIN(TestShapeTable)
#include "tst_shapetable.moc"
