#include "ObfuscatingStream.h"
#include "Obfuscator.h"
#include "ResidualCheck.h"
#include "Utf16Bytes.h"

#include <QtTest>

#include <random>

namespace
{
// The expected texts follow from this list: its host becomes host0, its user user0 and its MAC the
// replacement ending in 01, so names learned later start at host1, user1 and 02. Changing an entry
// here means changing expected texts in many tables.
ObfuscationNames kestrovaNames()
{
    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("WEB-PROD-17"), QStringLiteral("web-prod-17.ad.kestrova.example")};
    names.m_DnsDomain = QStringLiteral("ad.kestrova.example");
    names.m_NetbiosDomain = QStringLiteral("KESTROVA");
    names.m_UserName = QStringLiteral("mkalvani");
    names.m_Macs = QVector<quint64>{0x3C5282AABBCCull};
    names.m_Addresses = QStringList{QStringLiteral("172.20.14.7")};
    // Order counts: the third word is expected back as word3. Letter case and length matter too:
    // "Bluefin" is replaced inside a longer word, while "Ax" and "portal" must stay there.
    names.m_Words = QStringList{QStringLiteral("Ax"), QStringLiteral("portal"), QStringLiteral("Bluefin")};
    return names;
}

// Plays the caller of a stream: feeds the data piece by piece, then finishes. p_PieceSize must be
// positive, or the loop never reaches the end. Empty data skips the loop, and the result is what
// finish() gives.
QByteArray streamed(Obfuscator &p_Obfuscator, const QString &p_Entry, const QByteArray &p_Data, int p_PieceSize)
{
    ObfuscatingStream stream(p_Obfuscator, p_Entry);
    QByteArray out;
    // mid() cuts the last piece at the end of the data, so 10 bytes in pieces of 7 are fed as 7
    // and 3.
    for (int at = 0; at < p_Data.size(); at += p_PieceSize)
        out += stream.feed(p_Data.mid(at, p_PieceSize));
    // In pieces of one byte no name arrives whole, so the stream has to hold bytes back until it
    // can decide. Those still held at the end come out here, and without this line the tail of the
    // text would be missing.
    out += stream.finish();
    return out;
}

// p_Data through a stream of the check for the entry "log\\x.log", in pieces of p_PieceSize.
QByteArray checkedInPieces(ResidualCheck &p_Check, const QByteArray &p_Data, int p_PieceSize)
{
    // The stream lives only for this call, but its counts stay in p_Check, where callers read them
    // through lines() or replacedCount().
    ResidualCheck::Stream stream(p_Check, QStringLiteral("log\\x.log"));
    QByteArray out;
    for (int at = 0; at < p_Data.size(); at += p_PieceSize)
        out += stream.feed(p_Data.mid(at, p_PieceSize));
    out += stream.finish();
    return out;
}
} // namespace

// Qt Test runs each slot as a test, except those ending in _data: they fill the table for the slot
// of the same name, which then runs once for each row. A renamed test therefore needs its _data
// slot renamed with it.
class TestResidualCheck : public QObject
{
    Q_OBJECT

private slots:
    void replacesWhatTheScannerLeft_data();
    void replacesWhatTheScannerLeft();
    void keeps_data();
    void keeps();
    void countsAddressesThatSlipped_data();
    void countsAddressesThatSlipped();
    void learnedNames_data();
    void learnedNames();
    void everyLearnedAddress();
    void everyLearnedJoinedName();
    void utf16InEightBitText_data();
    void utf16InEightBitText();
    void entryName();
    void onlyNamedStreamsAreChecked();
    void ownShortNameBesideUnderscore_data();
    void ownShortNameBesideUnderscore();
    void wideAndByteSearchAgree();
};

