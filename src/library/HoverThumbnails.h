#pragma once

#include <QString>

namespace corvallet {

class UserDefaults;

// The whole-second bucket a hover time falls into: the whole seconds of a
// positive finite time (12.9 gives 12), 0 for anything else.
int hoverBucket(double seconds);

// The user default that turns hover thumbnails on or off.
inline QString hoverThumbnailsKey() { return QStringLiteral("playback.hoverThumbnails"); }
// Read at each call: a stored Boolean, else on (absent or any other kind).
bool hoverThumbnailsEnabled(const UserDefaults& defaults);

}  // namespace corvallet
