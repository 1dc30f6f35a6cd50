/*
 * Feeds configuration files, given as raw bytes, to the masking functions and compares the copy,
 * the collected secret values and the reported problems with what each data row expects. Two kinds
 * of mask run through the rows: a file's own rule replaces whole lines by a fixed line, while a
 * secret found in another way has just its value replaced by 16 X. The copy is expected in UTF-8
 * with LF line ends and no byte-order mark, whatever the input was. The tests share the locale
 * codec set once in initTestCase(), which decides how bytes that are not valid UTF-8 are read.
 */
#include "ConfigFiles.h"

#include <QBuffer>
#include <QTextCodec>
#include <QtTest>

namespace
{
// Looks up the rules by exact file name. An unknown name gives an empty list and no failure, so a
// misspelt name in a data row would test masking without any rule.
QVector<MaskRule> rulesOf(const QString &p_FileName)
{
    for (const ConfigFile &file : productConfigFiles()) {
        if (file.m_FileName == p_FileName)
            return file.m_Rules;
    }
    return {};
}

// These masks stand for whole lines and bring their own indentation: a password element indented
// by 8 spaces comes out at the left margin, a viewer token at 12 spaces. Their length is fixed, so
// a copy does not show how long the value was.
const QByteArray kPortalMask = "<password>XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX</password>\n";
const QByteArray kOmbrionMask = "    <sha256key>XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX</sha256key>\n";
const QByteArray kLogonTokenMask = "    <token>XXXXXXXXX</token>\n";
const QByteArray kLogonSecretMask = "    <secretBase32>XXXXXXXXXXXXXXXXXXXXXXXXXX</secretBase32>\n";
const QByteArray kShieldMask = "    <geoipToken>XXXXXXXXX</geoipToken>\n";
const QByteArray kViewerMask = "            <token>"
                               "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"
                               "</token>\n";

// What replaces a value where the rest of its line stays.
const QByteArray kValueMask(16, 'X');

// The mask line of an element that does not end, which the file has no rule for.
QByteArray genericMask(const char *p_Name)
{
    // The name is written as the input spells it: elementWithoutEnd_data passes Password with a
    // capital P, as in its start tag.
    return "<!-- " + QByteArray(p_Name) + ": XXXXXXXXXXXXXXXX -->\n";
}

// Turns a row's text into the bytes of a file. Every name other than UTF-8 and UTF-16LE is written
// as big-endian UTF-16, so a misspelt encoding would not be noticed here.
QByteArray encoded(const QString &p_Text, const QString &p_Encoding, bool p_Bom)
{
    if (p_Encoding == QLatin1String("UTF-8"))
        return (p_Bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + p_Text.toUtf8();
    const bool little = p_Encoding == QLatin1String("UTF-16LE");
    QByteArray bytes;
    // The mark is put in front as the character U+FEFF and takes the same way as the text, so it
    // comes out as FF FE in little-endian and FE FF in big-endian order.
    for (const QChar c : (p_Bom ? QString(QChar(QChar::ByteOrderMark)) : QString()) + p_Text) {
        // The euro sign U+20AC has low byte AC and high byte 20: little-endian writes AC 20,
        // big-endian 20 AC. A character above U+FFFF is two QChars and is written as two units.
        const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
        bytes += little ? low : high;
        bytes += little ? high : low;
    }
    return bytes;
}

// Gives the same bytes as encoded() with UTF-16LE and a mark.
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

// Each pair of slots is one test: Qt Test calls the _data function to fill the table and then the
// slot of the same name once per row. A new row therefore needs no new code, but its columns must
// follow the order of the addColumn calls.
class TestSecretMasker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void masking_data();
    void masking();
    void latin1FileReadInLocaleCodePage();
    void everyFileInEveryEncoding_data();
    void everyFileInEveryEncoding();
    void secretValues_data();
    void secretValues();
    void elementWithoutEnd_data();
    void elementWithoutEnd();
    void handEditedAndMachineWritten_data();
    void handEditedAndMachineWritten();
    void inPieces_data();
    void inPieces();
    void secretLongerThanAPiece_data();
    void secretLongerThanAPiece();

private:
    // Not owned: Qt keeps its codecs itself, so nothing here may delete it.
    QTextCodec *m_pLocaleCodec = nullptr;
};

void TestSecretMasker::initTestCase()
{
    // Files are read as on a Windows machine with a western code page, whatever this host uses.
    m_pLocaleCodec = QTextCodec::codecForName("windows-1252");
    QVERIFY(m_pLocaleCodec);
    // This setting is valid for the whole process. latin1FileReadInLocaleCodePage() depends on it;
    // with a UTF-8 locale its input would be read differently.
    QTextCodec::setCodecForLocale(m_pLocaleCodec);
}

// Rows name the file whose rules apply, the bytes read and the exact copy. masking() runs each row
// twice, as a whole and in small pieces, so an expected copy must not depend on where the input is
// cut.
void TestSecretMasker::masking_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("copy");

    // What every copy has always done.
    QTest::newRow("indented value of any length") << "Portal.cfg"
        << QByteArray("<portal>\n        <password>correct horse battery staple</password>\n</portal>\n")
        << "<portal>\n" + kPortalMask + "</portal>\n";
    // An empty element is masked like a full one, so the copy does not tell that there was no
    // value.
    QTest::newRow("empty element") << "Portal.cfg" << QByteArray("<password></password>\n") << kPortalMask;
    // Without attributes a self-closing element has no place for a value, so it stays as written.
    // The rows further down with an attribute in such an element expect a mask.
    QTest::newRow("bare self-closing element stays") << "Portal.cfg"
        << QByteArray("  <password/>\n  <password />\n") << QByteArray("  <password/>\n  <password />\n");
    // The rule's fixed line would take the user and the note with it. With other content on the
    // line, only the value between the tags is replaced.
    QTest::newRow("other settings on the line stay") << "Portal.cfg"
        << QByteArray("<user>bob</user><password>pw</password><!-- note -->\n")
        << QByteArray("<user>bob</user><password>XXXXXXXXXXXXXXXX</password><!-- note -->\n");
    QTest::newRow("every tagged line") << "Portal.cfg"
        << QByteArray("<password>a</password>\nkeep\n<password>b</password>\n")
        << kPortalMask + "keep\n" + kPortalMask;
    // The first line holds two secrets with a rule each, yet gives a single mask line, the one for
    // the token. The second line holds the other secret alone and gets that secret's mask.
    QTest::newRow("token before secret") << "Logon.cfg"
        << QByteArray("<token>t</token><secretBase32>s</secretBase32>\n<secretBase32>JBSWY3DP</secretBase32>\n")
        << kLogonTokenMask + kLogonSecretMask;
    QTest::newRow("viewer token mask") << "Viewer.cfg" << QByteArray("<token>abc</token>\n") << kViewerMask;
    QTest::newRow("key mask") << "Ombrion.cfg" << QByteArray("\t<sha256key>00ff</sha256key>\n") << kOmbrionMask;
    QTest::newRow("geoip token mask") << "Shield.cfg" << QByteArray("<geoipToken>g</geoipToken>\n") << kShieldMask;
    // The rule's tag is matched with its letter case, so Password gets the value mask instead of
    // the rule's line. The longer name passwords is a different element and keeps its value.
    QTest::newRow("another letter case is masked, a longer name is not") << "Portal.cfg"
        << QByteArray("<Password>x</Password>\n<passwords>y</passwords>\n")
        << "<Password>" + kValueMask + "</Password>\n<passwords>y</passwords>\n";
    QTest::newRow("Relay masks a secret too") << "Relay.cfg" << QByteArray("<password>x</password>\n")
                                              << "<password>" + kValueMask + "</password>\n";

