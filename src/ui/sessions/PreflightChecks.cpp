/*
 * Turns one PreflightInputs snapshot into the titled sections of rows shown before a take. Each
 * check function reads the snapshot, builds its rows through the Line factories and returns them;
 * sections() calls them in display order. Nothing is stored between calls, and ages are measured
 * against the snapshot's own now, so rows built from one snapshot agree with each other. Some
 * facts feed two places: the latest console cue time, for example, drives both the cue input row
 * and the notice shown when no cue was recorded.
 */
#include "ui/sessions/PreflightChecks.h"

#include "diagnostics/ConnectivityPips.h"
#include "foundation/DateByteText.h"
#include "overlays/TimecodeSourcePill.h"
#include "timecode/TimeshiftBudget.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace corvallet::preflight {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

// The word brings its own leading space and is given in the singular: 1 with " viewer" gives "1
// viewer", while 0 and 2 give "0 viewers" and "2 viewers".
QString plural(qint64 count, const QString& word)
{
    return QString::number(count) + word + (count == 1 ? QString() : QStringLiteral("s"));
}

bool isBlackmagicName(const std::optional<QString>& name)
{
    return name && CaptureDriverCheck::isCaptureCardName(*name);
}

}  // namespace

// Bytes 0 to 3 are cast straight to the enum, so the order of its values matters here. A larger
// byte, such as 7, becomes failure, so that an unknown status shows up as a problem and not as a
// pass.
CheckStatus checkStatusFromByte(std::uint8_t value)
{
    return value > 3 ? CheckStatus::failure : static_cast<CheckStatus>(value);
}

// Leaves kind at the default of Line, unlike the three factories below, which set it. The strings
// are taken by value and moved in, so a caller's temporary is not copied again.
Line Line::check(CheckStatus status, QString symbol, QString title, QString value, std::optional<QString> detail)
{
    Line line;
    line.status = status;
    line.symbol = std::move(symbol);
    line.title = std::move(title);
    line.value = std::move(value);
    line.detail = std::move(detail);
    return line;
}

// A notice carries its text in value and leaves the title, symbol and detail as they are by
// default; advice does the same under its own kind.
Line Line::notice(QString text)
{
    Line line;
    line.kind = Kind::notice;
    line.value = std::move(text);
    return line;
}

Line Line::advice(QString text)
{
    Line line;
    line.kind = Kind::advice;
    line.value = std::move(text);
    return line;
}

Line Line::lastSeen(QString text)
{
    Line line;
    line.kind = Kind::lastSeen;
    line.title = QStringLiteral("Last seen");
    line.value = std::move(text);
    return line;
}

// Gives the age in its largest fitting unit, cut down and not rounded: 59.9 s is "59s ago", 3599 s
// is "59m ago", 7199 s is "1h ago". Hours are the largest unit, so two days read "48h ago". A
// missing or invalid date gives a dash.
QString agoText(const std::optional<QDateTime>& date, const QDateTime& now)
{
    if (!date || !date->isValid())
        return QStringLiteral("\u2014");
    const double s = static_cast<double>(date->msecsTo(now)) / 1000.0;
    // A date later than now gives a negative age and also lands here, so a small clock difference
    // reads "just now" and not a negative number.
    if (s < 1)
        return QStringLiteral("just now");
    if (s < 60)
        return QString::number(static_cast<qint64>(s)) + QStringLiteral("s ago");
    if (s < 3600)
        return QString::number(static_cast<qint64>(s / 60)) + QStringLiteral("m ago");
    return QString::number(static_cast<qint64>(s / 3600)) + QStringLiteral("h ago");
}

QString lastHeardText(const std::optional<QDateTime>& date, const QDateTime& now)
{
    if (!date || !date->isValid())
        return QStringLiteral("not heard yet");
    return QStringLiteral("last heard ") + agoText(date, now);
}

std::optional<QString> resolutionText(const std::optional<QSize>& size)
{
    // A size with a side below 1 counts as unknown. The result is then nullopt and not an empty
    // string, so joinedDetail drops it together with its separator.
    if (!size || size->width() < 1 || size->height() < 1)
        return std::nullopt;
    return QString::number(size->width()) + QStringLiteral("\u00D7") + QString::number(size->height());
}

QString joinedDetail(const std::optional<QString>& first, const std::optional<QString>& second)
{
    QStringList parts;
    if (first)
        parts.append(*first);
    if (second)
        parts.append(*second);
    return parts.join(kDot);
}

