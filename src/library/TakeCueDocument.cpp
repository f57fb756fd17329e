/*
 * Tries the places for a take's cue document in a fixed order and returns the first that decodes;
 * the copies inside the movie are asked for only after every sidecar place has failed.
 */
#include "library/TakeCueDocument.h"

#include "foundation/RegularFile.h"
#include "model/SidecarCandidateURLs.h"

#include <QFileInfo>

namespace corvallet {

std::optional<SidecarData> TakeCueDocument::load(const QString& moviePath, const InFileReaders& readers)
{
    for (const QString& place : sidecarCandidateURLs(moviePath)) {
        const Expected<QByteArray> bytes = readRegularFile(place, RegularFileKind::sidecar);
        if (!bytes) {
            continue;
        }
        auto decoded = SidecarData::decode(*bytes);
        if (decoded) {
            return *std::move(decoded);
        }
    }
    return loadEmbedded(moviePath, readers);
}

std::optional<SidecarData> TakeCueDocument::loadEmbedded(const QString& moviePath, const InFileReaders& readers)
{
    // The extension is what follows the last dot, so "Take.1.MP4" counts as "mp4".
    const QString extension = QFileInfo(moviePath).suffix().toLower();
    if (extension != QStringLiteral("mp4") && extension != QStringLiteral("m4v")) {
        return std::nullopt;
    }
    // Calling an empty std::function would throw, hence the test before each reader. An appended
    // document wins over the metadata item.
    if (readers.appendedLatest) {
        if (auto appended = readers.appendedLatest(moviePath)) {
            return appended;
        }
    }
    if (readers.embeddedItem) {
        return readers.embeddedItem(moviePath);
    }
    return std::nullopt;
}

}  // namespace corvallet
