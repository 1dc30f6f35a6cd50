#include "ConfigFiles.h"

#include <QTextCodec>
#include <QtTest>

namespace
{
QVector<MaskRule> rulesOf(const QString &p_FileName)
{
    for (const ConfigFile &file : productConfigFiles()) {
        if (file.m_FileName == p_FileName)
            return file.m_Rules;
    }
    return {};
}

const QByteArray kPortalMask = "<password>XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX</password>\n";
const QByteArray kOmbrionMask = "    <sha256key>XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX</sha256key>\n";
const QByteArray kLogonTokenMask = "    <token>XXXXXXXXX</token>\n";
const QByteArray kLogonSecretMask = "    <secretBase32>XXXXXXXXXXXXXXXXXXXXXXXXXX</secretBase32>\n";
const QByteArray kShieldMask = "    <geoipToken>XXXXXXXXX</geoipToken>\n";
const QByteArray kViewerMask = "            <token>"
                               "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"
                               "</token>\n";

QByteArray utf16WithBom(const QString &p_Text)
{
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : p_Text) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}
} // namespace

class TestSecretMasker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void masking_data();
    void masking();
    void latin1FileReadInLocaleCodePage();

private:
    QTextCodec *m_pLocaleCodec = nullptr;
};

void TestSecretMasker::initTestCase()
{
    // Files are read as on a Windows machine with a western code page, whatever this host uses.
    m_pLocaleCodec = QTextCodec::codecForName("windows-1252");
    QVERIFY(m_pLocaleCodec);
    QTextCodec::setCodecForLocale(m_pLocaleCodec);
}

