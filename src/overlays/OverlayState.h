#pragma once

#include "model/AppStateTypes.h"
#include "model/QLabRunningCue.h"
#include "model/ShowStateDisplay.h"
#include "overlays/CueTimingPill.h"
#include "overlays/OverlayLayoutPreset.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// Everything the overlay widgets show at one instant: a plain value that holds
// no manager, so a frame is drawn from one consistent set of values and the
// drawing may run on any thread. Built on the main thread from the managers
// (makeOverlayState in the application).
struct OverlayState {
    QString showName;
    QString showType;     // the session type's label
    QString showNumber;   // the session number with its take letters
    QString ltcString;
    LTCStatus ltcStatus = LTCStatus::noSignal;
    TimecodeSource timecodeSource = TimecodeSource::ltcAudio;
    QString cueNumber;
    // The standing lighting cue's number (none before the first cue).
    std::optional<double> lightingCueNumber;
    QString cueLabel;
    QString audioScene;
    QString cueString;  // the standing cue as one line
    QHash<QString, QString> lightingCueByTrack;
    QHash<QString, QString> lxTrackDisplayNames;
    std::optional<QString> cueElapsed;
    std::optional<double> cueProgress;  // 0 … 1
    std::optional<QString> prevCueDuration;
    // What the cue elapsed widget counts from, so it can tick between states.
    CueTimingPill::ElapsedInputs cueElapsedInputs;
    double cueScrollTime = 0;  // the recording clock, seconds
    QString wallClock;         // "dd/MM/yyyy - HH:mm:ss"
    QDateTime wallClockDate;
    bool isRecording = false;
    OverlayLayoutPreset layoutPreset;
    QList<QLabRunningCue> qlabRunningCues;
    bool qlabShowRemainingTime = false;
    bool qlabIsPanicking = false;
    ShowStateDisplay showStateDisplay;
    QString theatremixCue;
    QHash<QString, QString> companionValues;
    bool companionConnected = false;
    QHash<QString, float> psnValues;  // "<tracker id>:<axis>"

    bool operator==(const OverlayState&) const = default;

    // "{psn:<id>:<axis>}" tokens filled from psnValues: positions as "%+.2f"
    // (in feet when asked), orientations as whole degrees, "—" when unknown.
    QString expandPositionTokens(const QString& text, bool feet) const;
    // "$(<name>)" replaced by Companion's value, or by nothing.
    QString expandCompanionVariables(const QString& text) const;
};

}  // namespace corvallet
