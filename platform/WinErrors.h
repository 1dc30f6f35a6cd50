#pragma once

#include <QtGlobal>

// Windows error and status codes that the stand-in and the fakes answer with, so that reports
// read the same on every host.
namespace WinError
{
constexpr quint32 Success = 0;
constexpr quint32 FileNotFound = 2;
constexpr quint32 AccessDenied = 5;
constexpr quint32 NotSupported = 50;
constexpr quint32 InvalidParameter = 87;
constexpr quint32 CallNotImplemented = 120;
constexpr quint32 MoreData = 234;
constexpr quint32 ServiceDoesNotExist = 1060;
constexpr quint32 ResourceTypeNotFound = 1813;
// NERR_SetupNotJoined: the machine is not joined to a domain.
constexpr quint32 SetupNotJoined = 2692;
} // namespace WinError
