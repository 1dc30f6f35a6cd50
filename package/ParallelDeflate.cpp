#include "ParallelDeflate.h"

#include "BackgroundMode.h"

#include <QRunnable>
#include <QThread>

#include <zlib.h>

#include <algorithm>
#include <utility>

namespace
{
// What the archive library used for its own deflate streams: raw deflate, default window and
// memory level, default level (6).
constexpr int kLevel = Z_DEFAULT_COMPRESSION;
constexpr int kWindowBits = -MAX_WBITS;
constexpr int kMemLevel = 8;
// A sync flush ends a block with an empty stored block; room for it and a few spare bytes.
constexpr uLong kFlushReserve = 64;
} // namespace

DeflatedBlock deflateBlock(const QByteArray &p_Input, const QByteArray &p_Previous, bool p_Last)
{
    DeflatedBlock block;
    block.m_InputSize = p_Input.size();
    block.m_Crc = quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(p_Input.constData()),
                                uInt(p_Input.size())));

    z_stream stream = {};
    if (deflateInit2(&stream, kLevel, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return block;
    bool ok = true;
    if (!p_Previous.isEmpty()) {
        const int size = std::min(p_Previous.size(), ParallelDeflate::kDictionarySize);
        const Bytef *dictionary = reinterpret_cast<const Bytef *>(p_Previous.constData() + p_Previous.size() - size);
        ok = deflateSetDictionary(&stream, dictionary, uInt(size)) == Z_OK;
    }

    QByteArray output;
    output.resize(int(deflateBound(&stream, uLong(p_Input.size())) + kFlushReserve));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p_Input.constData()));
    stream.avail_in = uInt(p_Input.size());
    const int flush = p_Last ? Z_FINISH : Z_SYNC_FLUSH;
    int written = 0;
    while (ok) {
        if (written == output.size())
            output.resize(output.size() * 2);
        stream.next_out = reinterpret_cast<Bytef *>(output.data() + written);
        stream.avail_out = uInt(output.size() - written);
        const int result = deflate(&stream, flush);
        written = output.size() - int(stream.avail_out);
        if (result == Z_STREAM_END)
            break;
        // A sync flush is complete once deflate leaves output space unused.
        if (result == Z_OK && !p_Last && stream.avail_out > 0)
            break;
        ok = result == Z_OK; // more output space wanted
    }
    deflateEnd(&stream);
    if (!ok)
        return block;
    output.resize(written);
    block.m_Data = output;
    block.m_Ok = true;
    return block;
}

ParallelDeflate::Job::Job(const QByteArray &p_Input, const QByteArray &p_Previous, bool p_Last)
    : m_Input(p_Input), m_Previous(p_Previous), m_Last(p_Last)
{
}

void ParallelDeflate::Job::run()
{
    m_Result = deflateBlock(m_Input, m_Previous, m_Last);
    // The data is not needed any more; let it go before the result is taken.
    m_Input.clear();
    m_Previous.clear();
    m_Done.release();
}

DeflatedBlock ParallelDeflate::Job::take()
{
    m_Done.acquire();
    return std::move(m_Result);
}

ParallelDeflate::ParallelDeflate(int p_Workers)
{
    m_Pool.setMaxThreadCount(p_Workers > 0 ? p_Workers : std::max(1, QThread::idealThreadCount()));
    m_Pool.setExpiryTimeout(-1); // the workers stay for the whole package
}

ParallelDeflate::~ParallelDeflate()
{
    m_Pool.waitForDone();
}

int ParallelDeflate::workerCount() const
{
    return m_Pool.maxThreadCount();
}

void ParallelDeflate::setBackground(QSharedPointer<Platform> p_Platform)
{
    m_pBackground = std::move(p_Platform);
}

ParallelDeflate::Ticket ParallelDeflate::submit(const QByteArray &p_Input, const QByteArray &p_Previous, bool p_Last)
{
    const Ticket job = std::make_shared<Job>(p_Input, p_Previous, p_Last);
    // Each block lowers its worker and gives it back after: the pool's threads are not ours to
    // keep lowered, and a block is long enough that two calls to the system do not count.
    m_Pool.start(QRunnable::create([job, platform = m_pBackground] {
        if (!platform) {
            job->run();
            return;
        }
        const BackgroundMode mode(*platform, true);
        job->run();
    }));
    return job;
}

DeflatedBlock ParallelDeflate::take(const Ticket &p_Ticket)
{
    return p_Ticket->take();
}
