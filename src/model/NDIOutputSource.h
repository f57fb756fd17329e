#pragma once

#include <QString>

namespace corvallet {

// What the NDI output sends: the stage-display picture (camera plus overlay)
// or a mirror of the live or playback view. Stored as its case name.
enum class NDIOutputSource { corvalletLive, guiMirror };

QString caseName(NDIOutputSource source);  // "corvalletLive", "guiMirror"
// A stored case name; anything but "guiMirror" reads as corvalletLive.
NDIOutputSource ndiOutputSourceFromStoredText(const QString& text);
// The settings picker's label: "Stage Display (camera + overlay)",
// "GUI Mirror (live / playback view)".
QString displayLabel(NDIOutputSource source);

}  // namespace corvallet
