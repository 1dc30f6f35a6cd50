#include "ErrorLog.h"

ErrorLog::ErrorLog(ZipArchive &p_Archive) : m_Archive(p_Archive), m_Stream(&m_Text, QIODevice::ReadWrite) {}

ErrorLog::~ErrorLog()
{
    write();
}

void ErrorLog::addLine(const QString &p_Line)
{
    addLines(QStringList{p_Line});
}

void ErrorLog::addLines(const QStringList &p_Lines)
{
    m_Failures += p_Lines;
    store(p_Lines);
}

void ErrorLog::addNote(const QString &p_Line)
{
    addNotes(QStringList{p_Line});
}

void ErrorLog::addNotes(const QStringList &p_Lines)
{
    m_Notes += p_Lines;
    store(p_Lines);
}

void ErrorLog::store(const QStringList &p_Lines)
{
    for (const QString &line : p_Lines)
        m_Stream << line << '\n';
    m_Stream.flush();
    m_Written = m_Written && p_Lines.isEmpty();
}

void ErrorLog::write()
{
    if (m_Written || lineCount() == 0)
        return;
    m_Written = true;
    m_Archive.addText(m_Text, QStringLiteral("ombrino\\error.txt"));
}
