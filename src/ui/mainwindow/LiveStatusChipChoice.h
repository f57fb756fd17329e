#pragma once

#include "model/AppStateTypes.h"

#include <QColor>
#include <QString>

#include <optional>

namespace corvallet {

// What fills the toolbar's live status slot: the silent-audio chip while the
// silence check holds a duration (also during a take), otherwise the
// not-recording chip while nothing records or finalises and the operator
// asked for it (or the encoder is restarting), otherwise nothing. Only in
// live mode.
struct LiveStatusChipChoice {
    enum class Kind { none, silentAudio, notRecording };

    struct Inputs {
        AppMode mode = AppMode::live;
        std::optional<double> idleSilentSeconds;
        bool showNotRecordingAlert = false;
        bool encoderRestarting = false;
        bool isRecording = false;
        bool isFinalizingRecording = false;
        bool recorderFinalizing = false;
    };

    Kind kind = Kind::none;
    double silentSeconds = 0;
    QString label;  // "NOT RECORDING" or "RESTARTING"
    QColor tint;

    static LiveStatusChipChoice choose(const Inputs& inputs);
    static QString notRecordingToolTip(const QString& label);
};

}  // namespace corvallet
