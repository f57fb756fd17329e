/*
 * Finds the creation time in a movie's header by hopping from box to box. The public function
 * searches the whole file for "moov", then searches only that box's payload for "mvhd", and reads
 * the time from the start of the payload found. Box sizes come from the file, so each is checked
 * before it is added to an offset. Every failure ends in an empty result.
 */
#include "platform/media/MovieCreationDate.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <limits>

namespace corvallet {

namespace {

// Seconds from 1904-01-01 (the movie header's epoch) to 1970-01-01.
constexpr std::uint64_t kMovieEpochOffset = 2082844800;
constexpr std::int64_t kEarliestPlausible = 946684800;  // 2000-01-01 UTC
constexpr std::int64_t kFutureAllowance = 86400;

std::uint32_t movieBoxBig32(const char* bytes)
{
    // Read as unsigned, since a plain char of 0x80 or more could be negative and would spread its
    // sign over the higher bits.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
}

std::uint64_t movieBoxBig64(const char* bytes)
{
    return (std::uint64_t(movieBoxBig32(bytes)) << 32) | movieBoxBig32(bytes + 4);
}

}  // namespace

// With a 32-byte box at 0 and a "moov" of 1000 bytes after it, the second header is read at 32 and
// the result is payload 40, end 1032. The file's read position is left just after the last header
// read.
std::optional<MovieBoxRange> findMovieBox(const char (&type)[5], QIODevice& file, std::uint64_t start, std::uint64_t end)
{
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t offset = start;
    while (true) {
        // The first test keeps offset + 8 from wrapping round in the second.
        if (offset > kMax - 8 || offset + 8 > end)
            return std::nullopt;
        // A failed seek is not an error by itself: the read decides.
        if (offset <= std::uint64_t(std::numeric_limits<qint64>::max()))
            (void)file.seek(qint64(offset));
        char header[16];
        // Eight bytes make a full compact header, so a short read near the end of the file is
        // still usable; only the 64-bit form needs all 16.
        const qint64 got = file.read(header, sizeof header);
        if (got < 8)
            return std::nullopt;
        const std::uint32_t sizeField = movieBoxBig32(header);
        std::uint64_t boxSize = 0;
        std::uint64_t headerLength = 8;
        // A size field of 1 means the real size follows the type as 64 bits; 0 means the box runs
        // to the end. A box smaller than its own header is refused, which also guarantees that the
        // walk moves forward.
        if (sizeField == 1) {
            if (got < 16)
                return std::nullopt;
            boxSize = movieBoxBig64(header + 8);
            if (boxSize < 16)
                return std::nullopt;
            headerLength = 16;
        } else if (sizeField == 0) {
            boxSize = end - offset;
        } else {
            boxSize = sizeField;
            if (boxSize < 8)
                return std::nullopt;
        }
        bool ascii = true;
        for (int i = 4; i < 8; ++i)
            ascii = ascii && static_cast<unsigned char>(header[i]) < 128;
        if (ascii && std::equal(header + 4, header + 8, type)) {
            // A box that claims more than the range holds still matches, with its end cut to the
            // range.
            const std::uint64_t boxEnd = boxSize > kMax - offset ? end : std::min(offset + boxSize, end);
            return MovieBoxRange{offset + headerLength, boxEnd};
        }
        // Leaves room for the 8 added to next below as well, so neither sum can wrap.
        if (boxSize > kMax - 8 - offset)
            return std::nullopt;
        const std::uint64_t next = offset + boxSize;
        if (next + 8 > end)
            return std::nullopt;
        offset = next;
    }
}

std::optional<QDateTime> movieCreationDate(const QString& path, const QDateTime& now)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    const std::uint64_t fileSize = size > 0 ? std::uint64_t(size) : 0;
    const auto moov = findMovieBox("moov", file, 0, fileSize);
    if (!moov)
        return std::nullopt;
    const auto mvhd = findMovieBox("mvhd", file, moov->payloadStart, moov->end);
    if (!mvhd)
        return std::nullopt;
    // The search stopped somewhere past the box header, so the position has to be set again.
    if (!file.seek(qint64(mvhd->payloadStart)))
        return std::nullopt;
    char payload[12];
    if (file.read(payload, sizeof payload) != qint64(sizeof payload))
        return std::nullopt;
    // The first byte is the version and three flag bytes follow, so the time starts at 4: 64 bits
    // in version 1, otherwise 32.
    const std::uint64_t created = payload[0] == 1 ? movieBoxBig64(payload + 4) : movieBoxBig32(payload + 4);
    if (created == 0 || created < kMovieEpochOffset)
        return std::nullopt;
    const std::uint64_t unixSeconds = created - kMovieEpochOffset;
    // Keeps the count small enough to be expressed in milliseconds in 64 bits.
    if (unixSeconds > std::uint64_t(std::numeric_limits<std::int64_t>::max() / 1000))
        return std::nullopt;
    const auto seconds = std::int64_t(unixSeconds);
    // Both bounds are exclusive: a time exactly at either limit is rejected.
    if (seconds <= kEarliestPlausible || seconds >= now.toSecsSinceEpoch() + kFutureAllowance)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

std::optional<QDateTime> movieCreationDate(const QString& path)
{
    return movieCreationDate(path, QDateTime::currentDateTimeUtc());
}

}  // namespace corvallet
