#pragma once

#include <QString>

#include <minizip/zip.h>

// Creates the ZIP file at p_FilePath, replacing one of that name. Any Unicode path works: on
// Windows the file is opened through the wide-character calls, elsewhere through the file
// system's encoding. Null on failure; errno or the last-error value then tells why.
zipFile zipCreate(const QString &p_FilePath);
