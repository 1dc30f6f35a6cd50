#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// What the program tells the collector about itself and the run, for the summary entry.
struct RunDescription
{
    QString m_Tool;        // "ombrion-support 1.0.0"
    QString m_Build;       // how it was built
    QStringList m_Options; // the arguments as given, without the program
};

// One row of the step sequence and what became of it.
struct StepOutcome
{
    enum State
    {
        Done,
        Failed,
        LeftOut, // on purpose: an event log backup in an obfuscated package
    };
    QString m_Label;  // "event log Application", as the last line names a failure
    QString m_Entry;  // the entry it writes, or a description of its entries
    State m_State = Done;
    QString m_Reason; // why it failed or was left out; for a failure also "2 problems (below)"
    QStringList m_Failures; // the problems it recorded, its own reason first
};

// A count by name: an entry and the secrets masked there, a kind of name and its stand-ins.
using NamedCounts = QVector<QPair<QString, int>>;

// What the run's summary and its last line tell.
struct RunFacts
{
    RunDescription m_Description;
    QString m_RunId;
    QString m_Started; // as the package's comment writes it
    QDateTime m_Start;
    QDateTime m_End;
    QString m_Machine;       // the NetBIOS name
    QString m_FullName;      // the fully qualified name
    QString m_User;
    bool m_Obfuscated = false;
    bool m_ProductFound = true;
    QVector<StepOutcome> m_Steps;
    NamedCounts m_Masked;          // entry, secrets masked in the configuration copy
    NamedCounts m_SecretsReplaced; // entry, secret values replaced by X elsewhere
    NamedCounts m_StandIns;        // kind, how many originals got a stand-in
    int m_LogsLeftOut = 0;         // by --logs-since and --logs-max-size
    int m_LogsCut = 0;
    int m_ResidualReplaced = 0;    // names the check after obfuscation still found in clear and replaced
    QStringList m_OtherFailures; // recorded outside the steps
    QStringList m_Notes;         // what was masked, replaced or left out on purpose, each once
};

// The problems of the run, each once: the steps' in their order, then the others.
QStringList runFailures(const RunFacts &p_Facts);

// "2 problems recorded (event log Application, systeminfo)"; empty without failures.
QString failuresPhrase(const RunFacts &p_Facts);
// "3 secret values replaced, 1 note"; empty without notes.
QString notesPhrase(const RunFacts &p_Facts);
// "the check after obfuscation replaced 3 names it found in clear"; empty when it found none.
QString residualPhrase(const RunFacts &p_Facts);
// What the last line adds after the package's path: ", Ombrion is not installed on this machine,
// 2 problems recorded (...); 3 secret values replaced".
QString lastLineSummary(const RunFacts &p_Facts);

// "ombrino\summary.txt".
QString summaryEntryName();
// The summary entry: one "key: value" or "- item" line per line, "\n" line ends.
QByteArray summaryText(const RunFacts &p_Facts);

// How many originals of each kind got a stand-in, read from the obfuscator's map text.
NamedCounts standInCounts(const QByteArray &p_MapText);
