/*
 * Decodes pieces of a configuration text and finds connection-string passwords in them, while
 * keeping track of where each decoded character stands in the file. decodeText turns a range into
 * pieces of plain text with a position table, and findConnectionSecrets searches one such piece
 * and uses the table to turn its matches into file spans. The values go through addSecretValue,
 * which sorts them into the lists of the shared SecretFindings and drops repeats. The name tests
 * decide on a tag or key name alone and touch no findings.
 */
#include "SecretSpans.h"

#include "SecretScrubber.h"

#include <QRegularExpression>

namespace
{
// The character an entity or character reference at p_At stands for, and where it ends; false
// for a '&' that begins none.
bool readReference(const QString &p_Text, int p_At, int p_End, QString &p_Chars, int &p_After)
{
    // The semicolon must lie inside the range and at most 12 characters after the '&', so a stray
    // '&' in running text is not paired with a distant ';'.
    const int semicolon = p_Text.indexOf(QLatin1Char(';'), p_At + 1);
    if (semicolon < 0 || semicolon >= p_End || semicolon - p_At > 12)
        return false;
    const QStringRef name = p_Text.midRef(p_At + 1, semicolon - p_At - 1);
    static const struct
    {
        const char *m_Name;
        char m_Char;
    } named[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto &entity : named) {
        if (name == QLatin1String(entity.m_Name)) {
            p_Chars = QChar(QLatin1Char(entity.m_Char));
            p_After = semicolon + 1;
            return true;
        }
    }
    if (!name.startsWith(QLatin1Char('#')) || name.size() < 2)
        return false;
    bool ok = false;
    const uint code = name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X') ? name.mid(2).toUInt(&ok, 16)
                                                                                        : name.mid(1).toUInt(&ok, 10);
    // Zero, the surrogate halves and numbers above 0x10FFFF are no characters; the reference then
    // stays in the text as it is written.
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    p_Chars = QString::fromUcs4(&code, 1);
    p_After = semicolon + 1;
    return true;
}

// Keeps m_From in step with m_Text, one position per UTF-16 unit: a reference above 0xFFFF gives
// two units, both placed at its '&'.
void append(DecodedText &p_Decoded, const QString &p_Chars, int p_From)
{
    p_Decoded.m_Text += p_Chars;
    for (int i = 0; i < p_Chars.size(); ++i)
        p_Decoded.m_From.append(p_From);
}

// The extra position makes m_From one longer than m_Text, so that an end index equal to the text's
// size can be looked up too. The piece is emptied for the next one.
void finishPiece(QVector<DecodedText> &p_Pieces, DecodedText &p_Piece, int p_End)
{
    p_Piece.m_From.append(p_End);
    p_Pieces.append(p_Piece);
    p_Piece = DecodedText();
}

// The value of a connection string's key from p_At on: quoted (a doubled quote stands for one),
// in braces (a doubled '}' stands for one), or up to the next ';'. Returns where the value's
// characters begin and end in p_Text and its unescaped text.
QString connectionValue(const QString &p_Text, int p_At, int &p_Start, int &p_End)
{
    const int size = p_Text.size();
    QString value;
    if (p_At < size && (p_Text.at(p_At) == QLatin1Char('"') || p_Text.at(p_At) == QLatin1Char('\'')
                        || p_Text.at(p_At) == QLatin1Char('{'))) {
        const QChar open = p_Text.at(p_At);
        const QChar close = open == QLatin1Char('{') ? QLatin1Char('}') : open;
        p_Start = p_At + 1;
        int i = p_Start;
        for (; i < size; ++i) {
            const QChar c = p_Text.at(i);
            if (c == close) {
                // In "a""b" the value becomes a"b, while p_Start to p_End still covers the four
                // characters a""b.
                if (i + 1 < size && p_Text.at(i + 1) == close) {
                    value += c;
                    ++i;
                    continue;
                }
                break;
            }
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                break; // a quote that never closes: the value ends with its line
            value += c;
        }
        p_End = i;
        return value;
    }
    p_Start = p_At;
    int i = p_At;
    while (i < size && p_Text.at(i) != QLatin1Char(';') && p_Text.at(i) != QLatin1Char('\n')
           && p_Text.at(i) != QLatin1Char('\r'))
        ++i;
    // Blanks before the ';' are not part of an unquoted value: "abc ;" gives abc.
    while (i > p_Start && p_Text.at(i - 1).isSpace())
        --i;
    p_End = i;
    return p_Text.mid(p_Start, p_End - p_Start);
}
} // namespace

