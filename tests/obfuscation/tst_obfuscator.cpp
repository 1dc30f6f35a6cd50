#include "Obfuscator.h"
#include "TextEncoding.h"
#include "Utf16Bytes.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

namespace
{
// The three host names are one machine and come out as host0, so the first other host in a text
// becomes host1. No NetBIOS domain is set, which is why CORP itself stays in rows such as
// CORP\JSmith while the user behind it goes.
ObfuscationNames standardNames()
{
    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("SRV01"), QStringLiteral("srv01"),
                                    QStringLiteral("srv01.corp.example")};
    names.m_DnsDomain = QStringLiteral("corp.example");
    names.m_UserName = QStringLiteral("jsmith");
    return names;
}

// Everything the machine knows of itself, the customer's words and a further domain.
ObfuscationNames richNames()
{
    ObfuscationNames names;
    // The machine belongs to eu.corp.example, which makes corp.example its parent. The rows of
    // leaks() expect the parent as domain1 and the further domain partner.test as domain2.
    names.m_HostNames = QStringList{QStringLiteral("SRV01"), QStringLiteral("srv01.eu.corp.example")};
    names.m_DnsDomain = QStringLiteral("eu.corp.example");
    names.m_NetbiosDomain = QStringLiteral("EUCORP");
    names.m_UserName = QStringLiteral("jsmith");
    // A configured MAC has the first number, 02-00-00-00-00-01, before any text is read. Another
    // MAC therefore starts at 02-00-00-00-00-02, even in a text that does not mention this one.
    names.m_Macs = QVector<quint64>{0x00155D010203ull};
    names.m_Words = QStringList{QStringLiteral("Acme Rocket"), QStringLiteral("Blue Lagoon")};
    names.m_ExtraDomains = QStringList{QStringLiteral("partner.test")};
    return names;
}

// A domain member server as its console commands show it.
ObfuscationNames serverNames()
{
    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("SRV01"), QStringLiteral("srv01.corp.example")};
    names.m_DnsDomain = QStringLiteral("corp.example");
    names.m_NetbiosDomain = QStringLiteral("CORP");
    names.m_UserName = QStringLiteral("jsmith");
    names.m_Macs = QVector<quint64>{0x00155D010203ull};
    return names;
}

// Whether p_Value stands in p_Text, in any letter case, with no letter or digit touching it.
bool containsToken(const QString &p_Text, const QString &p_Value)
{
    for (int at = p_Text.indexOf(p_Value, 0, Qt::CaseInsensitive); at >= 0;
         at = p_Text.indexOf(p_Value, at + 1, Qt::CaseInsensitive)) {
        const int end = at + p_Value.size();
        if ((at == 0 || !p_Text.at(at - 1).isLetterOrNumber()) && (end == p_Text.size() || !p_Text.at(end).isLetterOrNumber()))
            return true;
    }
    return false;
}

// A value as reg.exe exports it: "name"=hex(n): and the bytes, "xx," each, a line continued with
// "\" once it holds 76 characters.
QString regHexValue(const QString &p_Name, int p_Type, const QByteArray &p_Bytes)
{
    QString text = QStringLiteral("\"%1\"=hex(%2):").arg(p_Name).arg(p_Type);
    // The name's part counts towards the line's width. For "Path"=hex(2): the column starts at 14,
    // and 21 bytes of three characters bring it to 77, so the first break follows the 21st byte. A
    // continued line starts at 2 and breaks after 25 bytes.
    int column = text.size();
    for (int i = 0; i < p_Bytes.size(); ++i) {
        text += QString::number(uchar(p_Bytes.at(i)), 16).rightJustified(2, QLatin1Char('0'));
        // The last byte gets neither a comma nor a line break, even when the line is full.
        if (i + 1 < p_Bytes.size()) {
            text += QLatin1Char(',');
            column += 3;
            if (column >= 76) {
                text += QStringLiteral("\\\r\n  ");
                column = 2;
            }
        }
    }
    return text + QStringLiteral("\r\n");
}

// The strings of a REG_EXPAND_SZ or REG_MULTI_SZ value, as UTF-16LE with their terminators.
QByteArray regStrings(const QStringList &p_Strings, bool p_Multi)
{
    // Each string ends with a zero code unit, and a multi-string list with one more: "a" gives 61
    // 00 00 00, and as a list 61 00 00 00 00 00.
    QByteArray bytes;
    for (const QString &text : p_Strings)
        bytes += utf16le(text) + QByteArray(2, '\0');
    if (p_Multi)
        bytes += QByteArray(2, '\0');
    return bytes;
}

// What the stream must produce: the whole entry in one call, UTF-16 in its own byte order.
QByteArray obfuscateEntry(Obfuscator &p_Obfuscator, const QByteArray &p_Entry)
{
    const TextEncoding::Guess guess = TextEncoding::guess(p_Entry);
    const bool big = guess.m_Kind == TextEncoding::Kind::Utf16Be;
    // Whatever is not guessed as UTF-16 takes the 8-bit path as it is, a UTF-8 mark included.
    if (guess.m_Kind != TextEncoding::Kind::Utf16Le && !big)
        return p_Obfuscator.obfuscate(p_Entry);
    // Clearing the lowest bit leaves whole code units only; the odd byte is put back unchanged
    // below. An entry of 25 bytes with a mark of 2 has 23 left, of which 22 are decoded and 1 is
    // appended.
    const QByteArray body = p_Entry.mid(guess.m_MarkSize, (p_Entry.size() - guess.m_MarkSize) & ~1);
    const QString text = fromUtf16le(big ? swapped(body) : body);
    const QByteArray out = utf16le(p_Obfuscator.obfuscate(text));
    QByteArray result = p_Entry.left(guess.m_MarkSize) + (big ? swapped(out) : out);
    if ((p_Entry.size() - guess.m_MarkSize) % 2)
        result += p_Entry.right(1);
    return result;
}

// The cuts pay no heed to content and may split a mark, a code unit or a name. A call of feed()
// may return less than it was given, so the result is complete only with what finish() adds.
// p_PieceSize must be above 0, or the loop does not advance.
QByteArray streamEntry(Obfuscator &p_Obfuscator, const QByteArray &p_Entry, int p_PieceSize)
{
    ObfuscatingStream stream(p_Obfuscator);
    QByteArray out;
    for (int at = 0; at < p_Entry.size(); at += p_PieceSize)
        out += stream.feed(p_Entry.mid(at, p_PieceSize));
    return out + stream.finish();
}

// Log lines with every kind of replacement, a version word before a number and a last line
// without line end.
const char kLog[] = "2026-12-01 08:00:01.120 INFO  [Relay] session 0a1b2c3d opened for user jsmith from 10.20.30.40:50123\r\n"
                    "2026-12-01 08:00:01.121 DEBUG [Portal] SRV01 -> [fe80::211:22ff:fe33:4455%12]:443 via db7.corp.example\r\n"
                    "FileVersion = 2.3.0.117   ProductVersion:   2.3.0.118   ping 10.20.30.41  v1.2.3.4\r\n"
                    "mac 00-11-22-33-44-55, lease dhcp-192-168-0-66.corp.example, C:\\Users\\JSMITH\\AppData\\Local\r\n"
                    "\tsrv01.corp.example\t::ffff:192.168.0.77 2001:0DB8:00AA:0000:0000:0000:0000:0005 netmask 255.255.255.0\n"
                    "last line: version 1.2.3.4 and 192.168.0.1";
} // namespace

class TestObfuscator : public QObject
{
    Q_OBJECT

private slots:
    void learnsFirst_data();
    void learnsFirst();
    void learnsFromFields_data();
    void learnsFromFields();
    void fieldColumnsAcrossPieces();
    void blocksMatchWhole_data();
    void blocksMatchWhole();
    void frozenBlockDeclinesWhatWasNotLearned();
    // A domain the customer names on a machine that belongs to another one or to none.
    void namedDomain_data();
    void namedDomain();
    void replaces_data();
    void replaces();
    void keeps_data();
    void keeps();
    void versionRule_data();
    void versionRule();
    void nameSettings_data();
    void nameSettings();
    void consistentAcrossTexts_data();
    void consistentAcrossTexts();
    void standInNetworksInOrder_data();
    void standInNetworksInOrder();
    void registryHexValues_data();
    void registryHexValues();
    void registryExportRoundTrip();
    void standInsPastTheRanges();
    void nonAsciiUserName_data();
    void nonAsciiUserName();
    void leaks_data();
    void digitFirstNameInLongRun_data();
    void digitFirstNameInLongRun();
    void leaks();
    void productWordsAreNoNames_data();
    void productWordsAreNoNames();
    void windowsText_data();
    void windowsText();
    void otherBytesUntouched();
    void mapLeadsBackToOriginals();

    void streamMatchesWhole_data();
    void streamMatchesWhole();
    void streamEncodings_data();
    void streamEncodings();
    void streamHoldsBackLittle();
    void namesInAnEightMebibyteLine();
    void nameBeginningWithAnUnderscore();
};

// The expected numbers follow first sight. An IPv4 address keeps its last octet while its first
// three are swapped for the next network, 100.64.0, then 100.64.1. An IPv6 address keeps its last
// four groups while the first four become 2001:db8:0:0, then 2001:db8:0:1.
void TestObfuscator::replaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("own NetBIOS name") << "Computer: SRV01\r\n" << "Computer: host0\r\n";
    QTest::newRow("own name in mixed case") << "sRv01 and SRV01" << "host0 and host0";
    QTest::newRow("own name before a dot") << "srv01.log" << "host0.log";
    QTest::newRow("own name in a UNC path and as machine account") << "\\\\SRV01\\share SRV01$" << "\\\\host0\\share host0$";
    QTest::newRow("own full name") << "srv01.corp.example" << "host0.obfuscated.invalid";
    QTest::newRow("own full name in upper case") << "SRV01.CORP.EXAMPLE." << "host0.obfuscated.invalid.";
    QTest::newRow("domain") << "DnsDomain=corp.example" << "DnsDomain=obfuscated.invalid";
    QTest::newRow("other hosts of the domain in order") << "db7.corp.example, MAIL.corp.example, db7.CORP.example"
                                                        << "host1.obfuscated.invalid, host2.obfuscated.invalid, "
                                                           "host1.obfuscated.invalid";
    // The known domain is replaced inside the longer name, but db7 is no host of it and stays.
    QTest::newRow("host of another domain") << "db7.corp.example.com" << "db7.obfuscated.invalid.com";

    QTest::newRow("IPv4") << "ping 10.1.2.3" << "ping 100.64.0.3";
    QTest::newRow("IPv4 networks in order, host part kept") << "10.1.2.3 192.168.0.10 10.1.2.77"
                                                            << "100.64.0.3 100.64.1.10 100.64.0.77";
    QTest::newRow("IPv4 with port, at sentence end") << "(10.1.2.3:443) from 10.1.2.4." << "(100.64.0.3:443) from 100.64.0.4.";
    // Both spellings have the same value, so they share one replacement, written without the
    // zeros.
    QTest::newRow("IPv4 with leading zeros") << "010.001.002.003 10.1.2.3" << "100.64.0.3 100.64.0.3";
    QTest::newRow("IPv4 after a word") << "addr=192.168.0.10 host10.1.2.3" << "addr=100.64.0.10 host100.64.1.3";
    QTest::newRow("netmask-like but not contiguous") << "255.255.0.255" << "100.64.0.255";

    QTest::newRow("IPv6 compressed") << "fe80::1" << "2001:db8::1";
    QTest::newRow("IPv6 full, upper case") << "FE80:0000:0000:0000:0000:0000:0000:0001" << "2001:db8::1";
    QTest::newRow("IPv6 with zone") << "fe80::1%12 fe80::2%eth0" << "2001:db8::1%12 2001:db8::2%eth0";
    QTest::newRow("IPv6 in brackets with port") << "[2a01:4f8:1:2::10]:443" << "[2001:db8::10]:443";
    QTest::newRow("IPv6 networks in order") << "2a01:4f8:1:2::10 fe80::1 2a01:4f8:1:2::11"
                                            << "2001:db8::10 2001:db8:0:1::1 2001:db8::11";
    QTest::newRow("IPv6 after a label") << "addr:2a01:4f8::1" << "addr:2001:db8::1";
    QTest::newRow("IPv4-mapped IPv6") << "::ffff:192.0.2.1 192.0.2.7" << "::ffff:100.64.0.1 100.64.0.7";
    // An EUI-64 id is the MAC with ff:fe in the middle and one bit of the first byte flipped, so
    // 00-11-22-33-44-55 shows as 211:22ff:fe33:4455. The replacement 02-00-00-00-00-01 becomes
    // 0:ff:fe00:1 in the same way, and the two can still be matched afterwards.
    QTest::newRow("EUI-64 carries the MAC") << "fe80::211:22ff:fe33:4455 00-11-22-33-44-55"
                                            << "2001:db8::ff:fe00:1 02-00-00-00-00-01";
    // The last six groups alone would pass for a MAC with colons. The run has to be read as one
    // IPv6 address: 2001:db8:aa:bb is swapped and cc:dd:ee:ff is kept.
    QTest::newRow("IPv6 that ends like a MAC") << "2001:db8:aa:bb:cc:dd:ee:ff" << "2001:db8::cc:dd:ee:ff";
    QTest::newRow("ISATAP carries an IPv4 address") << "fe80::5efe:192.168.0.10%12 192.168.0.11"
                                                    << "2001:db8::5efe:6440:a%12 100.64.0.11";

    QTest::newRow("MAC with dashes") << "Physical Address: 00-1A-2B-3C-4D-5E" << "Physical Address: 02-00-00-00-00-01";
    QTest::newRow("MAC with colons") << "ether 00:1a:2b:3c:4d:5e" << "ether 02:00:00:00:00:01";
    QTest::newRow("MAC after a label") << "MAC:00:1a:2b:3c:4d:5e mac-00:1a:2b:3c:4d:5f"
                                       << "MAC:02:00:00:00:00:01 mac-02:00:00:00:00:02";
    QTest::newRow("MAC spellings share a stand-in") << "00-1A-2B-3C-4D-5E 00:1a:2b:3c:4d:5e 00:11:22:33:44:55"
                                                    << "02-00-00-00-00-01 02:00:00:00:00:01 02:00:00:00:00:02";

    QTest::newRow("user in a profile path") << "C:\\Users\\jsmith\\AppData" << "C:\\Users\\user0\\AppData";
    QTest::newRow("user after a domain, any case") << "CORP\\JSmith logged on" << "CORP\\user0 logged on";
    QTest::newRow("user in a mail address") << "jsmith@corp.example" << "user0@obfuscated.invalid";

    // Behind the C++ escapes the text has four backslashes before fs04 and two after it, the way a
    // registry export writes \\fs04\logs inside quotes. The doubled backslashes must survive.
    QTest::newRow("escaped UNC host in a registry export") << "\"LogShare\"=\"\\\\\\\\fs04\\\\logs\""
                                                           << "\"LogShare\"=\"\\\\\\\\host1\\\\logs\"";
    QTest::newRow("escaped UNC host in JSON") << "{\"share\":\"\\\\\\\\fs04\\\\backup\",\"at\":\"\\\\\\\\SRV01\\\\c$\"}"
                                              << "{\"share\":\"\\\\\\\\host1\\\\backup\",\"at\":\"\\\\\\\\host0\\\\c$\"}";
    QTest::newRow("escaped profile path") << "\"C:\\\\Users\\\\jsmith\\\\AppData\"" << "\"C:\\\\Users\\\\user0\\\\AppData\"";
    QTest::newRow("name embedding an address") << "dhcp-192-168-0-66" << "dhcp-100-64-0-66";
    QTest::newRow("embedded and dotted share a network") << "ip-10-0-0-5 10.0.0.9" << "ip-100-64-0-5 100.64.0.9";
    // Inside the known domain the host rule comes first and the whole label becomes host1. In
    // another domain, as in the next row, only the four numbers are replaced.
    QTest::newRow("name embedding an address, in the domain") << "dhcp-10-0-0-9.corp.example"
                                                              << "host1.obfuscated.invalid";
    QTest::newRow("name embedding an address, elsewhere") << "my-ip-10-0-0-9.other.org" << "my-ip-100-64-0-9.other.org";
}

