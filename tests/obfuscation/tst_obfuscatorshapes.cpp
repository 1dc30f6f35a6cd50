#include "Obfuscator.h"
#include "ShapeTable.h"
#include "Utf16Bytes.h"

#include <QTextCodec>
#include <QtTest>

// The shapes in which a Windows server writes names and addresses, one row each: planted in
// 8-bit text, in UTF-16 text and, where it fits, in an entry name, each with the stand-in it must
// get and the map's lines that lead back to the original.
namespace
{
// A member server "web-prod-17" of "ad.kestrova.example" (NetBIOS "KESTROVA"), its user
// "mkalvani", one adapter with its MAC and addresses.
ObfuscationNames kestrovaNames()
{
    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("WEB-PROD-17"), QStringLiteral("web-prod-17"),
                                    QStringLiteral("web-prod-17.ad.kestrova.example")};
    names.m_DnsDomain = QStringLiteral("ad.kestrova.example");
    names.m_NetbiosDomain = QStringLiteral("KESTROVA");
    names.m_UserName = QStringLiteral("mkalvani");
    names.m_Macs = QVector<quint64>{0x3C5282AABBCCull};
    names.m_Addresses = QStringList{QStringLiteral("172.20.14.7"), QStringLiteral("fe80::3e52:82ff:feaa:bbcc")};
    // Customer words that begin with no letter or digit: '_', an ideograph.
    names.m_Words = QStringList{QStringLiteral("_kvintern"), QString::fromUtf8("克斯特罗")};
    return names;
}

// Lines before the shapes, with nothing to replace: past the first 4 KiB, which tell the stream the
// encoding, the pieces are cut where the shapes stand.
QString filler()
{
    QString lines;
    while (lines.size() < 4200)
        lines += QStringLiteral("2026-12-17 08:00:00.000 INFO  nothing to replace here\r\n");
    return lines;
}

// A literal's bytes, zero bytes and all.
template <size_t Size>
QByteArray withZeros(const char (&p_Text)[Size])
{
    return QByteArray(p_Text, int(Size) - 1);
}

QByteArray streamed(Obfuscator &p_Obfuscator, const QByteArray &p_Entry, int p_PieceSize)
{
    ObfuscatingStream stream(p_Obfuscator);
    QByteArray out;
    for (int at = 0; at < p_Entry.size(); at += p_PieceSize)
        out += stream.feed(p_Entry.mid(at, p_PieceSize));
    out += stream.finish();
    return out;
}

// Every line expected in p_Map, and every line of p_Map leads from a stand-in in p_Output to an
// original in p_Input.
void checkMap(const QByteArray &p_Map, const QStringList &p_Expected, const QString &p_Input, const QString &p_Output)
{
    const QString map = QString::fromUtf8(p_Map);
    for (const QString &line : p_Expected)
        QVERIFY2(map.contains(line + QLatin1Char('\n')), qPrintable(line + QStringLiteral(" not in the map:\n") + map));
    for (const QString &line : map.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        QCOMPARE(parts.size(), 2);
        QVERIFY2(p_Output.contains(parts.at(0)), qPrintable(line));
        QVERIFY2(p_Input.contains(parts.at(1), Qt::CaseInsensitive), qPrintable(line));
    }
}
} // namespace

class TestObfuscatorShapes : public QObject
{
    Q_OBJECT

private slots:
    void shapes_data();
    void shapes();
    // Every row of the scanner's shape table replaced something in the rows above.
    void everyShapeRowFires();
    void internationalisedHostInCodePages_data();
    void internationalisedHostInCodePages();
    void utf16InEightBitText_data();
    void utf16InEightBitText();
    // 8-bit text whose bytes the table above cannot spell: an OEM code page, UTF-16 inside.
    void eightBit_data();
    void eightBit();

private:
    Shape::Probe m_Fired; // by shapes(), in 8-bit and UTF-16 text
    int m_ShapesRun = 0;
};

