#pragma once

#include <QMainWindow>
#include <QString>

#include <functional>

class QCloseEvent;
class ProgressDlgForm;

// The program's only window: the progress bar, the log of the collection, and the final question.
class ProgressDlg : public QMainWindow
{
    Q_OBJECT

public:
    explicit ProgressDlg(QWidget *p_Parent = nullptr, Qt::WindowFlags p_Flags = Qt::WindowFlags());
    ~ProgressDlg() override;

    // Tells done() how to learn whether the package at p_PackagePath is complete: p_Problem
    // returns why it is not, or an empty text.
    void setPackageCheck(const QString &p_PackagePath, std::function<QString()> p_Problem);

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
    QString m_PackagePath;
    std::function<QString()> m_PackageProblem;
};

// The address of the upload web form.
QString uploadUrl();

// The text of the final box when the package could not be created or finished.
QString packageFailureText(const QString &p_PackagePath, const QString &p_Reason);
