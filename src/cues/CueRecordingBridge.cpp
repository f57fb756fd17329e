/*
 * Turns start, stop, name and duration reports from four media servers into calls on the cue
 * manager. Apart from a resolved QLab name, a report has no effect unless a take is being
 * recorded. A Millumin, disguise or Pixera start ends the cue remembered as open for that server,
 * adds the new one through addMediaCue and then remembers its uid, in that order. QLab cues keep
 * the ids they arrive with and are not tracked here, so several can run at once.
 */
#include "cues/CueRecordingBridge.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/NumberText.h"
#include "model/RecordText.h"
#include "cues/CueLog.h"

#include <QByteArray>

#include <charconv>
#include <cmath>

namespace corvallet {

CueRecordingBridge::CueRecordingBridge(AppState* appState, CueManager* cueManager)
    : m_appState(appState), m_cueManager(cueManager)
{
}

std::optional<double> CueRecordingBridge::parseNumber(const QString& text)
{
    // Beyond double range: an overflow reads as infinite (and becomes 0 by
    // the clamp rule), an underflow as 0.
    return parseDouble(trimmedText(text));
}

double CueRecordingBridge::clampCueNumber(double value)
{
    // This test has to come first: std::clamp would hand a NaN back unchanged and turn an infinite
    // value into 1e9 or -1e9 instead of 0.
    if (!std::isfinite(value))
        return 0;
    return std::clamp(value, -1e9, 1e9);
}

bool CueRecordingBridge::recording() const
{
    // The QPointer reads null once the application state is destroyed, so a server event that
    // arrives after that counts as not recording.
    return m_appState && m_appState->isRecording();
}

double CueRecordingBridge::videoTime() const
{
    return m_appState ? m_appState->recordingTimestamp : 0;
}

QString CueRecordingBridge::currentTimecode() const
{
    return m_appState ? m_appState->timecodeClock().currentLTC() : QString();
}

void CueRecordingBridge::logLine(const QString& text) const
{
    cuelog::info(cuelog::kCueCategory, text + QStringLiteral(" +") + QString::number(videoTime(), 'f', 2) + QStringLiteral("s"));
}

void CueRecordingBridge::qlabCueStarted(const QString& id, const QString& number, const QString& name,
                                        const std::optional<QString>& instanceID,
                                        const std::optional<QString>& instanceLabel)
{
    // Nothing is logged either when no take is running.
    if (!recording())
        return;
    const QString numberText = trimmedText(number);
    const std::optional<double> parsed = parseNumber(numberText);
    // A QLab number may be plain text. "12.5" gives cue number 12.5 and no text, "A1" gives 0 and
    // keeps "A1" as the text, and an empty number gives 0 and no text.
    const double cueNumber = parsed ? clampCueNumber(*parsed) : 0;
    const std::optional<QString> text = !numberText.isEmpty() && !parsed ? std::optional<QString>(numberText) : std::nullopt;
    if (m_cueManager) {
        LXCue cue;
        cue.page = 1;
        cue.cueNumber = cueNumber;
        cue.label = singleLineLabel(name);
        m_cueManager->addCue({.cue = cue, .timecode = currentTimecode(), .source = CueSource::qlab, .uniqueID = id,
                              .videoTime = videoTime(), .cueNumberText = text, .qlabInstanceID = instanceID,
                              .qlabInstanceLabel = instanceLabel});
    }
    // Written even when there is no cue manager, and with the number and name as received rather
    // than trimmed.
    logLine(QStringLiteral("QLab") + (instanceLabel ? QStringLiteral(" ") + *instanceLabel : QString())
            + QStringLiteral(" START ") + number + QStringLiteral(" \"") + name + QStringLiteral("\" uid:") + id);
}

void CueRecordingBridge::qlabCueStopped(const QString& id)
{
    if (!recording() || !m_cueManager)
        return;
    // This is the id that qlabCueStarted passed as uniqueID, so the stop finds its cue without
    // state kept here.
    m_cueManager->endMediaCue(id, videoTime());
}

void CueRecordingBridge::qlabCueNameResolved(const QString& id, const QString& name, const QString& numberText)
{
    if (!m_cueManager)
        return;
    // The untrimmed text: a number with spaces around it is passed on and
    // trimmed by the cue manager.
    std::optional<QString> text;
    if (!numberText.isEmpty()) {
        double value = 0;
        const QByteArray bytes = numberText.toUtf8();
        const auto [ptr, ec] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
        // The parse must use up every byte: "12A" is passed on as text although 12 can be read
        // from its front, and so is "1e999", which is out of range for a double.
        const bool isNumber = ec == std::errc() && ptr == bytes.constData() + bytes.size();
        if (!isNumber)
            text = numberText;
    }
    m_cueManager->resolveMediaCueName(id, name, text);
}

void CueRecordingBridge::milluminColumnLaunched(int column, const QString& name)
{
    if (!recording())
        return;
    // Ended before the new cue is added. A column launched twice uses the same uid both times, so
    // ending it afterwards could hit the cue just added.
    if (m_openMilluminUID && m_cueManager)
        m_cueManager->endMediaCue(*m_openMilluminUID, videoTime());
    const QString trimmed = trimmedText(name);
    const QString label = trimmed.isEmpty() ? QStringLiteral("Column ") + QString::number(column) : trimmed;
    const std::optional<double> parsed = parseNumber(trimmed);
    // A name that is wholly a number wins over the column: column 4 named "7.5" becomes cue 7.5,
    // while column 4 named "Intro" becomes cue 4.
    const double cueNumber = clampCueNumber(parsed ? *parsed : double(column));
    const QString uid = QStringLiteral("millumin-col-") + QString::number(column);
    addMediaCue(cueNumber, label, CueSource::millumin, uid);
    m_openMilluminUID = uid;
    logLine(QStringLiteral("Millumin LAUNCH col ") + QString::number(column) + QStringLiteral(" \"") + label
            + QStringLiteral("\""));
}

void CueRecordingBridge::milluminColumnDuration(int column, double seconds)
{
    // Written as !(seconds > 0) so that NaN is turned away too; seconds <= 0 would let it through.
    if (!recording() || !(seconds > 0) || !m_cueManager)
        return;
    m_cueManager->setMediaCueDuration(QStringLiteral("millumin-col-") + QString::number(column), seconds);
}

void CueRecordingBridge::milluminColumnStopped(int column)
{
    if (!recording())
        return;
    const QString uid = QStringLiteral("millumin-col-") + QString::number(column);
    if (m_cueManager)
        m_cueManager->endMediaCue(uid, videoTime());
    // Only the open column is forgotten. If column 2 was launched after column 1, a late stop for
    // column 1 must leave column 2 remembered, or the next launch would not end it.
    if (m_openMilluminUID == uid)
        m_openMilluminUID.reset();
}

void CueRecordingBridge::disguiseSectionStarted(const QString& sectionName)
{
    if (!recording())
        return;
    // A section has no stop report here, so the start of the next one is what ends it.
    if (m_openDisguiseUID && m_cueManager)
        m_cueManager->endMediaCue(*m_openDisguiseUID, videoTime());
    const QString trimmed = trimmedText(sectionName);
    const QString name = trimmed.isEmpty() ? QStringLiteral("Section") : trimmed;
    const QString uid = QStringLiteral("disguise-section-") + name;
    addMediaCue(0, name, CueSource::disguise, uid);
    m_openDisguiseUID = uid;
    logLine(QStringLiteral("disguise SECTION \"") + name + QStringLiteral("\""));
}

void CueRecordingBridge::disguiseSectionDuration(const QString& name, double seconds)
{
    if (!recording() || !(seconds > 0) || !m_cueManager)
        return;
    m_cueManager->setMediaCueDuration(QStringLiteral("disguise-section-") + trimmedText(name), seconds);
}

void CueRecordingBridge::disguiseTransportChanged(const QString& playMode)
{
    if (!recording() || !m_cueManager)
        return;
    // A transport change has no length to track, so it is stored as a show event rather than a cue
    // and leaves the open section alone.
    ShowEvent event;
    event.id = QUuid::createUuid();
    event.videoTimestamp = videoTime();
    event.ltcTimecode = currentTimecode();
    event.wallClock = m_cueManager->now();
    event.source = QStringLiteral("disguise");
    event.title = QStringLiteral("Transport");
    event.detail = playMode;
    // This is a local copy of the list; the appended event takes effect only when the whole list
    // is set back.
    QList<ShowEvent> events = m_cueManager->liveShowEvents();
    events.append(event);
    m_cueManager->setLiveShowEvents(events);
}

void CueRecordingBridge::pixeraCueFired(std::optional<double> number, const QString& name)
{
    if (!recording())
        return;
    if (m_openPixeraUID && m_cueManager)
        m_cueManager->endMediaCue(*m_openPixeraUID, videoTime());
    const QString trimmed = trimmedText(name);
    QString label;
    QString uid;
    double cueNumber = 0;
    // With a number, the uid is built from the number as received and only the cue number is
    // clamped. Without one, the label serves as the key: "Blackout" gives the uid
    // "pixera-cue-Blackout" and cue number 0.
    if (number) {
        label = trimmed.isEmpty() ? QStringLiteral("Cue ") + formatG(*number) : trimmed;
        uid = QStringLiteral("pixera-cue-") + formatG(*number);
        cueNumber = clampCueNumber(*number);
    } else {
        label = trimmed.isEmpty() ? QStringLiteral("Cue") : trimmed;
        uid = QStringLiteral("pixera-cue-") + label;
    }
    addMediaCue(cueNumber, label, CueSource::pixera, uid);
    m_openPixeraUID = uid;
    logLine(QStringLiteral("Pixera CUE \"") + label + QStringLiteral("\""));
}

void CueRecordingBridge::pixeraStopped()
{
    // The stop names no cue, so it applies to the remembered one; a second stop in a row finds
    // none and does nothing.
    if (!recording() || !m_openPixeraUID)
        return;
    if (m_cueManager)
        m_cueManager->endMediaCue(*m_openPixeraUID, videoTime());
    m_openPixeraUID.reset();
}

void CueRecordingBridge::addMediaCue(double cueNumber, const QString& label, CueSource source, const QString& uid)
{
    // Without a manager nothing is added, but the callers still remember the uid and write their
    // log line.
    if (!m_cueManager)
        return;
    LXCue cue;
    cue.page = 1;
    cue.cueNumber = cueNumber;
    cue.label = singleLineLabel(label);
    m_cueManager->addCue({.cue = cue, .timecode = currentTimecode(), .source = source, .uniqueID = uid,
                          .videoTime = videoTime()});
}

}  // namespace corvallet
