#include "LearnFirst.h"

#include "BlockReader.h"
#include "EntryFilters.h"
#include "FieldShapes.h"
#include "ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <utility>

struct LearnFirst::Kept
{
    QString m_EntryName;
    zip_fileinfo m_Info = {};
    bool m_Zip64 = false;
    bool m_Obfuscate = true;
    bool m_CutAtCapacity = false; // read from a device: cut where it would pass what its records take
    bool m_HasEncoding = false;
    TextEncoding::Guess m_Encoding;
    qint64 m_Offset = 0;
    qint64 m_Size = 0;
};

// An entry while its blocks are written.
struct LearnFirst::Writing
{
    std::shared_ptr<ZipArchive::Entry> m_pEntry;
    QString m_StoredName;
    bool m_Obfuscate = true;
    quint64 m_Capacity = 0; // 0: no limit to check
    quint64 m_Streamed = 0;
    bool m_Ended = false; // written to its end, or cut at its limit
    ResidualCheck::Counts m_Counts;
    QStringList *m_pProblems = nullptr;
};

// A block in flight, in the order of the package.
struct LearnFirst::Pending
{
    ParallelDeflate::Ticket m_Ticket;
    Writing *m_pWriting = nullptr;
    std::shared_ptr<ResidualCheck::Counts> m_pCounts; // what the worker's residual check counted; null: not replaced there
    Obfuscator::Block m_Block;
    qint64 m_Offset = 0; // where the block's context begins in the spool
    qint64 m_Size = 0;   // context and block
    bool m_Last = false;
    bool m_Measured = false; // cut to its entry's limit already
    bool m_Taken = false;
    DeflatedBlock m_Result;
};

// The entry being learned block by block: what is not cut yet, after the text before it.
struct LearnFirst::Studying
{
    bool m_HasGuess = false;
    TextEncoding::Guess m_Guess;
    QByteArray m_Held; // m_Context bytes of look-back, then the text from m_At on
    int m_Context = 0;
    qint64 m_At = 0;   // where in the entry's text the next block begins
    FieldShapes::Context m_Fields; // what the lines of the blocks taught so far told
    int m_Taught = 0; // blocks whose lessons were taken
    int m_Void = 0;   // blocks learned again here
};

// A block on a worker, studied for what it teaches.
struct LearnFirst::Study
{
    ParallelDeflate::Ticket m_Ticket;
    std::shared_ptr<std::shared_ptr<Obfuscator::Lesson>> m_pLesson;
    QByteArray m_Text;
    Obfuscator::Block m_Block;
    FieldShapes::Context m_Fields; // what it takes the lines before to have told
    bool m_Taken = false;
};

namespace
{
const QString kKeepFailed = QStringLiteral("The entries of the obfuscated package could not be kept for learning: ");
const QString kReadFailed = QStringLiteral("The entries of the obfuscated package could not be read back: ");
// The most text a block that is replaced on a worker holds. A worker holds a block's text about
// twice while it replaces it, and every block in flight may be on one: half the deflate's block
// takes a fifth off the peak memory at 16 workers (below 128 MiB on the bench logs) for 0.4 %
// more deflated bytes.
constexpr qint64 kReplacedBlockSize = ParallelDeflate::kBlockSize / 2;
// The most text of a block that is learned from on a worker.
constexpr int kStudiedBlockSize = ParallelDeflate::kBlockSize / 4;
// What a studied block carries of the lines after it, to be read only: a table's header is told
// by the lines under it.
constexpr int kStudiedAhead = 4096;
// A new snapshot of what is known, for the blocks studied after it, once this much was handed out
// since the last and at least four times what it costs: the fewer new names a block meets, the
// fewer of its lessons can be void.
constexpr qint64 kSnapshotEvery = 8 * 1024 * 1024;
} // namespace

LearnFirst::LearnFirst(ZipArchive &p_Archive, Obfuscator &p_Obfuscator, const QString &p_SpoolFolder)
    : m_Archive(p_Archive), m_Obfuscator(p_Obfuscator), m_SpoolFolder(p_SpoolFolder)
{
}

