/*
 * Chooses by early returns in order of priority, mode, silence, then recording state, and leaves
 * the result at its defaults when nothing applies.
 */
#include "LiveStatusChipChoice.h"

#include "ui/kit/Palette.h"

namespace corvallet {

LiveStatusChipChoice LiveStatusChipChoice::choose(const Inputs& in)
{
    LiveStatusChipChoice choice;
    if (in.mode != AppMode::live)
        return choice;
    if (in.idleSilentSeconds) {
        choice.kind = Kind::silentAudio;
        choice.silentSeconds = *in.idleSilentSeconds;
        return choice;
    }
    const bool asked = in.showNotRecordingAlert || in.encoderRestarting;
    // Any one of the three take flags suppresses the chip, even while the encoder restarts.
    if (!asked || in.isRecording || in.isFinalizingRecording || in.recorderFinalizing)
        return choice;
    choice.kind = Kind::notRecording;
    // A restart wins over the alert when both are set.
    if (in.encoderRestarting) {
        choice.label = QStringLiteral("RESTARTING");
        choice.tint = Palette::orange();
    } else {
        choice.label = QStringLiteral("NOT RECORDING");
        choice.tint = Palette::red();
    }
    return choice;
}

QString LiveStatusChipChoice::notRecordingToolTip(const QString& label)
{
    if (label == QLatin1String("NOT RECORDING"))
        return QStringLiteral("No recording in progress");
    // Every other label, even an empty one, gets this text.
    return QStringLiteral("The recording is starting again after an encoder fault");
}

}  // namespace corvallet
