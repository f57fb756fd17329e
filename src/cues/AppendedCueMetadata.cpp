#include "cues/AppendedCueMetadata.h"

#include "cues/InterruptedTakeRecovery.h"
#include "log/AppLogManager.h"
#include "mp4/FragmentedMovieTail.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <deque>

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

// Writes `box` behind the last byte of an existing file and syncs it.
Expected<void> appendBox(const QByteArray& box, const QString& path)
{
    QFile file(path);
    // ExistingOnly: an append never creates the movie it is meant for.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return makeError(AppendedCueMetadata::errorDomain(), AppendedCueMetadata::notSeekable,
                         QStringLiteral("Could not write cue metadata: ") + QFileInfo(path).fileName());
    if (!file.seek(file.size()))
        return ioError(file, QStringLiteral("seek"));
    if (file.write(box) != box.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return ioError(file, QStringLiteral("write"));
    return {};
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


// The bytes a save's JSON text holds: no control character but the three
// JSON whitespace ones, so a save's text is one run of them that ends the
// signature's last byte (0x01) right before it.
bool jsonTextByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 || b == '\t' || b == '\n' || b == '\r';
}

Expected<QByteArray> readAt(QFile& file, qint64 pos, qint64 count)
{
    if (!file.seek(pos))
        return ioError(file, QStringLiteral("seek"));
    QByteArray bytes = file.read(count);
    if (bytes.size() < count && file.error() != QFileDevice::NoError)
        return ioError(file, QStringLiteral("read"));
    return bytes;
}

// One reading of a file's boxes. The movie's own boxes are walked by their
// sizes; from the first box of ours on, only boxes of ours that decode are
// trusted, and anything else is passed by looking for the next signature, so
// a damaged box (or a fake one made of a copy of the signature) never makes
// the reader jump over a save. Where a box of the movie claims bytes the
// saves were appended to (a fragment torn short, whose declared size runs
// into the saves or to exactly their end), the saves are found backwards
// from where that box ends, as each save's text runs back to its signature
// and the save before it ends where it starts; the box that holds the first
// of them is then searched for signatures from its start.
class VersionWalk {
public:
    VersionWalk(QFile& file, qint64 length, QString name) : m_file(file), m_length(length), m_name(std::move(name)) {}

    Expected<QList<AppendedCueMetadata::Version>> run();

private:
    struct Box {
        bool ours = false;
        quint64 declaredEnd = 0;  // past the end of the file when it runs past it
        std::optional<AppendedCueMetadata::Version> version;
    };

    Expected<Box> readOurs(qint64 start, bool decode = true);
    Expected<qint64> textRunStart(qint64 end);
    Expected<std::optional<qint64>> textBoxStart(qint64 end);
    Expected<qint64> chainBack(qint64 start);
    Expected<qint64> suspectRegion(qint64 at);

    QFile& m_file;
    const qint64 m_length;
    const QString m_name;
    // The starts of the last boxes of the movie walked, oldest first.
    std::deque<qint64> m_movieBoxes;
};

// A box of ours at `start`, in either size form, and its version when it
// decodes (and `decode` asks for it).
Expected<VersionWalk::Box> VersionWalk::readOurs(qint64 start, bool decode)
{
    Box box;
    if (start < 0 || start + 8 > m_length)
        return box;
    const Expected<QByteArray> head = readAt(m_file, start, 8);
    if (!head)
        return head.error();
    if (head->size() < 8 || head->mid(4, 4) != "uuid")
        return box;
    const quint32 sizeField = qFromBigEndian<quint32>(head->constData());
    const quint64 remaining = quint64(m_length - start);
    qint64 headerLength = 8;
    quint64 declared = 0;
    if (sizeField == 1) {
        const Expected<QByteArray> large = readAt(m_file, start + 8, 8);
        if (!large)
            return large.error();
        if (large->size() < 8)
            return box;
        declared = qFromBigEndian<quint64>(large->constData());
        headerLength = 16;
    } else if (sizeField == 0) {
        declared = remaining;
    } else {
        declared = sizeField;
    }
    const Expected<QByteArray> ext = readAt(m_file, start + headerLength, 16);
    if (!ext)
        return ext.error();
    if (*ext != AppendedCueMetadata::extendedType())
        return box;
    box.ours = true;
    // The declared size is compared with what is left of the file before it
    // is ever added to a position: a damaged 64-bit size near 2^63 would
    // otherwise wrap the sum around.
    box.declaredEnd = declared > remaining ? quint64(m_length) + 1 : quint64(start) + declared;
    if (!decode || declared > remaining || declared <= quint64(headerLength + 16))
        return box;
    const qint64 payloadLength = qint64(declared) - headerLength - 16;
    // A payload larger than any save writes is not read: it is treated as a
    // damaged box of ours.
    if (payloadLength > AppendedCueMetadata::maxPayloadBytes)
        return box;
    const Expected<QByteArray> payload = readAt(m_file, start + headerLength + 16, payloadLength);
    if (!payload)
        return payload.error();
    if (payload->size() != payloadLength)
        return box;
    Expected<SidecarData> meta = SidecarData::decode(*payload, m_name);
    if (meta) {
        const int count = int(meta->cues.size());
        box.version = AppendedCueMetadata::Version{std::move(meta).value(), std::uint64_t(start), count, declared};
    }
    return box;
}

