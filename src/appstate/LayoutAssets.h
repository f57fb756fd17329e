#pragma once

#include "foundation/Expected.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvallet {

// A picture chosen for an overlay widget, made ready to store: copied into
// "Layout Assets" beside the project document when a show folder is given
// (else used where it is), with a bookmark and its path relative to the show
// folder. The copy is written beside its final name and linked into place
// without ever replacing a file (another suffix when the name is taken).
// Reads and writes the disk: run it on a queue, never the main thread.
struct LayoutAssetChoice {
    QString file;                           // the file in use
    QByteArray bookmark;
    std::optional<QString> relativePath;    // "Layout Assets/<name>"
    QString fileName() const;
};

inline constexpr const char* kLayoutAssetsFolder = "Layout Assets";

// The failure's message already carries its prefix ("Could not create assets
// folder: ", "Could not copy PNG into the show folder: ", "Could not bookmark
// PNG: ").
Expected<LayoutAssetChoice> prepareLayoutAsset(const QString& chosenFile, const std::optional<QString>& showFolder);

}  // namespace corvallet
