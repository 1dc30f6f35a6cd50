#pragma once

#include "Obfuscator.h"
#include "ParallelDeflate.h"
#include "TextEncoding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <minizip/zip.h>

#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class QFile;
class QIODevice;
class ZipArchive;

// The road of an obfuscated package that learns first: every entry is kept back, its text after
// the secret values in a spool file, while the obfuscator learns from its name and its text in the
// order they were added: the name here, the text block by block on the deflate workers, each
// block studied against a snapshot of what was known and its lesson taken here in block order, so
// that what is learned is what one stream over the entries would learn (Obfuscator::study()).
// write() then freezes what was learned and writes the entries in that order. Replacing is then a function of a block of text and the frozen table alone, so it runs
// on the deflate workers, block by block, with the residual check beside it; the blocks are cut
// where no replacement reaches across (ObfuscatingStream::blockCut), and so the package is the
// same for any number of workers. A block that meets what the learning did not give (it should
// not, but a block is cut elsewhere than the learning read) is redone on this thread in its turn,
// with every worker idle, and gets its new stand-ins in entry order.
class LearnFirst
{
public:
    using Progress = std::function<void(quint64 p_Done, quint64 p_Total)>;

    // The spool goes into p_SpoolFolder (the run's own scratch folder, which a later run cleans up
    // after a kill), else into the temporary folder.
    LearnFirst(ZipArchive &p_Archive, Obfuscator &p_Obfuscator, const QString &p_SpoolFolder);
    ~LearnFirst();

    LearnFirst(const LearnFirst &) = delete;
    LearnFirst &operator=(const LearnFirst &) = delete;

    // Keeps an entry back: begin(), then its text after the secret values in keep() calls, then
    // end(). False with the package's error set where the spool could not take it.
    bool begin(const QString &p_EntryName, const zip_fileinfo &p_Info, bool p_Zip64, bool p_Obfuscate,
               bool p_CutAtCapacity, const TextEncoding::Guess *p_Encoding);
    bool keep(const QByteArray &p_Data);
    void end();
    // ZipArchive::addDevice for an entry that is kept back.
    bool addDevice(QIODevice &p_Device, const QString &p_EntryName, const zip_fileinfo &p_Info, bool p_Zip64,
                   QString &p_Reason, quint64 p_Length, quint64 *p_Packed, const TextEncoding::Guess *p_Encoding,
                   bool p_Raw);

    // Writes every kept entry; lines for ombrino\error.txt about entries that could not be written
    // as they were kept.
    QStringList write(const Progress &p_Progress);

    // Tests only: the learning reads no more than the first p_Bytes of each entry's text, so that
    // the writing meets what was not learned.
    void setLearningLimit(qint64 p_Bytes) { m_LearningLimit = p_Bytes; }
    // How many blocks were redone on the reading thread; for tests.
    int redoneBlocks() const { return m_Redone; }
    // Tests only: false learns each entry through one stream on this thread, the reference that
    // the learning on the workers gives the same as.
    void setLearningOnWorkers(bool p_OnWorkers) { m_LearningOnWorkers = p_OnWorkers; }
    // How many blocks the learning did again on this thread, their lessons void; for tests.
    int relearnedBlocks() const { return m_Relearned; }

private:
    struct Kept;
    struct Writing;
    struct Pending;
    struct Studying;
    struct Study;

    bool spoolError(const QString &p_What);
    QByteArray readSpool(qint64 p_Offset, qint64 p_Size);
    void writeEntry(Kept &p_Entry, Writing &p_Writing, const Progress &p_Progress);
    bool writeBlocks(Kept &p_Entry, Writing &p_Writing, const Progress &p_Progress, qint64 &p_At);
    void writeRest(Kept &p_Entry, Writing &p_Writing, const Progress &p_Progress, qint64 p_At);
    void submit(Pending p_Pending);
    void writeOldest();
    void writeAll();
    // Waits for every block in flight: no worker reads the obfuscator after it.
    void quiesce();
    void progress(qint64 p_Bytes, const Progress &p_Progress);
    // The learning of the entry being kept, block by block on the workers: p_Piece is the next
    // of its text; p_Final ends it.
    void study(const QByteArray &p_Piece, bool p_Final);
    void submitStudy(const QByteArray &p_Text, const Obfuscator::Block &p_Block);
    void handOut(Study &p_Study);
    // Takes the oldest block's lesson, or learns the block here where it is void.
    void teachOldest();
    void teachAll();
    // Waits for every study in flight: no worker reads the obfuscator after it.
    void quiesceStudies();

    ZipArchive &m_Archive;
    Obfuscator &m_Obfuscator;
    QString m_SpoolFolder;
    std::vector<Kept> m_Kept;
    std::unique_ptr<QFile> m_pSpool;
    std::unique_ptr<ObfuscatingStream> m_pLearning; // learning through a stream on this thread
    std::unique_ptr<Studying> m_pStudying;          // or block by block on the workers
    std::deque<Study> m_Studies;                    // in flight, in the entries' order
    std::shared_ptr<const PseudonymTable> m_pBase;  // what the studies are recorded against
    qint64 m_SinceBase = 0;                         // bytes handed out since it was taken
    bool m_LearningOnWorkers = true;
    int m_Relearned = 0;
    qint64 m_Learned = 0; // of the entry being kept
    qint64 m_LearningLimit = std::numeric_limits<qint64>::max();
    std::deque<Pending> m_Pending;
    quint64 m_Done = 0;
    quint64 m_Total = 0;
    int m_Redone = 0;
};
