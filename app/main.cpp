#include "AppSetup.h"
#include "ProgressDlg.h"
#include "SystemInfoWin.h"
#include "WorkerThread.h"
#include "ZipArchive.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QSharedPointer>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ombrion.png")));

    QTranslator translator;
    const QLocale locale;
    setupTranslation(translator, locale);

    const QString fileName = packageFileName();
    if (!askConsent())
        return 0;
    const QString packagePath = desktopPackagePath(fileName);

    // Declared in this order so that they go in reverse: the thread, the collector, the
    // archive, then the window.
    ProgressDlg window(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    QSharedPointer<ZipArchive> archive(new ZipArchive(packagePath));
    QSharedPointer<SystemInfo> systemInfo = createSystemInfo(archive);

    QObject::connect(systemInfo.data(), &SystemInfo::sigSetProgress, &window, &ProgressDlg::setProgress,
                     Qt::AutoConnection);
    QObject::connect(systemInfo.data(), &SystemInfo::sigWriteText, &window, &ProgressDlg::writeText,
                     Qt::AutoConnection);
    QObject::connect(systemInfo.data(), &SystemInfo::sigDone, &window, &ProgressDlg::done, Qt::AutoConnection);
    window.setPackageCheck(packagePath, [weakArchive = archive.toWeakRef()] {
        const QSharedPointer<ZipArchive> package = weakArchive.toStrongRef();
        return package ? package->errorString() : QString();
    });

    WorkerThread thread(systemInfo);
    window.show();
    thread.start(QThread::InheritPriority);

    int exitCode = QApplication::exec();
    if (exitCode == 0 && !archive->errorString().isEmpty())
        exitCode = 1;
    return exitCode;
}