// ---- Video ----

Lines videoChecks(const PreflightInputs& in)
{
    Lines lines;
    if (in.videoSourceMode == VideoSourceMode::ndi) {
        const QString value = in.ndiSourceName.value_or(QStringLiteral("None selected"));
        if (in.ndiConnected)
            lines.append(Line::check(CheckStatus::pass, QStringLiteral("dot.radiowaves.left.and.right"),
                                     QStringLiteral("NDI source"), value,
                                     joinedDetail(resolutionText(in.ndiFrameSize), QStringLiteral("Receiving"))));
        else
            lines.append(Line::check(CheckStatus::failure, QStringLiteral("dot.radiowaves.left.and.right"),
                                     QStringLiteral("NDI source"), value, QStringLiteral("No signal")));
    } else {
        // A missing rate is treated as 0, so "unknown" and "no frames" take the same path below.
        const double fps = in.cameraFPS.value_or(0);
        const QString rate = fps > 0 ? QString::asprintf("%.0f fps", fps) : QStringLiteral("No frames");
        CheckStatus status = CheckStatus::inactive;
        // While the camera runs, 0 fps is a failure, 9 fps a warning and 10 fps a pass. A stopped
        // camera stays inactive whatever rate is still in the snapshot, and its detail reads
        // "Stopped".
        if (in.cameraRunning)
            status = fps <= 0 ? CheckStatus::failure : fps < 10 ? CheckStatus::warning : CheckStatus::pass;
        const QString detail = in.cameraRunning
                                   ? joinedDetail(resolutionText(in.cameraSourceSize), rate)
                                   : QStringLiteral("Stopped");
        lines.append(Line::check(status, QStringLiteral("video"), QStringLiteral("Camera"),
                                 in.cameraName.value_or(QStringLiteral("None selected")), detail));
        // The same range as the warning above: frames arrive, but fewer than 10 a second. A drop
        // reason decides the advice, since frames lost on this computer call for a lower
        // resolution, while a slow source has to be changed at the source.
        if (in.cameraRunning && fps > 0 && fps < 10) {
            const QString why =
                in.lastDropReason
                    ? QStringLiteral("Frames are being dropped here (") + *in.lastDropReason +
                          QStringLiteral("). Try a lower capture resolution.")
                    : QStringLiteral("The source is sending this slowly, check its own output settings. Nothing is "
                                     "being dropped here.");
            lines.append(Line::check(CheckStatus::warning, QStringLiteral("exclamationmark.triangle"),
                                     QStringLiteral("Frame rate"),
                                     QString::asprintf("Only %.0f fps reaching Corvallet", fps), why));
        }
        // The camera is open yet delivers nothing, which on a capture card can mean the wrong
        // input connector is chosen. Other cameras have no such setting, hence the test on the
        // name.
        if (in.cameraRunning && fps <= 0 && isBlackmagicName(in.cameraName))
            lines.append(Line::advice(QStringLiteral(
                "Device is connected but no signal is locked. Open Blackmagic Desktop Video Setup on this computer, "
                "click the device, and set Input Connection to match your cable (HDMI vs SDI).")));
    }
    // Outside both branches, so driver trouble is reported in NDI mode too: the card may still be
    // carrying audio.
    lines.append(captureDriverChecks(in));
    return lines;
}

// Looks for a sign that a capture card matters to this setup, so that captureDriverChecks stays
// quiet where none is used. Device names in the driver status settle it at once; after that the
// camera, the program audio device, the track device UIDs and the input device names are matched
// in turn.
bool usesCaptureCard(const PreflightInputs& in)
{
    if (!in.driverStatus.videoDeviceNames.isEmpty() || !in.driverStatus.audioDeviceNames.isEmpty())
        return true;
    if (isBlackmagicName(in.cameraName) || CaptureDriverCheck::isCaptureCardName(in.programAudioDeviceName))
        return true;
    for (const QString& uid : in.trackDeviceUIDs)
        if (CaptureDriverCheck::isCaptureCardName(uid))
            return true;
    for (const QString& name : in.inputDeviceNames)
        if (CaptureDriverCheck::isCaptureCardName(name))
            return true;
    return false;
}

