#pragma once

#include <QLocale>
#include <QString>
#include <QTranslator>

// "Veltrane-Ombrion.zolv".
QString packageFileName();

// Loads the catalogue for p_Locale from the resources and installs it, with the diagnostic
// messages that tell what happened.
void setupTranslation(QTranslator &p_Translator, const QLocale &p_Locale);

// The consent question; true only for Yes.
bool askConsent();

// The package's path in the user's Desktop folder, which is created when it is missing.
QString desktopPackagePath(const QString &p_FileName);
