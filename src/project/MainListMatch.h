#pragma once

#include "model/SeenLXTrack.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace corvallet {

// What a remote command's free text names among the remembered lighting
// tracks: one track, several (keys sorted ascending), or none.
struct MainListMatch {
    enum class Kind { found, ambiguous, notFound };

    Kind kind = Kind::notFound;
    QString key;          // found: the key as stored
    QStringList keys;     // ambiguous

    static MainListMatch found(QString key) { return {Kind::found, std::move(key), {}}; }
    static MainListMatch ambiguous(QStringList keys) { return {Kind::ambiguous, {}, std::move(keys)}; }
    static MainListMatch notFound() { return {}; }

    bool operator==(const MainListMatch&) const = default;
};

// Tries the text as a whole key ("eos:3"), then as a bare list or sequence
// number ("3" finds eos:3 and ma3:3), then as a track label or name; case is
// ignored throughout.
MainListMatch resolveMainListKey(QStringView text, const QList<SeenLXTrack>& tracks);

}  // namespace corvallet
