#pragma once

#include "foundation/Expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvallet {

// A ZIP archive held whole in memory: the container of MVR scene files and of
// the GDTF fixture files inside them. Lists the central directory, finds an
// entry by name and returns an entry's bytes (stored or DEFLATE). No ZIP64, no
// encryption, no split archives, no checksum test. Immutable once built; any
// thread may look up and extract at the same time.
//
// Sizes in the directory are what the file claims, so nothing is allocated on
// their word alone: an entry may not exceed `Limits::maxEntryBytes`, and all
// extractions from one archive (and the archives opened from its entries with
// `openNested`) together may not exceed `Limits::maxTotalBytes`. Past either
// cap an extraction yields none. An archive kept for a while (the show's scene)
// hands each load its own total with `forLoad`, so loads repeated over a
// session never use up a cap meant for one.
class MVRArchive {
public:
    struct Entry {
        QString name;
        std::uint16_t method = 0;
        std::int64_t compressedSize = 0;
        std::int64_t uncompressedSize = 0;
        std::int64_t localHeaderOffset = 0;
        // What the directory says of the entry's bytes and kind: the CRC-32
        // of the uncompressed bytes, the system that made the entry (the high
        // byte of "version made by"; 3 is Unix) and the external attributes
        // (for Unix, the file mode in the high 16 bits).
        std::uint32_t crc32 = 0;
        std::uint8_t madeBySystem = 0;
        std::uint32_t externalAttributes = 0;

        bool operator==(const Entry&) const = default;

        // The Unix file type of the entry when its maker was Unix and gave
        // one (S_IFREG, S_IFDIR, S_IFLNK, ...); 0 otherwise.
        std::uint32_t unixFileType() const
        {
            return madeBySystem == 3 ? ((externalAttributes >> 16) & 0170000u) : 0u;
        }
    };

    enum class MVRError { notAZip = 1 };

    struct Limits {
        std::int64_t maxEntryBytes = std::int64_t{512} * 1024 * 1024;
        std::int64_t maxTotalBytes = std::int64_t{2} * 1024 * 1024 * 1024;
    };

    static constexpr const char* errorDomain = "MVRArchive";
    // The stable text shown for `notAZip`.
    static QString errorText(MVRError error);

    // Reads the central directory of `data`. Fails only with `notAZip`.
    static Expected<MVRArchive> open(QByteArray data, Limits limits);
    static Expected<MVRArchive> open(QByteArray data) { return open(std::move(data), Limits{}); }

    const std::vector<Entry>& entries() const { return *m_entries; }
    const QByteArray& data() const { return m_data; }

    // By whole name, or by last path component, case-insensitively; the first
    // entry that matches either way wins.
    std::optional<Entry> entryNamed(const QString& name) const;

    // The entry's uncompressed bytes; none for a damaged header, data past the
    // end, an unsupported method, a failed or short decompression, or a cap.
    // An empty buffer is a valid result, distinct from none.
    std::optional<QByteArray> extract(const Entry& entry) const;
    // The same, and none too when the bytes do not match the entry's CRC-32.
    std::optional<QByteArray> extractChecked(const Entry& entry) const;

    // An archive stored inside this one (a GDTF file in an MVR file); its
    // extractions count against this archive's total.
    std::optional<MVRArchive> openNested(const Entry& entry) const;

    // The same archive (bytes and directory shared, nothing copied) with a
    // total of its own: what one load extracts from it, nested archives
    // included, counts against that total only.
    MVRArchive forLoad() const;

    // Raw DEFLATE (no wrapper) into at most `expectedSize` bytes; none unless
    // exactly that many come out. A stream longer than that is cut. A view:
    // an entry inside the archive's own buffer is inflated without a copy of
    // its compressed bytes.
    static std::optional<QByteArray> inflate(QByteArrayView compressed, std::int64_t expectedSize);

private:
    struct Budget {
        std::atomic<std::int64_t> remaining;
        explicit Budget(std::int64_t total) : remaining(total) {}
    };

    MVRArchive(QByteArray data, std::shared_ptr<const std::vector<Entry>> entries, Limits limits,
               std::shared_ptr<Budget> budget);
    static Expected<MVRArchive> openWithBudget(QByteArray data, Limits limits, std::shared_ptr<Budget> budget);
    bool charge(std::int64_t bytes) const;

    QByteArray m_data;
    std::shared_ptr<const std::vector<Entry>> m_entries;
    Limits m_limits;
    std::shared_ptr<Budget> m_budget;
};

}  // namespace corvallet
