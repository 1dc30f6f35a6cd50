/*
 * Supplies what a run needs before it collects anything: the package's name and folder, the
 * translation, and the user's consent. packageFolderPath only works out a path, while
 * packageFolder also creates it on disk, so a caller can show the path first and create the folder
 * once the user has agreed.
 */
#include "AppSetup.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>

QString packageFileName()
{
    return QStringLiteral("Veltrane-Ombrion.zolv");
}

void setupTranslation(QTranslator &p_Translator, const QLocale &p_Locale)
{
    // A locale without a catalogue leaves the source texts in place. p_Translator must outlive its
    // use, because the application keeps a pointer to it and not a copy.
    if (!p_Translator.load(p_Locale, QString(), QString(), QStringLiteral(":/translations/qm")))
        return;
    qDebug() << "loaded translation for locale " << p_Locale;
    if (QCoreApplication::installTranslator(&p_Translator))
        qDebug() << "installed translation for locale " << p_Locale;
    else
        qWarning() << "failed to install translation for locale " << p_Locale;
}

bool askConsent(const QString &p_Folder)
{
    QString text = QStringLiteral(
        "This utility will create a ZOLV file (Veltrane Support Request Package) on your Desktop folder.\r\n"
        "Veltrane's support team might ask you to create such a ZOLV file.\r\n"
        "A ZOLV is a standard ZIP file containing technical information about your system.\r\n"
        "\r\n"
        "Do you want to proceed?");
    // The replacement searches for the exact words of the text above, so both must change
    // together; otherwise the question would go on naming the Desktop.
    if (!p_Folder.isEmpty())
        text.replace(QLatin1String("on your Desktop folder"),
                     QLatin1String("in the folder ") + QDir::toNativeSeparators(p_Folder));
    return QMessageBox::question(nullptr, QStringLiteral("Veltrane Support"), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
           == QMessageBox::Yes;
}

QString packageFolderPath(const QString &p_Folder)
{
    return p_Folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                              : QDir(p_Folder).absolutePath();
}

QString packageFolder(const QString &p_Folder)
{
    const QString folder = packageFolderPath(p_Folder);
    // A new account may have no Desktop folder yet; when it cannot be made, creating the
    // package fails and the final message says why.
    QDir().mkpath(folder);
    return folder;
}
