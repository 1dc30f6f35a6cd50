#pragma once

#include <QByteArray>

// One stage an entry's text passes on its way into the package (the secret values, the
// obfuscator, the residual check), in pieces of any size. A stage may hold back the end of a
// piece until it knows what follows; finish() gives the rest, and the stage is then done.
class TextFilter
{
public:
    virtual ~TextFilter() = default;
    // What of the data so far is ready.
    virtual QByteArray feed(const QByteArray &p_Piece) = 0;
    // The rest.
    virtual QByteArray finish() = 0;
};
