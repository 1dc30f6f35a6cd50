#pragma once

#include "Platform.h"

#include <QByteArray>
#include <QSemaphore>
#include <QSharedPointer>
#include <QThreadPool>

#include <memory>

// One block of an entry's data, deflated on its own. Blocks join into one ordinary deflate
// stream: each is primed with the 32 KiB of data before it and ends on a byte boundary with a
// sync flush, except the last, which ends the stream. The result depends only on the data, so
// a package is the same whatever the number of workers.
struct DeflatedBlock
{
    QByteArray m_Data;
    quint32 m_Crc = 0; // CRC-32 of the block's uncompressed bytes
    qint64 m_InputSize = 0;
    bool m_Ok = false;
};

DeflatedBlock deflateBlock(const QByteArray &p_Input, const QByteArray &p_Previous, bool p_Last);

// Deflates blocks on a pool of worker threads. Results are taken back in any order the caller
// likes; the archive takes them in the order it submitted them.
class ParallelDeflate
{
public:
    // Data is cut into blocks of this size.
    static constexpr int kBlockSize = 256 * 1024;
    // The window that primes each block: deflate looks back this far.
    static constexpr int kDictionarySize = 32 * 1024;

    // p_Workers below 1 means one per core.
    explicit ParallelDeflate(int p_Workers);
    ~ParallelDeflate();

    ParallelDeflate(const ParallelDeflate &) = delete;
    ParallelDeflate &operator=(const ParallelDeflate &) = delete;

    int workerCount() const;

    // From now on the workers deflate in background mode, asked of p_Platform for each block;
    // a null platform gives them normal priority again.
    void setBackground(QSharedPointer<Platform> p_Platform);

    class Job;
    using Ticket = std::shared_ptr<Job>;

    // p_Previous is the block before, whose tail primes this one (empty for an entry's first).
    Ticket submit(const QByteArray &p_Input, const QByteArray &p_Previous, bool p_Last);
    // Waits for the block's result.
    static DeflatedBlock take(const Ticket &p_Ticket);

private:
    QThreadPool m_Pool;
    QSharedPointer<Platform> m_pBackground;
};

class ParallelDeflate::Job
{
public:
    Job(const QByteArray &p_Input, const QByteArray &p_Previous, bool p_Last);
    void run();
    DeflatedBlock take();

private:
    QByteArray m_Input;
    QByteArray m_Previous;
    bool m_Last;
    DeflatedBlock m_Result;
    QSemaphore m_Done;
};
