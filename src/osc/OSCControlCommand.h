#pragma once

#include "model/AppStateTypes.h"
#include "osc/NDIOutputSource.h"
#include "osc/OSCArgument.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

// One remote-control command, as a show-control system asks for it over OSC.
// The cases with a payload come first. Only the payload fields of a command's
// own case are meaningful; the others keep their defaults, so plain
// field-by-field equality is the equality of commands.
struct OSCControlCommand {
    enum class Case {
        latestRecording,
        forward,
        back,
        setLiveMessage,
        setLiveMessagePreset,
        toggleLiveMessagePreset,
        setLiveOutputMasked,
        recordNote,
        dropFlag,
        setShowPhaseAct,
        setShowPhaseInterval,
        setShowStart,
        setWidgetVisible,
        toggleWidgetVisible,
        setWidgetColor,
        setNDISource,
        setMonitorOnly,
        setOutputsArmed,
        setTimecodeTrigger,
        setSessionType,
        setSessionNumber,
        setMainList,
        setArtNetStream,
        setTimeWarpLayout,
        record,
        stop,
        play,
        pause,
        nextCue,
        previousCue,
        nextRecording,
        previousRecording,
        nextTimecodeSegment,
        previousTimecodeSegment,
        nextNote,
        previousNote,
        nextFrame,
        previousFrame,
        zoomIn,
        zoomOut,
        zoomFit,
        setLoopIn,
        setLoopOut,
        goLoopIn,
        goLoopOut,
        toggleLoop,
        stopLoop,
        enableLoop,
        disableLoop,
        clearLoop,
        clearLiveMessage,
        toggleLiveOutputMask,
        setShowPhasePreshow,
        setShowPhaseFinished,
        setShowPhaseReset,
        nextShow,
        enterTimeshift,
        exitTimeshift,
        startNewSession,
        debugEncoderFault,
    };
    static constexpr int caseCount = 60;

    Case kind = Case::play;
    // latestRecording.play, setLiveOutputMasked, setWidgetVisible.visible
    bool flag = false;
    // setMonitorOnly, setOutputsArmed, setTimecodeTrigger (none: toggle)
    std::optional<bool> switchValue;
    // forward, back
    double seconds = 0;
    // setLiveMessage.text, preset ids, recordNote.text, setSessionType,
    // widget kind or id
    QString text;
    // colorHex, department, dropFlag.text, setMainList
    std::optional<QString> optionalText;
    // setLiveMessage.duration, setShowPhaseInterval.duration
    std::optional<double> duration;
    // act or interval number, session number, hour
    qint64 number = 0;
    qint64 minute = 0;
    std::optional<int> stream;
    NDIOutputSource ndiSource = NDIOutputSource::corvalletLive;
    std::optional<TimeWarpLayout> layout;

    bool operator==(const OSCControlCommand&) const = default;

    static OSCControlCommand make(Case kind);
    static OSCControlCommand latestRecording(bool play);
    static OSCControlCommand forward(double seconds);
    static OSCControlCommand back(double seconds);
    static OSCControlCommand setLiveMessage(const QString& text, std::optional<QString> colorHex,
                                            std::optional<double> duration);
    static OSCControlCommand setLiveMessagePreset(const QString& id);
    static OSCControlCommand toggleLiveMessagePreset(const QString& id);
    static OSCControlCommand setLiveOutputMasked(bool masked);
    static OSCControlCommand recordNote(const QString& text, std::optional<QString> department);
    static OSCControlCommand dropFlag(std::optional<QString> text);
    static OSCControlCommand setShowPhaseAct(qint64 number);
    static OSCControlCommand setShowPhaseInterval(qint64 number, std::optional<double> duration);
    static OSCControlCommand setShowStart(qint64 hour, qint64 minute);
    static OSCControlCommand setWidgetVisible(const QString& kind, bool visible);
    static OSCControlCommand toggleWidgetVisible(const QString& kind);
    static OSCControlCommand setWidgetColor(const QString& idOrKind, std::optional<QString> colorHex);
    static OSCControlCommand setNDISource(NDIOutputSource source);
    static OSCControlCommand setMonitorOnly(std::optional<bool> on);
    static OSCControlCommand setOutputsArmed(std::optional<bool> armed);
    static OSCControlCommand setTimecodeTrigger(std::optional<bool> armed);
    static OSCControlCommand setSessionType(const QString& type);
    static OSCControlCommand setSessionNumber(qint64 number);
    static OSCControlCommand setMainList(std::optional<QString> list);
    static OSCControlCommand setArtNetStream(std::optional<int> stream);
    static OSCControlCommand setTimeWarpLayout(std::optional<TimeWarpLayout> layout);

    static QString caseName(Case kind);

    // The one text form used in log lines: 'play', 'forward(seconds: 5.0)',
    // 'recordNote(text: "x", department: Optional("sound"))',
    // 'setNDISource(Corvallet.NDIOutputSource.guiMirror)'.
    QString description() const;

    // Commands the wiring drops while a take is recorded (or an encoder
    // retry is pending): they would move the player or change the session
    // under a running take.
    bool isPlaybackCommand() const;
    bool isSessionCommand() const;

    // The word parser: transport, navigation, TimeWarp, timeline, loop and
    // mask commands from lower-case words ("next", "cue"; "zoom_in").
    static std::optional<OSCControlCommand> fromWords(const QStringList& words, const QList<OSCArgument>& arguments);
    // The seconds of a skip: a numeric second word, else the first numeric
    // argument; nothing when neither reads (the parser then uses 5). Only
    // finite values count, so a skip never carries inf or nan.
    static std::optional<double> skipSeconds(const QStringList& words, const QList<OSCArgument>& arguments);
};

}  // namespace corvallet
