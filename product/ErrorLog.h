#pragma once

#include "ZipArchive.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>

// The package's "ombrino\error.txt": every problem adds a line, and the whole text so far is
// stored as one more entry of that name, so the last such entry holds every line of the run.
class ErrorLog
{
public:
    explicit ErrorLog(ZipArchive &p_Archive);

    ErrorLog(const ErrorLog &) = delete;
    ErrorLog &operator=(const ErrorLog &) = delete;

    void addLine(const QString &p_Line);
    // Several lines, stored as one more entry.
    void addLines(const QStringList &p_Lines);
    // The lines so far.
    int lineCount() const { return m_LineCount; }

private:
    ZipArchive &m_Archive;
    QByteArray m_Text;
    QTextStream m_Stream;
    int m_LineCount = 0;
};
