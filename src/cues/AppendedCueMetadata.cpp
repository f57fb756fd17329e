#include "cues/AppendedCueMetadata.h"

#include "cues/InterruptedTakeRecovery.h"
#include "foundation/AtomicFile.h"
#include "log/AppLogManager.h"
#include "mp4/FragmentedMovieTail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace corvallet {

namespace {

// The writes of one movie's tail in this process (a save appended, a torn
// tail moved aside), one at a time: the recovery's rewrite at a late finish,
// the cue writer's saves and a note filed into the take otherwise meet at
// its end, a second append landing where the first did, or a tail cut
// taking a save just appended behind it with the torn bytes. Each movie has
// its own: one whose folder hangs holds only its own writes. Kept by the
// file's identity (its device and inode), so two paths to one movie (a link,
// another spelling of its folder) are one movie's writes, and by its path
// made absolute as well: a look that fails (a file not there yet, a passing
// error of its folder) finds by its path the lock the movie's identity was
// given, and a look that reads the identity finds by its path the lock
// taken while it could not, so one movie never has two. The look (one stat
// of the path) is taken by the writer's own thread, before the lock of
// every movie is held: one waiting on its folder waits alone.
struct TailWrites {
    std::shared_ptr<std::recursive_mutex> writes;
    // What the look found: a plain file (the movie to append to).
    bool isFile = false;
};

TailWrites tailWritesOf(const QString& path)
{
    using Lock = std::weak_ptr<std::recursive_mutex>;
    struct Movies {
        std::mutex lock;
        std::map<std::pair<quint64, quint64>, Lock> byIdentity;
        std::map<QString, Lock> byPath;
    };
    // Never destroyed: a write left waiting on its folder may end after the
    // statics go.
    static Movies* const movies = new Movies;
    const QString where = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat identity {};
    const bool known = ::stat(QFile::encodeName(path).constData(), &identity) == 0;
    TailWrites found;
    found.isFile = known && S_ISREG(identity.st_mode);
    std::lock_guard guard(movies->lock);
    std::erase_if(movies->byIdentity, [](const auto& entry) { return entry.second.expired(); });
    std::erase_if(movies->byPath, [](const auto& entry) { return entry.second.expired(); });
    Lock& byPath = movies->byPath[where];
    if (known) {
        Lock& byIdentity = movies->byIdentity[{quint64(identity.st_dev), quint64(identity.st_ino)}];
        found.writes = byIdentity.lock();
        if (!found.writes)
            found.writes = byPath.lock();
        if (!found.writes)
            found.writes = std::make_shared<std::recursive_mutex>();
        byIdentity = found.writes;
    } else {
        found.writes = byPath.lock();
        if (!found.writes)
            found.writes = std::make_shared<std::recursive_mutex>();
    }
    byPath = found.writes;
    return found;
}

// A region the saves may lie in is searched whole up to this length; past it
// the search goes on from each end only while saves keep turning up, so a
// damaged or unfinished movie of gigabytes is never read whole.
constexpr qint64 searchWhole = 256LL * 1024 * 1024;
constexpr qint64 searchChunk = 4LL * 1024 * 1024;
// The most bytes between the signatures of two saves that follow one
// another: a whole save of the largest payload, and room for a torn one.
constexpr qint64 saveGap = AppendedCueMetadata::maxPayloadBytes + 32 + searchChunk;
// How much of the movie's last box is looked at for the end of a save.
constexpr qint64 tailLook = 64LL * 1024;

Error ioError(const QFile& file, const QString& what)
{
    return makeError(QStringLiteral("file"), int(file.error()), what + QStringLiteral(": ") + file.errorString());
}

QByteArray marker()
{
    return QByteArrayLiteral("uuid") + AppendedCueMetadata::extendedType();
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

// The header of our box around a payload of `payloadSize` bytes.
QByteArray boxHeader(qint64 payloadSize)
{
    char size[4];
    qToBigEndian<quint32>(quint32(24 + payloadSize), size);
    return QByteArray(size, 4) + marker();
}

// Writes `box` behind the last byte of an existing file and syncs it;
// answers where it starts.
Expected<qint64> appendBox(const QByteArray& box, const QString& path)
{
    QFile file(path);
    // ExistingOnly: an append never creates the movie it is meant for.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return makeError(AppendedCueMetadata::errorDomain(), AppendedCueMetadata::notSeekable,
                         QStringLiteral("Could not write cue metadata: ") + QFileInfo(path).fileName());
    const qint64 start = file.size();
    if (!file.seek(start))
        return ioError(file, QStringLiteral("seek"));
    if (file.write(box) != box.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return ioError(file, QStringLiteral("write"));
    return start;
}

// Gives the box at `start`, whose size field says it runs to the end of the
// file, the size that ends it at `end`, and syncs it; false when its size
// field cannot carry that (more than the 32-bit form holds).
Expected<bool> closeOpenBox(const QString& path, qint64 start, qint64 end)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return ioError(file, QStringLiteral("open"));
    const Expected<QByteArray> head = readAt(file, start, 8);
    if (!head)
        return head.error();
    const qint64 size = end - start;
    if (head->size() < 8 || qFromBigEndian<quint32>(head->constData()) != 0 || size < 8 || size > 0xFFFF'FFFFLL)
        return false;
    char field[4];
    qToBigEndian<quint32>(quint32(size), field);
    if (!file.seek(start) || file.write(field, 4) != 4 || !file.flush() || ::fsync(file.handle()) != 0)
        return ioError(file, QStringLiteral("write"));
    return true;
}

// The bytes a save's JSON text holds: no control character but the three
// JSON whitespace ones.
bool jsonTextByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 || b == '\t' || b == '\n' || b == '\r';
}

// Whether the last `length` of `bytes` (taken with the few bytes after them,
// where a signature they start may end) look like the end of a save: a
// signature starting in them, or text (a save's text has no byte that
// picture data is full of; a damaged one few).
bool looksLikeSaveTail(const QByteArray& withAfter, qsizetype length)
{
    const QByteArray bytes = withAfter.left(length);
    const qsizetype signature = withAfter.indexOf(AppendedCueMetadata::extendedType());
    if (signature >= 0 && signature < length)
        return true;
    if (bytes.isEmpty())
        return false;
    const qsizetype text = std::count_if(bytes.begin(), bytes.end(), jsonTextByte);
    return text * 50 >= bytes.size() * 49;
}

// The saves in a file, found by their own framing: each is a box of ours
// (a size, "uuid", the extended type, then the JSON text) whose size ends
// inside the file and whose text decodes. The movie's own boxes are walked
// by their sizes only as far as they can be trusted; from the box that may
// hold saves on (a box that runs to the end of the file or past it, one
// whose end is no box, or one whose last bytes are those of a save), every
// signature is looked at, and the last box walked is searched too (a torn
// one's declared end may fall on a save or on the file's end), so no size
// written by a torn, damaged or open-ended box ever hides a save behind or
// inside it.
class VersionWalk {
public:
    VersionWalk(QFile& file, qint64 length, QString name) : m_file(file), m_length(length), m_name(std::move(name)) {}

