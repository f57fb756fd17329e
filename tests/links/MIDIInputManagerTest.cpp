// The MIDI input: which messages are quarter frames and note-ons, and, with a
// JACK dummy server, quarter frames from another program's MIDI port handed
// on as they arrive while our own timecode output is never opened.

#include "links/MIDIInputManager.h"

#include "foundation/MainThread.h"
#include "platform/media/JackProbeClient.h"
#include "platform/midi/MidiInput.h"
#include "platform/midi/MidiOutput.h"
#include "support/JackDummyServer.h"
#include "support/JackProbeHold.h"
#include "support/TestSupport.h"
#include "support/ThreadReadingASocket.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace MIDIInputManagerTest_cpp {

using namespace corvallet;

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MIDIInputMessages, QuarterFramesCarryTheirPieceAndValue)
{
    struct Case {
        Bytes message;
        std::optional<std::pair<int, int>> frame;
    };
    const Case cases[] = {
        {{0xF1, 0x00}, std::pair{0, 0}},
        {{0xF1, 0x1A}, std::pair{1, 10}},
        {{0xF1, 0x73}, std::pair{7, 3}},
        {{0xF1}, std::nullopt},
        {{0xF1, 0x80}, std::nullopt},                                                  // not a data byte
        {{0xF1, 0x10, 0x00}, std::nullopt},                                            // too long
        {{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x41, 0x00, 0x00, 0x00, 0xF7}, std::nullopt},  // full frame
        {{0x90, 0x3C, 0x40}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto frame = MIDIInputManager::quarterFrame(c.message);
        ASSERT_EQ(frame.has_value(), c.frame.has_value()) << int(c.message.size());
        if (frame) {
            EXPECT_EQ(frame->piece, c.frame->first);
            EXPECT_EQ(frame->value, c.frame->second);
        }
    }
}

// MIDI Show Control GO: any device and command format; the cue number is the
// ASCII text before the first 00 (the cue list and path after it are not
// part of the number).
TEST(MIDIInputMessages, ShowControlGoNamesTheCueNumber)
{
    struct Case {
        Bytes message;
        std::optional<double> number;
        int page = 1;
    };
    const Case cases[] = {
        {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '1', '2', '.', '5', 0xF7}, 12.5},
        {{0xF0, 0x7F, 0x7F, 0x02, 0x7F, 0x01, '7', 0x00, '3', 0xF7}, 7.0, 3},             // all-call, all types, list 3
        {{0xF0, 0x7F, 0x10, 0x02, 0x10, 0x01, '0', '.', '5', 0x00, '1', 0x00, '2', 0xF7}, 0.5},  // list and path
        {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '5', 0x00, '0', 0x00, 0xF7}, 5.0, 1},       // list 0
        {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '5', 0x00, '-', '2', 0xF7}, 5.0, 1},        // list -2
        {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '5', 0x00, '2', 'x', 0xF7}, 5.0, 1},        // list 2x
        {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '2', '0', '0', '0', '0', '0', '0', '0', '0', '0', 0xF7}, 1e9},  // limited
        {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '0', 0xF7}, std::nullopt},                  // cue 0
        {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, 0xF7}, std::nullopt},                       // GO without a number
        {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, 0x00, '3', 0xF7}, std::nullopt},            // empty number, a list
        {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x02, '1', '2', 0xF7}, std::nullopt},             // STOP
        {{0xF0, 0x7F, 0x01, 0x01, 0x01, 0x01, '1', '2', 0xF7}, std::nullopt},             // MTC full frame family
        {{0xF0, 0x7E, 0x01, 0x02, 0x01, 0x01, '1', '2', 0xF7}, std::nullopt},             // non-real-time
        {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '1', 'A', 0xF7}, std::nullopt},             // not a number
        {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '1', '.', '2', '.', '3', 0xF7}, std::nullopt},
        {{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '1', '2'}, std::nullopt},                   // cut short
        {{0x90, 60, 100}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto cue = MIDIInputManager::showControlGo(c.message);
        ASSERT_EQ(cue.has_value(), c.number.has_value()) << int(c.message.size());
        if (cue) {
            EXPECT_DOUBLE_EQ(cue->cueNumber, *c.number);
            EXPECT_EQ(cue->page, c.page);
            EXPECT_TRUE(cue->label.isEmpty());
            EXPECT_FALSE(cue->eosCueList);
            EXPECT_FALSE(cue->ma3SequenceNumber);
        }
    }
    // A long run of digits is refused rather than read.
    Bytes longNumber{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01};
    longNumber.insert(longNumber.end(), 40, '9');
    longNumber.push_back(0xF7);
    EXPECT_FALSE(MIDIInputManager::showControlGo(longNumber));
}

