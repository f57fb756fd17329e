/*
 * Reads a ZIP archive from a byte buffer: it lists the central directory once on opening, then
 * finds and unpacks entries on demand. Opening searches backwards for the end record, follows it
 * to the directory and stores offsets and sizes, with no pointers into the buffer. Extraction goes
 * from an entry to its local header, takes the expected size off a shared budget, and only then
 * copies or inflates. A nested archive draws on the same budget as its container, while a load
 * copy starts with a full one.
 */
#include "stage/MVRArchive.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace corvallet {

namespace {

constexpr std::int64_t kEndRecordSize = 22;
constexpr std::int64_t kLongestComment = 65535;
constexpr std::int64_t kDirectoryHeaderSize = 46;
constexpr std::int64_t kLocalHeaderSize = 30;
constexpr std::int64_t kZip64Mark = 0xFFFFFFFF;

// Little-endian read, the byte order of ZIP fields: bytes 34 12 (hex) give 0x1234. The unsigned
// pointer keeps bytes of 0x80 and above from being sign-extended. There is no range check, so
// callers first make sure the field lies inside the buffer.
std::uint32_t mvrRead16(const QByteArray& data, std::int64_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData()) + at;
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
}

std::uint32_t mvrRead32(const QByteArray& data, std::int64_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData()) + at;
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// ZIP signatures share the first two bytes, "PK"; the last two tell the record kinds apart. It
// reads four bytes at `at` without a range check.
bool mvrSignatureAt(const QByteArray& data, std::int64_t at, unsigned char third, unsigned char fourth)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData()) + at;
    return p[0] == 0x50 && p[1] == 0x4B && p[2] == third && p[3] == fourth;
}

// Trailing slashes go first, so a folder entry still has a last component: "models/3ds/" gives
// "3ds", not an empty string. A name without a slash comes back whole.
QString mvrLastComponent(const QString& name)
{
    QString trimmed = name;
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

}  // namespace

QString MVRArchive::errorText(MVRError error)
{
    switch (error) {
    case MVRError::notAZip:
        return QStringLiteral("The file is not a ZIP archive: no central directory was found at its end.");
    }
    return QString();
}

MVRArchive::MVRArchive(QByteArray data, std::shared_ptr<const std::vector<Entry>> entries, Limits limits,
                       std::shared_ptr<Budget> budget)
    : m_data(std::move(data)), m_entries(std::move(entries)), m_limits(limits), m_budget(std::move(budget))
{
}

Expected<MVRArchive> MVRArchive::open(QByteArray data, Limits limits)
{
    return openWithBudget(std::move(data), limits, std::make_shared<Budget>(limits.maxTotalBytes));
}

