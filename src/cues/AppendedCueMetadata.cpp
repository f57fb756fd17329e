#include "cues/AppendedCueMetadata.h"

#include "log/AppLogManager.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <unistd.h>

namespace corvallet {

namespace {

// How far past the point where the box walk lost its footing we look for a
// later box of ours. Appended generations sit at the tail and are small, so
// this reaches every later save without reading a damaged movie whole.
constexpr qint64 resyncWindow = 256LL * 1024 * 1024;
constexpr qint64 resyncChunk = 4LL * 1024 * 1024;

Error ioError(const QFile& file, const QString& what)
{
    return makeError(QStringLiteral("file"), int(file.error()), what + QStringLiteral(": ") + file.errorString());
}

QByteArray marker()
{
    return QByteArrayLiteral("uuid") + AppendedCueMetadata::extendedType();
}

// Offset of the first box of ours starting in (from, to), found by its
// "uuid" + extended type signature; -1 when none.
Expected<qint64> findBoxStart(QFile& file, qint64 from, qint64 to)
{
    const QByteArray needle = marker();
    // The signature starts 4 bytes into the box.
    qint64 pos = from + 4 + 1;
    const qint64 limit = std::min(to, from + resyncWindow);
    while (pos + needle.size() <= limit + 4) {
        if (!file.seek(pos))
            return ioError(file, QStringLiteral("seek"));
        const qint64 want = std::min(resyncChunk, limit + 4 - pos);
        const QByteArray chunk = file.read(want);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            return ioError(file, QStringLiteral("read"));
        const qsizetype hit = chunk.indexOf(needle);
        if (hit >= 0)
            return pos + hit - 4;
        if (chunk.size() < needle.size())
            break;
        pos += chunk.size() - needle.size() + 1;
    }
    return qint64(-1);
}

}  // namespace

QByteArray AppendedCueMetadata::extendedType()
{
    return QByteArrayLiteral("CorvalletCues") + QByteArray("\x00\x00\x01", 3);
}

Expected<void> AppendedCueMetadata::append(const SidecarData& metadata, const QString& path) const
{
    const Expected<QByteArray> json = metadata.encodedJSON();
    if (!json)
        return json.error();
    const qint64 total = 24 + qint64(json->size());
    if (qint64(json->size()) > maxPayloadBytes)
        return makeError(errorDomain(), malformed,
                         QStringLiteral("Cue metadata in this recording is unreadable: Cue metadata too large to append."));

    QByteArray box;
    box.reserve(total);
    char size[4];
    qToBigEndian<quint32>(quint32(total), size);
    box.append(size, 4);
    box.append(marker());
    box.append(*json);

    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    // ExistingOnly: an append never creates the movie it is meant for.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return makeError(errorDomain(), notSeekable, QStringLiteral("Could not write cue metadata: ") + name);
    if (!file.seek(file.size())) {
        Error e = ioError(file, QStringLiteral("seek"));
        file.close();
        return e;
    }
    if (file.write(box) != box.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        Error e = ioError(file, QStringLiteral("write"));
        file.close();
        return e;
    }
    file.close();
    AppLogManager::shared().info(QStringLiteral("metadata"),
                                 QStringLiteral("Appended %1 cue(s) (%2 bytes) to %3")
                                     .arg(QString::number(metadata.cues.size()), QString::number(json->size()), name));
    return {};
}

Expected<QList<AppendedCueMetadata::Version>> AppendedCueMetadata::readVersions(const QString& path) const
{
    QList<Version> versions;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return versions;
    const QFileInfo info(path);
    const qint64 length = info.exists() ? info.size() : 0;
    if (length <= 0)
        return versions;

    // Walks box by box. Where the walk loses its footing before the end (a
    // box torn by an interrupted append, whose declared size runs past the
    // end or into a later box), it looks for the next box of ours by its
    // signature, so one torn save never hides the saves made after it.
    qint64 p = 0;
    while (p + 8 <= length) {
        if (!file.seek(p))
            return ioError(file, QStringLiteral("seek"));
        const QByteArray head = file.read(8);
        if (head.size() < 8) {
            if (file.error() != QFileDevice::NoError)
                return ioError(file, QStringLiteral("read"));
            break;
        }
        const quint32 sizeField = qFromBigEndian<quint32>(head.constData());
        const QString type = QString::fromUtf8(head.mid(4, 4));
        // The declared size is compared with what is left of the file before
        // it is ever added to a position: a damaged 64-bit size near 2^63
        // would otherwise wrap the sum around and pass the check.
        const quint64 remaining = quint64(length - p);
        qint64 boxLength = 0;
        qint64 headerLength = 8;
        bool lost = false;
        if (sizeField == 1) {
            const QByteArray large = file.read(8);
            const quint64 declared = large.size() == 8 ? qFromBigEndian<quint64>(large.constData()) : 0;
            headerLength = 16;
            lost = declared < 16 || declared > remaining;
            if (!lost)
                boxLength = qint64(declared);
        } else if (sizeField == 0) {
            boxLength = length - p;
        } else {
            lost = sizeField < 8 || quint64(sizeField) > remaining;
            if (!lost)
                boxLength = qint64(sizeField);
        }
        if (lost) {
            const Expected<qint64> next = findBoxStart(file, p, length);
            if (!next)
                return next.error();
            if (*next < 0)
                break;
            p = *next;
            continue;
        }

        bool decoded = false;
        bool ours = false;
        if (type == QStringLiteral("uuid") && boxLength > headerLength + 16) {
            if (!file.seek(p + headerLength))
                return ioError(file, QStringLiteral("seek"));
            const QByteArray ext = file.read(16);
            if (ext.size() == 16 && ext == extendedType()) {
                ours = true;
                const qint64 payloadLength = boxLength - headerLength - 16;
                // A payload larger than any save writes is not read: it is
                // treated as a damaged box of ours.
                if (payloadLength <= maxPayloadBytes) {
                    const QByteArray payload = file.read(payloadLength);
                    if (payload.size() == payloadLength) {
                        Expected<SidecarData> meta = SidecarData::decode(payload, info.fileName());
                        if (meta) {
                            const int count = int(meta->cues.size());
                            versions.append(Version{std::move(meta).value(), std::uint64_t(p), count});
                            decoded = true;
                        }
                    } else if (file.error() != QFileDevice::NoError) {
                        return ioError(file, QStringLiteral("read"));
                    }
                }
            } else if (ext.size() < 16 && file.error() != QFileDevice::NoError) {
                return ioError(file, QStringLiteral("read"));
            }
        }
        if (ours && !decoded) {
            // A box of ours that does not decode may be a torn append with a
            // later box starting inside its declared length.
            const Expected<qint64> next = findBoxStart(file, p, p + boxLength);
            if (!next)
                return next.error();
            if (*next > p) {
                p = *next;
                continue;
            }
        }
        p += boxLength;
    }
    return versions;
}

Expected<std::optional<SidecarData>> AppendedCueMetadata::latestVersion(const QString& path) const
{
    Expected<QList<Version>> versions = readVersions(path);
    if (!versions)
        return versions.error();
    if (versions->isEmpty())
        return std::optional<SidecarData>{};
    qsizetype chosen = 0;
    for (qsizetype i = 1; i < versions->size(); ++i) {
        if ((*versions)[i].cueCount >= (*versions)[chosen].cueCount)
            chosen = i;
    }
    return std::optional<SidecarData>((*versions)[chosen].metadata);
}

}  // namespace corvallet