TEST(MIDIInputMessages, NoteOnsAboveVelocityZeroOnChannelsZeroToFifteen)
{
    const auto first = MIDIInputManager::noteOn(Bytes{0x90, 60, 100});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->channel, 0);
    EXPECT_EQ(first->note, 60);
    EXPECT_EQ(first->velocity, 100);
    const auto last = MIDIInputManager::noteOn(Bytes{0x9F, 0, 1});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->channel, 15);
    EXPECT_FALSE(MIDIInputManager::noteOn(Bytes{0x90, 60, 0}));    // a note-off
    EXPECT_FALSE(MIDIInputManager::noteOn(Bytes{0x80, 60, 100}));  // note-off status
    EXPECT_FALSE(MIDIInputManager::noteOn(Bytes{0x90, 60}));
}

// With no MIDI system to open (here: no JACK server of that name), a start
// logs the problem and tells the maker's event sink the same text once.
TEST(MIDIInputManagerUnavailable, AStartThatCannotOpenMIDIIsLoggedAndRecorded)
{
    const QByteArray saved = qgetenv("JACK_DEFAULT_SERVER");
    qputenv("JACK_DEFAULT_SERVER", "corvallet-no-such-server-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
    std::vector<std::tuple<QString, QString, QString>> logged, recorded;
    {
        MIDIInputManager manager(MidiBackend::jack);
        manager.setLog([&](const QString& level, const QString& category, const QString& message) {
            logged.emplace_back(level, category, message);
        });
        manager.setTelemetry([&](const QString& kind, const QString& category, const QString& message) {
            recorded.emplace_back(kind, category, message);
        });
        manager.start();
        ASSERT_TRUE(test::waitUntil([&] { return !recorded.empty(); })) << manager.statusMessage().toStdString();
        EXPECT_FALSE(manager.isListening());
        EXPECT_TRUE(manager.statusMessage().startsWith(QStringLiteral("MIDI unavailable: ")));
    }
    if (saved.isNull())
        qunsetenv("JACK_DEFAULT_SERVER");
    else
        qputenv("JACK_DEFAULT_SERVER", saved);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(std::get<0>(recorded[0]), QStringLiteral("error"));
    EXPECT_EQ(std::get<1>(recorded[0]), QStringLiteral("midi"));
    EXPECT_TRUE(std::get<2>(recorded[0]).startsWith(QStringLiteral("MIDI unavailable: ")));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], std::make_tuple(QStringLiteral("ERROR"), QStringLiteral("midi"), std::get<2>(recorded[0])));
}

class MIDIInputManagerJack : public test::JackServerSuite {};

// Which JACK clients the server registers and which port connections it
// makes, as libjack's notification thread of a client of the test tells
// them; read under the lock.
class JackServerWatch {
public:
    JackServerWatch()
    {
        m_client = JackProbeClient::openClient("corvallet-test-watch", JackNoStartServer, nullptr);
        if (!m_client)
            return;
        jack_set_client_registration_callback(m_client, &JackServerWatch::clientRegistered, this);
        jack_set_port_connect_callback(m_client, &JackServerWatch::portsConnected, this);
        jack_activate(m_client);
    }
    ~JackServerWatch()
    {
        if (m_client)
            jack_client_close(m_client);
    }
    JackServerWatch(const JackServerWatch&) = delete;
    JackServerWatch& operator=(const JackServerWatch&) = delete;

