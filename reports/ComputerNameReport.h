#pragma once

#include "Platform.h"

#include <QByteArray>

// "info\computername.txt": the domain probe and the eight computer name formats.
QByteArray computerNameReport(Platform &p_Platform);

// Runs the domain probe; p_Result gets its status, and the result is true when it is 0.
bool isJoinedToDomain(Platform &p_Platform, quint32 &p_Result);
