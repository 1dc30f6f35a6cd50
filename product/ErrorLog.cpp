#include "ErrorLog.h"

ErrorLog::ErrorLog(ZipArchive &p_Archive) : m_Archive(p_Archive), m_Stream(&m_Text, QIODevice::ReadWrite) {}

void ErrorLog::addLine(const QString &p_Line)
{
    m_Stream << p_Line << Qt::endl;
    m_Archive.addText(m_Text, QStringLiteral("ombrino\\error.txt"));
}
