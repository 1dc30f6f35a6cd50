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
    QVector<MaskRule> m_Rules; // none: copied byte for byte unless it holds a secret
};

// The product's configuration files, in the order they are added.
const QVector<ConfigFile> &productConfigFiles();

// The product's configuration directory under the common application data folder, with the
// host's separators and a trailing one.
QString productConfigDirectory(const QString &p_AppDataFolder);

// The masked copy of one file; an empty copy when it cannot be read.
MaskedConfig maskedConfigCopy(const QString &p_FilePath, const QVector<MaskRule> &p_Rules);

// The secret values of the configuration files in p_Directory, for the package's final check.
QStringList configSecretValues(const QString &p_Directory);

// The lines for "ombrino\error.txt" that count the secret values the final check replaced, by entry.
QStringList secretReplacementLines(const SecretScrubber &p_Scrubber);

// Adds the product's log folder and configuration files under "log\" and "ombrino\"; every
// missing item, unreadable log file and unterminated secret adds a line to p_Errors. The secret
// values of the files go to the package's scrubber, when it has one, before the logs are packed. The result
// of the add for the last file found, false when none was found or the step ended early.
// p_pMasked, when given, gets each masked copy's entry name with the number of secrets masked.
bool addProductConfigFiles(ZipArchive &p_Archive, Platform &p_Platform, ErrorLog &p_Errors,
                           QVector<QPair<QString, int>> *p_pMasked = nullptr);