void TestObfuscatorShapes::shapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("map"); // lines "<stand-in>\t<original>"
    QTest::addColumn<bool>("name");       // also planted in an entry name

    QTest::newRow("host before a file extension")
        << "db7.ad.kestrova.example.log; copied to db7.ad.kestrova.example.log, db7.ad.kestrova.example"
        << "host1.obfuscated.invalid.log; copied to host1.obfuscated.invalid.log, host1.obfuscated.invalid"
        << QStringList{"host1.obfuscated.invalid\tdb7.ad.kestrova.example"} << true;
    QTest::newRow("own host before a file extension")
        << "web-prod-17.ad.kestrova.example.log.gz" << "host0.obfuscated.invalid.log.gz"
        << QStringList{"host0.obfuscated.invalid\tweb-prod-17.ad.kestrova.example"} << true;
    QTest::newRow("distinguished name with blanks")
        << "CN=FS01, OU=Servers, DC=ad, DC=kestrova, DC=example"
        << "CN=host1, OU=Servers, DC=obfuscated, DC=invalid" << QStringList{"host1\tFS01"} << false;
    QTest::newRow("person in a distinguished name with blanks")
        << "CN=Jan Sorensen, OU=Staff, DC=ad, DC=kestrova, DC=example"
        << "CN=host1, OU=Staff, DC=obfuscated, DC=invalid" << QStringList{"host1\tJan Sorensen"} << false;
    QTest::newRow("local part with a plus") << "j.sorensen+ombrion@kestrova.example"
                                            << "user1@domain1.obfuscated.invalid"
                                            << QStringList{"user1\tj.sorensen+ombrion"} << true;
    QTest::newRow("quoted local part") << "\"jsorensen\"@kestrova.example" << "\"user1\"@domain1.obfuscated.invalid"
                                       << QStringList{"user1\tjsorensen"} << false;
    QTest::newRow("mail address before a file extension")
        << "jsorensen@kestrova.example.log" << "user1@domain1.obfuscated.invalid.log"
        << QStringList{"user1\tjsorensen"} << true;
    QTest::newRow("local part with an apostrophe") << "o'brien@kestrova.example" << "user1@domain1.obfuscated.invalid"
                                                   << QStringList{"user1\to'brien"} << true;
    QTest::newRow("long UNC path") << "\\\\?\\UNC\\fs01\\share\\x.txt" << "\\\\?\\UNC\\host1\\share\\x.txt"
                                   << QStringList{"host1\tfs01"} << true;
    QTest::newRow("device UNC path") << "\\\\.\\UNC\\db7\\d" << "\\\\.\\UNC\\host1\\d" << QStringList{"host1\tdb7"}
                                     << true;
    QTest::newRow("multiple UNC provider path") << "\\Device\\Mup\\fs01\\share" << "\\Device\\Mup\\host1\\share"
                                                << QStringList{"host1\tfs01"} << true;
    QTest::newRow("IPv6 literal host name")
        << "\\\\fd12-3456-789a-1--25.ipv6-literal.net\\share" << "\\\\2001-db8--25.ipv6-literal.net\\share"
        << QStringList{"2001-db8--25\tfd12-3456-789a-1--25"} << true;
    QTest::newRow("IPv6 literal host name with a zone")
        << "fe80--1s12.ipv6-literal.net" << "2001-db8--1s12.ipv6-literal.net" << QStringList{"2001-db8--1\tfe80--1"}
        << true;
    QTest::newRow("own MAC as a bare EUI-64 id") << "id 3e52:82ff:feaa:bbcc." << "id 0:ff:fe00:1."
                                                 << QStringList{"0:ff:fe00:1\t3e52:82ff:feaa:bbcc"} << false;
    QTest::newRow("own MAC in a URL-encoded address")
        << "host=%5Bfe80::3e52:82ff:feaa:bbcc%2512%5D" << "host=%5B2001:db8::ff:fe00:1%2512%5D"
        << QStringList{"2001:db8::ff:fe00:1\tfe80::3e52:82ff:feaa:bbcc"} << true;
    QTest::newRow("profile path with forward slashes")
        << "C:/Users/jsorensen/AppData/Local/x.log" << "C:/Users/user1/AppData/Local/x.log"
        << QStringList{"user1\tjsorensen"} << true;
    QTest::newRow("profile folder with a blank at the line's end")
        << "home: C:\\Users\\Jan Sorensen\r\nnext" << "home: C:\\Users\\user1\r\nnext"
        << QStringList{"user1\tJan Sorensen"} << false;
    QTest::newRow("profile folder with a blank before a slash")
        << "C:/Users/Jan Sorensen/Desktop" << "C:/Users/user1/Desktop" << QStringList{"user1\tJan Sorensen"} << true;
    QTest::newRow("URL-encoded own name")
        << "url=https%3A%2F%2Fweb-prod-17.ad.kestrova.example%2Fapi"
        << "url=https%3A%2F%2Fhost0.obfuscated.invalid%2Fapi"
        << QStringList{"host0.obfuscated.invalid\tweb-prod-17.ad.kestrova.example"} << true;
    QTest::newRow("host in a service principal name with a realm")
        << "HTTP/db7@AD.KESTROVA.EXAMPLE" << "HTTP/host1@obfuscated.invalid" << QStringList{"host1\tdb7"} << true;
    QTest::newRow("own address after a version word")
        << "latest version: 172.20.14.7, Version 172.20.14.8" << "latest version: 100.64.0.7, Version 172.20.14.8"
        << QStringList{"100.64.0.7\t172.20.14.7"} << true;
    QTest::newRow("words that end like a version word")
        << "Conversion: 10.44.3.9 Receiver=10.44.3.10 Subversion 10.44.3.11"
        << "Conversion: 100.64.0.9 Receiver=100.64.0.10 Subversion 100.64.0.11"
        << QStringList{"100.64.0.9\t10.44.3.9"} << false;

    // URL-encoded text: the escapes are read for judging and kept in the output.
    QTest::newRow("URL-encoded own name after an escaped '='") << "q=host%3Dweb-prod-17&x=1" << "q=host%3Dhost0&x=1"
                                                               << QStringList{"host0\tweb-prod-17"} << true;
    QTest::newRow("URL-encoded UNC path") << "%5C%5Cweb-prod-17%5Cc%24" << "%5C%5Chost0%5Cc%24"
                                         << QStringList{"host0\tweb-prod-17"} << true;
    QTest::newRow("URL-encoded account") << "u=KESTROVA%5Cmkalvani" << "u=obfuscated%5Cuser0"
                                         << QStringList{"user0\tmkalvani", "obfuscated\tKESTROVA"} << true;
    QTest::newRow("URL-encoded UNC path of another host") << "%5C%5Cfs01.log" << "%5C%5Chost1.log"
                                                          << QStringList{"host1\tfs01"} << true;
    QTest::newRow("URL-encoded mail address")
        << "mail=jsorensen%40kestrova.example&q=to%3Dbdoe%40ad.kestrova.example%26x"
        << "mail=user1%40domain1.obfuscated.invalid&q=to%3Duser2%40obfuscated.invalid%26x"
        << QStringList{"user1\tjsorensen", "user2\tbdoe"} << true;
    QTest::newRow("URL-encoded local part with a plus")
        << "j.sorensen%2Bombrion%40kestrova.example, j.sorensen+ombrion@kestrova.example"
        << "user1%40domain1.obfuscated.invalid, user1@domain1.obfuscated.invalid"
        << QStringList{"user1\tj.sorensen%2Bombrion", "user1\tj.sorensen+ombrion"} << true;
    // Other hosts' short names outside "\\".
    QTest::newRow("SPN hosts") << "cifs/FS01 MSSQLSvc/DB7:1433 HOST/fs01" << "cifs/host1 MSSQLSvc/host2:1433 HOST/host1"
                               << QStringList{"host1\tFS01", "host2\tDB7"} << false;
    QTest::newRow("hosts of URLs and slash paths")
        << "file://fs01/x smb://fs01/share //db7/share ldap://dc01/ http://localhost/"
        << "file://host1/x smb://host1/share //host2/share ldap://host3/ http://localhost/"
        << QStringList{"host1\tfs01", "host2\tdb7", "host3\tdc01"} << false;
    QTest::newRow("NetBIOS names with their suffix")
        << "FS01<20> DB7<00>, <Data>x</Data> std::bitset<64> Name<dd>"
        << "host1<20> host2<00>, <Data>x</Data> std::bitset<64> Name<dd>"
        << QStringList{"host1\tFS01", "host2\tDB7"} << false;
    QTest::newRow("nbtstat name table")
        << "    Name               Type         Status\r\n"
           "    ---------------------------------------------\r\n"
           "    FS01           <00>  UNIQUE      Registered\r\n"
           "    KESTROVA       <00>  GROUP       Registered\r\n"
           "    WEB-PROD-17    <20>  UNIQUE      Registered\r\n"
           "    ..__MSBROWSE__.<01>  GROUP       Registered\r\n"
           "    WORKGROUP      <1E>  GROUP       Registered\r\n"
           "    IS~FS01        <00>  UNIQUE      Registered\r\n"
        << "    Name               Type         Status\r\n"
           "    ---------------------------------------------\r\n"
           "    host1           <00>  UNIQUE      Registered\r\n"
           "    obfuscated       <00>  GROUP       Registered\r\n"
           "    host0    <20>  UNIQUE      Registered\r\n"
           "    ..__MSBROWSE__.<01>  GROUP       Registered\r\n"
           "    WORKGROUP      <1E>  GROUP       Registered\r\n"
           "    IS~host1        <00>  UNIQUE      Registered\r\n"
        << QStringList{"host1\tFS01", "obfuscated\tKESTROVA", "host0\tWEB-PROD-17"} << false;
    QTest::newRow("computer accounts")
        << "FS01$ logged on; (sAMAccountName=DB7$) FS01$@AD.KESTROVA.EXAMPLE OTHER\\SQL-02$, \"OTHER\\\\APP_3$\" "
           "u=OTHER%5CWEB9$ -FS01$ WEB-PROD-17$"
        << "host1$ logged on; (sAMAccountName=host2$) host1$@obfuscated.invalid OTHER\\host3$, \"OTHER\\\\host4$\" "
           "u=OTHER%5Chost5$ -host1$ host0$"
        << QStringList{"host1\tFS01", "host2\tDB7", "host3\tSQL-02", "host4\tAPP_3", "host5\tWEB9"} << false;
    QTest::newRow("dollar signs that are no computer account")
        << "$env:COMPUTERNAME $PATH C$ \\\\fs01\\ADMIN$\\x IPC$ print$ \\\\fs01\\Profiles$ \"\\\\\\\\fs01\\\\Home$\" "
           "C:\\x\\Data$ Outer$Inner MSSQL$SQLEXPRESS 100$ ::$DATA $x$ a.b$ /opt/x$ FAX$ ClusterStorage$ "
           "%5C%5Cfs01%5CHome$"
        << "$env:COMPUTERNAME $PATH C$ \\\\host1\\ADMIN$\\x IPC$ print$ \\\\host1\\Profiles$ \"\\\\\\\\host1\\\\Home$\" "
           "C:\\x\\Data$ Outer$Inner MSSQL$SQLEXPRESS 100$ ::$DATA $x$ a.b$ /opt/x$ FAX$ ClusterStorage$ "
           "%5C%5Chost1%5CHome$"
        << QStringList{"host1\tfs01"} << false;
    QTest::newRow("names of the DNS debug log")
        << "UDP Rcv 10.1.2.3 Q [0001   D   NOERROR] A      (3)db7(2)ad(8)kestrova(7)example(0)\r\n"
           "UDP Snd 10.1.2.3 R Q [8081   DR  NOERROR] A      (11)WEB-PROD-17(2)ad(8)kestrova(7)example(0)\r\n"
           "(8)kestrova(7)example(0) (8)KESTROVA(0) (3)www(7)example(3)org(0)\r\nstep (1) of (2), f(3)abc(0)\r\n"
           "resolved db7.ad.kestrova.example, web-prod-17.ad.kestrova.example, kestrova.example"
        << "UDP Rcv 100.64.0.3 Q [0001   D   NOERROR] A      (5)host1(10)obfuscated(7)invalid(0)\r\n"
           "UDP Snd 100.64.0.3 R Q [8081   DR  NOERROR] A      (5)host0(10)obfuscated(7)invalid(0)\r\n"
           "(7)domain1(10)obfuscated(7)invalid(0) (10)obfuscated(0) (3)www(7)example(3)org(0)\r\n"
           "step (1) of (2), f(3)abc(0)\r\n"
           "resolved host1.obfuscated.invalid, host0.obfuscated.invalid, domain1.obfuscated.invalid"
        << QStringList{"(5)host1(10)obfuscated(7)invalid(0)\t(3)db7(2)ad(8)kestrova(7)example(0)",
                       "host1.obfuscated.invalid\tdb7.ad.kestrova.example",
                       "(7)domain1(10)obfuscated(7)invalid(0)\t(8)kestrova(7)example(0)"}
        << false;
    // Other users written free-form.
    QTest::newRow("principal with an instance") << "jsorensen/admin@AD.KESTROVA.EXAMPLE"
                                                << "user1/admin@obfuscated.invalid" << QStringList{"user1\tjsorensen"}
                                                << true;
    QTest::newRow("user in a URL's user part")
        << "https://jsorensen@db7.ad.kestrova.example/ ssh://mkalvani@10.1.2.3:22 ftp://anonymous@ftp.example.org/"
           " https://j.sorensen%2Bx@git.example.org/ http://localhost/a@b"
        << "https://user1@host1.obfuscated.invalid/ ssh://user0@100.64.0.3:22 ftp://anonymous@ftp.example.org/"
           " https://user2@git.example.org/ http://localhost/a@b"
        << QStringList{"user1\tjsorensen", "host1.obfuscated.invalid\tdb7.ad.kestrova.example",
                       "user2\tj.sorensen%2Bx"}
        << false;
    QTest::newRow("user and password of a URL-encoded URL")
        << "u=https%3A%2F%2Fjsorensen%40db7.ad.kestrova.example%2Fx&v=ftp%3A%2F%2Fsvc%3AS3cret%4010.1.2.3"
        << "u=https%3A%2F%2Fuser1%40host1.obfuscated.invalid%2Fx&v=ftp%3A%2F%2Fuser2%3A********%40100.64.0.3"
        << QStringList{"user1\tjsorensen", "user2\tsvc", "host1.obfuscated.invalid\tdb7.ad.kestrova.example"}
        << true;
    QTest::newRow("user at the NetBIOS domain") << "jsorensen@KESTROVA" << "user1@obfuscated"
                                                << QStringList{"user1\tjsorensen"} << true;
    QTest::newRow("account fields") << "Server=db7;User Id=jsorensen;Password=x Admins=mkalvani;jsorensen,bdoe uid=root"
                                    << "Server=host1;User Id=user1;Password=******** Admins=user0;user1,user2 uid=root"
                                    << QStringList{"host1\tdb7", "user1\tjsorensen", "user2\tbdoe"} << false;
    QTest::newRow("event data fields")
        << "<Data Name=\"TargetUserName\">jsorensen</Data><Data Name=\"WorkstationName\">FS01</Data>"
        << "<Data Name=\"TargetUserName\">user1</Data><Data Name=\"WorkstationName\">host1</Data>"
        << QStringList{"user1\tjsorensen", "host1\tFS01"} << false;
    QTest::newRow("account after the whole DNS domain")
        << "kestrova.example\\jsorensen AD.KESTROVA.EXAMPLE\\mkalvani other.example\\jsorensen"
        << "domain1.obfuscated.invalid\\user1 obfuscated.invalid\\user0 other.example\\jsorensen"
        << QStringList{"user1\tjsorensen"} << false;
    QTest::newRow("account fields of an event's text")
        << "Account Name:\t\tjsorensen\r\n\tAccount Name:\t\t-\r\nUser Name: SYSTEM\r\nAccount Name:\tFS01$\r\n"
           "Workstation Name:\tDB7\r\nFile Name: x.log"
        << "Account Name:\t\tuser1\r\n\tAccount Name:\t\t-\r\nUser Name: SYSTEM\r\nAccount Name:\thost1$\r\n"
           "Workstation Name:\thost2\r\nFile Name: x.log"
        << QStringList{"user1\tjsorensen", "host1\tFS01", "host2\tDB7"} << false;
    // Credentials by their form: masked, never in the map.
    QTest::newRow("password fields") << "User Id=svc;Password=S3cret;pwd='a b' \"Password\"=\"S3cret\" client_secret=Zx9&n=1"
                                     << "User Id=user1;Password=********;pwd='********' \"Password\"=\"********\" "
                                        "client_secret=********&n=1"
                                     << QStringList{"user1\tsvc"} << false;
    QTest::newRow("password in a URL's user part")
        << "url=https://svc:S3cret@web-prod-17.ad.kestrova.example/x ftp://jsorensen:pw@10.1.2.3/"
        << "url=https://user1:********@host0.obfuscated.invalid/x ftp://user2:********@100.64.0.3/"
        << QStringList{"host0.obfuscated.invalid\tweb-prod-17.ad.kestrova.example", "user1\tsvc", "user2\tjsorensen"}
        << false;
    QTest::newRow("authorization headers")
        << "Authorization: Basic anNvcmVuc2VuOlMzY3JldA==\r\nProxy-Authorization: Bearer eyJhbGciOi.eyJzdWIi.c2ln \r\n"
           "\"authorization\": \"Negotiate YIIGhgYGKwYBBQUCoIIGejCC\", authorization:token-only"
        << "Authorization: Basic ********\r\nProxy-Authorization: Bearer ******** \r\n"
           "\"authorization\": \"Negotiate ********\", authorization:********"
        << QStringList() << false;
    QTest::newRow("authorization header that a password runs into")
        << "pwd=zs\u300cProxy-Authorization: Bearer eyJhbGciOi\r\nnext line"
        << "pwd=********\r\nnext line" << QStringList() << false;
    // 8.3 short names of profile folders stand for the user.
    QTest::newRow("own profile folder's short name")
        << "TEMP=C:\\\\Users\\\\MKALVA~1\\\\AppData\\\\Local\\\\Temp C:\\Users\\MKALVA~1\\AppData"
        << "TEMP=C:\\\\Users\\\\user0\\\\AppData\\\\Local\\\\Temp C:\\Users\\user0\\AppData"
        << QStringList{"user0\tMKALVA~1"} << true;
    QTest::newRow("another profile folder's short name") << "C:\\Users\\JSOREN~1\\" << "C:\\Users\\user1\\"
                                                         << QStringList{"user1\tJSOREN~1"} << true;
    // The corners of the case and blank rules.
    QTest::newRow("DC= parts with mixed blanks") << "DC=ad,DC=kestrova, DC=example" << "DC=obfuscated,DC=invalid"
                                                 << QStringList{"DC=obfuscated,DC=invalid\tDC=ad,DC=kestrova, DC=example"}
                                                 << false;
    // Further shapes of names and addresses.
    QTest::newRow("host before further extensions")
        << "db7.ad.kestrova.example.log.bz2 db7.ad.kestrova.example.log.1 db7.ad.kestrova.example.tar.gz "
           "db7.ad.kestrova.example.log.zst db7.ad.kestrova.example.log.xz db7.ad.kestrova.example.log.lz4 "
           "db7.ad.kestrova.example.1"
        << "host1.obfuscated.invalid.log.bz2 host1.obfuscated.invalid.log.1 host1.obfuscated.invalid.tar.gz "
           "host1.obfuscated.invalid.log.zst host1.obfuscated.invalid.log.xz host1.obfuscated.invalid.log.lz4 "
           "host1.obfuscated.invalid.1"
        << QStringList{"host1.obfuscated.invalid\tdb7.ad.kestrova.example"} << true;
    QTest::newRow("internationalised host")
        << QString::fromUtf8("bücher.ad.kestrova.example BÜCHER.AD.KESTROVA.EXAMPLE")
        << "host1.obfuscated.invalid host1.obfuscated.invalid"
        << QStringList{QString::fromUtf8("host1.obfuscated.invalid\tbücher.ad.kestrova.example")} << true;
    QTest::newRow("own MAC in two groups of six") << "mac 3C5282-AABBCC, 3c5282-aabbcc."
                                                 << "mac 020000-000001, 020000-000001."
                                                 << QStringList() << true;
    QTest::newRow("own address as a registry DWORD") << "\"IPAddress\"=dword:ac140e07\r\n\"Reversed\"=dword:070E14AC\r\n"
                                                    << "\"IPAddress\"=dword:64400007\r\n\"Reversed\"=dword:07004064\r\n"
                                                    << QStringList{"64400007\tac140e07"} << false;
    QTest::newRow("account fields of LDAP, JSON and PowerShell")
        << "(sAMAccountName=jsorensen) {\"SamAccountName\":\"bdoe\",\"userName\": \"jdoe\",\"UserName\":null}\r\n"
           "SamAccountName    : asmith\r\nName : Jan\r\n"
        << "(sAMAccountName=user1) {\"SamAccountName\":\"user2\",\"userName\": \"user3\",\"UserName\":null}\r\n"
           "SamAccountName    : user4\r\nName : Jan\r\n"
        << QStringList{"user1\tjsorensen", "user2\tbdoe", "user3\tjdoe", "user4\tasmith"} << false;
    QTest::newRow("registered owner and organisation")
        << "Registered Owner:          Jan Sorensen\r\nRegistered Organization:   Zanthor Industries\r\n"
           "Registered Organization:   N/A\r\nProduct ID:                00429-70000-00000-AA535\r\n"
        << "Registered Owner:          user1\r\nRegistered Organization:   user2\r\n"
           "Registered Organization:   N/A\r\nProduct ID:                00429-70000-00000-AA535\r\n"
        << QStringList{"user1\tJan Sorensen", "user2\tZanthor Industries"} << false;
    QTest::newRow("names touching ideographs and kana")
        << QString::fromUtf8("服务器\\\\fs01\\share 服务器db7.ad.kestrova.example连接 サーバweb-prod-17です")
        << QString::fromUtf8("服务器\\\\host1\\share 服务器host2.obfuscated.invalid连接 サーバhost0です")
        << QStringList{"host1\tfs01", "host2.obfuscated.invalid\tdb7.ad.kestrova.example"} << true;
    QTest::newRow("IPv4 address after a word and a dot") << "log\\relay.10.20.30.40.log host.10.1.2.3"
                                                        << "log\\relay.100.64.0.40.log host.100.64.1.3"
                                                        << QStringList{"100.64.0.40\t10.20.30.40"} << true;
    QTest::newRow("address joined by underscores in a name")
        << "ip_172_20_14_7 IP_10_1_2_3.log ip-10-1-2-3 svc_01.x a_1_2_3 v_1_2_3_4_5 ip_1_2_3_4x"
        << "ip_100_64_0_7 IP_100_64_1_3.log ip-100-64-1-3 svc_01.x a_1_2_3 v_1_2_3_4_5 ip_1_2_3_4x"
        << QStringList{"100_64_1_3\t10_1_2_3"} << true;
    QTest::newRow("host of a URL with a user part") << "https://svc:S3cret@fs01/x ftp://jsorensen@db7:21"
                                                   << "https://user1:********@host1/x ftp://user2@host2:21"
                                                   << QStringList{"host1\tfs01", "host2\tdb7"} << false;
    QTest::newRow("CN of a parent domain and an LDAP filter")
        << "CN=DB7,CN=Computers,DC=kestrova,DC=example (&(objectClass=computer)(cn=FS01)) (cn=*)"
        << "CN=host1,CN=Computers,DC=domain1,DC=obfuscated,DC=invalid (&(objectClass=computer)(cn=host2)) (cn=*)"
        << QStringList{"host1\tDB7", "host2\tFS01"} << false;
    QTest::newRow("SQL Server's host before its instance")
        << "Server=DB7\\SQL2019;Database=x FS01\\SQLEXPRESS C:\\SQL2019\\x KESTROVA\\SQLService"
        << "Server=host1\\SQL2019;Database=x host2\\SQLEXPRESS C:\\SQL2019\\x obfuscated\\user1"
        << QStringList{"host1\tDB7", "host2\tFS01", "user1\tSQLService"} << false;
    // JSON escapes are read as the character they stand for, and stay.
    QTest::newRow("JSON escapes")
        << "{\"u\":\"KESTROVA\\u005Cjsorensen\",\"h\":\"\\u005c\\u005cfs01\\u005cshare\",\"q\":\"\\u0022web-prod-17\\u0022\"}"
        << "{\"u\":\"obfuscated\\u005Cuser1\",\"h\":\"\\u005c\\u005chost1\\u005cshare\",\"q\":\"\\u0022host0\\u0022\"}"
        << QStringList{"user1\tjsorensen", "host1\tfs01"} << true;
    QTest::newRow("JSON escapes of no name")
        << "{\"k\":\"a\\u003Cb\\u003E\\u0022\\u002Bc\\u005C\\u005Cd\",\"p\":\"C:\\u005Cx\"} %252F%252Fz /api/v2/"
        << "{\"k\":\"a\\u003Cb\\u003E\\u0022\\u002Bc\\u005C\\u005Cd\",\"p\":\"C:\\u005Cx\"} %252F%252Fz /api/v2/"
        << QStringList() << false;
    // What is no name stays byte for byte, and is never learned.
    QTest::newRow("placeholders and session accounts in event fields")
        << "<Data Name=\"SubjectUserName\">-</Data><Data Name=\"WorkstationName\">-</Data>"
           "<Data Name=\"WorkstationName\">NULL</Data><Data Name=\"TargetUserName\">DWM-1</Data>\r\n"
           "Workstation Name:\tunknown\r\nAccount Name:\tnone\r\nAccount Name:\tUMFD-0\r\nUser Name: N/A\r\n"
           "UserName=-; User=(none) Account=\r\n"
        << "<Data Name=\"SubjectUserName\">-</Data><Data Name=\"WorkstationName\">-</Data>"
           "<Data Name=\"WorkstationName\">NULL</Data><Data Name=\"TargetUserName\">DWM-1</Data>\r\n"
           "Workstation Name:\tunknown\r\nAccount Name:\tnone\r\nAccount Name:\tUMFD-0\r\nUser Name: N/A\r\n"
           "UserName=-; User=(none) Account=\r\n"
        << QStringList() << false;
    QTest::newRow("Windows' default owner")
        << "Registered Owner:          Windows User\r\nRegistered Organization:   \r\n"
        << "Registered Owner:          Windows User\r\nRegistered Organization:   \r\n" << QStringList() << false;
    QTest::newRow("regular expressions in JSON")
        << "{\"re\":\"^\\\\d{2}$\",\"s\":\"\\\\s+\\\\w*\",\"p\":\"\\\\p{L}\",\"d\":\"\\\\d\"} \\\\x\\share"
        << "{\"re\":\"^\\\\d{2}$\",\"s\":\"\\\\s+\\\\w*\",\"p\":\"\\\\p{L}\",\"d\":\"\\\\d\"} \\\\host1\\share"
        << QStringList{"host1\tx"} << false;
    QTest::newRow("users of a URL's path")
        << "GET /api/v2/users/me?fields=a https://graph.microsoft.com/v1.0/users/admin42/photo /Users/x file:///C:/Users/jsorensen/x"
        << "GET /api/v2/users/me?fields=a https://graph.microsoft.com/v1.0/users/admin42/photo /Users/x file:///C:/Users/user1/x"
        << QStringList{"user1\tjsorensen"} << true;
    QTest::newRow("profile folders with a domain's or a number's suffix")
        << "C:\\Users\\jsorensen.KESTROVA\\AppData C:\\Users\\bdoe.000\\x C:\\Users\\asmith.KESTROVA.001\\ "
           "C:\\Users\\j.doe\\ C:\\Users\\kmeier.OTHER\\"
        << "C:\\Users\\user1.obfuscated\\AppData C:\\Users\\user2.000\\x C:\\Users\\user3.obfuscated.001\\ "
           "C:\\Users\\user4\\ C:\\Users\\user5.OTHER\\"
        << QStringList{"user1\tjsorensen", "user2\tbdoe", "user3\tasmith", "user4\tj.doe", "user5\tkmeier"} << true;
    // Escaped separators separate as the characters they spell; the escapes stay.
    QTest::newRow("percent-escaped separators, once and twice")
        << "u=KESTROVA%5Cjsorensen&url=smb%3A%2F%2Fweb12%2Fshare&v=KESTROVA%255Cbdoe&h=%255C%255Cfs09%255Cshare"
           "&l=ldap%3A%2F%2Fdc01%3A389%2F"
        << "u=obfuscated%5Cuser1&url=smb%3A%2F%2Fhost1%2Fshare&v=obfuscated%255Cuser2&h=%255C%255Chost2%255Cshare"
           "&l=ldap%3A%2F%2Fhost3%3A389%2F"
        << QStringList{"user1\tjsorensen", "host1\tweb12", "user2\tbdoe", "host2\tfs09", "host3\tdc01"} << true;
    QTest::newRow("XML character references of separators")
        << "<u>KESTROVA&#92;jsorensen</u><p>&#92;&#92;fs10&#92;share &#x5C;&#x5c;db7&#x5C;x</p>"
        << "<u>obfuscated&#92;user1</u><p>&#92;&#92;host1&#92;share &#x5C;&#x5c;host2&#x5C;x</p>"
        << QStringList{"user1\tjsorensen", "host1\tfs10", "host2\tdb7"} << false;
    QTest::newRow("escapes of no name")
        << "a&#92;b C:&#92;x &#47;&#47;z 100%25 %255Cx x%5C%5Cy &amp;#92; &#92 smb%3A%2F%2Fz"
        << "a&#92;b C:&#92;x &#47;&#47;z 100%25 %255Cx x%5C%5Cy &amp;#92; &#92 smb%3A%2F%2Fz" << QStringList() << false;
    // Further forms of addresses.
    QTest::newRow("MACs in Cisco's dotted groups")
        << "peer 3c52.82aa.bbcd seen, own 3C52.82AA.BBCC; 1234.5678.9abc.def0 a.3c52.82aa.bbcd 3c52.82aa.BBCD "
           "2026.0102.0755"
        << "peer 0200.0000.0002 seen, own 0200.0000.0001; 1234.5678.9abc.def0 a.3c52.82aa.bbcd 3c52.82aa.BBCD "
           "2026.0102.0755"
        << QStringList{"0200.0000.0002\t3c52.82aa.bbcd"} << true;
    QTest::newRow("IPv6 addresses in reverse DNS")
        << "PTR 0.1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.F.4.0.1.0.A.2.ip6.arpa. 2a01:4f8::10 "
           "0.0.d.f.ip6.arpa"
        << "PTR 0.1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.B.D.0.1.0.0.2.ip6.arpa. 2001:db8::10 "
           "0.0.d.f.ip6.arpa"
        << QStringList{"0.1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.B.D.0.1.0.0.2\t"
                       "0.1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.F.4.0.1.0.A.2"}
        << true;
    QTest::newRow("IPv6 address in reverse DNS that begins with four digits")
        << "PTR 3.8.4.7.f.4.5.a.b.1.6.9.0.a.e.7.9.a.2.2.a.4.c.8.3.2.a.c.6.2.4.2.ip6.arpa"
        << "PTR 3.8.4.7.f.4.5.a.b.1.6.9.0.a.e.7.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa"
        << QStringList{"3.8.4.7.f.4.5.a.b.1.6.9.0.a.e.7.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2\t"
                       "3.8.4.7.f.4.5.a.b.1.6.9.0.a.e.7.9.a.2.2.a.4.c.8.3.2.a.c.6.2.4.2"}
        << true;
    QTest::newRow("DHCP server's audit log")
        << "ID,Date,Time,Description,IP Address,Host Name,MAC Address,User Name\r\n"
           "10,01/01/27,10:00:00,Assign,10.20.30.41,WKS043,3C5282AABBCE,,\r\n"
           "11,01/01/27,10:00:01,Renew,10.20.30.42,,000c29ab12cd,,\r\n"
           "build 3C5282AABBCD, 10.20.30.43,WKS044,3C5282AABBCF,\r\n"
        << "ID,Date,Time,Description,IP Address,Host Name,MAC Address,User Name\r\n"
           "10,01/01/27,10:00:00,Assign,100.64.0.41,host1,020000000002,,\r\n"
           "11,01/01/27,10:00:01,Renew,100.64.0.42,,020000000003,,\r\n"
           "build 3C5282AABBCD, 100.64.0.43,WKS044,3C5282AABBCF,\r\n"
        << QStringList{"host1\tWKS043", "020000000002\t3C5282AABBCE", "020000000003\t000c29ab12cd"} << false;
    QTest::newRow("registry hex value")
        << "\"Path\"=hex(2):5c,00,5c,00,66,00,73,00,30,00,31,00,5c,00,78,00,00,00\r\n\"Plain\"=\"\\\\\\\\fs01\\\\x\"\r\n"
        << "\"Path\"=hex(2):5c,00,5c,00,68,00,6f,00,73,00,74,00,31,00,5c,00,78,00,00,00\r\n\"Plain\"=\"\\\\\\\\host1\\\\x\"\r\n"
        << QStringList{"host1\tfs01"} << false;
    QTest::newRow("customer words beginning with '_' and an ideograph")
        << QString::fromUtf8("team _kvintern, 克斯特罗 ok") << "team word1, word2 ok"
        << QStringList{"word1\t_kvintern", QString::fromUtf8("word2\t克斯特罗")} << true;
    QTest::newRow("DUIDs with and without separators")
        << "q=duid%3D000100012A3B4C5D3C5282AABBCC, 00-01-00-01-2A-BC-DE-F0-3C-52-82-AA-BB-CC"
        << "q=duid%3D000100012A3B4C5D020000000001, 00-01-00-01-2A-BC-DE-F0-02-00-00-00-00-01" << QStringList() << true;
    QTest::newRow("MACs with dashes and colons")
        << "mac 3c-52-82-aa-bb-cd, 00:0C:29:AB:12:CD." << "mac 02-00-00-00-00-02, 02:00:00:00:00:03."
        << QStringList{"02-00-00-00-00-02\t3c-52-82-aa-bb-cd"} << true;
    QTest::newRow("IPv4 address after letters") << "eth0 ip10.20.30.40 x" << "eth0 ip100.64.0.40 x"
                                                 << QStringList{"100.64.0.40\t10.20.30.40"} << true;
    QTest::newRow("IPv6 addresses that begin with colons")
        << "peer ::ffff:192.0.2.1 and ::1" << "peer ::ffff:100.64.0.1 and ::1"
        << QStringList{"::ffff:100.64.0.1\t::ffff:192.0.2.1"} << true;
    QTest::newRow("Turkish capital dotted I") << QString::fromUtf8("by MKALVANİ and mkalvanı") << "by user0 and user0"
                                              << QStringList{QString::fromUtf8("user0\tMKALVANİ")} << true;

    // Values of named fields (FieldShapes): the field's name tells a host, a user or a person.
    QTest::newRow("quoted and URL account fields")
        << "{\"Uri\":\"https://portal/x?user=hpetersen\"}\r\n<application UserName=\"svc_web\" />\r\n<add user='svc_app' />\r\n"
        << "{\"Uri\":\"https://portal/x?user=user1\"}\r\n<application UserName=\"user2\" />\r\n<add user='user3' />\r\n"
        << QStringList{"user1\thpetersen", "user2\tsvc_web", "user3\tsvc_app"} << false;
    QTest::newRow("connection strings and application settings")
        << "<add connectionString=\"Data Source=DB7;Initial Catalog=Ombrion\" />\r\n"
           "<add connectionString=\"Server=tcp:db8,1433;Database=Ombrion\" />\r\n"
           "<add connectionString=\"Host=pg01;Port=5432\" />\r\n<add key=\"SmtpHost\" value=\"mail01\" />\r\n"
        << "<add connectionString=\"Data Source=host1;Initial Catalog=Ombrion\" />\r\n"
           "<add connectionString=\"Server=tcp:host2,1433;Database=Ombrion\" />\r\n"
           "<add connectionString=\"Host=host3;Port=5432\" />\r\n<add key=\"SmtpHost\" value=\"host4\" />\r\n"
        << QStringList{"host1\tDB7", "host2\tdb8", "host3\tpg01", "host4\tmail01"} << false;
    QTest::newRow("fields of an event's text")
        << "\tLogon Account:\tjsorensen\r\n\tSource Workstation:\tWKS042\r\nCaller Computer Name:\tWKS043\r\n"
           "Client Name: WKS044\r\nUser: hpetersen\r\n"
        << "\tLogon Account:\tuser1\r\n\tSource Workstation:\thost1\r\nCaller Computer Name:\thost2\r\n"
           "Client Name: host3\r\nUser: user2\r\n"
        << QStringList{"user1\tjsorensen", "host1\tWKS042", "host2\tWKS043", "host3\tWKS044", "user2\thpetersen"}
        << false;
    QTest::newRow("computer of an event's XML")
        << "<System><Computer>APP03</Computer></System><EventData><Data Name=\"TargetServerName\">FS09</Data>"
        << "<System><Computer>host1</Computer></System><EventData><Data Name=\"TargetServerName\">host2</Data>"
        << QStringList{"host1\tAPP03", "host2\tFS09"} << false;
    QTest::newRow("PowerShell's lists, parameters and a switch")
        << "PSComputerName    : WEB12\r\nCSName            : WEB11\r\nComputerName      : WEB13\r\n"
           "PS C:\\> Enter-PSSession -ComputerName WEB14\r\nPS C:\\> Invoke-Command -ComputerName web15, 'web16' { hostname }\r\n"
           "PS C:\\> net use Z: \\\\fs01\\share /user:hpetersen\r\n"
        << "PSComputerName    : host1\r\nCSName            : host2\r\nComputerName      : host3\r\n"
           "PS C:\\> Enter-PSSession -ComputerName host4\r\nPS C:\\> Invoke-Command -ComputerName host5, 'host6' { hostname }\r\n"
           "PS C:\\> net use Z: \\\\host7\\share /user:user1\r\n"
        << QStringList{"host1\tWEB12", "host2\tWEB11", "host3\tWEB13", "host4\tWEB14", "host5\tweb15", "host6\tweb16",
                       "host7\tfs01", "user1\thpetersen"}
        << false;
    QTest::newRow("machine of a structured log")
        << "{\"@t\":\"2027-01-01T10:00:00Z\",\"MachineName\":\"WEB12\",\"ClientHost\": \"wks7\",\"ThreadId\":5}"
        << "{\"@t\":\"2027-01-01T10:00:00Z\",\"MachineName\":\"host1\",\"ClientHost\": \"host2\",\"ThreadId\":5}"
        << QStringList{"host1\tWEB12", "host2\twks7"} << true;
    QTest::newRow("HTTP headers and query fields")
        << "Host: app03:8080\r\nOrigin: https://web12\r\nX-Forwarded-Host: web14\r\n"
           "Referer: http://portal/x?computer=WKS042&machine=WKS043&host=WEB13\r\n"
        << "Host: host1:8080\r\nOrigin: https://host2\r\nX-Forwarded-Host: host3\r\n"
           "Referer: http://portal/x?computer=host4&machine=host5&host=host6\r\n"
        << QStringList{"host1\tapp03", "host2\tweb12", "host3\tweb14", "host4\tWKS042", "host5\tWKS043", "host6\tWEB13"}
        << false;
    QTest::newRow("klist's client and KDC")
        << "#0>\tClient: jsorensen @ AD.KESTROVA.EXAMPLE\r\n\tKdc Called: DC01\r\n"
        << "#0>\tClient: user1 @ obfuscated.invalid\r\n\tKdc Called: host1\r\n"
        << QStringList{"user1\tjsorensen", "host1\tDC01"} << false;
    QTest::newRow("persons and users of a directory")
        << "filter (&(objectCategory=person)(displayName=Karl Ohlsen))\r\n<Author>hpetersen</Author>\r\n"
        << "filter (&(objectCategory=person)(displayName=user1))\r\n<Author>user2</Author>\r\n"
        << QStringList{"user1\tKarl Ohlsen", "user2\thpetersen"} << false;
    QTest::newRow("LDIF export") << "dn: CN=WEB12,OU=Servers,DC=ad,DC=kestrova,DC=example\r\nname: WEB13\r\n"
                                    "displayName: Lena Brandt\r\n"
                                 << "dn: CN=host1,OU=Servers,DC=obfuscated,DC=invalid\r\nname: host2\r\n"
                                    "displayName: user1\r\n"
                                 << QStringList{"host1\tWEB12", "host2\tWEB13", "user1\tLena Brandt"} << false;
    QTest::newRow("net user") << "User name                    tmoller\r\nFull Name                    Tove Moller\r\n"
                                 "Comment                      \r\n"
                              << "User name                    user1\r\nFull Name                    user2\r\n"
                                 "Comment                      \r\n"
                              << QStringList{"user1\ttmoller", "user2\tTove Moller"} << false;
    QTest::newRow("W3C log's user column")
        << "#Software: Microsoft Internet Information Services 10.0\r\n"
           "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip sc-status\r\n"
           "2027-01-01 10:00:02 10.9.9.9 GET /ombrion/ - 443 tmoller 10.20.30.43 401\r\n"
           "2027-01-01 10:00:03 10.9.9.9 GET /ombrion/ - 443 - 10.20.30.43 200\r\n"
        << "#Software: Microsoft Internet Information Services 10.0\r\n"
           "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip sc-status\r\n"
           "2027-01-01 10:00:02 100.64.0.9 GET /ombrion/ - 443 user1 100.64.1.43 401\r\n"
           "2027-01-01 10:00:03 100.64.0.9 GET /ombrion/ - 443 - 100.64.1.43 200\r\n"
        << QStringList{"user1\ttmoller"} << false;
    QTest::newRow("CSV columns") << "#TYPE Selected.System.Management.ManagementObject\r\n\"ComputerName\",\"UserName\"\r\n"
                                    "\"APP03\",\"jsorensen\"\r\n\"-\",\"\"\r\n"
                                 << "#TYPE Selected.System.Management.ManagementObject\r\n\"ComputerName\",\"UserName\"\r\n"
                                    "\"host1\",\"user1\"\r\n\"-\",\"\"\r\n"
                                 << QStringList{"host1\tAPP03", "user1\tjsorensen"} << false;
    QTest::newRow("Format-Table's columns")
        << "PS C:\\> Get-Process -IncludeUserName | Format-Table Name,Id,UserName\r\n\r\nName    Id UserName\r\n"
           "----    -- --------\r\nombrion 42 KESTROVA\\jsorensen\r\nrelay   43 hpetersen\r\nsvchost  4 NT AUTHORITY\\SYSTEM\r\n"
           "\r\nafter   44 kpetersen\r\n"
        << "PS C:\\> Get-Process -IncludeUserName | Format-Table Name,Id,UserName\r\n\r\nName    Id UserName\r\n"
           "----    -- --------\r\nombrion 42 obfuscated\\user1\r\nrelay   43 user2\r\nsvchost  4 NT AUTHORITY\\SYSTEM\r\n"
           "\r\nafter   44 kpetersen\r\n"
        << QStringList{"user1\tjsorensen", "user2\thpetersen"} << false;
    QTest::newRow("host fields of key and value")
        << "Computer=WEB12 ComputerName=WEB13 Machine=WEB14" << "Computer=host1 ComputerName=host2 Machine=host3"
        << QStringList{"host1\tWEB12", "host2\tWEB13", "host3\tWEB14"} << true;
    QTest::newRow("fields of an INI file and a registry export")
        << "[db]\r\nServer = db7\r\n\"ComputerName\"=\"WEB12\"\r\n\"LastUserName\"=\"jsorensen\"\r\n\"Server\"=dword:00000001\r\n"
        << "[db]\r\nServer = host1\r\n\"ComputerName\"=\"host2\"\r\n\"LastUserName\"=\"user1\"\r\n\"Server\"=dword:00000001\r\n"
        << QStringList{"host1\tdb7", "host2\tWEB12", "user1\tjsorensen"} << false;
    QTest::newRow("netlogon's workstation and server")
        << "[LOGON] [1234] KESTROVA: SamLogon: Transitive Network logon of KESTROVA\\jsorensen from WKS042 (via WEB12) Returns 0x0"
        << "[LOGON] [1234] obfuscated: SamLogon: Transitive Network logon of obfuscated\\user1 from host1 (via host2) Returns 0x0"
        << QStringList{"user1\tjsorensen", "host1\tWKS042", "host2\tWEB12"} << false;
    QTest::newRow("netstat's host and service")
        << "  TCP    172.20.14.7:50000        web12:https            ESTABLISHED\r\n"
           "  TCP    172.20.14.7:50001        WEB13:microsoft-ds     ESTABLISHED\r\n"
        << "  TCP    100.64.0.7:50000        host1:https            ESTABLISHED\r\n"
           "  TCP    100.64.0.7:50001        host2:microsoft-ds     ESTABLISHED\r\n"
        << QStringList{"host1\tweb12", "host2\tWEB13"} << false;
    QTest::newRow("certificate subjects")
        << "Subject: CN=WEB12, OU=IT, O=Nordlicht Logistik GmbH, L=Hamburg\r\nSubject: CN=Jan Sorensen, OU=Staff\r\n"
           "Issuer: CN=Microsoft Windows, O=Microsoft Corporation\r\n"
        << "Subject: CN=host1, OU=IT, O=Nordlicht Logistik GmbH, L=Hamburg\r\nSubject: CN=host2, OU=Staff\r\n"
           "Issuer: CN=Microsoft Windows, O=Microsoft Corporation\r\n"
        << QStringList{"host1\tWEB12", "host2\tJan Sorensen"} << false;
    QTest::newRow("machine fields of PowerShell")
        << "Machine: WEB12 (Microsoft Windows NT 10.0.17763.0)\r\nMachineName  : WEB13\r\n__SERVER     : WEB14\r\n"
        << "Machine: host1 (Microsoft Windows NT 10.0.17763.0)\r\nMachineName  : host2\r\n__SERVER     : host3\r\n"
        << QStringList{"host1\tWEB12", "host2\tWEB13", "host3\tWEB14"} << false;
    QTest::newRow("CMTrace's context")
        << "<![LOG[ok]LOG]!><time=\"10:00:00.000+000\" date=\"01-01-2027\" component=\"x\" context=\"hpetersen\" type=\"1\">"
        << "<![LOG[ok]LOG]!><time=\"10:00:00.000+000\" date=\"01-01-2027\" component=\"x\" context=\"user1\" type=\"1\">"
        << QStringList{"user1\thpetersen"} << false;
    QTest::newRow("tables under a rule of '='")
        << "Image Name                     PID Session Name        Session#    Mem Usage Status          User Name                                              CPU Time Window Title\r\n"
           "========================= ======== ================ =========== ============ =============== ================================================== ============ ============\r\n"
           "System Idle Process              0 Services                   0          8 K Unknown         NT AUTHORITY\\SYSTEM                                     100:00:00 N/A\r\n"
           "explorer.exe                  5000 Console                    1     90,000 K Running         KESTROVA\\tmoller                                          0:00:10 N/A\r\n"
           "\r\nUSER INFORMATION\r\n----------------\r\n\r\nUser Name        SID\r\n"
           "================ ==============================================\r\n"
           "kestrova\\hpetersen S-1-5-21-1-2-3-1105\r\n\r\n"
           "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\",\"Status\",\"User Name\",\"CPU Time\",\"Window Title\"\r\n"
           "\"svchost.exe\",\"936\",\"Services\",\"0\",\"12,000 K\",\"Unknown\",\"N/A\",\"0:00:01\",\"N/A\"\r\n"
           "\"cmd.exe\",\"77\",\"Console\",\"1\",\"4,000 K\",\"Running\",\"KESTROVA\\jsorensen\",\"0:00:01\",\"N/A\"\r\n"
        << "Image Name                     PID Session Name        Session#    Mem Usage Status          User Name                                              CPU Time Window Title\r\n"
           "========================= ======== ================ =========== ============ =============== ================================================== ============ ============\r\n"
           "System Idle Process              0 Services                   0          8 K Unknown         NT AUTHORITY\\SYSTEM                                     100:00:00 N/A\r\n"
           "explorer.exe                  5000 Console                    1     90,000 K Running         obfuscated\\user1                                          0:00:10 N/A\r\n"
           "\r\nUSER INFORMATION\r\n----------------\r\n\r\nUser Name        SID\r\n"
           "================ ==============================================\r\n"
           "obfuscated\\user2 S-1-5-21-1-2-3-1105\r\n\r\n"
           "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\",\"Status\",\"User Name\",\"CPU Time\",\"Window Title\"\r\n"
           "\"svchost.exe\",\"936\",\"Services\",\"0\",\"12,000 K\",\"Unknown\",\"N/A\",\"0:00:01\",\"N/A\"\r\n"
           "\"cmd.exe\",\"77\",\"Console\",\"1\",\"4,000 K\",\"Running\",\"obfuscated\\user3\",\"0:00:01\",\"N/A\"\r\n"
        << QStringList{"user1\ttmoller", "user2\thpetersen", "user3\tjsorensen"} << false;
    QTest::newRow("hosts and a local account of connection strings and lists")
        << "Server=DB7;Failover Partner=DB8;Workstation ID=WKS042;\r\nUserName    : .\\svc_report\r\nMachine Name: WEB14\r\n"
        << "Server=host1;Failover Partner=host2;Workstation ID=host3;\r\nUserName    : .\\user1\r\nMachine Name: host4\r\n"
        << QStringList{"host1\tDB7", "host2\tDB8", "host3\tWKS042", "user1\tsvc_report", "host4\tWEB14"} << false;
    QTest::newRow("a person's surname")
        << "GivenName         : Jan\r\nSurname           : Sorensen\r\n{\"Surname\":\"Moller\"}\r\ndn: CN=x\r\nsn: Brandt\r\n"
        << "GivenName         : Jan\r\nSurname           : user1\r\n{\"Surname\":\"user2\"}\r\ndn: CN=x\r\nsn: user3\r\n"
        << QStringList{"user1\tSorensen", "user2\tMoller", "user3\tBrandt"} << false;
    QTest::newRow("schtasks' author and account")
        << "Author:                               Microsoft Corporation\r\nRun As User:                          SYSTEM\r\n"
           "Author:                               KESTROVA\\jsorensen\r\nRun As User:                          KESTROVA\\hpetersen\r\n"
           "Run As User:                          LOCAL SERVICE\r\n\r\n\"TaskName\",\"Author\",\"Run As User\"\r\n"
           "\"\\Ombrion\\Cleanup\",\"Microsoft Corporation\",\"NETWORK SERVICE\"\r\n\"\\Ombrion\\Backup\",\"KESTROVA\\tmoller\",\"N/A\"\r\n"
        << "Author:                               Microsoft Corporation\r\nRun As User:                          SYSTEM\r\n"
           "Author:                               obfuscated\\user1\r\nRun As User:                          obfuscated\\user2\r\n"
           "Run As User:                          LOCAL SERVICE\r\n\r\n\"TaskName\",\"Author\",\"Run As User\"\r\n"
           "\"\\Ombrion\\Cleanup\",\"Microsoft Corporation\",\"NETWORK SERVICE\"\r\n\"\\Ombrion\\Backup\",\"obfuscated\\user3\",\"N/A\"\r\n"
        << QStringList{"user1\tjsorensen", "user2\thpetersen", "user3\ttmoller"} << false;
    QTest::newRow("systeminfo's host name") << "Host Name:                 WEB12\r\nLogon Server:              \\\\DC01\r\n"
                                            << "Host Name:                 host1\r\nLogon Server:              \\\\host2\r\n"
                                            << QStringList{"host1\tWEB12", "host2\tDC01"} << false;
    // What a field holds where it names nobody stays as it is.
    QTest::newRow("fields that name nobody")
        << "Host: localhost\r\nData Source=(local);Server=.;Data Source=.\\SQLEXPRESS\r\nUser: SYSTEM\r\nUser: -\r\n"
           "Computer=- Machine=N/A Host=unknown\r\n<Computer>-</Computer><Author>Microsoft Corporation</Author>\r\n"
           "Server: started listening on port 443\r\nMachine: appserver is busy\r\nUser name                    Administrator\r\n"
           "ComputerName : localhost\r\n-ComputerName $servers\r\nUser: DWM-2\r\nHost: 10.20.30.40:443\r\n"
           "Connecting to host, user and password\r\nRetrying, attempt 2, later\r\nMachineName=0x3C5282AABBCE\r\n"
           "Host=fe80::1%12\r\nGET /x?machine=me&host=current\r\n"
        << "Host: localhost\r\nData Source=(local);Server=.;Data Source=.\\SQLEXPRESS\r\nUser: SYSTEM\r\nUser: -\r\n"
           "Computer=- Machine=N/A Host=unknown\r\n<Computer>-</Computer><Author>Microsoft Corporation</Author>\r\n"
           "Server: started listening on port 443\r\nMachine: appserver is busy\r\nUser name                    Administrator\r\n"
           "ComputerName : localhost\r\n-ComputerName $servers\r\nUser: DWM-2\r\nHost: 100.64.0.40:443\r\n"
           "Connecting to host, user and password\r\nRetrying, attempt 2, later\r\nMachineName=0x3C5282AABBCE\r\n"
           "Host=2001:db8::1%12\r\nGET /x?machine=me&host=current\r\n"
        << QStringList() << false;
    // A Windows server's own words in its fields: products, services, built-in accounts, placeholders.
    const QString windowsWords = QStringLiteral(
        "HTTP/1.1 200 OK\r\nServer: Microsoft-IIS/10.0\r\nServer: Kestrel\r\nServer: Microsoft-HTTPAPI/2.0\r\n"
        "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)\r\n"
        "Host: localhost:8080\r\nReferer: about:blank\r\nOrigin: null\r\n"
        "Server=.\\SQLEXPRESS;Integrated Security=SSPI;\r\nServer=(localdb)\\MSSQLLocalDB;Integrated Security=true\r\n"
        "Server=localhost;User ID=sa;\r\n"
        "\tAccount Name:\t\t-\r\n\tAccount Name:\t\tSYSTEM\r\n\tAccount Name:\t\tNETWORK SERVICE\r\n"
        "\tAccount Name:\t\tUMFD-0\r\n\tAccount Name:\t\tIUSR\r\n\tAccount Name:\t\tDefaultAppPool\r\n"
        "\tWorkstation Name:\t-\r\n\tSource Network Address:\t::1\r\nClient Name: Console\r\n"
        "ComputerName : localhost\r\nPSComputerName : .\r\nMachine: x64\r\nmachine=AMD64\r\n"
        "DisplayName : Print Spooler\r\nDisplayName : Themes\r\n\"DisplayName\": \"Windows Update\"\r\n\r\n"
        "Status   Name               DisplayName\r\n------   ----               -----------\r\n"
        "Running  W3SVC              World Wide Web Publishing Service\r\nStopped  Spooler            Print Spooler\r\n"
        "Running  Themes             Themes\r\nRunning  Netlogon           Netlogon\r\n"
        "\r\n  TCP    [::1]:80               localhost:ms-wbt-server  TIME_WAIT\r\n"
        "  TCP    [::1]:http             [::1]:50000            ESTABLISHED\r\n"
        "Registered Owner:          Windows User\r\nLogon Server:              N/A\r\n"
        "dn: CN=Users,DC=contoso,DC=com\r\nname: Users\r\n\r\n"
        "<Author>Microsoft Corporation</Author><Computer>localhost</Computer>\r\n"
        "Subject: CN=localhost\r\nIssuer: CN=Microsoft Root Certificate Authority 2011, O=Microsoft Corporation\r\n"
        "Subject: CN=*.contoso.com\r\nIssuer: CN=Windows Production PCA, O=Microsoft\r\n"
        "Subject: CN=IIS Express Development Certificate\r\nSubject: CN=WinRM HTTPS\r\nSubject: CN=Exchange\r\n"
        "User: IIS APPPOOL\\DefaultAppPool\r\nUser: IIS APPPOOL\\OmbrionPool\r\nUser: NT SERVICE\\MSSQLSERVER\r\n"
        "\tAccount Name:\t\tMSSQLSERVER\r\nHost: www\r\n"
        "UserName            : NT AUTHORITY\\SYSTEM\r\nUserName            : IIS APPPOOL\\DefaultAppPool\r\n"
        "UserName            : Font Driver Host\\UMFD-0\r\nUserName            : Window Manager\\DWM-1\r\n"
        "Client: Outlook\r\nClient: Microsoft Office/16.0\r\n"
        "\"Name\",\"DisplayName\",\"Status\"\r\n\"Spooler\",\"Print Spooler\",\"Running\"\r\n");
    QTest::newRow("a Windows server's own words in fields") << windowsWords << windowsWords << QStringList() << false;
}