namespace
{
// The name without a namespace prefix, compared in any letter case; called for every tag.
bool isOneOf(const QString &p_QualifiedName, std::initializer_list<const char *> p_Names)
{
    const int colon = p_QualifiedName.indexOf(QLatin1Char(':'));
    const QStringRef local = p_QualifiedName.midRef(colon + 1);
    // The bounds are the lengths of the shortest and longest listed names, pwd and secretbase32; a
    // name outside them needs the bounds changed too. A name beginning with ':' is refused.
    if (colon == 0 || local.size() < 3 || local.size() > 12)
        return false;
    for (const char *name : p_Names) {
        if (local.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
} // namespace

// pwd and passwd too: <db user="sa" pwd="..."/> holds the same secret as a key that names it.
bool isSecretName(const QString &p_QualifiedName)
{
    return isOneOf(p_QualifiedName, {"password", "sha256key", "token", "secretbase32", "geoiptoken", "pwd", "passwd"});
}

bool isSecretKey(const QString &p_QualifiedName)
{
    return isSecretName(p_QualifiedName);
}

void addSecretValue(SecretFindings &p_Findings, const QString &p_Value)
{
    if (p_Findings.m_SpansOnly)
        return;
    const QString value = p_Value.trimmed();
    if (value.isEmpty())
        return;
    if (p_Findings.m_Known.contains(value))
        return;
    // Recorded before it is sorted, so a value enters just one of the two lists, and only once.
    p_Findings.m_Known.insert(value);
    (SecretScrubber::isWorthLookingFor(value) ? p_Findings.m_Values : p_Findings.m_Skipped) << value;
    static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]+"));
    if (!value.contains(lineEnds))
        return;
    // The parts hold no line ends, so the recursion stops one level down; blank parts are dropped
    // by the check for empty values.
    for (const QString &line : value.split(lineEnds))
        addSecretValue(p_Findings, line);
}

// For "a&lt;b" at position 10 the text is "a<b" and m_From is 10, 11, 15 and 16 for the end. There
// is at least one piece, which may be empty.
QVector<DecodedText> decodeText(const QString &p_Text, int p_Start, int p_End, bool p_Markup)
{
    QVector<DecodedText> pieces;
    DecodedText piece;
    int i = p_Start;
    while (i < p_End) {
        const QChar c = p_Text.at(i);
        if (p_Markup && c == QLatin1Char('<')) {
            const QStringRef rest = p_Text.midRef(i, p_End - i);
            if (rest.startsWith(QLatin1String("<!--"))) {
                const int close = p_Text.indexOf(QLatin1String("-->"), i + 4);
                // A comment not closed within the range hides the rest of it.
                i = close < 0 || close + 3 > p_End ? p_End : close + 3;
                continue;
            }
            if (rest.startsWith(QLatin1String("<![CDATA["))) {
                const int close = p_Text.indexOf(QLatin1String("]]>"), i + 9);
                const int end = close < 0 || close > p_End ? p_End : close;
                // Copied without decoding: "&lt;" in a CDATA section stays four characters.
                for (int k = i + 9; k < end; ++k)
                    append(piece, p_Text.at(k), k);
                i = end == p_End ? p_End : end + 3;
                continue;
            }
            // Other markup ends the piece.
            finishPiece(pieces, piece, i);
            const int close = p_Text.indexOf(QLatin1Char('>'), i + 1);
            i = close < 0 || close >= p_End ? p_End : close + 1;
            continue;
        }
        QString chars;
        int after = i + 1;
        if (c == QLatin1Char('&') && readReference(p_Text, i, p_End, chars, after)) {
            append(piece, chars, i);
            i = after;
            continue;
        }
        // Also takes a '&' that begins no reference and, without p_Markup, a '<'.
        append(piece, c, i);
        ++i;
    }
    finishPiece(pieces, piece, p_End);
    return pieces;
}

void findConnectionSecrets(const QString &p_File, const DecodedText &p_Text, bool p_InComment, SecretFindings &p_Findings)
{
    // The lookbehind refuses a key that is the tail of a longer name: "MyPassword=" and "old-pwd="
    // do not match, "User Password=" does.
    static const QRegularExpression key(QStringLiteral("(?<![\\w.-])(password|pwd)\\s*=\\s*"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QString &text = p_Text.m_Text;
    if (!text.contains(QLatin1Char('=')))
        return;
    QRegularExpressionMatchIterator it = key.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        int start = 0, end = 0;
        const QString value = connectionValue(text, match.capturedEnd(), start, end);
        SecretSpan span;
        // Matches are indexes into the decoded text; m_From turns them into file positions, which
        // differ as soon as a reference or comment comes before them.
        span.m_Start = p_Text.m_From.at(match.capturedStart());
        span.m_ValueStart = p_Text.m_From.at(start);
        span.m_ValueEnd = p_Text.m_From.at(end);
        span.m_End = qMax(span.m_ValueEnd, span.m_Start + 1);
        span.m_Name = match.captured(1);
        span.m_InComment = p_InComment;
        p_Findings.m_Spans.append(span);
        addSecretValue(p_Findings, value);
        // The file may write the value differently, as a&amp;b for a&b, and both forms are
        // gathered; where they are equal the second call changes nothing.
        addSecretValue(p_Findings, p_File.mid(span.m_ValueStart, span.m_ValueEnd - span.m_ValueStart));
    }
}
