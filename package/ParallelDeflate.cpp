#include "ParallelDeflate.h"

#include "BackgroundMode.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThread>

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace
{
// A byte array of p_Size bytes, or false where the memory is not there:
// a worker that runs out fails its block with a reason, and the run ends cleanly, where QByteArray
// itself would throw in a thread that cannot catch.
bool allocate(QByteArray &p_Bytes, int p_Size)
{
    QTypedArrayData<char> *data = QTypedArrayData<char>::allocate(size_t(p_Size) + 1);
    if (!data)
        return false;
    data->size = p_Size;
    data->data()[p_Size] = '\0';
    p_Bytes = QByteArray(QByteArrayDataPtr{data});
    return true;
}

QString outOfMemory()
{
    return QStringLiteral("There was not enough memory to compress the data.");
}

} // namespace

BlockDeflater::BlockDeflater(int p_Level)
    : m_pCompressor(libdeflate_alloc_compressor(p_Level)), m_pProbe(libdeflate_alloc_compressor(1)),
      m_pStore(libdeflate_alloc_compressor(0))
{
}

BlockDeflater::~BlockDeflater()
{
    libdeflate_free_compressor(m_pCompressor);
    libdeflate_free_compressor(m_pProbe);
    libdeflate_free_compressor(m_pStore);
}

// Data that does not deflate (compressed logs, dumps) costs libdeflate as much time as text, for
// stored blocks in the end. A few samples across the block, each of which the fastest level
// cannot shrink by a thirty-second, say that it is such data; it is then stored at once. The
// decision depends on the data alone, so the package stays the same for any number of workers.
bool BlockDeflater::looksIncompressible(const QByteArray &p_Input)
{
    constexpr int kSample = 4096;
    constexpr int kSamples = 4;
    if (!m_pProbe || !m_pStore || p_Input.size() < kSample * kSamples * 4)
        return false;
    char output[kSample - kSample / 32];
    for (int i = 0; i < kSamples; ++i) {
        const qint64 at = qint64(p_Input.size() - kSample) * i / (kSamples - 1);
        if (libdeflate_deflate_compress(m_pProbe, p_Input.constData() + at, kSample, output, sizeof(output)) != 0)
            return false;
    }
    return true;
}

DeflatedBlock BlockDeflater::deflate(const QByteArray &p_Input, bool p_Last)
{
    DeflatedBlock block;
    block.m_InputSize = p_Input.size();
    block.m_Crc = libdeflate_crc32(0, p_Input.constData(), size_t(p_Input.size()));
    if (!m_pCompressor) {
        block.m_Error = outOfMemory(); // all libdeflate_alloc_compressor can lack
        return block;
    }
    libdeflate_compressor *compressor = looksIncompressible(p_Input) ? m_pStore : m_pCompressor;
    // Deflated into the worker's own buffer and copied out at its size: the block waits for its
    // turn in the archive, and a buffer of the bound's size for every block would cost its pages.
    const int bound = int(libdeflate_deflate_compress_bound(compressor, size_t(p_Input.size())));
    if (m_DeflatedSize < bound) {
        m_pDeflated.reset(new (std::nothrow) char[size_t(bound)]);
        m_DeflatedSize = m_pDeflated ? bound : 0;
        if (!m_pDeflated) {
            block.m_Error = outOfMemory();
            return block;
        }
    }
    // Every block but the entry's last ends where the next block's stream may begin: no deflate
    // block of it is marked last, and it ends on a byte boundary. Its matches reach back no
    // further than its own start, so it decodes to the same bytes whatever came before it, and
    // the entry's stream is the blocks' streams one after another. The last block, and so an
    // entry of one block, ends the stream.
    const size_t size = (p_Last ? libdeflate_deflate_compress : libdeflate_deflate_compress_joinable)(
        compressor, p_Input.constData(), size_t(p_Input.size()), m_pDeflated.get(), size_t(bound));
    if (size == 0)
        return block;
    QByteArray output;
    if (!allocate(output, int(size))) {
        block.m_Error = outOfMemory();
        return block;
    }
    std::memcpy(output.data(), m_pDeflated.get(), size);
    block.m_Data = output;
    block.m_Ok = true;
    return block;
}

DeflatedBlock deflateBlock(const QByteArray &p_Input, bool p_Last, int p_Level)
{
    return BlockDeflater(p_Level).deflate(p_Input, p_Last);
}

quint64 ParallelDeflate::deflatedBound(quint64 p_Size)
{
    const quint64 fullBlocks = p_Size / kBlockSize;
    const quint64 rest = p_Size % kBlockSize;
    // The bound holds for the blocks that end where the next may begin, too.
    return fullBlocks * quint64(libdeflate_deflate_compress_bound(nullptr, kBlockSize))
           + quint64(libdeflate_deflate_compress_bound(nullptr, size_t(rest)));
}

ParallelDeflate::Job::Job(const QByteArray &p_Input, bool p_Last) : m_Input(p_Input), m_Last(p_Last)
{
}

void ParallelDeflate::Job::run(BlockDeflater &p_Deflater)
{
    m_Result = p_Deflater.deflate(m_Input, m_Last);
}

void ParallelDeflate::Job::fail(const QString &p_Error)
{
    m_Result.m_Error = p_Error;
}

void ParallelDeflate::Job::finish()
{
    m_Done.release();
}

DeflatedBlock ParallelDeflate::Job::take()
{
    m_Done.acquire();
    // The data goes in the thread that made it: freed by a worker, the heap that the reading
    // thread grows piece by piece is given back to the system and taken again (a third more page
    // faults when the text is obfuscated on its way in).
    m_Input.clear();
    return std::move(m_Result);
}

