#pragma once

#include <QDateTime>

// A local date and time in DOS form (date word high, time word low, seconds in 2-second steps).
// False for dates that DOS cannot hold: before 1980 or after 2107.
inline bool toDosDateTime(const QDateTime &p_LocalTime, quint32 &p_DosDateTime)
{
    const QDate date = p_LocalTime.date();
    const QTime time = p_LocalTime.time();
    if (!date.isValid() || date.year() < 1980 || date.year() > 2107)
        return false;
    const quint32 dosDate = quint32((date.year() - 1980) << 9 | date.month() << 5 | date.day());
    const quint32 dosTime = quint32(time.hour() << 11 | time.minute() << 5 | time.second() / 2);
    p_DosDateTime = dosDate << 16 | dosTime;
    return true;
}