    struct Found {
        QList<AppendedCueMetadata::Version> versions;
        // Where the first box of ours starts, whole or not; the file's
        // length when there is none.
        qint64 firstBox = 0;
    };
    Expected<Found> run();

private:
    struct MovieBox {
        qint64 start = 0;
        qint64 end = 0;  // the file's length for one that runs to it or past it
        bool fragmentData = false;  // an `mdat` right after a `moof`
        // The media data of a movie written whole: its first `mdat`, with no
        // `moof` before it (a movie written in fragments has its picture in
        // them).
        bool wholeMoviesPicture = false;
        bool fragmentStart = false;  // a `moof`, or the `mfra` after the last fragment
    };
    enum class Stop { fileEnd, ours, lost, openEnded, pastEnd };

    Expected<bool> isOursAt(qint64 start);
    Expected<qint64> searchStart(Stop stop, qint64 at);
    Expected<bool> signatureIn(qint64 from, qint64 to);
    Expected<void> look(qint64 signature, qint64 floor);
    Expected<qint64> searchForward(qint64 from, qint64 to, bool bounded);
    Expected<void> searchBackward(qint64 floor);

    QFile& m_file;
    const qint64 m_length;
    const QString m_name;
    // The last boxes of the movie walked, oldest first.
    std::deque<MovieBox> m_movieBoxes;
    std::set<qint64> m_looked;
    std::map<qint64, AppendedCueMetadata::Version> m_versions;
    qint64 m_firstBox = -1;
};

// Whether a box of ours (either size form) starts at `start`.
Expected<bool> VersionWalk::isOursAt(qint64 start)
{
    const Expected<QByteArray> head = readAt(m_file, start, 32);
    if (!head)
        return head.error();
    const QByteArray ext = AppendedCueMetadata::extendedType();
    if (head->size() >= 24 && head->mid(4, 4) == "uuid" && head->mid(8, 16) == ext)
        return true;
    return head->size() >= 32 && qFromBigEndian<quint32>(head->constData()) == 1 && head->mid(4, 4) == "uuid"
           && head->mid(16, 16) == ext;
}

// A signature (the extended type) at `signature`: the box of ours it belongs
// to in either size form, starting at `floor` or later, is taken when whole
// and readable. A size of 0 runs to the end of the file.
Expected<void> VersionWalk::look(qint64 signature, qint64 floor)
{
    if (!m_looked.insert(signature).second)
        return {};
    for (const qint64 headerLength : {qint64(24), qint64(32)}) {
        const qint64 start = signature + 16 - headerLength;
        if (start < floor)
            continue;
        const Expected<QByteArray> head = readAt(m_file, start, headerLength - 16);
        if (!head)
            return head.error();
        if (head->size() < headerLength - 16 || head->mid(4, 4) != "uuid")
            continue;
        const quint32 sizeField = qFromBigEndian<quint32>(head->constData());
        const quint64 remaining = quint64(m_length - start);
        quint64 declared = 0;
        if (headerLength == 24) {
            if (sizeField == 1)
                continue;
            declared = sizeField == 0 ? remaining : sizeField;
        } else {
            if (sizeField != 1)
                continue;
            declared = qFromBigEndian<quint64>(head->constData() + 8);
        }
        if (m_firstBox < 0 || start < m_firstBox)
            m_firstBox = start;
        // The declared size is compared with what is left of the file before
        // it is ever added to a position: a damaged 64-bit size near 2^63
        // would otherwise wrap the sum around.
        if (declared > remaining || declared <= quint64(headerLength))
            continue;
        const qint64 payloadLength = qint64(declared) - headerLength;
        // A payload larger than any save writes is not read.
        if (payloadLength > AppendedCueMetadata::maxPayloadBytes)
            continue;
        const Expected<QByteArray> payload = readAt(m_file, start + headerLength, payloadLength);
        if (!payload)
            return payload.error();
        if (payload->size() != payloadLength)
            continue;
        Expected<SidecarData> meta = SidecarData::decode(*payload, m_name);
        if (!meta)
            continue;
        const int count = int(meta->cues.size());
        m_versions.insert_or_assign(
            start, AppendedCueMetadata::Version{std::move(meta).value(), std::uint64_t(start), count, declared});
    }
    return {};
}

// Whether a signature lies in [from, to).
Expected<bool> VersionWalk::signatureIn(qint64 from, qint64 to)
{
    const QByteArray needle = AppendedCueMetadata::extendedType();
    for (qint64 pos = std::max<qint64>(0, from); pos + needle.size() <= to;) {
        const Expected<QByteArray> chunk = readAt(m_file, pos, std::min(searchChunk, to - pos));
        if (!chunk)
            return chunk.error();
        if (chunk->indexOf(needle) >= 0)
            return true;
        if (chunk->size() < needle.size())
            break;
        pos += chunk->size() - needle.size() + 1;
    }
    return false;
}

// Looks at every signature from `from` on, to `to` or, when `bounded`,
// until no signature came for a gap longer than any save. Answers where the
// search ended.
Expected<qint64> VersionWalk::searchForward(qint64 from, qint64 to, bool bounded)
{
    const QByteArray needle = AppendedCueMetadata::extendedType();
    qint64 lastSeen = from;
    qint64 pos = from;
    while (pos + needle.size() <= to) {
        if (bounded && pos - lastSeen > saveGap)
            return pos;
        const Expected<QByteArray> chunk = readAt(m_file, pos, std::min(searchChunk, to - pos));
        if (!chunk)
            return chunk.error();
        for (qsizetype hit = chunk->indexOf(needle); hit >= 0; hit = chunk->indexOf(needle, hit + 1)) {
            lastSeen = pos + hit;
            if (const Expected<void> looked = look(pos + hit, from); !looked)
                return looked.error();
        }
        if (chunk->size() < needle.size())
            break;
        pos += chunk->size() - needle.size() + 1;
    }
    return to;
}

// Looks at every signature from the end of the file back, down to `floor`
// or until no signature came for a gap longer than any save.
Expected<void> VersionWalk::searchBackward(qint64 floor)
{
    const QByteArray needle = AppendedCueMetadata::extendedType();
    qint64 lowestSeen = m_length;
    qint64 end = m_length;
    while (end - needle.size() >= floor && lowestSeen - end <= saveGap) {
        const qint64 from = std::max(floor, end - searchChunk);
        const Expected<QByteArray> chunk = readAt(m_file, from, end - from);
        if (!chunk)
            return chunk.error();
        for (qsizetype hit = chunk->lastIndexOf(needle); hit >= 0; hit = hit > 0 ? chunk->lastIndexOf(needle, hit - 1) : -1) {
            lowestSeen = from + hit;
            if (const Expected<void> looked = look(from + hit, floor); !looked)
                return looked.error();
        }
        if (from == floor)
            break;
        end = from + needle.size() - 1;
    }
    return {};
}

// Where the saves may start: the box of the movie that may hold some (see
// the class), or the walk's stop when none can. A box read inside the saves,
// at a size the box before it declared, moves the start to that box before,
// and so on back.
Expected<qint64> VersionWalk::searchStart(Stop stop, qint64 at)
{
    if (m_movieBoxes.empty())
        return at;
    if (stop == Stop::fileEnd || stop == Stop::ours || stop == Stop::lost) {
        // Zeros a drive left at the end (pulled during a write) are passed.
        const MovieBox& last = m_movieBoxes.back();
        qint64 end = last.end;
        while (end > last.start && last.end - end <= saveGap) {
            const qint64 from = std::max(last.start, end - tailLook);
            const Expected<QByteArray> bytes = readAt(m_file, from, end - from);
            if (!bytes)
                return bytes.error();
            qsizetype kept = bytes->size();
            while (kept > 0 && bytes->at(kept - 1) == '\0')
                --kept;
            end = from + kept;
            if (kept > 0)
                break;
        }
        const qint64 from = std::max(last.start, end - tailLook);
        const qint64 signatureLength = AppendedCueMetadata::extendedType().size();
        const Expected<QByteArray> tail = readAt(m_file, from, std::min(m_length, end + signatureLength - 1) - from);
        if (!tail)
            return tail.error();
        if (!looksLikeSaveTail(*tail, qsizetype(std::min<qint64>(tail->size(), end - from)))) {
            // The box may also have been read inside a damaged save: then a
            // signature lies before it. Where the walk met bytes that are no
            // box, that is looked for as far back as a save reaches.
            const qint64 reach = stop == Stop::lost ? saveGap : tailLook;
            const qint64 start = last.start;
            const Expected<bool> inside = signatureIn(std::max(m_movieBoxes.front().start, start - reach),
                                                      std::min(m_length, start + 32));
            if (!inside)
                return inside.error();
            if (!*inside) {
                // Its declared end may yet be a torn box's that happens to
                // fall on a save or on the file's end, with whole saves
                // inside it before bytes that are no text (what a damaged
                // save left, say): whatever its type (a fragment's media
                // data, what a torn take ends in; a `free` box, an `mdat`
                // after an `mdat`, a movie's index, in a movie another tool
                // wrote or damaged) and size, it is searched from its start
                // while saves keep turning up. Only the media data of a
                // movie written whole (its last box, gigabytes at times) is
                // never read for this when larger than a search chunk. The
                // boxes before it may be such torn boxes too, each ending
                // where the next starts (a box holding a save is no box of
                // the movie, a box after one neither): they are searched
                // back from the last to the movie's own picture (a
                // fragment's media data the next fragment follows, or a
                // movie's whole picture), and no further than a gap longer
                // than any save that held none.
                qint64 searchedWithout = 0;
                for (std::size_t i = m_movieBoxes.size(); i-- > 0 && searchedWithout <= saveGap;) {
                    const MovieBox& box = m_movieBoxes[i];
                    const bool lastBox = i + 1 == m_movieBoxes.size();
                    if (box.wholeMoviesPicture && box.end - box.start > searchChunk)
                        break;
                    if (!lastBox && box.fragmentData && m_movieBoxes[i + 1].fragmentStart)
                        break;
                    const std::size_t before = m_versions.size();
                    const Expected<qint64> searched = searchForward(box.start, box.end, true);
                    if (!searched)
                        return searched.error();
                    searchedWithout = m_versions.size() == before ? searchedWithout + (*searched - box.start) : 0;
                }
                return at;
            }
        }
    }
    // A box read inside the saves has a save's signature before it (the
    // save it starts in) or in its first bytes (a header it starts in); a
    // box of the movie has none before it.
    qint64 start = m_movieBoxes.back().start;
    for (std::size_t i = m_movieBoxes.size() - 1; i > 0; --i) {
        const qint64 before = std::max(m_movieBoxes.front().start, start - saveGap);
        const Expected<bool> inside = signatureIn(before, std::min(m_length, start + 32));
        if (!inside)
            return inside.error();
        if (!*inside)
            break;
        start = m_movieBoxes[i - 1].start;
    }
    return start;
}

Expected<VersionWalk::Found> VersionWalk::run()
{
    // Enough boxes back to pass a few fake headers read inside the saves.
    constexpr std::size_t keptMovieBoxes = 64;
    qint64 p = 0;
    Stop stop = Stop::fileEnd;
    QByteArray previousType;
    bool fragmentSeen = false;
    bool mediaDataSeen = false;
    while (p < m_length) {
        if (m_length - p < 8) {
            stop = Stop::lost;
            break;
        }
        const Expected<bool> ours = isOursAt(p);
        if (!ours)
            return ours.error();
        if (*ours) {
            stop = Stop::ours;
            break;
        }
        const Expected<QByteArray> head = readAt(m_file, p, 16);
        if (!head)
            return head.error();
        const QByteArray type = head->mid(4, 4);
        const quint32 sizeField = qFromBigEndian<quint32>(head->constData());
        const quint64 remaining = quint64(m_length - p);
        if (std::any_of(type.begin(), type.end(), [](char c) { return c < 0x20 || c > 0x7e; })) {
            stop = Stop::lost;
            break;
        }
        quint64 declared = sizeField;
        if (sizeField == 1) {
            declared = head->size() == 16 ? qFromBigEndian<quint64>(head->constData() + 8) : 0;
            if (declared < 16) {
                stop = Stop::lost;
                break;
            }
        } else if (sizeField == 0) {
            stop = Stop::openEnded;
        } else if (sizeField < 8) {
            stop = Stop::lost;
            break;
        }
        const bool fragmentData = type == "mdat" && previousType == "moof";
        const bool wholeMoviesPicture = type == "mdat" && !fragmentSeen && !mediaDataSeen;
        const bool fragmentStart = type == "moof" || type == "mfra";
        previousType = type;
        fragmentSeen = fragmentSeen || type == "moof";
        mediaDataSeen = mediaDataSeen || type == "mdat";
        if (stop == Stop::openEnded || declared > remaining) {
            if (stop != Stop::openEnded)
                stop = Stop::pastEnd;
            m_movieBoxes.push_back({p, m_length, fragmentData, wholeMoviesPicture, fragmentStart});
            break;
        }
        m_movieBoxes.push_back({p, p + qint64(declared), fragmentData, wholeMoviesPicture, fragmentStart});
        if (m_movieBoxes.size() > keptMovieBoxes)
            m_movieBoxes.pop_front();
        p += qint64(declared);
    }
    const Expected<qint64> from = searchStart(stop, std::min(p, m_length));
    if (!from)
        return from.error();
    if (*from < m_length) {
        if (m_length - *from <= searchWhole) {
            if (const Expected<qint64> searched = searchForward(*from, m_length, false); !searched)
                return searched.error();
        } else {
            const Expected<qint64> reached = searchForward(*from, m_length, true);
            if (!reached)
                return reached.error();
            if (*reached < m_length) {
                if (const Expected<void> searched = searchBackward(std::max(*from, *reached - 32)); !searched)
                    return searched.error();
            }
        }
    }
    Found found;
    for (auto& [offset, version] : m_versions)
        found.versions.append(std::move(version));
    found.firstBox = m_firstBox >= 0 ? m_firstBox : m_length;
    return found;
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
    if (const Expected<AppendedSave> saved = appendEncoded(*json, int(metadata.cues.size()), path); !saved)
        return saved.error();
    return {};
}

Expected<AppendedCueMetadata::AppendedSave> AppendedCueMetadata::appendEncoded(const QByteArray& json, int cueCount,
                                                                               const QString& path) const
{
    const qint64 total = 24 + qint64(json.size());
    if (qint64(json.size()) > maxPayloadBytes)
        return makeError(errorDomain(), malformed,
                         QStringLiteral("Cue metadata in this recording is unreadable: Cue metadata too large to append."));

    QByteArray box;
    box.reserve(total);
    box.append(boxHeader(json.size()));
    box.append(json);

    const QString name = QFileInfo(path).fileName();
    // The tail is found, cut and written behind with no other write of it
    // between.
    const TailWrites writes = tailWritesOf(path);
    std::lock_guard tailGuard(*writes.writes);
    // An append never creates the movie it is meant for.
    if (!writes.isFile)
        return makeError(errorDomain(), notSeekable, QStringLiteral("Could not write cue metadata: ") + name);
    // A file that does not start with a box (a size of 8 or more and a
    // four-letter type) is no movie: nothing is written into it. Its length
    // is read from the open file, under the lock of its writes.
    qint64 length = 0;
    {
        QFile head(path);
        QByteArray first;
        if (head.open(QIODevice::ReadOnly)) {
            length = head.size();
            first = head.read(8);
        }
        const auto printable = [](char c) { return c >= 0x20 && c <= 0x7e; };
        const quint32 declared = first.size() == 8 ? qFromBigEndian<quint32>(first.constData()) : 0;
        const bool boxed = first.size() == 8 && (declared == 1 || declared >= 8)
                           && std::all_of(first.constBegin() + 4, first.constEnd(), printable);
        if (!boxed)
            return makeError(errorDomain(), notSeekable,
                             QStringLiteral("Could not write cue metadata: %1 is not a movie").arg(name));
    }
    AppendedSave save;
    // The box goes behind the movie's last complete box, not inside a torn one.
    const Expected<TailCut> cut = cutTornTailOf(path, freeTornTailPath(path), length);
    if (!cut)
        AppLogManager::shared().warn(QStringLiteral("metadata"),
                                     QStringLiteral("Could not move the torn tail of %1 aside before saving its cues: %2")
                                         .arg(name, cut.error().message));
    // Behind a box that runs to the end of the file a save would be part of
    // that box.
    else if (cut->openEnded)
        return makeError(errorDomain(), notSeekable,
                         QStringLiteral("Could not write cue metadata: the last box of %1 runs to the end of the file")
                             .arg(name));
    else
        save.mostCuesBefore = cut->mostCues;
    const Expected<qint64> start = appendBox(box, path);
    if (!start)
        return start.error();
    save.offset = std::uint64_t(*start);
    AppLogManager::shared().info(QStringLiteral("metadata"),
                                 QStringLiteral("Appended %1 cue(s) (%2 bytes) to %3")
                                     .arg(QString::number(cueCount), QString::number(json.size()), name));
    return save;
}

Expected<bool> AppendedCueMetadata::holdsWhole(const QString& path, const AppendedSave& save, const QByteArray& json) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ioError(file, QStringLiteral("open"));
    const QByteArray header = boxHeader(json.size());
    const Expected<QByteArray> back = readAt(file, qint64(save.offset), header.size() + json.size());
    if (!back)
        return back.error();
    return back->size() == header.size() + json.size() && QByteArrayView(*back).first(header.size()) == header
           && QByteArrayView(*back).sliced(header.size()) == json;
}