Lines captureDriverChecks(const PreflightInputs& in)
{
    // Both conditions are needed: a driver problem, and a setup that uses a card. Otherwise the
    // empty list adds no row to the video section.
    const CaptureDriverCheck::Problem problem = CaptureDriverCheck::problem(in.driverStatus);
    if (problem == CaptureDriverCheck::Problem::none || !usesCaptureCard(in))
        return {};
    return {Line::check(CheckStatus::failure, QStringLiteral("exclamationmark.triangle"),
                        CaptureDriverCheck::warningTitle(problem), QStringLiteral("Driver installed, device not available")),
            Line::advice(CaptureDriverCheck::warningHint(problem))};
}

// ---- Timecode and audio ----

QString timecodeDetail(const PreflightInputs& in)
{
    // A measured rate wins over the status text, whatever the lock state: 29.97 shows as "29.97
    // fps". A missing rate or 0 falls back to the words for the status.
    if (in.detectedFps && *in.detectedFps > 0)
        return QString::asprintf("%.2f fps", *in.detectedFps);
    return ltcStatusText(in.ltcStatus);
}

QString lastSeenText(const PreflightInputs& in)
{
    // Builds source, timecode, rate and day in one line, leaving out the rate or the date when it
    // is missing. The rate is rounded to a whole number here, so 29.97 reads "30fps", while
    // timecodeDetail keeps two decimals.
    QString text = TimecodeSourcePill::label(in.timecodeSource) + kDot + in.lastGoodTimecode;
    if (in.lastGoodFps)
        text += QString::asprintf(" \u00B7 %.0ffps", *in.lastGoodFps);
    if (in.lastTimecodeAt)
        text += kDot + relativeNamedDateText(in.now, *in.lastTimecodeAt);
    return text;
}

Lines timecodeChecks(const PreflightInputs& in)
{
    // Any status other than locked or weakSignal is a failure, so a status added to the enum later
    // would show as one until it is given a case here.
    const CheckStatus status = in.ltcStatus == LTCStatus::locked       ? CheckStatus::pass
                               : in.ltcStatus == LTCStatus::weakSignal ? CheckStatus::warning
                                                                       : CheckStatus::failure;
    Lines lines{Line::check(status, QStringLiteral("timer"),
                            QStringLiteral("Timecode (") + TimecodeSourcePill::label(in.timecodeSource) + QStringLiteral(")"),
                            in.currentLTC, timecodeDetail(in))};
    // While locked, the current timecode in the row above is enough. Without a lock, the last good
    // one shows what was arriving and when, provided some was received.
    if (in.ltcStatus != LTCStatus::locked && in.lastTimecodeAt)
        lines.append(Line::lastSeen(lastSeenText(in)));
    return lines;
}

// The order of the tests sets what is reported: disabled comes before muted, and muted before the
// level. A disabled track is inactive even when it is also muted, while an enabled but muted one
// warns, since it looks ready and would be silent.
Line audioTrackRow(const PreflightInputs& in, int position, const AudioTrackFacts& track)
{
    const QString symbol = QStringLiteral("waveform");
    if (!track.isEnabled)
        return Line::check(CheckStatus::inactive, symbol, track.name,
                           track.isMuted ? QStringLiteral("Muted") : QStringLiteral("Disabled"));
    if (track.isMuted)
        return Line::check(CheckStatus::warning, symbol, track.name, QStringLiteral("Muted"));
    // Levels and last-signal times are lists apart from the tracks and may be shorter, so the
    // position is checked against each. A track without a level counts as 0, which reads as silent
    // unless signalFloor is negative.
    const float level = position >= 0 && position < in.trackLevels.size() ? in.trackLevels[position] : 0.0f;
    // The level must exceed the floor; one exactly equal to it is still silent. The LTC input
    // below uses the same comparison.
    if (level > signalFloor)
        return Line::check(CheckStatus::pass, symbol, track.name, QStringLiteral("Signal"));
    const std::optional<QDateTime> heard =
        position >= 0 && position < in.trackLastSignalAt.size() ? in.trackLastSignalAt[position] : std::nullopt;
    return Line::check(CheckStatus::warning, symbol, track.name, QStringLiteral("Silent"), lastHeardText(heard, in.now));
}