// Both paths, each with an obfuscator of its own.
void TestObfuscator::replaces()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    Obfuscator bytes(standardNames());
    QCOMPARE(QString::fromUtf8(bytes.obfuscate(text.toUtf8())), expected);
    Obfuscator units(standardNames());
    QCOMPARE(units.obfuscate(text), expected);
    QCOMPARE(units.mapText(), bytes.mapText());
}

void TestObfuscator::keeps_data()
{
    QTest::addColumn<QString>("text");

    // A letter, digit, dash or underscore beside a known name makes it another word. A dot, a
    // backslash or a dollar sign does not, as srv01.log and SRV01$ in replaces_data() show.
    QTest::newRow("longer words") << "srv01-backup xsrv01 srv01_old jsmiths jsmith2 jsmith-old";
    QTest::newRow("IPv4 loopback, unspecified, broadcast, local multicast")
        << "127.0.0.1 127.5.6.7 0.0.0.0 255.255.255.255 224.0.0.251";
    QTest::newRow("netmasks") << "255.255.255.0 255.255.0.0 255.0.0.0 255.255.255.252";
    QTest::newRow("IPv6 loopback, unspecified, link-local multicast") << "::1 [::]:135 ff02::1:2 FF02::FB";
    QTest::newRow("not an IPv4 address") << "1.2.3.4.5 1.2.3.256 1.2.3.1000 1234.1.2.3 21.2.3 v2.1.2.3.4";
    // Too many groups, a second double colon, a group of five digits, or too few groups without a
    // double colon: each of these leaves the run as it is.
    QTest::newRow("not an IPv6 address") << "1:2:3:4:5:6:7:8:9 1::2::3 12:34:56 fe80::12345 1:2:3:4:5:6:7";
    QTest::newRow("names in code") << "std::string Foo::Bar Add::Bad a::b ::";
    // Eight dashed bytes are no MAC although six of them would be one. The all-zero and the
    // broadcast MAC name no machine and stay as well.
    QTest::newRow("not a MAC address") << "00-00-00-00-00-00-00-E0 aa:bb:cc:dd:ee 00-00-00-00-00-00 ff:ff:ff:ff:ff:ff";
    QTest::newRow("GUID") << "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
    QTest::newRow("dashed numbers that are no address") << "log-2026-12-01-10-20 2026-12-01 x-1-10-0-0-5 ip-10-0-0-256";
    QTest::newRow("embedded loopback") << "ip-127-0-0-1";
    // In an escaped path two backslashes follow the drive, which looks like the start of a share
    // path. "Program Files" or "temp" must not be taken for a host there.
    QTest::newRow("escaped paths") << "\"InstallDir\"=\"C:\\\\Program Files\\\\Veltrane\\\\Ombrion\\\\\"\r\n"
                                      "\"Data\"=\"C:\\\\ProgramData\\\\Veltrane\\\\\" {\"dir\":\"d:\\\\temp\\\\x\"}";
    // The literals stand for three and for five backslashes. Only two, or four in escaped text,
    // begin a share path.
    QTest::newRow("three or five backslashes") << "\\\\\\fs04\\x \\\\\\\\\\fs05\\y";
    QTest::newRow("non-ASCII text, line ends") << QString::fromUtf8("Grüße, 東京\r\n\tÇa va ?\n");
}

void TestObfuscator::keeps()
{
    QFETCH(QString, text);

    Obfuscator bytes(standardNames());
    QCOMPARE(QString::fromUtf8(bytes.obfuscate(text.toUtf8())), text);
    Obfuscator units(standardNames());
    QCOMPARE(units.obfuscate(text), text);
    // An empty map shows that no value was given a number either. An entry here would shift the
    // numbers of later texts even though this one came out unchanged.
    QCOMPARE(bytes.mapText(), QByteArray());
    QCOMPARE(units.mapText(), QByteArray());
}

void TestObfuscator::versionRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("kept");

    QTest::newRow("version") << "version 2.3.0.117" << true;
    QTest::newRow("Version and colon") << "OS Version: 10.0.19.41" << true;
    QTest::newRow("v touching") << "v1.2.3.4" << true;
    QTest::newRow("v and blank") << "V 1.2.3.4" << false;
    QTest::newRow("ver") << "ver 1.2.3.4" << true;
    QTest::newRow("Build") << "Build 6.1.7.1" << true;
    // "Release" is not accepted as a version word, because DHCP messages use it in front of real
    // addresses, as the next row does.
    QTest::newRow("release") << "Release\t1.2.3.4" << false;
    QTest::newRow("DHCP release") << "DHCP release 192.168.7.20" << false;
    QTest::newRow("renew") << "renew 192.168.7.20" << false;
    QTest::newRow("lease") << "lease: 192.168.7.20" << false;
    QTest::newRow("v, blank, address") << "v 172.16.5.4" << false;
    QTest::newRow("ver and colon") << "ver: 10.9.8.7" << true;
    QTest::newRow("Ver. with a dot") << "Ver. 2.3.0.117" << true;
    QTest::newRow("registry export") << "\"Version\"=\"15.2.0.62\"" << true;
    QTest::newRow("JSON") << "{\"agentVersion\":\"15.2.0.62\"}" << true;
    QTest::newRow("JSON with blanks") << "\"productVersion\" : \"15.2.0.62\"" << true;
    // For a value in an element the tag's name decides: version and FileVersion keep the number,
    // ip does not.
    QTest::newRow("XML element") << "<version>15.2.0.62</version>" << true;
    QTest::newRow("XML element, other name") << "<FileVersion>15.2.0.62</FileVersion>" << true;
    QTest::newRow("XML element of an address") << "<ip>15.2.0.62</ip>" << false;
    QTest::newRow("known version, bare") << "Relay 15.2.0.61 started" << true;
    QTest::newRow("known version in a file name") << "Setup-15.2.0.61.msi" << true;
    QTest::newRow("other number in a file name") << "Setup-15.2.0.62.msi" << false;
    QTest::newRow("quoted address") << "\"peer\"=\"15.2.0.62\"" << false;
    QTest::newRow("FileVersion and equals") << "FileVersion=2.3.0.117" << true;
    QTest::newRow("blanks around equals") << "FileVersion  =  2.3.0.117" << true;
    QTest::newRow("word ending in version") << "ProductVersion 1.2.3.4" << true;
    QTest::newRow("ping") << "ping 10.1.2.3" << false;
    QTest::newRow("addr and equals") << "addr=192.168.0.10" << false;
    QTest::newRow("versions") << "versions 1.2.3.4" << false;
    QTest::newRow("version word inside another word") << "pre-release 1.2.3.4" << false;
    // The v here ends a longer word, so it does not count as the touching v of v1.2.3.4.
    QTest::newRow("prefix before v") << "rev1.2.3.4" << false;
    // One separator, with blanks around it, may stand between the word and the number. Two
    // separators, a line end or another word in between break the link.
    QTest::newRow("two separators") << "version:= 1.2.3.4" << false;
    QTest::newRow("line end between") << "version\r\n1.2.3.4" << false;
    QTest::newRow("other text between") << "version is 1.2.3.4" << false;
}

void TestObfuscator::versionRule()
{
    QFETCH(QString, text);
    QFETCH(bool, kept);

    // The product's own version, as the file-version report finds it.
    Obfuscator bytes(standardNames());
    bytes.keepVersion(QStringLiteral("15.2.0.61"));
    // Only compares whether the text stayed the same. A row with false must therefore hold nothing
    // else that could be replaced, or it would pass for the wrong reason.
    QCOMPARE(bytes.obfuscate(text.toUtf8()) == text.toUtf8(), kept);
    Obfuscator units(standardNames());
    units.keepVersion(QStringLiteral("15.2.0.61"));
    QCOMPARE(units.obfuscate(text) == text, kept);
}

void TestObfuscator::nameSettings_data()
{
    QTest::addColumn<QStringList>("hostNames");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no domain: other hosts stay")
        << QStringList{"SRV01"} << QString() << QString() << "db7.corp.example SRV01" << "db7.corp.example host0";
    // The domain corp.example comes from the host's full name here, so db7 is recognised as one of
    // its hosts and the bare domain is replaced too.
    QTest::newRow("domain from the full name")
        << QStringList{"srv01.corp.example"} << QString() << QString() << "db7.corp.example srv01 corp.example"
        << "host1.obfuscated.invalid host0 obfuscated.invalid";
    QTest::newRow("empty names") << QStringList{"", "  "} << " " << "" << "a b  c" << "a b  c";
    QTest::newRow("built-in account") << QStringList() << QString() << "Administrator"
                                      << "C:\\Users\\Administrator\\x administrator"
                                      << "C:\\Users\\Administrator\\x administrator";
    // An account of Windows itself stays even when it is the configured user, and the comparison
    // ignores letter case.
    QTest::newRow("built-in account with a blank")
        << QStringList() << QString() << "NETWORK SERVICE" << "NT AUTHORITY\\Network Service" << "NT AUTHORITY\\Network Service";
    QTest::newRow("common host and domain names") << QStringList{"localhost", "WINE", "localhost.localdomain"} << "localdomain"
                                                  << "Public" << "localhost.localdomain wine Public" << "localhost.localdomain wine Public";
    // The user name is replaced as a whole word; the common words it is made of, test and user,
    // stay where they stand alone.
    QTest::newRow("name made of common words") << QStringList() << QString() << "testuser" << "testuser test user"
                                               << "user0 test user";
    // The blank inside a name must match exactly: "John  Smith" with two blanks is not the
    // configured "John Smith".
    QTest::newRow("user name with a blank") << QStringList() << QString() << "John Smith" << "John Smith, John  Smith."
                                            << "user0, John  Smith.";
    // A name that begins with a dot still needs a border before it. The colon in "1-2:.svc" is
    // one, the x in "x.svc" is not.
    QTest::newRow("user name beginning with a dot") << QStringList() << QString() << ".svc" << "run-as 1-2:.svc x.svc"
                                                    << "run-as 1-2:user0 x.svc";
    QTest::newRow("user name with a dot") << QStringList() << QString() << "j.mueller"
                                          << "C:\\Users\\j.mueller\\x j.mueller.bak" << "C:\\Users\\user0\\x user0.bak";
    // The short form is the first 15 characters of the 16-character name, the length at which
    // NetBIOS names end. Both forms must come out as host0, or one machine would look like two.
    QTest::newRow("NetBIOS name cut short") << QStringList{"VERYLONGHOSTNAM", "verylonghostname"} << "corp.example" << ""
                                            << "VERYLONGHOSTNAM verylonghostname.corp.example"
                                            << "host0 host0.obfuscated.invalid";
}

void TestObfuscator::nameSettings()
{
    QFETCH(QStringList, hostNames);
    QFETCH(QString, domain);
    QFETCH(QString, userName);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    ObfuscationNames names;
    names.m_HostNames = hostNames;
    names.m_DnsDomain = domain;
    names.m_UserName = userName;
    Obfuscator bytes(names);
    QCOMPARE(QString::fromUtf8(bytes.obfuscate(text.toUtf8())), expected);
    Obfuscator units(names);
    QCOMPARE(units.obfuscate(text), expected);
}