qsizetype AppendedCueMetadata::cuesReadBack(const QString& path, const AppendedSave& save, const QByteArray& json,
                                            int cueCount) const
{
    if (const std::optional<int> before = save.mostCuesBefore) {
        const Expected<bool> whole = holdsWhole(path, save, json);
        if (!whole || !*whole)
            return 0;
        return std::max(*before, cueCount);
    }
    const Expected<std::optional<SidecarData>> back = latestVersion(path);
    return back && *back ? (*back)->cues.size() : 0;
}

Expected<AppendedCueMetadata::TailCut> AppendedCueMetadata::cutTornTail(const QString& path, const QString& asidePath) const
{
    const TailWrites writes = tailWritesOf(path);
    std::lock_guard tailGuard(*writes.writes);
    const QFileInfo info(path);
    return cutTornTailOf(path, asidePath, info.exists() ? info.size() : 0);
}

Expected<AppendedCueMetadata::TailCut> AppendedCueMetadata::cutTornTailOf(const QString& path, const QString& asidePath,
                                                                          qint64 length) const
{
    const QString name = QFileInfo(path).fileName();
    TailCut result;
    Expected<FoundSaves> found = findSaves(path, length);
    if (!found)
        return found.error();
    // The movie's own boxes end where the first box of ours starts.
    Expected<FragmentedMovieTail::Scan> scan = FragmentedMovieTail::scan(path, found->firstBox);
    if (!scan)
        return scan.error();
    if (scan->openEnded) {
        // Its last box runs to the end of the file, so whatever is appended
        // lands inside it: it is given the size it holds first, where its
        // size field can carry it.
        const Expected<bool> closed = closeOpenBox(path, scan->openStart, found->firstBox);
        if (!closed)
            return closed.error();
        if (!*closed) {
            result.openEnded = true;
            return result;
        }
        result.closedOpenBox = true;
        AppLogManager::shared().info(QStringLiteral("metadata"),
                                     QStringLiteral("The last box of %1 ran to the end of the file; it now ends at byte %2")
                                         .arg(name, QString::number(found->firstBox)));
        // Its size field rewritten in place: the length is the same.
        found = findSaves(path, length);
        if (!found)
            return found.error();
        scan = FragmentedMovieTail::scan(path, found->firstBox);
        if (!scan)
            return scan.error();
        if (scan->openEnded) {
            result.openEnded = true;
            return result;
        }
    }
    const QList<Version>& versions = found->versions;
    for (const Version& version : versions)
        result.mostCues = std::max(result.mostCues, version.cueCount);
    qint64 cut = scan->completeLength;
    if (cut == found->firstBox) {
        // Behind a whole movie, the saves follow one another to the end.
        for (const Version& version : versions) {
            if (qint64(version.offset) != cut)
                break;
            cut += qint64(version.length);
        }
    }
    // A file with no complete box at its start is no movie: left as it is.
    if (cut <= 0 || cut >= length)
        return result;
    if (length - cut > maxTornTailBytes)
        return makeError(QStringLiteral("file"), 0,
                         QStringLiteral("%1 bytes at the end of %2 do not form complete boxes")
                             .arg(QString::number(length - cut), name));
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return ioError(file, QStringLiteral("open"));
    const Expected<QByteArray> tail = readAt(file, cut, length - cut);
    if (!tail)
        return tail.error();
    if (tail->size() != length - cut)
        return ioError(file, QStringLiteral("read"));
    // The torn bytes are safe on disk before the movie loses any.
    if (const Expected<void> saved = writeFileAtomically(asidePath, *tail); !saved)
        return saved.error();
    afterStep(TailStep::asideWritten);
    // The saves among them, in their order.
    QByteArray kept;
    for (const Version& version : versions) {
        if (qint64(version.offset) < cut)
            continue;
        kept += tail->mid(qint64(version.offset) - cut, qint64(version.length));
        ++result.keptSaves;
    }
    // No moment leaves a save outside the movie: the saves are copied
    // behind the torn bytes first, then over them, and only then is the file
    // cut behind the copies. (A kill between leaves copies of saves behind
    // them, read back as later versions of the same text.)
    const auto writeAt = [&](qint64 at, const QByteArray& bytes) {
        return file.seek(at) && file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    };
    if (!kept.isEmpty()) {
        if (!writeAt(length, kept))
            return ioError(file, QStringLiteral("write"));
        afterStep(TailStep::copiesAppended);
        if (!writeAt(cut, kept))
            return ioError(file, QStringLiteral("write"));
        afterStep(TailStep::copiesInPlace);
    }
    if (!file.resize(cut + kept.size()) || ::fsync(file.handle()) != 0)
        return ioError(file, QStringLiteral("truncate"));
    result.movedBytes = tail->size();
    AppLogManager::shared().info(QStringLiteral("metadata"),
                                 QStringLiteral("Moved the torn tail of %1 (%2 bytes) to %3; %4 save(s) in it kept in the movie")
                                     .arg(name, QString::number(result.movedBytes), QFileInfo(asidePath).fileName(),
                                          QString::number(result.keptSaves)));
    return result;
}