// The rows put names where the scanner does not take them: inside longer words, behind escapes, in
// base64. The column "lines" holds the whole expected report, one line for each kind of name with
// its count.
void TestResidualCheck::replacesWhatTheScannerLeft_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("wide"); // UTF-16 too

    QTest::newRow("own name inside a longer word")
        << "saved web-prod-17_backup.vhdx" << "saved host0_backup.vhdx"
        << QStringList{"The check after obfuscation replaced host names in log\\x.log: 1"} << true;
    // Both hits are of one kind in one entry, so they share one report line with the count 2.
    QTest::newRow("NetBIOS domain inside a longer word")
        << "see kestrova-group.com and KESTROVAgroup" << "see obfuscated-group.com and obfuscatedgroup"
        << QStringList{"The check after obfuscation replaced NetBIOS domain names in log\\x.log: 2"} << true;
    // %61 is "a" and %2D is "-", so the names only appear once decoded. The whole escaped spelling
    // is replaced, not just its plain letters, and the text around it keeps its form.
    QTest::newRow("user behind percent-escapes")
        << "u=mk%61lvani&h=web%2Dprod%2D17" << "u=user0&h=host0"
        << QStringList{"The check after obfuscation replaced user names in log\\x.log: 1",
                       "The check after obfuscation replaced host names in log\\x.log: 1"} << false;
    QTest::newRow("user in upper case inside a word")
        << "MKALVANI-LAPTOP\r\n" << "user0-LAPTOP\r\n"
        << QStringList{"The check after obfuscation replaced user names in log\\x.log: 1"} << true;
    QTest::newRow("user with the Turkish dotted capital I")
        << QString::fromUtf8("by MKALVANİ_2") << "by user0_2"
        << QStringList{"The check after obfuscation replaced user names in log\\x.log: 1"} << true;
    QTest::newRow("customer word inside a word") << "BluefinRelay" << "word3Relay"
                                                 << QStringList{"The check after obfuscation replaced customer words in log\\x.log: 1"} << true;
    // The encoded forms a Windows server writes, read in 8-bit text.
    QTest::newRow("JSON escapes") << "{\"u\":\"\\u006Dkalvani\",\"h\":\"web\\u002dprod\\u002D17\",\"q\":\"\\u0022mkalvani\\u0022\"}"
                                  << "{\"u\":\"user0\",\"h\":\"host0\",\"q\":\"\\u0022user0\\u0022\"}"
                                  << QStringList{"The check after obfuscation replaced user names in log\\x.log: 1",
                                                 "The check after obfuscation replaced host names in log\\x.log: 1"} << false;
    QTest::newRow("XML character references") << "<u>&#109;kalvani</u><h>web&#x2D;prod&#x2d;17</h>"
                                              << "<u>user0</u><h>host0</h>"
                                              << QStringList{"The check after obfuscation replaced user names in log\\x.log: 1",
                                                             "The check after obfuscation replaced host names in log\\x.log: 1"} << false;
    // Two rounds of decoding are needed: %2561 gives %61, and that gives "a".
    QTest::newRow("percent-escapes twice") << "u=mk%2561lvani&h=web%252Dprod%252D17" << "u=user0&h=host0"
                                           << QStringList{"The check after obfuscation replaced user names in log\\x.log: 1",
                                                          "The check after obfuscation replaced host names in log\\x.log: 1"} << false;
    // "=" before a line end is a soft line break, which quoted-printable drops on decoding. One
    // inside a name disappears with the name, while the hard line end and the escapes outside the
    // names stay.
    QTest::newRow("quoted-printable") << "To: mkal=\r\nvani=2C=C3=A9\r\nhost web-prod=\r\n-17 ok=3D" << "To: user0=2C=C3=A9\r\nhost host0 ok=3D"
                                      << QStringList{"The check after obfuscation replaced user names in log\\x.log: 1",
                                                     "The check after obfuscation replaced host names in log\\x.log: 1"} << false;
    // The second MAC is the last twelve of 28 hex digits, and only those twelve change. Compare
    // the kept row of 14 digits, where the MAC stands at the start and more digits follow.
    QTest::newRow("own MAC as a number and in a DUID without separators")
        << "mac=0x3c5282aabbcc; duid 000100012A3B4C5D3C5282AABBCC" << "mac=0x020000000001; duid 000100012A3B4C5D020000000001"
        << QStringList{"The check after obfuscation replaced own MAC addresses in log\\x.log: 2"} << true;
    // A base64 run that holds a name is masked as a whole, padding included, by as many X as it
    // had characters, so the text keeps its length. The report still tells which kind of name was
    // found.
    QTest::newRow("base64 runs, masked") << "a dXNlcj1ta2FsdmFuaTs= b eHhcd2ViLXByb2QtMTdcYw== c"
                                         << "a XXXXXXXXXXXXXXXXXXXX b XXXXXXXXXXXXXXXXXXXXXXXX c"
                                         << QStringList{"The check after obfuscation replaced user names in log\\x.log: 1",
                                                        "The check after obfuscation replaced host names in log\\x.log: 1"} << true;
    QTest::newRow("base64 of UTF-16, as PowerShell's -EncodedCommand") << "powershell -enc dwBoAG8AYQBtAGkAIABtAGsAYQBsAHYAYQBuAGkA\r\n"
                                                                       << "powershell -enc XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\r\n"
                                                                       << QStringList{"The check after obfuscation replaced user names in log\\x.log: 1"} << true;
}

