/*
 * Decides which log files, and how much of each, go into the package, and reads the command-line
 * limits that rule this. The two parsers fill the values of a LogLimits; selectLogs() applies it
 * to the listed files and returns the chosen and the omitted ones. tailStart() then finds where a
 * shortened file may begin without splitting a line or a UTF-16 unit, and logOmissionRecord()
 * turns the omissions into text. Nothing is kept between calls.
 */
#include "LogSelection.h"

#include "TextEncoding.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace
{
constexpr qint64 kScanBlock = 64 * 1024;
// Beyond this no one means a number of days; it also keeps the arithmetic in range.
constexpr qint64 kMaxDays = 36500;

// "2026-12-17T10:00:00+01:00": a time a reader elsewhere can place.
QString withOffset(const QDateTime &p_Time)
{
    // Qt writes no offset for a plain local time, so the time is converted to a fixed offset. It
    // is the one in force at that moment, so summer and winter times each show their own.
    const QDateTime local = p_Time.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}
} // namespace

// Works in two passes: newest first to share out the bytes, then in listing order to build
// m_Chosen. With a limit of 100 and sizes 60, 70 and 10 from newest to oldest, the first is whole,
// the second keeps its last 40 bytes and the third is omitted.
LogSelection selectLogs(const QVector<ListedLog> &p_Logs, const LogLimits &p_Limits)
{
    LogSelection selection;
    if (!p_Limits.limits()) {
        for (const ListedLog &log : p_Logs) {
            selection.m_Chosen.append({log, log.m_Size});
            selection.m_SelectedBytes += log.m_Size;
        }
        return selection;
    }

    // Newest first; files of the same moment by name, so that the choice never depends on the
    // order of the listing.
    QVector<int> order(p_Logs.size());
    // Indexes are sorted instead of the files, so the second pass can still follow the order of
    // the listing.
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&p_Logs](int p_Left, int p_Right) {
        const ListedLog &left = p_Logs.at(p_Left);
        const ListedLog &right = p_Logs.at(p_Right);
        if (left.m_Modified != right.m_Modified)
            return left.m_Modified > right.m_Modified;
        return left.m_EntryName < right.m_EntryName;
    });

    QVector<quint64> keep(p_Logs.size(), 0);
    // Without a size limit the room is the largest number there is, so the same loop serves an age
    // limit alone.
    quint64 room = p_Limits.m_MaxBytes > 0 ? p_Limits.m_MaxBytes : std::numeric_limits<quint64>::max();
    for (int index : qAsConst(order)) {
        const ListedLog &log = p_Logs.at(index);
        if (p_Limits.m_Since.isValid() && log.m_Modified < p_Limits.m_Since) {
            selection.m_Omitted.append({log, LoggedOmission::TooOld, 0});
            continue;
        }
        // An empty file needs no room and is still chosen after the limit is used up.
        if (room == 0 && log.m_Size > 0) {
            selection.m_Omitted.append({log, LoggedOmission::OverLimit, 0});
            continue;
        }
        // Taking the smaller value also keeps the unsigned subtraction below from wrapping around.
        keep[index] = std::min(log.m_Size, room);
        room -= keep[index];
        if (keep[index] < log.m_Size)
            selection.m_Omitted.append({log, LoggedOmission::TailOnly, keep[index]});
    }
    for (int i = 0; i < p_Logs.size(); ++i) {
        const ListedLog &log = p_Logs.at(i);
        // Age is tested again because keep is 0 both for an old file and for an empty one; without
        // this, an old empty file would be listed as omitted and chosen too.
        const bool old = p_Limits.m_Since.isValid() && log.m_Modified < p_Limits.m_Since;
        if (old || (keep[i] == 0 && log.m_Size > 0))
            continue;
        selection.m_Chosen.append({log, keep[i]});
        selection.m_SelectedBytes += keep[i];
    }
    return selection;
}

namespace
{
// Where the part begins, seen as bytes; see tailStart.
quint64 byteTailStart(QIODevice &p_File, quint64 p_Size, quint64 p_Keep)
{
    // tailStart() calls this only with p_Keep below p_Size, so start is at least 1 and start - 1
    // cannot wrap. In the ten bytes "aa\nbbb\ncc\n" with 5 to keep, start is 5, the search runs
    // from 4, finds the line feed at 6 and returns 7, the start of "cc".
    const quint64 start = p_Size - p_Keep;
    // The byte before the part decides: after a line feed the part begins a line. Otherwise the
    // part begins after the first line feed in it, unless that is the file's last byte.
    if (!p_File.seek(qint64(start - 1)))
        return start;
    quint64 at = start - 1;
    // The last byte is never searched: a line feed there would leave an empty part.
    while (at < p_Size - 1) {
        const QByteArray block = p_File.read(qint64(std::min<quint64>(kScanBlock, p_Size - 1 - at)));
        // A read error, or a file that has become shorter, ends the search, and the plain cut is
        // used.
        if (block.isEmpty())
            break;
        const int feed = block.indexOf('\n');
        if (feed >= 0)
            return at + quint64(feed) + 1;
        at += quint64(block.size());
    }
    return start;
}
} // namespace

quint64 tailStart(QIODevice &p_File, quint64 p_Size, quint64 p_Keep, const TextEncoding::Guess &p_Encoding)
{
    // Also covers an empty file, and gives byteTailStart() the strict order of sizes it needs.
    if (p_Keep >= p_Size)
        return 0;
    quint64 start = byteTailStart(p_File, p_Size, p_Keep);
    // UTF-16 text is cut between its units: a line feed is 0A 00 or 00 0A, so the next even
    // offset begins the next line in either byte order, and a part never begins half a unit in.
    if (TextEncoding::isUtf16(p_Encoding)) {
        // With a line feed unit at offsets 6 and 7, byteTailStart() returns 7 for 0A 00 and 8 for
        // 00 0A; both become 8.
        start += start % 2;
        // The line feed found was the file's last unit: cut where it must be, between units.
        if (start >= p_Size)
            start = (p_Size - p_Keep + 1) & ~quint64(1);
    }
    // With an odd size, rounding up can end one byte past the file.
    return std::min(start, p_Size);
}

