/*
 * Holds the shared archive that the derived collector fills with entries.
 */
#include "SystemInfo.h"

#include <utility>

SystemInfo::SystemInfo(QSharedPointer<ZipArchive> p_Archive) : m_pArchive(std::move(p_Archive)) {}

SystemInfo::~SystemInfo() = default;