// In 8-bit, UTF-16LE and UTF-16BE entries (percent-escapes in 8-bit only), whole and in pieces, with the count by entry and kind.
void TestResidualCheck::replacesWhatTheScannerLeft()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(QStringList, lines);
    QFETCH(bool, wide);

    const QString entry = QStringLiteral("log\\x.log");
    struct Form
    {
        QByteArray m_In;
        QByteArray m_Out;
    };
    // The 8-bit form has to stay first, because the loop below tells it from the others by its
    // address. The two UTF-16 forms start with a byte order mark, which must come out unchanged.
    const Form forms[] = {{text.toUtf8(), expected.toUtf8()},
                          {"\xFF\xFE" + utf16le(text), "\xFF\xFE" + utf16le(expected)},
                          {"\xFE\xFF" + swapped(utf16le(text)), "\xFE\xFF" + swapped(utf16le(expected))}};
    for (const Form &form : forms) {
        // Both forms after the first are UTF-16, so the loop can end here instead of skipping one
        // at a time.
        if (!wide && &form != forms)
            break; // percent-escapes are read in 8-bit text
        // Size 1 splits every name, escape and UTF-16 unit. Size 7 is odd, so its cuts fall now
        // between and now inside UTF-16 units. The last size is larger than any row and feeds it
        // in one go.
        for (const int pieceSize : {1, 7, 1 << 20}) {
            Obfuscator obfuscator(kestrovaNames());
            QCOMPARE(streamed(obfuscator, entry, form.m_In, pieceSize), form.m_Out);
            const QStringList problems = obfuscator.problems();
            for (const QString &line : lines)
                QVERIFY2(problems.contains(line), qPrintable(problems.join(QLatin1Char('\n'))));
            // Together with the loop above this demands exactly the expected lines, in any order:
            // each one is present and there is no extra one.
            QCOMPARE(problems.size(), lines.size());
            for (const QString &line : problems)
                QVERIFY2(!line.contains(QLatin1String("kalvani"), Qt::CaseInsensitive), qPrintable(line));
        }
    }
}

// Near misses, each of which must come through byte for byte. They guard against a search that
// replaces too much.
void TestResidualCheck::keeps_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("short customer word inside words") << "Axiom Taxes relax";
    QTest::newRow("product word inside words") << "portalserver myportal";
    // Each of the four is ruled out by another neighbour: a digit before, a letter after, a letter
    // before, and a fifth dotted group.
    QTest::newRow("own address inside a longer number") << "1172.20.14.7 172.20.14.7x a172.20.14.7 172.20.14.7.5";
    QTest::newRow("own MAC inside a longer run") << "3c-52-82-aa-bb-cc-dd 3c5282aabbccdd";
    // Decoding serves the search only. Where no name is found, the escapes must be written back as
    // they stood, not in their decoded form.
    QTest::newRow("JSON escapes of no name") << "{\"a\":\"\\u003Cb\\u003E\\u0022\\u005C\\u002B\",\"p\":\"C:\\u005CUsers\\u005Cx\"} &#60;&amp;";
    QTest::newRow("escaped text of no name") << "a%252F%252Ffs01 x=3D1 =41=42 c=\r\nd /api/v2/";
    // The first run equals the first twelve characters of a run that the other table expects
    // masked. It is cut off before the name is complete, so it stays.
    QTest::newRow("base64 of no name") << "dXNlcj1ta2Fs c2VydmVyMDE= dGVzdA== AAAAAAAAAAAAAAAA";
}

// Straight at the unit, which leaves a known name as a whole word to the scanner.
void TestResidualCheck::keeps()
{
    QFETCH(QString, text);

    // The function given here answers "X" for any name, so a replacement made through it would
    // show as a difference in the output.
    ResidualCheck check(kestrovaNames(), [](const QString &) { return QByteArray("X"); }, {});
    QCOMPARE(check.check(text.toUtf8(), QStringLiteral("log\\x.log")), text.toUtf8());
    // The UTF-16 text goes in without a byte order mark, unlike in most other tests. Both calls
    // use the same check, so the empty report below covers both.
    QCOMPARE(check.check(utf16le(text), QStringLiteral("log\\x.log")), utf16le(text));
    QCOMPARE(check.lines(), QStringList());
}

