#include "SecretSpans.h"

#include <QRegularExpression>

namespace
{
struct Tag
{
    QString m_Name;
    bool m_IsEnd = false;
    bool m_SelfClosing = false;
    bool m_HasAttributes = false;
    int m_End = -1; // just after its '>'; -1 when it never ends
};

bool isNameChar(QChar p_C)
{
    return !p_C.isSpace() && p_C != QLatin1Char('>') && p_C != QLatin1Char('/') && p_C != QLatin1Char('<')
           && p_C != QLatin1Char('"') && p_C != QLatin1Char('\'') && p_C != QLatin1Char('=');
}

// The tag whose '<' is at p_At. Quotes count only inside it; a '<' outside quotes ends a tag
// that was never closed.
Tag readTag(const QString &p_Text, int p_At)
{
    Tag tag;
    int i = p_At + 1;
    const int size = p_Text.size();
    if (i < size && p_Text.at(i) == QLatin1Char('/')) {
        tag.m_IsEnd = true;
        ++i;
    }
    const int nameStart = i;
    while (i < size && isNameChar(p_Text.at(i)))
        ++i;
    tag.m_Name = p_Text.mid(nameStart, i - nameStart);
    QChar quote;
    for (; i < size; ++i) {
        const QChar c = p_Text.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('=')) {
            tag.m_HasAttributes = true;
        } else if (c == QLatin1Char('<')) {
            return tag;
        } else if (c == QLatin1Char('>')) {
            tag.m_SelfClosing = p_Text.at(i - 1) == QLatin1Char('/');
            tag.m_End = i + 1;
            return tag;
        }
    }
    return tag;
}

// Where the markup that begins with '<' at p_At ends, for comments, CDATA, processing
// instructions and declarations; -1 for a tag.
int skipSpecial(const QString &p_Text, int p_At)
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
        return end < 0 ? p_Text.size() : end + close.size();
    }
    return -1;
}

// The end of the element whose start tag ends at p_From: the end tag that closes it, counting
// elements of the same name inside it; -1 when there is none.
int findElementEnd(const QString &p_Text, const QString &p_Name, int p_From)
{
    int depth = 1;
    int i = p_From;
    while ((i = p_Text.indexOf(QLatin1Char('<'), i)) >= 0) {
        const int special = skipSpecial(p_Text, i);
        if (special >= 0) {
            i = special;
            continue;
        }
        const Tag tag = readTag(p_Text, i);
        if (tag.m_End < 0) {
            ++i;
            continue;
        }
        if (tag.m_Name.compare(p_Name, Qt::CaseInsensitive) == 0 && !tag.m_SelfClosing)
            depth += tag.m_IsEnd ? -1 : 1;
        if (depth == 0)
            return tag.m_End;
        i = tag.m_End;
    }
    return -1;
}

int lineEndAt(const QString &p_Text, int p_From)
{
    int i = p_From;
    while (i < p_Text.size() && p_Text.at(i) != QLatin1Char('\n') && p_Text.at(i) != QLatin1Char('\r'))
        ++i;
    return i;
}

// The start of the next line from p_From on that begins with markup, or the end of the text.
int nextMarkupLine(const QString &p_Text, int p_From)
{
    static const QRegularExpression markup(QStringLiteral("[\\r\\n][ \\t]*<[/!?\\w]"));
    const QRegularExpressionMatch match = markup.match(p_Text, p_From);
    return match.hasMatch() ? match.capturedStart() + 1 : p_Text.size();
}

void addTextValues(SecretFindings &p_Findings, const QString &p_Inner)
{
    static const QRegularExpression markup(QStringLiteral("<[^>]*>?"));
    for (const QString &part : p_Inner.split(markup))
        addSecretValue(p_Findings, part);
}

void addAttributeValues(SecretFindings &p_Findings, const QString &p_Tag)
{
    static const QRegularExpression value(QStringLiteral("(?<![\\w.:-])value\\s*=\\s*(\"[^\"]*\"|'[^']*')"),
                                          QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatchIterator it = value.globalMatch(p_Tag);
    while (it.hasNext()) {
        const QString quoted = it.next().captured(1);
        addSecretValue(p_Findings, quoted.mid(1, quoted.size() - 2));
    }
}
} // namespace

void findLineSecrets(const QString &p_Text, SecretFindings &p_Findings)
{
    int i = 0;
    while ((i = p_Text.indexOf(QLatin1Char('<'), i)) >= 0) {
        const int special = skipSpecial(p_Text, i);
        if (special >= 0) {
            i = special;
            continue;
        }
        const Tag tag = readTag(p_Text, i);
        if (tag.m_IsEnd || !isSecretName(tag.m_Name)) {
            i = tag.m_End >= 0 ? tag.m_End : i + 1;
            continue;
        }
        if (tag.m_End >= 0 && tag.m_SelfClosing) {
            // A bare self-closing element holds nothing.
            if (tag.m_HasAttributes) {
                p_Findings.m_Spans.append({i, tag.m_End, tag.m_Name, true});
                addAttributeValues(p_Findings, p_Text.mid(i, tag.m_End - i));
            }
            i = tag.m_End;
            continue;
        }
        if (tag.m_End >= 0) {
            addAttributeValues(p_Findings, p_Text.mid(i, tag.m_End - i));
            const int end = findElementEnd(p_Text, tag.m_Name, tag.m_End);
            if (end >= 0) {
                p_Findings.m_Spans.append({i, end, tag.m_Name, true});
                addTextValues(p_Findings, p_Text.mid(tag.m_End, end - tag.m_End));
                i = end;
                continue;
            }
        }
        // No end: the start tag's line is masked (a typo in the end tag keeps the value there),
        // and the lines after it that hold no markup, which can only be more of the value.
        const int lineEnd = lineEndAt(p_Text, i);
        const int end = qMax(lineEnd, nextMarkupLine(p_Text, i));
        if (tag.m_End >= 0 && tag.m_End <= lineEnd)
            addTextValues(p_Findings, p_Text.mid(tag.m_End, lineEnd - tag.m_End));
        addTextValues(p_Findings, p_Text.mid(lineEnd, end - lineEnd));
        const bool linesLeftOut = !p_Text.midRef(lineEnd, end - lineEnd).trimmed().isEmpty();
        p_Findings.m_Problems << (linesLeftOut ? QStringLiteral("has a <%1> element that does not end; the lines after its start were left out!")
                                               : QStringLiteral("has a <%1> element that does not end; only the line of its start was masked!"))
                                     .arg(tag.m_Name);
        p_Findings.m_Spans.append({i, end, tag.m_Name, true});
        i = qMax(end, i + 1);
    }
}
