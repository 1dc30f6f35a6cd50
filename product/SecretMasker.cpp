#include "SecretMasker.h"

#include "ConfigText.h"
#include "SecretSpans.h"

#include <QBuffer>
#include <QRegularExpression>

#include <algorithm>

namespace
{
// Overlapping secret elements are one stretch of hidden text; it remembers the secrets it holds.
struct Stretch
{
    int m_Start = 0;
    int m_End = 0;
    QVector<const SecretSpan *> m_Spans;
};

QVector<Stretch> elementStretches(const SecretFindings &p_Findings)
{
    QVector<const SecretSpan *> spans;
    for (const SecretSpan &span : p_Findings.m_Spans) {
        if (span.m_Element && !span.m_InComment)
            spans.append(&span);
    }
    std::sort(spans.begin(), spans.end(), [](const SecretSpan *p_A, const SecretSpan *p_B) { return p_A->m_Start < p_B->m_Start; });
    QVector<Stretch> stretches;
    for (const SecretSpan *span : qAsConst(spans)) {
        if (!stretches.isEmpty() && span->m_Start < stretches.last().m_End) {
            stretches.last().m_End = qMax(stretches.last().m_End, span->m_End);
            stretches.last().m_Spans.append(span);
            continue;
        }
        stretches.append({span->m_Start, span->m_End, {span}});
    }
    return stretches;
}

bool isBlank(const QString &p_Text, int p_From, int p_To)
{
    for (int i = p_From; i < p_To; ++i) {
        if (!p_Text.at(i).isSpace())
            return false;
    }
    return true;
}


// The file's own mask line for the first of its rules whose element is among the stretches, in
// the rules' order; else the common form for an element that does not end; else none.
QString maskLine(const QVector<const Stretch *> &p_Group, const QVector<MaskRule> &p_Rules)
{
    for (const MaskRule &rule : p_Rules) {
        const QString name = rule.m_Tag.mid(1, rule.m_Tag.size() - 2);
        for (const Stretch *stretch : p_Group) {
            for (const SecretSpan *span : stretch->m_Spans) {
                if (span->m_Name == name)
                    return QString::fromLatin1(rule.m_Replacement);
            }
        }
    }
    for (const Stretch *stretch : p_Group) {
        for (const SecretSpan *span : stretch->m_Spans) {
            if (span->m_Unended)
                return QString::fromUtf8(genericMaskLine(span->m_Name));
        }
    }
    return QString();
}

struct Edit
{
    int m_Start = 0;
    int m_End = 0;
    QString m_Text;
};
} // namespace

