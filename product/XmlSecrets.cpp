#include "SecretSpans.h"

#include <QXmlStreamReader>

namespace
{
struct OpenSecret
{
    int m_Start = 0;
    int m_Depth = 0; // element depth of the secret element
    QString m_Name;
};
// Secret attributes (password="...") and keys that name a secret (key="password" value="..."),
// also where their values run over several lines: the whole start tag holds the secret.
void findSecretAttributes(const QXmlStreamAttributes &p_Attributes, int p_Start, int p_End, SecretFindings &p_Findings)
{
    QString keyName;
    for (const QXmlStreamAttribute &attribute : p_Attributes) {
        const QString name = attribute.qualifiedName().toString();
        if (isSecretName(name)) {
            p_Findings.m_Spans.append({p_Start, p_End, name});
            addSecretValue(p_Findings, attribute.value().toString());
        }
        if ((name.compare(QLatin1String("key"), Qt::CaseInsensitive) == 0
             || name.compare(QLatin1String("name"), Qt::CaseInsensitive) == 0)
            && isSecretName(attribute.value().toString()))
            keyName = attribute.value().toString();
    }
    if (keyName.isEmpty())
        return;
    p_Findings.m_Spans.append({p_Start, p_End, keyName});
    for (const QXmlStreamAttribute &attribute : p_Attributes) {
        if (attribute.qualifiedName().compare(QLatin1String("value"), Qt::CaseInsensitive) == 0)
            addSecretValue(p_Findings, attribute.value().toString());
    }
}
} // namespace

bool findXmlSecrets(const QString &p_Text, SecretFindings &p_Findings)
{
    SecretFindings found;
    QXmlStreamReader reader(p_Text);
    // Undeclared prefixes (<cfg:password>) are no reason to give up: names are taken as written.
    reader.setNamespaceProcessing(false);
    QVector<OpenSecret> open;
    int depth = 0;
    int previous = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.hasError())
            break;
        const int offset = int(reader.characterOffset());
        switch (reader.tokenType()) {
        case QXmlStreamReader::StartElement: {
            ++depth;
            const QString name = reader.qualifiedName().toString();
            // The reader may have read the '<' with the token before; no '<' is inside a tag.
            const int start = p_Text.lastIndexOf(QLatin1Char('<'), offset - 1);
            findSecretAttributes(reader.attributes(), start, offset, found);
            if (!isSecretName(name))
                break;
            open.append({start, depth, name});
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute &attribute : attributes) {
                if (attribute.qualifiedName().compare(QLatin1String("value"), Qt::CaseInsensitive) == 0)
                    addSecretValue(found, attribute.value().toString());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.isEmpty() && open.last().m_Depth == depth) {
                const OpenSecret secret = open.takeLast();
                // A bare self-closing element holds nothing: it ends where it began.
                const bool bare = offset == previous && reader.attributes().isEmpty()
                                  && p_Text.midRef(secret.m_Start, offset - secret.m_Start).count(QLatin1Char('=')) == 0;
                if (!bare && open.isEmpty())
                    found.m_Spans.append({secret.m_Start, offset, secret.m_Name, true});
            }
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (!open.isEmpty() && !reader.isWhitespace()) {
                addSecretValue(found, reader.text().toString());
                // The value as the file spells it too, entities and all.
                if (!reader.isCDATA()) {
                    int end = offset;
                    if (end > previous && end <= p_Text.size() && p_Text.at(end - 1) == QLatin1Char('<'))
                        --end;
                    addSecretValue(found, p_Text.mid(previous, end - previous));
                }
            }
            break;
        default:
            break;
        }
        previous = offset;
    }
    if (reader.hasError())
        return false;
    p_Findings.m_Spans += found.m_Spans;
    p_Findings.m_Values += found.m_Values;
    return true;
}