    // Line ends and encodings.
    QTest::newRow("CRLF becomes LF") << "Portal.cfg" << QByteArray("a\r\n<password>p</password>\r\nb\r\n")
                                     << "a\n" + kPortalMask + "b\n";
    // Each line of the copy ends in LF, even if the input's last line had no end; an empty input
    // stays empty and gets none.
    QTest::newRow("last line without terminator") << "Portal.cfg" << QByteArray("a\nb") << QByteArray("a\nb\n");
    QTest::newRow("blank lines stay") << "Portal.cfg" << QByteArray("\n\na\n\n") << QByteArray("\n\na\n\n");
    QTest::newRow("empty file") << "Portal.cfg" << QByteArray() << QByteArray();
    QTest::newRow("only a UTF-8 byte-order mark") << "Portal.cfg" << QByteArray("\xEF\xBB\xBF") << QByteArray();
    QTest::newRow("only a UTF-16 byte-order mark") << "Portal.cfg" << QByteArray("\xFF\xFE") << QByteArray();
    // The letter U+00FC arrives as the unit FC 00 and must leave as the UTF-8 bytes C3 BC.
    QTest::newRow("UTF-16 with byte-order mark") << "Portal.cfg"
        << utf16WithBom(QStringLiteral("<n>J\u00fcrgen</n>\r\n<password>p\u00e4ss</password>\r\n"))
        << "<n>J\xc3\xbcrgen</n>\n" + kPortalMask;
    // Emoji and U+0100 put zero bytes on the other side of the units; the ASCII markup decides.
    QTest::newRow("UTF-16LE without mark, mostly emoji") << "Portal.cfg"
        << encoded(QStringLiteral("<n>") + QString::fromUtf8("\U0001F600").repeated(20)
                       + QStringLiteral("\u0100</n>\r\n<password>p</password>\r\n"),
                   QStringLiteral("UTF-16LE"), false)
        << "<n>" + QByteArray("\xf0\x9f\x98\x80").repeated(20) + "\xc4\x80</n>\n" + kPortalMask;
    // In big-endian order the emoji is D8 3D DE 00. Its zero byte stands second in the unit, where
    // ASCII has it in little-endian text, so counting zero bytes alone could point to the wrong
    // byte order.
    QTest::newRow("UTF-16BE without mark, mostly emoji") << "Portal.cfg"
        << encoded(QStringLiteral("<n>") + QString::fromUtf8("\U0001F600").repeated(20) + QStringLiteral("</n>\r\n<password>p</password>\r\n"),
                   QStringLiteral("UTF-16BE"), false)
        << "<n>" + QByteArray("\xf0\x9f\x98\x80").repeated(20) + "</n>\n" + kPortalMask;
    QTest::newRow("UTF-8 with byte-order mark") << "Portal.cfg" << QByteArray("\xEF\xBB\xBF<n>\xc3\xa9</n>\n")
                                                << QByteArray("<n>\xc3\xa9</n>\n");
    // Read in the locale's code page, the bytes C3 BC would be two characters and come out as C3
    // 83 C2 BC. Valid UTF-8 must be recognised before that.
    QTest::newRow("UTF-8 without mark not double-encoded") << "Portal.cfg"
        << QByteArray("<n>Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac</n>\n")
        << QByteArray("<n>Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac</n>\n");

    // Secret elements that the line test alone would let through.
    QTest::newRow("start tag with attributes") << "Portal.cfg"
        << QByteArray("  <password encrypted=\"false\">s3cret</password>\nafter\n") << kPortalMask + "after\n";
    // Four input lines, from the start tag to the end tag, become one mask line, and the copy goes
    // on with the line after them.
    QTest::newRow("value over several lines") << "Portal.cfg"
        << QByteArray("  <password>\n    s3cret\n    more\n  </password>\nafter\n") << kPortalMask + "after\n";
    QTest::newRow("attributes and several lines") << "Viewer.cfg"
        << QByteArray("<token kind=\"jwt\">eyJ\nhbGci\n</token>\n<x/>\n") << kViewerMask + "<x/>\n";
    QTest::newRow("start tag over several lines") << "Portal.cfg"
        << QByteArray("<password\n   encrypted=\"false\">s3cret</password>\nafter\n") << kPortalMask + "after\n";
    // With attributes, a self-closing element can carry its secret in a value, so both lines are
    // masked, with either kind of quote.
    QTest::newRow("self-closing with attributes") << "Logon.cfg"
        << QByteArray("<token value=\"abc\"/>\n<secretBase32 v='JBSWY3DP' />\nafter\n")
        << kLogonTokenMask + kLogonSecretMask + "after\n";
    QTest::newRow("self-closing over several lines") << "Viewer.cfg"
        << QByteArray("<token\n  value=\"abc\"\n/>\nafter\n") << kViewerMask + "after\n";
    // The tag ends at the slash and bracket after the closing quote. Ending it at the first
    // bracket would leave the rest of the value in the copy.
    QTest::newRow("a '>' inside an attribute value") << "Viewer.cfg"
        << QByteArray("<token value=\"a>b\"/>\nafter\n") << kViewerMask + "after\n";
    // What follows the end tag on its line is kept and starts a line of its own, because the mask
    // already ends in a newline.
    QTest::newRow("text after the end tag stays") << "Shield.cfg"
        << QByteArray("<geoipToken>\nG1\n</geoipToken><next>kept</next>\nafter\n")
        << kShieldMask + "<next>kept</next>\nafter\n";
    // The second secret starts on the token's line and ends two lines later. The single token mask
    // stands for all three lines.
    QTest::newRow("two secrets, one running on") << "Logon.cfg"
        << QByteArray("<token>t</token><secretBase32>\nJBSWY3DP\n</secretBase32>\nafter\n")
        << kLogonTokenMask + "after\n";
    // No end tag and no other markup follows, so nothing shows where the secret stops and the rest
    // of the file is left out. Where markup does follow, elementWithoutEnd_data expects it to
    // stay.
    QTest::newRow("unterminated element hides the rest") << "Portal.cfg"
        << QByteArray("before\n<password>\nsecret\nmore\n") << "before\n" + kPortalMask;

