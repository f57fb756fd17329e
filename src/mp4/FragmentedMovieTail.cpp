#include "mp4/FragmentedMovieTail.h"

#include "foundation/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

#include <unistd.h>

namespace corvallet::FragmentedMovieTail {

namespace {

// Top-level boxes looked at: two per fragment, so this reaches far beyond any
// take while still bounding a file of millions of tiny boxes.
constexpr qint64 fragmentedTailMaxBoxes = 4'000'000;
// A tail longer than this is not one torn fragment but a file damaged further
// up; it is left alone rather than moved aside whole.
constexpr qint64 fragmentedTailMaxTornBytes = 512LL * 1024 * 1024;

Error fragmentedTailIOError(const QFile& file, const QString& what)
{
    return makeError(QStringLiteral("file"), int(file.error()), what + QStringLiteral(": ") + file.errorString());
}

bool fragmentedTailPrintableType(const QByteArray& type)
{
    for (const char c : type) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

// The boxes that open a fragment and mean nothing without the media data
// that follows them.
bool fragmentedTailIsFragmentHeader(const QByteArray& type)
{
    return type == "moof" || type == "styp" || type == "sidx" || type == "prft" || type == "emsg";
}

}  // namespace

Expected<Scan> scan(const QString& moviePath)
{
    return scan(moviePath, -1);
}

Expected<Scan> scan(const QString& moviePath, qint64 movieLength)
{
    QFile file(moviePath);
    if (!file.open(QIODevice::ReadOnly))
        return fragmentedTailIOError(file, QStringLiteral("open"));
    Scan result;
    result.fileLength = movieLength >= 0 ? std::min(movieLength, file.size()) : file.size();
    const qint64 length = result.fileLength;

    qint64 p = 0;
    qint64 pendingFragmentStart = -1;  // start of fragment headers still waiting for their mdat
    qint64 boxes = 0;
    qint64 tornAt = -1;
    qint64 openStart = -1;
    while (p < length) {
        if (++boxes > fragmentedTailMaxBoxes)
            return makeError(QStringLiteral("file"), 0, QStringLiteral("too many boxes in ") + moviePath);
        if (length - p < 8) {
            tornAt = p;
            break;
        }
        if (!file.seek(p))
            return fragmentedTailIOError(file, QStringLiteral("seek"));
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return fragmentedTailIOError(file, QStringLiteral("read"));
        const quint32 sizeField = qFromBigEndian<quint32>(head.constData());
        const QByteArray type = head.mid(4, 4);
        if (!fragmentedTailPrintableType(type)) {
            tornAt = p;
            break;
        }
        // Sizes are compared with what is left before they are added to a
        // position, so a damaged 64-bit size cannot wrap the sum around.
        const quint64 remaining = quint64(length - p);
        qint64 boxLength = 0;
        if (sizeField == 0) {
            openStart = p;
            boxLength = length - p;
        } else if (sizeField == 1) {
            if (length - p < 16) {
                tornAt = p;
                break;
            }
            const QByteArray large = file.read(8);
            if (large.size() < 8)
                return fragmentedTailIOError(file, QStringLiteral("read"));
            const quint64 declared = qFromBigEndian<quint64>(large.constData());
            if (declared < 16 || declared > remaining) {
                tornAt = p;
                break;
            }
            boxLength = qint64(declared);
        } else {
            if (sizeField < 8 || quint64(sizeField) > remaining) {
                tornAt = p;
                break;
            }
            boxLength = qint64(sizeField);
        }
        if (fragmentedTailIsFragmentHeader(type)) {
            if (pendingFragmentStart < 0)
                pendingFragmentStart = p;
        } else {
            pendingFragmentStart = -1;
        }
        p += boxLength;
    }
    const qint64 end = tornAt >= 0 ? tornAt : length;
    result.completeLength = pendingFragmentStart >= 0 ? pendingFragmentStart : end;
    result.openEnded = openStart >= 0 && openStart < result.completeLength;
    result.openStart = result.openEnded ? openStart : -1;
    return result;
}

Expected<Scan> cutTornTail(const QString& moviePath, const QString& asidePath)
{
    Expected<Scan> found = scan(moviePath);
    if (!found)
        return found;
    const Scan result = *found;
    if (result.tornBytes() <= 0)
        return result;
    if (const Expected<QByteArray> moved = moveTailAside(moviePath, result.completeLength, asidePath); !moved)
        return moved.error();
    return result;
}

Expected<QByteArray> moveTailAside(const QString& moviePath, qint64 from, const QString& asidePath)
{
    QFile file(moviePath);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return fragmentedTailIOError(file, QStringLiteral("open"));
    const qint64 tornBytes = file.size() - from;
    if (from < 0 || tornBytes <= 0)
        return QByteArray();
    if (tornBytes > fragmentedTailMaxTornBytes)
        return makeError(QStringLiteral("file"), 0,
                         QStringLiteral("%1 bytes at the end of %2 do not form complete boxes")
                             .arg(QString::number(tornBytes), QFileInfo(moviePath).fileName()));
    if (!file.seek(from))
        return fragmentedTailIOError(file, QStringLiteral("seek"));
    const QByteArray tail = file.read(tornBytes);
    if (tail.size() != tornBytes)
        return fragmentedTailIOError(file, QStringLiteral("read"));
    // The torn bytes are safe on disk before the movie loses them.
    if (const Expected<void> saved = writeFileAtomically(asidePath, tail); !saved)
        return saved.error();
    if (!file.resize(from) || ::fsync(file.handle()) != 0)
        return fragmentedTailIOError(file, QStringLiteral("truncate"));
    return tail;
}

}  // namespace corvallet::FragmentedMovieTail
