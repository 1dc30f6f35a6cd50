// Packs one folder the way the collector packs the product's log folder, optionally obfuscated
// with names like those of the generated logs.
#include "ZipArchive.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    const bool obfuscate = arguments.removeAll(QStringLiteral("--obfuscate")) > 0;
    if (arguments.size() != 3) {
        QTextStream(stderr) << "usage: packfolder [--obfuscate] <folder> <package>\n";
        return 2;
    }
    ZipArchive archive(arguments.at(2));
    if (obfuscate) {
        ObfuscationNames names;
        names.m_HostNames = QStringList{QStringLiteral("SRV07"), QStringLiteral("srv07.corp")};
        names.m_DnsDomain = QStringLiteral("corp");
        names.m_UserName = QStringLiteral("k.tanaka");
        archive.setObfuscator(QSharedPointer<Obfuscator>(new Obfuscator(names)));
    }
    const bool added = archive.addFolder(arguments.at(1), QStringLiteral("log\\"), QStringLiteral("*.*"),
                                         QDirIterator::NoIteratorFlags);
    archive.close();
    if (!added || !archive.errorString().isEmpty()) {
        QTextStream(stderr) << "packing failed: " << archive.errorString() << "\n";
        return 1;
    }
    return 0;
}