void TestResidualCheck::countsAddressesThatSlipped_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QVector<int>>("counts"); // IPv4, IPv6, MAC

    // The IPv6 address carries a zone, "%3", and the MAC is followed by a full stop. Neither may
    // hide the address from the count.
    QTest::newRow("one of each") << QByteArray("a 10.9.8.7 b fe80::1%3 c 00:11:22:33:44:55.") << QVector<int>{1, 1, 1};
    QTest::newRow("with a port and in brackets") << QByteArray("10.9.8.7:443 [2a01:4f8::10]:443 (00-11-22-33-44-55)")
                                                 << QVector<int>{1, 1, 1};
    QTest::newRow("in UTF-16") << QByteArray("\xFF\xFE") + utf16le("at 10.9.8.7 and fe80::1\r\n") << QVector<int>{1, 1, 0};
    QTest::newRow("stand-ins") << QByteArray("100.64.0.7 240.0.0.1 2001:db8::1 ::ffff:100.64.0.1 02:00:00:00:00:05")
                               << QVector<int>{0, 0, 0};
    // Loopback, unspecified, netmask, multicast and broadcast values identify no machine, so they
    // are neither replaced nor reported.
    QTest::newRow("kept classes") << QByteArray("127.0.0.1 0.0.0.0 255.255.255.0 224.0.0.251 ::1 ff02::1:2 ff:ff:ff:ff:ff:ff")
                                  << QVector<int>{0, 0, 0};
    // Four dotted numbers can be a version as well as an address. What stands before them decides:
    // the word "Version", a "v", an attribute name or an element name.
    QTest::newRow("versions") << QByteArray("Version 10.0.17763.1 v1.2.3.4 \"FileVersion\"=\"2.3.0.117\" <version>2.3.4.5</version>")
                              << QVector<int>{0, 0, 0};
    // Only the last of the three counts: the first is the broadcast address and the second has the
    // form of a replacement, so capitals must not change how they are classed.
    QTest::newRow("MACs in capitals") << QByteArray("FF-FF-FF-FF-FF-FF 02-00-00-00-00-0A 00-1A-2B-3C-4D-5E")
                                      << QVector<int>{0, 0, 1};
    // Here "a::b" would be a valid IPv6 address by its syntax alone, yet it must not count, as it
    // is also how C++ writes a qualified name.
    QTest::newRow("no addresses") << QByteArray("08:00:01.120 2026-12-14 1.2.3.4.5 std::string a::b 1.3.6.1.4.1.311 12:34:56")
                                  << QVector<int>{0, 0, 0};
}

// Straight at the unit: what no recogniser replaced is counted, not replaced.
void TestResidualCheck::countsAddressesThatSlipped()
{
    QFETCH(QByteArray, data);
    QFETCH(QVector<int>, counts);

    for (const int pieceSize : {1, 3, 4096}) {
        // Without any names and without a function to replace them, the check can only count,
        // which is why the output must equal the input.
        ResidualCheck check(ObfuscationNames(), {}, {});
        const QByteArray out = checkedInPieces(check, data, pieceSize);
        QCOMPARE(out, data);
        // The order must match the numbers in the column "counts", and it is also the order in
        // which the report lines are expected.
        const char *const kinds[] = {"IPv4 addresses", "IPv6 addresses", "MAC addresses"};
        QStringList expected;
        for (int kind = 0; kind < 3; ++kind) {
            // A kind with no hits gets no line, so counts of 1, 1, 0 expect two lines and counts
            // of 0, 0, 0 an empty report.
            if (counts.at(kind))
                expected << QStringLiteral("The check after obfuscation found %1 that are neither stand-ins nor kept "
                                           "in log\\x.log: %2")
                                .arg(QLatin1String(kinds[kind]))
                                .arg(counts.at(kind));
        }
        QCOMPARE(check.lines(), expected);
    }
}

