#pragma once

#include "ZipArchive.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>

// The package's "ombrino\error.txt": every problem adds a line, and the text is stored once, at
// the end of the run (write(), or when the log goes), so that the package holds each line once.
// A line is a failure (something could not be collected) or a note (something was masked,
// replaced or left out on purpose); the file holds both, the run's summary tells them apart.
class ErrorLog
{
public:
    explicit ErrorLog(ZipArchive &p_Archive);
    ~ErrorLog();

    ErrorLog(const ErrorLog &) = delete;
    ErrorLog &operator=(const ErrorLog &) = delete;

    // A failure.
    void addLine(const QString &p_Line);
    void addLines(const QStringList &p_Lines);
    // A note; several notes.
    void addNote(const QString &p_Line);
    void addNotes(const QStringList &p_Lines);
    // Stores the lines as the entry, unless they are stored already; before the package closes.
    void write();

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
    bool m_Written = false;
};
