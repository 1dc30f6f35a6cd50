#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVector>

struct PackageEntry
{
    QByteArray m_Name; // the bytes that stand in the file
    int m_Flags = 0;
    int m_Method = 0;
    QDateTime m_DateTime; // the DOS date and time, as local time
    QVector<int> m_DateFields; // the same as stored: year, month, day, hour, minute, second
    qint64 m_Size = 0;
    QByteArray m_Data; // empty when read without data
    bool m_Zip64 = false; // a ZIP64 extra field in the local or central header
};

struct Package
{
    bool m_Valid = false;
    QString m_Error;
    QVector<PackageEntry> m_Entries;
    bool m_Zip64EndRecord = false;
    QByteArray m_Comment; // the package's own comment

    QList<QByteArray> names() const;
    // The data of every entry of that name, in package order.
    QList<QByteArray> dataOf(const QByteArray &p_Name) const;
};

// Reads a package back with a reader that is not ours: Python's zipfile where the host has it,
// else minizip's unzip (under Wine). p_WithData false checks each entry's CRC without keeping it.
Package readPackage(const QString &p_Path, bool p_WithData = true);
// The same for a ZIP file held in memory (an entry that is a ZIP file itself).
Package readPackageData(const QByteArray &p_Zip);
// gzip data inflated by Python's gzip where the host has it, else by zlib; null when it does not
// read back whole.
QByteArray gunzipped(const QByteArray &p_Gzip);

// Tests the package with Info-ZIP's unzip and with 7-Zip, and with p_AllReaders also with
// libarchive's bsdtar and Java's ZipFile; empty when all accept it. Hosts without them (Windows)
// return empty.
QString testWithTools(const QString &p_Path, bool p_AllReaders = false);
