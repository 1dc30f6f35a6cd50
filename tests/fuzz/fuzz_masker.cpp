// Fuzzes the masking of the product's configuration files. The input chooses a file and the
// shape of a configuration document: secret elements in every form the masker handles (attributes
// whose quoted values hold '>', start tags and values over several lines, self-closing elements
// with attributes, elements that follow one another on the end tag's line, names in any letter
// case and with namespace prefixes, CDATA and comments that hold an end tag, elements of the same
// name inside, an element that never ends), secret attributes, keys that name a secret,
// connection-string passwords, comments that name a tag or hold an apostrophe, other elements,
// near misses and free text, values written with entities and character references or split by
// comments and CDATA, connection strings with quoted and braced values, .NET settings, LF, CRLF
// or CR, and the encoding (UTF-16 with and without a byte-order mark, UTF-8 with lines of zero
// bytes and crash padding). A marker is planted wherever a secret's value is, and "keep" lines
// that hold no secret between the elements. The target stops on a piece of the marker in the copy
// (in UTF-8 or UTF-16), and on a keep line missing from it.

#include "ConfigFiles.h"
#include "FuzzInput.h"
#include "SecretMasker.h"

#include <QByteArray>
#include <QString>
#include <QTextCodec>
#include <QVector>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
const QString kMarker = QStringLiteral("S3CR3T-MARKER");

[[noreturn]] void fail(const char *p_What, const QByteArray &p_Input, const QByteArray &p_Copy)
{
    std::fprintf(stderr, "fuzz_masker: %s\n--- file (%d bytes) ---\n%s\n--- copy ---\n%s\n", p_What,
                 int(p_Input.size()), p_Input.toHex(' ').constData(), p_Copy.constData());
    std::abort();
}

enum class Encoding
{
    Utf8,
    Utf8Bom,
    Utf16LeBom,
    Utf16BeBom,
    CodePage, // the locale's 8-bit code page, not valid UTF-8
    Utf16Le,  // without a byte-order mark
    Utf16Be,
    Utf8Zeros // UTF-8 with lines of zero bytes between its lines and zero bytes at its end
};
constexpr int kEncodings = 8;

QByteArray utf16(const QString &p_Text, bool p_Little);

// One line of the document: its text and its line end.
struct Line
{
    QString m_Text;
    QString m_End; // "\n", "\r\n" or "\r"
};

class Document
{
public:
    Document(Input &p_Input, const QVector<MaskRule> &p_Rules, Encoding p_Encoding, int p_LineEnds)
        : m_Input(p_Input), m_Rules(p_Rules), m_Encoding(p_Encoding), m_LineEnds(p_LineEnds)
    {
    }

    void build();
    QByteArray bytes(bool p_FinalLineEnd);
    // The lines that hold no secret and must reach the copy as they are.
    const QStringList &keepLines() const { return m_Keep; }

private:
    QString name(int p_Rule) const { return m_Rules.at(p_Rule).m_Tag.mid(1, m_Rules.at(p_Rule).m_Tag.size() - 2); }
    // A secret name of any file, in a letter case and with a prefix the input chooses.
    QString anySecretName();
    void keepLine();
    void newShape();
    void text(const QString &p_Text) { m_Current.m_Text += p_Text; }
    void endLine();
    void open(int p_Rule);
    void close() { m_Open = -1; }
    void marker()
    {
        text(kMarker);
        m_Planted = true;
    }

    QString freeText(int p_MaxLength, const QString &p_Forbidden);
    void space();
    void fillerLine();
    void otherElement();
    void attribute();
    void secretElement(int p_Depth);
    void unterminatedElement();

    QStringList m_Keep;
    Input &m_Input;
    const QVector<MaskRule> &m_Rules;
    Encoding m_Encoding;
    int m_LineEnds; // 0: LF, 1: CRLF, 2: CR, 3: any, line by line
    QVector<Line> m_Lines;
    Line m_Current;
    int m_Open = -1;
    bool m_Planted = false;
};

void Document::endLine()
{
    static const char *const ends[] = {"\n", "\r\n", "\r"};
    m_Current.m_End = QLatin1String(ends[m_LineEnds < 3 ? m_LineEnds : m_Input.pick(3)]);
    m_Lines.append(m_Current);
    m_Current = Line();
}

void Document::open(int p_Rule)
{
    m_Open = p_Rule;
}