// 8-bit and UTF-16 text, whole and streamed in small pieces, and the entry name, each with an
// obfuscator of its own.
void TestObfuscatorShapes::shapes()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(QStringList, map);
    QFETCH(bool, name);

    Obfuscator bytes(kestrovaNames());
    bytes.setShapeProbe(&m_Fired);
    QCOMPARE(QString::fromUtf8(bytes.obfuscate(text.toUtf8())), expected);
    checkMap(bytes.mapText(), map, text, expected);
    QVERIFY(!bytes.mapText().contains("S3cret")); // a credential never reaches the map

    Obfuscator units(kestrovaNames());
    units.setShapeProbe(&m_Fired);
    QCOMPARE(units.obfuscate(text), expected);
    ++m_ShapesRun;
    QCOMPARE(units.mapText(), bytes.mapText());

    Obfuscator pieces(kestrovaNames());
    QCOMPARE(QString::fromUtf8(streamed(pieces, (filler() + text).toUtf8(), 3)), filler() + expected);
    QCOMPARE(pieces.mapText(), bytes.mapText());
    Obfuscator widePieces(kestrovaNames());
    QCOMPARE(streamed(widePieces, "\xFF\xFE" + utf16le(filler() + text), 5), "\xFF\xFE" + utf16le(filler() + expected));
    QCOMPARE(widePieces.mapText(), bytes.mapText());

    if (name) {
        Obfuscator entry(kestrovaNames());
        const QString prefix = QStringLiteral("log\\");
        QCOMPARE(entry.obfuscate(prefix + text), prefix + expected);
        checkMap(entry.mapText(), map, text, expected);
    }
}

