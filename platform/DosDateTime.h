#pragma once

#include <QDateTime>

// A local date and time in DOS form (date word high, time word low, seconds in 2-second steps).
// A time DOS cannot hold is clamped to its range, 1980-01-01 00:00:00 to 2107-12-31 23:59:58,
// so that a clock or a file time outside it never gives fields that readers reject. False only
// for an invalid date.
inline bool toDosDateTime(const QDateTime &p_LocalTime, quint32 &p_DosDateTime)
{
    if (!p_LocalTime.date().isValid())
        return false;
    const QDateTime first(QDate(1980, 1, 1), QTime(0, 0, 0), p_LocalTime.timeSpec());
    const QDateTime last(QDate(2107, 12, 31), QTime(23, 59, 58), p_LocalTime.timeSpec());
    const QDateTime clamped = p_LocalTime.date().year() < 1980 ? first
                              : p_LocalTime.date().year() > 2107 ? last
                                                                 : p_LocalTime;
    const QDate date = clamped.date();
    const QTime time = clamped.time();
    const quint32 dosDate = quint32((date.year() - 1980) << 9 | date.month() << 5 | date.day());
    const quint32 dosTime = quint32(time.hour() << 11 | time.minute() << 5 | time.second() / 2);
    p_DosDateTime = dosDate << 16 | dosTime;
    return true;
}
