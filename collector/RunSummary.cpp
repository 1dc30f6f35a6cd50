#include "RunSummary.h"

#include "ErrorLog.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

namespace
{
QString counted(int p_Count, const char *p_One, const char *p_Many)
{
    return QStringLiteral("%1 %2").arg(p_Count).arg(QLatin1String(p_Count == 1 ? p_One : p_Many));
}

int total(const NamedCounts &p_Counts)
{
    int sum = 0;
    for (const auto &count : p_Counts)
        sum += count.second;
    return sum;
}

QString stateText(const StepOutcome &p_Step)
{
    switch (p_Step.m_State) {
    case StepOutcome::Done:
        return QStringLiteral("done");
    case StepOutcome::Failed:
        return QStringLiteral("failed: ") + p_Step.m_Reason;
    case StepOutcome::LeftOut:
        return QStringLiteral("left out: ") + p_Step.m_Reason;
    }
    return QString();
}

// Each list item on a line of its own, never two lines in one: the file splits by lines. As the
// error log writes its lines, so that its failures and notes are found here as they stand there.
QString oneLine(const QString &p_Text)
{
    return oneLogLine(p_Text).trimmed();
}

void writeCounts(QTextStream &p_Stream, const char *p_Key, const NamedCounts &p_Counts)
{
    p_Stream << p_Key << ": " << (p_Counts.isEmpty() ? QStringLiteral("none") : QString::number(total(p_Counts)))
             << '\n';
    for (const auto &count : p_Counts)
        p_Stream << "- " << count.first << ": " << count.second << '\n';
}

void writeList(QTextStream &p_Stream, const char *p_Key, const QStringList &p_Lines)
{
    p_Stream << p_Key << ": " << (p_Lines.isEmpty() ? QStringLiteral("none") : QString::number(p_Lines.size()))
             << '\n';
    for (const QString &line : p_Lines)
        p_Stream << "- " << oneLine(line) << '\n';
}

// The kind of a stand-in of the map, and what tells one original of that kind from another.
QPair<QString, QString> standInKind(const QString &p_StandIn)
{
    static const QRegularExpression named(QStringLiteral("^(host|user|word|domain)(\\d+)"));
    static const QRegularExpression ipv4(QStringLiteral("^(\\d{1,3}(\\.\\d{1,3}){3}|ipv4-n\\d+-\\d+)"));
    static const QRegularExpression mac(QStringLiteral("^02([-:]00){2}([-:][0-9a-f]{2}){3}$"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression debugLogName(QStringLiteral("^\\(\\d+\\)"));
    const QString standIn = p_StandIn.toLower();
    // The DNS debug log's spelling of a name is listed beside its dotted one.
    if (debugLogName.match(standIn).hasMatch())
        return {};
    const QRegularExpressionMatch match = named.match(standIn);
    if (match.hasMatch()) {
        const QString kind = match.captured(1);
        if (kind == QLatin1String("host"))
            return {QStringLiteral("hosts"), match.captured(0)};
        if (kind == QLatin1String("user"))
            return {QStringLiteral("users"), match.captured(0)};
        if (kind == QLatin1String("word"))
            return {QStringLiteral("words"), match.captured(0)};
        return {QStringLiteral("domains"), match.captured(0)};
    }
    if (standIn == QLatin1String("obfuscated") || standIn.endsWith(QLatin1String("obfuscated.invalid"))
        || standIn.startsWith(QLatin1String("dc=")))
        return {QStringLiteral("domains"), QStringLiteral("domain0")};
    if (ipv4.match(standIn).hasMatch())
        return {QStringLiteral("IPv4 addresses"), standIn};
    QString macKey = standIn;
    macKey.replace(QLatin1Char(':'), QLatin1Char('-'));
    if (mac.match(macKey).hasMatch())
        return {QStringLiteral("MAC addresses"), macKey};
    if (standIn.contains(QLatin1Char(':')) || standIn.endsWith(QLatin1String(".ipv6-literal.net")))
        return {QStringLiteral("IPv6 addresses"), standIn};
    return {QStringLiteral("other names"), standIn};
}
} // namespace

QStringList runFailures(const RunFacts &p_Facts)
{
    QStringList failures;
    for (const StepOutcome &step : p_Facts.m_Steps) {
        for (const QString &failure : step.m_Failures) {
            if (!failures.contains(failure))
                failures << failure;
        }
    }
    for (const QString &failure : p_Facts.m_OtherFailures) {
        if (!failures.contains(failure))
            failures << failure;
    }
    return failures;
}

QString failuresPhrase(const RunFacts &p_Facts)
{
    const int count = runFailures(p_Facts).size();
    if (count == 0)
        return QString();
    // Which parts of the run failed, so that a script or an administrator sees it at once.
    QStringList labels;
    for (const StepOutcome &step : p_Facts.m_Steps) {
        if (step.m_State == StepOutcome::Failed)
            labels << step.m_Label;
    }
    if (!p_Facts.m_OtherFailures.isEmpty())
        labels << QStringLiteral("other");
    return counted(count, "problem", "problems") + QStringLiteral(" recorded (") + labels.join(QStringLiteral(", "))
           + QLatin1Char(')');
}

QString notesPhrase(const RunFacts &p_Facts)
{
    QStringList parts;
    const int replaced = total(p_Facts.m_SecretsReplaced);
    if (replaced > 0)
        parts << counted(replaced, "secret value replaced", "secret values replaced");
    // Each entry with replaced values has its note line.
    const int others = qMax(0, p_Facts.m_Notes.size() - p_Facts.m_SecretsReplaced.size());
    if (others > 0)
        parts << counted(others, "note", "notes");
    return parts.join(QStringLiteral(", "));
}

QString residualPhrase(const RunFacts &p_Facts)
{
    if (p_Facts.m_ResidualReplaced <= 0)
        return QString();
    return QStringLiteral("the check after obfuscation replaced ")
           + counted(p_Facts.m_ResidualReplaced, "name", "names") + QStringLiteral(" it found in clear");
}

QString lastLineSummary(const RunFacts &p_Facts)
{
    QString summary;
    if (!p_Facts.m_ProductFound)
        summary += QStringLiteral(", Ombrion is not installed on this machine");
    const QString failures = failuresPhrase(p_Facts);
    if (!failures.isEmpty())
        summary += QStringLiteral(", ") + failures;
    const QString notes = notesPhrase(p_Facts);
    if (!notes.isEmpty())
        summary += QStringLiteral("; ") + notes;
    // What the obfuscator itself missed: the names were not all replaced as the map says.
    const QString residual = residualPhrase(p_Facts);
    if (!residual.isEmpty())
        summary += QStringLiteral("; ") + residual;
    return summary;
}

QString summaryEntryName()
{
    return QStringLiteral("ombrino\\summary.txt");
}

QByteArray summaryText(const RunFacts &p_Facts)
{
    QByteArray text;
    QTextStream stream(&text, QIODevice::WriteOnly);
    stream.setCodec("UTF-8");
    const qint64 milliseconds = p_Facts.m_Start.msecsTo(p_Facts.m_End);
    const QDateTime end = p_Facts.m_End.toOffsetFromUtc(p_Facts.m_End.offsetFromUtc());

    stream << "package: Veltrane-Ombrion.zolv\n";
    stream << "tool: " << p_Facts.m_Description.m_Tool << '\n';
    stream << "build: " << p_Facts.m_Description.m_Build << '\n';
    stream << "run: " << p_Facts.m_RunId << '\n';
    stream << "started: " << p_Facts.m_Started << '\n';
    stream << "ended: " << end.toString(Qt::ISODate) << '\n';
    stream << "duration: " << QString::number(double(milliseconds) / 1000.0, 'f', 1) << " s\n";
    stream << "options: "
           << (p_Facts.m_Description.m_Options.isEmpty() ? QStringLiteral("none")
                                                          : oneLine(p_Facts.m_Description.m_Options.join(QLatin1Char(' '))))
           << '\n';
    stream << "machine: " << p_Facts.m_Machine << '\n';
    stream << "fully qualified name: " << p_Facts.m_FullName << '\n';
    stream << "user: " << p_Facts.m_User << '\n';
    stream << "obfuscated: "
           << (p_Facts.m_Obfuscated ? "yes: names, addresses and users are stand-ins; the map stays with the customer"
                                    : "no")
           << '\n';
    stream << "product: " << (p_Facts.m_ProductFound ? "found" : "not installed on this machine") << '\n';

    stream << "steps: " << p_Facts.m_Steps.size() << '\n';
    for (const StepOutcome &step : p_Facts.m_Steps)
        stream << "- " << step.m_Label << " (" << step.m_Entry << "): " << oneLine(stateText(step)) << '\n';

    // Keys of plain words: the final check would replace one that spells a secret value by X.
    writeCounts(stream, "masked", p_Facts.m_Masked);
    writeCounts(stream, "values replaced", p_Facts.m_SecretsReplaced);
    if (p_Facts.m_Obfuscated)
        writeCounts(stream, "stand-ins", p_Facts.m_StandIns);
    stream << "logs left out: ";
    if (p_Facts.m_LogsLeftOut == 0 && p_Facts.m_LogsCut == 0)
        stream << "none\n";
    else
        stream << counted(p_Facts.m_LogsLeftOut, "file", "files") << " left out, " << p_Facts.m_LogsCut
               << " cut; see ombrino\\logs-left-out.txt\n";

    writeList(stream, "failures", runFailures(p_Facts));
    writeList(stream, "notes", p_Facts.m_Notes);
    stream.flush();
    return text;
}

NamedCounts standInCounts(const QByteArray &p_MapText)
{
    static const char *const kinds[] = {"hosts", "domains", "users", "words", "IPv4 addresses",
                                        "IPv6 addresses", "MAC addresses", "other names"};
    QHash<QString, QSet<QString>> seen;
    for (const QByteArray &line : p_MapText.split('\n')) {
        const int tab = line.indexOf('\t');
        if (tab <= 0)
            continue;
        const QPair<QString, QString> kind = standInKind(QString::fromUtf8(line.left(tab)));
        if (!kind.first.isEmpty())
            seen[kind.first].insert(kind.second);
    }
    NamedCounts counts;
    for (const char *kind : kinds) {
        const int count = seen.value(QLatin1String(kind)).size();
        if (count > 0)
            counts.append({QLatin1String(kind), count});
    }
    return counts;
}
