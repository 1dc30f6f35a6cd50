#include "SecretMasker.h"

#include "ConfigText.h"
#include "SecretSpans.h"

#include <algorithm>

namespace
{
// Overlapping secrets are one stretch of hidden text; it remembers the secrets it holds.
struct Stretch
{
    int m_Start = 0;
    int m_End = 0;
    QVector<SecretSpan> m_Spans;
};

QVector<Stretch> stretchesOf(QVector<SecretSpan> p_Spans)
{
    std::sort(p_Spans.begin(), p_Spans.end(),
              [](const SecretSpan &p_A, const SecretSpan &p_B) { return p_A.m_Start < p_B.m_Start; });
    QVector<Stretch> stretches;
    for (const SecretSpan &span : qAsConst(p_Spans)) {
        if (!stretches.isEmpty() && span.m_Start < stretches.last().m_End) {
            stretches.last().m_End = qMax(stretches.last().m_End, span.m_End);
            stretches.last().m_Spans.append(span);
            continue;
        }
        stretches.append({span.m_Start, span.m_End, {span}});
    }
    return stretches;
}

// The file's own mask line for the first of its rules whose element begins here, in the rules'
// order; else the common form for the first secret.
QByteArray maskLine(const QVector<const Stretch *> &p_Starting, const QVector<MaskRule> &p_Rules)
{
    for (const MaskRule &rule : p_Rules) {
        const QString name = rule.m_Tag.mid(1, rule.m_Tag.size() - 2);
        for (const Stretch *stretch : p_Starting) {
            for (const SecretSpan &span : stretch->m_Spans) {
                if (span.m_Element && span.m_Name == name)
                    return rule.m_Replacement;
            }
        }
    }
    return genericMaskLine(p_Starting.first()->m_Spans.first().m_Name);
}
} // namespace

QByteArray genericMaskLine(const QString &p_Name)
{
    return "<!-- " + p_Name.toUtf8() + ": " + QByteArray(16, 'X') + " -->";
}

MaskedConfig maskConfig(const QByteArray &p_Data, const QVector<MaskRule> &p_Rules)
{
    MaskedConfig result;
    const QString text = decodeConfigText(p_Data);
    SecretFindings findings;
    if (!findXmlSecrets(text, findings))
        findLineSecrets(text, findings);
    findSecretText(text, findings);
    result.m_HasSecret = !findings.m_Spans.isEmpty();
    result.m_Values = findings.m_Values;
    result.m_Problems = findings.m_Problems;

    const QVector<Stretch> stretches = stretchesOf(findings.m_Spans);
    result.m_SecretCount = stretches.size();
    int next = 0; // the first stretch that has not ended before the current line
    for (const TextLine &line : splitLines(text)) {
        while (next < stretches.size() && stretches.at(next).m_End <= line.m_Start)
            ++next;
        int visible = line.m_Start;
        int at = next;
        if (at < stretches.size() && stretches.at(at).m_Start < line.m_Start) {
            // A secret from an earlier line: the line is left out up to its end.
            visible = stretches.at(at).m_End;
            if (visible >= line.m_End)
                continue;
            ++at;
        }
        QVector<const Stretch *> starting;
        for (; at < stretches.size() && stretches.at(at).m_Start < line.m_End; ++at)
            starting.append(&stretches.at(at));
        if (!starting.isEmpty()) {
            result.m_Copy += maskLine(starting, p_Rules);
        } else {
            const QString rest = text.mid(visible, line.m_End - visible);
            if (visible > line.m_Start && rest.trimmed().isEmpty())
                continue;
            result.m_Copy += rest.toUtf8();
        }
        result.m_Copy += '\n';
    }
    return result;
}

QByteArray maskConfigData(const QByteArray &p_Data, const QVector<MaskRule> &p_Rules)
{
    return maskConfig(p_Data, p_Rules).m_Copy;
}
