#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// A configuration file's text, decoded in the encoding TextEncoding decides for the whole data:
// behind a byte-order mark in that encoding; UTF-16 where the whole file reads so; valid UTF-8
// as UTF-8; anything else in the locale's 8-bit code page.
QString decodeConfigText(const QByteArray &p_Data);

// Where each line of p_Text begins, and where its text ends (before its line end). CR, LF and
// CRLF each end a line; a last line without a line end is a line, an empty text has none.
struct TextLine
{
    int m_Start = 0;
    int m_End = 0;
};
QVector<TextLine> splitLines(const QString &p_Text);
// The line of p_Lines that holds p_Position.
int lineOf(const QVector<TextLine> &p_Lines, int p_Position);