ParallelDeflate::ParallelDeflate(int p_Workers)
    : m_Workers(p_Workers > 0 ? p_Workers : std::max(1, QThread::idealThreadCount()))
{
}

ParallelDeflate::~ParallelDeflate()
{
    {
        const QMutexLocker lock(&m_Mutex);
        m_Stopping = true;
        m_Wake.wakeAll();
    }
    for (const std::unique_ptr<QThread> &thread : m_Threads)
        thread->wait();
}

int ParallelDeflate::workerCount() const
{
    return m_Workers;
}

int ParallelDeflate::blocksInFlight() const
{
    return std::min(kBlocksPerWorker * workerCount(), kMaxBlocksInFlight);
}

void ParallelDeflate::setBackground(QSharedPointer<Platform> p_Platform)
{
    // What the workers go back to after each block: the caller's priority, not their own. A pool
    // thread started by a thread that was reading a folder in background mode began lowered, and
    // would otherwise keep that as its normal.
    quint32 error = 0;
    if (p_Platform && !p_Platform->threadPriority(m_Normal, error))
        p_Platform.reset(); // without a priority to come back to, the workers are not lowered
    m_pBackground = std::move(p_Platform);
}

// A worker is started when every one is busy, up to the count; the workers stay for the whole
// package. A thread the system cannot start (no memory for its stack, no threads left) is not
// waited for: while no worker runs, the caller deflates the block itself.
ParallelDeflate::Ticket ParallelDeflate::submit(const QByteArray &p_Input, bool p_Last)
{
    const Ticket job = std::make_shared<Job>(p_Input, p_Last);
    {
        const QMutexLocker lock(&m_Mutex);
        m_Queue.push_back({job, m_pBackground, m_Normal});
        if (m_Idle == 0 && int(m_Threads.size()) < m_Workers) {
            std::unique_ptr<QThread> thread(QThread::create([this] { work(); }));
            thread->setStackSize(kWorkerStackSize);
            thread->start();
            if (thread->isRunning())
                m_Threads.push_back(std::move(thread));
        }
        m_Wake.wakeOne();
        if (!m_Threads.empty())
            return job;
        m_Queue.pop_back();
    }
    // The caller's compressor is not kept in thread storage: the calling thread outlives this.
    if (!m_pCallerDeflater)
        m_pCallerDeflater.reset(new (std::nothrow) BlockDeflater(kLevel));
    run(Queued{job, QSharedPointer<Platform>(), 0}, m_pCallerDeflater.get());
    return job;
}

void ParallelDeflate::work()
{
    for (;;) {
        Queued next;
        {
            const QMutexLocker lock(&m_Mutex);
            while (m_Queue.empty() && !m_Stopping) {
                ++m_Idle;
                m_Wake.wait(&m_Mutex);
                --m_Idle;
            }
            if (m_Queue.empty())
                return;
            next = std::move(m_Queue.front());
            m_Queue.pop_front();
        }
        // A compressor for each worker, kept for the package: setting one up costs more than a
        // small file's whole deflate, and a package has thousands of them.
        if (!m_Deflaters.hasLocalData())
            m_Deflaters.setLocalData(new (std::nothrow) BlockDeflater(kLevel));
        run(next, m_Deflaters.localData());
    }
}

void ParallelDeflate::run(const Queued &p_Queued, BlockDeflater *p_Deflater)
{
    BlockDeflater *deflater = p_Deflater;
    Job &job = *p_Queued.m_Job;
    if (!deflater)
        job.fail(outOfMemory());
    else if (p_Queued.m_pPlatform)
        runLowered(job, *deflater, *p_Queued.m_pPlatform, p_Queued.m_Normal);
    else
        job.run(*deflater);
    job.finish();
}

// Each block lowers its worker and gives it back after: the pool's threads are not ours to keep
// lowered, and a block is long enough that two calls to the system do not count. The pacer lifts
// a worker that gets almost nothing at background priority.
void ParallelDeflate::runLowered(Job &p_Job, BlockDeflater &p_Deflater, Platform &p_Platform, ThreadPriority p_Normal)
{
    if (!m_Pacers.hasLocalData())
        m_Pacers.setLocalData(new SharePacer);
    SharePacer &pacer = *m_Pacers.localData();
    const SharePacer::Plan plan = pacer.plan();
    if (plan.m_PauseNs > 0)
        QThread::usleep(static_cast<unsigned long>(plan.m_PauseNs / 1000));

    QElapsedTimer wall;
    wall.start();
    qint64 cpuBefore = 0;
    const bool timed = p_Platform.threadCpuTime(cpuBefore);
    {
        const BackgroundMode mode(p_Platform, !plan.m_Lifted, &p_Normal);
        p_Job.run(p_Deflater);
    }
    qint64 cpuAfter = 0;
    if (timed && p_Platform.threadCpuTime(cpuAfter)) {
        pacer.record(wall.nsecsElapsed(), cpuAfter - cpuBefore);
        // The workers stay for the whole package, so each one that counted itself lifted also
        // counts itself back.
        const bool lifted = pacer.plan().m_Lifted;
        if (lifted != plan.m_Lifted)
            m_LiftedWorkers.fetch_add(lifted ? 1 : -1, std::memory_order_relaxed);
    }
}

DeflatedBlock ParallelDeflate::take(const Ticket &p_Ticket)
{
    return p_Ticket->take();
}
