#pragma once

#include "RunSummary.h"

#include <QMainWindow>
#include <QString>

#include <functional>

class QCloseEvent;
class ProgressDlgForm;

// What the final message tells about the package.
struct PackageInfo
{
    QString m_Path;
    bool m_OnDesktop = true; // false: in a folder the user chose
    QString m_MapPath;       // the map of obfuscated names beside it; empty without obfuscation
    // Why the package is not complete; an empty text when it is.
    std::function<QString()> m_Problem;
    // Why the package was written without its map; an empty text when the map is beside it.
    std::function<QString()> m_MapProblem;
    // What the run found, once it is done: the product, the problems and the notes.
    std::function<RunFacts()> m_Facts;
};

// The program's only window: the progress bar, the log of the collection, and the final question.
class ProgressDlg : public QMainWindow
{
    Q_OBJECT

public:
    explicit ProgressDlg(QWidget *p_Parent = nullptr, Qt::WindowFlags p_Flags = Qt::WindowFlags());
    ~ProgressDlg() override;

    // Tells done() where the package is and how to learn whether it is complete.
    void setPackage(const PackageInfo &p_Package);

public slots:
    void setProgress(int p_Value);
    void writeText(QString p_Text);
    void done();

protected:
    // The collection cannot be stopped, so the window stays until it is done.
    void closeEvent(QCloseEvent *p_Event) override;

private:
    ProgressDlgForm *m_pForm;
    bool m_Finished = false;
    PackageInfo m_Package;
};

// The address of the upload web form.
QString uploadUrl();

// The final question's text when the package is complete.
QString packageDoneText(const PackageInfo &p_Package);

// The text of the final box when the package could not be created or finished.
QString packageFailureText(const PackageInfo &p_Package, const QString &p_Reason);

// That box, when the package cannot even be begun, before the progress window opens.
void showPackageFailure(const PackageInfo &p_Package, const QString &p_Reason);
