#pragma once

#include "ZipArchive.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>

// The package's "ombrino\error.txt": every problem adds a line, and the text is stored once, at
// the end of the run (write(), or when the log goes), so that the package holds each line once.
class ErrorLog
{
public:
    explicit ErrorLog(ZipArchive &p_Archive);
    ~ErrorLog();

    ErrorLog(const ErrorLog &) = delete;
    ErrorLog &operator=(const ErrorLog &) = delete;

    void addLine(const QString &p_Line);
    void addLines(const QStringList &p_Lines);
    // Stores the lines as the entry, unless they are stored already; before the package closes.
    void write();
    // The lines so far.
    int lineCount() const { return m_LineCount; }

private:
    ZipArchive &m_Archive;
    QByteArray m_Text;
    QTextStream m_Stream;
    int m_LineCount = 0;
    bool m_Written = false;
};