void TestObfuscator::consistentAcrossTexts_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("one address in three texts") << QStringList{"ping 10.9.8.7", "<ip>10.9.8.7</ip>", "addr=10.9.8.7;"}
                                                << QStringList{"ping 100.64.0.7", "<ip>100.64.0.7</ip>", "addr=100.64.0.7;"};
    QTest::newRow("one /24 network") << QStringList{"10.9.8.7", "172.16.0.1", "10.9.8.200"}
                                     << QStringList{"100.64.0.7", "100.64.1.1", "100.64.0.200"};
    // The three spellings are one address once zeros, letter case and the double colon are evened
    // out: the groups 2a01, 4f8, 0, a, three zeros and 2.
    QTest::newRow("IPv6 spellings") << QStringList{"2a01:4f8:0:a::2", "2A01:04F8:0000:000A:0000:0000:0000:0002",
                                                   "[2a01:4f8::a:0:0:0:2]"}
                                    << QStringList{"2001:db8::2", "2001:db8::2", "[2001:db8::2]"};
    QTest::newRow("MAC and its EUI-64 address") << QStringList{"00-1A-2B-3C-4D-5E", "fe80::21a:2bff:fe3c:4d5e"}
                                                << QStringList{"02-00-00-00-00-01", "2001:db8::ff:fe00:1"};
    QTest::newRow("IPv4 and its mapped forms") << QStringList{"192.0.2.1", "::ffff:192.0.2.1", "::ffff:c000:201"}
                                               << QStringList{"100.64.0.1", "::ffff:100.64.0.1", "::ffff:100.64.0.1"};
    QTest::newRow("hosts in any case") << QStringList{"db7.corp.example", "mail.corp.example", "DB7.CORP.EXAMPLE"}
                                       << QStringList{"host1.obfuscated.invalid", "host2.obfuscated.invalid",
                                                      "host1.obfuscated.invalid"};
}

// One obfuscator for every text, taking turns between the 8-bit and the UTF-16 path.
void TestObfuscator::consistentAcrossTexts()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, expected);

    Obfuscator obfuscator(standardNames());
    QStringList results;
    // Even texts go in as UTF-8, odd ones as UTF-16. A value first met on one path must get its
    // known replacement on the other.
    for (int i = 0; i < texts.size(); ++i)
        results << (i % 2 ? obfuscator.obfuscate(texts.at(i))
                          : QString::fromUtf8(obfuscator.obfuscate(texts.at(i).toUtf8())));
    QCOMPARE(results, expected);
}

void TestObfuscator::standInNetworksInOrder_data()
{
    QTest::addColumn<bool>("ipv6");
    QTest::addColumn<int>("networks");
    QTest::addColumn<QString>("lastStandIn");

    QTest::newRow("IPv4, first") << false << 1 << "100.64.0.9";
    QTest::newRow("IPv4, 256th") << false << 256 << "100.64.255.9";
    QTest::newRow("IPv4, 257th") << false << 257 << "100.65.0.9";
    QTest::newRow("IPv4, last of 100.64.0.0/10") << false << 16384 << "100.127.255.9";
    QTest::newRow("IPv4, beyond 100.64.0.0/10") << false << 16385 << "240.0.0.9";
    QTest::newRow("IPv4, last stand-in network") << false << 999424 << "254.255.255.9";
    QTest::newRow("IPv4, past the stand-in networks") << false << 999425 << "ipv4-n999425-9";
    QTest::newRow("IPv6, first") << true << 1 << "2001:db8::9";
    QTest::newRow("IPv6, second") << true << 2 << "2001:db8:0:1::9";
    // The first 65536 networks fill the fourth group. The next one, with index 0x10000, carries
    // into the third, hence 2001:db8:1::9.
    QTest::newRow("IPv6, 65537th") << true << 65537 << "2001:db8:1::9";
}

void TestObfuscator::standInNetworksInOrder()
{
    QFETCH(bool, ipv6);
    QFETCH(int, networks);
    QFETCH(QString, lastStandIn);
    // A million networks take minutes under the sanitizers and reach no code that the smaller
    // counts do not; they run in the test of their own, labelled slow.
    if (networks > 100000 && qEnvironmentVariableIsEmpty("OMBRION_SLOW_TESTS"))
        QSKIP("a million networks; runs with OMBRION_SLOW_TESTS set");

    QByteArray text;
    for (int i = 0; i < networks; ++i) {
        if (ipv6)
            text += "2a01:" + QByteArray::number(i >> 16, 16) + ':' + QByteArray::number(i & 0xFFFF, 16) + "::9\n";
        else
            text += QByteArray::number(10 + (i >> 16)) + '.' + QByteArray::number((i >> 8) & 0xFF) + '.'
                    + QByteArray::number(i & 0xFF) + ".9\n";
    }
    Obfuscator obfuscator(standardNames());
    const QByteArray result = obfuscator.obfuscate(text);
    QCOMPARE(result.count('\n'), networks);
    // The text ends with a line end, so the last element is empty; the check for distinct lines
    // below leaves it out.
    const QList<QByteArray> lines = result.split('\n');
    QCOMPARE(QString::fromLatin1(lines.at(networks - 1)), lastStandIn);
    // No stand-in twice, and problems() tells when the ranges ran out.
    QCOMPARE(QSet<QByteArray>(lines.begin(), lines.end() - 1).size(), networks);
    // Only the row with 999425 IPv4 networks goes past the ranges. The row with 999424 uses the
    // last one and must still report nothing.
    QCOMPARE(obfuscator.problems().size(), !ipv6 && networks > 999424 ? 1 : 0);
}

void TestObfuscator::registryHexValues_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("strings");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("REG_EXPAND_SZ, nothing to replace")
        << 2 << QStringList{"%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem"}
        << QStringList{"%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem"};
    // The replacements are longer than the originals: db7 to host1 alone adds two characters,
    // which are four bytes of UTF-16 and twelve characters of hex text. The line breaks behind it
    // have to move.
    QTest::newRow("REG_EXPAND_SZ with a share and an address")
        << 2 << QStringList{"%ProgramData%\\x;\\\\db7\\logs;10.1.2.3;db8.corp.example"}
        << QStringList{"%ProgramData%\\x;\\\\host1\\logs;100.64.0.3;host2.obfuscated.invalid"};
    QTest::newRow("REG_MULTI_SZ") << 7 << QStringList{"SRV01", "fe80::1", "C:\\Users\\jsmith\\x", "plain"}
                                  << QStringList{"host0", "2001:db8::1", "C:\\Users\\user0\\x", "plain"};
}

// The strings inside hex(2) and hex(7) values are obfuscated and written back in reg.exe's form;
// the file stays byte for byte where nothing is replaced.
void TestObfuscator::registryHexValues()
{
    QFETCH(int, type);
    QFETCH(QStringList, strings);
    QFETCH(QStringList, expected);

    const QString head = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\V]\r\n");
    const QString text = head + regHexValue(QStringLiteral("Path"), type, regStrings(strings, type == 7))
                         + QStringLiteral("\"Next\"=dword:00000001\r\n");
    // Built from the expected strings by the same helper, so the whole value has to be laid out
    // anew, with its breaks where an export of the replaced strings would have them.
    const QString want = head + regHexValue(QStringLiteral("Path"), type, regStrings(expected, type == 7))
                         + QStringLiteral("\"Next\"=dword:00000001\r\n");
    Obfuscator units(standardNames());
    QCOMPARE(units.obfuscate(text), want);
    Obfuscator bytes(standardNames());
    QCOMPARE(QString::fromUtf8(bytes.obfuscate(text.toUtf8())), want);
    // As the package streams it, UTF-16LE behind its mark, in small pieces.
    const QByteArray entry = "\xFF\xFE" + utf16le(text);
    Obfuscator streamed(standardNames());
    // Five is odd, so the cuts fall inside code units as well as between them, and also inside the
    // hex bytes and line continuations.
    QCOMPARE(streamEntry(streamed, entry, 5), QByteArray("\xFF\xFE" + utf16le(want)));
    QCOMPARE(streamed.mapText(), units.mapText());
}

// An export read by an independent reader: Python's codecs decode it, and the keys, value names and
// types come out as they went in; escaped paths stay, hosts go.
void TestObfuscator::registryExportRoundTrip()
{
    const QString text =
        QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Ombrion]\r\n"
                       "\"InstallDir\"=\"C:\\\\Program Files\\\\Veltrane\\\\Ombrion\\\\\"\r\n"
                       "\"LogShare\"=\"\\\\\\\\fs04\\\\logs\"\r\n"
                       "\"Peer\"=\"10.1.2.3\"\r\n")
        + regHexValue(QStringLiteral("Search"), 2, regStrings({QStringLiteral("\\\\db7\\share;%TEMP%")}, false))
        + regHexValue(QStringLiteral("Servers"), 7,
                      regStrings({QStringLiteral("srv01.corp.example"), QStringLiteral("192.168.0.9")}, true))
        + QStringLiteral("\"Bin\"=hex:00,15,5d,01,02,03\r\n\"Count\"=dword:00000010\r\n\r\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Ombrion\\Relay]\r\n@=\"default\"\r\n");
    Obfuscator obfuscator(standardNames());
    const QByteArray entry = "\xFF\xFE" + utf16le(text);
    const QByteArray result = streamEntry(obfuscator, entry, 64);
    for (const char *secret : {"fs04", "db7", "10.1.2.3", "srv01", "192.168.0.9"}) {
        QVERIFY2(!fromUtf16le(result.mid(2)).contains(QLatin1String(secret)), secret);
        // The search over the bytes also finds a name at an odd offset, where the decoded text
        // would show other characters. The decoded search skips the two bytes of the mark.
        QVERIFY2(!result.contains(utf16le(QLatin1String(secret))), secret);
    }
    // Escaped separators in an ordinary path must stay doubled, or a reader of the export would
    // see another value.
    QVERIFY(fromUtf16le(result.mid(2)).contains(QStringLiteral("C:\\\\Program Files\\\\Veltrane\\\\Ombrion\\\\")));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const auto &file : {qMakePair(QStringLiteral("in.reg"), entry), qMakePair(QStringLiteral("out.reg"), result)}) {
        // The file object ends with each turn of the loop, which writes out and closes the file
        // before Python opens it.
        QFile out(dir.filePath(file.first));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.second);
    }
    // Keys, value names and types, and the strings of hex(2)/hex(7) values decoded.
    const char *script = R"(
import codecs, re, sys
def read(path):
    text = codecs.open(path, encoding='utf-16').read()
    text = re.sub(r'\\\r?\n *', '', text)
    out = []
    for line in text.splitlines():
        if line.startswith('['):
            out.append(('key', line))
            continue
        m = re.match(r'^("(?:[^"\\]|\\.)*"|@)=(hex\((\d)\):|hex:|dword:|")(.*)$', line)
        if not m:
            if line and not line.startswith('Windows Registry'):
                raise SystemExit('unreadable line: %r' % line)
            continue
        kind = m.group(2)
        out.append(('value', m.group(1), kind))
        if m.group(3):
            data = bytes(int(x, 16) for x in m.group(4).split(','))
            out.append(('strings', len(data.decode('utf-16-le').split('\0'))))
    return out
a, b = read(sys.argv[1]), read(sys.argv[2])
print(len(a))
sys.exit(0 if a == b else 'differ:\n%r\n%r' % (a, b))
)";
    QProcess python;
    // The script reports a difference by an exit text on the error channel. Merging the channels
    // brings that text into the output, where it serves as the failure message.
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script), dir.filePath(QStringLiteral("in.reg")),
                                             dir.filePath(QStringLiteral("out.reg"))});
    // Windows hosts (the build under Wine) have no Python; the checks above still ran there.
    if (!python.waitForStarted(30000))
        QSKIP("No Python here to read the export back");
    QVERIFY(python.waitForFinished(30000));
    const QByteArray said = python.readAll();
    QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0, said.constData());
    // The script counts two keys, eight values (InstallDir, LogShare, Peer, Search, Servers, Bin,
    // Count and @) and two string lists, for the hex(2) and hex(7) values: 12. A reader that
    // skipped lines on both sides alike would be noticed here.
    QCOMPARE(said.trimmed(), QByteArray("12"));
}

