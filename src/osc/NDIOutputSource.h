#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace corvallet {

// What the NDI output sends: the stage-display picture (camera plus overlay)
// or a mirror of the live or playback view.
enum class NDIOutputSource { corvalletLive, guiMirror };

QString caseName(NDIOutputSource source);  // "corvalletLive", "guiMirror"
// Lower-cases first: "corvalletlive", "live", "show", "0" and "guimirror",
// "gui", "mirror", "1"; nothing for any other text.
std::optional<NDIOutputSource> ndiOutputSourceFromText(QStringView text);

}  // namespace corvallet
