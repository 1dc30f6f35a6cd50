/*
 * Looks up the install folder of two product variants in the registry and lists the versions of
 * their executables. fileVersionsReport passes over a variant without an existing folder and hands
 * each executable of the others to writeFileVersion. That turns a failure of getFileVersion into
 * text, so an unreadable executable still has its line.
 */
#include "FileVersionsReport.h"

#include <QDir>
#include <QFileInfo>

namespace
{
constexpr quint32 kFixedFileInfoLength = 52;
constexpr quint32 kFixedFileInfoSignature = 0xFEEF04BD;
constexpr int kFileNameWidth = 25;

struct ProductVariant
{
    const char *m_KeyPath;
    QStringList m_Executables;
};
} // namespace

bool getFileVersion(Platform &p_Platform, const QString &p_FilePath, quint32 &p_Major,
                    quint32 &p_Minor, quint32 &p_Build, quint32 &p_Revision)
{
    const FileVersionQuery query = p_Platform.fileVersion(p_FilePath);
    if (query.m_Stage != FileVersionQuery::Queried || query.m_Length != kFixedFileInfoLength
        || query.m_Signature != kFixedFileInfoSignature)
        return false;
    // Each 32-bit half packs two 16-bit parts, high part first: 0x000A0002 and 0x00010005 give
    // 10.2.1.5.
    p_Major = query.m_FileVersionMS >> 16;
    p_Minor = query.m_FileVersionMS & 0xFFFF;
    p_Build = query.m_FileVersionLS >> 16;
    p_Revision = query.m_FileVersionLS & 0xFFFF;
    return true;
}

void writeFileVersion(Platform &p_Platform, QTextStream &p_Stream, const QString &p_FilePath)
{
    // Pads but never cuts: "Ombrion.exe" gets 14 spaces, while a name over 25 characters pushes
    // the colon to the right.
    p_Stream << "  " << QFileInfo(p_FilePath).fileName().leftJustified(kFileNameWidth, QLatin1Char(' '))
             << ": ";
    quint32 major = 0;
    quint32 minor = 0;
    quint32 build = 0;
    quint32 revision = 0;
    if (getFileVersion(p_Platform, p_FilePath, major, minor, build, revision))
        p_Stream << major << "." << minor << "." << build << "." << revision;
    else
        p_Stream << "<Failed to retrieve version info!>";
    p_Stream << Qt::endl;
}

QByteArray fileVersionsReport(Platform &p_Platform)
{
    const ProductVariant variants[] = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Ombrion",
         {QStringLiteral("Ombrion.exe"), QStringLiteral("OmbrionAdmin.exe")}},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Ombrion-SA", {QStringLiteral("OmbrionAdminSA.exe")}},
    };

    QByteArray report;
    QTextStream stream(&report, QIODevice::WriteOnly);
    for (const ProductVariant &variant : variants) {
        const QString installDir =
            p_Platform.registryString(QLatin1String(variant.m_KeyPath), QStringLiteral("InstallDir"));
        // The empty test is needed: QDir of an empty path means the current folder, which would
        // pass exists().
        if (installDir.isEmpty() || !QDir(installDir).exists())
            continue;
        const QDir folder(QDir(installDir).absolutePath());
        for (const QString &executable : variant.m_Executables)
            writeFileVersion(p_Platform, stream, folder.absoluteFilePath(executable));
        // Closes each listed variant with a blank line; with none installed the report is empty.
        stream << Qt::endl;
    }
    return report;
}
