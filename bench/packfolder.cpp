// Packs one folder the way the collector packs the product's log folder, optionally obfuscated
// with names like those of the generated logs, at the program's default background priority
// unless --priority normal, on one worker per core unless --threads <n>. --secrets has the final
// check look for six secret values, as many as the configuration files of a typical installation
// hold.
#include "ZipArchive.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    const bool obfuscate = arguments.removeAll(QStringLiteral("--obfuscate")) > 0;
    const bool normal = arguments.removeAll(QStringLiteral("--priority=normal")) > 0;
    const bool secrets = arguments.removeAll(QStringLiteral("--secrets")) > 0;
    int threads = 0;
    const int threadsAt = arguments.indexOf(QStringLiteral("--threads"));
    if (threadsAt > 0 && threadsAt + 1 < arguments.size()) {
        threads = arguments.at(threadsAt + 1).toInt();
        arguments.erase(arguments.begin() + threadsAt, arguments.begin() + threadsAt + 2);
    }
    if (arguments.size() != 3) {
        QTextStream(stderr) << "usage: packfolder [--obfuscate] [--secrets] [--priority=normal] [--threads <n>] <folder> <package>\n";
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
        archive.setLearnFirst(true); // as the program does: learning is part of the figure
    }
    if (secrets) {
        QSharedPointer<SecretScrubber> scrubber(new SecretScrubber);
        scrubber->addValues({QStringLiteral("correct horse battery staple"), QStringLiteral("9f86d081884c7d659a2feaa0c55ad015"),
                             QStringLiteral("eyJhbGciOiJIUzI1NiJ9.e30.ZRrHA1JJJW8opsbCGfG_HACGpVUMN_a9IV7pAx_Zmeo"),
                             QStringLiteral("JBSWY3DPEHPK3PXP"), QStringLiteral("geo-7c1d2e"), QStringLiteral("Sommer2026!")});
        archive.setSecretScrubber(scrubber);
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
