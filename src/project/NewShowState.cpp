/*
 * Drives the wizard as plain data: the console, media server and timecode choices decide which
 * steps exist, and stepIdx is a position in that computed list rather than a fixed step. The list
 * is rebuilt on each query, so titles, counters and navigation follow a changed choice at once.
 * Two small state machines run beside the pages, one for the test cue sent and its echo, one for
 * the media server running, stopping and running again. The event properties and the team address
 * list are derived from the same fields on demand.
 */
#include "project/NewShowState.h"

#include "foundation/NumberText.h"
#include "foundation/TextTrim.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvallet {

namespace {

using Step = NewShowState::Step;
using Console = NewShowState::Console;
using MediaServer = NewShowState::MediaServer;
using TC = NewShowState::TC;

// Compares exact, case-sensitive display texts. The array passed in settles which enum is meant,
// which matters because "disguise (d3)" is both a media server and a timecode source.
template <typename E, std::size_t N>
std::optional<E> fromRaw(const std::array<E, N>& all, const QString& raw)
{
    for (E value : all)
        if (NewShowState::rawValue(value) == raw)
            return value;
    return std::nullopt;
}

// These arrays set the order of the all...() lists and are what the text lookups search. A new
// enumerator needs an entry here as well as a case in rawValue(), or it is neither offered nor
// found again from its text.
constexpr std::array<Console, 4> kConsoles{Console::none, Console::ma3, Console::eos, Console::ma2};
constexpr std::array<MediaServer, 4> kMediaServers{MediaServer::none, MediaServer::qlab, MediaServer::pixera,
                                                   MediaServer::disguise};
constexpr std::array<TC, 6> kTimecodes{TC::none, TC::ltc, TC::mtc, TC::sacn, TC::artnet, TC::disguise};

}  // namespace

QString NewShowState::rawValue(Console console)
{
    switch (console) {
    case Console::none:
        return QStringLiteral("No console");
    case Console::ma3:
        return QStringLiteral("grandMA3");
    case Console::eos:
        return QStringLiteral("ETC Eos");
    case Console::ma2:
        return QStringLiteral("grandMA2");
    }
    return {};
}

QString NewShowState::rawValue(MediaServer server)
{
    switch (server) {
    case MediaServer::none:
        return QStringLiteral("No media server");
    case MediaServer::qlab:
        return QStringLiteral("QLab");
    case MediaServer::pixera:
        return QStringLiteral("Pixera");
    case MediaServer::disguise:
        return QStringLiteral("disguise (d3)");
    }
    return {};
}

QString NewShowState::rawValue(TC tc)
{
    switch (tc) {
    case TC::none:
        return QStringLiteral("No timecode");
    case TC::ltc:
        return QStringLiteral("LTC");
    case TC::mtc:
        return QStringLiteral("MTC");
    case TC::sacn:
        return QStringLiteral("sACN (ETC)");
    case TC::artnet:
        return QStringLiteral("Art-Net");
    case TC::disguise:
        return QStringLiteral("disguise (d3)");
    }
    return {};
}

std::optional<Console> NewShowState::consoleFromRawValue(const QString& raw)
{
    return fromRaw(kConsoles, raw);
}

std::optional<MediaServer> NewShowState::mediaServerFromRawValue(const QString& raw)
{
    return fromRaw(kMediaServers, raw);
}

std::optional<TC> NewShowState::tcFromRawValue(const QString& raw)
{
    return fromRaw(kTimecodes, raw);
}

QList<Console> NewShowState::allConsoles()
{
    return QList<Console>(kConsoles.begin(), kConsoles.end());
}

QList<MediaServer> NewShowState::allMediaServers()
{
    return QList<MediaServer>(kMediaServers.begin(), kMediaServers.end());
}

QList<TC> NewShowState::allTimecodes()
{
    return QList<TC>(kTimecodes.begin(), kTimecodes.end());
}

QString NewShowState::caseName(Step step)
{
    switch (step) {
    case Step::details:
        return QStringLiteral("details");
    case Step::schedule:
        return QStringLiteral("schedule");
    case Step::camera:
        return QStringLiteral("camera");
    case Step::audio:
        return QStringLiteral("audio");
    case Step::consoleSel:
        return QStringLiteral("consoleSel");
    case Step::consoleSet:
        return QStringLiteral("consoleSet");
    case Step::mediaSel:
        return QStringLiteral("mediaSel");
    case Step::mediaSet:
        return QStringLiteral("mediaSet");
    case Step::tcSel:
        return QStringLiteral("tcSel");
    case Step::tcSet:
        return QStringLiteral("tcSet");
    case Step::cloud:
        return QStringLiteral("cloud");
    case Step::review:
        return QStringLiteral("review");
    }
    return {};
}