    // UTF-16 without a byte-order mark, in both byte orders.
    QTest::newRow("UTF-16LE without mark") << "Logon.cfg"
        << encoded(QStringLiteral("<logon>\r\n  <token>t0k3n</token>\r\n  <n>J\u00fcrgen</n>\r\n</logon>\r\n"), "UTF-16LE", false)
        << "<logon>\n" + kLogonTokenMask + "  <n>J\xc3\xbcrgen</n>\n</logon>\n";
    QTest::newRow("UTF-16BE without mark") << "Shield.cfg"
        << encoded(QStringLiteral("<shield>\n<geoipToken>g30</geoipToken>\n</shield>\n"), "UTF-16BE", false)
        << "<shield>\n" + kShieldMask + "</shield>\n";

    // An end tag inside a secret over several lines does not end it early.
    QTest::newRow("commented-out old key") << "Ombrion.cfg"
        << QByteArray("<c>\n<sha256key>\n<!-- <sha256key>OLD</sha256key> -->\nNEWKEY\n</sha256key>\n<keep/>\n</c>\n")
        << "<c>\n" + kOmbrionMask + "<keep/>\n</c>\n";
    // The same secret without a root element around it: text after the element means that this is
    // no XML document. Rows marked this way expect the same masking as their well-formed partners,
    // so the result must not depend on a successful parse.
    QTest::newRow("commented-out old key, not well-formed") << "Ombrion.cfg"
        << QByteArray("<sha256key>\n<!-- <sha256key>OLD</sha256key> -->\nNEWKEY\n</sha256key>\nkeep\n")
        << kOmbrionMask + "keep\n";
    // The first end tag is plain text inside the CDATA section. Stopping there would let the
    // second line, with def, into the copy.
    QTest::newRow("CDATA") << "Logon.cfg"
        << QByteArray("<c>\n<token><![CDATA[abc</token>\ndef]]></token>\n<keep/>\n</c>\n")
        << "<c>\n" + kLogonTokenMask + "<keep/>\n</c>\n";
    QTest::newRow("CDATA, not well-formed") << "Logon.cfg"
        << QByteArray("<token><![CDATA[abc</token>\ndef]]></token>\nkeep\n") << kLogonTokenMask + "keep\n";
    // The inner token's end tag closes the inner element only. The refresh value behind it still
    // belongs to the outer token and has to disappear as well.
    QTest::newRow("nested element") << "Logon.cfg"
        << QByteArray("<c>\n<token>\n<type>Bearer</type>\n<token>x</token>\n<refresh>R</refresh>\n</token>\n<keep/>\n</c>\n")
        << "<c>\n" + kLogonTokenMask + "<keep/>\n</c>\n";
    QTest::newRow("nested element, not well-formed") << "Logon.cfg"
        << QByteArray("<token>\n<type>Bearer</type>\n<token>x</token>\n<refresh>R</refresh>\n</token>\nkeep\n")
        << kLogonTokenMask + "keep\n";

    // Namespace prefixes, letter case, attributes, connection strings.
    QTest::newRow("namespace prefixes") << "Portal.cfg"
        << QByteArray("<p xmlns:v=\"urn:v\">\n<v:password>pw1</v:password>\n<cfg:password>pw2</cfg:password>\n</p>\n")
        << "<p xmlns:v=\"urn:v\">\n<v:password>" + kValueMask + "</v:password>\n<cfg:password>" + kValueMask
               + "</cfg:password>\n</p>\n";
    // None of these spellings matches a rule of Logon.cfg exactly, so the tags stay as written and
    // only the values change.
    QTest::newRow("letter case") << "Logon.cfg"
        << QByteArray("<c>\n<PASSWORD>a</PASSWORD>\n<Sha256Key>b</Sha256Key>\n<Token>c</Token>\n</c>\n")
        << "<c>\n<PASSWORD>" + kValueMask + "</PASSWORD>\n<Sha256Key>" + kValueMask + "</Sha256Key>\n<Token>" + kValueMask
               + "</Token>\n</c>\n";
    // The attribute called value does not look secret by itself; the key beside it makes it one.
    // The same element with the key user keeps its value.
    QTest::newRow("a key naming the secret") << "Portal.cfg"
        << QByteArray("<appSettings>\n  <add key=\"password\" value=\"pw\"/>\n  <add key=\"user\" value=\"u\"/>\n</appSettings>\n")
        << "<appSettings>\n  <add key=\"password\" value=\"" + kValueMask + "\"/>\n  <add key=\"user\" value=\"u\"/>\n</appSettings>\n";
    QTest::newRow("a password attribute") << "Portal.cfg"
        << QByteArray("<c>\n<database user=\"sa\" password=\"pw\"/>\n<port>1</port>\n</c>\n")
        << "<c>\n<database user=\"sa\" password=\"" + kValueMask + "\"/>\n<port>1</port>\n</c>\n";
    // Only the password field of the string is replaced. It runs to the next semicolon, or to the
    // closing quote where none follows, so that the server and the user stay readable.
    QTest::newRow("connection string") << "Ombrion.cfg"
        << QByteArray("<c>\n<db>Server=db7;User Id=sa;Password=pw;</db>\n<db2 cs=\"Server=x;Pwd=pw2\"/>\n</c>\n")
        << "<c>\n<db>Server=db7;User Id=sa;Password=" + kValueMask + ";</db>\n<db2 cs=\"Server=x;Pwd=" + kValueMask
               + "\"/>\n</c>\n";
    // The password element is masked here too, although this file's own line mask is meant for
    // sha256key. Such an element gets the value mask, and both kinds appear in one copy.
    QTest::newRow("another file's secret tag") << "Ombrion.cfg"
        << QByteArray("<c>\n<password>p</password>\n<sha256key>k</sha256key>\n</c>\n")
        << "<c>\n<password>" + kValueMask + "</password>\n" + kOmbrionMask + "</c>\n";
    QTest::newRow("token in Shield") << "Shield.cfg" << QByteArray("<c>\n<token>t</token>\n</c>\n")
                                     << "<c>\n<token>" + kValueMask + "</token>\n</c>\n";
    // Both elements are secrets and nothing else is on the line. The rule's mask replaces the
    // line, and the Password element goes with it.
    QTest::newRow("the file's rule wins on a line") << "Logon.cfg"
        << QByteArray("<Password>p</Password><secretBase32>s</secretBase32>\n") << kLogonSecretMask;

