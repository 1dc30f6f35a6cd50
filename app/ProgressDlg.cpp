/*
 * Shows the progress of a run in a window of fixed size, then tells the user how it ended and
 * offers to open the upload page. The package description, set before the run ends, carries
 * functions instead of results; done() calls them once the outcome is known. A problem text leads
 * to the failure box, an empty one to the upload question, whose wording is adjusted to the run's
 * facts and the state of the map. The window refuses to close until done() is reached.
 */
#include "ProgressDlg.h"

#include "ProgressDlgForm.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace
{
const char *const kTitle = "Veltrane Support";

QString folderOf(const PackageInfo &p_Package)
{
    return QDir::toNativeSeparators(QFileInfo(p_Package.m_Path).absolutePath());
}
} // namespace

QString uploadUrl()
{
    return QStringLiteral("https://www.veltrane.com/zolv/upload/ombrion");
}

// Starts from the wording for a full success on the Desktop and edits it by searching for fixed
// phrases. A change to the literal must be carried into the searches below, since a replace that
// finds nothing leaves the text as it was without notice.
QString packageDoneText(const PackageInfo &p_Package)
{
    QString text = QStringLiteral("The ZOLV file 'Veltrane-Ombrion.zolv' was successfully created and placed on your "
                                  "Desktop.\r\n\r\nThis file has to be uploaded using the webform at %1\r\nDo you "
                                  "want to upload this file now?")
                       .arg(uploadUrl());
    // The searched phrase includes the full stop, so it is put back after the folder; the
    // insertion for a missing product looks for it at the line's end.
    if (!p_Package.m_OnDesktop)
        text.replace(QLatin1String("placed on your Desktop."),
                     QLatin1String("placed in the folder ") + folderOf(p_Package) + QLatin1Char('.'));
    // As the last line of an unattended run tells it: never "successfully" where something failed.
    const RunFacts facts = p_Package.m_Facts ? p_Package.m_Facts() : RunFacts();
    const QString failures = failuresPhrase(facts);
    const QString notes = notesPhrase(facts);
    if (!failures.isEmpty() || !facts.m_ProductFound)
        text.replace(QLatin1String("was successfully created"), QLatin1String("was created"));
    if (!facts.m_ProductFound)
        text.insert(text.indexOf(QLatin1String(".\r\n")), QLatin1String(", but Ombrion is not installed on this machine"));
    if (!failures.isEmpty() || !notes.isEmpty()) {
        // The separator appears only between two non-empty parts: failures "A" and notes "B" give
        // "A; B.", notes alone give "B."
        const QString outcome = failures + (failures.isEmpty() || notes.isEmpty() ? QString() : QStringLiteral("; "))
                                + notes + QLatin1Char('.');
        // The first line break ends the opening sentence, so the outcome gets a line of its own
        // and the blank line stays below it.
        text.insert(text.indexOf(QLatin1String("\r\n")), QLatin1String("\r\n") + outcome);
    }
    if (!p_Package.m_MapPath.isEmpty()) {
        const QString mapProblem = p_Package.m_MapProblem ? p_Package.m_MapProblem() : QString();
        // The first blank line now follows the outcome, if there is one, so the map's text lands
        // after it.
        const int firstLineEnd = text.indexOf(QLatin1String("\r\n\r\n"));
        if (mapProblem.isEmpty())
            text.insert(firstLineEnd, QLatin1String("\r\nIts host names, addresses and user names were replaced; the "
                                                    "map back to them stays with you: ")
                                          + QDir::toNativeSeparators(p_Package.m_MapPath));
        else
            text.insert(firstLineEnd, QLatin1String("\r\nIts host names, addresses and user names were replaced, but "
                                                    "the map back to them was not written, so findings in it cannot be "
                                                    "translated back.\r\n")
                                          + mapProblem);
        // Not "were replaced" outright where the check after obfuscation still found some in clear.
        if (facts.m_ResidualReplaced > 0) {
            // Both wordings above contain this phrase. Searching from firstLineEnd skips the
            // folder and the outcome, which come earlier in the text.
            const QLatin1String replaced("user names were replaced");
            text.insert(text.indexOf(replaced, firstLineEnd) + replaced.size(),
                        QStringLiteral(" (the check after obfuscation still found %1 in clear and replaced them)")
                            .arg(facts.m_ResidualReplaced == 1
                                     ? QStringLiteral("1 name")
                                     : QStringLiteral("%1 names").arg(facts.m_ResidualReplaced)));
        }
    }
    return text;
}

QString packageFailureText(const PackageInfo &p_Package, const QString &p_Reason)
{
    // The two-argument arg() fills both places in one pass, so a "%2" within the path is not taken
    // for the reason's place.
    QString text = QStringLiteral("The ZOLV file 'Veltrane-Ombrion.zolv' could not be created on your Desktop.\r\n"
                                  "\r\n"
                                  "File: %1\r\n"
                                  "Reason: %2\r\n"
                                  "\r\n"
                                  "Please make sure that the Desktop folder is writable and has free space, "
                                  "then run this utility again.")
                       .arg(QDir::toNativeSeparators(p_Package.m_Path), p_Reason);
    if (!p_Package.m_OnDesktop) {
        text.replace(QLatin1String("on your Desktop."), QLatin1String("in the folder ") + folderOf(p_Package) + QLatin1Char('.'));
        text.replace(QLatin1String("the Desktop folder"), QLatin1String("the folder"));
    }
    return text;
}

void showPackageFailure(const PackageInfo &p_Package, const QString &p_Reason)
{
    QMessageBox::warning(nullptr, QLatin1String(kTitle), packageFailureText(p_Package, p_Reason));
}

ProgressDlg::ProgressDlg(QWidget *p_Parent, Qt::WindowFlags p_Flags)
    : QMainWindow(p_Parent, p_Flags), m_pForm(new ProgressDlgForm)
{
    m_pForm->setupUi(this);
    // Must follow setupUi(), which gives the window the size that is frozen here.
    setFixedSize(size());
    m_pForm->m_ProgressBar->setMinimum(0);
    m_pForm->m_ProgressBar->setMaximum(100);
    m_pForm->m_ProgressBar->setValue(0);
}

ProgressDlg::~ProgressDlg()
{
    delete m_pForm;
}

void ProgressDlg::setPackage(const PackageInfo &p_Package)
{
    m_Package = p_Package;
}

void ProgressDlg::setProgress(int p_Value)
{
    m_pForm->m_ProgressBar->setValue(p_Value);
}

void ProgressDlg::writeText(QString p_Text)
{
    m_pForm->m_InfoText->appendPlainText(p_Text);
}

void ProgressDlg::done()
{
    // Set before close() below, which closeEvent() would otherwise refuse.
    m_Finished = true;
    const QString problem = m_Package.m_Problem ? m_Package.m_Problem() : QString();
    if (!problem.isEmpty()) {
        // Never claim a package that is not there, and never offer to upload it.
        QMessageBox::warning(this, QLatin1String(kTitle), packageFailureText(m_Package, problem));
    } else if (QMessageBox::question(this, QLatin1String(kTitle), packageDoneText(m_Package),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
               == QMessageBox::Yes) {
        QDesktopServices::openUrl(QUrl(uploadUrl(), QUrl::TolerantMode));
    }
    close();
}

void ProgressDlg::closeEvent(QCloseEvent *p_Event)
{
    if (!m_Finished) {
        p_Event->ignore();
        return;
    }
    QMainWindow::closeEvent(p_Event);
}
