/*
 * Turns typed test values into lighting cues, media cues and a running timecode, passes them to
 * the managers it is given, and returns a line of text for the log. The timecode side is a chain:
 * startTimecode builds a Generator and runs the first tick itself, and a tick schedules the next
 * one until the generator is cancelled or released. Each tick works out its frame from the start
 * frame and the time elapsed, not from the tick before it. The media side remembers one active
 * cue, so that stopMediaCue ends it under the id it was added with.
 */
#include "cuesimulator/CueSimulator.h"

#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "cues/CueManager.h"
#include "foundation/NumberText.h"
#include "model/CueSource.h"
#include "model/LXCue.h"
#include "model/Timecode.h"
#include "osc/OSCManager.h"
#include "timecode/NetworkTimecodeManager.h"

#include <charconv>
#include <cmath>

namespace corvallet {

namespace {

// Both the text shown while no generator runs and the text stopTimecode hands to the manager on a
// reset.
const QString kNoTimecode = QStringLiteral("--:--:--:--");

// Spaces and tabs only: a line break left in a number makes it unreadable.
QStringView cueSimulatorTrimmed(QStringView text)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    // For text of blanks only, begin has already reached end, so this loop stops at once and the
    // result is empty.
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

}  // namespace

// The generator's own state: the scheduled ticks hold it (not the simulator),
// so a tick finds out from it whether it was cancelled, and reaches the
// simulator and the manager only through weak pointers.
struct CueSimulator::Generator {
    Scheduler* scheduler = nullptr;
    // Both QPointers turn null when their object is destroyed, so tick tests each of them before
    // use.
    QPointer<CueSimulator> simulator;
    QPointer<NetworkTimecodeManager> manager;
    // Together with startInstant this is the fixed origin of the count; ticks read the two and
    // leave them unchanged.
    std::int64_t startFrames = 0;
    std::chrono::nanoseconds startInstant{0};
    double fps = 25;
    bool dropFrame = false;
    LTCStatus status = LTCStatus::locked;
    // Set once and not cleared: a restart builds a new Generator instead of reusing this one.
    bool cancelled = false;
    DelayedWork pending;
};

CueSimulator::CueSimulator(Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_scheduler(scheduler), m_tcNow(kNoTimecode)
{
}

CueSimulator::~CueSimulator()
{
    // stopTimecode would cancel as well, but it would also emit change signals while the object is
    // being destroyed.
    if (m_tcTask) {
        m_tcTask->cancelled = true;
        m_tcTask->pending.cancel();
    }
}

QString CueSimulator::numberText(double value)
{
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // at most about 24 characters, so 64 always suffice. It adds no terminating null, hence the
    // length taken from result.ptr.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

double CueSimulator::readCueNumber(QStringView text)
{
    // Unreadable text does not stop a cue: it fires with number 0.
    return parseFiniteDouble(cueSimulatorTrimmed(text)).value_or(0);
}

std::optional<qint64> CueSimulator::readSequenceNumber(QStringView text)
{
    return parseInteger(cueSimulatorTrimmed(text));
}

QString CueSimulator::steppedNumber(const QString& text)
{
    // The text goes in as typed, without the trimming readCueNumber does. "9.5" steps to "10.5".
    const std::optional<double> value = parseFiniteDouble(text);
    return value ? numberText(*value + 1) : QStringLiteral("1");
}

QString CueSimulator::rateLabel(double fps)
{
    return fps == std::floor(fps) ? QString::number(fps, 'f', 0) : QString::number(fps, 'f', 3);
}

bool CueSimulator::dropFrameApplies(double fps)
{
    // The tolerance lets the exact rates in: 30000/1001 is 29.97003 and 60000/1001 is 59.94006. 30
    // is 0.03 away and stays out.
    return std::abs(fps - 29.97) < 0.01 || std::abs(fps - 59.94) < 0.01;
}

std::chrono::nanoseconds CueSimulator::tickPeriod(double fps)
{
    // The same usable rate as in tick, so the wait and the frame count agree. At 25 fps the wait
    // is 1,000,000,000 / 37.5 = 26,666,666 ns against a frame of 40 ms, so punctual ticks reach
    // every frame.
    const double rate = Timecode::usableFrameRate(fps);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(1'000'000'000.0 / (rate * 1.5)));
}

QString CueSimulator::consoleName(LXConsole console)
{
    switch (console) {
    case LXConsole::ma3:
        return displayName(CueSource::grandMA3);
    case LXConsole::ma2:
        return displayName(CueSource::grandMA2);
    case LXConsole::eos:
        return displayName(CueSource::eos);
    }
    return {};
}

QString CueSimulator::serverName(MediaServer server)
{
    return displayName(serverSource(server));
}

CueSource CueSimulator::serverSource(MediaServer server)
{
    // No default label, so the compiler can warn when a server is added to the enum. A value
    // outside it counts as QLab, because a source has to be returned; consoleName can answer with
    // an empty text instead.
    switch (server) {
    case MediaServer::qlab:
        return CueSource::qlab;
    case MediaServer::millumin:
        return CueSource::millumin;
    case MediaServer::pixera:
        return CueSource::pixera;
    case MediaServer::disguise:
        return CueSource::disguise;
    }
    return CueSource::qlab;
}

void CueSimulator::setTcRunning(bool running)
{
    if (m_tcRunning == running)
        return;
    m_tcRunning = running;
    emit tcRunningChanged();
}

void CueSimulator::setTcNow(const QString& text)
{
    // Ticks come more often than frames, so the same text arrives repeatedly; this check keeps
    // tcNowChanged to real changes.
    if (m_tcNow == text)
        return;
    m_tcNow = text;
    emit tcNowChanged();
}

void CueSimulator::setActiveMediaCue(const std::optional<ActiveMediaCue>& cue)
{
    if (m_activeMediaCue == cue)
        return;
    m_activeMediaCue = cue;
    emit activeMediaCueChanged();
}

void CueSimulator::stopTimecode(NetworkTimecodeManager* manager, bool reset)
{
    if (m_tcTask) {
        // The flag turns away a tick that still gets to start, cancel() withdraws the waiting one,
        // and the reset leaves its weak pointer nothing to lock.
        m_tcTask->cancelled = true;
        m_tcTask->pending.cancel();
        m_tcTask.reset();
    }
    setTcRunning(false);
    setTcNow(kNoTimecode);
    if (reset && manager)
        manager->ingestLTC(kNoTimecode, LTCStatus::noSignal, std::nullopt);
}

QString CueSimulator::startTimecode(const QString& startText, double fps, bool dropFrame, LTCStatus status,
                                    NetworkTimecodeManager* manager)
{
    // A drop-frame request at any other rate is ignored, and this result, not the request, goes
    // into parsing, counting and the message.
    const bool effectiveDrop = dropFrame && dropFrameApplies(fps);
    const std::optional<Timecode> start = Timecode::parse(startText.trimmed(), effectiveDrop, fps);
    if (!start)
        return QStringLiteral("timecode: couldn't read \"") + startText + QLatin1Char('"');

    // Comes after the parse, so that unreadable text leaves a running generator alone. With reset
    // false the manager is not told of a lost signal between the old run and the new one.
    stopTimecode(manager, false);
    setTcRunning(true);
    auto generator = std::make_shared<Generator>();
    generator->scheduler = &m_scheduler;
    generator->simulator = this;
    generator->manager = manager;
    generator->startFrames = start->totalFrames();
    generator->startInstant = m_scheduler.clock().now();
    generator->fps = fps;
    generator->dropFrame = effectiveDrop;
    generator->status = status;
    // After this call returns, m_tcTask is what keeps the generator alive; the scheduled tick
    // holds it only weakly.
    m_tcTask = generator;
    tick(generator);
    return QStringLiteral("timecode running from ") + start->description() + QStringLiteral(" @ ") + rateLabel(fps)
        + (effectiveDrop ? QStringLiteral(" DF") : QString());
}

void CueSimulator::tick(const std::shared_ptr<Generator>& generator)
{
    if (generator->cancelled)
        return;
    const double rate = Timecode::usableFrameRate(generator->fps);
    const double elapsed = Clock::toSeconds(generator->scheduler->clock().now() - generator->startInstant);
    // Whole frames since the start. At 25 fps, 1.3 s gives floor(32.5) = 32, so a start at frame
    // 90000 (01:00:00:00) now reads 90032, which is 01:00:01:07.
    const double ahead = std::floor(rate * elapsed);
    // Casting an infinite or NaN double to an integer is undefined, so such a value counts as no
    // progress.
    const std::int64_t count = generator->startFrames + static_cast<std::int64_t>(std::isfinite(ahead) ? ahead : 0);
    const Timecode running = Timecode::fromFrameCount(count, generator->dropFrame, generator->fps);
    const QString text = running.description();
    if (generator->simulator)
        generator->simulator->setTcNow(text);
    // The decoder's own intake sequence: timecode, status, rate, last lock,
    // then the source choice.
    if (generator->manager)
        generator->manager->ingestLTC(text, generator->status, generator->fps);
    // A strong pointer in the scheduled work would keep the generator alive after the simulator
    // had dropped it.
    const std::weak_ptr<Generator> weak = generator;
    generator->pending = generator->scheduler->schedule(tickPeriod(generator->fps), [weak] {
        if (const std::shared_ptr<Generator> alive = weak.lock())
            tick(alive);
    });
}

QString CueSimulator::fireLightingCue(LXConsole console, const QString& numberTextIn, const QString& label,
                                      const QString& sequenceText, const QString& sequenceName,
                                      const QString& fadeText, OSCManager& osc)
{
    const double number = readCueNumber(numberTextIn);
    const std::optional<qint64> sequence = readSequenceNumber(sequenceText);
    const QString name = sequenceName.trimmed();
    const std::optional<QString> seqName = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    LXCue cue;
    // Eos takes the sequence number as the fifth argument and the fade as the last, and drops the
    // sequence name. The grandMA consoles take it as the fourth argument with the name, and their
    // fade text is not read.
    if (console == LXConsole::eos) {
        // A fade that is not a finite number is no duration: "inf" would
        // give the cue an end time no record can hold.
        cue = makeLXCue(1, number, label, std::nullopt, sequence, std::nullopt, parseFiniteDouble(fadeText));
    } else {
        cue = makeLXCue(1, number, label, sequence, std::nullopt, seqName, std::nullopt);
    }
    // A signal without a receiver would vanish silently, so this case is reported instead of a
    // fired cue.
    if (!osc.hasCueReceiver())
        return QStringLiteral("no cue handler wired, is the app finished launching?");
    emit osc.cueReceived(cue);
    return consoleName(console) + QStringLiteral(" cue ") + numberText(number)
        + (label.isEmpty() ? QString() : QStringLiteral(" \"") + label + QLatin1Char('"'));
}

QString CueSimulator::fireMediaCue(MediaServer server, const QString& numberTextIn, const QString& label,
                                   AppState& state, CueManager& cues)
{
    const double number = readCueNumber(numberTextIn);
    const LXCue cue = makeLXCue(1, number, label, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // Built from the parsed number, not the typed text: "3" and "3.0" both end in "-3", and firing
    // the same cue again on the same server repeats the id.
    const QString id = QStringLiteral("sim-") + serverName(server).toLower() + QLatin1Char('-') + numberText(number);
    state.setMediaCue(cue);
    cues.addCue({.cue = cue, .timecode = state.timecodeClock().currentLTC(), .source = serverSource(server),
                 .uniqueID = id, .videoTime = state.recordingTimestamp});
    // A cue that was active is replaced without being ended: its span stays open.
    setActiveMediaCue(ActiveMediaCue{id, numberText(number) + QLatin1Char(' ') + label});
    return serverName(server) + QStringLiteral(" cue ") + numberText(number)
        + (label.isEmpty() ? QString() : QStringLiteral(" \"") + label + QLatin1Char('"'));
}

std::optional<QString> CueSimulator::stopMediaCue(AppState& state, CueManager& cues)
{
    if (!m_activeMediaCue)
        return std::nullopt;
    // A copy, because the member is cleared below while the message still needs the label.
    const ActiveMediaCue active = *m_activeMediaCue;
    cues.endMediaCue(active.id, state.recordingTimestamp);
    state.setMediaCue(std::nullopt);
    setActiveMediaCue(std::nullopt);
    return QStringLiteral("media cue ") + active.label + QStringLiteral(" ended");
}

}  // namespace corvallet