// What the obfuscator learned from one shape is found wherever it stands after that, also bare,
// in the entry that taught it and in every later one, with the stand-in the map gives it.
void TestResidualCheck::learnedNames_data()
{
    // The replacements in these rows depend on the teacher text in the test below, which is fed
    // first: fs01 becomes host1 and db7 host2, in the order they stand there.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("bare host and user") << "from fs01 user jsorensen ok" << "from host1 user user1 ok";
    QTest::newRow("in markup and registry values")
        << "<user>jsorensen</user> \"LastUserPlain\"=\"jsorensen\" <host>DB7</host>"
        << "<user>user1</user> \"LastUserPlain\"=\"user1\" <host>host2</host>";
    // The learned user name is replaced beside "_", but the learned fs01 followed by "-" stays.
    QTest::newRow("inside longer words") << "jsorensen_old fs01-backup" << "user1_old fs01-backup";
    QTest::newRow("escaped") << "u=%6Asorensen&h=\\u0064b7" << "u=user1&h=host2";
    // The scanner reads escaped separators itself; escapes inside the name are the check's.
    QTest::newRow("escaped twice, inside the name") << "p=%2566s01%252Fx q=%5C%5C%66s01" << "p=host1%252Fx q=%5C%5Chost1";
    QTest::newRow("base64, in UTF-8 and UTF-16") << "auth anNvcmVuc2Vu enc agBzAG8AcgBlAG4AcwBlAG4A eGpzb3JlbnNlbg== ok"
                                                 << "auth XXXXXXXXXXXX enc XXXXXXXXXXXXXXXXXXXXXXXX XXXXXXXXXXXXXXXX ok";
    // One letter in five spellings: a JSON escape, a hexadecimal reference, the capital letter's
    // escape, its UTF-8 bytes in percent-escapes, and a decimal reference, 353 being 0x161. All
    // must lead to the same user2.
    QTest::newRow("letters beyond Latin-1, escaped")
        << QString::fromUtf8("u=\\u0161imek h=&#x161;imek j=\\u0160IMEK p=%C5%A1imek q=&#353;imek")
        << "u=user2 h=user2 j=user2 p=user2 q=user2";
    // Ideographs and kana beside a name do not make it part of a longer word, as Latin letters
    // would. Such text is written without blanks, so the names would otherwise be missed.
    QTest::newRow("touching ideographs and kana") << QString::fromUtf8("服务器fs01连接 用户jsorensen。サーバdb7です")
                                                  << QString::fromUtf8("服务器host1连接 用户user1。サーバhost2です");
    // The character just before fs01 is the "1" that ends an escape. Taken raw it would look like
    // the start of a longer word; decoded, the neighbour is an ideograph and the name stands free.
    QTest::newRow("ideographs escaped") << "{\"h\":\"\\u670D\\u52A1fs01\\u8FDE\"}" << "{\"h\":\"\\u670D\\u52A1host1\\u8FDE\"}";
    // The replacement takes over the spelling it is found in: the same separators in the same
    // places, and none where there were none.
    QTest::newRow("learned MAC in other spellings")
        << "mac=0x00155d010203 id 00155D-010203 cisco 0015.5d01.0203 duid 000100012A3B4C5D00155D010203 m 00:15:5d:01:02:03"
        << "mac=0x020000000002 id 020000-000002 cisco 0200.0000.0002 duid 000100012A3B4C5D020000000002 m 02:00:00:00:00:02";
}

void TestResidualCheck::learnedNames()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    // Each name stands here in a shape that shows what it is: a user's folder, a share, a host in
    // the known domain, a MAC with dashes. The rows then use the same names without that help.
    const QByteArray teacher = "C:\\Users\\jsorensen\\x \\\\fs01\\share db7.ad.kestrova.example 00-15-5D-01-02-03 10.1.2.3 "
                               "C:\\Users\\\xC5\xA1imek\\x\r\n";
    for (const bool wide : {false, true}) {
        for (const int pieceSize : {1, 5, 1 << 20}) {
            if (wide && (text.contains(QLatin1Char('%')) || text.contains(QLatin1String("\\u"))))
                continue; // escapes are read in 8-bit text
            Obfuscator obfuscator(kestrovaNames());
            const QByteArray in = wide ? "\xFF\xFE" + utf16le(QString::fromUtf8(teacher) + text) : teacher + text.toUtf8();
            const QByteArray out = streamed(obfuscator, QStringLiteral("log\\a.log"), in, pieceSize);
            QVERIFY2(out.endsWith(wide ? utf16le(expected) : expected.toUtf8()), out.constData());
            // And in a later entry.
            const QByteArray later = wide ? "\xFF\xFE" + utf16le(text) : text.toUtf8();
            QCOMPARE(streamed(obfuscator, QStringLiteral("log\\b.log"), later, pieceSize),
                     wide ? "\xFF\xFE" + utf16le(expected) : expected.toUtf8());
            QVERIFY(obfuscator.problems().join(QLatin1Char('\n')).contains(QLatin1String("in log\\b.log")));
        }
    }
}

