#include "diagnostics/DiagnosticsSummary.h"

#include <QFileInfo>

namespace corvallet {

namespace {

// "%.1f", never localised.
QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

QString lastComponent(const QString& path)
{
    return QFileInfo(path).fileName();
}

}  // namespace

QString diagnosticsSummary(const DiagnosticsSummaryInputs& in)
{
    const QString dot = QStringLiteral(" \u00b7 ");
    QString ltc;
    switch (in.ltc) {
    case LTCStatus::locked:
        ltc = QStringLiteral("LTC LOCKED");
        break;
    case LTCStatus::weakSignal:
        ltc = QStringLiteral("LTC WEAK");
        break;
    case LTCStatus::noSignal:
        ltc = QStringLiteral("NO LTC");
        break;
    }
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
