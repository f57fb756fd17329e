#pragma once

// What the kernel holds for the IPv4 UDP socket bound to a local port (the
// first such in /proc/net/udp): the bytes waiting in its receive queue, and
// the datagrams it dropped there for want of room. For a test that holds the
// main thread while a peer floods a socket read elsewhere: once the queue is
// empty, the reader has had everything the kernel kept.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstdint>
#include <optional>

namespace corvallet::test {

struct KernelUdpQueue {
    qint64 waitingBytes = 0;
    qint64 dropped = 0;
};

inline std::optional<KernelUdpQueue> kernelUdpQueue(std::uint16_t localPort)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray port = QByteArray::number(localPort, 16).toUpper().rightJustified(4, '0');
    // Read whole: the file's size reads as 0, so a line-by-line read would
    // stop at the end of the first buffer of a long table.
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 13 || !fields[1].endsWith(':' + port))
            continue;
        const QList<QByteArray> queues = fields[4].split(':');
        if (queues.size() != 2)
            return std::nullopt;
        bool ok = false;
        KernelUdpQueue found;
        found.waitingBytes = queues[1].toLongLong(&ok, 16);
        if (!ok)
            return std::nullopt;
        found.dropped = fields[12].toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return found;
    }
    return std::nullopt;
}

}  // namespace corvallet::test