    bool isOpen() const { return m_client != nullptr; }
    // Clients whose name starts with `prefix`, registered and gone.
    int registered(const QString& prefix) const { return count(m_registered, prefix); }
    int unregistered(const QString& prefix) const { return count(m_unregistered, prefix); }
    // Whether a connection from a port whose name contains `source` was made.
    bool connectedFrom(const QString& source) const
    {
        std::lock_guard lock(m_mutex);
        return !m_connectedFrom.filter(source).isEmpty();
    }
    // The connections of the one MIDI input port of a client whose name starts
    // with `client`; none while there is no such port.
    std::optional<int> inputPortConnections(const QString& client) const
    {
        const QByteArray pattern = "^" + client.toUtf8();
        const char** names = jack_get_ports(m_client, pattern.constData(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        if (!names)
            return std::nullopt;
        const jack_port_t* port = names[0] ? jack_port_by_name(m_client, names[0]) : nullptr;
        jack_free(names);
        if (!port)
            return std::nullopt;
        int count = 0;
        if (const char** connections = jack_port_get_all_connections(m_client, port)) {
            while (connections[count])
                ++count;
            jack_free(connections);
        }
        return count;
    }

private:
    int count(const QStringList& names, const QString& prefix) const
    {
        std::lock_guard lock(m_mutex);
        return int(std::count_if(names.begin(), names.end(), [&](const QString& name) { return name.startsWith(prefix); }));
    }
    static void clientRegistered(const char* name, int registering, void* arg)
    {
        auto* self = static_cast<JackServerWatch*>(arg);
        std::lock_guard lock(self->m_mutex);
        (registering ? self->m_registered : self->m_unregistered).append(QString::fromUtf8(name));
    }
    static void portsConnected(jack_port_id_t from, jack_port_id_t, int connecting, void* arg)
    {
        auto* self = static_cast<JackServerWatch*>(arg);
        const jack_port_t* port = jack_port_by_id(self->m_client, from);
        if (!connecting || !port)
            return;
        std::lock_guard lock(self->m_mutex);
        self->m_connectedFrom.append(QString::fromUtf8(jack_port_name(port)));
    }

    jack_client_t* m_client = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_registered;
    QStringList m_unregistered;
    QStringList m_connectedFrom;
};

TEST_F(MIDIInputManagerJack, QuarterFramesFromAnotherProgramArriveInOrder)
{
    MidiOutput ours(MidiOutput::timecodeClientName(), MidiOutput::timecodePortName(), MidiBackend::jack);
    MidiOutput source(QStringLiteral("corvallet-test-src"), QStringLiteral("Desk MTC"), MidiBackend::jack);
    ASSERT_TRUE(source.isAvailable()) << source.problem().toStdString();

    std::mutex mutex;
    std::vector<std::pair<int, int>> frames;
    MIDIInputManager manager(MidiBackend::jack);
    manager.setOnMTC([&](int piece, std::uint8_t value) {
        std::lock_guard lock(mutex);
        frames.emplace_back(piece, value);
    });
    manager.start();
    ASSERT_TRUE(test::waitUntil([&] { return manager.isListening(); })) << manager.statusMessage().toStdString();
    EXPECT_EQ(manager.sources().filter(QStringLiteral("Desk MTC")).size(), 1) << manager.statusMessage().toStdString();
    EXPECT_TRUE(manager.sources().filter(MidiOutput::timecodePortName()).isEmpty());

    // The connection settles within a process cycle or two: resend until
    // one whole frame came through in order.
    const std::vector<std::pair<int, int>> sent{{0, 1}, {1, 0}, {2, 2}, {3, 0}, {4, 3}, {5, 0}, {6, 1}, {7, 2}};
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& [piece, value] : sent)
            source.send(Bytes{0xF1, std::uint8_t((piece << 4) | value)});
        source.send(Bytes{0x90, 60, 0});  // nothing of ours
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i + sent.size() <= frames.size(); ++i)
            if (std::equal(sent.begin(), sent.end(), frames.begin() + std::ptrdiff_t(i)))
                return true;
        return false;
    }));

    manager.stop();
    EXPECT_FALSE(manager.isListening());
    EXPECT_TRUE(manager.sources().isEmpty());
}

