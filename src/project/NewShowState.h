#pragma once

#include "audio/AudioDevice.h"
#include "project/NewShowSchedule.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace corvallet {

// What the new-show wizard holds while it runs, with the rules of its steps:
// which steps the choices call for, how the operator moves between them,
// when the primary button may advance, and the reset of the first page. It
// holds no manager, so a test drives a whole wizard without widgets.
struct NewShowState {
    enum class Step { details, schedule, camera, audio, consoleSel, consoleSet, mediaSel, mediaSet, tcSel, tcSet,
                      cloud, review };
    enum class Console { none, ma3, eos, ma2 };
    enum class MediaServer { none, qlab, pixera, disguise };
    enum class TC { none, ltc, mtc, sacn, artnet, disguise };

    // The choices' display texts; none for any other text.
    static QString rawValue(Console console);
    static QString rawValue(MediaServer server);
    static QString rawValue(TC tc);
    static std::optional<Console> consoleFromRawValue(const QString& raw);
    static std::optional<MediaServer> mediaServerFromRawValue(const QString& raw);
    static std::optional<TC> tcFromRawValue(const QString& raw);
    static QList<Console> allConsoles();
    static QList<MediaServer> allMediaServers();
    static QList<TC> allTimecodes();
    // The step's case name ("consoleSet"), as the usage events carry it.
    static QString caseName(Step step);

    int stepIdx = 0;
    QString name;
    Console console = Console::none;
    MediaServer mediaServer = MediaServer::none;
    TC tc = TC::none;
    bool wantsCloud = false;
    QString team;
    std::optional<QByteArray> wizardLogo;
    // An LTC input was picked on the timecode page since the last reset.
    bool ltcPicked = false;
    // The audio page's programme input, picked since the last reset (the
    // page starts at "Choose…" even when the audio setup holds a device).
    std::optional<AudioDevice> pgmPick;
    // Listening to the probed input, and on which output ("": the system
    // default). Kept across the first page's reset.
    bool monitorAudio = false;
    QString monitorOutputUID;
    NewShowSchedule schedule;
    QString testCue = QStringLiteral("1");

    // The console page's two-way test. Set only by the test itself; they
    // outlive the first page's reset (a passed check stays passed).
    struct TestGo {
        double cue = 0;
        QDateTime at;
    };
    bool cueInSeen = false;
    bool outConfirmed = false;
    std::optional<TestGo> testGoSent;
    static constexpr double echoWindowSeconds = 10;
    static constexpr double echoTolerance = 0.0001;

    // The media server page's three stages (shared by the three servers):
    // something ran, everything stopped after that, something ran again.
    bool qlabRan = false;
    bool qlabStopped = false;
    bool qlabRanAgain = false;
    // A new count of the chosen server's running cues (changes only).
    void trackMediaRunState(int runningCount);

    // "Send GO": the test cue's number when the whole text is a finite
    // number (no spaces, no "inf" or "nan"), now waiting for its echo; none
    // changes nothing.
    std::optional<double> beginTestGo(const QDateTime& now);
    // A lighting cue that arrived: the waiting test cue, back within 10 s,
    // confirms the way out. True when it did.
    bool checkTestCueEcho(std::optional<double> cueNumber, const QDateTime& now);

    // details, schedule, camera, audio, consoleSel, [consoleSet], mediaSel,
    // [mediaSet], tcSel, [tcSet], cloud, review: 9 to 12 steps.
    QList<Step> visibleSteps() const;
    // The step at stepIdx, clamped to the last visible one.
    Step currentStep() const;
    bool isLastStep() const { return currentStep() == Step::review; }
    // Every step but the first; the first once the name holds something
    // other than spaces, tabs and other horizontal blanks.
    bool canAdvance() const;
    void goBack();
    void goNext();

    QString stepTitle(Step step) const;
    QString stepHeading() const;
    QString stepSubtitle() const;
    // The channels a picker offers for `device`: its input channels when it
    // has more than one, otherwise 1.
    static int channelCount(const std::optional<AudioDevice>& device);

    // "Step N of M · title".
    QString stepCounterText() const;

    // The first page's reset: back to step 1 with `newName`, every choice,
    // the schedule and the cloud fields at their first values.
    void reset(const QString& newName);

    // The usage event properties of a wizard closed or finished now.
    QVariantMap abandonedProperties() const;
    QVariantMap finishedProperties() const;

    // The team text cut at commas and line breaks, each piece trimmed of
    // spaces and tabs, only pieces holding "@", in their order.
    static QStringList teamEmails(const QString& team);
};

// "The " + an adjective + " " + a noun, drawn with the system's random source.
QString randomShowName();

}  // namespace corvallet
