#pragma once

#include "foundation/Expected.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// How a take that broke while being written is reported: the fault's class,
// the diagnostic line, the operator's message and, for a broken encoder, the
// restart plan. Pure functions; the recorder's fault handling applies them.
class WriterFaultReport {
public:
    enum class FaultClass {
        diskFull,       // the disk (or quota) has no room left
        encoderFault,   // the encoder itself failed: the take is sealed and restarted
        writerError,    // any other error the writer reports
        noWriterError,  // no writer, or it reports nothing (the video watchdog's reasons)
    };

    // From the writer's error: the movie writer names a full disk and an
    // encoder failure with codes of its own; an error in the system's error
    // domain with ENOSPC is a full disk too.
    static FaultClass classify(const std::optional<Error>& writerError);
    // The "reason" of the "recording_failed" analytics event; none without a writer error.
    static std::optional<QString> analyticsReason(FaultClass faultClass);

    // Timing state at the fault, for the diagnostic line.
    struct Timing {
        QList<double> recentVideoPTS;  // oldest first
        std::optional<double> lastAudioPTS;
        std::optional<double> lastLTCPTS;
        QString mapper;
    };
    static QString diagnosticLine(const Error& error, const QString& codecLabel, const QString& videoSize,
                                  const Timing& timing);

    static QString diskFullMessage();
    // The encoder failed again after every restart of the run (or nothing can restart).
    static QString keptFailingMessage(int code, const QString& codecLabel);
    // The restarts of a run did not bring a new take.
    static QString restartsGaveUpMessage(const QString& codecLabel);

    // Pauses before the restarts of one run of faults, in seconds.
    static double restartDelay(int attempt);
    static constexpr int kRestartsPerRun = 5;

    // What an encoder fault leads to, given the restarts used so far in the
    // run, the seconds since the take was armed and whether the application
    // installed a restart hook. A fault more than 30 s after its take was
    // armed starts a new run.
    struct EncoderFaultPlan {
        bool restart = false;
        double delay = 0;       // when restarting
        int attemptsAfter = 0;  // restarts used once this plan is carried out
        bool operator==(const EncoderFaultPlan&) const = default;
    };
    static EncoderFaultPlan planEncoderFault(int attemptsUsed, double elapsedSinceArmed, bool hasRestartHook);
    // "restart <n> in <delay> s"
    static QString restartText(int attempt, double delay);
};

}  // namespace corvallet