// The first byte of the run of JSON text bytes that ends at `end` (`end`
// itself when the byte before it is none); never more than one payload back.
Expected<qint64> VersionWalk::textRunStart(qint64 end)
{
    const qint64 floor = std::max<qint64>(0, end - AppendedCueMetadata::maxPayloadBytes - 1);
    qint64 pos = end;
    qint64 chunk = 4096;
    while (pos > floor) {
        const qint64 count = std::min(chunk, pos - floor);
        const Expected<QByteArray> bytes = readAt(m_file, pos - count, count);
        if (!bytes)
            return bytes.error();
        if (bytes->size() < count)
            return pos;
        for (qint64 i = count - 1; i >= 0; --i) {
            if (!jsonTextByte(bytes->at(i)))
                return pos - count + i + 1;
        }
        pos -= count;
        chunk = std::min(chunk * 2, resyncChunk);
    }
    return pos;
}

// The start of the box of ours whose signature the text ending at `end`
// follows (whole, cut short or damaged); none when no signature is there.
Expected<std::optional<qint64>> VersionWalk::textBoxStart(qint64 end)
{
    const Expected<qint64> text = textRunStart(end);
    if (!text)
        return text.error();
    if (*text < 24)
        return std::optional<qint64>{};
    const Expected<QByteArray> head = readAt(m_file, *text - 20, 20);
    if (!head)
        return head.error();
    if (*head != marker())
        return std::optional<qint64>{};
    return std::optional<qint64>(*text - 24);
}

// The first of the saves that follow one another up to `start`; a damaged
// save (its text does not decode) in the run is passed like the others, so
// the saves before it are still found from the box of the movie that holds
// the first.
Expected<qint64> VersionWalk::chainBack(qint64 start)
{
    qint64 earliest = start;
    for (;;) {
        const Expected<std::optional<qint64>> before = textBoxStart(earliest);
        if (!before)
            return before.error();
        if (!*before)
            return earliest;
        const Expected<Box> box = readOurs(**before);
        if (!box)
            return box.error();
        if (!box->ours || box->declaredEnd != quint64(earliest))
            return earliest;
        earliest = **before;
    }
}

// Where the search for saves starts when the movie's boxes may have claimed
// some: the start of the box of the movie that holds the first save up to
// `at` (within the search window). That is the last box walked before it,
// unless a save starts between the box before that one and it: then it was
// read inside the saves (at a size the box before declared) and the search
// goes back a box, and so on.
Expected<qint64> VersionWalk::suspectRegion(qint64 at)
{
    const Expected<qint64> first = chainBack(at);
    if (!first)
        return first.error();
    qint64 start = m_movieBoxes.empty() ? *first : m_movieBoxes.front();
    std::size_t last = 0;
    for (std::size_t i = 0; i < m_movieBoxes.size(); ++i) {
        if (m_movieBoxes[i] <= *first) {
            start = m_movieBoxes[i];
            last = i;
        }
    }
    while (last > 0 && start > *first - resyncWindow) {
        // A save's box starting before `start` may reach past it (its
        // signature too): looked for a header's length beyond.
        const Expected<qint64> save =
            findBoxStart(m_file, m_movieBoxes[last - 1], std::min(m_length, start + 24));
        if (!save)
            return save.error();
        if (*save < 0 || *save >= start)
            break;
        start = m_movieBoxes[--last];
    }
    return std::max<qint64>({0, start, *first - resyncWindow});
}