void TestObfuscatorShapes::everyShapeRowFires()
{
    // Only after all rows of shapes(), not after some that a data tag chose.
    const QStringList arguments = QCoreApplication::arguments();
    if (m_ShapesRun == 0 || std::any_of(arguments.begin(), arguments.end(), [](const QString &p_Argument) {
            return p_Argument.startsWith(QLatin1String("shapes:"));
        }))
        QSKIP("needs every row of shapes()");
    QStringList silent;
    for (const Shape::Row &row : Shape::kRows) {
        if (m_Fired.m_Hits[int(row.m_Id)] == 0)
            silent << QLatin1String(row.m_pName);
    }
    QVERIFY2(silent.isEmpty(), qPrintable(QStringLiteral("rows that replaced nothing: ") + silent.join(QStringLiteral(", "))));
}

void TestObfuscatorShapes::internationalisedHostInCodePages_data()
{
    QTest::addColumn<QByteArray>("codec");

    QTest::newRow("Windows-1252") << QByteArray("windows-1252");
    QTest::newRow("UTF-8") << QByteArray("UTF-8");
}

// An IDN label in an 8-bit code page: the label is one word with its letters beyond ASCII, in any case.
void TestObfuscatorShapes::internationalisedHostInCodePages()
{
    QFETCH(QByteArray, codec);

    QTextCodec *const text = QTextCodec::codecForName(codec);
    QVERIFY(text);
    const QString in = QString::fromUtf8("from bücher.ad.kestrova.example to BÜCHER.AD.KESTROVA.EXAMPLE, Müller");
    Obfuscator obfuscator(kestrovaNames());
    QCOMPARE(obfuscator.obfuscate(text->fromUnicode(filler() + in)),
             text->fromUnicode(filler() + QStringLiteral("from host1.obfuscated.invalid to host1.obfuscated.invalid, ")
                               + QString::fromUtf8("Müller")));
}

