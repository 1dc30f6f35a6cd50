#pragma once

#include "Platform.h"

#include <QByteArray>
#include <QString>
#include <QTextStream>

// "info\fileversions.txt": the file version of each installed Ombrion executable.
QByteArray fileVersionsReport(Platform &p_Platform);

// One line: the bare file name in 25 columns, then its version or the failure text.
void writeFileVersion(Platform &p_Platform, QTextStream &p_Stream, const QString &p_FilePath);

// The four parts of the file version; false, with the parts untouched, when any query fails.
bool getFileVersion(Platform &p_Platform, const QString &p_FilePath, quint32 &p_Major,
                    quint32 &p_Minor, quint32 &p_Build, quint32 &p_Revision);
