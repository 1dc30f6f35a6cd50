#pragma once

#include "TextEncoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QVector>

// How much of a log folder a run takes: the files modified since a moment, newest first up to a
// number of bytes. A folder of a year's logs can hold many GiB, and support reads the last days.
struct LogLimits
{
    QDateTime m_Since;      // invalid: any age
    quint64 m_MaxBytes = 0; // 0: any size

    bool limits() const { return m_Since.isValid() || m_MaxBytes > 0; }
};

// One file of the folder as it was listed.
struct ListedLog
{
    QString m_Path;
    QString m_EntryName;
    quint64 m_Size = 0;
    QDateTime m_Modified;
};

// A file to pack: whole, or only its last m_Keep bytes, which become fewer where the part is made
// to begin at a line start.
struct ChosenLog
{
    ListedLog m_Log;
    quint64 m_Keep = 0;

    bool whole() const { return m_Keep >= m_Log.m_Size; }
};

// A line of the record of what was left out or cut.
struct LoggedOmission
{
    enum Reason
    {
        TooOld,    // modified before the age limit
        OverLimit, // newer files took the bytes the size limit allows
        TailOnly,  // only its last m_Packed bytes were packed
        WholeOnly  // it crosses the size limit, and compressed or binary data is never cut
    };
    ListedLog m_Log;
    Reason m_Reason = TooOld;
    quint64 m_Packed = 0;
};

struct LogSelection
{
    QVector<ChosenLog> m_Chosen;       // in the order they were listed
    QVector<LoggedOmission> m_Omitted; // newest first
    quint64 m_SelectedBytes = 0;       // what the chosen ones take at most
};

// The age filter first, then the newest files up to the size limit; the file that crosses it is
// kept as its tail. Without limits every file is chosen whole.
LogSelection selectLogs(const QVector<ListedLog> &p_Logs, const LogLimits &p_Limits);

// Where the last p_Keep bytes of a file of p_Size bytes begin, moved forward to the next line
// start in the file's encoding, as told from its head. A last line longer than p_Keep leaves no
// line start: it is cut where the bytes begin (between units of UTF-16). p_File is open for
// reading; its position is left anywhere.
quint64 tailStart(QIODevice &p_File, quint64 p_Size, quint64 p_Keep, const TextEncoding::Guess &p_Encoding);

// The record of what was left out or cut, one line a file; p_Limits name the options.
QByteArray logOmissionRecord(const QVector<LoggedOmission> &p_Omitted, const LogLimits &p_Limits);

// The record's entry name in the package.
QString logOmissionEntryName();

// The command-line values: "2026-12-01" (from that day's local midnight) or "7d" (seven times 24
// hours before p_Now); "500M", "2G", "64K" or a number of bytes. False with a one-line reason.
bool parseLogsSince(const QString &p_Text, const QDateTime &p_Now, QDateTime &p_Since, QString &p_Error);
bool parseLogsMaxSize(const QString &p_Text, quint64 &p_Bytes, QString &p_Error);
