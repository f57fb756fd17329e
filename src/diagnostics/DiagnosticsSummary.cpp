/*
 * Formats the plain-text summary of a bug report from values already collected by the caller, and
 * separately turns a duration into clock text. The summary reads its input struct and nothing else
 * of the application; absent optional values are replaced by fixed words or a dash, so the number
 * of labelled entries stays the same.
 */
#include "diagnostics/DiagnosticsSummary.h"

#include "foundation/ClockDurationText.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// "%.1f", never localised.
QString oneDecimal(double value)
{
    // QString::number uses the C locale, so the decimal separator is a point on any system.
    return QString::number(value, 'f', 1);
}

QString lastComponent(const QString& path)
{
    // Keeps folder names out of the summary; a path ending in a slash gives an empty name.
    return QFileInfo(path).fileName();
}

}  // namespace

QString durationClockText(double seconds)
{
    // The check comes before the conversion to clock text, so NaN, infinity and magnitudes above
    // the limit, negative ones included, end as a dash.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15)
        return QStringLiteral("\u2014");
    return clockDurationText(seconds);
}

QString diagnosticsSummary(const DiagnosticsSummaryInputs& in)
{
    const QString dot = QStringLiteral(" \u00b7 ");
    const QString ltc = ltcStatusText(in.ltc);
    // Each optional is tested or given a fallback before use: a missing detected rate shows a
    // dash, not 0.0, which would look like a measurement.
    const QStringList lines{
        QStringLiteral("Project: ") + (in.projectPath ? lastComponent(*in.projectPath) : QStringLiteral("Unsaved")),
        QStringLiteral("Mode: ") + (in.mode == AppMode::live ? QStringLiteral("Live") : QStringLiteral("Playback")),
        QStringLiteral("Recording: ") + (in.recording ? QStringLiteral("YES") : QStringLiteral("no")),
        QStringLiteral("Loaded file: ") + (in.loadedPath ? lastComponent(*in.loadedPath) : QStringLiteral("None")),
        QStringLiteral("Playback FPS: ") + oneDecimal(in.playbackFps) + dot + QStringLiteral("timecode ")
            + in.currentTimecode,
        QStringLiteral("Cue count: ") + QString::number(in.cueCount) + dot + QStringLiteral("active ")
            + in.lightingCue.value_or(QStringLiteral("none")),
        QStringLiteral("LTC: ") + ltc + dot + QStringLiteral("detected fps ")
            + (in.detectedFps ? oneDecimal(*in.detectedFps) : QStringLiteral("\u2014")),
        QStringLiteral("Console input: ") + (in.cueInputListening ? QStringLiteral("listening") : QStringLiteral("off"))
            + dot + QStringLiteral("console ") + in.detectedConsole.value_or(QStringLiteral("unknown")),
        QStringLiteral("OSC control: ")
            + (in.remoteControlListening ? QStringLiteral("listening") : QStringLiteral("off")),
        QStringLiteral("MIDI sources: ")
            + (in.midiSources.isEmpty() ? QStringLiteral("none") : in.midiSources.join(QStringLiteral(", "))),
    };
    return lines.join(u'\n');
}

}  // namespace corvallet