std::shared_ptr<std::recursive_mutex> AppendedCueMetadata::tailWrites(const QString& path)
{
    return tailWritesOf(path).writes;
}

QString AppendedCueMetadata::freeTornTailPath(const QString& path)
{
    const QString first = InterruptedTakeRecovery::tornTailPath(path);
    QString candidate = first;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = first + QLatin1Char('-') + QString::number(n);
    return candidate;
}

Expected<AppendedCueMetadata::FoundSaves> AppendedCueMetadata::findSaves(const QString& path)
{
    const QFileInfo info(path);
    return findSaves(path, info.exists() ? info.size() : 0);
}

Expected<AppendedCueMetadata::FoundSaves> AppendedCueMetadata::findSaves(const QString& path, qint64 length)
{
    QFile file(path);
    if (length <= 0 || !file.open(QIODevice::ReadOnly))
        return FoundSaves{{}, std::max<qint64>(0, length)};
    Expected<VersionWalk::Found> found = VersionWalk(file, length, QFileInfo(path).fileName()).run();
    if (!found)
        return found.error();
    return FoundSaves{std::move(found->versions), found->firstBox};
}

Expected<QList<AppendedCueMetadata::Version>> AppendedCueMetadata::readVersions(const QString& path) const
{
    Expected<FoundSaves> found = findSaves(path);
    if (!found)
        return found.error();
    return std::move(found->versions);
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