LearnFirst::~LearnFirst()
{
    // Nothing in flight may outlive the obfuscator's and the archive's parts it refers to.
    quiesceStudies();
    for (Pending &pending : m_Pending)
        if (!pending.m_Taken)
            ParallelDeflate::take(pending.m_Ticket);
}

bool LearnFirst::spoolError(const QString &p_What)
{
    if (m_Archive.m_ErrorString.isEmpty())
        m_Archive.m_ErrorString = p_What;
    return false;
}

bool LearnFirst::begin(const QString &p_EntryName, const zip_fileinfo &p_Info, bool p_Zip64, bool p_Obfuscate,
                       bool p_CutAtCapacity, const TextEncoding::Guess *p_Encoding)
{
    if (!m_pSpool) {
        // A name of its own, created only if it did not exist: nothing planted in the shared
        // temporary folder is ever written through. Removed when the archive goes.
        // Qt gives no temporary folder where the one named does not exist: the spool would land
        // in the working folder.
        const QString folder = m_SpoolFolder.isEmpty() ? QDir::tempPath() : m_SpoolFolder;
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            return spoolError(kKeepFailed + QStringLiteral("there is no temporary folder."));
        std::unique_ptr<QTemporaryFile> spool(
            new QTemporaryFile(QDir(folder).filePath(QStringLiteral("zolv-learn-XXXXXX.tmp"))));
        if (!spool->open())
            return spoolError(kKeepFailed + spool->errorString());
        m_pSpool = std::move(spool);
    }
    Kept entry;
    entry.m_EntryName = p_EntryName;
    entry.m_Info = p_Info;
    entry.m_Zip64 = p_Zip64;
    entry.m_Obfuscate = p_Obfuscate;
    entry.m_CutAtCapacity = p_CutAtCapacity;
    entry.m_HasEncoding = p_Encoding != nullptr;
    if (p_Encoding)
        entry.m_Encoding = *p_Encoding;
    entry.m_Offset = m_pSpool->pos();
    m_Kept.push_back(entry);
    // Entry order, then position: the name first, then the text.
    m_Obfuscator.learn(p_EntryName);
    m_Learned = 0;
    if (p_Obfuscate && m_LearningOnWorkers) {
        m_pStudying.reset(new Studying);
        m_pStudying->m_HasGuess = p_Encoding != nullptr;
        if (p_Encoding)
            m_pStudying->m_Guess = *p_Encoding;
    } else if (p_Obfuscate) {
        m_pLearning.reset(new ObfuscatingStream(m_Obfuscator, QString(), p_Encoding, ObfuscatingStream::Use::Learning));
    }
    return true;
}

bool LearnFirst::keep(const QByteArray &p_Data)
{
    if (p_Data.isEmpty())
        return true;
    if (m_pSpool->write(p_Data) != p_Data.size()) {
        m_pLearning.reset();
        quiesceStudies();
        m_Studies.clear();
        m_pStudying.reset();
        return spoolError(m_Archive.withSpace(kKeepFailed + m_pSpool->errorString()));
    }
    m_Kept.back().m_Size += p_Data.size();
    if ((m_pLearning || m_pStudying) && m_Learned < m_LearningLimit) {
        const qint64 take = std::min<qint64>(p_Data.size(), m_LearningLimit - m_Learned);
        const QByteArray piece = take == p_Data.size() ? p_Data : p_Data.left(int(take));
        m_Learned += take;
        if (m_pLearning)
            m_pLearning->feed(piece); // learned from, not written
        else
            study(piece, false);
    }
    return true;
}

void LearnFirst::end()
{
    // The entry's lessons are all taken before anything else reads the obfuscator.
    if (m_pStudying)
        study(QByteArray(), true);
    teachAll();
    m_pStudying.reset();
    if (m_pLearning)
        m_pLearning->finish();
    m_pLearning.reset();
}

