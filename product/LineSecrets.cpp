#include "SecretSpans.h"

#include <QRegularExpression>

namespace
{
struct Attribute
{
    QString m_Name;
    int m_Start = 0;      // its name's first character
    int m_ValueStart = 0; // inside the quotes
    int m_ValueEnd = 0;
    int m_End = 0; // after the closing quote
    bool m_HasValue = false;
};

struct Tag
{
    QString m_Name;
    bool m_IsEnd = false;
    bool m_SelfClosing = false;
    bool m_Open = false; // runs to the end of the text
    QVector<Attribute> m_Attributes;
    int m_End = -1; // just after its '>'; -1 when it never ends
};

bool isNameChar(QChar p_C)
{
    return !p_C.isSpace() && p_C != QLatin1Char('>') && p_C != QLatin1Char('/') && p_C != QLatin1Char('<')
           && p_C != QLatin1Char('"') && p_C != QLatin1Char('\'') && p_C != QLatin1Char('=');
}

// The tag whose '<' is at p_At. Quotes count only inside it; a '<' outside quotes ends a tag
// that was never closed.
Tag readTag(const QString &p_Text, int p_At, int p_Limit)
{
    Tag tag;
    int i = p_At + 1;
    if (i < p_Limit && p_Text.at(i) == QLatin1Char('/')) {
        tag.m_IsEnd = true;
        ++i;
    }
    const int nameStart = i;
    while (i < p_Limit && isNameChar(p_Text.at(i)))
        ++i;
    tag.m_Name = p_Text.mid(nameStart, i - nameStart);
    while (i < p_Limit) {
        const QChar c = p_Text.at(i);
        if (c == QLatin1Char('<'))
            return tag;
        if (c == QLatin1Char('>')) {
            tag.m_SelfClosing = p_Text.at(i - 1) == QLatin1Char('/');
            tag.m_End = i + 1;
            return tag;
        }
        if (!isNameChar(c) && c != QLatin1Char('"') && c != QLatin1Char('\'')) {
            ++i;
            continue;
        }
        Attribute attribute;
        attribute.m_Start = i;
        while (i < p_Limit && isNameChar(p_Text.at(i)))
            ++i;
        attribute.m_Name = p_Text.mid(attribute.m_Start, i - attribute.m_Start);
        int k = i;
        while (k < p_Limit && p_Text.at(k).isSpace())
            ++k;
        if (k < p_Limit && p_Text.at(k) == QLatin1Char('=')) {
            ++k;
            while (k < p_Limit && p_Text.at(k).isSpace())
                ++k;
            attribute.m_HasValue = true;
            if (k < p_Limit && (p_Text.at(k) == QLatin1Char('"') || p_Text.at(k) == QLatin1Char('\''))) {
                const int close = p_Text.indexOf(p_Text.at(k), k + 1);
                if (close < 0 || close >= p_Limit) {
                    tag.m_Open = true;
                    return tag;
                }
                attribute.m_ValueStart = k + 1;
                attribute.m_ValueEnd = close;
                i = close + 1;
            } else {
                // Unquoted, as a hand-edited file may have it: up to a blank or the tag's end.
                attribute.m_ValueStart = k;
                while (k < p_Limit && !p_Text.at(k).isSpace() && p_Text.at(k) != QLatin1Char('>')
                       && p_Text.at(k) != QLatin1Char('<'))
                    ++k;
                attribute.m_ValueEnd = k;
                i = k;
            }
        } else if (i == attribute.m_Start) {
            ++i; // a stray quote
            continue;
        }
        attribute.m_End = i;
        if (!attribute.m_Name.isEmpty())
            tag.m_Attributes.append(attribute);
    }
    tag.m_Open = true;
    return tag;
}

// Where the markup that begins with '<' at p_At ends, for comments, CDATA, processing
// instructions and declarations; -1 for a tag. p_Open tells whether it runs to the limit.
int skipSpecial(const QString &p_Text, int p_At, int p_Limit, bool &p_Open)
{
    static const struct
    {
        const char *m_Open;
        const char *m_Close;
    } kinds[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
    for (const auto &kind : kinds) {
        const QLatin1String open(kind.m_Open), close(kind.m_Close);
        if (!p_Text.midRef(p_At, open.size()).startsWith(open))
            continue;
        const int end = p_Text.indexOf(close, p_At + open.size());
        p_Open = end < 0 || end + close.size() > p_Limit;
        return p_Open ? p_Limit : end + close.size();
    }
    return -1;
}

// The end tag that closes the element whose start tag ends at p_From, counting elements of the
// same name inside it: its '<' and its end. False when there is none.
bool findElementEnd(const QString &p_Text, const QString &p_Name, int p_From, int p_Limit, int &p_EndTag, int &p_End)
{
    int depth = 1;
    int i = p_From;
    while ((i = p_Text.indexOf(QLatin1Char('<'), i)) >= 0 && i < p_Limit) {
        bool open = false;
        const int special = skipSpecial(p_Text, i, p_Limit, open);
        if (special >= 0) {
            i = special;
            continue;
        }
        const Tag tag = readTag(p_Text, i, p_Limit);
        if (tag.m_End < 0) {
            ++i;
            continue;
        }
        if (tag.m_Name.compare(p_Name, Qt::CaseInsensitive) == 0 && !tag.m_SelfClosing)
            depth += tag.m_IsEnd ? -1 : 1;
        if (depth == 0) {
            p_EndTag = i;
            p_End = tag.m_End;
            return true;
        }
        i = tag.m_End;
    }
    return false;
}

int lineEndAt(const QString &p_Text, int p_From, int p_Limit)
{
    int i = p_From;
    while (i < p_Limit && p_Text.at(i) != QLatin1Char('\n') && p_Text.at(i) != QLatin1Char('\r'))
        ++i;
    return i;
}

// The start of the next line from p_From on that begins with markup, or the limit.
int nextMarkupLine(const QString &p_Text, int p_From, int p_Limit)
{
    static const QRegularExpression markup(QStringLiteral("[\\r\\n][ \\t]*<[/!?\\w]"));
    const QRegularExpressionMatch match = markup.match(p_Text, p_From);
    return match.hasMatch() && match.capturedStart() < p_Limit ? match.capturedStart() + 1 : p_Limit;
}

// A value as it decodes, and as the file writes it.
void addValue(const QString &p_Text, const DecodedText &p_Decoded, SecretFindings &p_Findings)
{
    if (p_Findings.m_SpansOnly)
        return;
    addSecretValue(p_Findings, p_Decoded.m_Text);
    // As written where references stand in it (a log may repeat it so); CDATA and comments are
    // no part of it.
    const QString written = p_Text.mid(p_Decoded.m_From.first(), p_Decoded.m_From.last() - p_Decoded.m_From.first());
    if (written.contains(QLatin1Char('&')) && !written.contains(QLatin1Char('<')))
        addSecretValue(p_Findings, written);
}

// The text of an element (its pieces between other elements, comments left out so that a value
// split by them is joined) as values; with p_Name, each piece is also a span of its own.
void addElementText(const QString &p_Text, int p_Start, int p_End, const QString &p_Name, bool p_InComment,
                    SecretFindings &p_Findings)
{
    if (p_Name.isEmpty() && p_Findings.m_SpansOnly)
        return;
    for (const DecodedText &piece : decodeText(p_Text, p_Start, p_End, true)) {
        addValue(p_Text, piece, p_Findings);
        if (p_Name.isEmpty() || piece.m_Text.trimmed().isEmpty())
            continue;
        // The span runs from the first to the last character that is not blank.
        int first = 0, last = piece.m_Text.size();
        while (piece.m_Text.at(first).isSpace())
            ++first;
        while (piece.m_Text.at(last - 1).isSpace())
            --last;
        SecretSpan span;
        span.m_Start = span.m_ValueStart = piece.m_From.at(first);
        span.m_End = span.m_ValueEnd = last < piece.m_Text.size() ? piece.m_From.at(last) : piece.m_From.last();
        span.m_Name = p_Name;
        span.m_InComment = p_InComment;
        p_Findings.m_Spans.append(span);
    }
}

void scan(const QString &p_Text, int p_From, int p_Limit, bool p_InComment, SecretFindings &p_Findings);

bool hasConnectionMark(const QString &p_Text, int p_From, int p_Limit)
{
    for (int i = p_From; i < p_Limit; ++i) {
        const QChar c = p_Text.at(i);
        if (c == QLatin1Char('=') || c == QLatin1Char('&'))
            return true;
    }
    return false;
}

bool isNamed(const QString &p_Name, const char *p_Expected)
{
    return p_Name.compare(QLatin1String(p_Expected), Qt::CaseInsensitive) == 0;
}

// Connection strings in text between tags, in comments and in CDATA.
void scanText(const QString &p_Text, int p_From, int p_Limit, bool p_Markup, bool p_InComment, SecretFindings &p_Findings)
{
    // A connection string has a '=', written or as a reference.
    if (p_From >= p_Limit || !hasConnectionMark(p_Text, p_From, p_Limit))
        return;
    for (const DecodedText &piece : decodeText(p_Text, p_From, p_Limit, p_Markup))
        findConnectionSecrets(p_Text, piece, p_InComment, p_Findings);
}

// The attributes of a tag: secret ones, a key or name that names a secret (its value, or the
// element's text), and connection strings in any. Returns the secret's name where a key or name
// attribute gives the element's text that name.
QString scanAttributes(const QString &p_Text, const Tag &p_Tag, bool p_SecretElement, bool p_InComment,
                       SecretFindings &p_Findings)
{
    QString keyName;
    for (const Attribute &attribute : p_Tag.m_Attributes) {
        if (!attribute.m_HasValue || (!isNamed(attribute.m_Name, "key") && !isNamed(attribute.m_Name, "name")))
            continue;
        const QString value = decodeText(p_Text, attribute.m_ValueStart, attribute.m_ValueEnd, false).first().m_Text.trimmed();
        if (isSecretKey(value))
            keyName = value;
    }
    for (const Attribute &attribute : p_Tag.m_Attributes) {
        if (!attribute.m_HasValue)
            continue;
        const bool isValue = isNamed(attribute.m_Name, "value");
        const bool secret = p_SecretElement || isSecretName(attribute.m_Name) || (isValue && !keyName.isEmpty());
        if (!secret && !hasConnectionMark(p_Text, attribute.m_ValueStart, attribute.m_ValueEnd))
            continue;
        const DecodedText value = decodeText(p_Text, attribute.m_ValueStart, attribute.m_ValueEnd, false).first();
        if (secret) {
            SecretSpan span;
            span.m_Start = attribute.m_Start;
            span.m_End = attribute.m_End;
            span.m_ValueStart = attribute.m_ValueStart;
            span.m_ValueEnd = attribute.m_ValueEnd;
            span.m_Name = isSecretName(attribute.m_Name) || keyName.isEmpty() ? attribute.m_Name : keyName;
            span.m_InComment = p_InComment;
            p_Findings.m_Spans.append(span);
            // The other attributes of a secret element (kind="jwt", encrypted="false") are hidden
            // where it shares a line, but they are no secret values to look for.
            if (!p_SecretElement || isValue || isSecretName(attribute.m_Name))
                addValue(p_Text, value, p_Findings);
            continue;
        }
        findConnectionSecrets(p_Text, value, p_InComment, p_Findings);
    }
    const bool valueGiven = std::any_of(p_Tag.m_Attributes.cbegin(), p_Tag.m_Attributes.cend(), [](const Attribute &p_A) {
        return p_A.m_Name.compare(QLatin1String("value"), Qt::CaseInsensitive) == 0;
    });
    return valueGiven ? QString() : keyName;
}

// A secret element that does not end: in a comment, the rest of the comment is its value; else
// its start tag's line is masked (a typo in the end tag keeps the value there), and the lines
// after it that hold no markup, which can only be more of the value.
void unendedElement(const QString &p_Text, int p_At, const Tag &p_Tag, int p_Limit, bool p_InComment,
                    SecretFindings &p_Findings)
{
    SecretSpan span;
    span.m_Start = p_At;
    span.m_Name = p_Tag.m_Name;
    span.m_Element = true;
    span.m_InComment = p_InComment;
    span.m_ValueStart = p_Tag.m_End >= 0 ? p_Tag.m_End : p_At + 1 + p_Tag.m_Name.size();
    if (p_InComment) {
        int end = p_Limit;
        while (end > span.m_ValueStart && p_Text.at(end - 1).isSpace())
            --end;
        span.m_ValueEnd = span.m_End = qMax(end, span.m_ValueStart);
        addElementText(p_Text, span.m_ValueStart, span.m_ValueEnd, QString(), true, p_Findings);
        p_Findings.m_Spans.append(span);
        return;
    }
    const int lineEnd = lineEndAt(p_Text, p_At, p_Limit);
    const int end = qMax(lineEnd, nextMarkupLine(p_Text, p_At, p_Limit));
    if (p_Tag.m_End >= 0 && p_Tag.m_End <= lineEnd)
        addElementText(p_Text, p_Tag.m_End, lineEnd, QString(), false, p_Findings);
    addElementText(p_Text, lineEnd, end, QString(), false, p_Findings);
    const bool linesLeftOut = !p_Text.midRef(lineEnd, end - lineEnd).trimmed().isEmpty();
    p_Findings.m_Problems << (linesLeftOut ? QStringLiteral("has a <%1> element that does not end; the lines after its start were left out!")
                                           : QStringLiteral("has a <%1> element that does not end; only the line of its start was masked!"))
                                 .arg(p_Tag.m_Name);
    span.m_End = end;
    span.m_ValueEnd = qMax(span.m_ValueStart, end);
    span.m_Unended = true;
    p_Findings.m_Spans.append(span);
    if (p_Findings.m_OpenFrom < 0 || p_At < p_Findings.m_OpenFrom)
        p_Findings.m_OpenFrom = p_At;
}

void markOpen(SecretFindings &p_Findings, int p_At, bool p_InComment)
{
    if (!p_InComment && (p_Findings.m_OpenFrom < 0 || p_At < p_Findings.m_OpenFrom))
        p_Findings.m_OpenFrom = p_At;
}

void scan(const QString &p_Text, int p_From, int p_Limit, bool p_InComment, SecretFindings &p_Findings)
{
    int i = p_From;
    int textFrom = p_From;
    while ((i = p_Text.indexOf(QLatin1Char('<'), i)) >= 0 && i < p_Limit) {
        scanText(p_Text, textFrom, i, false, p_InComment, p_Findings);
        bool open = false;
        const int special = skipSpecial(p_Text, i, p_Limit, open);
        if (special >= 0) {
            if (open)
                markOpen(p_Findings, i, p_InComment);
            if (p_Text.midRef(i, 4) == QLatin1String("<!--")) {
                // An old key kept in a comment: its value is looked for too.
                const int contentEnd = open ? p_Limit : special - 3;
                if (!p_InComment)
                    scan(p_Text, i + 4, contentEnd, true, p_Findings);
            } else if (p_Text.midRef(i, 9) == QLatin1String("<![CDATA[")) {
                // Markup kept in CDATA is text to a reader, but may be an old key all the same.
                if (!p_InComment)
                    scan(p_Text, i + 9, open ? p_Limit : special - 3, true, p_Findings);
            } else if (p_Text.midRef(i, 2) == QLatin1String("<?")) {
                // A processing instruction is opaque to a reader; an old key parked in one is not.
                if (!p_InComment)
                    scan(p_Text, i + 2, open ? p_Limit : special - 2, true, p_Findings);
            }
            i = textFrom = special;
            continue;
        }
        const Tag tag = readTag(p_Text, i, p_Limit);
        if (tag.m_Open)
            markOpen(p_Findings, i, p_InComment);
        const bool secret = !tag.m_IsEnd && isSecretName(tag.m_Name);
        const QString keyName = scanAttributes(p_Text, tag, secret, p_InComment, p_Findings);
        if (!secret) {
            int endTag = 0, end = 0;
            if (!keyName.isEmpty() && tag.m_End >= 0 && !tag.m_SelfClosing && !tag.m_IsEnd
                && findElementEnd(p_Text, tag.m_Name, tag.m_End, p_Limit, endTag, end))
                addElementText(p_Text, tag.m_End, endTag, keyName, p_InComment, p_Findings);
            i = textFrom = tag.m_End >= 0 ? tag.m_End : i + 1;
            continue;
        }
        if (tag.m_End >= 0 && tag.m_SelfClosing) {
            // A bare self-closing element holds nothing.
            if (!tag.m_Attributes.isEmpty()) {
                SecretSpan span;
                span.m_Start = i;
                span.m_End = tag.m_End;
                span.m_ValueStart = span.m_ValueEnd = -1;
                span.m_Name = tag.m_Name;
                span.m_Element = true;
                span.m_InComment = p_InComment;
                p_Findings.m_Spans.append(span);
            }
            i = textFrom = tag.m_End;
            continue;
        }
        int endTag = 0, end = 0;
        if (tag.m_End >= 0 && findElementEnd(p_Text, tag.m_Name, tag.m_End, p_Limit, endTag, end)) {
            SecretSpan span;
            span.m_Start = i;
            span.m_End = end;
            span.m_ValueStart = tag.m_End;
            span.m_ValueEnd = endTag;
            span.m_Name = tag.m_Name;
            span.m_Element = true;
            span.m_InComment = p_InComment;
            p_Findings.m_Spans.append(span);
            addElementText(p_Text, tag.m_End, endTag, QString(), p_InComment, p_Findings);
            // Old values in comments inside it, and values of nested secrets, are looked for too.
            SecretFindings inner;
            inner.m_SpansOnly = p_Findings.m_SpansOnly;
            scan(p_Text, tag.m_End, endTag, p_InComment, inner);
            for (const QString &value : qAsConst(inner.m_Values))
                addSecretValue(p_Findings, value);
            for (const QString &value : qAsConst(inner.m_Skipped))
                addSecretValue(p_Findings, value);
            i = textFrom = end;
            continue;
        }
        unendedElement(p_Text, i, tag, p_Limit, p_InComment, p_Findings);
        i = textFrom = qMax(p_Findings.m_Spans.last().m_End, i + 1);
    }
    scanText(p_Text, textFrom, p_Limit, false, p_InComment, p_Findings);
}
} // namespace

void findSecrets(const QString &p_Text, SecretFindings &p_Findings)
{
    scan(p_Text, 0, p_Text.size(), false, p_Findings);
}