// Text without line ends, '<' or '-' (so that it can never spell a tag or the marker), nor
// anything in p_Forbidden; non-ASCII characters that the file's encoding can hold.
QString Document::freeText(int p_MaxLength, const QString &p_Forbidden)
{
    static const QString wide[] = {QStringLiteral("\u00e9"),       QStringLiteral("\u00fc"),
                                   QStringLiteral("\u00df"),       QStringLiteral("\u20ac"),
                                   QStringLiteral("\u00a0"),       QStringLiteral("\u65e5\u672c"),
                                   QString::fromUtf8("\U0001F600"), QStringLiteral("\u2028")};
    const int wideCount = m_Encoding == Encoding::CodePage ? 5 : 8;
    const int length = m_Input.pick(p_MaxLength + 1);
    QString result;
    for (int i = 0; i < length; ++i) {
        const unsigned b = m_Input.byte();
        if (b >= 0xF0) {
            result += wide[(b - 0xF0) % unsigned(wideCount)];
            continue;
        }
        QChar c = b == 0xEF ? QLatin1Char('\t') : QChar(char16_t(0x20 + b % 95));
        if (c == QLatin1Char('<') || c == QLatin1Char('-') || p_Forbidden.contains(c))
            c = QLatin1Char('x');
        result += c;
    }
    return result;
}

void Document::space()
{
    static const char *const spaces[] = {" ", "  ", "\t", " \t "};
    text(QLatin1String(spaces[m_Input.pick(4)]));
}

void Document::fillerLine()
{
    if (m_Input.flag())
        space();
    text(freeText(40, QString()));
    endLine();
}