Lines audioChecks(const PreflightInputs& in)
{
    Lines lines;
    if (in.tracks.isEmpty())
        lines.append(Line::notice(QStringLiteral("No audio tracks configured")));
    // The index is passed along because it is the key into the level and last-signal lists;
    // skipping or reordering tracks here would pair them with another track's signal.
    for (int i = 0; i < in.tracks.size(); ++i)
        lines.append(audioTrackRow(in, i, in.tracks[i]));
    // A known input problem comes before the level, so a leftover level in the snapshot cannot
    // turn a broken input into a pass.
    if (in.ltcInputProblem)
        lines.append(Line::check(CheckStatus::failure, QStringLiteral("waveform.path"), QStringLiteral("LTC input"),
                                 *in.ltcInputProblem, lastHeardText(in.ltcLastSignalAt, in.now)));
    else if (in.ltcSignalLevel > signalFloor)
        lines.append(Line::check(CheckStatus::pass, QStringLiteral("waveform.path"), QStringLiteral("LTC input"),
                                 QStringLiteral("Signal")));
    else
        lines.append(Line::check(CheckStatus::warning, QStringLiteral("waveform.path"), QStringLiteral("LTC input"),
                                 QStringLiteral("Silent"), lastHeardText(in.ltcLastSignalAt, in.now)));
    return lines;
}

// ---- Cue inputs ----

