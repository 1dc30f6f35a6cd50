#include "ProgressDlg.h"

#include "ProgressDlgForm.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QUrl>

#include <utility>

namespace
{
const char *const kTitle = "Veltrane Support";
}

QString uploadUrl()
{
    return QStringLiteral("https://www.veltrane.com/zolv/upload/ombrion");
}

QString packageFailureText(const QString &p_PackagePath, const QString &p_Reason)
{
    return QStringLiteral("The ZOLV file 'Veltrane-Ombrion.zolv' could not be created on your Desktop.\r\n"
                          "\r\n"
                          "File: %1\r\n"
                          "Reason: %2\r\n"
                          "\r\n"
                          "Please make sure that the Desktop folder is writable and has free space, "
                          "then run this utility again.")
        .arg(QDir::toNativeSeparators(p_PackagePath), p_Reason);
}

ProgressDlg::ProgressDlg(QWidget *p_Parent, Qt::WindowFlags p_Flags)
    : QMainWindow(p_Parent, p_Flags), m_pForm(new ProgressDlgForm)
{
    m_pForm->setupUi(this);
    setFixedSize(size());
    m_pForm->m_ProgressBar->setMinimum(0);
    m_pForm->m_ProgressBar->setMaximum(100);
    m_pForm->m_ProgressBar->setValue(0);
}

ProgressDlg::~ProgressDlg()
{
    delete m_pForm;
}

void ProgressDlg::setPackageCheck(const QString &p_PackagePath, std::function<QString()> p_Problem)
{
    m_PackagePath = p_PackagePath;
    m_PackageProblem = std::move(p_Problem);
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
    m_Finished = true;
    const QString problem = m_PackageProblem ? m_PackageProblem() : QString();
    if (!problem.isEmpty()) {
        // Never claim a package that is not there, and never offer to upload it.
        QMessageBox::warning(this, QLatin1String(kTitle), packageFailureText(m_PackagePath, problem));
    } else {
        const QString address = uploadUrl();
        const QString text =
            QStringLiteral("The ZOLV file 'Veltrane-Ombrion.zolv' was successfully created and placed on your "
                           "Desktop.\r\n\r\nThis file has to be uploaded using the webform at %1\r\nDo you "
                           "want to upload this file now?")
                .arg(address);
        if (QMessageBox::question(this, QLatin1String(kTitle), text, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::Yes)
            == QMessageBox::Yes)
            QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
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