Expected<QList<AppendedCueMetadata::Version>> VersionWalk::run()
{
    // Enough boxes back to pass a few fake headers read inside the saves.
    constexpr std::size_t keptMovieBoxes = 64;
    QList<AppendedCueMetadata::Version> versions;
    enum class Mode { movie, ours, search };
    Mode mode = Mode::movie;
    qint64 p = 0;
    qint64 searchFrom = 0;
    bool endTried = false;
    // From the movie's boxes to a search for signatures from `at`'s region.
    const auto suspect = [&](qint64 at) -> Expected<void> {
        const Expected<qint64> region = suspectRegion(at);
        if (!region)
            return region.error();
        searchFrom = *region - 1;
        mode = Mode::search;
        return {};
    };
    while (true) {
        if (mode == Mode::movie) {
            if (m_length - p < 8) {
                // The movie's boxes end the file; saves its last box claimed
                // end there.
                if (p == 0)
                    break;
                const Expected<std::optional<qint64>> last = textBoxStart(m_length);
                if (!last)
                    return last.error();
                // A few bytes past the last box that are no box: that box
                // may have declared its end inside saves behind it, the last
                // of them damaged.
                if (!*last && p == m_length)
                    break;
                if (const Expected<void> searched = suspect(last->value_or(p)); !searched)
                    return searched.error();
                endTried = true;
                continue;
            }
            const Expected<QByteArray> head = readAt(m_file, p, 16);
            if (!head)
                return head.error();
            if (head->size() < 8)
                break;
            const QByteArray type = head->mid(4, 4);
            const Expected<Box> ours = type == "uuid" ? readOurs(p, false) : Expected<Box>(Box{});
            if (!ours)
                return ours.error();
            if (ours->ours) {
                // The first save: saves before it that the movie's last box
                // claimed end where it starts.
                Expected<std::optional<qint64>> before = std::optional<qint64>{};
                if (p > 0)
                    before = textBoxStart(p);
                if (!before)
                    return before.error();
                if (*before) {
                    if (const Expected<void> searched = suspect(p); !searched)
                        return searched.error();
                } else {
                    mode = Mode::ours;
                }
                continue;
            }
            const quint32 sizeField = qFromBigEndian<quint32>(head->constData());
            const quint64 remaining = quint64(m_length - p);
            qint64 boxLength = 0;
            bool lost = std::any_of(type.begin(), type.end(), [](char c) { return c < 0x20 || c > 0x7e; });
            if (sizeField == 1) {
                const quint64 declared = head->size() == 16 ? qFromBigEndian<quint64>(head->constData() + 8) : 0;
                lost = lost || declared < 16 || declared > remaining;
                boxLength = lost ? 0 : qint64(declared);
            } else if (sizeField == 0) {
                boxLength = m_length - p;
            } else {
                lost = lost || sizeField < 8 || quint64(sizeField) > remaining;
                boxLength = lost ? 0 : qint64(sizeField);
            }
            if (lost) {
                // Damage, or inside a save that the box before claimed.
                const Expected<std::optional<qint64>> holding = textBoxStart(p);
                if (!holding)
                    return holding.error();
                if (const Expected<void> searched = suspect(holding->value_or(p)); !searched)
                    return searched.error();
                continue;
            }
            m_movieBoxes.push_back(p);
            if (m_movieBoxes.size() > keptMovieBoxes)
                m_movieBoxes.pop_front();
            p += boxLength;
            continue;
        }
        if (mode == Mode::ours) {
            if (p >= m_length)
                break;
            const Expected<Box> box = readOurs(p);
            if (!box)
                return box.error();
            if (box->version) {
                versions.append(*box->version);
                p = qint64(box->declaredEnd);
                continue;
            }
            searchFrom = p;
            mode = Mode::search;
            continue;
        }
        // Looking for the next signature after searchFrom.
        const Expected<qint64> next = findBoxStart(m_file, searchFrom, m_length);
        if (!next)
            return next.error();
        if (*next < 0) {
            // Nothing within the window: the saves that end the file are
            // found backwards from its end.
            if (endTried)
                break;
            endTried = true;
            const Expected<std::optional<qint64>> last = textBoxStart(m_length);
            if (!last)
                return last.error();
            if (!*last)
                break;
            const Expected<qint64> first = chainBack(**last);
            if (!first)
                return first.error();
            if (*first - 1 <= searchFrom)
                break;
            searchFrom = *first - 1;
            continue;
        }
        const Expected<Box> box = readOurs(*next);
        if (!box)
            return box.error();
        if (box->version) {
            versions.append(*box->version);
            p = qint64(box->declaredEnd);
            mode = Mode::ours;
            continue;
        }
        searchFrom = *next;
    }
    return versions;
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
    // An append never creates the movie it is meant for.
    if (!QFileInfo(path).isFile())
        return makeError(errorDomain(), notSeekable, QStringLiteral("Could not write cue metadata: ") + name);
    // A file that does not start with a box (a size of 8 or more and a
    // four-letter type) is no movie: nothing is written into it.
    {
        QFile head(path);
        QByteArray first;
        if (head.open(QIODevice::ReadOnly))
            first = head.read(8);
        const auto printable = [](char c) { return c >= 0x20 && c <= 0x7e; };
        const quint32 declared = first.size() == 8 ? qFromBigEndian<quint32>(first.constData()) : 0;
        const bool boxed = first.size() == 8 && (declared == 1 || declared >= 8)
                           && std::all_of(first.constBegin() + 4, first.constEnd(), printable);
        if (!boxed)
            return makeError(errorDomain(), notSeekable,
                             QStringLiteral("Could not write cue metadata: %1 is not a movie").arg(name));
    }
    // The box goes behind the movie's last complete box, not inside a torn one.
    if (const Expected<TailCut> cut = cutTornTail(path, freeTornTailPath(path)); !cut)
        AppLogManager::shared().warn(QStringLiteral("metadata"),
                                     QStringLiteral("Could not move the torn tail of %1 aside before saving its cues: %2")
                                         .arg(name, cut.error().message));
    if (const Expected<void> written = appendBox(box, path); !written)
        return written;
    AppLogManager::shared().info(QStringLiteral("metadata"),
                                 QStringLiteral("Appended %1 cue(s) (%2 bytes) to %3")
                                     .arg(QString::number(metadata.cues.size()), QString::number(json->size()), name));
    return {};
}

