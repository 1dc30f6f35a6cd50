// The deflate walker against zlib's inflate on any bytes: it takes a stream exactly when zlib
// does, with the same block boundaries, end and size.
#include "DeflateWalker.h"
#include "ZlibBlocks.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_Data, size_t p_Size)
{
    const QByteArray stream(reinterpret_cast<const char *>(p_Data), int(p_Size));
    const ZlibBlocks reference(stream);
    DeflateWalker walker;
    DeflateWalker::Layout layout;
    QVector<qint64> headers;
    const bool complete = walker.walk(p_Data, qint64(p_Size), layout, &headers);
    if (complete != reference.m_Complete)
        std::abort();
    if (complete
        && (headers != reference.m_Headers || layout.m_EndBit != reference.m_EndBit
            || layout.m_OutputSize != reference.m_OutputSize))
        std::abort();
    return 0;
}
