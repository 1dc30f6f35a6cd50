#pragma once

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

    // What the run's last line tells, once collect() has returned: how many problems it recorded
    // in "ombrino\error.txt", and whether it found the product at all.
    int recordedProblems() const { return m_RecordedProblems; }
    bool productFound() const { return m_ProductFound; }

signals:
    void sigSetProgress(int p_Value);
    void sigWriteText(QString p_Text);
    void sigDone();

protected:
    QSharedPointer<ZipArchive> m_pArchive;
    int m_RecordedProblems = 0;
    bool m_ProductFound = true;
};