void TestSecretMasker::masking_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("copy");

    // What every copy has always done.
    QTest::newRow("indented value of any length") << "Portal.cfg"
        << QByteArray("<portal>\n        <password>correct horse battery staple</password>\n</portal>\n")
        << "<portal>\n" + kPortalMask + "</portal>\n";
    QTest::newRow("empty element") << "Portal.cfg" << QByteArray("<password></password>\n") << kPortalMask;
    QTest::newRow("bare self-closing element stays") << "Portal.cfg"
        << QByteArray("  <password/>\n  <password />\n") << QByteArray("  <password/>\n  <password />\n");
    QTest::newRow("the whole line goes") << "Portal.cfg"
        << QByteArray("<user>bob</user><password>pw</password><!-- note -->\n") << kPortalMask;
    QTest::newRow("every tagged line") << "Portal.cfg"
        << QByteArray("<password>a</password>\nkeep\n<password>b</password>\n")
        << kPortalMask + "keep\n" + kPortalMask;
    QTest::newRow("token before secret") << "Logon.cfg"
        << QByteArray("<token>t</token><secretBase32>s</secretBase32>\n<secretBase32>JBSWY3DP</secretBase32>\n")
        << kLogonTokenMask + kLogonSecretMask;
    QTest::newRow("viewer token mask") << "Viewer.cfg" << QByteArray("<token>abc</token>\n") << kViewerMask;
    QTest::newRow("key mask") << "Ombrion.cfg" << QByteArray("\t<sha256key>00ff</sha256key>\n") << kOmbrionMask;
    QTest::newRow("geoip token mask") << "Shield.cfg" << QByteArray("<geoipToken>g</geoipToken>\n") << kShieldMask;
    QTest::newRow("tags are case-sensitive") << "Portal.cfg"
        << QByteArray("<Password>x</Password>\n<passwords>y</passwords>\n")
        << QByteArray("<Password>x</Password>\n<passwords>y</passwords>\n");
    QTest::newRow("Relay has no tags") << "Relay.cfg" << QByteArray("<password>x</password>\n")
                                       << QByteArray("<password>x</password>\n");

    // Line ends and encodings.
    QTest::newRow("CRLF becomes LF") << "Portal.cfg" << QByteArray("a\r\n<password>p</password>\r\nb\r\n")
                                     << "a\n" + kPortalMask + "b\n";
    QTest::newRow("last line without terminator") << "Portal.cfg" << QByteArray("a\nb") << QByteArray("a\nb\n");
    QTest::newRow("blank lines stay") << "Portal.cfg" << QByteArray("\n\na\n\n") << QByteArray("\n\na\n\n");
    QTest::newRow("empty file") << "Portal.cfg" << QByteArray() << QByteArray();
    QTest::newRow("only a UTF-8 byte-order mark") << "Portal.cfg" << QByteArray("\xEF\xBB\xBF") << QByteArray();
    QTest::newRow("only a UTF-16 byte-order mark") << "Portal.cfg" << QByteArray("\xFF\xFE") << QByteArray();
    QTest::newRow("UTF-16 with byte-order mark") << "Portal.cfg"
        << utf16WithBom(QStringLiteral("<n>J\u00fcrgen</n>\r\n<password>p\u00e4ss</password>\r\n"))
        << "<n>J\xc3\xbcrgen</n>\n" + kPortalMask;
    QTest::newRow("UTF-8 with byte-order mark") << "Portal.cfg" << QByteArray("\xEF\xBB\xBF<n>\xc3\xa9</n>\n")
                                                << QByteArray("<n>\xc3\xa9</n>\n");
    QTest::newRow("UTF-8 without mark not double-encoded") << "Portal.cfg"
        << QByteArray("<n>Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac</n>\n")
        << QByteArray("<n>Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac</n>\n");

    // Secret elements that the line test alone would let through.
    QTest::newRow("start tag with attributes") << "Portal.cfg"
        << QByteArray("  <password encrypted=\"false\">s3cret</password>\nafter\n") << kPortalMask + "after\n";
    QTest::newRow("value over several lines") << "Portal.cfg"
        << QByteArray("  <password>\n    s3cret\n    more\n  </password>\nafter\n") << kPortalMask + "after\n";
    QTest::newRow("attributes and several lines") << "Viewer.cfg"
        << QByteArray("<token kind=\"jwt\">eyJ\nhbGci\n</token>\n<x/>\n") << kViewerMask + "<x/>\n";
    QTest::newRow("start tag over several lines") << "Portal.cfg"
        << QByteArray("<password\n   encrypted=\"false\">s3cret</password>\nafter\n") << kPortalMask + "after\n";
    QTest::newRow("self-closing with attributes") << "Logon.cfg"
        << QByteArray("<token value=\"abc\"/>\n<secretBase32 v='JBSWY3DP' />\nafter\n")
        << kLogonTokenMask + kLogonSecretMask + "after\n";
    QTest::newRow("self-closing over several lines") << "Viewer.cfg"
        << QByteArray("<token\n  value=\"abc\"\n/>\nafter\n") << kViewerMask + "after\n";
    QTest::newRow("a '>' inside an attribute value") << "Viewer.cfg"
        << QByteArray("<token value=\"a>b\"/>\nafter\n") << kViewerMask + "after\n";
    QTest::newRow("end tag line goes whole") << "Shield.cfg"
        << QByteArray("<geoipToken>\nG1\n</geoipToken><next>kept?</next>\nafter\n") << kShieldMask + "after\n";
    QTest::newRow("two secrets, one running on") << "Logon.cfg"
        << QByteArray("<token>t</token><secretBase32>\nJBSWY3DP\n</secretBase32>\nafter\n")
        << kLogonTokenMask + "after\n";
    QTest::newRow("unterminated element hides the rest") << "Portal.cfg"
        << QByteArray("before\n<password>\nsecret\nmore\n") << "before\n" + kPortalMask;
}

void TestSecretMasker::masking()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, copy);
    QCOMPARE(maskConfigData(input, rulesOf(file)), copy);
}

void TestSecretMasker::latin1FileReadInLocaleCodePage()
{
    // Not valid UTF-8, no byte-order mark: the locale's code page reads it.
    const QByteArray latin1 = "<n>M\xfcller \x80</n>\n<password>p\xe4ss</password>\n";
    QCOMPARE(maskConfigData(latin1, rulesOf(QStringLiteral("Portal.cfg"))),
             QByteArray("<n>M\xc3\xbcller \xe2\x82\xac</n>\n") + kPortalMask);
}

QTEST_GUILESS_MAIN(TestSecretMasker)
#include "tst_secretmasker.moc"