namespace
{
// Whether the unit before p_Cut in p_Text ends a line.
bool endsLine(const QByteArray &p_Text, int p_Cut, const TextEncoding::Guess &p_Encoding)
{
    if (!TextEncoding::isUtf16(p_Encoding))
        return p_Cut > 0 && p_Text.at(p_Cut - 1) == '\n';
    if (p_Cut < 2)
        return false;
    const uchar first = uchar(p_Text.at(p_Cut - 2));
    const uchar second = uchar(p_Text.at(p_Cut - 1));
    return p_Encoding.m_Kind == TextEncoding::Kind::Utf16Be ? first == 0 && second == '\n'
                                                            : first == '\n' && second == 0;
}
} // namespace

// Cut as the blocks that are replaced are (whole units, a line end or a place no token can reach
// across), each with the text before it to look back on; the lessons are taken in order.
void LearnFirst::study(const QByteArray &p_Piece, bool p_Final)
{
    Studying &studying = *m_pStudying;
    studying.m_Held += p_Piece;
    if (!studying.m_HasGuess) {
        // As a stream decides it: from the first bytes, where the entry has as many.
        if (!p_Final && studying.m_Held.size() < TextEncoding::kSniffSize)
            return;
        studying.m_Guess = TextEncoding::guess(studying.m_Held);
        studying.m_HasGuess = true;
    }
    const TextEncoding::Guess &guess = studying.m_Guess;
    const int mark = TextEncoding::isUtf16(guess) ? guess.m_MarkSize : 0;
    const auto block = [&](bool p_First) {
        Obfuscator::Block info;
        info.m_Context = studying.m_Context;
        info.m_Encoding = guess;
        info.m_First = p_First;
        return info;
    };
    // Blocks from their place in what is held (the context before each), what is left moved to
    // the front once.
    int from = 0; // where the next block's context begins in m_Held
    while (!p_Final && studying.m_Held.size() - from - studying.m_Context >= kStudiedBlockSize) {
        const QByteArray piece =
            QByteArray::fromRawData(studying.m_Held.constData() + from, studying.m_Context + kStudiedBlockSize);
        const bool first = studying.m_At == 0;
        const int cut = ObfuscatingStream::blockCut(piece, studying.m_Context + (first ? mark : 0), guess);
        // A line longer than a block, or an entry whose lessons are mostly void (new MACs in every
        // block): the rest of it goes through a stream here, from where the blocks taught so far
        // end, rather than being studied for nothing. A block cut inside a line would start the
        // next one in the middle of a row whose cells name their values by their place.
        if (cut < 0 || !endsLine(piece, cut, guess) || (studying.m_Void >= 4 && 2 * studying.m_Void >= studying.m_Taught)) {
            teachAll();
            const TextEncoding::Guess part = TextEncoding::ofPart(guess, quint64(studying.m_At));
            m_pLearning.reset(new ObfuscatingStream(m_Obfuscator, QString(), &part, ObfuscatingStream::Use::Learning));
            if (!first)
                m_pLearning->resume(studying.m_Held.mid(from, studying.m_Context), studying.m_Fields);
            m_pLearning->feed(studying.m_Held.mid(from + (first ? 0 : studying.m_Context)));
            m_pStudying.reset();
            return;
        }
        Obfuscator::Block info = block(first);
        // Whole units, as much as is held of the next lines.
        info.m_Ahead = std::min(kStudiedAhead, studying.m_Held.size() - from - cut) & ~1;
        submitStudy(studying.m_Held.mid(from, cut + info.m_Ahead), info);
        studying.m_At += cut - studying.m_Context;
        const int context = int(std::min<qint64>(Obfuscator::kBlockContext, studying.m_At - mark));
        from += cut - context;
        studying.m_Context = context;
    }
    if (from > 0)
        studying.m_Held.remove(0, from);
    if (p_Final && (studying.m_Held.size() > studying.m_Context || (studying.m_At == 0 && !studying.m_Held.isEmpty())))
        submitStudy(studying.m_Held, block(studying.m_At == 0));
}

