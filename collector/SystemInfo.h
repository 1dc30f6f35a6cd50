#pragma once

#include "RunSummary.h"
#include "ZipArchive.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

// The collector: fills the support package and reports its progress through the signals.
class SystemInfo : public QObject
{
    Q_OBJECT

public:
    explicit SystemInfo(QSharedPointer<ZipArchive> p_Archive);
    ~SystemInfo() override;

    // The whole collection run; called once, on the worker thread.
    virtual bool collect() = 0;

    // The tool, its build and the options, for the summary entry. Set before collect().
    void setRunDescription(const RunDescription &p_Description) { m_Facts.m_Description = p_Description; }

    // What the run's last line tells, once collect() has returned: the problems it recorded, each
    // once, apart from its notes, and whether it found the product at all.
    const RunFacts &facts() const { return m_Facts; }
    int recordedProblems() const { return runFailures(m_Facts).size(); }
    bool productFound() const { return m_Facts.m_ProductFound; }

signals:
    void sigSetProgress(int p_Value);
    void sigWriteText(QString p_Text);
    void sigDone();

protected:
    QSharedPointer<ZipArchive> m_pArchive;
    RunFacts m_Facts;
};
