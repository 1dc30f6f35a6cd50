#pragma once

#include "Platform.h"

#include <QByteArray>
#include <QString>

// "info\osversion.txt": the readable system description and the raw version fields.
QByteArray osVersionReport(Platform &p_Platform);

// The readable description, for an NT-family system of major version 5 or higher only.
bool getOsVersionString(Platform &p_Platform, QString &p_Version);

// The edition name of the installed product; false when the platform cannot tell.
bool getProductEdition(Platform &p_Platform, QString &p_Edition, quint32 p_MajorVersion,
                       quint32 p_MinorVersion);

// The text of one product type code, "Unknown product" for codes without one.
QString productEditionName(quint32 p_ProductType);