// However many addresses and MACs the map teaches, each is replaced where it slipped, with its own
// stand-in, in 8-bit and UTF-16 text, whole and in pieces; a version stays, an address never
// learned is counted.
void TestResidualCheck::everyLearnedAddress()
{
    // A line of the map is the replacement, a tab, the original and a line end. The loop teaches
    // 200 pairs that differ in the third group, so 150 in the text must come back with 150 and not
    // with a neighbour's number.
    QByteArray map;
    for (int k = 0; k < 200; ++k)
        map += "100.64." + QByteArray::number(k) + ".1\t10.9." + QByteArray::number(k) + ".1\n";
    map += "2001:db8::7\tfd00::7\n02-00-00-00-00-09\t00-11-22-33-44-55\n";
    // The address after "Version" is a learned one, with 3 as its third group, and stays because
    // of that word. The last one begins with the same characters but ends in .10, which was never
    // taught, so it is counted and not cut short to a match.
    const QString text = QStringLiteral("a 10.9.150.1 b 10.9.199.1:443 c [fd00::7]:80 d 00:11:22:33:44:55 "
                                        "Version 10.9.3.1 e 10.9.3.10\r\n");
    const QString expected = QStringLiteral("a 100.64.150.1 b 100.64.199.1:443 c [2001:db8::7]:80 d 02:00:00:00:00:09 "
                                            "Version 10.9.3.1 e 10.9.3.10\r\n");
    for (const bool wide : {false, true}) {
        for (const int pieceSize : {1, 3, 4096}) {
            ResidualCheck check(ObfuscationNames(), {}, {});
            // Learning comes before the first piece is fed. The returned number equals the size of
            // the map, so the whole of it was taken in.
            QCOMPARE(check.learn(map, 0), map.size());
            const QByteArray in = wide ? "\xFF\xFE" + utf16le(text) : text.toUtf8();
            const QByteArray out = checkedInPieces(check, in, pieceSize);
            QCOMPARE(out, wide ? "\xFF\xFE" + utf16le(expected) : expected.toUtf8());
            // The two IPv4 addresses and the IPv6 one share the kind "addresses", which makes 3.
            QCOMPARE(check.lines(),
                     (QStringList{"The check after obfuscation replaced addresses in log\\x.log: 3",
                                  "The check after obfuscation replaced MAC addresses in log\\x.log: 1",
                                  "The check after obfuscation found IPv4 addresses that are neither stand-ins nor kept "
                                  "in log\\x.log: 1"}));
        }
    }
}

// Names of words joined by '.', '-' or a blank past the first that are searched for as strings are
// still found as whole words, however many.
void TestResidualCheck::everyLearnedJoinedName()
{
    QByteArray map;
    for (int k = 1; k <= 100; ++k)
        map += "user" + QByteArray::number(k) + "\tj" + QByteArray::number(k) + ".mueller\n";
    map += "user101\tJan Sorensen\nhost102\tweb-b2\n";
    // Five names count: two with a dot, one of them in capitals, one with a blank, one with "-",
    // and one before the full stop that ends the sentence. A following "x" or "_" makes a longer
    // word, so those two stay.
    const QString text = QStringLiteral("from j90.mueller ok, J91.MUELLER; Jan Sorensen web-b2 j92.muellerx j93.mueller_x "
                                        "j94.mueller.\r\n");
    const QString expected = QStringLiteral("from user90 ok, user91; user101 host102 j92.muellerx j93.mueller_x user94.\r\n");
    for (const bool wide : {false, true}) {
        for (const int pieceSize : {1, 5, 4096}) {
            ResidualCheck check(ObfuscationNames(), {}, {});
            check.learn(map, 0);
            const QByteArray in = wide ? "\xFF\xFE" + utf16le(text) : text.toUtf8();
            const QByteArray out = checkedInPieces(check, in, pieceSize);
            QCOMPARE(out, wide ? "\xFF\xFE" + utf16le(expected) : expected.toUtf8());
            QCOMPARE(check.replacedCount(), 5);
        }
    }
}

// UTF-16 that the first bytes did not tell (behind a stray byte, or pasted into 8-bit text): its
// names are found at either alignment and written back in UTF-16.
void TestResidualCheck::utf16InEightBitText_data()
{
    // The extra blank in the last row moves the UTF-16 text by one byte against the row before, so
    // the two rows cover both alignments.
    QTest::addColumn<QByteArray>("prefix");

    // Past the first 4 KiB, which tell the entry 8-bit.
    QByteArray lines;
    while (lines.size() < 5000)
        lines += "2026-12-17 08:00:00.000 INFO  nothing to replace here\r\n";
    QTest::newRow("after a stray byte") << lines + "\x01";
    QTest::newRow("inside 8-bit lines") << lines + "pasted: ";
    QTest::newRow("inside 8-bit lines, odd") << lines + "pasted:  ";
}

