#pragma once

#include "TextEncoding.h"
#include "TextFilter.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>
#include <vector>

class Obfuscator;
class SecretScrubber;

// What a file or a member of one holds, told once from its first bytes and handed to every stage
// after: where a tail is cut, the filters, the choice between packing it byte for byte, inflated
// or not at all.
struct EntryContent
{
    enum Kind
    {
        Text,   // 8-bit or UTF-16, m_Encoding says which
        Gzip,   // gzip members, one after the other
        Zip,    // a ZIP file
        Binary  // anything else: never rewritten byte by byte
    };
    Kind m_Kind = Text;
    TextEncoding::Guess m_Encoding;

    bool isText() const { return m_Kind == Text; }
    bool isCompressed() const { return m_Kind == Gzip || m_Kind == Zip; }
};

// The one place that tells a file's kind and encoding, from (up to) its first
// TextEncoding::kSniffSize bytes.
EntryContent tellContent(const QByteArray &p_Head);

// The chain of filters over an entry's text, in this order: the secret values of the
// configuration files (counted under the entry's name as given), then the obfuscator, whose
// stream passes its output through the residual check (counted under the name as stored) as it
// learns from the obfuscator's map. Each link is there only when it has work to do; they all read
// the text in the encoding handed over.
class EntryFilters
{
public:
    EntryFilters(SecretScrubber *p_Scrubber, Obfuscator *p_Obfuscator, const QString &p_EntryName,
                 const QString &p_StoredName, const TextEncoding::Guess *p_Encoding);

    bool isEmpty() const { return m_Filters.empty(); }
    QByteArray feed(const QByteArray &p_Piece);
    QByteArray finish();

private:
    std::vector<std::unique_ptr<TextFilter>> m_Filters;
};

// Whether data read from p_Device (up to p_Length bytes) holds a secret value of p_Scrubber,
// without changing a byte of it: for data that cannot be rewritten (binary, compressed), which is
// then left out. False with p_Reason set when it could not be read to its end.
bool holdsSecretValue(SecretScrubber &p_Scrubber, QIODevice &p_Device, quint64 p_Length, bool &p_Holds,
                      QString &p_Reason);
