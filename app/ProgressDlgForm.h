/*
 * Builds the progress window's contents, a bar above a read-only text area, and keeps pointers to
 * them for the window's code. setupUi must run once before any member is used; it creates the
 * widgets and then calls retranslateUi for the texts.
 */
#pragma once

#include <QCoreApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

// The window's widgets, each member named like the widget's object name.
class ProgressDlgForm
{
public:
    // Null until setupUi has run. Qt's parent and child relation owns the objects, so this class
    // deletes none of them.
    QWidget *m_pCentralWidget = nullptr;
    QVBoxLayout *vboxLayout = nullptr;
    QProgressBar *m_ProgressBar = nullptr;
    QPlainTextEdit *m_InfoText = nullptr;

    void setupUi(QMainWindow *p_Window)
    {
        if (p_Window->objectName().isEmpty())
            p_Window->setObjectName(QStringLiteral("ProgressDlg"));
        p_Window->resize(588, 409);

        m_pCentralWidget = new QWidget(p_Window);
        m_pCentralWidget->setObjectName(QStringLiteral("m_pCentralWidget"));
        vboxLayout = new QVBoxLayout(m_pCentralWidget);
        vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
        m_ProgressBar = new QProgressBar(m_pCentralWidget);
        m_ProgressBar->setObjectName(QStringLiteral("m_ProgressBar"));
        m_ProgressBar->setTextVisible(false);
        vboxLayout->addWidget(m_ProgressBar);
        m_InfoText = new QPlainTextEdit(m_pCentralWidget);
        m_InfoText->setObjectName(QStringLiteral("m_InfoText"));
        m_InfoText->setReadOnly(true);
        vboxLayout->addWidget(m_InfoText);
        p_Window->setCentralWidget(m_pCentralWidget);

        // Comes last because retranslateUi uses m_ProgressBar, which must exist by then.
        retranslateUi(p_Window);
    }

    void retranslateUi(QMainWindow *p_Window)
    {
        p_Window->setWindowTitle(QCoreApplication::translate("ProgressDlg", "Veltrane Support"));
        m_ProgressBar->setFormat(QCoreApplication::translate("ProgressDlg", "%p%"));
    }
};