void TestObfuscatorShapes::utf16InEightBitText_data()
{
    QTest::addColumn<QByteArray>("prefix");

    // Past the first 4 KiB, which tell the entry 8-bit.
    const QByteArray lines = filler().toUtf8();
    QTest::newRow("behind a stray byte") << lines + "\x01";
    QTest::newRow("pasted into an 8-bit line") << lines + "pasted: ";
    QTest::newRow("pasted, at the other alignment") << lines + "pasted:  ";
}

// UTF-16 that the first bytes did not tell: the scanner reads its runs as UTF-16 and writes them
// back so, its own names and every shape, whole and in pieces.
void TestObfuscatorShapes::utf16InEightBitText()
{
    QFETCH(QByteArray, prefix);

    const QString text = QStringLiteral("host WEB-PROD-17 user mkalvani at 172.20.14.7 from \\\\fs01\\share "
                                        "C:\\Users\\jsorensen\\x\r\n");
    const QString expected = QStringLiteral("host host0 user user0 at 100.64.0.7 from \\\\host1\\share "
                                            "C:\\Users\\user1\\x\r\n");
    const QByteArray in = prefix + utf16le(text) + "tail 10.1.2.3\r\n";
    const QByteArray out = prefix + utf16le(expected) + "tail 100.64.1.3\r\n";
    Obfuscator whole(kestrovaNames());
    QCOMPARE(whole.obfuscate(in), out);
    for (const int pieceSize : {1, 3, 7, 4096}) {
        Obfuscator pieces(kestrovaNames());
        QCOMPARE(streamed(pieces, in, pieceSize), out);
        QCOMPARE(pieces.mapText(), whole.mapText());
    }
}