void LearnFirst::submitStudy(const QByteArray &p_Text, const Obfuscator::Block &p_Block)
{
    if (!m_pBase || m_SinceBase >= std::max<qint64>(kSnapshotEvery, 4 * m_Obfuscator.learningBaseCost())) {
        m_pBase = m_Obfuscator.learningBase();
        m_SinceBase = 0;
    }
    m_SinceBase += p_Text.size();
    Study study;
    study.m_Text = p_Text;
    study.m_Block = p_Block;
    // The lines before as the blocks taught so far tell them: a header's columns hold for many.
    study.m_Fields = m_pStudying->m_Fields;
    handOut(study);
    m_Studies.push_back(std::move(study));
    while (m_Studies.size() >= m_Archive.m_MaxPending)
        teachOldest();
}

void LearnFirst::handOut(Study &p_Study)
{
    p_Study.m_pLesson = std::make_shared<std::shared_ptr<Obfuscator::Lesson>>();
    p_Study.m_Taken = false;
    Obfuscator *obfuscator = &m_Obfuscator;
    const std::shared_ptr<std::shared_ptr<Obfuscator::Lesson>> lesson = p_Study.m_pLesson;
    const std::shared_ptr<const PseudonymTable> base = m_pBase;
    const FieldShapes::Context fields = p_Study.m_Fields;
    const Obfuscator::Block block = p_Study.m_Block;
    // Declined: nothing is deflated, the lesson is all.
    p_Study.m_Ticket = m_Archive.m_Deflate.submit(p_Study.m_Text, true, [obfuscator, block, fields, base, lesson](QByteArray &p_Data) {
        *lesson = obfuscator->study(p_Data, block, fields, base);
        return false;
    });
}

void LearnFirst::teachOldest()
{
    Study study = std::move(m_Studies.front());
    m_Studies.pop_front();
    if (!study.m_Taken)
        ParallelDeflate::take(study.m_Ticket);
    const std::shared_ptr<Obfuscator::Lesson> lesson = *study.m_pLesson;
    FieldShapes::Context &fields = m_pStudying->m_Fields;
    ++m_pStudying->m_Taught;
    if (lesson && m_Obfuscator.teach(*lesson, fields))
        return;
    // Learned here, in its turn, with every study idle: they read what this changes.
    quiesceStudies();
    m_Obfuscator.learnBlock(study.m_Text, study.m_Block, fields);
    ++m_Relearned;
    ++m_pStudying->m_Void;
    // The blocks in flight that took other lines before (a header came) are studied again with
    // what they tell now, rather than learned here one by one.
    for (Study &later : m_Studies) {
        if (!Obfuscator::sameFields(later.m_Fields, fields)) {
            later.m_Fields = fields;
            handOut(later);
        }
    }
}

void LearnFirst::teachAll()
{
    while (!m_Studies.empty())
        teachOldest();
}

void LearnFirst::quiesceStudies()
{
    for (Study &study : m_Studies) {
        if (!study.m_Taken) {
            ParallelDeflate::take(study.m_Ticket);
            study.m_Taken = true;
        }
    }
}

bool LearnFirst::addDevice(QIODevice &p_Device, const QString &p_EntryName, const zip_fileinfo &p_Info, bool p_Zip64,
                           QString &p_Reason, quint64 p_Length, quint64 *p_Packed,
                           const TextEncoding::Guess *p_Encoding, bool p_Raw)
{
    // Read as the direct road reads: up to what an entry without ZIP64 records takes.
    const quint64 capacity = p_Zip64 ? 0 : m_Archive.classicEntryCapacity();
    BlockReader reader(p_Device, p_Length, capacity, [this, p_Packed](quint64 p_Total) {
        if (p_Packed)
            *p_Packed = p_Total;
        if (m_Archive.m_OnFileRead)
            m_Archive.m_OnFileRead(p_Total);
    });
    EntryFilters filters(p_Raw ? nullptr : m_Archive.m_pScrubber.data(), nullptr, p_EntryName, QString(), p_Encoding);
    QByteArray block = reader.next();
    // A file that cannot be read at all gets no entry.
    if (!reader.ok()) {
        p_Reason = reader.reason();
        return false;
    }
    if (!begin(p_EntryName, p_Info, p_Zip64, !p_Raw, true, p_Encoding)) {
        p_Reason = m_Archive.m_ErrorString;
        return false;
    }
    bool kept = true;
    while (kept && !block.isEmpty()) {
        kept = keep(filters.feed(block));
        block = reader.next();
    }
    kept = kept && keep(filters.finish());
    end();
    if (!kept) {
        p_Reason = m_Archive.m_ErrorString;
        return false;
    }
    if (!reader.ok())
        p_Reason = reader.reason();
    return reader.ok();
}

