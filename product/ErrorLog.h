#pragma once

#include "ZipArchive.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>

// The package's "ombrino\error.txt": each call adds its lines and stores the whole text so far as
// one more entry of that name, so the last such entry holds every line of the run. A caller with
// many lines (a log folder's) hands them over in one call, so that the entries grow linearly.
// A line is a failure (something could not be collected) or a note (something was masked,
// replaced or left out on purpose); the file holds both, the run's summary tells them apart.
// Each is stored as one line (oneLogLine).
// p_Text as one line: each run of line breaks within it (a file's name may hold them) becomes a
// blank, those at its ends go, so that a line never reads as two problems.
QString oneLogLine(const QString &p_Text);

class ErrorLog
{
public:
    explicit ErrorLog(ZipArchive &p_Archive);

    ErrorLog(const ErrorLog &) = delete;
    ErrorLog &operator=(const ErrorLog &) = delete;

    // A failure; several failures, stored as one more entry.
    void addLine(const QString &p_Line);
    void addLines(const QStringList &p_Lines);
    // A note; several notes, stored as one more entry.
    void addNote(const QString &p_Line);
    void addNotes(const QStringList &p_Lines);

    // The lines so far, of both kinds.
    int lineCount() const { return m_Failures.size() + m_Notes.size(); }
    const QStringList &failures() const { return m_Failures; }
    const QStringList &notes() const { return m_Notes; }

private:
    void store(const QStringList &p_Lines);

    ZipArchive &m_Archive;
    QByteArray m_Text;
    QTextStream m_Stream;
    QStringList m_Failures;
    QStringList m_Notes;
};