void TestResidualCheck::utf16InEightBitText()
{
    QFETCH(QByteArray, prefix);

    // 8-bit text follows the UTF-16 again, so the check must also find the way back and leave the
    // tail alone.
    const QByteArray in = prefix + utf16le(QStringLiteral("host WEB-PROD-17 user mkalvani ok\r\n")) + "tail\r\n";
    const QByteArray out = prefix + utf16le(QStringLiteral("host host0 user user0 ok\r\n")) + "tail\r\n";
    // Both sizes give the stream at least 4096 bytes at first, and the prefix is longer than that,
    // so with the smaller size the first piece is 8-bit text throughout.
    for (const int pieceSize : {4096, 1 << 20}) {
        Obfuscator obfuscator(kestrovaNames());
        QCOMPARE(streamed(obfuscator, QStringLiteral("log\\x.log"), in, pieceSize), out);
    }
}

void TestResidualCheck::entryName()
{
    Obfuscator obfuscator(kestrovaNames());
    QCOMPARE(obfuscator.obfuscateEntryName(QStringLiteral("log\\web-prod-17_old.log")), QStringLiteral("log\\host0_old.log"));
    QCOMPARE(obfuscator.obfuscateEntryName(QStringLiteral("log\\web-prod-17.log")), QStringLiteral("log\\host0.log"));
    // Only the first name needed the check, since in the second the host is a whole word for the
    // scanner. The line gives the entry by its new name, as the old one would put the host name
    // into the report.
    QCOMPARE(obfuscator.problems(),
             QStringList{QStringLiteral("The check after obfuscation replaced host names in log\\host0_old.log: 1")});
}

// The obfuscator's own interface and unnamed streams keep their rules: a known name inside a
// longer word is the check's business, in the package only.
void TestResidualCheck::onlyNamedStreamsAreChecked()
{
    Obfuscator obfuscator(kestrovaNames());
    const QByteArray text = "web-prod-17_backup";
    QCOMPARE(obfuscator.obfuscate(text), text);
    // An empty entry name makes the stream an unnamed one. The same kind of text is replaced when
    // the stream has a name, as the first row of the first table shows.
    QCOMPARE(streamed(obfuscator, QString(), text, 3), text);
    QCOMPARE(obfuscator.problems(), QStringList());
}

// The machine's own name of fewer than five characters is joined by '_' as by '-' to what is named
// after it, in the text and in the entry's name; inside a word it is another word.
void TestResidualCheck::ownShortNameBesideUnderscore_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("before and after '_'") << "at srv7_backup, SRV7_01 x_srv7 srv7_" << "at host0_backup, host0_01 x_host0 host0_";
    // A letter or digit directly beside the name makes it another word, and in "srv77_x" the
    // second 7 does so in spite of the "_" that follows.
    QTest::newRow("inside words") << "srv7x asrv7 srv77_x" << "srv7x asrv7 srv77_x";
}

void TestResidualCheck::ownShortNameBesideUnderscore()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("SRV7"), QStringLiteral("srv7.ad.kestrova.example")};
    names.m_DnsDomain = QStringLiteral("ad.kestrova.example");
    for (const bool wide : {false, true}) {
        for (const int pieceSize : {1, 1 << 20}) {
            Obfuscator obfuscator(names);
            const QByteArray in = wide ? "\xFF\xFE" + utf16le(text) : text.toUtf8();
            QCOMPARE(streamed(obfuscator, QStringLiteral("log\\a.log"), in, pieceSize),
                     wide ? "\xFF\xFE" + utf16le(expected) : expected.toUtf8());
        }
    }
    Obfuscator obfuscator(names);
    QCOMPARE(obfuscator.obfuscateEntryName(QStringLiteral("log\\srv7_relay.log")), QStringLiteral("log\\host0_relay.log"));
}

