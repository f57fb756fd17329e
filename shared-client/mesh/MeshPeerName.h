#pragma once

#include <QString>

namespace CorvalletKit {

// The name a station joins the mesh under: the display name, "-" and four
// characters of a fresh UUID, so two stations of one operator stay apart.
namespace MeshPeerName {

// Peer names are limited in UTF-8 bytes, not characters.
constexpr int maxBytes = 63;

// `suffix` is the random part (four characters of a UUID).
QString make(const QString& displayName, const QString& suffix);
QString make(const QString& displayName);
// The longest start of `text` whose UTF-8 form fits in `bytes`, never
// splitting a character (a surrogate pair stays whole).
QString cutToBytes(const QString& text, int bytes);

}  // namespace MeshPeerName

}  // namespace CorvalletKit