// Takes the budget from the caller, so the same reading code serves a top-level archive with a new
// total and a nested one that spends its container's.
Expected<MVRArchive> MVRArchive::openWithBudget(QByteArray data, Limits limits, std::shared_ptr<Budget> budget)
{
    const std::int64_t n = data.size();
    const Error notAZip = makeError(QString::fromLatin1(errorDomain), int(MVRError::notAZip),
                                    errorText(MVRError::notAZip));
    // A shorter buffer cannot hold an end record. Past this test the search below starts at zero
    // or later, and the record's fixed fields are in range wherever a signature is found.
    if (n < kEndRecordSize)
        return notAZip;

    // The end record is the signature nearest the end within reach of the
    // longest comment; the comment length is not checked against the tail.
    const std::int64_t window = std::min(n, kEndRecordSize + kLongestComment);
    std::int64_t end = -1;
    // For 1,000,000 bytes the window is 65,557, so p runs from 999,978 down to 934,443. For 100
    // bytes the window is the whole buffer and p runs from 78 to 0.
    for (std::int64_t p = n - kEndRecordSize; p >= n - window; --p) {
        if (mvrSignatureAt(data, p, 0x05, 0x06)) {
            end = p;
            break;
        }
    }
    if (end < 0)
        return notAZip;

    const std::uint32_t count = mvrRead16(data, end + 10);
    std::int64_t v = mvrRead32(data, end + 16);
    std::vector<Entry> entries;
    // The count is the file's claim, so the reservation is capped; the vector still grows past
    // 4096 when that many entries are really read.
    entries.reserve(std::min<std::uint32_t>(count, 4096));
    // A damaged or truncated directory ends the list where it breaks.
    for (std::uint32_t i = 0; i < count; ++i) {
        // The fixed 46 bytes must lie in the buffer before a field is read. The offsets are
        // 64-bit, so adding to a 32-bit value from the file cannot wrap.
        if (v + kDirectoryHeaderSize > n || !mvrSignatureAt(data, v, 0x01, 0x02))
            break;
        Entry entry;
        entry.madeBySystem = std::uint8_t(mvrRead16(data, v + 4) >> 8);
        entry.method = std::uint16_t(mvrRead16(data, v + 10));
        entry.crc32 = mvrRead32(data, v + 16);
        entry.externalAttributes = mvrRead32(data, v + 38);
        entry.compressedSize = mvrRead32(data, v + 20);
        entry.uncompressedSize = mvrRead32(data, v + 24);
        const std::int64_t nameLength = mvrRead16(data, v + 28);
        const std::int64_t extraLength = mvrRead16(data, v + 30);
        const std::int64_t commentLength = mvrRead16(data, v + 32);
        entry.localHeaderOffset = mvrRead32(data, v + 42);
        if (v + kDirectoryHeaderSize + nameLength > n)
            break;
        entry.name = QString::fromUtf8(data.constData() + v + kDirectoryHeaderSize, qsizetype(nameLength));
        // A size of 0xFFFFFFFF means the real one is in a ZIP64 field, which is not read. Such an
        // entry is left out of the list, but the walk still steps over it to reach the next.
        if (entry.compressedSize != kZip64Mark && entry.uncompressedSize != kZip64Mark)
            entries.push_back(std::move(entry));
        // The extra and comment lengths are not tested here: if they lead past the end, the check
        // at the top of the next round stops the loop.
        v += kDirectoryHeaderSize + nameLength + extraLength + commentLength;
    }
    return MVRArchive(std::move(data), std::make_shared<const std::vector<Entry>>(std::move(entries)), limits,
                      std::move(budget));
}

std::optional<MVRArchive::Entry> MVRArchive::entryNamed(const QString& name) const
{
    // One pass tests both forms, so order decides: with "a/scene.xml" listed before "scene.xml", a
    // search for "scene.xml" returns the first.
    const QString wanted = name.toLower();
    for (const Entry& entry : *m_entries) {
        if (entry.name.toLower() == wanted || mvrLastComponent(entry.name).toLower() == wanted)
            return entry;
    }
    return std::nullopt;
}

// Takes the bytes off the shared total, or refuses and leaves it unchanged. Callers must charge
// before they allocate.
bool MVRArchive::charge(std::int64_t bytes) const
{
    if (bytes > m_limits.maxEntryBytes)
        return false;
    // A failed exchange reloads `remaining`, so the test is repeated on the current value. With
    // 100 left and two threads asking for 60, one succeeds and leaves 40, and the other then sees
    // 40 and is refused.
    std::int64_t remaining = m_budget->remaining.load();
    do {
        if (remaining < bytes)
            return false;
    } while (!m_budget->remaining.compare_exchange_weak(remaining, remaining - bytes));
    return true;
}

