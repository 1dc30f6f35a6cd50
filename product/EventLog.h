#pragma once

#include "Platform.h"
#include "ZipArchive.h"

#include <QString>

// Adds a backup of the event log p_LogName as p_EntryName, or one line saying what failed.
// The backup is written into a private temporary folder that is removed again. p_pFailure, when
// given, gets that line when there is no backup. A backup that holds a secret value of the
// configuration files is left out (binary data is never rewritten): p_pLeftOut then says why.
bool addEventLogBackup(ZipArchive &p_Archive, Platform &p_Platform, const QString &p_LogName,
                       const QString &p_EntryName, QString *p_pFailure = nullptr, QString *p_pLeftOut = nullptr);
