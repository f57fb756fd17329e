#pragma once

#include "model/AppStateTypes.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

// The published values the bug report's summary reads, taken on the main
// thread at the press of "Save Bug Report…".
struct DiagnosticsSummaryInputs {
    std::optional<QString> projectPath;  // none: unsaved
    AppMode mode = AppMode::live;
    bool recording = false;
    std::optional<QString> loadedPath;  // what playback has loaded
    double playbackFps = 0;
    QString currentTimecode;
    int cueCount = 0;
    std::optional<QString> lightingCue;  // the current lighting cue's display text
    LTCStatus ltc = LTCStatus::noSignal;
    std::optional<double> detectedFps;
    bool cueInputListening = false;
    std::optional<QString> detectedConsole;  // the console's name ("ETC Eos"); none: not recognised
    bool remoteControlListening = false;
    QStringList midiSources;
};


// A duration as clock text: whole seconds (halves away from zero, negative
// as 0), "mm:ss" below an hour, else "hh:mm:ss" with the hours uncapped; "—"
// for a duration that is not finite or too large to count.
QString durationClockText(double seconds);

// Ten lines of plain text, "Project: …" to "MIDI sources: …", joined by line
// feeds with none after the last.
QString diagnosticsSummary(const DiagnosticsSummaryInputs& inputs);

}  // namespace corvallet
