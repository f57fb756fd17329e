#pragma once

// The folders and files of a take's stills (cue stills and note stills), one
// rule for every writer.

#include "foundation/Expected.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvallet {

// The folder "<movie name without extension><suffix>" inside `parent` (the
// open project's snapshot folder), or beside the movie when there is none.
QUrl recordingSidecarURL(const QUrl& movieURL, const QString& suffix, const std::optional<QUrl>& parent);

// Creates `folderURL` with any missing parents, then writes `bytes` to
// `fileURL` atomically (an earlier file of that name stays whole on failure).
// Blocking: never on the main thread.
Expected<void> writeTakeStill(const QUrl& folderURL, const QUrl& fileURL, const QByteArray& bytes);

}  // namespace corvallet
