// A take of the running application while 200 addresses of the venue
// network flood its OSC cue port with notes, about a thousand a second (or
// with what the links, the consoles and the remote control send, ten
// thousand a second, from the take on or already before the Record), and
// a desk at another address (nobody set it as the console's, or it is set)
// sends Record, eight Eos cues (one by one, or back to back with what an
// Eos sends at each GO) and Stop: the take
// starts, each of the desk's cues is RECORDED as it comes, the Stop ends the
// take, and the finished take holds every desk cue and no more of the
// crowd's notes than their budget allows; the process's memory stays within
// a bound. The crowd sends from addresses of a private network namespace
// (10.77.x.y on its loopback), the application records from a JACK server of
// the test's own and the Test Pattern camera.
//
// The same take while 525 addresses send console cues and notes, and the
// main thread is held the whole time the desk (the console's address as
// set) sends its cues: each desk cue is in the take's journal while the main
// thread is still held, RECORDED once it runs again, and in the finished
// take; the crowd's cues in the take stay within their share of it.
//
// And a desk nobody set as the console's address that starts its show while
// 4, then 200, strangers already flood the port with console cues and notes:
// its Record starts the take, each of its twelve cues (more than a
// stranger's share of a take), sent at a desk's pace, is RECORDED, its Stop
// ends the take, which holds every desk cue and no more of the crowd's than
// their shares; the process's memory stays within the bound.

#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "app/live/AppLiveScreen.h"
#include "appstate/AppState.h"
#include "cues/ConsoleCueIntake.h"
#include "cues/CueJournal.h"
#include "foundation/Clock.h"
#include "cues/CueManager.h"
#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "model/SidecarData.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "ui/live/LiveTakeController.h"
#include "video/CameraManager.h"

