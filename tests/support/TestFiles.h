#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QtTest>

// Writes p_Data to p_Path, making its folders.
inline void writeFile(const QString &p_Path, const QByteArray &p_Data)
{
    QDir().mkpath(QFileInfo(p_Path).absolutePath());
    QFile file(p_Path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(p_Path));
    QCOMPARE(file.write(p_Data), qint64(p_Data.size()));
}

// Environment variables set for the life of the object.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

    ~ScopedEnvironment()
    {
        for (auto it = m_Saved.cbegin(); it != m_Saved.cend(); ++it)
            qputenv(it.key().constData(), it.value());
    }

    void set(const char *p_Name, const QByteArray &p_Value)
    {
        if (!m_Saved.contains(p_Name))
            m_Saved.insert(p_Name, qgetenv(p_Name));
        qputenv(p_Name, p_Value);
    }

    // Points the temporary folder (QDir::tempPath) at p_Path on every host.
    void setTempFolder(const QString &p_Path)
    {
        for (const char *name : {"TMPDIR", "TMP", "TEMP"})
            set(name, QFile::encodeName(QDir::toNativeSeparators(p_Path)));
    }

private:
    QMap<QByteArray, QByteArray> m_Saved;
};
