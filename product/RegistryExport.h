#pragma once

#include "ZipArchive.h"

#include <QString>

// Adds reg.exe's export of the key p_KeyPath, with all its subkeys and values, as p_EntryName;
// no entry when reg.exe writes nothing, the failure line when it cannot be started. The export
// is written into a private temporary folder that is removed again.
bool addRegistryExport(ZipArchive &p_Archive, const QString &p_KeyPath, const QString &p_EntryName);
