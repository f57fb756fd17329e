#pragma once

#include "RecordingMetadata.h"

#include <foundation/Tasks.h>

#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace CorvalletKit {

// Reads the cue metadata a recording carries: the JSON item in a top-level
// "meta" box (handler "QDLX"), or, when the boxes do not lead to it, the first
// stored JSON copy found anywhere in the bytes. Damaged boxes never fail a
// read: the walk stops at the first box it cannot follow and the scan takes
// over.
//
// The file is memory-mapped, never read whole into memory, and the scan is
// one forward pass plus bounded work per candidate object, so a multi-gigabyte
// movie costs about as much as one grep over it. Stateless; any thread.
class CueMetadataReader {
public:
    using Result = std::variant<RecordingMetadata, CueMetadataError>;

    static inline const QString itemName = QStringLiteral("tindamar-cues.json");

    struct Box {
        QByteArray type;
        std::int64_t start = 0;
        std::int64_t contentStart = 0;
        std::int64_t end = 0;
        bool operator==(const Box&) const = default;
    };

    struct ItemLocation {
        std::uint32_t itemID = 0;
        int constructionMethod = 0;
        std::uint64_t baseOffset = 0;
        QList<std::pair<std::uint64_t, std::uint64_t>> extents;  // offset, length
    };

    static Result readFile(const QString& path, const corvallet::CancelToken& token = corvallet::CancelToken());
    static Result readData(QByteArrayView data, const corvallet::CancelToken& token = corvallet::CancelToken());
    static Result decodeJSON(QByteArrayView bytes);
    static RecordingMetadata decodeMetadata(const QJsonObject& object) { return RecordingMetadata::decode(object); }

    // The steps, open for tests.
    static QList<Box> parseBoxes(QByteArrayView data, std::int64_t start, std::int64_t end);
    static std::optional<Box> findMetaBox(QByteArrayView data);
    static std::variant<QList<ItemLocation>, CueMetadataError> parseItemLocations(QByteArrayView data,
                                                                                   std::int64_t content,
                                                                                   std::int64_t end);
    static std::optional<std::uint32_t> findItemID(QByteArrayView data, std::int64_t content, std::int64_t end,
                                                   const QString& name);
    static std::variant<QJsonObject, CueMetadataError> itemJSON(QByteArrayView data);
    static std::optional<QJsonObject> scanForJSON(QByteArrayView data,
                                                  const corvallet::CancelToken& token = corvallet::CancelToken());
    // Where the first quoted marker key starts; none when there is none.
    static std::optional<std::int64_t> findMarker(QByteArrayView data, const corvallet::CancelToken& token);

    // A field of 0 to 8 bytes; other sizes fail as "unsupported field size".
    static std::variant<std::uint64_t, CueMetadataError> readField(QByteArrayView data, std::int64_t at, int size);

    // How far back of the marker an enclosing object may open.
    static constexpr std::int64_t maxMarkerDistance = 4'000'000;
    // How far forward of the marker one candidate object is followed, and how
    // many bytes all candidates together may examine: bounds a scan that
    // meets a run of braces in movie data.
    static constexpr std::int64_t maxObjectTail = 64 * 1024 * 1024;
    static constexpr std::int64_t maxScanWork = 256 * 1024 * 1024;
    static constexpr int maxBoxesPerLevel = 4096;
};

}  // namespace CorvalletKit