// A desk's MSC GO split over two events, a note-on and a source plugged in
// after the start: each reaches its handler on the main thread, once.
TEST_F(MIDIInputManagerJack, SplitShowControlGoNotesAndALateSource)
{
    MidiOutput desk(QStringLiteral("corvallet-test-desk"), QStringLiteral("Desk MSC"), MidiBackend::jack);
    ASSERT_TRUE(desk.isAvailable()) << desk.problem().toStdString();

    std::vector<LXCue> cues;
    std::vector<std::tuple<int, int, int>> notes;
    QStringList lines;
    bool onMain = true;
    MIDIInputManager manager(MidiBackend::jack);
    manager.setLog([&](const QString&, const QString& category, const QString& message) {
        lines.append(category + QStringLiteral(": ") + message);
    });
    manager.setOnCue([&](const LXCue& cue) {
        onMain = onMain && isMainThread();
        cues.push_back(cue);
    });
    manager.setOnMIDINote([&](int channel, int note, int velocity) {
        onMain = onMain && isMainThread();
        notes.emplace_back(channel, note, velocity);
    });
    manager.start();
    ASSERT_TRUE(test::waitUntil([&] { return !manager.sources().filter(QStringLiteral("Desk MSC")).isEmpty(); }))
        << manager.statusMessage().toStdString();

    // GO cue 12.5 list 3, in two events of six and seven bytes.
    const Bytes first{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01};
    const Bytes second{'1', '2', '.', '5', 0x00, '3', 0xF7};
    ASSERT_TRUE(test::waitUntil([&] {
        desk.send(first);
        desk.send(second);
        desk.send(Bytes{0x99, 60, 0});   // a note-off as note-on at 0: nothing
        desk.send(Bytes{0x99, 60, 64});  // channel 10
        return !cues.empty() && !notes.empty();
    }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(cues.front().page, 3);
    EXPECT_DOUBLE_EQ(cues.front().cueNumber, 12.5);
    EXPECT_TRUE(cues.front().label.isEmpty());
    EXPECT_EQ(notes.front(), std::make_tuple(9, 60, 64));
    EXPECT_TRUE(lines.contains(QStringLiteral("midi: MSC GO → page 3 cue 12.5")));
    EXPECT_TRUE(manager.lastCueTime().has_value());
    // Each GO came whole: no cue from half a message.
    for (const LXCue& cue : cues)
        EXPECT_DOUBLE_EQ(cue.cueNumber, 12.5);

    // A second desk plugged in later is found without another start.
    MidiOutput late(QStringLiteral("corvallet-test-late"), QStringLiteral("Late Desk"), MidiBackend::jack);
    ASSERT_TRUE(late.isAvailable());
    EXPECT_TRUE(test::waitUntil([&] { return !manager.sources().filter(QStringLiteral("Late Desk")).isEmpty(); },
                                std::chrono::seconds(10)));
    manager.stop();
    EXPECT_FALSE(manager.isListening());
}

// An input's port is made before its client runs and stays until the client
// closes, connected or not: libjack walks a client's ports without a lock on
// its notification thread, for every latency notice, so a port made or let go
// while the client runs could break that walk.
TEST_F(MIDIInputManagerJack, AnInputKeepsItsOnePortFromOpeningToClosing)
{
    JackServerWatch watch;
    ASSERT_TRUE(watch.isOpen());
    MidiOutput desk(QStringLiteral("corvallet-test-desk"), QStringLiteral("Desk MSC"), MidiBackend::jack);
    ASSERT_TRUE(desk.isAvailable()) << desk.problem().toStdString();
    const QString client = QStringLiteral("Corvallet MIDI In");
    {
        MidiInput input(client, MidiBackend::jack);
        ASSERT_TRUE(input.isAvailable()) << input.problem().toStdString();
        EXPECT_EQ(watch.inputPortConnections(client), std::optional<int>(0));
        ASSERT_TRUE(input.open(QStringLiteral("Desk MSC"))) << input.problem().toStdString();
        EXPECT_TRUE(test::waitUntil([&] { return watch.inputPortConnections(client) == std::optional<int>(1); }));
        input.close();
        EXPECT_FALSE(input.isOpen());
        EXPECT_TRUE(test::waitUntil([&] { return watch.inputPortConnections(client) == std::optional<int>(0); }));
    }
    EXPECT_TRUE(test::waitUntil([&] { return !watch.inputPortConnections(client).has_value(); }));
}

// Looking for sources, at the start and every rescan after it, opens no JACK
// client: only each source's input has one. A client opened to look and
// closed again at once is the one most likely to have libjack's threads for
// it cancelled while they still work (they were seen to take the process
// down), and in a show it came every two seconds.
TEST_F(MIDIInputManagerJack, LooksForSourcesWithoutOpeningAClientToLook)
{
    JackServerWatch watch;
    ASSERT_TRUE(watch.isOpen());
    MidiOutput desk(QStringLiteral("corvallet-test-desk"), QStringLiteral("Desk MSC"), MidiBackend::jack);
    ASSERT_TRUE(desk.isAvailable()) << desk.problem().toStdString();
    const QString inputs = QStringLiteral("Corvallet MIDI In");
    {
        MIDIInputManager manager(MidiBackend::jack);
        manager.start();
        ASSERT_TRUE(test::waitUntil([&] { return !manager.sources().filter(QStringLiteral("Desk MSC")).isEmpty(); }))
            << manager.statusMessage().toStdString();
        // A source plugged in later: found by a rescan.
        MidiOutput late(QStringLiteral("corvallet-test-late"), QStringLiteral("Late Desk"), MidiBackend::jack);
        ASSERT_TRUE(late.isAvailable());
        ASSERT_TRUE(test::waitUntil([&] { return !manager.sources().filter(QStringLiteral("Late Desk")).isEmpty(); }));
        // The server tells of the late input's connection after every client
        // registered before it.
        ASSERT_TRUE(test::waitUntil([&] { return watch.connectedFrom(QStringLiteral("Late Desk")); }));
        EXPECT_EQ(watch.registered(inputs), 2);
        manager.stop();
        // The watch closes once the inputs' going is told to it.
        EXPECT_TRUE(test::waitUntil([&] { return watch.unregistered(inputs) >= 2; }));
    }
    EXPECT_EQ(watch.registered(inputs), 2);
}

// The manager ends at once on the main thread while a rescan waits on a
// stalled server (stopped, as one that hangs) to open a new source's input,
// one input open beside it. Once the server goes on, every input's client
// leaves it, nothing more reaches the handlers of the gone manager, and the
// queue ends by itself.
TEST_F(MIDIInputManagerJack, EndsAtOnceWhileARescanWaitsOnAStalledServer)
{
    JackServerWatch watch;
    ASSERT_TRUE(watch.isOpen());
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(8);
    MidiOutput first(QStringLiteral("midistall-a-") + tag, QStringLiteral("Stall Desk A"), MidiBackend::jack);
    ASSERT_TRUE(first.isAvailable()) << first.problem().toStdString();
    const QString inputs = QStringLiteral("Corvallet MIDI In");
    auto notes = std::make_shared<std::atomic<int>>(0);
    const std::set<pid_t> earlier = test::threadIds();
    auto manager = std::make_unique<MIDIInputManager>(MidiBackend::jack);
    // Its queue's thread (not one an earlier owner's queue left to end by
    // itself), before libjack's threads named after it.
    const QByteArray queueName = test::threadName(QStringLiteral("com.corvallet.midi.in"));
    QByteArray queueThread;
    ASSERT_TRUE(test::waitUntil([&] { return !(queueThread = test::firstThreadNamed(queueName, earlier)).isEmpty(); }));
    manager->setOnMIDINote([notes](int, int, int) { ++*notes; });
    manager->start();
    ASSERT_TRUE(test::waitUntil([&] { return !manager->sources().filter(QStringLiteral("Stall Desk A")).isEmpty(); }))
        << manager->statusMessage().toStdString();
    ASSERT_TRUE(test::waitUntil([&] {
        first.send(Bytes{0x90, 60, 64});
        return notes->load() > 0;
    }));

    // Looking goes through the process' probe client: held here, the next
    // rescan looks only once the second source is there and the server has
    // stopped, and then waits on the server to open that source's input.
    test::JackProbeHold hold;
    MidiOutput second(QStringLiteral("midistall-b-") + tag, QStringLiteral("Stall Desk B"), MidiBackend::jack);
    ASSERT_TRUE(second.isAvailable()) << second.problem().toStdString();
    ASSERT_TRUE(test::stopServerForTheNextLook(*s_server, hold, queueThread)) << "no rescan came to wait on the stalled server";

    const int heard = notes->load();
    EXPECT_TRUE(s_server->returnsHereWhilePaused([&] { manager.reset(); }))
        << "the manager's end waited for the stalled server";

    EXPECT_TRUE(test::waitUntil([&] {
        first.send(Bytes{0x90, 61, 64});
        return watch.registered(inputs) >= 2 && watch.unregistered(inputs) == watch.registered(inputs);
    }, std::chrono::seconds(60))) << watch.registered(inputs) << " inputs' clients came, " << watch.unregistered(inputs)
                                  << " went";
    EXPECT_EQ(notes->load(), heard);
    // The queue ended by itself once that work was done.
    EXPECT_TRUE(test::waitUntil([&] { return !test::threadRuns(queueThread); }, std::chrono::seconds(60)));
}

}  // namespace

}  // namespace MIDIInputManagerTest_cpp