QList<Step> NewShowState::visibleSteps() const
{
    // The nine fixed steps are joined by a setup step after each selection that is not "none".
    // Eos, no media server and LTC give 11 steps, with consoleSet at index 5, mediaSel at 6, tcSel
    // at 7 and tcSet at 8.
    QList<Step> steps{Step::details, Step::schedule, Step::camera, Step::audio, Step::consoleSel};
    if (console != Console::none)
        steps.append(Step::consoleSet);
    steps.append(Step::mediaSel);
    if (mediaServer != MediaServer::none)
        steps.append(Step::mediaSet);
    steps.append(Step::tcSel);
    if (tc != TC::none)
        steps.append(Step::tcSet);
    steps.append(Step::cloud);
    steps.append(Step::review);
    return steps;
}

Step NewShowState::currentStep() const
{
    const QList<Step> steps = visibleSteps();
    // The list is never empty, so the upper bound is valid. The clamp matters when a choice goes
    // back to "none" and the list gets shorter than stepIdx: the result is then the review step
    // instead of an index out of range.
    return steps.at(std::clamp(stepIdx, 0, int(steps.size()) - 1));
}

bool NewShowState::canAdvance() const
{
    if (currentStep() != Step::details)
        return true;
    return !trimHorizontalWhitespace(name).isEmpty();
}

void NewShowState::goBack()
{
    stepIdx = std::max(stepIdx - 1, 0);
}

void NewShowState::goNext()
{
    // The step count is read afresh, so the choice on the current page decides where this leads:
    // from consoleSel at index 4, index 5 is consoleSet with a console chosen and mediaSel without
    // one. On the last step the index stays put.
    stepIdx = std::min(stepIdx + 1, int(visibleSteps().size()) - 1);
}

QString NewShowState::stepTitle(Step step) const
{
    switch (step) {
    case Step::details:
        return QStringLiteral("Show details");
    case Step::schedule:
        return QStringLiteral("Acts & schedule");
    case Step::camera:
        return QStringLiteral("Camera source");
    case Step::audio:
        return QStringLiteral("Program audio");
    case Step::consoleSel:
        return QStringLiteral("Lighting console");
    case Step::consoleSet:
        return rawValue(console) + QStringLiteral(" setup");
    case Step::mediaSel:
        return QStringLiteral("Media server");
    case Step::mediaSet:
        return rawValue(mediaServer) + QStringLiteral(" setup");
    case Step::tcSel:
        return QStringLiteral("Timecode");
    case Step::tcSet:
        return rawValue(tc) + QStringLiteral(" setup");
    case Step::cloud:
        return QStringLiteral("Cloud & team");
    case Step::review:
        return QStringLiteral("Review & create");
    }
    return {};
}

QString NewShowState::stepHeading() const
{
    switch (currentStep()) {
    case Step::details:
        return QStringLiteral("About the show");
    case Step::consoleSet:
        return rawValue(console);
    case Step::mediaSet:
        return rawValue(mediaServer);
    case Step::tcSet:
        return rawValue(tc) + QStringLiteral(" timecode");
    case Step::review:
        return QStringLiteral("Ready to go");
    // Steps without a heading of their own fall back to their title.
    default:
        return stepTitle(currentStep());
    }
}

QString NewShowState::stepSubtitle() const
{
    switch (currentStep()) {
    case Step::details:
        return QString();
    case Step::schedule:
        return QStringLiteral("Acts, interval lengths and curtain times.");
    case Step::camera:
        return QStringLiteral("Pick the program video source and confirm the picture.");
    case Step::audio:
        return QStringLiteral("Pick the program audio input and confirm the level.");
    case Step::consoleSel:
    case Step::mediaSel:
    case Step::tcSel:
        return QStringLiteral("Pick one.");
    case Step::consoleSet:
    case Step::mediaSet:
    case Step::tcSet:
        return QStringLiteral("Configure and test.");
    case Step::cloud:
        return QStringLiteral("Optional. Live Notes, team roster and remote crew.");
    case Step::review:
        return QStringLiteral("Create the project with everything you set.");
    }
    return {};
}

QString NewShowState::stepCounterText() const
{
    // The position is shown counting from one, and the total moves with the choices: a fresh
    // wizard reads "Step 1 of 9 · Show details", and picking a console makes it 10.
    return QStringLiteral("Step %1 of %2 \u00b7 %3")
        .arg(stepIdx + 1)
        .arg(visibleSteps().size())
        .arg(stepTitle(currentStep()));
}

void NewShowState::reset(const QString& newName)
{
    stepIdx = 0;
    name = newName;
    console = Console::none;
    mediaServer = MediaServer::none;
    tc = TC::none;
    wantsCloud = false;
    team.clear();
    wizardLogo.reset();
    ltcPicked = false;
    pgmPick.reset();
    // A curtain time typed but not yet added has to be saved first, because replacing the whole
    // schedule would wipe it along with the listed times.
    const QString entry = schedule.newCurtain;
    schedule = NewShowSchedule{};
    schedule.newCurtain = entry;
}

int NewShowState::channelCount(const std::optional<AudioDevice>& device)
{
    // No device, or one reporting zero channels, still counts as 1, so a picker has at least one
    // entry.
    return device && device->inputChannels > 1 ? device->inputChannels : 1;
}

