#pragma once

#include "overlays/OverlayLayoutLibrary.h"

#include <QByteArray>
#include <QString>

namespace corvallet {

// The overlay layout preset file (".qvlayout"; ".plimlayout" also read): one
// preset as pretty-printed JSON with sorted keys.
namespace OverlayPresetFile {

QByteArray encode(const OverlayLayoutPreset& preset);

// The error of a library file that holds no preset (the platform's
// "corrupt file" code).
inline constexpr int kCorruptFileCode = 259;

// Writes the preset to `path` atomically (a reader never sees half a file;
// a failure leaves what stood there). A number that is not finite cannot be
// written as JSON and fails the whole write. Any thread.
Expected<void> writeFile(const OverlayLayoutPreset& preset, const QString& path);

// Reads `path` and decodes the preset it brings (decodeForImport). Only a
// regular file within the overlay layout cap (foundation/RegularFile.h) is
// read; a device, pipe or folder, or a larger file, is refused unread. Any
// thread: the reading half of an import, done off the main thread.
Expected<OverlayLayoutPreset> readFileForImport(const QString& path);

// The file name proposed for a preset: its name trimmed ("CorvalletLayouts"
// when that leaves nothing), "/" and ":" as "-", spaces as "_", ".qvlayout".
QString proposedFileName(const QString& presetName);

// The preset a file brings, ready to add: read as one preset, else as a whole
// library (its default preset, else its first); a fresh id, never a default,
// "Imported Layout" for an empty name. A library without presets is a corrupt
// file.
Expected<OverlayLayoutPreset> decodeForImport(const QByteArray& data);

// Adds an imported preset under a name no other preset has ("Name 2",
// "Name 3", …) and selects it. A widget id the preset repeats gets a fresh one.
void addImported(OverlayLayoutLibrary& library, OverlayLayoutPreset preset);

}  // namespace OverlayPresetFile

}  // namespace corvallet