// The searches that take 16 or 64 bytes at a time find what the byte-by-byte ones find: the same
// text out and the same counts, for texts of the known and the learned names in every spelling the
// check reads, words that pass and words that go on past a block of 64 bytes, in pieces of any size.
void TestResidualCheck::wideAndByteSearchAgree()
{
    QByteArray map = "host1\tfs01\nuser1\tjsorensen\nuser2\tj.mueller\nhost2\tweb-b2\nword1\tQuarkbase\n"
                     "100.64.0.1\t10.9.8.7\n02-00-00-00-00-01\t00-15-5d-01-02-03\n2001:db8::1\tfd00::7\n";
    // Seventy more joined names, numbered from user10 on, so that u42.kalvani in the pieces below
    // is known as user52.
    for (int k = 0; k < 70; ++k)
        map += "user" + QByteArray::number(10 + k) + "\tu" + QByteArray::number(k) + ".kalvani\n";
    // Besides names in many spellings there are fragments that only matter in combination: lone
    // separators, soft line breaks, a byte that is not valid UTF-8 by itself, and letter runs
    // longer than 64 bytes.
    const char *const pieces[] = {
        "2026-12-01 00:00:04.824 ", "INFO  [Relay] ", "session 51c9bc70 closed after 20365 ms", "fs01", "FS01",
        "jsorensen", "JSorensen", "j.mueller", "u42.kalvani", "web-b2", "Quarkbase", "quarkbaseX", "WEB-PROD-17",
        "web-prod-17_backup", "mkalvani", "MKALVANI", "kestrova", "Bluefin", "portal", "Ax", "10.9.8.7", "10.9.8.7:443",
        "100.64.0.1", "172.20.14.7", "00-15-5d-01-02-03", "00155D010203", "0x00155d010203", "3c:52:82:aa:bb:cc",
        "fd00::7", "[fd00::7]:80", "000100012A3B4C5D00155D010203", "Version 10.9.8.7", "anNvcmVuc2Vu",
        "ZnMwMQ==", "aGVsbG8gV29ybGQ+/x", "%66s01", "%2566s01", "\\u0066s01", "&#x66;s01", "&#102;s01", "fs=\r\n01",
        "=C5=A1", "web-prod-=\r\n17", "WEB-=\nPROD-17", "ad.=\r\nkestrova.example", "-=\r\n", "=\r\n", "%C5%A1imek", "\xc5\xa1imek", "\xe6\x9c\x8d", "\xc2\xa0", "\xe9", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ",
        "0123456789012345678901234567890123456789", "MixedCaseWordHere",
        "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"
        "abcdefghijklmnopqrstuvwxyzanNvcmVuc2Vu", "a/b+c", " ", "  ", "\n", "\r\n", ".", ":", "-",
        "_", "=", "&", "%", "\\", "/", "+", "\t", "\"", "x", "0", "Q", "%2D", "key=value&"};
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so each run
    // builds the same texts and a failure can be repeated.
    std::mt19937 random(35);
    for (int round = 0; round < 400; ++round) {
        QByteArray text;
        const int count = int(random() % 200);
        for (int i = 0; i < count; ++i) {
            // About one piece in twelve is a single random byte, which can be zero or break a
            // UTF-8 sequence. A count of 0 pieces gives an empty text, which both searches must
            // handle too.
            text += random() % 12 ? QByteArray(pieces[random() % (sizeof pieces / sizeof *pieces)])
                                  : QByteArray(1, char(random() % 256));
        }
        // Every third round cuts the text into pieces of 1 to 70 bytes, below and above the
        // 64-byte block. The size is drawn outside the lambda, so both searches get the same cuts.
        const int pieceSize = round % 3 == 0 ? 1 + int(random() % 70) : 1 << 20;
        const auto checked = [&](bool p_Wide, QStringList *p_pLines) {
            // Each search gets its own check with the same names and the same map, so that a
            // difference can only come from the search and no counts carry over.
            ResidualCheck check(kestrovaNames(), {}, {});
            check.setWideSearch(p_Wide);
            check.learn(map, 0);
            const QByteArray out = checkedInPieces(check, text, pieceSize);
            *p_pLines = check.lines();
            return out;
        };
        QStringList byteLines;
        QStringList wideLines;
        const QByteArray byteOut = checked(false, &byteLines);
        const QByteArray wideOut = checked(true, &wideLines);
        // On failure this prints the text itself, with control and non-ASCII bytes
        // percent-encoded, because the random input is needed to find the cause.
        QVERIFY2(byteOut == wideOut, text.toPercentEncoding(" =&%\\/+:.-_").constData());
        QCOMPARE(wideLines, byteLines);
    }
}

// This main creates no application object, so a test added here cannot rely on one, for instance
// for an event loop.
QTEST_APPLESS_MAIN(TestResidualCheck)

#include "tst_residualcheck.moc"