Expected<AppendedCueMetadata::TailCut> AppendedCueMetadata::cutTornTail(const QString& path, const QString& asidePath) const
{
    const Expected<QList<Version>> versions = readVersions(path);
    if (!versions)
        return versions.error();
    const qint64 length = QFileInfo(path).size();
    // The movie's own boxes end where the first save starts.
    const qint64 movieEnd = versions->isEmpty() ? length : qint64(versions->first().offset);
    const Expected<FragmentedMovieTail::Scan> scan = FragmentedMovieTail::scan(path, movieEnd);
    if (!scan)
        return scan.error();
    TailCut result;
    if (scan->openEnded) {
        result.openEnded = true;
        return result;
    }
    qint64 cut = scan->completeLength;
    if (cut == movieEnd) {
        // Behind a whole movie, the saves follow one another to the end.
        for (const Version& version : *versions) {
            if (qint64(version.offset) != cut)
                break;
            cut += qint64(version.length);
        }
    }
    // A file with no complete box at its start is no movie: left as it is.
    if (cut <= 0 || cut >= length)
        return result;
    const Expected<QByteArray> moved = FragmentedMovieTail::moveTailAside(path, cut, asidePath);
    if (!moved)
        return moved.error();
    result.movedBytes = moved->size();
    const QString name = QFileInfo(path).fileName();
    for (const Version& version : *versions) {
        if (qint64(version.offset) < cut)
            continue;
        const Expected<void> kept = appendBox(moved->mid(qint64(version.offset) - cut, qint64(version.length)), path);
        if (!kept)
            return makeError(errorDomain(), notSeekable,
                             QStringLiteral("Could not append again a save of %1 kept in %2: %3")
                                 .arg(name, QFileInfo(asidePath).fileName(), kept.error().message));
        ++result.keptSaves;
    }
    AppLogManager::shared().info(QStringLiteral("metadata"),
                                 QStringLiteral("Moved the torn tail of %1 (%2 bytes) to %3; %4 save(s) in it appended again")
                                     .arg(name, QString::number(result.movedBytes), QFileInfo(asidePath).fileName(),
                                          QString::number(result.keptSaves)));
    return result;
}

QString AppendedCueMetadata::freeTornTailPath(const QString& path)
{
    const QString first = InterruptedTakeRecovery::tornTailPath(path);
    QString candidate = first;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = first + QLatin1Char('-') + QString::number(n);
    return candidate;
}

Expected<QList<AppendedCueMetadata::Version>> AppendedCueMetadata::readVersions(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QList<Version>{};
    const QFileInfo info(path);
    const qint64 length = info.exists() ? info.size() : 0;
    if (length <= 0)
        return QList<Version>{};
    return VersionWalk(file, length, info.fileName()).run();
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
