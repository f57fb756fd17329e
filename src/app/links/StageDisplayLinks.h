#pragma once

#include "model/ShowPhase.h"
#include "video/NDISendManager.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace corvallet {

class AppState;
class CueManager;

// What the stage display server's crew pages do to the rest of the
// application: the show phase they set, the operator messages they send (kept
// with the take, and drawn on the NDI picture), and the page the full-screen
// live display on a second screen of this computer shows. Main thread.
class StageDisplayLinks {
public:
    // A phase set from the server becomes the manually set show phase; none
    // clears it.
    static void applyShowPhase(AppState& state, const std::optional<ShowPhase>& phase);

    // During a take: a general note by "Stage Display" against the standing
    // lighting cue, and a show event "Operator message" with the text in
    // typographic quotes. Outside a take the message is not kept. Answers the
    // note's id when one was added.
    static std::optional<QUuid> recordOperatorMessage(AppState& state, CueManager& cues, const QString& text);

    // "http://<host>:<port>/?pin=<pin>&kind=direct&display=<id>", the host
    // trimmed ("127.0.0.1" when empty), the PIN part left out when it is empty.
    static QString liveDisplayAddress(std::uint32_t displayID, std::uint16_t port, const QString& pin,
                                      const QString& host);
    // The page the live display window shows; none closes the window (server
    // off, no display chosen, or an address that is no URL).
    static std::optional<QUrl> liveDisplayURL(std::uint32_t displayID, bool enabled, std::uint16_t port,
                                              const QString& pin, const QString& host);

    // The message drawn on the NDI picture: none for an empty text, whatever
    // colour or flashing is given.
    static std::optional<NDISendManager::Message> ndiMessage(const QString& text, const QString& colorHex,
                                                             bool flashes);
};

}  // namespace corvallet