    // Lines that once were lost.
    QTest::newRow("a comment that names a tag") << "Portal.cfg"
        << QByteArray("<portal>\n<!-- The <password> element below holds it -->\n<user>u</user>\n<port>1</port>\n</portal>\n")
        << "<portal>\n<!-- The <password>" + kValueMask + " -->\n<user>u</user>\n<port>1</port>\n</portal>\n";
    // A start tag inside a comment has no end tag. The mask reaches to the end of the comment and
    // no further, so the comment still closes and the user and port settings after it survive.
    QTest::newRow("a comment that names a tag, not well-formed") << "Portal.cfg"
        << QByteArray("<!-- The <password> element below holds it -->\n<user>u</user>\n<port>1</port>\n")
        << "<!-- The <password>" + kValueMask + " -->\n<user>u</user>\n<port>1</port>\n";
    // The apostrophe opens no quoted value. Taken for a quote, it would swallow the markup behind
    // it, including the password element.
    QTest::newRow("an apostrophe in a comment") << "Portal.cfg"
        << QByteArray("<!-- can't be empty -->\n<password>p</password>\n<user>u</user>\nkeep\n")
        << "<!-- can't be empty -->\n" + kPortalMask + "<user>u</user>\nkeep\n";
    QTest::newRow("an apostrophe in text") << "Portal.cfg"
        << QByteArray("it's\n<password>p</password>\n<user>u</user>\n") << "it's\n" + kPortalMask + "<user>u</user>\n";
    // The second tag was meant to be an end tag, so the element never ends. Its value is on the
    // line of its start; that line is masked and the next setting stays.
    QTest::newRow("a typo in the end tag") << "Logon.cfg" << QByteArray("<c>\n<token>x<token>\n<k>1</k>\n</c>\n")
                                           << "<c>\n" + kLogonTokenMask + "<k>1</k>\n</c>\n";
    // Here a real end tag does come, two lines later. Everything up to it counts as the secret's
    // content, so the k element is gone from the copy and keep is the first line after the mask.
    QTest::newRow("a typo in the end tag, the element ends later") << "Logon.cfg"
        << QByteArray("<c>\n<token>x</tokn>\n<k/>\n</token>\nkeep\n</c>\n") << "<c>\n" + kLogonTokenMask + "keep\n</c>\n";
    QTest::newRow("text after a secret over several lines") << "Logon.cfg"
        << QByteArray("<c>\n<secretBase32>\nJBSW\n</secretBase32>  <after>a</after>\n</c>\n")
        << "<c>\n" + kLogonSecretMask + "  <after>a</after>\n</c>\n";
    // The rest of the line behind the first secret is examined again and not just copied: it holds
    // a token, which gets a mask line of its own.
    QTest::newRow("a secret after a secret over several lines") << "Logon.cfg"
        << QByteArray("<c>\n<secretBase32>\nJBSW\n</secretBase32><token>t</token>\n</c>\n")
        << "<c>\n" + kLogonSecretMask + kLogonTokenMask + "</c>\n";
    QTest::newRow("CR line ends") << "Portal.cfg" << QByteArray("<portal>\r<password>p</password>\r<user>u</user>\r</portal>\r")
                                  << "<portal>\n" + kPortalMask + "<user>u</user>\n</portal>\n";
    // CR and CR LF each end one line, while LF followed by CR ends two. That is why an empty line
    // stands between c and the mask.
    QTest::newRow("mixed line ends") << "Portal.cfg" << QByteArray("a\rb\r\nc\n\r<password>p</password>")
                                     << "a\nb\nc\n\n" + kPortalMask;
    // A line of over 200000 characters must come through whole. As it holds another setting, only
    // the password's value is replaced.
    QTest::newRow("a long line") << "Portal.cfg"
        << "<c>\n<v>" + QByteArray(200000, 'v') + "</v><password>p</password>\n<k/>\n</c>\n"
        << "<c>\n<v>" + QByteArray(200000, 'v') + "</v><password>" + kValueMask + "</password>\n<k/>\n</c>\n";
}

void TestSecretMasker::masking()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, copy);
    QCOMPARE(maskConfigData(input, rulesOf(file)), copy);
    // Read in small pieces, as a huge file is: the same copy.
    QBuffer buffer(&input);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // The last argument is the size of a piece in characters. With 16, a cut falls inside many
    // elements, as the tag of a password element alone takes 10, so a secret often has its start
    // and its end in different pieces.
    QCOMPARE(maskConfigDevice(buffer, rulesOf(file), nullptr, 16).m_Copy, copy);
}

void TestSecretMasker::latin1FileReadInLocaleCodePage()
{
    // Not valid UTF-8, no byte-order mark: the locale's code page reads it.
    const QByteArray latin1 = "<n>M\xfcller \x80</n>\n<password>p\xe4ss</password>\n";
    // The byte 80 shows which table was used: windows-1252 reads it as the euro sign, in UTF-8 E2
    // 82 AC, while plain Latin-1 would give a control character.
    QCOMPARE(maskConfigData(latin1, rulesOf(QStringLiteral("Portal.cfg"))),
             QByteArray("<n>M\xc3\xbcller \xe2\x82\xac</n>\n") + kPortalMask);
}

// Builds rows from the product's own list, so a file added there is tested without a change here.
// Each file gives six rows: three encodings, with and without a mark.
void TestSecretMasker::everyFileInEveryEncoding_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("copy");
    for (const ConfigFile &file : productConfigFiles()) {
        // Only the first rule of a file is tried. The tag includes its brackets, which is why
        // inserting a slash at position 1 further down turns <password> into </password>.
        const QString tag = file.m_Rules.isEmpty() ? QStringLiteral("<password>") : file.m_Rules.first().m_Tag;
        // A rule's replacement has its own indentation but no line end, so one is added. Without a
        // rule, the two spaces in front of the input's element stay.
        const QByteArray mask = file.m_Rules.isEmpty() ? "  <password>" + kValueMask + "</password>\n"
                                                       : file.m_Rules.first().m_Replacement + '\n';
        const QString text = QStringLiteral("<config>\r\n  <name>M\u00fcller \u20ac</name>\r\n  ") + tag
                             + QStringLiteral("S3cr3t-value") + QString(tag).insert(1, QLatin1Char('/'))
                             + QStringLiteral("\r\n  <port>4711</port>\r\n</config>\r\n");
        const QByteArray copy = "<config>\n  <name>M\xc3\xbcller \xe2\x82\xac</name>\n" + mask + "  <port>4711</port>\n</config>\n";
        for (const char *encoding : {"UTF-8", "UTF-16LE", "UTF-16BE"}) {
            for (const bool bom : {true, false}) {
                QTest::addRow("%s %s %s", qPrintable(file.m_FileName), encoding, bom ? "with mark" : "without mark")
                    << file.m_FileName << encoded(text, QLatin1String(encoding), bom) << copy;
            }
        }
    }
}

