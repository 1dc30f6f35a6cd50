// Packs one folder the way the collector packs the product's log folder.
#include "ZipArchive.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        QTextStream(stderr) << "usage: packfolder <folder> <package>\n";
        return 2;
    }
    ZipArchive archive(arguments.at(2));
    const bool added = archive.addFolder(arguments.at(1), QStringLiteral("log\\"), QStringLiteral("*.*"),
                                         QDirIterator::NoIteratorFlags);
    archive.close();
    if (!added || !archive.errorString().isEmpty()) {
        QTextStream(stderr) << "packing failed: " << archive.errorString() << "\n";
        return 1;
    }
    return 0;
}