QByteArray LearnFirst::readSpool(qint64 p_Offset, qint64 p_Size)
{
    QByteArray bytes;
    if (p_Size <= 0)
        return bytes;
    if (!m_pSpool->seek(p_Offset) || (bytes = m_pSpool->read(p_Size)).size() != p_Size) {
        spoolError(kReadFailed + m_pSpool->errorString());
        return QByteArray();
    }
    return bytes;
}

void LearnFirst::progress(qint64 p_Bytes, const Progress &p_Progress)
{
    m_Done += quint64(std::max<qint64>(0, p_Bytes));
    if (p_Progress)
        p_Progress(m_Done, m_Total);
}

QStringList LearnFirst::write(const Progress &p_Progress)
{
    QStringList problems;
    teachAll();
    m_pStudying.reset();
    m_pBase.reset();
    m_pLearning.reset();
    m_Obfuscator.freeze();
    for (const Kept &entry : m_Kept)
        m_Total += quint64(entry.m_Size);
    if (m_pSpool && !m_Kept.empty() && !m_pSpool->flush())
        spoolError(kReadFailed + m_pSpool->errorString());
    // The names first, on this thread, while no worker reads what they may add to the map.
    std::vector<std::shared_ptr<Writing>> writings;
    for (const Kept &entry : m_Kept) {
        const std::shared_ptr<Writing> writing = std::make_shared<Writing>();
        writing->m_StoredName = m_Archive.storedEntryName(entry.m_EntryName);
        writing->m_Obfuscate = entry.m_Obfuscate;
        writing->m_pProblems = &problems;
        if (entry.m_CutAtCapacity && entry.m_Obfuscate && !entry.m_Zip64)
            writing->m_Capacity = m_Archive.classicEntryCapacity();
        writings.push_back(writing);
    }
    for (size_t i = 0; i < m_Kept.size() && m_Archive.writable(); ++i) {
        Writing &writing = *writings[i];
        writing.m_pEntry = m_Archive.newEntry(writing.m_StoredName, m_Kept[i].m_Info, m_Kept[i].m_Zip64);
        writeEntry(m_Kept[i], writing, p_Progress);
    }
    // Before the writings go.
    writeAll();
    m_Kept.clear();
    m_pSpool.reset();
    return problems;
}

void LearnFirst::writeEntry(Kept &p_Entry, Writing &p_Writing, const Progress &p_Progress)
{
    qint64 at = 0;
    if (!p_Entry.m_Obfuscate || p_Entry.m_Size == 0) {
        // Kept as it is (version numbers), or empty: deflated as read.
        do {
            const qint64 size = std::min<qint64>(p_Entry.m_Size - at, ParallelDeflate::kBlockSize);
            Pending pending;
            pending.m_Last = at + size >= p_Entry.m_Size;
            const QByteArray block = readSpool(p_Entry.m_Offset + at, size);
            pending.m_Ticket = m_Archive.m_Deflate.submit(block, pending.m_Last);
            at += size;
            progress(size, p_Progress);
            pending.m_pWriting = &p_Writing;
            submit(std::move(pending));
        } while (at < p_Entry.m_Size && m_Archive.writable());
        return;
    }
    if (!writeBlocks(p_Entry, p_Writing, p_Progress, at))
        writeRest(p_Entry, p_Writing, p_Progress, at);
}

