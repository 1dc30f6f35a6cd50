#pragma once

#include "TextFilter.h"

#include <QByteArray>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <memory>

// The last guard for secret values (passwords, keys, tokens) known to the program: wherever one
// still appears in data, in UTF-8, the locale's 8-bit code page, UTF-16LE or UTF-16BE, it is
// replaced by as many X as it takes bytes, so the data keeps its length. One pass looks for all
// values at once: a rare byte of each is looked for, and only where it occurs are the values
// compared. What was replaced is counted by the name the data was given.
class SecretScrubber
{
public:
    // Values shorter than this are left alone: they would take the same letters out of every text
    // and guard nothing.
    static constexpr int kShortestValue = 4;

    // Whether a value is worth looking for: not shorter than kShortestValue, no mask of X, no
    // placeholder (ObfuscationPolicy's: none, null, true, false, default, no letter or digit) and no number
    // of fewer than six digits, which would take the same text out of every log (dates, ports).
    static bool isWorthLookingFor(const QString &p_Value);

    void addValues(const QStringList &p_Values);
    bool isEmpty() const;

    // One piece of data at a time; holds back the end of each piece that a value may straddle.
    class Stream : public TextFilter
    {
    public:
        Stream(SecretScrubber &p_Scrubber, const QString &p_Name);
        QByteArray feed(const QByteArray &p_Piece) override;
        // The rest; records what was replaced under the stream's name (none without a name).
        QByteArray finish() override;
        // How many values were found so far.
        int found() const { return m_Replaced; }

    private:
        SecretScrubber &m_Scrubber;
        QString m_Name;
        QByteArray m_Held;
        int m_Replaced = 0;
    };

    std::unique_ptr<Stream> stream(const QString &p_Name);
    // Whole data at once.
    QByteArray scrub(const QByteArray &p_Data, const QString &p_Name);

    // How many values were replaced, by name, in the order they were first found.
    QVector<QPair<QString, int>> replacements() const;

private:
    struct Pattern
    {
        QByteArray m_Bytes;
        QByteArray m_Mask; // X in the pattern's encoding, of the same length
        int m_Anchor = 0;  // the offset of its rarest byte
    };

    // Replaces the matches that begin before p_Limit; returns their number.
    int scan(QByteArray &p_Data, int p_Limit) const;
    void record(const QString &p_Name, int p_Count);
    void addPattern(const QByteArray &p_Bytes, const QByteArray &p_Mask);
    // The value in UTF-8, the locale's code page and UTF-16 in both byte orders.
    void addForms(const QString &p_Value);
    int longest() const { return m_Longest; }

    QSet<QString> m_Values;
    QVector<Pattern> m_Patterns;
    QSet<QByteArray> m_PatternBytes;
    std::array<QVector<int>, 256> m_ByAnchor; // the patterns whose anchor is that byte
    QByteArray m_Anchors;                     // the distinct anchor bytes
    int m_Longest = 0;
    QVector<QPair<QString, int>> m_Replacements;
};