// Once every stand-in network is given out, addresses inside IPv6 (IPv4-mapped, -compatible,
// NAT64, Teredo, ISATAP; %1 an IPv4 address, %2 the same inverted) still get stand-ins that no
// other address has. One text for all forms: the filler is long.
void TestObfuscator::standInsPastTheRanges()
{
    // A million networks to run out of the ranges: minutes under the sanitizers, for a path that
    // only formats a number; it runs in the test of its own, labelled slow.
    if (qEnvironmentVariableIsEmpty("OMBRION_SLOW_TESTS"))
        QSKIP("a million networks; runs with OMBRION_SLOW_TESTS set");
    // Each form carries one IPv4 address. The fourth takes it inverted, because Teredo stores the
    // client's address with all its bits flipped.
    const QStringList forms{"::ffff:%1", "::%1", "64:ff9b::%1", "2001:0:4136:e378:8000:63bf:%2", "fe80::5efe:%1"};
    QByteArray text;
    // Uses up the 999424 networks that have a numeric replacement, so that every address planted
    // afterwards falls past the ranges.
    for (int i = 0; i < 999424; ++i)
        text += QByteArray::number(10 + (i >> 16)) + '.' + QByteArray::number((i >> 8) & 0xFF) + '.'
                + QByteArray::number(i & 0xFF) + ".9\n";
    // The first two share their first three octets, the third and fourth lie in neighbouring
    // networks. Both an address in a known network and one in a new network are met past the
    // ranges.
    const QList<quint32> addresses{0xCB007101u, 0xCB007102u, 0xC6336401u, 0xC6336501u};
    for (int f = 0; f < forms.size(); ++f) {
    const QString &form = forms.at(f);
    for (const quint32 base : addresses) {
        const quint32 address = base + quint32(f) * 0x10000u; // no address twice, in any form
        const QString dotted = QStringLiteral("%1.%2.%3.%4")
                                   .arg(address >> 24)
                                   .arg((address >> 16) & 0xFF)
                                   .arg((address >> 8) & 0xFF)
                                   .arg(address & 0xFF);
        const QString inverted = QStringLiteral("%1:%2").arg(~address >> 16, 0, 16).arg(~address & 0xFFFF, 0, 16);
        text += QString(form).replace(QLatin1String("%1"), dotted).replace(QLatin1String("%2"), inverted).toLatin1() + '\n';
    }
    }
    Obfuscator obfuscator(standardNames());
    const QList<QByteArray> lines = obfuscator.obfuscate(text).split('\n');
    const int planted = int(forms.size() * addresses.size());
    // 5 forms times 4 addresses are 20 lines behind the filler, and the final line end adds an
    // empty element.
    QCOMPARE(lines.size(), 999424 + planted + 1);
    QSet<QByteArray> standIns(lines.begin(), lines.end() - 1);
    // Filler and planted lines together must all differ, so a planted address may not reuse a
    // replacement that the filler was given.
    QCOMPARE(standIns.size(), lines.size() - 1);
    // Neither the first network with a zero octet nor a zero last group may appear. Such a value
    // would be the same for several originals.
    for (int i = 0; i < planted; ++i)
        QVERIFY2(!lines.at(999424 + i).contains("100.64.0.0") && !lines.at(999424 + i).endsWith(":0"),
                 lines.at(999424 + i).constData());
}

void TestObfuscator::nonAsciiUserName_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArray>("map");

    // Letters in any case, also beyond ASCII; letters on either side make another word.
    const QString text = QString::fromUtf8("C:\\Users\\Jürgen\\Desktop, jürgen, Jürgens, JÜRGEN, éJürgen, Jürgen.");
    const QString expected = QString::fromUtf8("C:\\Users\\user0\\Desktop, user0, Jürgens, user0, éJürgen, user0.");
    // Each spelling gets its own line with the same replacement, in the order in which the text
    // shows them. The words with a letter attached, Jürgens and éJürgen, leave no line.
    const QByteArray map = QString::fromUtf8("user0\tJürgen\nuser0\tjürgen\nuser0\tJÜRGEN\n").toUtf8();
    QTest::newRow("UTF-16") << "UTF-16" << text << expected << map;
    QTest::newRow("UTF-8") << "UTF-8" << text << expected << map;
    QTest::newRow("Windows-1252") << "windows-1252" << text << expected << map;
    // The console's OEM code pages, as netstat and systeminfo write.
    const QString console = QString::fromUtf8("Benutzername: JÜRGEN\r\nC:\\Users\\Jürgen>netstat, jürgen; Jürgens");
    const QString consoleExpected = QString::fromUtf8("Benutzername: user0\r\nC:\\Users\\user0>netstat, user0; Jürgens");
    // The order differs from the map above because the capitals come first in this text.
    const QByteArray consoleMap = QString::fromUtf8("user0\tJÜRGEN\nuser0\tJürgen\nuser0\tjürgen\n").toUtf8();
    QTest::newRow("OEM 850") << "IBM 850" << console << consoleExpected << consoleMap;
    QTest::newRow("OEM 437") << "IBM 437" << console << consoleExpected << consoleMap;
}

void TestObfuscator::nonAsciiUserName()
{
    QFETCH(QString, encoding);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(QByteArray, map);

    ObfuscationNames names;
    names.m_UserName = QString::fromUtf8("Jürgen");
    Obfuscator obfuscator(names);
    // The UTF-16 case needs no codec, since a QString already holds its code units.
    if (encoding == QLatin1String("UTF-16")) {
        QCOMPARE(obfuscator.obfuscate(text), expected);
    } else {
        QTextCodec *codec = QTextCodec::codecForName(encoding.toLatin1());
        // Qt without ICU (the Windows build) has no code page 437; its letters are those of 850.
        if (!codec && encoding == QLatin1String("IBM 437"))
            QSKIP("This Qt has no IBM 437 codec");
        QVERIFY(codec);
        QCOMPARE(obfuscator.obfuscate(codec->fromUnicode(text)), codec->fromUnicode(expected));
    }
    // The map is UTF-8 whatever encoding the text had, which lets one expected value serve the
    // different encodings.
    QCOMPARE(obfuscator.mapText(), map);
}

void TestObfuscator::leaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // A long line: after a name, the next run begins behind it.
    QTest::newRow("name before ':' in a long line") << "SRV01:8080 " + QString(80, QLatin1Char('x'))
                                                    << "host0:8080 " + QString(80, QLatin1Char('x'));

    // Digits after a letter, ASCII or not, are judged alike: four digits make no address part.
    QTest::newRow("digits after non-ASCII letters") << QString::fromUtf8("ü0010.1.2.3 ß0010.1.2.3 é0010.1.2.3 a0010.1.2.3")
                                                    << QString::fromUtf8("ü0010.1.2.3 ß0010.1.2.3 é0010.1.2.3 a0010.1.2.3");
    // Two digits after a letter do make an address part, so the address is replaced while the
    // letter in front of it stays, ASCII or not.
    QTest::newRow("address after non-ASCII letters") << QString::fromUtf8("ü10.1.2.3 ß10.1.2.3 a10.1.2.3")
                                                     << QString::fromUtf8("ü100.64.0.3 ß100.64.0.3 a100.64.0.3");

    // Whole words are judged by characters, also in 8-bit text.
    QTest::newRow("after a byte-order mark") << QChar(0xFEFF) + QStringLiteral("SRV01 started")
                                             << QChar(0xFEFF) + QStringLiteral("host0 started");
    QTest::newRow("in German quotes") << QString::fromUtf8("„SRV01“ „fe80::1“") << QString::fromUtf8("„host0“ „2001:db8::1“");
    // This MAC is not the machine's own. It gets number 2, because the configured one holds number
    // 1.
    QTest::newRow("in French quotes, no-break spaces")
        << QString::fromUtf8("«\u00A0jsmith\u00A0» «\u00A000-1A-2B-3C-4D-5E\u00A0»")
        << QString::fromUtf8("«\u00A0user0\u00A0» «\u00A002-00-00-00-00-02\u00A0»");
    QTest::newRow("after Japanese punctuation")
        << QString::fromUtf8("ホスト名：SRV01、MAC：00-1A-2B-3C-4D-5E、IPv6：fe80::1、")
        << QString::fromUtf8("ホスト名：host0、MAC：02-00-00-00-00-02、IPv6：2001:db8::1、");
    QTest::newRow("letters beside stay") << QString::fromUtf8("éSRV01 SRV01ü jsmithé") << QString::fromUtf8("éSRV01 SRV01ü jsmithé");

    // The machine's own MAC in every spelling.
    QTest::newRow("own MAC without separators") << "MAC 00155D010203." << "MAC 020000000001.";
    QTest::newRow("own MAC with blanks") << "00 15 5D 01 02 03" << "02 00 00 00 00 01";
    // The replacement takes over the spelling it finds, here three groups of four digits with
    // dots: 02-00-00-00-00-01 is written 0200.0000.0001.
    QTest::newRow("own MAC in groups of four") << "0015.5d01.0203" << "0200.0000.0001";
    QTest::newRow("own MAC as registry bytes") << "\"NetworkAddress\"=hex:00,15,5d,01,02,03"
                                               << "\"NetworkAddress\"=hex:02,00,00,00,00,01";
    // Only the last six bytes of the fourteen are the MAC. The type and time bytes in front of it
    // stay.
    QTest::newRow("own MAC in a DUID as registry bytes") << "hex:00,01,00,01,2a,bc,de,f0,00,15,5d,01,02,03"
                                                         << "hex:00,01,00,01,2a,bc,de,f0,02,00,00,00,00,01";
    QTest::newRow("DHCPv6 DUID") << "DHCPv6 Client DUID. . . : 00-01-00-01-2A-BC-DE-F0-00-15-5D-01-02-03"
                                 << "DHCPv6 Client DUID. . . : 00-01-00-01-2A-BC-DE-F0-02-00-00-00-00-01";
    // A MAC that is not configured is recognised in this place too and numbered like any other:
    // the own MAC is 1, this one 2.
    QTest::newRow("DUID of another MAC") << "00-01-00-01-2A-BC-DE-F0-00-1A-2B-3C-4D-5E"
                                         << "00-01-00-01-2A-BC-DE-F0-02-00-00-00-00-02";
    // The id has the flipped bit in its first byte: 02-15-5D-FF-FE-01-02-03 belongs to
    // 00-15-5D-01-02-03. The replacement MAC starts with 02, which flips back to 00.
    QTest::newRow("EUI-64 id") << "02-15-5D-FF-FE-01-02-03 02:15:5d:ff:fe:01:02:03" << "00-00-00-FF-FE-00-00-01 00:00:00:ff:fe:00:00:01";
    QTest::newRow("EUI-64 in IPv6") << "fe80::215:5dff:fe01:203%4" << "2001:db8::ff:fe00:1%4";

    // The domains.
    QTest::newRow("NetBIOS domain") << "USERDOMAIN=EUCORP eucorp" << "USERDOMAIN=obfuscated obfuscated";
    QTest::newRow("parent domain and its hosts") << "corp.example dc01.corp.example mail.eu.corp.example"
                                                 << "domain1.obfuscated.invalid host1.obfuscated.invalid "
                                                    "host2.obfuscated.invalid";
    QTest::newRow("DC= parts") << "OU=Servers,DC=eu,DC=corp,DC=example; DC=corp, DC=example"
                               << "OU=Servers,DC=obfuscated,DC=invalid; DC=domain1, DC=obfuscated, DC=invalid";
    // DC02 is first known only by its place in a share path. Its full name in lower case must then
    // lead to the same host1.
    QTest::newRow("UNC path and logon server") << "\\\\DC02\\NETLOGON LOGONSERVER=\\\\DC02 dc02.eu.corp.example"
                                               << "\\\\host1\\NETLOGON LOGONSERVER=\\\\host1 host1.obfuscated.invalid";
    QTest::newRow("UNC path to this machine") << "\\\\srv01\\c$" << "\\\\host0\\c$";
    // A CN directly in an OU of the machine's domain is taken for a name and replaced, while the
    // stock container CN=Users stays.
    QTest::newRow("CN in the machine's domain")
        << "CN=DC02,OU=Domain Controllers,DC=eu,DC=corp,DC=example CN=Users,DC=eu,DC=corp,DC=example"
        << "CN=host1,OU=Domain Controllers,DC=obfuscated,DC=invalid CN=Users,DC=obfuscated,DC=invalid";
    QTest::newRow("CN elsewhere stays") << "CN=Microsoft Root Authority,O=Microsoft" << "CN=Microsoft Root Authority,O=Microsoft";

    // Other users by their shape; built-in accounts stay.
    QTest::newRow("profile folder") << "C:\\Users\\adoe\\Desktop C:\\USERS\\ADOE\\x" << "C:\\Users\\user1\\Desktop C:\\USERS\\user1\\x";
    // The name reaches to the next backslash, so a blank belongs to it. Stopping at the blank
    // would leave "Doe" behind.
    QTest::newRow("profile folder with a blank") << "C:\\Users\\Anna Doe\\AppData" << "C:\\Users\\user1\\AppData";
    QTest::newRow("old profile folder") << "C:\\Documents and Settings\\bob\\Local Settings"
                                        << "C:\\Documents and Settings\\user1\\Local Settings";
    // A dollar sign at the end marks a machine account, so DC02$ is counted as a host and not as a
    // user. EU, the first label of the machine's domain, stays itself but makes bob an account.
    QTest::newRow("domain account") << "EUCORP\\adoe EU\\bob eucorp\\DC02$" << "obfuscated\\user1 EU\\user2 obfuscated\\host1$";
    QTest::newRow("mail address") << "adoe@eu.corp.example, anna.doe@EU.CORP.EXAMPLE"
                                  << "user1@obfuscated.invalid, user2@obfuscated.invalid";
    QTest::newRow("built-in accounts")
        << "C:\\Users\\Public\\ C:\\Users\\Default\\ C:\\Users\\All Users\\x EUCORP\\Administrator NT AUTHORITY\\SYSTEM"
        << "C:\\Users\\Public\\ C:\\Users\\Default\\ C:\\Users\\All Users\\x obfuscated\\Administrator NT AUTHORITY\\SYSTEM";
    // The configured user keeps number 0 when found by shape; a fresh number would split one
    // person in two.
    QTest::newRow("current user by shape") << "C:\\Users\\JSmith\\x EUCORP\\jsmith" << "C:\\Users\\user0\\x obfuscated\\user0";

    // What the customer knows.
    QTest::newRow("customer's words") << "ACME ROCKET launched; blue lagoon, acme rockets"
                                      << "word1 launched; word2, acme rockets";
    // The parent domain already holds domain1, so this one is domain2 even in a text that does not
    // name the parent.
    QTest::newRow("further domain") << "web.partner.test partner.test" << "host1.obfuscated.invalid domain2.obfuscated.invalid";
}

void TestObfuscator::digitFirstNameInLongRun_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("standIn");

    // A name that begins with two digits and a joining character, inside a long run.
    QTest::newRow("dash third") << "12-web" << "host0";
    // A name of digits alone has no shape that would give it away. It is found only because it is
    // configured.
    QTest::newRow("digits only") << "4711" << "host0";
}

