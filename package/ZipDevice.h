#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <minizip/zip.h>

// Lets the archive library write into a QIODevice (the package's file), so that one
// implementation opens Unicode paths on every host and the package appears under its name only
// once it is complete. The library writes, seeks back to finish local headers, and never reads.
class ZipDevice
{
public:
    explicit ZipDevice(QFileDevice *p_Device);

    ZipDevice(const ZipDevice &) = delete;
    ZipDevice &operator=(const ZipDevice &) = delete;

    // A new package on the device; null when the library refuses.
    zipFile create();

    QFileDevice *device() const { return m_pDevice; }

    // The last bytes of the file as written so far (at most kTailSize), and where they start.
    // The end records are patched from them, since the device cannot be read back.
    static constexpr int kTailSize = 128;
    QByteArray tail() const { return m_Tail; }
    qint64 tailOffset() const { return m_Size - m_Tail.size(); }

    // Called by the library's file functions.
    bool write(const char *p_Data, qint64 p_Size);
    bool seek(qint64 p_Position);

    // The system's reason for the first write or seek that failed (a full disk); empty while all
    // went well. Kept here because the device forgets its error at the library's next seek.
    QString errorString() const { return m_ErrorString; }
    // The bytes the package has reached.
    qint64 size() const { return m_Size; }

private:
    void noteError();

    QFileDevice *m_pDevice;
    QString m_ErrorString;
    qint64 m_Size = 0;
    QByteArray m_Tail;
};