void TestSecretMasker::everyFileInEveryEncoding()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, copy);
    const MaskedConfig masked = maskConfig(input, rulesOf(file));
    QCOMPARE(masked.m_Copy, copy);
    QVERIFY(masked.m_HasSecret);
    // The value must be collected exactly once, in readable form, whichever encoding the file had.
    QCOMPARE(masked.m_Values, QStringList{QStringLiteral("S3cr3t-value")});
}

// The lists are compared as a whole, so order and duplicates count: the decoded value comes first,
// then the form written in the file if that differs.
void TestSecretMasker::secretValues_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("values");
    QTest::newRow("element text, plain and as written") << QByteArray("<c><password>ab&amp;cd</password></c>")
                                                       << QStringList{"ab&cd", "ab&amp;cd"};
    // The value is trimmed at both ends and collected as a whole, with its inner line break and
    // indentation, and then line by line without indentation.
    QTest::newRow("every line of a value") << QByteArray("<c><token>\n  line-one\n  line-two\n</token></c>")
                                           << QStringList{"line-one\n  line-two", "line-one", "line-two"};
    QTest::newRow("CDATA") << QByteArray("<c><token><![CDATA[abc</token>]]></token></c>") << QStringList{"abc</token>"};
    QTest::newRow("nested") << QByteArray("<c><token><type>Bearer</type><refresh>R-123</refresh></token></c>")
                            << QStringList{"Bearer", "R-123"};
    // The kind attribute of the same element is not collected, although masking replaces the whole
    // element.
    QTest::newRow("value attribute of a secret element") << QByteArray("<c><token kind=\"jwt\" value=\"v-100\"/></c>")
                                                         << QStringList{"v-100"};
    QTest::newRow("password attribute") << QByteArray("<c><db user=\"sa\" password=\"pq&amp;wx\"/></c>")
                                        << QStringList{"pq&wx", "pq&amp;wx"};
    // The key stands behind the value and has a capital P. Neither the order of the attributes nor
    // the letter case may matter.
    QTest::newRow("key and value") << QByteArray("<c><add value=\"kv-1\" key=\"Password\"/></c>") << QStringList{"kv-1"};
    QTest::newRow("connection string") << QByteArray("<c><db>Server=x;Password=cs 1;Port=1</db></c>")
                                       << QStringList{"cs 1"};
    // The last token has no end tag: its value reaches to the next markup, the y tag, and is
    // collected whole and line by line.
    QTest::newRow("not well-formed") << QByteArray("<token>t-100</token>\n<token value='t-200'/>\n<token>\nt-300\nxy-z<y>")
                                     << QStringList{"t-100", "t-200", "t-300\nxy-z", "t-300", "xy-z"};
    // An empty secret element adds no entry, not even an empty string, and the user's name is no
    // secret.
    QTest::newRow("none") << QByteArray("<c><password/><user>u</user></c>") << QStringList();
}

void TestSecretMasker::secretValues()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, values);
    // The rules of Portal.cfg serve all rows, also those about tokens and connection strings.
    QCOMPARE(maskConfig(input, rulesOf(QStringLiteral("Portal.cfg"))).m_Values, values);
}

// The problem text tells how much was lost. It speaks of the start line alone if nothing but that
// line was masked, and of the lines after it if text lines were left out as well. The hidden part
// ends at the next markup, so the k and c tags survive.
void TestSecretMasker::elementWithoutEnd_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("copy");
    QTest::addColumn<QString>("problem");
    QTest::newRow("value on the line") << QByteArray("<c>\n<password>x<password>\n<k/>\n</c>\n")
        << "<c>\n" + kPortalMask + "<k/>\n</c>\n"
        << "has a <password> element that does not end; only the line of its start was masked!";
    // The plain text on the next line may belong to the value, so it is left out; the k element
    // shows that other content begins.
    QTest::newRow("value on the line and the next ones") << QByteArray("<c>\n<password>x\nmore value\n<k/>\n</c>\n")
        << "<c>\n" + kPortalMask + "<k/>\n</c>\n"
        << "has a <password> element that does not end; the lines after its start were left out!";
    QTest::newRow("value on the next lines") << QByteArray("<c>\n<password>\nvalue\n<k/>\n</c>\n")
        << "<c>\n" + kPortalMask + "<k/>\n</c>\n"
        << "has a <password> element that does not end; the lines after its start were left out!";
    QTest::newRow("nothing after the start tag") << QByteArray("<c>\n  <password>\n</c>\n")
        << "<c>\n" + kPortalMask + "</c>\n"
        << "has a <password> element that does not end; only the line of its start was masked!";
    // The start tag itself is not closed, so there is no element whose value could be replaced. A
    // comment naming it takes its place, and the end tag of c keeps its indentation.
    QTest::newRow("start tag without end") << QByteArray("<c>\n<Password a=\"1\"\nvalue\n  </c>\n")
        << "<c>\n" + genericMask("Password") + "  </c>\n"
        << "has a <Password> element that does not end; the lines after its start were left out!";
}

void TestSecretMasker::elementWithoutEnd()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, copy);
    QFETCH(QString, problem);
    const MaskedConfig masked = maskConfig(input, rulesOf(QStringLiteral("Portal.cfg")));
    QCOMPARE(masked.m_Copy, copy);
    // Exactly one problem is expected per file, so a second report about the same element would
    // fail the test.
    QCOMPARE(masked.m_Problems, QStringList{problem});
}

