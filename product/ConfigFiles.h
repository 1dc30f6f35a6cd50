#pragma once

#include "ErrorLog.h"
#include "Platform.h"
#include "SecretMasker.h"
#include "ZipArchive.h"

#include <QString>
#include <QVector>

struct ConfigFile
{
    QString m_FileName;
    QString m_MissingLabel; // starts the line written when the file is missing
    QVector<MaskRule> m_Rules; // none: the file is copied byte for byte
};

// The product's configuration files, in the order they are added.
const QVector<ConfigFile> &productConfigFiles();

// The product's configuration directory under the common application data folder, with the
// host's separators and a trailing one.
QString productConfigDirectory(const QString &p_AppDataFolder);

// The masked copy of one file; empty when it cannot be read. p_OpenElement receives the name of
// a secret element that never ends, whose remaining lines were left out.
QByteArray maskedConfigCopy(const QString &p_FilePath, const QVector<MaskRule> &p_Rules, QString &p_OpenElement);

// Adds the product's log folder and configuration files under "log\" and "ombrino\"; every
// missing item, unreadable log file and unterminated secret adds a line to p_Errors. The result
// of the add for the last file found, false when none was found or the step ended early.
bool addProductConfigFiles(ZipArchive &p_Archive, Platform &p_Platform, ErrorLog &p_Errors);
