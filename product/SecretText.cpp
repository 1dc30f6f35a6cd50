/*
 * Finds secrets by the look of the text alone, without parsing it, so broken XML and comments are
 * searched like the rest. findSecretText runs four patterns one after another over the whole text,
 * and each match appends a span to the shared SecretFindings. The attribute, key and
 * connection-string passes also record values, all of them through addSecretValue, which trims
 * them and drops repeats. isSecretName is built from the same name list as the patterns, so a name
 * added there reaches both. Spans may overlap or repeat; maskConfig merges them afterwards.
 */
#include "SecretSpans.h"

#include <QRegularExpression>

namespace
{
// The secret tags of the product's configuration files, without their brackets.
const char kSecretNames[] = "password|sha256key|token|secretbase32|geoiptoken";

QString unquoted(const QString &p_Quoted)
{
    return p_Quoted.mid(1, p_Quoted.size() - 2);
}

QString withoutEntities(QString p_Text)
{
    p_Text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    p_Text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    p_Text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    p_Text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    // Last on purpose: "&amp;lt;" must end as "&lt;". Replaced first, it would be decoded a second
    // time, to a bare bracket.
    p_Text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return p_Text;
}

// Records both spellings: a&amp;b is kept as written and as a&b. Without entities the two are
// equal and the second call adds nothing.
void addAttributeValue(SecretFindings &p_Findings, const QString &p_Quoted)
{
    const QString value = unquoted(p_Quoted);
    addSecretValue(p_Findings, value);
    addSecretValue(p_Findings, withoutEntities(value));
}
} // namespace

bool isSecretName(const QString &p_QualifiedName)
{
    // Anchored at both ends, with one prefix at most: "cfg:Password" matches, "password2" and
    // "a:b:password" do not.
    static const QRegularExpression name(QStringLiteral("^(?:[^:]+:)?(?:%1)$").arg(QLatin1String(kSecretNames)),
                                         QRegularExpression::CaseInsensitiveOption);
    return name.match(p_QualifiedName).hasMatch();
}

void addSecretValue(SecretFindings &p_Findings, const QString &p_Value)
{
    const QString value = p_Value.trimmed();
    if (value.isEmpty())
        return;
    if (!p_Findings.m_Values.contains(value))
        p_Findings.m_Values << value;
    static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n]+"));
    if (!value.contains(lineEnds))
        return;
    // The pieces hold no line ends, so the recursion stops one level down; blank lines are dropped
    // by the empty test.
    for (const QString &line : value.split(lineEnds))
        addSecretValue(p_Findings, line);
}

void findSecretText(const QString &p_Text, SecretFindings &p_Findings)
{
    const QString names = QLatin1String(kSecretNames);
    const auto options = QRegularExpression::CaseInsensitiveOption;
    // A secret tag wherever it is written, also in a comment (an old key kept there); a bare
    // self-closing one holds nothing.
    static const QRegularExpression tag(QStringLiteral("<((?:[\\w.-]+:)?(?:%1))(?=[\\s>/])(?!\\s*/>)").arg(names), options);
    // name="value" with a secret name.
    static const QRegularExpression attribute(
        QStringLiteral("(?<![\\w.:-])((?:[\\w.-]+:)?(?:%1))\\s*=\\s*(\"[^\"\\r\\n]*\"|'[^'\\r\\n]*')").arg(names), options);
    // <add key="password" value="..."/>: the key names the secret, the value holds it.
    static const QRegularExpression element(QStringLiteral("<[\\w.:-]+\\s[^<>]*>"));
    // Also takes pwd and passwd, which isSecretName refuses. The \1 demands the same quote at the
    // end as at the start.
    static const QRegularExpression key(
        QStringLiteral("(?<![\\w.:-])(?:key|name)\\s*=\\s*([\"'])((?:[\\w.-]+:)?(?:%1|pwd|passwd))\\1").arg(names), options);
    static const QRegularExpression value(QStringLiteral("(?<![\\w.:-])value\\s*=\\s*(\"[^\"]*\"|'[^']*')"), options);
    // Password=...; in a connection string, up to the ';' or the end of the value.
    static const QRegularExpression connection(
        QStringLiteral("(?<![\\w.-])(password|pwd)\\s*=\\s*(?![\"'\\s])([^;\"'<>\\r\\n]*)"), options);

    QRegularExpressionMatchIterator it = tag.globalMatch(p_Text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // The lookaheads consume nothing, so the span covers just the bracket and the name, and no
        // value is recorded. The true flag lets maskLine choose the file's own mask line.
        p_Findings.m_Spans.append({match.capturedStart(), match.capturedEnd(), match.captured(1), true});
    }
    it = attribute.globalMatch(p_Text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        p_Findings.m_Spans.append({match.capturedStart(), match.capturedEnd(), match.captured(1)});
        addAttributeValue(p_Findings, match.captured(2));
    }
    it = element.globalMatch(p_Text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString text = match.captured();
        const QRegularExpressionMatch keyMatch = key.match(text);
        if (!keyMatch.hasMatch())
            continue;
        // Group 2 is the name, group 1 its quote. The whole tag is the span because the value may
        // stand before or after the key.
        p_Findings.m_Spans.append({match.capturedStart(), match.capturedEnd(), keyMatch.captured(2)});
        QRegularExpressionMatchIterator values = value.globalMatch(text);
        while (values.hasNext())
            addAttributeValue(p_Findings, values.next().captured(1));
    }
    it = connection.globalMatch(p_Text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        p_Findings.m_Spans.append({match.capturedStart(), qMax(match.capturedEnd(), match.capturedStart() + 1),
                                   match.captured(1)});
        // For "Password=;" the span stays, but the empty value is dropped.
        addSecretValue(p_Findings, match.captured(2));
        addSecretValue(p_Findings, withoutEntities(match.captured(2)));
    }
}