namespace
{
// The forms of a value a copy must not hold.
bool holdsValue(const QByteArray &p_Copy, const QString &p_Value)
{
    return p_Copy.contains(p_Value.toUtf8()) || p_Copy.contains(encoded(p_Value, QStringLiteral("UTF-16LE"), false))
           || p_Copy.contains(encoded(p_Value, QStringLiteral("UTF-16BE"), false));
}

// Checks that each secret is gone from the copy and was collected, and that each line to keep is
// there. A failed check leaves this function only; Qt Test has recorded the failure, and the
// caller's next checks still run.
void checkCopy(const MaskedConfig &p_Masked, const QStringList &p_Secrets, const QStringList &p_Kept)
{
    for (const QString &secret : p_Secrets) {
        QVERIFY2(!holdsValue(p_Masked.m_Copy, secret), qPrintable(secret + QLatin1String(" in:\n") + QString::fromUtf8(p_Masked.m_Copy)));
        // Further collected values do no harm here. The exact list is the matter of
        // secretValues().
        QVERIFY2(p_Masked.m_Values.contains(secret), qPrintable(secret + QLatin1String(" not collected: ") + p_Masked.m_Values.join(QLatin1String(" | "))));
    }
    // Whole lines are compared, so a kept line with anything added to it or cut from it counts as
    // lost.
    const QList<QByteArray> lines = p_Masked.m_Copy.split('\n');
    for (const QString &kept : p_Kept)
        QVERIFY2(lines.contains(kept.toUtf8()), qPrintable(kept + QLatin1String(" lost from:\n") + QString::fromUtf8(p_Masked.m_Copy)));
}
} // namespace

