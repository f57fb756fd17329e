/*
 * Sorts a writer's error into a fault class and builds the texts and the restart plan that go with
 * it. The functions keep no state between calls: the caller holds the count of restarts used,
 * passes it to planEncoderFault and takes the new count from the plan. The codec label passed in
 * decides whether a message ends with the H.264 hint.
 */
#include "recorder/WriterFaultReport.h"

#include "platform/media/MovieWriter.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace corvallet {

namespace {

QString writerFaultSeconds(std::optional<double> seconds)
{
    return seconds ? QString::number(*seconds, 'f', 3) : QStringLiteral("none");
}

const QString& writerFaultH264Hint()
{
    static const QString hint =
        QStringLiteral(" If it keeps happening, try ProRes LT as the Video Codec in Settings, or a lower quality.");
    return hint;
}

}  // namespace

WriterFaultReport::FaultClass WriterFaultReport::classify(const std::optional<Error>& error)
{
    if (!error)
        return FaultClass::noWriterError;
    // Codes are compared only together with their domain, since the same number can mean something
    // else in another one.
    const bool writerDomain = error->domain == QLatin1String(MovieWriter::kErrorDomain);
    if ((writerDomain && error->code == MovieWriter::diskFull)
        || (error->domain == QLatin1String("posix") && (error->code == ENOSPC || error->code == EDQUOT)))
        return FaultClass::diskFull;
    if (writerDomain && error->code == MovieWriter::encoderFailed)
        return FaultClass::encoderFault;
    return FaultClass::writerError;
}

std::optional<QString> WriterFaultReport::analyticsReason(FaultClass faultClass)
{
    // Without a default, a compiler that warns about unhandled enumerators can point here when a
    // class is added.
    switch (faultClass) {
    case FaultClass::diskFull:
        return QStringLiteral("disk_full");
    case FaultClass::encoderFault:
        return QStringLiteral("encoder");
    case FaultClass::writerError:
        return QStringLiteral("writer");
    case FaultClass::noWriterError:
        break;
    }
    return std::nullopt;
}

QString WriterFaultReport::diagnosticLine(const Error& error, const QString& codecLabel, const QString& videoSize,
                                          const Timing& timing)
{
    QStringList recent;
    // Three decimals show times to the millisecond.
    for (double t : timing.recentVideoPTS)
        recent.append(QString::number(t, 'f', 3));
    // The movie writer carries no nested error: its message holds FFmpeg's detail.
    return QStringLiteral("[diag] writer.error domain=%1 code=%2 underlying=none codec=%3 size=%4 videoPTS=[%5] "
                          "lastAudioPTS=%6 lastLTCPTS=%7 mapper=%8")
        .arg(error.domain, QString::number(error.code), codecLabel, videoSize, recent.join(QLatin1Char(',')),
             writerFaultSeconds(timing.lastAudioPTS), writerFaultSeconds(timing.lastLTCPTS), timing.mapper);
}

QString WriterFaultReport::diskFullMessage()
{
    return QStringLiteral("Recording failed, the disk is full. Free up space or pick another output folder, then try again.");
}

QString WriterFaultReport::keptFailingMessage(int code, const QString& codecLabel)
{
    QString message = QStringLiteral(
                          "Recording failed, the video encoder kept failing (code %1) through repeated restarts over "
                          "about 30 seconds. Quit and relaunch Corvallet, then record again; if it still fails, restart "
                          "this computer. Footage captured up to the failure has been saved.")
                          .arg(code);
    // Compared as text, so it must match the label TakeWriterConfiguration::codecLabel gives for
    // H.264.
    if (codecLabel == QLatin1String("h264"))
        message += writerFaultH264Hint();
    return message;
}

QString WriterFaultReport::restartsGaveUpMessage(const QString& codecLabel)
{
    QString message = QStringLiteral(
        "Recording stopped: the video encoder failed and repeated restarts over about 30 seconds did not start a new "
        "take. Quit and relaunch Corvallet, then record again.");
    if (codecLabel == QLatin1String("h264"))
        message += writerFaultH264Hint();
    return message;
}

double WriterFaultReport::restartDelay(int attempt)
{
    // The pauses add up to 31 s, which the "about 30 seconds" in the messages above relies on;
    // change them together, along with kRestartsPerRun.
    static constexpr double delays[kRestartsPerRun] = {1, 2, 4, 8, 16};
    // Out-of-range attempts are clamped: -1 waits 1 s and 9 waits 16 s.
    return delays[std::clamp(attempt, 0, kRestartsPerRun - 1)];
}

WriterFaultReport::EncoderFaultPlan WriterFaultReport::planEncoderFault(int attemptsUsed, double elapsedSinceArmed,
                                                                        bool hasRestartHook)
{
    // Must come before the limit test: with 5 restarts used, a fault 31 s after arming starts
    // again at 0 and gets a restart after 1 s, while one at exactly 30 s still counts 5 and gets
    // none.
    if (elapsedSinceArmed > 30.0)
        attemptsUsed = 0;
    // attemptsUsed is also the index of the next pause: 2 used gives a 4 s delay and 3 used
    // afterwards.
    if (attemptsUsed < kRestartsPerRun && attemptsUsed >= 0 && hasRestartHook)
        return EncoderFaultPlan{true, restartDelay(attemptsUsed), attemptsUsed + 1};
    // Giving up returns a count of 0, so a caller that stores it begins the next run with all its
    // restarts.
    return EncoderFaultPlan{false, 0, 0};
}

QString WriterFaultReport::restartText(int attempt, double delay)
{
    // The cast drops any fraction of the delay, which loses nothing for the whole-second pauses of
    // restartDelay.
    return QStringLiteral("restart %1 in %2 s").arg(attempt).arg(static_cast<long long>(delay));
}

}  // namespace corvallet
