#pragma once

#include "model/SeenLXTrack.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// The value texts of the state feedback keys ("/corvallet/state/<key>"), so
// the wiring sends the same forms from its change handlers and from the
// one-second refresh. Numbers are written without the process locale.
namespace CompanionStateText {

// "1" / "0".
QString flag(bool on);

// "curtain_countdown": only before the show, with a known curtain, and less
// than an hour after it: "− 30:00" before, "+ 1:30" after, "h:mm:ss" from an
// hour on; otherwise empty.
QString curtainCountdown(bool preshow, std::optional<double> secondsUntilCurtain);

// "disk_free": gigabytes (bytes / 1e9) with one decimal; nothing when the
// free space could not be read.
std::optional<QString> diskFree(std::optional<qint64> bytes);

// "timecode": the first 8 characters, "--:--:--" without a valid timecode.
QString timecode(const std::optional<QString>& text);
// "fps": two decimals.
QString fps(double rate);
// "time_since_cue": whole seconds, empty when there was no cue.
QString timeSinceCue(std::optional<double> seconds);

// "lx_lists": a compact JSON array (keys sorted, "/" written "\/") of at
// most the first 24 tracks, each {"k": key, "l": label, "n": name}.
QString lxLists(const QList<SeenLXTrack>& tracks);
// "main_list": the main track's key, "auto" when none is chosen.
// "main_list_name": its label and name, "Auto" when none is chosen or it is
// not among the first 24 tracks.
QString mainList(const std::optional<QString>& key);
QString mainListName(const std::optional<QString>& key, const QList<SeenLXTrack>& tracks);

}  // namespace CompanionStateText

}  // namespace corvallet