// What an independent probe of hand-edited and machine-written files found: each secret must be
// masked and collected (decoded), each marked line must stay as it is, in every encoding.
void TestSecretMasker::handEditedAndMachineWritten_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("secrets");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<int>("notLookedFor");

    struct Case
    {
        const char *m_Name;
        const char *m_File;
        QString m_Text;
        // The decoded values. In the hand-edited case &#84; is T and &#x31; is 1, so the
        // reference-laden value has to be collected as Tok-551.
        QStringList m_Secrets;
        QStringList m_Kept;
        // How many values are masked but not collected. In the Shield case these are none and
        // 2026, which makes 2.
        int m_NotLookedFor;
    };
    // The first case mixes the ways of quoting in a connection string: &#x50; is P and completes
    // the key Password, a doubled quote inside quotes stands for one, and {Br;ace}}-6666} means
    // Br;ace}-6666, where the semicolon does not end the field. In the second, the pieces Ab1, Cd2
    // and Ef3 around a CDATA section have to be collected as one value.
    const QVector<Case> cases = {
        {"connection string: reference in the key, entities, quotes and braces", "Relay.cfg",
         QStringLiteral("<relay>\n"
                        "<a cs=\"Server=s1;&#x50;assword=Amp&amp;Cs-5518;Timeout=5\"/>\n"
                        "<db>Server=s2;Password=\"Dq\"\"In-8888\";User Id=u2</db>\n"
                        "<b cs=\"Server=s3;PWD=Lt&lt;In-9999\"/>\n"
                        "<c cs=\"Server=s4;password='Ap&apos;&apos;In-7777'\"/>\n"
                        "<d>Data Source=s5;Pwd={Br;ace}}-6666};Port=1</d>\n"
                        "<e cs='Server=s6;Password=Zx9&amp;Qw7'/>\n"
                        "<KEEP-1/>\n</relay>\n"),
         {"Amp&Cs-5518", "Dq\"In-8888", "Lt<In-9999", "Ap'In-7777", "Br;ace}-6666", "Zx9&Qw7", "Zx9&amp;Qw7"},
         {"<a cs=\"Server=s1;&#x50;assword=XXXXXXXXXXXXXXXX;Timeout=5\"/>",
          "<db>Server=s2;Password=\"XXXXXXXXXXXXXXXX\";User Id=u2</db>", "<d>Data Source=s5;Pwd={XXXXXXXXXXXXXXXX};Port=1</d>",
          "<KEEP-1/>"},
         0},
        {"a value split by a comment or CDATA", "Portal.cfg",
         QStringLiteral("<portal>\n<password>Q7k<!-- -->Zr9</password>\n<c><token>Ab1<![CDATA[Cd2]]>Ef3</token></c>\n<KEEP-2/>\n</portal>\n"),
         {"Q7kZr9", "Ab1Cd2Ef3"}, {"<portal>", "<KEEP-2/>"}, 0},
        {"hand-edited: entities, character references, '>' in a value", "Logon.cfg",
         QStringLiteral("<logon>\n<unclosed>\n<token>Ent&amp;Txt-4321</token>\n<secretBase32>&#84;ok-55&#x31;</secretBase32>\n"
                        "<add key=\"password\" value=\"Gt>In-1234\"/>\n<KEEP-3/>\n</logon>\n"),
         {"Ent&Txt-4321", "Tok-551", "Gt>In-1234"}, {"<unclosed>", "<KEEP-3/>", "    <token>XXXXXXXXX</token>"}, 0},
        {".NET settings and a key naming the secret", "Viewer.cfg",
         QStringLiteral("<settings>\n<setting name=\"Password\" serializeAs=\"String\">\n  <value>Net-Pw-2468</value>\n</setting>\n"
                        "<setting name=\"Token\"><value>Net-Tok-1357</value></setting>\n<value key=\"token\">Vk-Tok-9753</value>\n"
                        "<KEEP-4/>\n</settings>\n"),
         {"Net-Pw-2468", "Net-Tok-1357", "Vk-Tok-9753"},
         {"<setting name=\"Password\" serializeAs=\"String\">", "  <value>XXXXXXXXXXXXXXXX</value>", "<KEEP-4/>"}, 0},
        {"commented-out and CDATA secrets are collected and stay in their comment", "Ombrion.cfg",
         QStringLiteral("<c>\n<!-- <sha256key>OldKey-1357</sha256key> -->\n<![CDATA[<token>Cd-Tok-8642</token>]]>\n"
                        "<!-- <add key=\"password\" value=\"Old-Pw-1111\"/> -->\n<KEEP-5/>\n</c>\n"),
         {"OldKey-1357", "Cd-Tok-8642", "Old-Pw-1111"},
         {"<!-- <sha256key>XXXXXXXXXXXXXXXX</sha256key> -->", "<KEEP-5/>"}, 0},
        {"pwd and passwd as attributes and elements", "Relay.cfg",
         QStringLiteral("<relay>\n<db user=\"sa\" pwd=\"Pd-Pw-1470\" PassWD='Pd-Pw-2581' port=\"4711\"/>\n<c:pwd>Pd-Pw-3692</c:pwd><n>KEEP-9</n>\n</relay>\n"),
         {"Pd-Pw-1470", "Pd-Pw-2581", "Pd-Pw-3692"},
         {"<db user=\"sa\" pwd=\"XXXXXXXXXXXXXXXX\" PassWD='XXXXXXXXXXXXXXXX' port=\"4711\"/>", "<c:pwd>XXXXXXXXXXXXXXXX</c:pwd><n>KEEP-9</n>"}, 0},
        {"a secret parked in a processing instruction stays in it, masked", "Portal.cfg",
         QStringLiteral("<portal>\n<?old <password>Pi-Pw-2580</password> ?>\n<?cfg --> <add key=\"password\" value=\"Pi-Pw-3691\"/>?>\n<KEEP-8/>\n</portal>\n"),
         {"Pi-Pw-2580", "Pi-Pw-3691"},
         {"<?old <password>XXXXXXXXXXXXXXXX</password> ?>", "<?cfg --> <add key=\"password\" value=\"XXXXXXXXXXXXXXXX\"/>?>", "<KEEP-8/>"}, 0},
        {"placeholders and short numbers are masked, not looked for", "Shield.cfg",
         QStringLiteral("<shield>\n<geoipToken>none</geoipToken>\n<c><token>2026</token><proxy>on</proxy></c>\n<KEEP-6/>\n</shield>\n"),
         {}, {"    <geoipToken>XXXXXXXXX</geoipToken>", "<c><token>XXXXXXXXXXXXXXXX</token><proxy>on</proxy></c>", "<KEEP-6/>"},
         2},
        {"a minified file keeps every other setting", "Portal.cfg",
         QStringLiteral("<portal><user>sup-user</user><password>Mini-Pw-1122</password><port>4711</port></portal>\n"),
         {"Mini-Pw-1122"}, {"<portal><user>sup-user</user><password>XXXXXXXXXXXXXXXX</password><port>4711</port></portal>"}, 0},
        {"Relay's connection string keeps the server and the user", "Relay.cfg",
         QStringLiteral("<relay>\n  <database connectionString=\"Server=db7;Database=ops;User Id=svc;Password=Rly-Pw-3344\"/>\n</relay>\n"),
         {"Rly-Pw-3344"}, {"  <database connectionString=\"Server=db7;Database=ops;User Id=svc;Password=XXXXXXXXXXXXXXXX\"/>"}, 0},
        {"a transcoded copy declares its own encoding", "Logon.cfg",
         QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<logon>\n  <token>Decl-Tok-5566</token>\n</logon>\n"),
         {"Decl-Tok-5566"}, {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", "    <token>XXXXXXXXX</token>"}, 0},
    };
    for (const Case &item : cases) {
        for (const char *encoding : {"UTF-8", "UTF-16LE", "UTF-16BE"}) {
            for (const bool bom : {true, false}) {
                // The case text is encoded six ways, but the expectations stay the same. This
                // holds for an encoding declaration too: the case declaring utf-16 must say utf-8
                // in each copy, even if the input's bytes were UTF-8.
                QTest::addRow("%s, %s %s", item.m_Name, encoding, bom ? "with mark" : "without mark")
                    << QString::fromLatin1(item.m_File) << encoded(item.m_Text, QLatin1String(encoding), bom) << item.m_Secrets
                    << item.m_Kept << item.m_NotLookedFor;
            }
        }
    }

    // Zero bytes in a file that is no UTF-16: it stays what it is, and where it could be read
    // either way, what either reading holds is masked.
    const QByteArray utf8 = "<relay>\n<n>J\xc3\xbcrgen</n>\n<upstream password=\"Nul-Pw-7788\"/>\n<KEEP-1/>\n</relay>\n";
    QByteArray oneNul = utf8;
    // The length 3 is needed because of the zero byte. The letter with the zero behind it looks
    // like one little-endian unit, but the file must still be read as UTF-8, which the kept name
    // with its umlaut proves.
    oneNul.insert(utf8.indexOf("<KEEP"), "a\0\n", 3);
    QTest::newRow("one NUL beside an ASCII byte") << "Relay.cfg" << oneNul << QStringList{"Nul-Pw-7788"}
                                                  << QStringList{"<n>J\u00fcrgen</n>", "<KEEP-1/>"} << 0;
    // The added x moves the padding by one byte against the next row, so the two rows together
    // cover both ways in which zero bytes can pair up with the text.
    QTest::newRow("crash padding at an odd offset") << "Relay.cfg" << utf8 + "x" + QByteArray(37, '\0') << QStringList{"Nul-Pw-7788"}
                                                    << QStringList{"<n>J\u00fcrgen</n>", "<KEEP-1/>"} << 0;
    QTest::newRow("crash padding at an even offset") << "Portal.cfg" << utf8 + QByteArray(64, '\0') << QStringList{"Nul-Pw-7788"}
                                                     << QStringList{"<n>J\u00fcrgen</n>", "<KEEP-1/>"} << 0;
    const QString text = QStringLiteral("<portal>\r\n<password>Wide-Pw-9911</password>\r\n<KEEP-2/>\r\n</portal>\r\n");
    // No kept lines are demanded here, just that the secret is masked and collected in spite of
    // the padding.
    QTest::newRow("UTF-16LE padded with NULs") << "Portal.cfg" << encoded(text, "UTF-16LE", false) + QByteArray(400, '\0')
                                               << QStringList{"Wide-Pw-9911"} << QStringList{} << 0;
    // The extra byte makes the length odd, which whole UTF-16 units cannot give, and still the
    // text has to be read. The mask is trimmed because checkCopy() compares lines without their
    // newline.
    QTest::newRow("UTF-16BE with one odd byte") << "Portal.cfg" << encoded(text, "UTF-16BE", false) + "\n"
                                                << QStringList{"Wide-Pw-9911"} << QStringList{kPortalMask.trimmed(), "<KEEP-2/>"} << 0;
    // UTF-16 whose first half holds no ASCII does not read as UTF-16 throughout: read both ways.
    QTest::newRow("UTF-16BE, no ASCII in its first half") << "Portal.cfg"
        << encoded(QString::fromUtf8("\U0001F600").repeated(30) + QStringLiteral("\r\n<password>Emoji-Pw-5678</password>\r\n"), "UTF-16BE", false)
        << QStringList{"Emoji-Pw-5678"} << QStringList{} << 0;
    // Half UTF-8, half UTF-16: neither reading may let the secret through.
    QTest::newRow("UTF-8 then UTF-16LE") << "Portal.cfg"
        << QByteArray("<portal>\n<password>Half-Pw-1212</password>\n") + encoded(QStringLiteral("<token>Half-Tok-3434</token>\n</portal>\n"), "UTF-16LE", false)
        << QStringList{"Half-Pw-1212", "Half-Tok-3434"} << QStringList{} << 0;
    // A byte-order mark in front of text of another encoding (a tool that added a mark to a file
    // it did not read): the mark decides the copy, the text's own reading is masked too.
    const QString marked = QStringLiteral("<portal>\n<password>Mark-Pw-4455</password>\n<KEEP-7/>\n</portal>\n");
    QTest::newRow("UTF-8 mark, then UTF-16LE") << "Portal.cfg" << QByteArray("\xEF\xBB\xBF") + encoded(marked, "UTF-16LE", false)
                                               << QStringList{"Mark-Pw-4455"} << QStringList{} << 0;
    QTest::newRow("UTF-8 mark, then UTF-16BE") << "Portal.cfg" << QByteArray("\xEF\xBB\xBF") + encoded(marked, "UTF-16BE", false)
                                               << QStringList{"Mark-Pw-4455"} << QStringList{} << 0;
    // Following the mark, the bytes 3C 70 of "<p" become the single character U+703C, so this
    // reading shows no markup at all. The secret is found only by reading the text as UTF-8 as
    // well.
    QTest::newRow("UTF-16LE mark, then UTF-8") << "Portal.cfg" << QByteArray("\xFF\xFE") + marked.toUtf8()
                                               << QStringList{"Mark-Pw-4455"} << QStringList{} << 0;
    QTest::newRow("UTF-16BE mark, then UTF-8") << "Portal.cfg" << QByteArray("\xFE\xFF") + marked.toUtf8()
                                               << QStringList{"Mark-Pw-4455"} << QStringList{} << 0;
}

void TestSecretMasker::handEditedAndMachineWritten()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, secrets);
    QFETCH(QStringList, kept);
    QFETCH(int, notLookedFor);
    const MaskedConfig masked = maskConfig(input, rulesOf(file));
    checkCopy(masked, secrets, kept);
    // True also for the case with no values to collect: a placeholder that is masked counts as a
    // secret.
    QVERIFY(masked.m_HasSecret);
    QCOMPARE(masked.m_NotLookedFor, notLookedFor);
}