std::optional<QByteArray> MVRArchive::extractChecked(const Entry& entry) const
{
    std::optional<QByteArray> bytes = extract(entry);
    if (!bytes)
        return std::nullopt;
    const uLong crc = ::crc32(0L, reinterpret_cast<const Bytef*>(bytes->constData()), uInt(bytes->size()));
    if (std::uint32_t(crc) != entry.crc32)
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> MVRArchive::extract(const Entry& entry) const
{
    const std::int64_t n = m_data.size();
    const std::int64_t h = entry.localHeaderOffset;
    if (h < 0 || h + kLocalHeaderSize > n || !mvrSignatureAt(m_data, h, 0x03, 0x04))
        return std::nullopt;
    // The local header has its own name and extra lengths, which can differ from the directory's,
    // so they are read here. A header at 100 with an 8-byte name and 4 extra bytes puts the data
    // at 142.
    const std::int64_t start = h + kLocalHeaderSize + mvrRead16(m_data, h + 26) + mvrRead16(m_data, h + 28);
    if (entry.compressedSize < 0 || start + entry.compressedSize > n)
        return std::nullopt;
    if (entry.method != 0 && entry.method != 8)
        return std::nullopt;

    // A stored entry yields its compressed size whatever the other field says; a DEFLATE entry can
    // yield no more than its declared size. A negative declared size is charged as zero.
    const std::int64_t produced = entry.method == 0 ? entry.compressedSize : std::max<std::int64_t>(entry.uncompressedSize, 0);
    if (!charge(produced))
        return std::nullopt;
    const QByteArrayView compressed(m_data.constData() + start, qsizetype(entry.compressedSize));
    std::optional<QByteArray> bytes = entry.method == 0 ? std::optional<QByteArray>(compressed.toByteArray())
                                                        : inflate(compressed, entry.uncompressedSize);
    // Nothing was handed out, so the charge goes back and a damaged entry does not use up the
    // total for the others.
    if (!bytes)
        m_budget->remaining.fetch_add(produced);
    return bytes;
}

std::optional<MVRArchive> MVRArchive::openNested(const Entry& entry) const
{
    std::optional<QByteArray> bytes = extract(entry);
    if (!bytes)
        return std::nullopt;
    // Passing this archive's budget on makes nested work count twice over: a 5 MB fixture file and
    // then a 20 MB mesh from inside it take 25 MB off the one total.
    Expected<MVRArchive> nested = openWithBudget(std::move(*bytes), m_limits, m_budget);
    if (!nested)
        return std::nullopt;
    return std::move(nested).value();
}

MVRArchive MVRArchive::forLoad() const
{
    return MVRArchive(m_data, m_entries, m_limits, std::make_shared<Budget>(m_limits.maxTotalBytes));
}

std::optional<QByteArray> MVRArchive::inflate(QByteArrayView compressed, std::int64_t expectedSize)
{
    // An entry declared empty is a success with no bytes, and its compressed data is not looked
    // at.
    if (expectedSize < 1)
        return QByteArray();
    if (compressed.isEmpty())
        return std::nullopt;

    // The zeroed struct selects zlib's default allocators, and the negative window bits tell zlib
    // to expect raw DEFLATE without a header or trailer.
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());

    // The declared size is only an upper bound: the buffer grows with what
    // the stream really yields, so a small stream claiming gigabytes
    // allocates no more than it decodes.
    constexpr std::int64_t kFirstChunk = 64 * 1024;
    QByteArray out;
    // A 1,000-byte stream claiming 1 GB starts with 65,536 bytes, and the buffer doubles only once
    // it is full. Its size never passes `expectedSize`.
    out.resize(qsizetype(std::min(expectedSize, std::max(kFirstChunk, std::int64_t(compressed.size()) * 4))));
    std::int64_t written = 0;
    for (;;) {
        const std::int64_t room = std::min<std::int64_t>(out.size() - written, std::numeric_limits<uInt>::max());
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + written);
        stream.avail_out = uInt(room);
        const int status = ::inflate(&stream, Z_NO_FLUSH);
        written += room - std::int64_t(stream.avail_out);
        if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR))
            break;
        if (written >= expectedSize)
            break;  // longer than declared: cut at the declared size
        // Growing comes before the Z_BUF_ERROR test, because zlib also gives that status when only
        // output room is lacking.
        if (stream.avail_out == 0 && out.size() < expectedSize) {
            out.resize(qsizetype(std::min(expectedSize, std::int64_t(out.size()) * 2)));
            continue;
        }
        if (status == Z_BUF_ERROR)
            break;  // input ran out before the stream ended
    }
    inflateEnd(&stream);
    // The buffer is never smaller than `written` nor larger than `expectedSize`, so equality here
    // also means it is exactly full and needs no trimming.
    if (written != expectedSize)
        return std::nullopt;
    return out;
}

}  // namespace corvallet