// The entry's text block by block, replaced on the workers, up to its end; false where a block
// cannot be cut (a line longer than a block without a place to cut it), p_At then where it begins.
bool LearnFirst::writeBlocks(Kept &p_Entry, Writing &p_Writing, const Progress &p_Progress, qint64 &p_At)
{
    const TextEncoding::Guess guess =
        p_Entry.m_HasEncoding
            ? p_Entry.m_Encoding
            : TextEncoding::guess(readSpool(p_Entry.m_Offset, std::min<qint64>(p_Entry.m_Size, TextEncoding::kSniffSize)));
    const bool wide = TextEncoding::isUtf16(guess);
    const int mark = wide ? guess.m_MarkSize : 0;
    while (p_At < p_Entry.m_Size && !p_Writing.m_Ended && m_Archive.writable()) {
        // Units of the text before, as the stream keeps them: never the mark.
        const qint64 context = p_At == 0 ? 0 : std::min<qint64>(Obfuscator::kBlockContext, p_At - mark);
        const qint64 end = std::min<qint64>(p_Entry.m_Size, p_At + kReplacedBlockSize);
        QByteArray piece = readSpool(p_Entry.m_Offset + p_At - context, end - p_At + context);
        if (piece.isEmpty())
            return true;
        const bool last = end == p_Entry.m_Size;
        if (!last) {
            const int cut = ObfuscatingStream::blockCut(piece, int(context) + (p_At == 0 ? mark : 0), guess);
            if (cut < 0)
                return false;
            piece.truncate(cut);
        }
        Pending pending;
        pending.m_Block.m_Context = int(context);
        pending.m_Block.m_Encoding = guess;
        pending.m_Block.m_First = p_At == 0;
        pending.m_Block.m_StoredName = p_Writing.m_StoredName;
        pending.m_pCounts = std::make_shared<ResidualCheck::Counts>();
        pending.m_Offset = p_Entry.m_Offset + p_At - context;
        pending.m_Size = piece.size();
        pending.m_Last = last;
        pending.m_pWriting = &p_Writing;
        Obfuscator *obfuscator = &m_Obfuscator;
        const Obfuscator::Block block = pending.m_Block;
        const std::shared_ptr<ResidualCheck::Counts> counts = pending.m_pCounts;
        pending.m_Ticket = m_Archive.m_Deflate.submit(piece, last, [obfuscator, block, counts](QByteArray &p_Data) {
            return obfuscator->replaceBlock(p_Data, block, true, *counts);
        });
        p_At += piece.size() - context;
        progress(piece.size() - context, p_Progress);
        submit(std::move(pending));
    }
    return true;
}

// The rest of an entry from p_At through the stream on this thread, once every block before it is
// written: what it gives the map comes in its turn.
void LearnFirst::writeRest(Kept &p_Entry, Writing &p_Writing, const Progress &p_Progress, qint64 p_At)
{
    writeAll();
    if (!m_Archive.writable() || p_Writing.m_Ended)
        return;
    // The encoding told, else decided from the entry's first bytes as for its blocks; its mark
    // only where the rest is the whole.
    TextEncoding::Guess told;
    const TextEncoding::Guess *encoding = nullptr;
    if (p_Entry.m_HasEncoding || p_At > 0) {
        told = p_Entry.m_HasEncoding ? p_Entry.m_Encoding
                                     : TextEncoding::guess(readSpool(p_Entry.m_Offset, std::min<qint64>(
                                                                         p_Entry.m_Size, TextEncoding::kSniffSize)));
        told = TextEncoding::ofPart(told, quint64(p_At));
        encoding = &told;
    }
    ObfuscatingStream stream(m_Obfuscator, QString(), encoding);
    const std::unique_ptr<ResidualCheck::Stream> residual = m_Obfuscator.residualStream(p_Writing.m_StoredName, encoding);
    qint64 at = p_At;
    bool ended = false;
    quint64 streamed = p_Writing.m_Streamed;
    const auto nextChunk = [&]() {
        QByteArray chunk;
        while (!ended && chunk.isEmpty() && m_Archive.writable()) {
            QByteArray out;
            if (at >= p_Entry.m_Size) {
                ended = true;
                out = stream.finish();
                if (residual) {
                    QByteArray checked = residual->feed(out);
                    checked += residual->finish();
                    out = checked;
                }
            } else {
                const qint64 size = std::min<qint64>(p_Entry.m_Size - at, ParallelDeflate::kBlockSize);
                const QByteArray block = readSpool(p_Entry.m_Offset + at, size);
                if (block.isEmpty())
                    return chunk;
                at += size;
                progress(size, p_Progress);
                out = stream.feed(block);
                if (residual)
                    out = residual->feed(out);
            }
            chunk = out;
        }
        if (p_Writing.m_Capacity && quint64(chunk.size()) > p_Writing.m_Capacity - streamed) {
            chunk.truncate(int(p_Writing.m_Capacity - streamed));
            *p_Writing.m_pProblems << p_Writing.m_StoredName
                                          + QLatin1String(": The file's obfuscated text passed 4 GiB; it was cut there.");
            ended = true;
        }
        streamed += quint64(chunk.size());
        return chunk;
    };
    QByteArray current = nextChunk();
    for (;;) {
        const QByteArray next = current.isEmpty() ? QByteArray() : nextChunk();
        const bool last = next.isEmpty();
        if (last && residual)
            p_Writing.m_Counts.add(residual->counts());
        Pending pending;
        pending.m_Last = last;
        pending.m_Measured = true;
        pending.m_pWriting = &p_Writing;
        pending.m_Ticket = m_Archive.m_Deflate.submit(current, last);
        submit(std::move(pending));
        if (last)
            break;
        current = next;
    }
}

