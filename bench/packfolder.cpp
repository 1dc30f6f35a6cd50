// Packs one folder the way the collector packs the product's log folder, optionally obfuscated
// with names like those of the generated logs, at the program's default background priority
// unless --priority normal, on one worker per core unless --threads <n>.
#include "ZipArchive.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    const bool obfuscate = arguments.removeAll(QStringLiteral("--obfuscate")) > 0;
    const bool normal = arguments.removeAll(QStringLiteral("--priority=normal")) > 0;
    int threads = 0;
    const int threadsAt = arguments.indexOf(QStringLiteral("--threads"));
    if (threadsAt > 0 && threadsAt + 1 < arguments.size()) {
        threads = arguments.at(threadsAt + 1).toInt();
        arguments.erase(arguments.begin() + threadsAt, arguments.begin() + threadsAt + 2);
    }
    if (arguments.size() != 3) {
        QTextStream(stderr) << "usage: packfolder [--obfuscate] [--priority=normal] [--threads <n>] <folder> <package>\n";
        return 2;
    }
    ZipArchive archive(arguments.at(2), createPlatform(), threads);
    archive.setBackgroundPriority(!normal);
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
