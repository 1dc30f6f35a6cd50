#pragma once

#include "ParallelDeflate.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <algorithm>
#include <functional>

// Reads a device block by block up to a length, for one entry. An entry begun without ZIP64
// records cannot take 4 GiB: a file that grows that far is cut there.
class BlockReader
{
public:
    BlockReader(QIODevice &p_Device, quint64 p_Length, quint64 p_Capacity, std::function<void(quint64)> p_OnRead)
        : m_Device(p_Device), m_Length(p_Length), m_Capacity(p_Capacity), m_OnRead(std::move(p_OnRead))
    {
    }

    // Empty at the end, or after a failure (then reason() says why).
    QByteArray next()
    {
        QByteArray block;
        if (!m_Ok)
            return block;
        qint64 room = qint64(std::min<quint64>(ParallelDeflate::kBlockSize, m_Length - m_Total));
        if (m_Capacity)
            room = qint64(std::min<quint64>(quint64(room), m_Capacity - m_Total));
        block.resize(int(room));
        const qint64 count = room > 0 ? m_Device.read(block.data(), room) : 0;
        if (count < 0) {
            m_Reason = m_Device.errorString();
            m_Ok = false;
            return QByteArray();
        }
        block.resize(int(count));
        m_Total += quint64(count);
        if (m_OnRead)
            m_OnRead(m_Total);
        if (m_Capacity && m_Total == m_Capacity && !m_Device.atEnd()) {
            m_Reason = QStringLiteral("The file grew past 4 GiB while it was packed.");
            m_Ok = false;
        }
        return block;
    }

    bool ok() const { return m_Ok; }
    QString reason() const { return m_Reason; }
    quint64 total() const { return m_Total; }

private:
    QIODevice &m_Device;
    quint64 m_Length;
    quint64 m_Capacity; // 0: any size
    std::function<void(quint64)> m_OnRead;
    quint64 m_Total = 0;
    bool m_Ok = true;
    QString m_Reason;
};