#include "support/DatagramCrowd.h"
#include "support/JackDummyServer.h"
#include "support/LogCapture.h"
#include "support/LoopbackAliases.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace AppOSCCrowdTakeTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The process's resident memory, in MiB (VmRSS of /proc/self/status).
double residentMiB()
{
    QFile status(s("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// What the links and the consoles send, and what the remote control
// understands, one after another: notes, chatter of the media servers and
// the consoles, and a stranger's console cues.
QByteArray mixedOfTheLinks(int host, int round)
{
    const auto message = [](const char* address, const QList<OSCArgument>& arguments = {}) {
        return OSCPacket{s(address), arguments}.encoded();
    };
    switch (round % 8) {
    case 0:
        return message("/corvallet/note", {OSCArgument::string(s("stranger %1").arg(host))});
    case 1:
        return message("/corvallet/live/message", {OSCArgument::string(s("hello"))});
    case 2:
        return message("/d3/showcontrol/trackposition", {OSCArgument::float32(1.5f)});
    case 3:
        return message("/millumin/layer/media/time", {OSCArgument::float32(2.5f), OSCArgument::float32(10)});
    case 4:
        return message("/pixera/timeline/1/position", {OSCArgument::int32(round)});
    case 5:
        return message("/eos/out/ping");
    case 6:
        return OSCPacket{s("/eos/out/event/cue/7/%1/fire").arg(host * 100000 + round),
                         {OSCArgument::string(s("stranger %1").arg(host))}}
            .encoded();
    default:
        return message("/gma3/seq", {OSCArgument::string(s("Go+")), OSCArgument::int32(9),
                                     OSCArgument::string(s("stranger %1 ; 1 - A").arg(host))});
    }
}

constexpr int kHosts = 200;
constexpr int kDeskCues = 8;

// What the crowd may add to the process beyond what the take itself costs.
constexpr double kMemoryBoundMiB = 256;

}  // namespace

TEST(AppOSCCrowdTakeJack, TheDesksRecordCuesAndStopMakeAWholeTakeThroughACrowdOfNotes)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    test::JackDummyServer jack;
    if (!jack.isRunning())
        CORVALLET_MISSING() << jack.failure();
    struct Case {
        const char* name;
        int perSecond;
        test::DatagramCrowd::Datagram datagram;
        // The desk's address is set as the console's (else nobody set it).
        bool deskSet;
        // Its cues leave back to back, as a console's GO sequence sends
        // them (else each once the one before is RECORDED).
        bool backToBack;
        // The crowd floods before the desk's Record (else from the take on).
        bool crowdFirst;
    };
    const Case cases[] = {
        {"notes", 1000,
         [](int host, int) {
             return OSCPacket{s("/corvallet/note"), {OSCArgument::string(s("stranger %1").arg(host))}}.encoded();
         },
         false, false, false},
        {"mixed, the desk unset", 10000, mixedOfTheLinks, false, true, false},
        {"mixed before the Record, the desk unset", 10000, mixedOfTheLinks, false, true, true},
        {"mixed before the Record, the desk set", 10000, mixedOfTheLinks, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The default cue port: this namespace is the test's own.
        const int port = OSCManager::defaultCueInputPort;
        test::LogCapture log(s("osc"));
        test::WiredApp app(
            [&](UserDefaults& d) {
                d.set(s("corvallet.osc.cue.enabled"), true);
                d.set(s("corvallet.osc.cue.port"), port);
                if (c.deskSet)
                    d.set(s("corvallet.osc.consoleOut.host"), s("10.77.9.1"));
            },
            test::WiredApp::Windows::shownMainWindow);
        AppManagers& m = *app.managers;
        OSCManager& osc = m.oscManager();
        AppState& state = m.appState();
        CueManager& cues = m.cueManager();
        ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); })) << osc.cueInputStatusMessage().toStdString();
        ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
        const QString folder = app.folder + s("/Takes");
        QDir().mkpath(folder);
        state.setRecordingFolder(QUrl::fromLocalFile(folder));
        state.setShowName(s("Hamlet"));
        LiveTakeController* controller = app.delegate->liveScreen()->takeController();
        ASSERT_NE(controller, nullptr);
        QSignalSpy started(controller, &LiveTakeController::startFinished);
        QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
        QSet<QUuid> recorded;
        QObject::connect(&cues, &CueManager::cueRecorded, [&](const QUuid& id) { recorded.insert(id); });
        // Each desk cue the main thread received, whether the input's reader
        // took it into the take, and as what.
        std::string trace;
        QObject::connect(&osc, &OSCManager::cueReceived, [&](const LXCue& cue) {
            if (!cue.label.startsWith(s("Scene ")))
                return;
            trace += "received " + cue.label.toStdString();
            if (const std::any* taken = osc.messageCueTaken()) {
                if (const auto* arrival = std::any_cast<consolecues::ConsoleCue>(taken)) {
                    trace += " taken";
                    if (arrival->stamped)
                        trace += " stamped " + std::to_string(int(arrival->stamped->kind)) + " as "
                                 + (arrival->stamped->event ? arrival->stamped->event->cueLabel.toStdString()
                                                            : std::string("none"))
                                 + (arrival->stamped->ticket ? " ticket" : " noticket");
                } else {
                    trace += " other";
                }
            } else {
                trace += " untaken";
            }
            trace += "\n";
        });
        // The desk's cues RECORDED (its Eos list 1; the strangers' are others).
        const auto deskRecorded = [&] {
            int count = 0;
            for (const CueEvent& cue : cues.liveCues())
                count += cue.eosCueList == 1 && recorded.contains(cue.id) ? 1 : 0;
            return count;
        };

        // The process's memory, looked at every 50 ms from here on.
        const double before = residentMiB();
        double most = before;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] { most = std::max(most, residentMiB()); });
        watch.start(50);

        const test::UdpTestSocket desk("10.77.9.1");
        ASSERT_TRUE(desk.isBound());
        const auto fromDesk = [&](const QString& address, const QList<OSCArgument>& arguments = {}) {
            desk.sendTo(OSCPacket{address, arguments}.encoded(), quint16(port));
        };
        std::unique_ptr<test::DatagramCrowd> flood;
        const auto startCrowd = [&] {
            flood = std::make_unique<test::DatagramCrowd>(1, kHosts, c.perSecond, quint16(port), c.datagram);
            ASSERT_TRUE(flood->allBound());
            ASSERT_TRUE(test::waitUntil([&] { return flood->sent() > 2000; }, 60s));
        };
        if (c.crowdFirst)
            ASSERT_NO_FATAL_FAILURE(startCrowd());
        fromDesk(s("/corvallet/record"));
        ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, 60s));
        ASSERT_TRUE(started.first().first().toBool());
        ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 0.5; }, 60s));

        // The crowd, during the take.
        if (!c.crowdFirst)
            ASSERT_NO_FATAL_FAILURE(startCrowd());
        test::DatagramCrowd& crowd = *flood;

        // Each cue is RECORDED (in the take's journal): back to back, or
        // each before the next leaves.
        std::chrono::nanoseconds slowest{0};
        const std::chrono::nanoseconds allSentAt = monotonicNow();
        // What an Eos sends at a GO: the fire, then the active cue and its
        // text, and the one pending next.
        const auto deskCue = [&](int n) {
            fromDesk(s("/eos/out/event/cue/1/%1/fire").arg(n), {OSCArgument::string(s("Scene %1").arg(n))});
            if (!c.backToBack)
                return;
            fromDesk(s("/eos/out/active/cue/1/%1").arg(n), {OSCArgument::float32(0.f)});
            fromDesk(s("/eos/out/active/cue/text"), {OSCArgument::string(s("1/%1 Scene %1 3.0 0%").arg(n))});
            fromDesk(s("/eos/out/pending/cue/1/%1").arg(n + 1));
            fromDesk(s("/eos/out/pending/cue/text"), {OSCArgument::string(s("1/%1 Scene %1 3.0").arg(n + 1))});
        };
        // What the judging made of the desk's datagrams, and of the crowd's,
        // said when a cue is not RECORDED.
        const auto judging = [&] {
            QStringList said;
            for (const QString& line : log.lines())
                if (line.contains(s("10.77.9.1")) || line.contains(s("flood")) || line.contains(s("share"))
                    || line.contains(s("dropped")))
                    said.append(line);
            return said.join(u'\n').toStdString();
        };
        // The desk's cues the take shows (its labels), with their list and
        // whether each is RECORDED.
        const auto deskShown = [&] {
            std::string said = trace;
            for (const CueEvent& cue : cues.liveCues())
                if (cue.cueLabel.startsWith(s("Scene ")) || cue.eosCueList == 1)
                    said += cue.cueLabel.toStdString() + " cue " + cue.numberText().toStdString() + " "
                            + rawValue(cue.source).toStdString() + " list "
                            + std::to_string(cue.eosCueList.value_or(-1))
                            + (recorded.contains(cue.id) ? " RECORDED\n" : " not RECORDED\n");
            return said;
        };
        if (c.backToBack)
            for (int n = 1; n <= kDeskCues; ++n)
                deskCue(n);
        for (int n = 1; n <= kDeskCues; ++n) {
            const std::chrono::nanoseconds sentAt = c.backToBack ? allSentAt : monotonicNow();
            if (!c.backToBack)
                deskCue(n);
            ASSERT_TRUE(test::waitUntil([&] { return deskRecorded() >= n; }, 60s))
                << "cue " << n << " not RECORDED; " << crowd.sent() << " crowd datagrams; the desk's cues shown:\n"
                << deskShown() << "the judging:\n"
                << judging();
            slowest = std::max(slowest, monotonicNow() - sentAt);
        }
        fromDesk(s("/corvallet/stop"));
        ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, 120s));
        crowd.stop();
        watch.stop();
        m.cameraManager().stopSession();

        ASSERT_TRUE(ended.first().at(0).toBool());
        const QString take = ended.first().at(1).toString();
        QList<double> numbers;
        int strangerCues = 0;
        for (const CueEvent& cue : CueManager::storedCues(take)) {
            if (cue.eosCueList == 1)
                numbers.append(cue.cueNumber);
            else
                ++strangerCues;
        }
        QList<double> expected;
        for (int n = 1; n <= kDeskCues; ++n)
            expected.append(n);
        EXPECT_EQ(numbers, expected);
        const std::optional<SidecarData> record = CueManager::metadataOnDisk(take);
        ASSERT_TRUE(record);
        int strangers = 0;
        for (const NoteEvent& note : record->notes.value_or(QList<NoteEvent>{}))
            strangers += note.text.startsWith(s("stranger ")) ? 1 : 0;
        // The notes' budget over the windows the crowd touched (its own 10 s
        // windows of the monotonic clock), over the time the crowd sent.
        const long long windows = crowd.sent() / (10LL * c.perSecond) + 2;
        EXPECT_LE(strangers, windows * (OSCManager::noteBudget.total + OSCManager::noteBudget.newcomers))
            << strangers << " of " << crowd.sent();
        // The strangers' cues: their shares of the take.
        EXPECT_LE(strangerCues, OSCManager::takeCueBudget.total + OSCManager::takeCueBudget.newcomers
                                    + kHosts * OSCManager::takeCueBudget.perHost)
            << strangerCues;
        EXPECT_LT(most - before, kMemoryBoundMiB) << before << " MiB before the crowd, " << most << " at most";
        std::printf("%s: %lld crowd datagrams, slowest desk cue RECORDED after %.1f ms, %d stranger notes in the "
                    "take, %d stranger cues, %.0f MiB more at most\n",
                    c.name, crowd.sent(), std::chrono::duration<double, std::milli>(slowest).count(), strangers,
                    strangerCues, most - before);
    }
}