void TestObfuscator::digitFirstNameInLongRun()
{
    QFETCH(QString, name);
    QFETCH(QString, standIn);

    ObfuscationNames names;
    names.m_HostNames = QStringList{name};
    // Eighty letters make the text long enough for the search to be inside a long run when it
    // reaches the name, not in a short remainder at the text's end.
    const QString tail = QString(80, QLatin1Char('y'));
    const QString text = QStringLiteral("x.") + name + QLatin1Char(' ') + tail;
    const QString expected = QStringLiteral("x.") + standIn + QLatin1Char(' ') + tail;
    Obfuscator obfuscator(names);
    QCOMPARE(QString::fromUtf8(obfuscator.obfuscate(text.toUtf8())), expected);
    Obfuscator units(names);
    QCOMPARE(units.obfuscate(text), expected);
}

// Both paths, each with an obfuscator of its own.
void TestObfuscator::leaks()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    Obfuscator bytes(richNames());
    QCOMPARE(bytes.obfuscate(text.toUtf8()), expected.toUtf8());
    Obfuscator units(richNames());
    QCOMPARE(units.obfuscate(text), expected);
}

void TestObfuscator::productWordsAreNoNames_data()
{
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("userName");

    QTest::newRow("host named ombrion") << "ombrion" << "jsmith";
    QTest::newRow("host named OmbrionSrv") << "OmbrionSrv" << "jsmith";
    QTest::newRow("user named Veltrane") << "SRV01" << "Veltrane";
    QTest::newRow("user named ombrion-support") << "SRV01" << "ombrion-support";
}

// A host or user named like the product does not turn the product's own names into stand-ins.
void TestObfuscator::productWordsAreNoNames()
{
    QFETCH(QString, hostName);
    QFETCH(QString, userName);

    ObfuscationNames names;
    names.m_HostNames = QStringList{hostName};
    names.m_UserName = userName;
    const QString text = "service ombrion, Ombrion.exe, OmbrionSrv, ombrion-support.exe, "
                         "C:\\ProgramData\\Veltrane\\Ombrion\\log, Veltrane-Ombrion.zolv, \\\\ombrion\\share, "
                         "C:\\Users\\ombrion\\";
    Obfuscator obfuscator(names);
    QCOMPARE(obfuscator.obfuscate(text), text);
    QCOMPARE(QString::fromUtf8(obfuscator.obfuscate(text.toUtf8())), text);
}

void TestObfuscator::windowsText_data()
{
    // Rows are judged by parts: the entries of secrets must not be left as whole tokens, those of
    // kept must be found unchanged. A row without secrets has to come out exactly as it went in.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("secrets"); // must be gone
    QTest::addColumn<QStringList>("kept");    // must stay byte for byte

    QTest::newRow("ipconfig /all")
        << "Windows IP Configuration\r\n\r\n"
           "   Host Name . . . . . . . . . . . . : SRV01\r\n"
           "   Primary Dns Suffix  . . . . . . . : corp.example\r\n"
           "Ethernet adapter Ethernet0:\r\n"
           "   Physical Address. . . . . . . . . : 00-15-5D-01-02-03\r\n"
           "   Link-local IPv6 Address . . . . . : fe80::215:5dff:fe01:203%4(Preferred)\r\n"
           "   IPv4 Address. . . . . . . . . . . : 10.20.30.40(Preferred)\r\n"
           "   Subnet Mask . . . . . . . . . . . : 255.255.255.0\r\n"
           "   Lease Obtained. . . . . . . . . . : Monday, 14 December 2026 08:00:01\r\n"
           "   Default Gateway . . . . . . . . . : 10.20.30.1\r\n"
           "   DHCP Server . . . . . . . . . . . : 10.20.30.2\r\n"
           "   DHCPv6 IAID . . . . . . . . . . . : 100666717\r\n"
           "   DHCPv6 Client DUID. . . . . . . . : 00-01-00-01-2A-BC-DE-F0-00-15-5D-01-02-03\r\n"
           "   DNS Servers . . . . . . . . . . . : 10.20.30.5\r\n"
           "                                       2a01:4f8:10:20::5\r\n"
        << QStringList{"SRV01", "corp.example", "00-15-5D-01-02-03", "fe80::215:5dff:fe01:203", "10.20.30.40",
                       "10.20.30.1", "10.20.30.2", "10.20.30.5", "2a01:4f8:10:20::5"}
        << QStringList{"255.255.255.0", "08:00:01", "100666717", "Windows IP Configuration", "%4(Preferred)"};
    // The machine's own MAC stands here with blanks, behind dots that touch it. The zero
    // addresses, the loopback lines and the mask must stay, with the column blanks between them.
    QTest::newRow("route print")
        << "Interface List\r\n  4...00 15 5d 01 02 03 ......Microsoft Hyper-V Network Adapter\r\n"
           "Network Destination        Netmask          Gateway       Interface  Metric\r\n"
           "          0.0.0.0          0.0.0.0       10.20.30.1      10.20.30.40     25\r\n"
           "        127.0.0.0        255.0.0.0         On-link         127.0.0.1    331\r\n"
           "      10.20.30.0    255.255.255.0         On-link       10.20.30.40    281\r\n"
        << QStringList{"00 15 5d 01 02 03", "10.20.30.1", "10.20.30.40", "10.20.30.0"}
        << QStringList{"0.0.0.0          0.0.0.0", "127.0.0.0        255.0.0.0", "127.0.0.1", "255.255.255.0"};
    QTest::newRow("netstat -ano")
        << "  Proto  Local Address          Foreign Address        State           PID\r\n"
           "  TCP    0.0.0.0:135            0.0.0.0:0              LISTENING       1024\r\n"
           "  TCP    10.20.30.40:49712      52.97.146.2:443        ESTABLISHED     4312\r\n"
           "  TCP    [::]:135               [::]:0                 LISTENING       1024\r\n"
           "  TCP    [fe80::215:5dff:fe01:203%4]:49700  [fe80::1%4]:445  ESTABLISHED  4\r\n"
           "  TCP    [2a01:4f8:10:20::40]:50000  [2603:1026:c0b::2]:443  TIME_WAIT  0\r\n"
           "  UDP    127.0.0.1:53           *:*                                    2180\r\n"
        << QStringList{"10.20.30.40", "52.97.146.2", "fe80::215:5dff:fe01:203", "fe80::1", "2a01:4f8:10:20::40",
                       "2603:1026:c0b::2"}
        << QStringList{"0.0.0.0:135", "0.0.0.0:0", "[::]:135", "[::]:0", "127.0.0.1:53", ":49712", "%4]:445"};
    QTest::newRow("arp -a")
        << "Interface: 10.20.30.40 --- 0x4\r\n  Internet Address      Physical Address      Type\r\n"
           "  10.20.30.1            00-1a-2b-3c-4d-5e     dynamic\r\n"
           "  10.20.30.255          ff-ff-ff-ff-ff-ff     static\r\n"
           "  224.0.0.22            01-00-5e-00-00-16     static\r\n"
        << QStringList{"10.20.30.40", "10.20.30.1", "00-1a-2b-3c-4d-5e", "10.20.30.255"}
        << QStringList{"ff-ff-ff-ff-ff-ff", "224.0.0.22", "0x4"};
    // 10.0.17763 has three parts and a number above 255, so it is no address. The indexes in
    // brackets must stay next to the replaced values.
    QTest::newRow("systeminfo")
        << "Host Name:                 SRV01\r\n"
           "OS Version:                10.0.17763 N/A Build 17763\r\n"
           "Domain:                    corp.example\r\n"
           "Logon Server:              \\\\DC02\r\n"
           "Hotfix(s):                 1 Hotfix(s) Installed.\r\n"
           "                           [01]: KB5005112\r\n"
           "                                 DHCP Server:     10.20.30.2\r\n"
           "                                 [01]: 10.20.30.40\r\n"
           "                                 [02]: fe80::215:5dff:fe01:203\r\n"
        << QStringList{"SRV01", "corp.example", "DC02", "10.20.30.2", "10.20.30.40", "fe80::215:5dff:fe01:203"}
        << QStringList{"10.0.17763 N/A Build 17763", "KB5005112", "[01]: ", "[02]: "};
    QTest::newRow("URLs") << "https://web.corp.example:8443/api/v2?x=1 http://10.20.30.40:8080/ https://[2a01:4f8::10]:443/ "
                             "https://www.veltrane.com/zolv/upload/ombrion"
                          << QStringList{"web.corp.example", "10.20.30.40", "2a01:4f8::10"}
                          << QStringList{":8443/api/v2?x=1", ":8080/", "]:443/", "https://www.veltrane.com/zolv/upload/ombrion"};
    QTest::newRow("UNC paths") << "\\\\fs01\\share\\file.txt \\\\fs01.corp.example\\share \\\\10.20.30.7\\c$ \"\\\\fs02\\x\""
                               << QStringList{"fs01", "fs01.corp.example", "10.20.30.7", "fs02"}
                               << QStringList{"\\share\\file.txt", "\\c$"};
    QTest::newRow("LDAP names") << "CN=SRV01,OU=Servers,DC=corp,DC=example; CN=Anna Doe,OU=Staff,DC=corp,DC=example"
                                << QStringList{"SRV01", "DC=corp", "Anna Doe"} << QStringList{"OU=Servers,", "OU=Staff,"};
    QTest::newRow("UPN and DOMAIN\\user") << "adoe@corp.example CORP\\adoe CORP\\jsmith jsmith@corp.example"
                                          << QStringList{"adoe", "jsmith", "CORP", "corp.example"} << QStringList{};
    QTest::newRow("SPNs") << "HTTP/web.corp.example MSSQLSvc/db7.corp.example:1433 HOST/SRV01"
                          << QStringList{"web.corp.example", "db7.corp.example", "SRV01"}
                          << QStringList{"HTTP/", "MSSQLSvc/", ":1433", "HOST/"};
    // The JSON text doubles its backslashes, so the account and the profile folder have to be
    // found behind two of them. The version is kept because of its key, agentVersion.
    QTest::newRow("JSON") << "{\"host\":\"db7.corp.example\",\"ip\":\"10.20.30.41\",\"agentVersion\":\"15.2.0.62\","
                             "\"user\":\"CORP\\\\adoe\",\"profile\":\"C:\\\\Users\\\\bdoe\\\\AppData\"}"
                          << QStringList{"db7", "10.20.30.41", "adoe", "bdoe", "CORP"}
                          << QStringList{"\"agentVersion\":\"15.2.0.62\"", "C:\\\\Users\\\\", "\\\\AppData"};
    QTest::newRow("XML") << "<server>db7.corp.example</server><address>10.20.30.41</address><version>15.2.0.62</version>"
                         << QStringList{"db7", "10.20.30.41"} << QStringList{"<version>15.2.0.62</version>"};
    QTest::newRow("CSV") << "\"SRV01\",\"10.20.30.40\",\"00-15-5D-01-02-03\",\"jsmith\",\"2026-12-14 08:00:01\"\r\n"
                         << QStringList{"SRV01", "10.20.30.40", "00-15-5D-01-02-03", "jsmith"}
                         << QStringList{"\"2026-12-14 08:00:01\""};
    // Dotted type and method names look much like host names and must stay readable. Only the
    // address and the profile folder's user go.
    QTest::newRow(".NET stack trace")
        << "System.Net.Sockets.SocketException (10060): A connection attempt failed 10.20.30.41:443\r\n"
           "   at System.Net.Sockets.Socket.Connect(EndPoint remoteEP)\r\n"
           "   at Ombrion.Relay.Connector.Open() in C:\\Users\\adoe\\src\\Relay\\Connector.cs:line 42\r\n"
        << QStringList{"10.20.30.41", "adoe"}
        << QStringList{"System.Net.Sockets.Socket.Connect(EndPoint remoteEP)", "Ombrion.Relay.Connector.Open()",
                       "\\src\\Relay\\Connector.cs:line 42", "(10060)"};
    QTest::newRow("Java stack trace")
        << "java.net.ConnectException: Connection refused: db7.corp.example/10.20.30.41:8443\r\n"
           "\tat java.base/sun.nio.ch.Net.connect0(Native Method)\r\n"
           "\tat com.veltrane.relay.Client.open(Client.java:88)\r\n"
        << QStringList{"db7", "10.20.30.41"}
        << QStringList{"java.base/sun.nio.ch.Net.connect0(Native Method)", "com.veltrane.relay.Client.open(Client.java:88)"};
    QTest::newRow("event message")
        << "The computer SRV01 was unable to set up a secure session with a domain controller in domain CORP. "
           "Logon server \\\\DC02 (10.20.30.5). Account: CORP\\svc_backup, Workstation: WS-0042.corp.example."
        << QStringList{"SRV01", "CORP", "DC02", "10.20.30.5", "svc_backup", "WS-0042"} << QStringList{"Account: "};
    QTest::newRow("addresses before punctuation")
        << "(10.20.30.40), [10.20.30.41]; 10.20.30.42. 10.20.30.43! {fe80::1}, <00:1a:2b:3c:4d:5e>."
        << QStringList{"10.20.30.40", "10.20.30.41", "10.20.30.42", "10.20.30.43", "fe80::1", "00:1a:2b:3c:4d:5e"}
        << QStringList{"), [", "]; ", "! {", "}, <", ">."};
    QTest::newRow("IPv6 with zone ids") << "fe80::1%eth0 fe80::2%12 [fe80::3%4]:80"
                                        << QStringList{"fe80::1", "fe80::2", "fe80::3"} << QStringList{"%eth0", "%12", "%4]:80"};
    QTest::newRow("DHCP phrases")
        << "DHCP release 10.20.30.40, renew 10.20.30.41, lease 10.20.30.42 obtained; DHCPACK on 10.20.30.43 to "
           "00:15:5d:01:02:03 via 10.20.30.2"
        << QStringList{"10.20.30.40", "10.20.30.41", "10.20.30.42", "10.20.30.43", "00:15:5d:01:02:03", "10.20.30.2"}
        << QStringList{"DHCP release ", ", renew ", ", lease "};

    // What stays as it is.
    const QStringList versions{"Ombrion 15.2.0.61", "Version 10.0.17763.1", "v2.3.0.117", "\"FileVersion\"=\"2.3.0.117\"",
                               "<version>2.3.0.117</version>", "Build 6.1.7601.24545", "ver. 3.1.0.4", "Setup-15.2.0.61.msi",
                               "ProductVersion: 2.3.0.118"};
    QTest::newRow("versions") << versions.join(QStringLiteral("; ")) << QStringList() << versions;
    const QStringList identifiers{"1.3.6.1.4.1.311.21.7", "1.3.6.1.5.5.7.3.1", "1.2.840.113549.1.1.11",
                                  "S-1-5-21-3623811015-3361044348-30300820-1013", "S-1-5-18", "S-1-5-80-0", "S-1-5-32-544",
                                  "{6B29FC40-CA47-1067-B31D-00DD010662DA}", "KB5005112", "KB4023057",
                                  "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
                                  "d41d8cd98f00b204e9800998ecf8427e"};
    QTest::newRow("OIDs, SIDs, GUIDs, KB numbers, hashes") << identifiers.join(QLatin1Char(' ')) << QStringList() << identifiers;
    const QStringList times{"2026-12-14T08:00:01.123Z", "14.12.2026 08:00:01", "12/14/2026 8:00:01 AM",
                            "2026-12-14 08:00:01,123", "08:00:01.120"};
    QTest::newRow("timestamps") << times.join(QStringLiteral(" | ")) << QStringList() << times;
    const QStringList local{"127.0.0.1", "::1", "[::1]:80", "localhost", "255.255.255.0", "255.255.240.0", "0.0.0.0", "ff02::1:2"};
    QTest::newRow("loopback and netmasks") << local.join(QLatin1Char(' ')) << QStringList() << local;
    const QStringList accounts{"NT AUTHORITY\\SYSTEM", "NT AUTHORITY\\LOCAL SERVICE", "NT AUTHORITY\\NETWORK SERVICE",
                               "BUILTIN\\Administrators", "C:\\Users\\Public\\", "C:\\Users\\Default\\",
                               "C:\\Users\\All Users\\", "C:\\Users\\Administrator\\", "Administrator"};
    QTest::newRow("built-in accounts") << accounts.join(QLatin1Char(' ')) << QStringList() << accounts;
    const QStringList product{"Ombrion.exe", "OmbrionAdmin.exe", "OmbrionSrv", "ombrion-support.exe",
                              "C:\\ProgramData\\Veltrane\\Ombrion\\log\\Relay.log", "Veltrane-Ombrion.zolv",
                              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Ombrion-SA", "service ombrion"};
    QTest::newRow("the product's words") << product.join(QLatin1Char(' ')) << QStringList() << product;
}

// Windows text as a customer's server produces it: every planted value goes, the rest stays; in
// 8-bit and UTF-16, whole and streamed.
void TestObfuscator::windowsText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, secrets);
    QFETCH(QStringList, kept);

    Obfuscator units(serverNames());
    units.keepVersion(QStringLiteral("15.2.0.61"));
    const QString result = units.obfuscate(text);
    for (const QString &secret : secrets)
        QVERIFY2(!containsToken(result, secret), qPrintable(secret + QStringLiteral(" in: ") + result));
    for (const QString &same : kept)
        QVERIFY2(result.contains(same), qPrintable(same + QStringLiteral(" not in: ") + result));
    if (secrets.isEmpty())
        QCOMPARE(result, text);

    Obfuscator bytes(serverNames());
    bytes.keepVersion(QStringLiteral("15.2.0.61"));
    // Compared with the UTF-16 result and not with a fixed text, so the three ways of reading must
    // agree on all that the lists do not mention.
    QCOMPARE(QString::fromUtf8(bytes.obfuscate(text.toUtf8())), result);
    Obfuscator streamed(serverNames());
    streamed.keepVersion(QStringLiteral("15.2.0.61"));
    QCOMPARE(QString::fromUtf8(streamEntry(streamed, text.toUtf8(), 7)), result);
}

