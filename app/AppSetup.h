#pragma once

#include <QLocale>
#include <QString>
#include <QTranslator>

// "Veltrane-Ombrion.zolv".
QString packageFileName();

// Loads the catalogue for p_Locale from the resources and installs it, with the diagnostic
// messages that tell what happened.
void setupTranslation(QTranslator &p_Translator, const QLocale &p_Locale);

// The consent question; true only for Yes. p_Folder names the package's folder when the user
// chose one; empty for the Desktop.
bool askConsent(const QString &p_Folder);

// The folder the package goes into: p_Folder made absolute, or the user's Desktop folder when
// p_Folder is empty.
QString packageFolderPath(const QString &p_Folder);
// The same folder, created when it is missing.
QString packageFolder(const QString &p_Folder);