namespace {

// A stranger's console cue: Eos list 7, a number of its own each time.
QByteArray strangerCue(int block, int host, int round)
{
    return OSCPacket{s("/eos/out/event/cue/7/%1/fire").arg((block * 1000 + host) * 1000 + round),
                     {OSCArgument::string(s("stranger %1.%2").arg(block).arg(host))}}
        .encoded();
}

QByteArray strangerNote(int block, int host)
{
    return OSCPacket{s("/corvallet/note"), {OSCArgument::string(s("stranger %1.%2").arg(block).arg(host))}}.encoded();
}

}  // namespace

TEST(AppOSCCrowdTakeJack, EveryDeskCueIsInTheTakeWhileACrowdSendsCuesAndTheMainThreadIsHeld)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    test::JackDummyServer jack;
    if (!jack.isRunning())
        CORVALLET_MISSING() << jack.failure();
    const int port = OSCManager::defaultCueInputPort;
    const QString deskAddress = s("10.77.9.1");
    test::LogCapture log(s("osc"));
    test::WiredApp app(
        [&](UserDefaults& d) {
            d.set(s("corvallet.osc.cue.enabled"), true);
            d.set(s("corvallet.osc.cue.port"), port);
            d.set(s("corvallet.osc.consoleOut.host"), deskAddress);
        },
        test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    OSCManager& osc = m.oscManager();
    AppState& state = m.appState();
    CueManager& cues = m.cueManager();
    ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); })) << osc.cueInputStatusMessage().toStdString();
    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
    const QString folder = app.folder + s("/Takes");
    QDir().mkpath(folder);
    state.setRecordingFolder(QUrl::fromLocalFile(folder));
    state.setShowName(s("Hamlet"));
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    QSet<QUuid> recorded;
    QObject::connect(&cues, &CueManager::cueRecorded, [&](const QUuid& id) { recorded.insert(id); });

    const double before = residentMiB();
    double most = before;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { most = std::max(most, residentMiB()); });
    watch.start(50);

    const test::UdpTestSocket desk(deskAddress.toLatin1().constData());
    ASSERT_TRUE(desk.isBound());
    const auto fromDesk = [&](const QString& address, const QList<OSCArgument>& arguments = {}) {
        desk.sendTo(OSCPacket{address, arguments}.encoded(), quint16(port));
    };
    fromDesk(s("/corvallet/record"));
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, 60s));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 0.5; }, 60s));
    const QString journal = cues.cueJournalPath();
    ASSERT_FALSE(journal.isEmpty());

    // 525 addresses in three blocks, each sending cues and notes by turns.
    constexpr int kBlocks = 3;
    constexpr int kPerBlock = 175;
    std::vector<std::unique_ptr<test::DatagramCrowd>> crowds;
    for (int b = 1; b <= kBlocks; ++b)
        crowds.push_back(std::make_unique<test::DatagramCrowd>(b, kPerBlock, 2000, quint16(port), [b](int host, int round) {
            return round % 2 == 0 ? strangerCue(b, host, round) : strangerNote(b, host);
        }));
    for (const auto& crowd : crowds)
        ASSERT_TRUE(crowd->allBound());
    const auto sent = [&] {
        long long all = 0;
        for (const auto& crowd : crowds)
            all += crowd->sent();
        return all;
    };
    ASSERT_TRUE(test::waitUntil([&] { return sent() > 3000; }, 60s));

    // From here until every desk cue is in the journal the main thread runs
    // no event, while the crowd sends on: each host of it twenty cues and
    // more before the desk's first.
    const long long heldFrom = sent();
    while (sent() < heldFrom + 2LL * 20 * kBlocks * kPerBlock)
        std::this_thread::sleep_for(5ms);
    const auto deskCuesInJournal = [&] {
        const CueJournal::Replay read = CueJournal::replay(std::nullopt, journal, QString());
        QList<double> numbers;
        if (read.record)
            for (const CueEvent& cue : read.record->cues)
                if (cue.eosCueList == 1)
                    numbers.append(cue.cueNumber);
        return numbers;
    };
    QList<double> expected;
    for (int n = 1; n <= kDeskCues; ++n) {
        fromDesk(s("/eos/out/event/cue/1/%1/fire").arg(n), {OSCArgument::string(s("Scene %1").arg(n))});
        expected.append(n);
        const std::chrono::nanoseconds sentAt = monotonicNow();
        QList<double> inJournal = deskCuesInJournal();
        while (inJournal != expected && monotonicNow() - sentAt < 60s) {
            std::this_thread::sleep_for(5ms);
            inJournal = deskCuesInJournal();
        }
        ASSERT_EQ(inJournal, expected) << "desk cue " << n << " was not in the take's journal while the main thread was "
                                       << "held (" << sent() - heldFrom << " crowd datagrams since the hold)";
    }

    // The main thread runs again: each desk cue RECORDED.
    const auto deskRecorded = [&] {
        int count = 0;
        for (const CueEvent& cue : cues.liveCues())
            count += cue.eosCueList == 1 && recorded.contains(cue.id) ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(test::waitUntil([&] { return deskRecorded() == kDeskCues; }, 60s)) << deskRecorded();
    fromDesk(s("/corvallet/stop"));
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, 120s));
    for (const auto& crowd : crowds)
        crowd->stop();
    watch.stop();
    m.cameraManager().stopSession();

    ASSERT_TRUE(ended.first().at(0).toBool());
    const QString take = ended.first().at(1).toString();
    QList<double> desks;
    int strangers = 0;
    for (const CueEvent& cue : CueManager::storedCues(take)) {
        if (cue.eosCueList == 1)
            desks.append(cue.cueNumber);
        else
            ++strangers;
    }
    EXPECT_EQ(desks, expected);
    // Their shares: the total, the newcomers' room, and each one's own
    // share of what it sent before it outran a desk's pace.
    EXPECT_LE(strangers, OSCManager::takeCueBudget.total + OSCManager::takeCueBudget.newcomers
                             + kBlocks * kPerBlock * OSCManager::takeCueBudget.perHost)
        << strangers << " of " << sent() / 2;
    // The crowd's cues past their share are said with their senders once
    // the flood is over.
    const auto saidOver = [&] {
        return std::any_of(log.lines().begin(), log.lines().end(), [](const QString& line) {
            return line.startsWith(s("WARN cue input: the flood from"))
                && line.contains(s("console cues past their sender's share of the take")) && line.contains(s("from 10.77."));
        });
    };
    EXPECT_TRUE(test::waitUntil(saidOver, 60s)) << log.lines().join(u'\n').toStdString();
    EXPECT_LT(most - before, kMemoryBoundMiB) << before << " MiB before the crowd, " << most << " at most";
}

