#pragma once

#include "Obfuscator.h"
#include "ResidualCheck.h"
#include "TextEncoding.h"
#include "TextFilter.h"

#include <QByteArray>
#include <QString>

#include <memory>

// Streams a whole entry through the obfuscator in pieces of any size, never holding the whole entry
// in memory. The entry's encoding is the one handed over, else decided from its first bytes (TextEncoding): UTF-16 in either
// byte order, with its byte-order mark kept in front where it has one, is read as UTF-16 and
// written back in its own byte order; anything else as 8-bit text. The result equals obfuscate()
// of the whole entry however it is cut. Given the entry's name (as it is stored), the obfuscated
// text also passes the residual check, which counts what it finds under that name.
class ObfuscatingStream : public TextFilter
{
public:
    // p_Encoding: what was told of the whole file, carried to this part of it (a tail has no mark
    // and too few bytes of its own to judge by).
    // Learning: the text is read only to learn from (Obfuscator::learn), and nothing is returned.
    enum class Use { Writing, Learning };
    explicit ObfuscatingStream(Obfuscator &p_Obfuscator, const QString &p_EntryName = QString(),
                               const TextEncoding::Guess *p_Encoding = nullptr, Use p_Use = Use::Writing);
    ~ObfuscatingStream() override;

    // Where a block of an entry's text that is replaced on its own (Obfuscator::replaceBlock()) may
    // end so that no replacement and no finding of the residual check reaches across: a byte offset
    // in p_Text after p_From, where the block begins (whole units of p_Encoding from there), or -1
    // where there is no such place.
    static int blockCut(const QByteArray &p_Text, int p_From, const TextEncoding::Guess &p_Encoding);

    // Learning only, before the first feed(): the stream goes on from where a block of its entry
    // was cut for Obfuscator::learnBlock(), as if the text before had come through it: p_Before
    // ends with that text (look-back only), p_Fields is what its lines told of named fields. The
    // encoding is the one handed over, for this part of the entry.
    void resume(const QByteArray &p_Before, const FieldShapes::Context &p_Fields);

    // Returns the obfuscated bytes that are ready.
    QByteArray feed(const QByteArray &p_Piece) override;
    // The rest.
    QByteArray finish() override;

private:
    QByteArray scanned(const QByteArray &p_Piece);
    QByteArray scannedRest();

    enum class Encoding { Unknown, Bytes, Utf16 };

    template <typename Text>
    QByteArray process(Text &p_Held, bool p_Final);
    QByteArray encoded(const QByteArray &p_Out) const;
    QByteArray encoded(const QString &p_Out) const;
    QByteArray begin(bool p_Final);
    void appendUnits(const char *p_Data, int p_Size);

    Obfuscator &m_Obfuscator;
    Encoding m_Encoding = Encoding::Unknown;
    bool m_Told = false; // m_Told: the encoding was handed over as m_Guess
    bool m_Learning = false;
    TextEncoding::Guess m_Guess;
    // Look-back context (m_Context units) followed by what is not processed yet.
    QByteArray m_Bytes;
    QString m_Units;
    int m_Context = 0;
    int m_Searched = 0; // no place to cut before this position
    bool m_BigEndian = false;
    bool m_HasOddByte = false;
    char m_OddByte = 0;
    std::unique_ptr<ScanLookback> m_pLookback;
    std::unique_ptr<FieldShapes::Context> m_pFields; // the columns a header line named, for the lines after
    std::unique_ptr<ResidualCheck::Stream> m_pResidual;
};
