/*
 * Turns what the crew pages send into show state, take notes and show events, and builds the page
 * address and the NDI message for the displays. The functions keep nothing between calls: the take
 * and its clocks are read from the state at the moment of the call. liveDisplayURL checks the text
 * that liveDisplayAddress puts together and answers none when it cannot be used.
 */
#include "app/links/StageDisplayLinks.h"

#include "app/live/LiveShowEvents.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "cues/LiveTakeNotes.h"
#include "ui/live/LiveNotes.h"

#include <QDateTime>

namespace corvallet {

void StageDisplayLinks::applyShowPhase(AppState& state, const std::optional<ShowPhase>& phase)
{
    state.setOscManualShowPhase(phase);
}

std::optional<QUuid> StageDisplayLinks::recordOperatorMessage(AppState& state, CueManager& cues, const QString& text)
{
    if (!state.isRecording())
        return std::nullopt;
    LiveTakeNotes::Stamp stamp;
    stamp.takeTime = state.recordingTimestamp;
    stamp.timecode = state.timecodeClock().currentLTC();
    // Timed as a note from the sheet: the take's time and the clock, the
    // timecode beside them.
    const QDateTime now = QDateTime::currentDateTime();
    // One clock reading serves both fields, so they cannot drift apart: local time goes into the
    // locked time, the same instant in UTC into the stamp.
    stamp.lockedTime = LiveNotes::lockedTimeAt(state, now);
    stamp.now = now.toUTC();
    const NoteEvent note = LiveTakeNotes::makeNote(text, NoteCategory::general, QStringLiteral("Stage Display"), stamp,
                                                   cues.liveCues());
    LiveTakeNotes::addToLiveTake(cues, note);
    stampLiveShowEvent(state, cues, QStringLiteral("Stage Display"), QStringLiteral("Operator message"),
                       QStringLiteral("\u201C") + text + QStringLiteral("\u201D"));
    return note.id;
}

QString StageDisplayLinks::liveDisplayAddress(std::uint32_t displayID, std::uint16_t port, const QString& pin,
                                              const QString& host)
{
    QString address = host.trimmed();
    // A host of spaces only is empty after trimming and also falls back to this computer.
    if (address.isEmpty())
        address = QStringLiteral("127.0.0.1");
    // Every reserved character of the PIN is encoded, so a PIN holding "&",
    // "=" or "#" cannot add to or cut the query.
    QString query = QStringLiteral("?");
    if (!pin.isEmpty())
        query += QStringLiteral("pin=") + QString::fromLatin1(QUrl::toPercentEncoding(pin)) + QLatin1Char('&');
    query += QStringLiteral("kind=direct&display=") + QString::number(displayID);
    return QStringLiteral("http://") + address + QLatin1Char(':') + QString::number(port) + QLatin1Char('/') + query;
}

std::optional<QUrl> StageDisplayLinks::liveDisplayURL(std::uint32_t displayID, bool enabled, std::uint16_t port,
                                                      const QString& pin, const QString& host)
{
    if (!enabled || displayID == 0)
        return std::nullopt;
    // Strict mode refuses a malformed address where the tolerant one would try to mend it; a host
    // with a space inside ends as none.
    const QUrl url(liveDisplayAddress(displayID, port, pin, host), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<NDISendManager::Message> StageDisplayLinks::ndiMessage(const QString& text, const QString& colorHex,
                                                                     bool flashes)
{
    if (text.isEmpty())
        return std::nullopt;
    return NDISendManager::Message{text, colorHex, flashes};
}

}  // namespace corvallet
