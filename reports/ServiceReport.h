#pragma once

#include "Platform.h"

#include <QByteArray>
#include <QString>

// "info\ombrionsrv.txt": one line for each call needed to learn the service's state, stopping
// at the first call that fails.
QByteArray serviceReport(Platform &p_Platform, const QString &p_ServiceName);