// A file of any size is read in pieces; a secret that a cut would split stays whole.
void TestSecretMasker::inPieces_data()
{
    QTest::addColumn<int>("window");
    // The smallest piece is shorter than the tag <password>. The largest still cuts the input,
    // whose 300 kept lines of 24 bytes alone make 7200.
    for (const int window : {8, 64, 1000, 4096})
        QTest::addRow("%d characters", window) << window;
}

void TestSecretMasker::inPieces()
{
    QFETCH(int, window);
    QByteArray data = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<c>\r\n";
    QStringList secrets, kept;
    for (int i = 0; i < 300; ++i) {
        // The numbers run from 1000 to 1299 and so have four digits each. No value is the
        // beginning of another, and a hit in the copy belongs to one secret.
        const QString n = QString::number(1000 + i);
        secrets << QStringLiteral("Piece-") + n;
        kept << QStringLiteral("<keep") + n + QStringLiteral(">k</keep") + n + QLatin1Char('>');
        data += kept.last().toUtf8() + "\r\n";
        // Five kinds of secret take turns, 60 of each: element, comment, connection string, CDATA
        // section, and a start tag with line breaks in an attribute. Each spans a line end, so it
        // cannot be handled line by line.
        switch (i % 5) {
        case 0: data += "<password>\r\n   Piece-" + n.toUtf8() + "\r\n</password>\r\n"; break;
        case 1: data += "<!-- <token>Piece-" + n.toUtf8() + "\r\n</token> -->\r\n"; break;
        case 2: data += "<db cs=\"Server=x;\r\nPassword=Piece-" + n.toUtf8() + ";\"/>\r\n"; break;
        case 3: data += "<![CDATA[\r\n<password>Piece-" + n.toUtf8() + "</password>]]>\r\n"; break;
        default: data += "<Token a='\r\n\r\n'>Piece-" + n.toUtf8() + "</Token>\r\n"; break;
        }
    }
    data += "</c>\r\n";
    QBuffer buffer(&data);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const MaskedConfig masked = maskConfigDevice(buffer, rulesOf(QStringLiteral("Portal.cfg")), nullptr, window);
    checkCopy(masked, secrets, kept);
    // The input declares windows-1252, but the copy is UTF-8 and has to say so.
    QVERIFY(masked.m_Copy.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<c>\n"));
    // The size of the pieces must leave no trace: the copy equals the one made in a single call,
    // byte for byte.
    QCOMPARE(masked.m_Copy, maskConfigData(data, rulesOf(QStringLiteral("Portal.cfg"))));
}

// A secret longer than the most a piece may grow to is cut all the same; no line of it is left.
void TestSecretMasker::secretLongerThanAPiece_data()
{
    // The mask column is only the beginning of what follows the first setting in the copy; the
    // lines between it and the file's end are not compared.
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<QByteArray>("mask");
    QTest::newRow("alone on its lines") << QByteArray("  <password>\n") << QByteArray("  </password>\n") << kPortalMask;
    // Token with a capital T has no rule here, so its line stays up to the tag and the value mask
    // follows. No end tag is expected there, because the element was cut before its end was seen.
    QTest::newRow("after another setting") << QByteArray("<user>u</user><Token>\n") << QByteArray("</Token><port>1</port>\n")
                                           << QByteArray("<user>u</user><Token>XXXXXXXXXXXXXXXX");
}

void TestSecretMasker::secretLongerThanAPiece()
{
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, end);
    QFETCH(QByteArray, mask);
    QByteArray data = "<c>\n<keep>k</keep>\n" + start;
    // Each line has 12 characters, from Long-100000 to Long-189999 with its newline, which makes
    // 1080000 in all.
    for (int i = 0; i < 90000; ++i) // over a million characters
        data += "Long-" + QByteArray::number(100000 + i) + "\n";
    data += end + "<kept>k</kept>\n</c>\n";
    QBuffer buffer(&data);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const MaskedConfig masked = maskConfigDevice(buffer, rulesOf(QStringLiteral("Portal.cfg")), nullptr, 64);
    // All the secret's lines share the word Long-, so one search covers the 90000 of them. The
    // message is shortened to keep a failure readable.
    QVERIFY2(!masked.m_Copy.contains("Long-"), masked.m_Copy.left(2000).constData());
    QVERIFY2(masked.m_Copy.startsWith("<c>\n<keep>k</keep>\n" + mask), masked.m_Copy.left(300).constData());
    // Masking has to stop at the end tag even after the cut: the setting behind the secret and the
    // root's end tag must arrive unchanged.
    QVERIFY2(masked.m_Copy.endsWith("<kept>k</kept>\n</c>\n"), masked.m_Copy.right(300).constData());
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSecretMasker)
#include "tst_secretmasker.moc"
