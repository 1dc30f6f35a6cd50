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

signals:
    void sigSetProgress(int p_Value);
    void sigWriteText(QString p_Text);
    void sigDone();

protected:
    QSharedPointer<ZipArchive> m_pArchive;
};