QString logOmissionEntryName()
{
    return QStringLiteral("ombrino\\logs-left-out.txt");
}

QByteArray logOmissionRecord(const QVector<LoggedOmission> &p_Omitted, const LogLimits &p_Limits)
{
    QString text = QStringLiteral("Log files left out or cut by");
    if (p_Limits.m_Since.isValid())
        text += QStringLiteral(" --logs-since %1").arg(withOffset(p_Limits.m_Since));
    if (p_Limits.m_MaxBytes > 0)
        text += QStringLiteral(" --logs-max-size %1 bytes").arg(p_Limits.m_MaxBytes);
    text += QStringLiteral(" (name, size, last modified, what was packed):\n");
    for (const LoggedOmission &omission : p_Omitted) {
        QString why;
        // A new Reason needs its own case here, or its line ends without an explanation.
        switch (omission.m_Reason) {
        case LoggedOmission::TooOld:
            why = QStringLiteral("left out: older than --logs-since");
            break;
        case LoggedOmission::OverLimit:
            why = QStringLiteral("left out: over --logs-max-size");
            break;
        case LoggedOmission::TailOnly:
            why = QStringLiteral("cut: only its last %1 bytes packed").arg(omission.m_Packed);
            break;
        // selectLogs() does not give this reason, as it does not know a file's content; it has to
        // be set by whoever looks at the data.
        case LoggedOmission::WholeOnly:
            why = QStringLiteral("left out: over --logs-max-size, and compressed or binary data is never cut");
            break;
        }
        text += QStringLiteral("%1\t%2 bytes\t%3\t%4\n")
                    .arg(omission.m_Log.m_EntryName)
                    .arg(omission.m_Log.m_Size)
                    .arg(withOffset(omission.m_Log.m_Modified), why);
    }
    return text.toUtf8();
}

// Tries the number of days first, then the date. p_Since is written only on success, p_Error only
// on failure.
bool parseLogsSince(const QString &p_Text, const QDateTime &p_Now, QDateTime &p_Since, QString &p_Error)
{
    const QString value = p_Text.trimmed();
    const QString usage = QStringLiteral("'--logs-since' takes a date (2026-12-01) or a number of days (7d), not '%1'.")
                              .arg(p_Text);
    static const QRegularExpression days(QStringLiteral("^(\\d{1,9})[dD]$"));
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QRegularExpressionMatch daysMatch = days.match(value);
    if (daysMatch.hasMatch()) {
        // Nine digits at most, so the conversion cannot overflow; the range test then refuses 0d
        // and anything above 36500d.
        const qint64 count = daysMatch.captured(1).toLongLong();
        if (count < 1 || count > kMaxDays) {
            p_Error = QStringLiteral("'--logs-since' takes 1d to %1d, not '%2'.").arg(kMaxDays).arg(p_Text);
            return false;
        }
        // The product is 64-bit because count is: 7d gives 604800 seconds, but 36500d gives
        // 3153600000, too many for 32 bits.
        p_Since = p_Now.addSecs(-count * 24 * 3600);
        return true;
    }
    if (!date.match(value).hasMatch()) {
        p_Error = usage;
        return false;
    }
    const QDate day = QDate::fromString(value, Qt::ISODate);
    // The pattern tests only the form; a day that is not in the calendar, such as 2026-02-30, is
    // caught here.
    if (!day.isValid()) {
        p_Error = usage;
        return false;
    }
    // The first moment of the day in local time, which need not be 00:00 where a clock change
    // skips midnight. Today's date passes the test below, as its start is not after p_Now.
    const QDateTime since = day.startOfDay();
    if (since > p_Now) {
        p_Error = QStringLiteral("'--logs-since' names a day in the future: '%1'.").arg(p_Text);
        return false;
    }
    p_Since = since;
    return true;
}

bool parseLogsMaxSize(const QString &p_Text, quint64 &p_Bytes, QString &p_Error)
{
    static const QRegularExpression size(QStringLiteral("^(\\d{1,19})([KMG]?)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = size.match(p_Text.trimmed());
    bool ok = false;
    // Nineteen digits always fit into 64 unsigned bits, so ok stays false only when the pattern
    // did not match.
    const quint64 count = match.hasMatch() ? match.captured(1).toULongLong(&ok) : 0;
    if (!ok) {
        p_Error = QStringLiteral("'--logs-max-size' takes a size such as 500M or 2G (MiB, GiB), not '%1'.").arg(p_Text);
        return false;
    }
    const QChar unit = match.captured(2).isEmpty() ? QChar() : match.captured(2).at(0).toUpper();
    const int shift = unit == QLatin1Char('K') ? 10 : unit == QLatin1Char('M') ? 20 : unit == QLatin1Char('G') ? 30 : 0;
    // Compared before shifting, since a shift would drop the high bits unnoticed. 2G is 2 << 30 =
    // 2147483648, and the largest number accepted with G is 17179869183. Zero is refused because
    // LogLimits takes it as no limit.
    if (count == 0 || count > (std::numeric_limits<quint64>::max() >> shift)) {
        p_Error = QStringLiteral("'--logs-max-size' takes a size above 0 such as 500M or 2G, not '%1'.").arg(p_Text);
        return false;
    }
    p_Bytes = count << shift;
    return true;
}
