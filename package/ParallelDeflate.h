#pragma once

#include "Platform.h"
#include "SharePacer.h"

#include <QByteArray>
#include <QSemaphore>
#include <QSharedPointer>
#include <QString>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <QThreadStorage>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

// One block of an entry's data, deflated on its own. An entry's blocks join into one ordinary
// deflate stream: every block but the last ends where the next one's stream may follow it (see
// BlockDeflater::deflate), so the result depends only on the data and the level, and a package
// is the same whatever the number of workers.
struct DeflatedBlock
{
    QByteArray m_Data;
    quint32 m_Crc = 0; // CRC-32 of the block's uncompressed bytes
    qint64 m_InputSize = 0;
    bool m_Ok = false;
    QString m_Error; // why it failed, where the reason is known
};

struct libdeflate_compressor;

// Deflates blocks one after another with one compressor, whose tables are set up once.
class BlockDeflater
{
public:
    explicit BlockDeflater(int p_Level);
    ~BlockDeflater();

    BlockDeflater(const BlockDeflater &) = delete;
    BlockDeflater &operator=(const BlockDeflater &) = delete;

    // p_Last false makes a block that another block's stream may follow.
    DeflatedBlock deflate(const QByteArray &p_Input, bool p_Last);

private:
    bool looksIncompressible(const QByteArray &p_Input);

    libdeflate_compressor *m_pCompressor;
    libdeflate_compressor *m_pProbe; // the fastest level, for samples
    libdeflate_compressor *m_pStore; // level 0: stored blocks
    std::unique_ptr<char[]> m_pDeflated; // what libdeflate writes, before it is copied out
    int m_DeflatedSize = 0;
};

// One block with a compressor of its own.
DeflatedBlock deflateBlock(const QByteArray &p_Input, bool p_Last, int p_Level);

// Deflates blocks on a pool of worker threads. Results are taken back in any order the caller
// likes; the archive takes them in the order it submitted them.
class ParallelDeflate
{
public:
    // Data is cut into blocks of this size.
    static constexpr int kBlockSize = 1024 * 1024;
    // The level of every block; see the README for the measurements behind it.
    static constexpr int kLevel = 6;
    // Blocks in flight (submitted and not yet taken), per worker: enough to keep every worker busy
    // while the oldest block is written.
    static constexpr int kBlocksPerWorker = 4;
    // And never more than this many, shared by all workers whatever their number, so that memory
    // follows the work and not the machine: past this the disk, not the deflate, sets the pace.
    static constexpr int kMaxBlocksInFlight = 16;
    // A worker's stack: the deflate keeps its state on the heap. The system's default (8 MiB on
    // Linux) for each of many workers would take address space that a process under a limit
    // needs for its data.
    static constexpr uint kWorkerStackSize = 1024 * 1024;

    // The most bytes an entry of p_Size bytes deflates to.
    static quint64 deflatedBound(quint64 p_Size);

    // p_Workers below 1 means one per core.
    explicit ParallelDeflate(int p_Workers);
    ~ParallelDeflate();

    ParallelDeflate(const ParallelDeflate &) = delete;
    ParallelDeflate &operator=(const ParallelDeflate &) = delete;

    int workerCount() const;
    // How many blocks the caller may have in flight at once: what it submitted and has not taken.
    int blocksInFlight() const;

    // From now on the workers deflate in background mode, asked of p_Platform for each block,
    // and are given back after each block the priority that the calling thread has now; a null
    // platform gives them normal priority again.
    void setBackground(QSharedPointer<Platform> p_Platform);

    class Job;
    using Ticket = std::shared_ptr<Job>;

    Ticket submit(const QByteArray &p_Input, bool p_Last);
    // Whether a worker finds the machine busy: at background priority it got almost no processor
    // time, and its pacer has lifted it.
    bool busy() const { return m_LiftedWorkers.load(std::memory_order_relaxed) > 0; }
    // Waits for the block's result.
    static DeflatedBlock take(const Ticket &p_Ticket);

private:
    struct Queued
    {
        Ticket m_Job;
        QSharedPointer<Platform> m_pPlatform; // background mode for the block, or none
        ThreadPriority m_Normal = 0;
    };

    void work();
    void run(const Queued &p_Queued, BlockDeflater *p_Deflater);
    void runLowered(Job &p_Job, BlockDeflater &p_Deflater, Platform &p_Platform, ThreadPriority p_Normal);

    // Declared before the threads, so that they outlive them: a thread deletes its pacer and its
    // compressor when it ends.
    QThreadStorage<SharePacer *> m_Pacers;
    QThreadStorage<BlockDeflater *> m_Deflaters;
    std::atomic<int> m_LiftedWorkers{0};
    QSharedPointer<Platform> m_pBackground;
    ThreadPriority m_Normal = 0;
    int m_Workers;
    QMutex m_Mutex; // guards the queue and the workers' state below
    QWaitCondition m_Wake;
    std::deque<Queued> m_Queue; // submitted, not yet begun
    int m_Idle = 0;
    bool m_Stopping = false;
    std::vector<std::unique_ptr<QThread>> m_Threads;
    std::unique_ptr<BlockDeflater> m_pCallerDeflater; // while no worker could be started
};

class ParallelDeflate::Job
{
public:
    Job(const QByteArray &p_Input, bool p_Last);
    void run(BlockDeflater &p_Deflater);
    void fail(const QString &p_Error);
    // Hands the result over; called once the worker is back at its normal priority, so that a
    // package that is complete has no worker left lowered.
    void finish();
    DeflatedBlock take();

private:
    QByteArray m_Input;
    bool m_Last;
    DeflatedBlock m_Result;
    QSemaphore m_Done;
};