TEST(AppOSCCrowdTakeJack, AnUnsetDesksCuesAreEachRecordedWhileStrangersAlreadyFloodItsPort)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    test::JackDummyServer jack;
    if (!jack.isRunning())
        CORVALLET_MISSING() << jack.failure();
    const int port = OSCManager::defaultCueInputPort;
    constexpr int kUnsetDeskCues = 12;
    static_assert(kUnsetDeskCues > OSCManager::takeCueBudget.perHost);
    struct Case {
        int hosts;
        int perSecond;
    };
    for (const Case& c : {Case{4, 4000}, Case{200, 10000}}) {
        SCOPED_TRACE(testing::Message() << c.hosts << " strangers");
        test::WiredApp app(
            [&](UserDefaults& d) {
                d.set(s("corvallet.osc.cue.enabled"), true);
                d.set(s("corvallet.osc.cue.port"), port);
            },
            test::WiredApp::Windows::shownMainWindow);
        AppManagers& m = *app.managers;
        OSCManager& osc = m.oscManager();
        AppState& state = m.appState();
        CueManager& cues = m.cueManager();
        ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); }))
            << osc.cueInputStatusMessage().toStdString();
        ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
        const QString folder = app.folder + s("/Takes");
        QDir().mkpath(folder);
        state.setRecordingFolder(QUrl::fromLocalFile(folder));
        state.setShowName(s("Hamlet"));
        LiveTakeController* controller = app.delegate->liveScreen()->takeController();
        ASSERT_NE(controller, nullptr);
        QSignalSpy started(controller, &LiveTakeController::startFinished);
        QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
        QSet<QUuid> recorded;
        QObject::connect(&cues, &CueManager::cueRecorded, [&](const QUuid& id) { recorded.insert(id); });

        const double before = residentMiB();
        double most = before;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] { most = std::max(most, residentMiB()); });
        watch.start(50);

        // The crowd first: it floods before the desk says anything.
        test::DatagramCrowd crowd(1, c.hosts, c.perSecond, quint16(port), [](int host, int round) {
            return round % 2 == 0 ? strangerCue(1, host, round) : strangerNote(1, host);
        });
        ASSERT_TRUE(crowd.allBound());
        ASSERT_TRUE(test::waitUntil([&] { return crowd.sent() > 4 * c.hosts + 2000; }, 60s));

        const test::UdpTestSocket desk("10.77.9.1");
        ASSERT_TRUE(desk.isBound());
        const auto fromDesk = [&](const QString& address, const QList<OSCArgument>& arguments = {}) {
            desk.sendTo(OSCPacket{address, arguments}.encoded(), quint16(port));
        };
        fromDesk(s("/corvallet/record"));
        ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, 60s));
        ASSERT_TRUE(started.first().first().toBool());
        ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 0.5; }, 60s));

        // A desk's pace: a cue every second and a bit, each RECORDED.
        const auto deskRecorded = [&] {
            int count = 0;
            for (const CueEvent& cue : cues.liveCues())
                count += cue.eosCueList == 1 && recorded.contains(cue.id) ? 1 : 0;
            return count;
        };
        QList<double> expected;
        for (int n = 1; n <= kUnsetDeskCues; ++n) {
            std::this_thread::sleep_for(1200ms);
            fromDesk(s("/eos/out/event/cue/1/%1/fire").arg(n), {OSCArgument::string(s("Scene %1").arg(n))});
            expected.append(n);
            ASSERT_TRUE(test::waitUntil([&] { return deskRecorded() == n; }, 60s))
                << "desk cue " << n << " of a desk nobody set; " << crowd.sent() << " crowd datagrams";
        }
        fromDesk(s("/corvallet/stop"));
        ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, 120s));
        crowd.stop();
        watch.stop();
        m.cameraManager().stopSession();

        ASSERT_TRUE(ended.first().at(0).toBool());
        const QString take = ended.first().at(1).toString();
        QList<double> desks;
        int strangers = 0;
        for (const CueEvent& cue : CueManager::storedCues(take)) {
            if (cue.eosCueList == 1)
                desks.append(cue.cueNumber);
            else
                ++strangers;
        }
        EXPECT_EQ(desks, expected);
        // Their shares: the total, the newcomers' room, and each one's own
        // share of what it sent before it outran a desk's pace.
        EXPECT_LE(strangers, OSCManager::takeCueBudget.total + OSCManager::takeCueBudget.newcomers
                                 + c.hosts * OSCManager::takeCueBudget.perHost)
            << strangers << " of " << crowd.sent() / 2;
        EXPECT_LT(most - before, kMemoryBoundMiB) << before << " MiB before the crowd, " << most << " at most";
    }
}

}  // namespace AppOSCCrowdTakeTest_cpp