CheckStatus inputStatus(bool listening, const std::optional<QDateTime>& last, const QDateTime& now)
{
    if (!listening)
        return CheckStatus::inactive;
    // 300'000 ms is five minutes: a cue 299 s old passes, one exactly 300 s old warns. A time
    // slightly ahead of now gives a negative span and passes.
    if (last && last->isValid() && last->msecsTo(now) < 300'000)
        return CheckStatus::pass;
    return CheckStatus::warning;
}

std::optional<QDateTime> latestConsoleCueTime(const PreflightInputs& in)
{
    // Two times are compared only when both are there; otherwise the one present is returned, or
    // nullopt when neither is.
    if (in.lastLXCueTime && in.lastEosCueTime)
        return std::max(*in.lastLXCueTime, *in.lastEosCueTime);
    return in.lastLXCueTime ? in.lastLXCueTime : in.lastEosCueTime;
}

Lines cueInputChecks(const PreflightInputs& in)
{
    Lines lines;
    const std::optional<QDateTime> console = latestConsoleCueTime(in);
    // Until a console has been detected the title names both kinds. After that, anything other
    // than eos is titled GrandMA3.
    const QString consoleTitle = !in.detectedConsole                        ? QStringLiteral("MA3 / ETC Eos")
                                 : *in.detectedConsole == ConsoleType::eos ? QStringLiteral("ETC Eos")
                                                                           : QStringLiteral("GrandMA3");
    lines.append(Line::check(inputStatus(in.cueInputListening, console, in.now), QStringLiteral("lightbulb"), consoleTitle,
                             in.cueInputListening ? QStringLiteral("Listening") : QStringLiteral("Not listening"),
                             console ? std::optional<QString>(QStringLiteral("last cue ") + agoText(console, in.now))
                                     : std::nullopt));
    // Cues and commands the system dropped before this process read them.
    if (in.cueInputDropped > 0 || in.remoteControlDropped > 0) {
        QStringList lost;
        if (in.cueInputDropped > 0)
            lost.append(QStringLiteral("%1 cue datagram(s)").arg(in.cueInputDropped));
        if (in.remoteControlDropped > 0)
            lost.append(QStringLiteral("%1 remote-control datagram(s)").arg(in.remoteControlDropped));
        lines.append(Line::check(CheckStatus::warning, QStringLiteral("exclamationmark.triangle"),
                                 QStringLiteral("Dropped by the system"), lost.join(QStringLiteral(", ")),
                                 QStringLiteral("since launch: the port's receive queue was full while this computer "
                                                "was too busy; see the log for when. The system's limit for a "
                                                "program's receive queue may be too small: raise it with "
                                                "\"sudo sysctl -w net.core.rmem_max=4194304\" (keep it with that "
                                                "line, without \"sudo sysctl -w\", in a file in /etc/sysctl.d/), "
                                                "then turn the input off and on again")));
    }
    // This row is present even when MIDI is off, unlike QLab and DMX below, which are left out
    // unless enabled.
    lines.append(Line::check(
        inputStatus(in.midiListening, in.midiLastCueTime, in.now), QStringLiteral("pianokeys"),
        QStringLiteral("MIDI / MSC (MA2)"), in.midiListening ? QStringLiteral("Listening") : QStringLiteral("Off"),
        in.midiLastCueTime ? std::optional<QString>(QStringLiteral("last cue ") + agoText(in.midiLastCueTime, in.now))
                           : std::nullopt));
    if (in.qlabEnabled) {
        // When connected, the workspace name is the value, with "Connected" standing in while that
        // name is empty.
        const QString value = !in.qlabConnected                  ? QStringLiteral("Not connected")
                              : in.qlabWorkspaceName.isEmpty() ? QStringLiteral("Connected")
                                                                : in.qlabWorkspaceName;
        lines.append(Line::check(
            in.qlabConnected ? CheckStatus::pass : CheckStatus::warning, QStringLiteral("play.rectangle"),
            QStringLiteral("QLab"), value,
            in.qlabLastActivityAt ? std::optional<QString>(QStringLiteral("active ") + agoText(in.qlabLastActivityAt, in.now))
                                  : std::nullopt));
    }
    // Only a listening input that has received a packet passes. The age of that packet appears in
    // the detail but does not change the status, so an old packet still passes.
    if (in.dmxEnabled) {
        QString value;
        CheckStatus status = CheckStatus::warning;
        if (!in.dmxListening) {
            value = QStringLiteral("Not listening");
        } else if (!in.dmxLastPacketAt) {
            value = QStringLiteral("No data on universe ") + QString::number(in.dmxUniverse);
        } else {
            value = QStringLiteral("Level ") + QString::number(in.dmxLastLevel);
            status = CheckStatus::pass;
        }
        // Depends on the packet alone and not on listening, so an input that has stopped can read
        // "Not listening" with "data 5m ago".
        const QString detail = in.dmxLastPacketAt ? QStringLiteral("data ") + agoText(in.dmxLastPacketAt, in.now)
                                                  : QStringLiteral("the desk isn't reaching this computer");
        lines.append(Line::check(status, QStringLiteral("record.circle"), QStringLiteral("DMX record trigger"), value, detail));
    }
    return lines;
}

// Newest first. The sort is stable, so cues with equal times keep the order they came in and rows
// do not swap places between refreshes of the same data.
void sortLatestCues(QList<LatestCue>& cues)
{
    std::stable_sort(cues.begin(), cues.end(), [](const LatestCue& a, const LatestCue& b) { return a.time > b.time; });
}

// Reduces the cues to the latest of each source in one pass, then sorts those by time. The input
// need not be in time order, because the times are compared and not the positions.
QList<LatestCue> latestCues(const QList<CueEvent>& cues)
{
    // One slot per source, in the order the sources were first met.
    QHash<CueSource, qsizetype> slotOf;
    // Holds pointers into the caller's list to avoid copying each candidate event. They are valid
    // because that list is const and outlives the call; the strings and times are copied out
    // before returning.
    QList<const CueEvent*> kept;
    for (const CueEvent& cue : cues) {
        const auto found = slotOf.constFind(cue.source);
        if (found == slotOf.cend()) {
            slotOf.insert(cue.source, kept.size());
            kept.append(&cue);
        } else if (cue.wallClockTime > kept[*found]->wallClockTime) {
            kept[*found] = &cue;
        }
    }
    QList<LatestCue> out;
    out.reserve(kept.size());
    for (const CueEvent* cue : kept) {
        // The dash and label are added only when there is a label left after cleaning; otherwise
        // the title stands alone and no dash dangles at its end.
        const QString clean = cue->cleanLabel();
        out.append({cue->source, clean.isEmpty() ? cue->displayTitle() : cue->displayTitle() + QStringLiteral(" \u2013 ") + clean,
                    cue->wallClockTime});
    }
    sortLatestCues(out);
    return out;
}

Line latestCueRow(const LatestCue& cue, const QDateTime& now)
{
    return Line::check(CheckStatus::pass, QStringLiteral("number"), displayName(cue.source), cue.label,
                       agoText(cue.time, now));
}

Lines lastCueChecks(const PreflightInputs& in)
{
    const QList<LatestCue> latest = latestCues(in.cues);
    if (latest.isEmpty()) {
        // A console heard but nothing recorded: say both, so the row agrees
        // with the cue inputs' "last cue" above it.
        std::optional<QDateTime> heard = latestConsoleCueTime(in);
        // Brings MIDI into the console time, so the notice names the latest cue heard over either
        // path. MIDI is taken when no console time exists or when it is strictly later.
        if (in.midiLastCueTime && (!heard || *in.midiLastCueTime > *heard))
            heard = in.midiLastCueTime;
        // Four wordings in all: heard or not heard, each for a running take and for no take.
        // Outside a take the text tells the operator to start one, since cues are recorded only
        // then.
        if (heard)
            return {Line::notice(in.isRecording
                                     ? QStringLiteral("No cues recorded yet this take, last cue heard ") + agoText(heard, in.now)
                                     : QStringLiteral("Last cue heard ") + agoText(heard, in.now)
                                           + QStringLiteral(", none recorded: start a take to capture cues"))};
        return {Line::notice(in.isRecording ? QStringLiteral("No cues received yet this take")
                                            : QStringLiteral("No cues recorded, start a take to capture cues"))};
    }
    Lines lines;
    for (const LatestCue& cue : latest)
        lines.append(latestCueRow(cue, in.now));
    return lines;
}

// ---- Local servers, settings, disk ----

namespace {

// A server that is not listening because its address is not this
// computer's says which address, and where to choose another.
std::optional<QString> absentAddressDetail(bool listening, const QString& address)
{
    // A listening server needs no explanation, and an empty address means there is none to name.
    // Both give nullopt, which leaves the row without a detail.
    if (listening || address.isEmpty())
        return std::nullopt;
    return address + QStringLiteral(" is not an address of this computer: choose a network interface in Settings");
}

}  // namespace

// Each server has a row only when enabled. One that is enabled but not running warns and does not
// fail.
Lines lanServerChecks(const PreflightInputs& in)
{
    Lines lines;
    if (in.stageDisplayEnabled)
        lines.append(Line::check(in.stageDisplayListening ? CheckStatus::pass : CheckStatus::warning,
                                 QStringLiteral("sparkles.tv"), QStringLiteral("Stage Display"),
                                 in.stageDisplayListening ? plural(in.stageDisplayClients, QStringLiteral(" viewer"))
                                                          : QStringLiteral("Not running"),
                                 absentAddressDetail(in.stageDisplayListening, in.stageDisplayAbsentAddress)));
    if (in.notesServerEnabled)
        lines.append(Line::check(in.notesServerListening ? CheckStatus::pass : CheckStatus::warning,
                                 QStringLiteral("note.text"), QStringLiteral("Live Notes"),
                                 in.notesServerListening ? plural(in.notesServerClients, QStringLiteral(" device"))
                                                         : QStringLiteral("Not running"),
                                 absentAddressDetail(in.notesServerListening, in.notesServerAbsentAddress)));
    if (in.companionEnabled)
        lines.append(Line::check(
            in.companionConnected ? CheckStatus::pass : CheckStatus::warning, QStringLiteral("square.grid.3x3"),
            QStringLiteral("Companion"), in.companionConnected ? QStringLiteral("Connected") : QStringLiteral("Not connected"),
            in.companionLastActivityAt
                ? std::optional<QString>(QStringLiteral("active ") + agoText(in.companionLastActivityAt, in.now))
                : std::nullopt));
    // Reached with no rows only when all three are disabled; the notice keeps the section from
    // appearing empty.
    if (lines.isEmpty())
        lines.append(Line::notice(QStringLiteral("No LAN servers enabled")));
    return lines;
}

Lines settingsChecks(const PreflightInputs& in)
{
    Lines lines;
    const QString zoomSymbol = QStringLiteral("plus.magnifyingglass");
    // The small margin above 1 keeps a zoom that is off by rounding, such as 1.00005, counted as
    // the whole frame.
    if (in.videoZoom > 1.0001)
        lines.append(Line::check(CheckStatus::warning, zoomSymbol, QStringLiteral("Zoom"),
                                 QString::asprintf("%.2f\u00D7 crop", in.videoZoom),
                                 QStringLiteral("Recording a crop, not the whole frame, deliberate?")));
    else
        lines.append(Line::check(CheckStatus::pass, zoomSymbol, QStringLiteral("Zoom"), QStringLiteral("Whole frame")));

    if (!in.portCollisions.isEmpty() || !in.portsHeldElsewhere.isEmpty()) {
        // The union lists a port once even when it is in both sets: 8000 and 9000 with 9000 and
        // 9100 give three ports. QSet has no fixed order, so they are copied to a list and sorted
        // to keep the text steady between refreshes.
        QSet<std::uint16_t> conflicting = in.portCollisions;
        conflicting.unite(in.portsHeldElsewhere);
        QList<std::uint16_t> ports(conflicting.cbegin(), conflicting.cend());
        std::sort(ports.begin(), ports.end());
        QStringList texts;
        for (std::uint16_t port : ports)
            texts.append(QString::number(port));
        // The sets are looked at separately again to name the cause. Both cannot be empty here, so
        // the last branch means both kinds of conflict are present.
        QString detail;
        if (in.portsHeldElsewhere.isEmpty())
            detail = QStringLiteral("Two services share a port, fix in Settings \u2192 Network");
        else if (in.portCollisions.isEmpty())
            detail = QStringLiteral("Another program holds it, fix in Settings \u2192 Network");
        else
            detail = QStringLiteral("Two services share a port and another program holds one, fix in Settings \u2192 Network");
        lines.append(Line::check(CheckStatus::failure, QStringLiteral("network"), QStringLiteral("Ports"),
                                 texts.join(QStringLiteral(", ")), detail));
    } else {
        lines.append(Line::check(CheckStatus::pass, QStringLiteral("network"), QStringLiteral("Ports"),
                                 QStringLiteral("No conflicts")));
    }

    // With fewer than two lists there is no choice to make, so no row appears.
    if (in.seenLXTrackCount >= 2) {
        const QString n = QString::number(in.seenLXTrackCount);
        // An empty key counts as no nomination, the same as a missing one. When a key is set but
        // its label is empty, the key itself is shown.
        if (in.mainLXTrackKey && !in.mainLXTrackKey->isEmpty())
            lines.append(Line::check(CheckStatus::pass, QStringLiteral("list.number"), QStringLiteral("Main cue list"),
                                     in.mainLXTrackLabel.isEmpty() ? *in.mainLXTrackKey : in.mainLXTrackLabel,
                                     n + QStringLiteral(" lists received")));
        else
            lines.append(Line::check(CheckStatus::warning, QStringLiteral("list.number"), QStringLiteral("Main cue list"),
                                     QStringLiteral("Not nominated"),
                                     n + QStringLiteral(" lists received, busiest wins. Project Settings \u2192 Consoles")));
    }

    if (in.secondaryCueWidgetsWithoutList > 0)
        lines.append(Line::check(CheckStatus::warning, QStringLiteral("light.beacon.max"),
                                 QStringLiteral("Secondary cue widgets"),
                                 QString::number(in.secondaryCueWidgetsWithoutList) + QStringLiteral(" with no cue list chosen"),
                                 QStringLiteral("They'll show nothing, pick a list in Settings \u2192 Layouts")));
    return lines;
}

// State 1 is a folder that cannot be written to and state 2 one that is not there. Otherwise the
// detail is the parent path, which tells apart folders of the same name.
QString destinationDetail(int folderState, const QString& parentPath)
{
    if (folderState == 1)
        return QStringLiteral("Can't be written to, check permissions");
    if (folderState == 2)
        return QStringLiteral("Not there, if it's on a drive or share, reconnect it");
    return parentPath;
}

// The recording folder's rows, once it was read.
static void recordingFolderChecks(const PreflightInputs& in, Lines& lines)
{
    lines.append(Line::check(in.recordingFolderState == 0 ? CheckStatus::pass : CheckStatus::failure,
                             QStringLiteral("folder"), QStringLiteral("Destination"), in.recordingFolderName,
                             destinationDetail(in.recordingFolderState, in.recordingFolderParent)));

    const QString freeSymbol = QStringLiteral("internaldrive");
    const std::int64_t free = in.recordingFolderFreeBytes;
    // Tested before the byte count, so that a figure in the snapshot is not shown for a folder
    // that is missing.
    if (in.recordingFolderState == 2) {
        lines.append(Line::check(CheckStatus::inactive, freeSymbol, QStringLiteral("Free space"), QStringLiteral("\u2014"),
                                 QStringLiteral("Unknown until the destination is back")));
    } else if (free < 1) {
        // Less than one byte is taken as not known, so it reads "Unknown" and inactive and raises
        // no low-space warning.
        lines.append(Line::check(CheckStatus::inactive, freeSymbol, QStringLiteral("Free space"), QStringLiteral("Unknown")));
    } else {
        // Without a positive rate the time is 0, which avoids the division and makes the row warn.
        const double seconds = in.recordingBytesPerSecond > 0 ? static_cast<double>(free) / in.recordingBytesPerSecond : 0;
        // Either limit is enough to warn: under two hours of recording, or under 5 GB. 36 GB at 5
        // MB/s is exactly 7200 s and passes; 4 GB at 0.1 MB/s would last 40,000 s but still warns
        // for its size.
        const bool low = seconds < 7200 || free < 5'000'000'000LL;
        lines.append(Line::check(low ? CheckStatus::warning : CheckStatus::pass, freeSymbol, QStringLiteral("Free space"),
                                 fileByteCountText(free), QStringLiteral("~") + recordingTimeText(seconds)));
    }
}

// Losses already suffered come first, then the recording folder, then the time-shift space. The
// last does not depend on the folder having been read.
Lines diskChecks(const PreflightInputs& in)
{
    Lines lines;
    if (in.pictureLostSeconds > 0)
        lines.append(Line::check(CheckStatus::failure, QStringLiteral("exclamationmark.triangle"),
                                 in.pictureLossOngoing ? QStringLiteral("Picture being lost")
                                                       : QStringLiteral("Picture lost"),
                                 QString::number(in.pictureLostSeconds, 'f', 1) + QStringLiteral(" s"),
                                 in.pictureLossText));
    if (!in.cueJournalTroubleText.isEmpty())
        lines.append(Line::check(CheckStatus::failure, QStringLiteral("exclamationmark.triangle"),
                                 QStringLiteral("Cues not reaching the disk"), QString(), in.cueJournalTroubleText));
    if (!in.recordingFolderRead) {
        // Nothing is known until the folder answers: never a pass. The
        // time-shift folder's room is read apart and shown all the same.
        const QString checking = QStringLiteral("Checking\u2026");
        lines.append(Line::check(CheckStatus::inactive, QStringLiteral("folder"), QStringLiteral("Destination"),
                                 in.recordingFolderName, checking));
        lines.append(Line::check(CheckStatus::inactive, QStringLiteral("internaldrive"), QStringLiteral("Free space"),
                                 checking));
    } else {
        recordingFolderChecks(in, lines);
    }

    // Without a capacity reading there is nothing to judge, so the row is left out even though
    // TimeWarp is on.
    if (in.timeWarpEnabled && in.temporaryVolumeAvailableCapacity) {
        // The requested length is raised to at least 15 minutes before the budget is worked out,
        // and the text below uses the raised figure: a setting of 5 is judged and shown as 15.
        const int minutes = std::max(in.timeWarpRingMinutes, 15);
        int tracks = 0;
        // Counts enabled tracks, muted ones included, because the budget takes the number of
        // tracks into account.
        for (const AudioTrackFacts& track : in.tracks)
            tracks += track.isEnabled ? 1 : 0;
        const std::int64_t capacity = *in.temporaryVolumeAvailableCapacity;
        const TimeshiftBudget budget = timeshiftBudget(minutes, tracks, capacity);
        // Decimal gigabytes: 12,340,000,000 bytes show as "12.3 GB".
        const QString value = QString::asprintf("%.1f GB", static_cast<double>(capacity) / 1'000'000'000.0);
        const QString symbol = QStringLiteral("backward.end.alt");
        const QString title = QStringLiteral("TimeWarp space");
        // The budget's kind sets the status. For limited, the two numbers are what fits and what
        // was asked for, such as 9 min of 20.
        switch (budget.kind) {
        case TimeshiftBudget::Kind::full:
            lines.append(Line::check(CheckStatus::pass, symbol, title, value));
            break;
        case TimeshiftBudget::Kind::off:
            lines.append(Line::check(CheckStatus::failure, symbol, title, value,
                                     QStringLiteral("Too little room, TimeWarp will be off for this take")));
            break;
        case TimeshiftBudget::Kind::limited:
            lines.append(Line::check(CheckStatus::warning, symbol, title, value,
                                     QStringLiteral("Buffer will be limited to %1 min of %2, free up space on the system disk")
                                         .arg(budget.minutes)
                                         .arg(minutes)));
            break;
        }
    }
    return lines;
}

// The order here is the order of the returned list. All sections are worked out anew on each call
// from the same snapshot.
QList<Section> sections(const PreflightInputs& in)
{
    return {{QStringLiteral("VIDEO"), videoChecks(in)},
            {QStringLiteral("TIMECODE"), timecodeChecks(in)},
            {QStringLiteral("AUDIO"), audioChecks(in)},
            {QStringLiteral("CONSOLES & CUE INPUT"), cueInputChecks(in)},
            {QStringLiteral("LAST CUE PER SOURCE"), lastCueChecks(in)},
            {QStringLiteral("LAN SERVERS"), lanServerChecks(in)},
            {QStringLiteral("SETTINGS"), settingsChecks(in)},
            {QStringLiteral("DISK"), diskChecks(in)}};
}

}  // namespace corvallet::preflight
