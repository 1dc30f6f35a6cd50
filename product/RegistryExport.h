#pragma once

#include "Platform.h"
#include "ZipArchive.h"

#include <QString>

// Adds reg.exe's export of the key p_KeyPath, with all its subkeys and values, as p_EntryName;
// no entry when reg.exe writes nothing, the failure line when it cannot be started. The export
// is written into a private temporary folder that is removed again. A key that exists only in
// the 32-bit view (a 32-bit product's keys) is exported from that view. p_pFailure, when given,
// gets why there is no export.
bool addRegistryExport(ZipArchive &p_Archive, Platform &p_Platform, const QString &p_KeyPath,
                       const QString &p_EntryName, QString *p_pFailure = nullptr);