void TestObfuscator::otherBytesUntouched()
{
    // All 256 byte values, NUL and invalid UTF-8 among them. Only the address between the two
    // copies may change, and it must still be found right behind such bytes.
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    Obfuscator bytes(standardNames());
    QCOMPARE(bytes.obfuscate(every + " 10.1.2.3\r\n" + every), every + " 100.64.0.3\r\n" + every);

    // Unpaired surrogates and NUL come through as they are.
    const QChar odd[] = {QChar(0xD800), QChar('x'), QChar(0xDC00), QChar(0), QChar(0xDBFF)};
    // The length is given because one of the units is zero; the string must not end there.
    const QString units(odd, 5);
    Obfuscator wide(standardNames());
    QCOMPARE(wide.obfuscate(units + " 10.1.2.3 " + units), units + " 100.64.0.3 " + units);
}

void TestObfuscator::mapLeadsBackToOriginals()
{
    Obfuscator obfuscator(standardNames());
    const QByteArray input(kLog);
    const QByteArray output = obfuscator.obfuscate(input);
    const QByteArray map = obfuscator.mapText();

    QVERIFY(map.endsWith('\n'));
    QSet<QByteArray> originals;
    // The last line end is cut off first, or the split would give an empty line without a tab.
    const QList<QByteArray> lines = map.left(map.size() - 1).split('\n');
    QVERIFY(lines.size() >= 12);
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.split('\t');
        QCOMPARE(parts.size(), 2);
        QVERIFY2(output.contains(parts.at(0)), line.constData());
        // The original is listed in the spelling the text uses, so it can be put back as it was.
        // An evened-out form of 2001:0DB8:00AA:0000:0000:0000:0000:0005 would fail here.
        QVERIFY2(input.contains(parts.at(1)), line.constData());
        QVERIFY2(!output.contains(parts.at(1)), line.constData());
        // An original may stand in one line only, or the way back would be unclear. A replacement
        // may repeat, as several spellings of a value share it.
        QVERIFY2(!originals.contains(parts.at(1)), line.constData());
        originals.insert(parts.at(1));
    }
}

void TestObfuscator::streamMatchesWhole_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QByteArray>("entry");

    QTest::newRow("8-bit log") << "jsmith" << QByteArray(kLog);
    const QString registry = QString::fromUtf8("Windows Registry Editor Version 5.00\r\n\r\n"
                                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Ombrion]\r\n"
                                               "\"Server\"=\"srv01.corp.example\"\r\n"
                                               "\"Address\"=\"10.20.30.40\" \"Peer\"=\"fe80::1%12\"\r\n"
                                               "\"User\"=\"CORP\\\\jsmith\" \"Note\"=\"Jürgen \U0001F600 db7.corp.example\"\r\n"
                                               "\"Version\"=\"2.3.0.117\" v 1.2.3.4");
    QTest::newRow("UTF-16 registry export") << "jsmith" << QByteArray("\xFF\xFE") + utf16le(registry);
    QTest::newRow("UTF-16 with a stray last byte") << "jsmith" << QByteArray("\xFF\xFE") + utf16le("at 10.1.2.3") + 'x';
    // The configured name has two blanks, so a cut may fall between them. "John Smith" with one
    // blank and "John  Smithy" must stay, and the last name ends with the entry.
    QTest::newRow("user name with blanks")
        << "John  Smith" << QByteArray("John  Smith John Smith John  Smithy John  Smith, John  Smith.\n John  Smith");
    // A lone FF could be the first half of a UTF-16LE mark. The stream has to hand it out at the
    // end even though the second half does not come.
    QTest::newRow("only FF") << "jsmith" << QByteArray("\xFF");
    // Lines longer than the stream holds back, without blanks, with values across every cut.
    QByteArray punctuated;
    // 200 KiB without a blank is more than three times the 64 KiB that the stream holds back for
    // such a line, so output has to start while the line is still open.
    while (punctuated.size() < 200 * 1024)
        punctuated += "a,SRV01;10.1.2.3|db7.corp.example/\"Version\"=\"1.2.3.4\",<version>2.3.4.5</version>\\\\DC02\\x;"
                      "jsmith@corp.example;CORP\\adoe;";
    QTest::newRow("long line with punctuation") << "jsmith" << punctuated;
    // 70 KiB of one letter pass the 64 KiB by themselves before the first name comes. The rest has
    // known names and addresses with letters or digits touching them, where a wrong cut would make
    // a whole word out of a part.
    QByteArray letters = QByteArray(70 * 1024, 'x') + ";SRV01;";
    for (int i = 0; i < 3000; ++i)
        letters += "srv01" + QByteArray::number(i) + "q10.1.2." + QByteArray::number(i % 250) + "zjsmith";
    QTest::newRow("long line of letters and digits") << "jsmith" << letters;
    QTest::newRow("only a byte-order mark") << "jsmith" << QByteArray("\xFF\xFE");
    // 300 lines of 41 characters are 24600 bytes in UTF-16, well past the 4 KiB that tell the
    // encoding. The rows without a mark show that the guess holds for the rest of the entry.
    const QString log = QStringLiteral("2026-12-01 SRV01 at 10.1.2.3 for jsmith\r\n").repeated(300);
    QTest::newRow("UTF-16BE behind its mark") << "jsmith" << QByteArray("\xFE\xFF") + swapped(utf16le(log));
    QTest::newRow("UTF-16LE without a mark") << "jsmith" << utf16le(log);
    QTest::newRow("UTF-16BE without a mark") << "jsmith" << swapped(utf16le(log));
}

void TestObfuscator::streamEncodings_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("expected");

    // The entries are far shorter than the 4 KiB from which the stream tells the encoding, so the
    // decision has to be made with what is there when the entry ends.
    const QString text = QString::fromUtf8("SRV01 at 10.1.2.3 für jsmith\r\n");
    const QString want = QString::fromUtf8("host0 at 100.64.0.3 für user0\r\n");
    QTest::newRow("UTF-16LE behind its mark") << "\xFF\xFE" + utf16le(text) << "\xFF\xFE" + utf16le(want);
    QTest::newRow("UTF-16BE behind its mark") << "\xFE\xFF" + swapped(utf16le(text)) << "\xFE\xFF" + swapped(utf16le(want));
    QTest::newRow("UTF-16LE without a mark") << utf16le(text) << utf16le(want);
    QTest::newRow("UTF-16BE without a mark") << swapped(utf16le(text)) << swapped(utf16le(want));
    QTest::newRow("UTF-8") << text.toUtf8() << want.toUtf8();
    QTest::newRow("UTF-8 behind its mark") << "\xEF\xBB\xBF" + text.toUtf8() << "\xEF\xBB\xBF" + want.toUtf8();
}

// UTF-16 in either byte order, with or without a mark, is read as UTF-16 and written back in its
// own byte order, however the entry is cut.
void TestObfuscator::streamEncodings()
{
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, expected);

    // Pieces of 1 byte split the mark itself, pieces of 3 cut code units at changing places, and
    // 4096 takes the entry in one call.
    for (int pieceSize : {1, 3, 4096}) {
        Obfuscator obfuscator(standardNames());
        QCOMPARE(streamEntry(obfuscator, entry, pieceSize), expected);
    }
}

void TestObfuscator::streamMatchesWhole()
{
    QFETCH(QString, userName);
    QFETCH(QByteArray, entry);

    ObfuscationNames names = standardNames();
    names.m_UserName = userName;
    Obfuscator whole(names);
    const QByteArray expected = obfuscateEntry(whole, entry);
    // The small sizes put cuts at many offsets within names, addresses and marks; 4096 cuts only
    // the long entries. The expected result is worked out once, from the whole entry.
    for (int pieceSize : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 4096}) {
        Obfuscator pieces(names);
        QCOMPARE(streamEntry(pieces, entry, pieceSize), expected);
        QCOMPARE(pieces.mapText(), whole.mapText());
    }
}

// A line of 8 MiB without a blank, read in pieces of 1 MiB as the package reads a file: the names
// that the cuts fall into are replaced whole by the scanner, and the check finds none left.
void TestObfuscator::namesInAnEightMebibyteLine()
{
    const QByteArray chunk = "a,SRV01;10.1.2.3|db7.corp.example/jsmith@corp.example;CORP\\adoe;x=";
    QByteArray line;
    line.reserve(8 << 20);
    // Fills the line past 8 MiB, so that seven borders of 1 MiB lie inside it. The loop below puts
    // ";jsmith", seven bytes, across each: for cut = 1 only the semicolon is before the border,
    // for cut = 4 also "jsm", for cut = 7 the name ends exactly there. The length does not change,
    // so the borders stay put.
    while (line.size() < (8 << 20))
        line += chunk;
    // A name across each cut of 1 MiB, at every offset in it.
    for (int cut = 1; cut < 8; ++cut)
        line.replace((cut << 20) - cut, 7, ";jsmith");
    line += "\r\n";
    Obfuscator obfuscator(standardNames());
    ObfuscatingStream stream(obfuscator, QStringLiteral("log\\long.log"));
    QByteArray out;
    for (int at = 0; at < line.size(); at += 1 << 20)
        out += stream.feed(line.mid(at, 1 << 20));
    out += stream.finish();
    for (const char *name : {"jsmith", "SRV01", "10.1.2.3", "db7", "adoe"})
        QVERIFY2(!out.contains(name), name);
    QVERIFY(out.endsWith("\r\n"));
    // problems() is where anything the check still found would be reported, so an empty list is
    // part of the result and not just a side condition.
    QCOMPARE(obfuscator.problems(), QStringList());
    Obfuscator whole(standardNames());
    // The streamed line must also equal the one replaced in a single call, which covers the text
    // between the names and not only their absence.
    QCOMPARE(out, whole.obfuscate(line));
}