QVariantMap NewShowState::abandonedProperties() const
{
    // "steps_seen" is the current position counting from one, so it drops again when the operator
    // goes back.
    return {{QStringLiteral("last_step"), caseName(currentStep())}, {QStringLiteral("steps_seen"), stepIdx + 1}};
}

QVariantMap NewShowState::finishedProperties() const
{
    QVariantMap properties = abandonedProperties();
    // Finishing from any step before the review counts as skipped.
    properties.insert(QStringLiteral("skipped"), currentStep() != Step::review);
    return properties;
}

void NewShowState::trackMediaRunState(int runningCount)
{
    // A count of zero matters only after something has run; before that it is ignored. Counts 0,
    // 2, 0, 1 set nothing, then qlabRan, then qlabStopped, then qlabRanAgain. Going from 2 to 1 is
    // not a stop, since something still runs.
    if (runningCount < 1) {
        if (qlabRan)
            qlabStopped = true;
        return;
    }
    if (qlabStopped)
        qlabRanAgain = true;
    else
        qlabRan = true;
}

std::optional<double> NewShowState::beginTestGo(const QDateTime& now)
{
    const std::optional<double> cue = parseFiniteDouble(testCue);
    if (!cue)
        return std::nullopt;
    // A new send replaces the one still waiting, so an echo is matched against the latest cue and
    // its own send time.
    testGoSent = TestGo{*cue, now};
    return cue;
}

bool NewShowState::checkTestCueEcho(std::optional<double> cueNumber, const QDateTime& now)
{
    // A cue that fails one of these checks leaves the sent test waiting, so unrelated cues
    // arriving in between do not cancel it.
    if (!cueNumber || !testGoSent)
        return false;
    // Cue numbers are compared with a tolerance because they are doubles: for cue 1.5, 1.50005
    // matches and 1.5002 does not. Written as a negated "less than", the test also turns away NaN,
    // for which every comparison is false.
    if (!(std::abs(*cueNumber - testGoSent->cue) < echoTolerance))
        return false;
    // The limit itself is excluded: 9999 ms after the send still counts, 10000 ms does not.
    if (!(double(testGoSent->at.msecsTo(now)) / 1000.0 < echoWindowSeconds))
        return false;
    outConfirmed = true;
    // Clearing the sent test lets one send confirm once; a repeat of the same cue then returns
    // false.
    testGoSent.reset();
    return true;
}

QStringList NewShowState::teamEmails(const QString& team)
{
    // Carriage return and line feed each separate, so a CR LF pair leaves an empty piece between
    // them, which the split drops. The expression is static so it is built once.
    static const QRegularExpression separators(QStringLiteral("[,\\r\\n]"));
    QStringList emails;
    for (const QString& piece : team.split(separators, Qt::SkipEmptyParts)) {
        const QString address = trimSpacesAndTabs(piece);
        if (address.contains(QLatin1Char('@')))
            emails.append(address);
    }
    return emails;
}

QString randomShowName()
{
    static const char* const adjectives[] = {
        "Velvet",  "Midnight", "Golden",   "Crimson", "Silver", "Electric", "Wild",     "Hidden",  "Broken",
        "Silent",  "Roaring",  "Neon",     "Paper",   "Glass",  "Emerald",  "Scarlet",  "Feral",   "Gilded",
        "Restless", "Moonlit", "Fabled",   "Wandering", "Radiant", "Smoky", "Twilight", "Brass",   "Marble",
        "Wicked",  "Sapphire", "Ivory",    "Thunder", "Whispering", "Painted", "Frozen", "Lucky"};
    static const char* const nouns[] = {
        "Curtain", "Overture", "Cabaret",  "Carousel", "Ballroom", "Serenade", "Masquerade", "Rhapsody",
        "Chandelier", "Encore", "Waltz",   "Requiem",  "Vagabonds", "Nightingale", "Circus", "Parade",
        "Lantern", "Marquee",  "Fandango", "Menagerie", "Aria",    "Spotlight", "Gala",     "Revels",
        "Tempest", "Fable",    "Sonata",   "Interlude", "Pantomime", "Follies", "Jubilee"};
    // Adjacent string literals merge when the comma between them is missing, which would compile
    // quietly and shorten a list. The fixed counts turn that into a build error, and have to be
    // updated when words are added or removed.
    static_assert(std::size(adjectives) == 35 && std::size(nouns) == 31);
    QRandomGenerator* random = QRandomGenerator::system();
    // bounded() excludes its argument, so the index stays inside the array. The lists allow 35 ×
    // 31 = 1085 names, and nothing here prevents a repeat.
    return QStringLiteral("The ") + QLatin1String(adjectives[random->bounded(int(std::size(adjectives)))])
           + QLatin1Char(' ') + QLatin1String(nouns[random->bounded(int(std::size(nouns)))]);
}

}  // namespace corvallet
