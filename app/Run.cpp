#include "Run.h"

#include "AppSetup.h"
#include "Console.h"
#include "ProgressDlg.h"
#include "SystemInfoWin.h"
#include "WorkerThread.h"
#include "ZipArchive.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLocale>
#include <QSharedPointer>
#include <QTextStream>
#include <QTranslator>

#include <cstdio>

namespace
{
// The package as the command line asks for it: its deflate workers and its priority.
QSharedPointer<ZipArchive> createArchive(const QString &p_PackagePath, const CommandLine &p_CommandLine)
{
    QSharedPointer<ZipArchive> archive(new ZipArchive(p_PackagePath, createPlatform(), p_CommandLine.m_Threads));
    archive->setBackgroundPriority(p_CommandLine.m_Background);
    return archive;
}
} // namespace

int runWithWindow(int &p_Argc, char **p_Argv, const CommandLine &p_CommandLine)
{
    QApplication app(p_Argc, p_Argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ombrion.png")));

    QTranslator translator;
    const QLocale locale;
    setupTranslation(translator, locale);

    const QString fileName = packageFileName();
    const QString chosenFolder =
        p_CommandLine.m_OutputFolder.isEmpty() ? QString() : QDir(p_CommandLine.m_OutputFolder).absolutePath();
    if (!askConsent(chosenFolder))
        return kExitWritten;
    const QString packagePath = QDir(packageFolder(p_CommandLine.m_OutputFolder)).filePath(fileName);

    // Declared in this order so that they go in reverse: the thread, the collector, the
    // archive, then the window.
    ProgressDlg window(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    QSharedPointer<ZipArchive> archive = createArchive(packagePath, p_CommandLine);
    QSharedPointer<SystemInfo> systemInfo = createSystemInfo(archive, p_CommandLine.m_Obfuscate);

    QObject::connect(systemInfo.data(), &SystemInfo::sigSetProgress, &window, &ProgressDlg::setProgress,
                     Qt::AutoConnection);
    QObject::connect(systemInfo.data(), &SystemInfo::sigWriteText, &window, &ProgressDlg::writeText,
                     Qt::AutoConnection);
    QObject::connect(systemInfo.data(), &SystemInfo::sigDone, &window, &ProgressDlg::done, Qt::AutoConnection);
    PackageInfo package;
    package.m_Path = packagePath;
    package.m_OnDesktop = chosenFolder.isEmpty();
    if (p_CommandLine.m_Obfuscate)
        package.m_MapPath = obfuscationMapPath(packagePath);
    package.m_Problem = [weakArchive = archive.toWeakRef()] {
        const QSharedPointer<ZipArchive> current = weakArchive.toStrongRef();
        return current ? current->errorString() : QString();
    };
    window.setPackage(package);

    WorkerThread thread(systemInfo);
    window.show();
    thread.start(QThread::InheritPriority);

    int exitCode = QApplication::exec();
    if (exitCode == 0 && !archive->errorString().isEmpty())
        exitCode = kExitNotWritten;
    return exitCode;
}

int runWithoutWindow(int &p_Argc, char **p_Argv, const CommandLine &p_CommandLine)
{
    QCoreApplication app(p_Argc, p_Argv);
    attachParentConsole();
    QTextStream out(stdout);
    QTextStream err(stderr);

    if (!p_CommandLine.m_Error.isEmpty()) {
        err << QCoreApplication::applicationName() << ": " << p_CommandLine.m_Error
            << " (--help lists the options)" << Qt::endl;
        return kExitBadArguments;
    }
    if (p_CommandLine.m_Help) {
        out << commandLineHelp() << Qt::flush;
        return kExitWritten;
    }
    if (p_CommandLine.m_Version) {
        out << QCoreApplication::applicationName() << ' ' << QStringLiteral(OMBRION_VERSION) << Qt::endl;
        return kExitWritten;
    }

    const QString packagePath = QDir(packageFolder(p_CommandLine.m_OutputFolder)).filePath(packageFileName());
    QSharedPointer<ZipArchive> archive = createArchive(packagePath, p_CommandLine);
    QSharedPointer<SystemInfo> systemInfo = createSystemInfo(archive, p_CommandLine.m_Obfuscate);
    // The collector runs on this thread, so every line is written as it comes.
    QObject::connect(systemInfo.data(), &SystemInfo::sigWriteText, systemInfo.data(),
                     [&out](const QString &p_Text) { out << p_Text << Qt::endl; }, Qt::DirectConnection);
    systemInfo->collect();

    const QString shownPath = QDir::toNativeSeparators(packagePath);
    if (!archive->errorString().isEmpty()) {
        out << "The ZOLV file could not be written to " << shownPath << ": " << archive->errorString() << Qt::endl;
        return kExitNotWritten;
    }
    out << "The ZOLV file was written to " << shownPath;
    if (p_CommandLine.m_Obfuscate)
        out << "; the map of its obfuscated names is " << QDir::toNativeSeparators(obfuscationMapPath(packagePath));
    out << Qt::endl;
    return kExitWritten;
}