// '_' may begin an address joined by underscores ("ip_10_1_2_3"); a known name that begins with it
// is still found bare, in 8-bit and UTF-16 text, whole and in pieces.
void TestObfuscator::nameBeginningWithAnUnderscore()
{
    ObfuscationNames names = standardNames();
    names.m_UserName = QStringLiteral("_svcadmin");
    // _svcadmin_2 is a longer word and stays. In ip_10_1_2_3 the underscores join the numbers, and
    // the replacement keeps them: ip_100_64_0_3.
    const QString text = QStringLiteral("by _svcadmin ok, C:\\Users\\_svcadmin\\x _svcadmin_2 ip_10_1_2_3\r\n");
    const QString expected = QStringLiteral("by user0 ok, C:\\Users\\user0\\x _svcadmin_2 ip_100_64_0_3\r\n");
    Obfuscator bytes(names);
    QCOMPARE(QString::fromUtf8(bytes.obfuscate(text.toUtf8())), expected);
    Obfuscator units(names);
    QCOMPARE(units.obfuscate(text), expected);
    for (const int pieceSize : {1, 7}) {
        Obfuscator pieces(names);
        QCOMPARE(streamEntry(pieces, text.toUtf8(), pieceSize), expected.toUtf8());
    }
}

// Past the first 4 KiB, which tell the encoding, complete lines come out as soon as they are in; a
// line without any white space is held back only up to 64 KiB.
void TestObfuscator::streamHoldsBackLittle()
{
    Obfuscator obfuscator(standardNames());
    ObfuscatingStream stream(obfuscator);
    // Nothing in this line is replaced, so the sizes of input and output can be compared directly.
    // It ends with a line end, so once the encoding is known nothing of it may be held back.
    const QByteArray line = "2026-12-01 08:00:01.120 INFO  [Relay] nothing to replace here\r\n";
    QByteArray fed;
    QByteArray emitted;
    for (int i = 0; i < 2000; ++i) {
        fed += line;
        emitted += stream.feed(line);
        // The first bytes wait until they tell the encoding.
        if (fed.size() >= TextEncoding::kSniffSize)
            QCOMPARE(emitted.size(), fed.size());
    }
    // 64 pieces of 4 KiB are 256 KiB without white space, four times what may be held back.
    const QByteArray piece(4096, 'x');
    for (int i = 0; i < 64; ++i) {
        fed += piece;
        emitted += stream.feed(piece);
        // One piece is allowed on top of the 64 KiB, since the stream can hand bytes out only when
        // it is called.
        QVERIFY(fed.size() - emitted.size() <= 64 * 1024 + piece.size());
    }
    emitted += stream.finish();
    QCOMPARE(emitted, fed);
}

// The learning pass: what one text teaches by its shape, late in it, is replaced as a whole word in
// every text read after the pass, also where it stands bare and before the shape; in 8-bit text
// and in UTF-16, and the map lists it once. Common and product words are never learned.
void TestObfuscator::learnsFirst_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("teacher"); // the default one where empty

    // The numbers come from the teacher and not from this text: jsorensen is user1, and of the
    // hosts fs01 is met before db7, so they are host1 and host2.
    QTest::newRow("bare in a log") << "from fs01 user jsorensen ok" << "from host1 user user1 ok" << QString();
    QTest::newRow("in markup") << "<user>jsorensen</user><host>FS01</host>" << "<user>user1</user><host>host1</host>" << QString();
    QTest::newRow("in a registry export") << "\"LastUserPlain\"=\"jsorensen\"\r\n\"Server\"=\"db7\"\r\n"
                                          << "\"LastUserPlain\"=\"user1\"\r\n\"Server\"=\"host2\"\r\n" << QString();
    QTest::newRow("before the shape that teaches it") << "jsorensen on fs01: C:\\Users\\jsorensen\\x"
                                                      << "user1 on host1: C:\\Users\\user1\\x" << QString();
    // jsorensenx holds a learned name with a letter behind it and stays. The teacher also names
    // Administrator, server and ombrion in places that would teach them, and they must not be
    // learned.
    QTest::newRow("common and product words stay") << "server Administrator ombrion relay jsorensenx"
                                                   << "server Administrator ombrion relay jsorensenx" << QString();
    // Placeholders, Windows' own accounts and single letters are never learned.
    QTest::newRow("placeholders stay")
        << "GET /ombrion/ - 443 - 10.1.2.3 - - 200 state unknown, none, NULL, N/A, DWM-1, Windows User"
        << "GET /ombrion/ - 443 - 100.64.0.3 - - 200 state unknown, none, NULL, N/A, DWM-1, Windows User"
        << "<Data Name=\"SubjectUserName\">-</Data><Data Name=\"WorkstationName\">-</Data>\r\n"
           "<Data Name=\"WorkstationName\">NULL</Data><Data Name=\"TargetUserName\">DWM-1</Data>\r\n"
           "Workstation Name:\tunknown\r\nAccount Name:\tnone\r\nUser Name:\tN/A\r\n"
           "Registered Owner:          Windows User\r\n";
    // The pattern in the JSON text holds two backslashes and a d, which looks like a share path to
    // a host d. Learned, it would change each single d in later texts. fs becomes host2, so a
    // number was given before it, although none of the single letters is replaced where it stands
    // bare.
    QTest::newRow("a single letter stays, two are a name")
        << "col d ok, key j ok, on fs now" << "col d ok, key j ok, on host2 now"
        << "{\"re\":\"^\\\\d{2}$\"} CORP\\j \\\\x\\share \\\\fs\\share";
    // The same separators in several wrappings: %5C is a backslash, %255C that one encoded again,
    // &#92; its form in markup, and %3A%2F%2F stands for ://. The names behind them have to come
    // out without any part of the wrapping.
    QTest::newRow("taught behind escaped separators")
        << "bdoe on fs09 and fs10 and web12" << "user1 on host1 and host2 and host3"
        << "u=CORP%5Cbdoe&h=%255C%255Cfs09%255Cx <p>&#92;&#92;fs10&#92;x</p> smb%3A%2F%2Fweb12%2Fx";
    // The folder's name has the domain attached behind a dot. What is learned must be jsorensen
    // alone, or the bare name would not be found.
    QTest::newRow("taught by a profile folder with a suffix")
        << "session of jsorensen ended" << "session of user1 ended" << "C:\\Users\\jsorensen.CORP\\AppData";
    // Byte 0x94 is ö in code page 850, while the text has a capital Ö in UTF-8. Both the encoding
    // and the letter case differ between teacher and text.
    QTest::newRow("taught in an OEM code page, found in UTF-8")
        << QString::fromUtf8("Sitzung von JÖNSSON beendet") << "Sitzung von user1 beendet"
        << QString::fromLatin1("CORP\\j\x94nsson"); // the bytes of code page 850
}

void TestObfuscator::learnsFirst()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    QFETCH(QString, teacher);
    const bool standard = teacher.isEmpty();
    if (standard)
        teacher = QStringLiteral("line 1\r\n... C:\\Users\\jsorensen\\AppData \\\\fs01\\share "
                                 "db7.corp.example C:\\Users\\Administrator\\x \\\\server\\x "
                                 "\\\\ombrion\\x\r\n");
    // A teacher with a byte of an OEM code page is taught as those bytes; UTF-16 has no such bytes.
    const bool oem = teacher.contains(QChar(0x94));
    for (const bool wide : {false, true}) {
        if (wide && oem)
            continue;
        ObfuscationNames names = standardNames();
        names.m_NetbiosDomain = QStringLiteral("CORP");
        Obfuscator obfuscator(names);
        // The teacher row is made with fromLatin1, so toLatin1 gives back exactly its bytes, 0x94
        // included; toUtf8 would turn that byte into two.
        if (wide)
            obfuscator.learn(teacher);
        else
            obfuscator.learn(oem ? teacher.toLatin1() : teacher.toUtf8());
        // Has to stand between learning and reading. Without it the learned names would not be
        // replaced where they stand bare.
        obfuscator.replaceLearnedEverywhere();
        QCOMPARE(wide ? obfuscator.obfuscate(text) : QString::fromUtf8(obfuscator.obfuscate(text.toUtf8())), expected);
        // Checks the map as well, because a dash or a single letter taken for a name would then be
        // replaced all over the later texts.
        QVERIFY(!obfuscator.mapText().contains("\t-\n"));
        QVERIFY(!obfuscator.mapText().contains("\td\n"));
        if (!standard)
            continue;
        // The name is met in the teacher and again in the text, and some rows show it twice. It
        // must still have a single line in the map.
        QCOMPARE(obfuscator.mapText().count("\tjsorensen\n"), 1);
        QCOMPARE(obfuscator.mapText().count("\tfs01\n"), 1);
        QVERIFY(!obfuscator.mapText().contains("\tserver\n"));
        QVERIFY(!obfuscator.mapText().contains("\tombrion\n"));
        QVERIFY(!obfuscator.mapText().contains("Administrator"));
    }
}

// A value learned in a named field, read whole or streamed in small pieces, 8-bit or UTF-16, is
// replaced bare in a text read after the learning; a value that names nobody is never learned.
void TestObfuscator::learnsFromFields_data()
{
    QTest::addColumn<QString>("teacher");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("original"); // listed once in the map; empty: the map stays empty

    QTest::newRow("quoted account field") << "<add user=\"svc_app\" />\r\n" << "started by svc_app at 10:00"
                                          << "started by user1 at 10:00" << "svc_app";
    // The value ends at the semicolon, so "Initial Catalog" is not part of the host. Learned once,
    // DB7 is also found in lower case, in db7.log.
    QTest::newRow("connection string") << "<add connectionString=\"Data Source=DB7;Initial Catalog=x\" />\r\n"
                                       << "ping DB7 ok, db7.log" << "ping host1 ok, host1.log" << "DB7";
    QTest::newRow("event text") << "\tSource Workstation:\tWKS042\r\n" << "from wks042." << "from host1." << "WKS042";
    QTest::newRow("PowerShell list") << "PSComputerName    : WEB12\r\n" << "<host>WEB12</host>" << "<host>host1</host>"
                                     << "WEB12";
    // The header line names the columns, and the third value of the row is the user because
    // cs-username is the third name. The address in the row takes no part in the expected text.
    QTest::newRow("W3C log's column") << "#Fields: date time cs-username c-ip\r\n2027-01-01 10:00:00 tmoller 10.1.2.3\r\n"
                                      << "tmoller logged on" << "user1 logged on" << "tmoller";
    QTest::newRow("CSV column") << "\"ComputerName\",\"UserName\"\r\n\"APP03\",\"jsorensen\"\r\n"
                                << "APP03 jsorensen" << "host1 user1" << "jsorensen";
    // A subject without parts of a known domain still teaches its CN. It is numbered among the
    // hosts, although the value here looks like a person's name.
    QTest::newRow("certificate subject") << "Subject: CN=Jan Sorensen, OU=Staff\r\n" << "owner Jan Sorensen."
                                         << "owner host1." << "Jan Sorensen";
    QTest::newRow("net user's full name") << "Full Name                    Tove Moller\r\n" << "by Tove Moller\r\n"
                                          << "by user1\r\n" << "Tove Moller";
    // Each line has a field that would normally teach a name, but with a dash, a local address or
    // a system account as its value. The map must stay empty.
    QTest::newRow("values that name nobody")
        << "User: -\r\nHost: localhost\r\nData Source=(local);\r\nComputer=N/A\r\nUser: SYSTEM\r\n<Computer>.</Computer>\r\n"
        << "a - b localhost (local) N/A SYSTEM ." << "a - b localhost (local) N/A SYSTEM ." << QString();
    // The words stand in fields and under column headers that teach names elsewhere. The text then
    // repeats them bare, where any one wrongly learned would change.
    QTest::newRow("built-in accounts, software words, architectures")
        << "Account Name:\tNETWORK SERVICE\r\nAccount Name:\tUMFD-3\r\nAccount Name:\tIUSR\r\nUser ID=sa;\r\n"
           "Registered Owner: Windows User\r\nClient Name: Console\r\nMachine: x64\r\nReferer: about:blank\r\n"
           "DisplayName : Print Spooler\r\n\r\nStatus   Name      DisplayName\r\n------   ----      -----------\r\n"
           "Running  wuauserv  Windows Update\r\n\r\nUser Name        SID\r\n================ ====\r\n"
        << "about sa NETWORK UMFD-3 IUSR Console x64 Print Spooler Windows Update SID Windows User"
        << "about sa NETWORK UMFD-3 IUSR Console x64 Print Spooler Windows Update SID Windows User" << QString();
    QTest::newRow("placeholders of account fields, a one-letter name")
        << "<Data Name=\"SubjectUserName\">-</Data><Data Name=\"WorkstationName\">NULL</Data>\r\n"
           "Workstation Name:\tunknown\r\nAccount Name:\tnone\r\n{\"re\":\"^\\\\d{2}$\"}\r\n"
        << "GET /x - 443 - unknown, none, NULL, col d ok" << "GET /x - 443 - unknown, none, NULL, col d ok" << QString();
    QTest::newRow("a domain's own groups and objects")
        << "dn: CN=DnsAdmins,CN=Users,DC=contoso,DC=com\r\ncn: DnsAdmins\r\nname: AdminSDHolder\r\n"
           "Group: CN=Cert Publishers,CN=Users,DC=contoso,DC=com\r\n"
        << "DnsAdmins AdminSDHolder Cert Publishers" << "DnsAdmins AdminSDHolder Cert Publishers" << QString();
    // The line of equal signs tells how wide each column is. Of the value kestrova\tmoller the
    // account behind the backslash is learned, without the domain in front of it.
    QTest::newRow("tasklist's and whoami's user column")
        << "User Name        SID\r\n================ ====\r\nkestrova\\tmoller S-1-5-21-1\r\n"
        << "tmoller logged on" << "user1 logged on" << "tmoller";
}

