#include "ZipDevice.h"

#include "FileOps.h"

#include <algorithm>

namespace
{
ZipDevice *zipDevice(voidpf p_Stream)
{
    return static_cast<ZipDevice *>(p_Stream);
}

// The "file name" handed to the library is the ZipDevice itself.
voidpf ZCALLBACK openFile(voidpf, const void *p_FileName, int)
{
    return const_cast<void *>(p_FileName);
}

uLong ZCALLBACK readFile(voidpf, voidpf, void *, uLong)
{
    return 0; // a new package is never read back
}

uLong ZCALLBACK writeFile(voidpf, voidpf p_Stream, const void *p_Buffer, uLong p_Size)
{
    return zipDevice(p_Stream)->write(static_cast<const char *>(p_Buffer), qint64(p_Size)) ? p_Size : 0;
}

ZPOS64_T ZCALLBACK tellFile(voidpf, voidpf p_Stream)
{
    return ZPOS64_T(zipDevice(p_Stream)->device()->pos());
}

long ZCALLBACK seekFile(voidpf, voidpf p_Stream, ZPOS64_T p_Offset, int p_Origin)
{
    ZipDevice *device = zipDevice(p_Stream);
    qint64 position = qint64(p_Offset);
    if (p_Origin == ZLIB_FILEFUNC_SEEK_CUR)
        position += device->device()->pos();
    else if (p_Origin == ZLIB_FILEFUNC_SEEK_END)
        position += device->device()->size();
    return device->seek(position) ? 0 : -1;
}

int ZCALLBACK closeFile(voidpf, voidpf)
{
    return 0; // the archive commits or discards the device itself
}

int ZCALLBACK errorFile(voidpf, voidpf p_Stream)
{
    return zipDevice(p_Stream)->device()->error() == QFileDevice::NoError ? 0 : 1;
}
} // namespace

ZipDevice::ZipDevice(QFileDevice *p_Device) : m_pDevice(p_Device) {}

zipFile ZipDevice::create()
{
    zlib_filefunc64_def functions = {};
    functions.zopen64_file = openFile;
    functions.zread_file = readFile;
    functions.zwrite_file = writeFile;
    functions.ztell64_file = tellFile;
    functions.zseek64_file = seekFile;
    functions.zclose_file = closeFile;
    functions.zerror_file = errorFile;
    functions.opaque = nullptr;
    return zipOpen2_64(this, APPEND_STATUS_CREATE, nullptr, &functions);
}

bool ZipDevice::write(const char *p_Data, qint64 p_Size)
{
    const qint64 offset = m_pDevice->pos();
    // A write that the disk cuts short returns what fit, without an error; the rest is written
    // again, which fails with the system's reason.
    for (qint64 done = 0; done < p_Size;) {
        const qint64 written = m_pDevice->write(p_Data + done, p_Size - done);
        if (written <= 0) {
            noteError();
            return false;
        }
        done += written;
    }

    // Keep a copy of the file's last bytes: those of the old tail that the write left alone,
    // overlaid with the written ones.
    const qint64 oldStart = tailOffset();
    const qint64 end = offset + p_Size;
    m_Size = std::max(m_Size, end);
    const qint64 newStart = std::max<qint64>(0, m_Size - kTailSize);
    QByteArray tail(int(m_Size - newStart), '\0');
    for (qint64 at = std::max(newStart, oldStart); at < oldStart + m_Tail.size(); ++at)
        tail[int(at - newStart)] = m_Tail.at(int(at - oldStart));
    for (qint64 at = std::max(newStart, offset); at < end; ++at)
        tail[int(at - newStart)] = p_Data[at - offset];
    m_Tail = tail;
    return true;
}

bool ZipDevice::seek(qint64 p_Position)
{
    if (p_Position >= 0 && m_pDevice->seek(p_Position))
        return true;
    noteError();
    return false;
}

void ZipDevice::noteError()
{
    if (!m_ErrorString.isEmpty())
        return;
    // A write or a seek fails where the buffer before it could not be written out, which Qt
    // gives no reason for when the disk took part of it: writing on names why.
    QString reason;
    if (m_pDevice->bytesToWrite() > 0 && !flushAll(*m_pDevice, reason))
        m_ErrorString = reason;
    else if (m_pDevice->error() != QFileDevice::NoError)
        m_ErrorString = m_pDevice->errorString();
}