void TestObfuscatorShapes::eightBit_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QStringList>("map");

    // "ö" of the OEM code page 850 is '”' in Windows-1252: between letters it is a letter.
    QTest::newRow("account in an OEM code page")
        << QByteArray("Benutzer KESTROVA\\j\x94nsson angemeldet\r\nkey j ok\r\n")
        << QByteArray("Benutzer obfuscated\\user1 angemeldet\r\nkey j ok\r\n")
        << QStringList{"obfuscated\tKESTROVA", QString::fromUtf8("user1\tjönsson")};
    QTest::newRow("quote after an account in Windows-1252")
        << QByteArray("\x84KESTROVA\\jsorensen\x93 ok\r\n") << QByteArray("\x84obfuscated\\user1\x93 ok\r\n")
        << QStringList{"obfuscated\tKESTROVA", "user1\tjsorensen"};
    QTest::newRow("UTF-16 run in 8-bit text")
        << QByteArray("log start\r\n") + utf16le(" from \\\\fs11\\s KESTROVA\\tmoller\r\n") + "tail\r\n"
        << QByteArray("log start\r\n") + utf16le(" from \\\\host1\\s obfuscated\\user1\r\n") + "tail\r\n"
        << QStringList{"host1\tfs11", "obfuscated\tKESTROVA", "user1\ttmoller"};
    QTest::newRow("zero bytes that are no UTF-16")
        << withZeros("a\0b\0 \\\\fs01\\x\0\0\r\n") << withZeros("a\0b\0 \\\\host1\\x\0\0\r\n")
        << QStringList{"host1\tfs01"};
}

// Whole, and streamed in small pieces behind lines that tell the stream the text is 8-bit.
void TestObfuscatorShapes::eightBit()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, map);

    Obfuscator whole(kestrovaNames());
    QCOMPARE(whole.obfuscate(text), expected);
    const QStringList lines = QString::fromUtf8(whole.mapText()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines, map);
    Obfuscator pieces(kestrovaNames());
    const QByteArray lead = filler().toUtf8();
    QCOMPARE(streamed(pieces, lead + text, 3), lead + expected);
    QCOMPARE(pieces.mapText(), whole.mapText());
    // Learned, the name is gone wherever it stands bare; a single letter is never learned.
    whole.replaceLearnedEverywhere();
    for (const QString &line : map) {
        const QString original = line.section(QLatin1Char('\t'), 1);
        if (original.size() > 1)
            QCOMPARE(QString::fromUtf8(whole.obfuscate(("at " + original + " ok").toUtf8())),
                     "at " + line.section(QLatin1Char('\t'), 0, 0) + " ok");
    }
}

QTEST_APPLESS_MAIN(TestObfuscatorShapes)

#include "tst_obfuscatorshapes.moc"