QString maskedText(const QString &p_Text, const SecretFindings &p_Findings, const QVector<MaskRule> &p_Rules)
{
    const QVector<TextLine> lines = splitLines(p_Text);
    const QVector<Stretch> stretches = elementStretches(p_Findings);
    QVector<Edit> edits;
    int consumed = 0;
    for (int s = 0; s < stretches.size();) {
        const Stretch &first = stretches.at(s);
        if (first.m_Start < consumed || lines.isEmpty()) {
            ++s;
            continue;
        }
        const int line = lineOf(lines, first.m_Start);
        const int lineStart = qMax(lines.at(line).m_Start, consumed);
        const int lineEnd = lines.at(line).m_End;
        if (!isBlank(p_Text, lineStart, first.m_Start)) {
            ++s;
            continue;
        }
        // The elements that follow one another on the line, blanks between them.
        int e = s;
        while (e + 1 < stretches.size() && stretches.at(e).m_End <= lineEnd && stretches.at(e + 1).m_Start < lineEnd
               && isBlank(p_Text, stretches.at(e).m_End, stretches.at(e + 1).m_Start))
            ++e;
        const int groupEnd = stretches.at(e).m_End;
        const int endLine = lineOf(lines, qMax(groupEnd - 1, first.m_Start));
        const bool tailBlank = groupEnd >= lines.at(endLine).m_End || isBlank(p_Text, groupEnd, lines.at(endLine).m_End);
        QVector<const Stretch *> group;
        for (int k = s; k <= e; ++k)
            group.append(&stretches.at(k));
        const QString mask = maskLine(group, p_Rules);
        if ((endLine == line && !tailBlank) || mask.isEmpty()) {
            s = e + 1;
            continue;
        }
        const int editEnd = tailBlank ? qMax(lines.at(endLine).m_End, lineStart) : groupEnd;
        edits.append({lineStart, editEnd, tailBlank ? mask : mask + QLatin1Char('\n')});
        consumed = editEnd;
        s = e + 1;
    }

    // Every other value where it stands.
    QVector<QPair<int, int>> values;
    for (const SecretSpan &span : p_Findings.m_Spans) {
        if (span.m_ValueStart < 0)
            continue;
        int start = span.m_ValueStart;
        const int end = span.m_ValueEnd;
        bool covered = false;
        for (const Edit &edit : qAsConst(edits)) {
            if (start < edit.m_Start || start > edit.m_End)
                continue;
            // A mask line stands for it, unless it runs on past the mask line with more than
            // line ends.
            if (end <= edit.m_End || isBlank(p_Text, edit.m_End, end))
                covered = true;
            else
                start = edit.m_End;
        }
        if (!covered)
            values.append({start, qMax(start, end)});
    }
    std::sort(values.begin(), values.end());
    QVector<Edit> valueEdits;
    for (const auto &value : qAsConst(values)) {
        if (!valueEdits.isEmpty() && value.first <= valueEdits.last().m_End && value.first >= valueEdits.last().m_Start
            && !(value.first == valueEdits.last().m_End && value.first == value.second)) {
            valueEdits.last().m_End = qMax(valueEdits.last().m_End, value.second);
            continue;
        }
        valueEdits.append({value.first, value.second, valueMask()});
    }
    // Mask lines cover whole lines, values lie outside them.
    edits += valueEdits;
    std::sort(edits.begin(), edits.end(), [](const Edit &p_A, const Edit &p_B) {
        return p_A.m_Start < p_B.m_Start || (p_A.m_Start == p_B.m_Start && p_A.m_End < p_B.m_End);
    });
    QString result;
    result.reserve(p_Text.size());
    int at = 0;
    for (const Edit &edit : qAsConst(edits)) {
        if (edit.m_Start < at) {
            // Overlapping what went before: none of it shows.
            at = qMax(at, edit.m_End);
            continue;
        }
        result += p_Text.midRef(at, edit.m_Start - at);
        result += edit.m_Text;
        at = edit.m_End;
    }
    result += p_Text.midRef(at);
    return result;
}

QString withOwnDeclaration(const QString &p_Text)
{
    static const QRegularExpression declaration(
        QStringLiteral("^(\\s*<\\?xml\\b[^>]*?\\bencoding\\s*=\\s*)([\"'])([^\"'>]*)\\2"));
    const QRegularExpressionMatch match = declaration.match(p_Text);
    if (!match.hasMatch() || match.captured(3).compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0)
        return p_Text;
    QString result = p_Text;
    result.replace(match.capturedStart(3), match.capturedLength(3), QStringLiteral("utf-8"));
    return result;
}

QByteArray genericMaskLine(const QString &p_Name)
{
    return "<!-- " + p_Name.toUtf8() + ": " + QByteArray(16, 'X') + " -->";
}

QString valueMask()
{
    return QString(16, QLatin1Char('X'));
}

MaskedConfig maskConfig(const QByteArray &p_Data, const QVector<MaskRule> &p_Rules)
{
    QByteArray data = p_Data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return maskConfigDevice(buffer, p_Rules);
}

QByteArray maskConfigData(const QByteArray &p_Data, const QVector<MaskRule> &p_Rules)
{
    return maskConfig(p_Data, p_Rules).m_Copy;
}