void LearnFirst::submit(Pending p_Pending)
{
    m_Pending.push_back(std::move(p_Pending));
    while (m_Pending.size() >= m_Archive.m_MaxPending)
        writeOldest();
}

void LearnFirst::writeAll()
{
    while (!m_Pending.empty())
        writeOldest();
}

void LearnFirst::quiesce()
{
    for (Pending &pending : m_Pending) {
        if (!pending.m_Taken) {
            pending.m_Result = ParallelDeflate::take(pending.m_Ticket);
            pending.m_Taken = true;
        }
    }
}

// Blocks go into the package in the order they were cut. One that a worker declined, or that
// passes its entry's limit, is replaced here, in its turn, with every worker idle: what it adds to
// the table comes in entry order, whatever the number of workers.
void LearnFirst::writeOldest()
{
    Pending pending = std::move(m_Pending.front());
    m_Pending.pop_front();
    DeflatedBlock block = pending.m_Taken ? std::move(pending.m_Result) : ParallelDeflate::take(pending.m_Ticket);
    Writing &writing = *pending.m_pWriting;
    if (writing.m_Ended)
        return;
    ResidualCheck::Counts counts = pending.m_pCounts ? *pending.m_pCounts : ResidualCheck::Counts();
    bool last = pending.m_Last;
    QByteArray text;
    bool redo = block.m_Declined;
    const bool measure = writing.m_Capacity && !pending.m_Measured;
    const bool passes =
        measure && !block.m_Declined && quint64(block.m_InputSize) > writing.m_Capacity - writing.m_Streamed;
    if (redo || passes) {
        quiesce();
        text = readSpool(pending.m_Offset, pending.m_Size);
        counts = ResidualCheck::Counts();
        m_Obfuscator.replaceBlock(text, pending.m_Block, false, counts);
        m_Redone += redo ? 1 : 0;
        redo = true;
    }
    if (measure && quint64(redo ? text.size() : block.m_InputSize) > writing.m_Capacity - writing.m_Streamed) {
        text.truncate(int(writing.m_Capacity - writing.m_Streamed));
        *writing.m_pProblems << writing.m_StoredName
                                    + QLatin1String(": The file's obfuscated text passed 4 GiB; it was cut there.");
        last = true;
    }
    if (redo)
        block = ParallelDeflate::take(m_Archive.m_Deflate.submit(text, last));
    writing.m_Streamed += quint64(block.m_InputSize);
    writing.m_Counts.add(counts);
    m_Archive.writeBlock(*writing.m_pEntry, block, last);
    if (last) {
        writing.m_Ended = true;
        if (writing.m_Obfuscate)
            m_Obfuscator.recordResidual(writing.m_StoredName, writing.m_Counts);
    }
}