void TestObfuscator::learnsFromFields()
{
    QFETCH(QString, teacher);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(QString, original);

    for (const bool wide : {false, true}) {
        for (const bool inPieces : {false, true}) {
            Obfuscator obfuscator(standardNames());
            // The mark belongs to the streamed form only. The whole UTF-16 teacher is handed over
            // as a string and needs none.
            const QByteArray entry = wide ? QByteArray("\xFF\xFE") + utf16le(teacher) : teacher.toUtf8();
            if (inPieces)
                streamEntry(obfuscator, entry, 3); // only learned from
            else if (wide)
                obfuscator.learn(teacher);
            else
                obfuscator.learn(teacher.toUtf8());
            obfuscator.replaceLearnedEverywhere();
            QCOMPARE(wide ? obfuscator.obfuscate(text) : QString::fromUtf8(obfuscator.obfuscate(text.toUtf8())), expected);
            // For values that must not be learned an unchanged text is not enough; the map has to
            // be empty too.
            if (original.isEmpty())
                QCOMPARE(obfuscator.mapText(), QByteArray());
            else
                QCOMPARE(obfuscator.mapText().count("\t" + original.toUtf8() + "\n"), 1);
        }
    }
}

// The columns a header line names hold for the rows after it, in a later piece of the stream.
void TestObfuscator::fieldColumnsAcrossPieces()
{
    // More than 9000 characters of comment lines lie between the header and its row, more than the
    // first 4 KiB, so the columns have to be remembered and cannot be read again from the same
    // stretch of text.
    QString filler;
    while (filler.size() < 9000)
        filler += QStringLiteral("#Date: 2027-01-01 10:00:00\r\n");
    const QString header = QStringLiteral("#Fields: date time s-computername cs-username sc-status\r\n");
    const QString text = header + filler + QStringLiteral("2027-01-01 10:00:00 WEB12 tmoller 401\r\n");
    const QString expected = header + filler + QStringLiteral("2027-01-01 10:00:00 host1 user1 401\r\n");
    for (const bool wide : {false, true}) {
        const QByteArray entry = wide ? QByteArray("\xFF\xFE") + utf16le(text) : text.toUtf8();
        // Cuts seven bytes into the filler, just behind the header line. In UTF-16 that is 2 bytes
        // of mark, two for each character of the header and 7 more, an odd offset that splits a
        // code unit.
        const int cut = wide ? 2 + 2 * header.size() + 7 : header.size() + 7;
        Obfuscator obfuscator(standardNames());
        ObfuscatingStream stream(obfuscator);
        QByteArray out = stream.feed(entry.left(cut));
        out += stream.feed(entry.mid(cut));
        out += stream.finish();
        QCOMPARE(out, wide ? QByteArray("\xFF\xFE") + utf16le(expected) : expected.toUtf8());
    }
}

void TestObfuscator::blocksMatchWhole_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<int>("blockSize");
    QString lines;
    for (int i = 0; i < 60; ++i)
        lines += QStringLiteral("%1 from 10.1.%2.%3 user CORP\\u%4 on fs%5.corp.example Ver. 2.3.%1.7 ok\r\n")
                     .arg(i).arg(i % 3).arg(i % 250).arg(i % 9).arg(i % 4);
    // The hex value spans lines that belong together. A cut between them would leave a block with
    // half a value.
    const QString registry = QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane]\r\n")
                             + regHexValue(QStringLiteral("Path"), 2, regStrings({QStringLiteral("\\\\fs01\\share\\x")}, false))
                             + QStringLiteral("\"Host\"=\"db7.corp.example\"\r\n");
    const QString printable = QStringLiteral("Subject: x\r\nFrom: jdoe@fs01.corp.ex=\r\nample and 10.1.1.=\r\n9\r\n");
    QString longLine;
    // More than 20,000 characters without a blank, longer than both block sizes below, so the test
    // has to enlarge its block here.
    for (int i = 0; i < 1500; ++i)
        longLine += QStringLiteral("fs%1;10.2.0.%2;").arg(i % 5).arg(i % 250);
    const QString text = lines + registry + printable + longLine + QStringLiteral("\r\n") + lines;
    // UTF-16 that the first 4 KiB did not tell: behind a stray byte, and pasted at either alignment,
    // its learned names bare in lines without a character the scanner's first stage stops at.
    const QString bare = QStringLiteral("seen fs2 and u5 again\r\n");
    const QByteArray wideInside = lines.toUtf8() + "\x01" + utf16le(lines + bare) + "pasted: " + utf16le(bare)
                                  + "pasted:  " + utf16le(bare + lines) + lines.toUtf8();
    // 400 bytes give many cuts and small contexts, 8192 few. The row names carry the size, so a
    // failure tells which one it was.
    for (const int size : {400, 8192}) {
        QTest::addRow("8-bit, blocks of %d", size) << text.toUtf8() << size;
        QTest::addRow("UTF-16LE inside 8-bit text, blocks of %d", size) << wideInside << size;
        QTest::addRow("UTF-16LE, blocks of %d", size) << QByteArray("\xFF\xFE") + utf16le(text) << size;
        QTest::addRow("UTF-16BE, blocks of %d", size) << QByteArray("\xFE\xFF") + swapped(utf16le(text)) << size;
        QTest::addRow("UTF-16LE, odd end, blocks of %d", size) << QByteArray("\xFF\xFE") + utf16le(text) + 'x' << size;
    }
}

// Cut where ObfuscatingStream::blockCut says and replaced block by block with what was learned
// frozen, an entry comes out as the whole entry does, with the same map.
void TestObfuscator::blocksMatchWhole()
{
    QFETCH(QByteArray, entry);
    QFETCH(int, blockSize);
    // Guessed once from the whole entry and handed to the learning, the cutting and each block. A
    // block from the middle has no mark of its own to go by.
    const TextEncoding::Guess guess = TextEncoding::guess(entry);
    Obfuscator whole(serverNames());
    Obfuscator blocks(serverNames());
    for (Obfuscator *obfuscator : {&whole, &blocks}) {
        // In this use the stream only learns: feed() and finish() return nothing, and the entry is
        // read a second time for the replacing.
        ObfuscatingStream learning(*obfuscator, QString(), &guess, ObfuscatingStream::Use::Learning);
        QVERIFY(learning.feed(entry).isEmpty());
        QVERIFY(learning.finish().isEmpty());
    }
    whole.replaceLearnedEverywhere();
    const QByteArray expected = obfuscateEntry(whole, entry);
    // Takes the place of replaceLearnedEverywhere() on this side. It has to follow the learning,
    // as the frozen blocks work only with what is known by then.
    blocks.freeze();
    const bool wide = TextEncoding::isUtf16(guess);
    const int mark = wide ? guess.m_MarkSize : 0;
    QByteArray out;
    int at = 0;
    int cuts = 0;
    while (at < entry.size()) {
        // The bytes in front of the block go along with it, so that a word or value at its start
        // can be judged by what precedes it. There are fewer near the beginning of the entry, and
        // the mark is not among them.
        const int context = at == 0 ? 0 : std::min(Obfuscator::kBlockContext, at - mark);
        // A line too long to be cut in a small block is taken in a larger one.
        QByteArray piece;
        // Takes the context plus size new bytes and looks for a cut. If there is none, the size
        // doubles, 400, 800, 1600 and so on, until a cut is found or the entry ends, so the loop
        // comes to an end for any line.
        for (int size = blockSize;; size *= 2) {
            const int end = std::min(entry.size(), at + size);
            piece = entry.mid(at - context, end - at + context);
            if (end == entry.size())
                break;
            const int cut = ObfuscatingStream::blockCut(piece, context + (at == 0 ? mark : 0), guess);
            // The cut must lie behind the context, or the block would hold no new bytes and at
            // would not advance.
            if (cut > context) {
                piece.truncate(cut);
                ++cuts;
                break;
            }
        }
        // The block tells how many leading bytes are only context, which encoding holds and
        // whether it begins the entry, where a mark may stand.
        Obfuscator::Block block;
        block.m_Context = context;
        block.m_Encoding = guess;
        block.m_First = at == 0;
        ResidualCheck::Counts counts;
        // Advances by the new bytes alone. This must happen before the replacement, which changes
        // the length of piece.
        at += piece.size() - context;
        // A block that needs a line of the map the learning did not write (a learned name bare in
        // another spelling) is redone as the archive redoes it.
        const QByteArray before = piece;
        if (!blocks.replaceBlock(piece, block, true, counts)) {
            // A declined block must be left as it was, because the second call works on the same
            // bytes.
            QCOMPARE(piece, before);
            QVERIFY(blocks.replaceBlock(piece, block, false, counts));
        }
        // Appended as it is: the context must be gone from piece by now, or its bytes would appear
        // twice in the output.
        out += piece;
    }
    // Makes sure the entry was really divided; with a single block the comparison would prove
    // nothing about the cuts.
    QVERIFY(cuts > 2);
    QCOMPARE(out, expected);
    // Split into lines so that a failure names the first line that differs and not two long texts.
    QCOMPARE(QString::fromUtf8(blocks.mapText()).split(QLatin1Char('\n')),
             QString::fromUtf8(whole.mapText()).split(QLatin1Char('\n')));
}

// A frozen block that meets an address the learning never saw changes nothing and declines; on
// the thread that owns the obfuscator it is then replaced and the map learns the address.
void TestObfuscator::frozenBlockDeclinesWhatWasNotLearned()
{
    Obfuscator obfuscator(serverNames());
    // Teaches only the first of the two addresses in the text used below.
    obfuscator.learn(QByteArray("from 10.1.2.3 ok\r\n"));
    obfuscator.freeze();
    const QByteArray map = obfuscator.mapText();
    const QByteArray text = "from 10.1.2.3 and 10.20.30.40 ok\r\n";
    Obfuscator::Block block;
    block.m_First = true;
    ResidualCheck::Counts counts;
    QByteArray frozen = text;
    // One unknown address is enough to decline the whole block, and the known one beside it must
    // then stay unreplaced as well. A half-replaced block could not be redone.
    QVERIFY(!obfuscator.replaceBlock(frozen, block, true, counts));
    QCOMPARE(frozen, text);
    QCOMPARE(obfuscator.mapText(), map);
    // The counterpart: with nothing but a known address the frozen block is replaced at once,
    // without the map growing.
    QByteArray known = QByteArray("again 10.1.2.3\r\n");
    QVERIFY(obfuscator.replaceBlock(known, block, true, counts));
    QVERIFY(!known.contains("10.1.2.3"));
    QByteArray owned = text;
    QVERIFY(obfuscator.replaceBlock(owned, block, false, counts));
    QVERIFY(!owned.contains("10.20.30.40") && !owned.contains("10.1.2.3"));
    // The map may only grow at its end. Lines that exist keep their numbers, so blocks already
    // replaced stay valid.
    QVERIFY(obfuscator.mapText().startsWith(map));
    QVERIFY(obfuscator.mapText().endsWith("\t10.20.30.40\n"));
}

void TestObfuscator::namedDomain_data()
{
    QTest::addColumn<QString>("netbiosDomain");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // KESTROVA is the first label of the named domain kestrova.example, which makes what follows
    // it an account although the label itself stays. OTHERDOM is the machine's own NetBIOS domain
    // and is replaced too. AD is neither, so asmith stays. The encoded backslash %5C works like a
    // plain one.
    QTest::newRow("its first label before an account, in another domain")
        << "OTHERDOM" << "user KESTROVA\\jsorensen ok, OTHERDOM\\bdoe, AD\\asmith, KESTROVA%5Ckmeier"
        << "user KESTROVA\\user1 ok, obfuscated\\user2, AD\\asmith, KESTROVA%5Cuser3";
    QTest::newRow("its first label before an account, in a workgroup")
        << QString() << "user KESTROVA\\jsorensen ok" << "user KESTROVA\\user1 ok";
    // Only the bare name APPSRV07 is configured. Under the named domain, at either depth, it must
    // still be host0 and not be counted as a new host; db7 is the first new one.
    QTest::newRow("the machine's own name under it")
        << QString() << "appsrv07.ad.kestrova.example appsrv07 db7.kestrova.example APPSRV07.kestrova.example"
        << "host0.obfuscated.invalid host0 host1.obfuscated.invalid host0.obfuscated.invalid";
}

void TestObfuscator::namedDomain()
{
    QFETCH(QString, netbiosDomain);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    ObfuscationNames names;
    // No full name and no DNS domain are set, so all that is known of kestrova.example comes from
    // the further domain given below.
    names.m_HostNames = QStringList{QStringLiteral("APPSRV07"), QStringLiteral("appsrv07")};
    names.m_NetbiosDomain = netbiosDomain;
    names.m_ExtraDomains = QStringList{QStringLiteral("kestrova.example")};
    Obfuscator bytes(names);
    QCOMPARE(QString::fromUtf8(bytes.obfuscate(text.toUtf8())), expected);
    Obfuscator units(names);
    QCOMPARE(units.obfuscate(text), expected);
}

// Runs the tests without an application object, so there is no event loop here; the Python process
// is driven by blocking waits for that reason.
QTEST_APPLESS_MAIN(TestObfuscator)

#include "tst_obfuscator.moc"