// Elements that are no secret: near misses of the secret names, bare self-closing secret
// elements (which hold nothing), comments and the XML declaration.
void Document::otherElement()
{
    static const char *const names[] = {"Password",   "passwords",     "password_old", "Token",
                                        "tokens",     "x:token",       "secretBase",   "secretBase32x",
                                        "sha256",     "sha256keys",    "geoip",        "geoipTokens",
                                        "user",       "portal"};
    switch (m_Input.pick(5)) {
    case 0:
    case 1: {
        const QString element = QLatin1String(names[m_Input.pick(14)]);
        text(QLatin1Char('<') + element);
        if (m_Input.flag())
            text(QStringLiteral(" kind=\"") + freeText(8, QStringLiteral("\"")) + QLatin1Char('"'));
        text(QLatin1Char('>') + freeText(12, QString()) + QStringLiteral("</") + element + QLatin1Char('>'));
        break;
    }
    case 2:
        text(QLatin1Char('<') + name(m_Input.pick(m_Rules.size())) + (m_Input.flag() ? QStringLiteral(" />")
                                                                                     : QStringLiteral("/>")));
        break;
    case 3:
        text(QStringLiteral("<!-- ") + freeText(16, QString()) + QStringLiteral(" -->"));
        break;
    default:
        text(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
        break;
    }
}

// name="value" or name='value'; the value may hold '>', the other quote, the marker and line
// ends.
void Document::attribute()
{
    static const char *const names[] = {"value", "encrypted", "kind", "alg", "x:id"};
    const QChar quote = m_Input.flag() ? QLatin1Char('"') : QLatin1Char('\'');
    text(QLatin1String(names[m_Input.pick(5)]) + QLatin1Char('=') + quote);
    const int parts = m_Input.pick(4);
    for (int i = 0; i < parts; ++i) {
        switch (m_Input.pick(5)) {
        case 0: marker(); break;
        case 1: text(QStringLiteral(">")); break;
        case 2: text(quote == QLatin1Char('"') ? QStringLiteral("'") : QStringLiteral("\"")); break;
        case 3: endLine(); break;
        default: text(freeText(10, quote)); break;
        }
    }
    text(quote);
}

// A secret element of one of the rules in any of its forms, with text or other elements before
// it on its first line and after it on its last.
void Document::secretElement(int p_Depth)
{
    const int rule = m_Input.pick(m_Rules.size());
    const QString element = name(rule);
    open(rule);
    text(QLatin1Char('<') + element);

    // The start tag: attributes, each after blanks or a line end.
    const bool selfClosing = m_Input.pick(4) == 0;
    int attributes = m_Input.pick(4);
    if (selfClosing && attributes == 0)
        attributes = 1; // a bare self-closing element is no secret
    for (int i = 0; i < attributes; ++i) {
        if (m_Input.pick(4) == 0)
            endLine();
        space();
        attribute();
    }
    switch (m_Input.pick(4)) {
    case 0: space(); break;
    case 1: endLine(); break;
    default: break;
    }
    if (selfClosing) {
        text(QStringLiteral("/>"));
        close();
    } else {
        text(QStringLiteral(">"));
        // The value, on the start tag's line and on lines of its own.
        const int lines = m_Input.pick(4);
        for (int i = 0; i <= lines; ++i) {
            if (i > 0)
                endLine();
            text(freeText(12, QString()));
            if (m_Input.pick(3) != 0)
                marker();
            text(freeText(12, QString()));
        }
        text(QStringLiteral("</") + element);
        close();
        switch (m_Input.pick(4)) {
        case 0: space(); break;
        case 1: endLine(); break;
        default: break;
        }
        text(QStringLiteral(">"));
    }

    switch (m_Input.pick(4)) {
    case 0: text(freeText(12, QString())); break;
    case 1: otherElement(); break;
    case 2:
        if (p_Depth < 3)
            secretElement(p_Depth + 1);
        break;
    default: break;
    }
}

// A secret element whose end never comes: it and everything after it are left out, so the rest
// of the file holds markers too.
void Document::unterminatedElement()
{
    const int rule = m_Input.pick(m_Rules.size());
    open(rule);
    text(QLatin1Char('<') + name(rule));
    if (m_Input.flag()) {
        space();
        attribute();
    }
    // The start tag ends, or goes on over the following lines.
    switch (m_Input.pick(3)) {
    case 0: text(QStringLiteral(">")); break;
    case 1: space(); break;
    default: endLine(); break;
    }
    // Without '<', '>', '/' or quotes the text cannot end the start tag or the element.
    const QString forbidden = QStringLiteral(">/\"'");
    const int lines = 1 + m_Input.pick(4);
    for (int i = 0; i < lines; ++i) {
        text(freeText(12, forbidden));
        marker();
        text(freeText(12, forbidden));
        endLine();
    }
}

QString Document::anySecretName()
{
    static const char *const names[] = {"password", "sha256key", "token", "secretBase32", "geoipToken"};
    QString result = QLatin1String(names[m_Input.pick(5)]);
    const unsigned cases = m_Input.byte();
    for (int i = 0; i < result.size(); ++i) {
        if (cases & (1u << (i % 8)))
            result[i] = result.at(i).toUpper();
    }
    switch (m_Input.pick(4)) {
    case 0: return QStringLiteral("cfg:") + result;
    case 1: return QStringLiteral("v:") + result;
    default: return result;
    }
}

// A line of its own that holds no secret; the copy must hold it as it is.
void Document::keepLine()
{
    if (!m_Current.m_Text.isEmpty())
        endLine();
    const QString line = QStringLiteral("<keep%1>kept</keep%1>").arg(m_Keep.size());
    m_Keep << line;
    text(line);
    endLine();
}

// The shapes that once let a secret through or lost the lines after them.
void Document::newShape()
{
    const QString element = anySecretName();
    const QString open = QLatin1Char('<') + element + QLatin1Char('>');
    const QString close = QStringLiteral("</") + element + QLatin1Char('>');
    switch (m_Input.pick(15)) {
    case 9: { // the value written with references and entities
        static const char *const forms[] = {"&#83;3CR3T-MARKER", "S3CR3T&#x2D;MARKER", "S3CR3T&amp;-MARKER",
                                            "&#x53;&#x33;CR3T-MARKER"};
        text(open + QLatin1String(forms[m_Input.pick(4)]) + close);
        m_Planted = true;
        break;
    }
    case 10: // a value split by a comment or CDATA
        text(open + (m_Input.flag() ? QStringLiteral("S3CR3T<!-- x -->-MARKER") : QStringLiteral("S3CR3T<![CDATA[-MARKER]]>"))
             + close);
        m_Planted = true;
        break;
    case 11: { // connection strings with quoted and braced values, in an attribute or in text
        static const char *const values[] = {"&quot;S3CR3T;MARKER&quot;", "'S3CR3T''MARKER'", "{S3CR3T;}}MARKER}",
                                             "S3CR3T&amp;MARKER", "&#x27;S3CR3T;MARKER&#x27;"};
        const QString value = QLatin1String(values[m_Input.pick(5)]);
        const QString key = m_Input.flag() ? QStringLiteral("&#x50;assword") : QStringLiteral("PWD");
        if (m_Input.flag())
            text(QStringLiteral("<add name=\"db\" connectionString=\"Server=db7;") + key + QLatin1Char('=') + value
                 + QStringLiteral(";Timeout=5\"/>"));
        else
            text(QStringLiteral("<db>Data Source=db7;") + key + QLatin1Char('=') + value + QStringLiteral("</db>"));
        m_Planted = true;
        break;
    }
    case 12: // a .NET setting, its value on a line of its own
        text(QStringLiteral("<setting name=\"") + element + QStringLiteral("\" serializeAs=\"String\">"));
        endLine();
        text(QStringLiteral("  <value>"));
        marker();
        text(QStringLiteral("</value>"));
        endLine();
        text(QStringLiteral("</setting>"));
        break;
    case 13: // a commented-out old key on a line of its own
        text(QStringLiteral("<!-- ") + open);
        marker();
        text(close + QStringLiteral(" -->"));
        break;
    case 14: // a minified line of settings around the secret
        text(QStringLiteral("<c><user>u</user>") + open);
        marker();
        text(close + QStringLiteral("<port>1</port></c>"));
        break;
    case 0: // a commented-out old value with its end tag, then the value
        text(open);
        endLine();
        text(QStringLiteral("<!-- ") + open + QStringLiteral("old") + close + QStringLiteral(" -->"));
        endLine();
        marker();
        endLine();
        text(close);
        break;
    case 1: // CDATA that holds the end tag
        text(open + QStringLiteral("<![CDATA[abc") + close);
        endLine();
        marker();
        text(QStringLiteral("]]>") + close);
        break;
    case 2: // the same element inside
        text(open);
        endLine();
        text(QStringLiteral("<type>Bearer</type>"));
        endLine();
        text(open);
        marker();
        text(close);
        endLine();
        text(QStringLiteral("<refresh>"));
        marker();
        text(QStringLiteral("</refresh>"));
        endLine();
        text(close);
        break;
    case 3: // a secret attribute
        text(QStringLiteral("<database user=\"sa\" ") + element + QStringLiteral("=\""));
        marker();
        text(QStringLiteral("\"/>"));
        break;
    case 4: // a key that names the secret
        text(QStringLiteral("<add key=\"") + element + QStringLiteral("\" value=\""));
        marker();
        text(QStringLiteral("\"/>"));
        break;
    case 5: // a connection string
        text(QStringLiteral("<db>Server=db7;User Id=sa;") + (m_Input.flag() ? QStringLiteral("Password=") : QStringLiteral("pwd = ")));
        marker();
        text(QStringLiteral(";Timeout=5</db>"));
        break;
    case 6: // a comment that names a tag, with an apostrophe
        text(QStringLiteral("<!-- The ") + open + QStringLiteral(" element can't be empty -->"));
        break;
    case 7: // text after the end of a secret over several lines
        text(open);
        endLine();
        marker();
        endLine();
        text(close + QStringLiteral("  <after>a</after>"));
        break;
    default: // a typo in the end tag
        text(open);
        marker();
        text(open);
        break;
    }
}

void Document::build()
{
    if (m_Encoding == Encoding::CodePage) {
        // A byte that starts no UTF-8 sequence, so that the file is read in the code page.
        text(QStringLiteral("M\u00fcller"));
        endLine();
    }
    while (!m_Input.atEnd() && m_Lines.size() < 80) {
        const int kind = m_Input.pick(12);
        if (kind < 2) {
            fillerLine();
            continue;
        }
        if (kind == 9 || kind == 10) {
            keepLine();
            continue;
        }
        if (kind == 11) {
            if (m_Input.flag())
                space();
            newShape();
            endLine();
            continue;
        }
        if (m_Input.flag())
            space();
        if (kind == 8) {
            unterminatedElement();
            return;
        }
        if (kind == 2) {
            otherElement();
        } else {
            if (m_Input.pick(3) == 0) {
                if (m_Input.flag())
                    otherElement();
                else
                    text(freeText(12, QString()));
            }
            secretElement(0);
        }
        endLine();
    }
}

QByteArray Document::bytes(bool p_FinalLineEnd)
{
    if (!p_FinalLineEnd && !m_Lines.isEmpty()) {
        m_Lines.last().m_End.clear();
        if (m_Lines.last().m_Text.isEmpty())
            m_Lines.removeLast(); // an empty last line without its end is no line
    }
    QString whole;
    for (const Line &line : qAsConst(m_Lines))
        whole += line.m_Text + line.m_End;

    switch (m_Encoding) {
    case Encoding::Utf8: return whole.toUtf8();
    case Encoding::Utf8Bom: return QByteArray("\xEF\xBB\xBF") + whole.toUtf8();
    case Encoding::Utf16LeBom:
    case Encoding::Utf16BeBom: {
        const bool little = m_Encoding == Encoding::Utf16LeBom;
        QByteArray result;
        for (const QChar c : QChar(QChar::ByteOrderMark) + whole) {
            const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
            result += little ? low : high;
            result += little ? high : low;
        }
        return result;
    }
    case Encoding::CodePage: return QTextCodec::codecForLocale()->fromUnicode(whole);
    case Encoding::Utf16Le: return utf16(whole, true);
    case Encoding::Utf16Be: return utf16(whole, false);
    case Encoding::Utf8Zeros: {
        // Lines of zero bytes where the input says, and crash padding at the end.
        QByteArray result;
        for (const Line &line : qAsConst(m_Lines)) {
            result += (line.m_Text + line.m_End).toUtf8();
            if (!line.m_End.isEmpty() && m_Input.pick(4) == 0)
                result += QByteArray(1 + m_Input.pick(3), '\0') + line.m_End.toUtf8();
        }
        return result + QByteArray(m_Input.pick(64), '\0');
    }
    }
    return QByteArray();
}

QByteArray utf16(const QString &p_Text, bool p_Little)
{
    QByteArray result;
    for (const QChar c : p_Text) {
        const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
        result += p_Little ? low : high;
        result += p_Little ? high : low;
    }
    return result;
}

// The files whose copies are masked.
QVector<QVector<MaskRule>> maskedFiles()
{
    QVector<QVector<MaskRule>> result;
    for (const ConfigFile &file : productConfigFiles()) {
        if (!file.m_Rules.isEmpty())
            result.append(file.m_Rules);
    }
    return result;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Files without a byte-order mark that are not UTF-8 are read as on a western Windows.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("windows-1252"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_Data, size_t p_Size)
{
    static const QVector<QVector<MaskRule>> files = maskedFiles();
    static const QVector<MaskRule> mostRules = *std::max_element(
        files.cbegin(), files.cend(), [](const auto &p_A, const auto &p_B) { return p_A.size() < p_B.size(); });
    // Pieces of the marker that every form of it holds: as written, decoded and split.
    static const QByteArray markers[] = {QByteArrayLiteral("CR3T"), utf16(QStringLiteral("CR3T"), true),
                                         utf16(QStringLiteral("CR3T"), false), QByteArrayLiteral("MARKER"),
                                         utf16(QStringLiteral("MARKER"), true), utf16(QStringLiteral("MARKER"), false)};

    // Any bytes at all, read as a configuration file: nothing may go wrong.
    const QByteArray raw(reinterpret_cast<const char *>(p_Data), int(p_Size));
    maskConfig(raw, mostRules);

    Input input(p_Data, p_Size);
    const QVector<MaskRule> &rules = files.at(input.pick(files.size()));
    const Encoding encoding = Encoding(input.pick(kEncodings));
    const int lineEnds = input.pick(4);
    const bool finalLineEnd = input.pick(4) != 0;
    Document document(input, rules, encoding, lineEnds);
    document.build();
    const QByteArray file = document.bytes(finalLineEnd);

    const QByteArray copy = maskConfig(file, rules).m_Copy;
    // OMBRION_FUZZ_VERBOSE=1 shows each file and its copy, for looking at a reproducer.
    static const bool verbose = qEnvironmentVariableIntValue("OMBRION_FUZZ_VERBOSE") != 0;
    if (verbose)
        std::fprintf(stderr, "--- file ---\n%s\n--- copy ---\n%s\n", file.constData(), copy.constData());
    for (const QByteArray &marker : markers) {
        if (copy.contains(marker))
            fail("a secret is in the copy", file, copy);
    }
    const QList<QByteArray> copyLines = copy.split('\n');
    for (const QString &keep : document.keepLines()) {
        if (!copyLines.contains(keep.toUtf8()))
            fail(qPrintable(QStringLiteral("the line %1 is lost").arg(keep)), file, copy);
    }
    return 0;
}
