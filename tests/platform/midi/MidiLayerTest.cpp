#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiInput.h"
#include "platform/midi/MidiOutput.h"

#include "support/JackDummyServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace MidiLayerTest_cpp {

using namespace corvallet;

namespace {

using Bytes = std::vector<std::uint8_t>;

QString uniqueServerName()
{
    return QStringLiteral("corvallet-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

struct Received {
    std::mutex mutex;
    std::vector<Bytes> messages;

    void add(const Bytes& bytes)
    {
        std::lock_guard lock(mutex);
        messages.push_back(bytes);
    }
    std::vector<Bytes> snapshot()
    {
        std::lock_guard lock(mutex);
        return messages;
    }
};

}  // namespace

TEST(MidiSystemTest, ChoosesAlsaOnlyWhereTheSequencerExists)
{
    EXPECT_EQ(MidiSystem::chooseBackend(QStringLiteral("/nonexistent/snd/seq")), MidiBackend::jack);
    const QString dir = test::makeTempDir();
    QFile seq(dir + QStringLiteral("/seq"));
    ASSERT_TRUE(seq.open(QIODevice::WriteOnly));
    seq.close();
    EXPECT_EQ(MidiSystem::chooseBackend(seq.fileName()), MidiBackend::alsa);
}

// No sequencer and no JACK server: every part of the layer says
// "unavailable" with a reason and nothing throws or crashes.
TEST(MidiSystemTest, WithoutAMidiSystemEverythingIsUnavailable)
{
    qputenv("JACK_DEFAULT_SERVER", uniqueServerName().toUtf8());
    std::vector<MidiBackend> backends{MidiBackend::jack};
    if (!QFile::exists(QStringLiteral("/dev/snd/seq")))
        backends.push_back(MidiBackend::alsa);
    for (const MidiBackend backend : backends) {
        SCOPED_TRACE(MidiSystem::backendName(backend).toStdString());
        MidiOutput output(MidiOutput::timecodeClientName(), MidiOutput::timecodePortName(), backend);
        EXPECT_FALSE(output.isAvailable());
        EXPECT_FALSE(output.problem().isEmpty());
        const Bytes quarter{0xF1, 0x00};
        EXPECT_FALSE(output.send(quarter));

        MidiInput input(QStringLiteral("corvallet-test-in"), backend);
        EXPECT_FALSE(input.isAvailable());
        EXPECT_FALSE(input.problem().isEmpty());
        EXPECT_TRUE(input.sourceNames().isEmpty());
        EXPECT_FALSE(input.open(QStringLiteral("anything")));
        QString problem;
        EXPECT_FALSE(MidiInput::listSources(QStringLiteral("corvallet-test-in"), backend, problem));
        EXPECT_FALSE(problem.isEmpty());
    }
    EXPECT_EQ(MidiSystem::unavailableText(), QStringLiteral("unavailable"));
}

// A real JACK server: MTC bytes from the timecode output reach an
// independent peer (jack_midi_dump) byte for byte, and the input receives
// quarter frames and sysex from another source unfiltered while it never
// offers our own output.
TEST(MidiSystemTest, JackRoundTripOfMtcBytes)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << "JACK unavailable: " << server.failure();

    MidiOutput timecode(MidiOutput::timecodeClientName(), MidiOutput::timecodePortName(), MidiBackend::jack);
    ASSERT_TRUE(timecode.isAvailable()) << timecode.problem().toStdString();
    MidiOutput source(QStringLiteral("corvallet-test-src"), QStringLiteral("Test Source"), MidiBackend::jack);
    ASSERT_TRUE(source.isAvailable()) << source.problem().toStdString();

    MidiInput input(QStringLiteral("corvallet-test-in"), MidiBackend::jack);
    ASSERT_TRUE(input.isAvailable()) << input.problem().toStdString();
    const QStringList sources = input.sourceNames();
    EXPECT_TRUE(sources.filter(QStringLiteral("Test Source")).size() == 1) << sources.join(", ").toStdString();
    EXPECT_TRUE(sources.filter(MidiOutput::timecodePortName()).isEmpty()) << sources.join(", ").toStdString();
    EXPECT_FALSE(input.open(MidiOutput::timecodePortName()));
    // Listed without an input of one's own, the same sources.
    QString problem;
    EXPECT_EQ(MidiInput::listSources(QStringLiteral("corvallet-test-in"), MidiBackend::jack, problem), sources)
        << problem.toStdString();

    Received received;
    input.setHandler([&](double, const Bytes& bytes) { received.add(bytes); });
    ASSERT_TRUE(input.open(QStringLiteral("Test Source"))) << input.problem().toStdString();

    const std::vector<Bytes> sent{
        {0xF1, 0x0F}, {0xF1, 0x11}, {0xF1, 0x7A},
        {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x41, 0x00, 0x00, 0x00, 0xF7},
    };
    // The connection settles within a process cycle or two; resend until the
    // whole set has come through once.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const Bytes& message : sent)
            source.send(message);
        const auto got = received.snapshot();
        for (std::size_t i = 0; i + sent.size() <= got.size(); ++i) {
            if (std::equal(sent.begin(), sent.end(), got.begin() + static_cast<std::ptrdiff_t>(i)))
                return true;
        }
        return false;
    }));

    // Our timecode output into the independent JACK peer.
    QProcess dump;
    dump.setProcessChannelMode(QProcess::MergedChannels);
    dump.start(QStringLiteral("jack_midi_dump"), {QStringLiteral("corvallet-dump")});
    ASSERT_TRUE(dump.waitForStarted(5000));
    QString ourPort;
    ASSERT_TRUE(test::waitUntil([&] {
        QProcess lsp;
        lsp.start(QStringLiteral("jack_lsp"), {});
        lsp.waitForFinished(3000);
        const QStringList ports = QString::fromUtf8(lsp.readAllStandardOutput()).split(QLatin1Char('\n'));
        const QStringList ours = ports.filter(MidiOutput::timecodePortName());
        if (ours.isEmpty() || ports.filter(QStringLiteral("corvallet-dump:")).isEmpty())
            return false;
        ourPort = ours.first().trimmed();
        return true;
    }));
    // A connecting client can lose its own link to the server as it begins
    // ("JackSocketClientChannel read fail"): asked again until the ports
    // are connected.
    QString connectProblem;
    ASSERT_TRUE(test::waitUntil([&] {
        QProcess connect;
        connect.start(QStringLiteral("jack_connect"), {ourPort, QStringLiteral("corvallet-dump:input")});
        if (!connect.waitForFinished(5000))
            return false;
        connectProblem = QString::fromUtf8(connect.readAllStandardError());
        if (connect.exitCode() == 0)
            return true;
        QProcess lsp;
        lsp.start(QStringLiteral("jack_lsp"), {QStringLiteral("-c"), ourPort});
        lsp.waitForFinished(3000);
        return QString::fromUtf8(lsp.readAllStandardOutput()).contains(QStringLiteral("corvallet-dump:input"));
    })) << connectProblem.toStdString();

    QByteArray dumped;
    const bool seen = test::waitUntil([&] {
        const Bytes fullFrame{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x41, 0x00, 0x00, 0x00, 0xF7};
        const Bytes quarter{0xF1, 0x7A};
        timecode.send(fullFrame);
        timecode.send(quarter);
        dump.waitForReadyRead(50);
        dumped += dump.readAll();
        return dumped.contains("f0 7f 7f 01 01 41 00 00 00 f7") && dumped.contains("f1 7a");
    });
    dump.terminate();
    dump.waitForFinished(3000);
    EXPECT_TRUE(seen) << dumped.toStdString();
}

// A burst of sysex messages sent at once, through the output's ring to its
// JACK thread: every message reaches the input whole and in order.
TEST(MidiSystemTest, ABurstOfMessagesArrivesWholeAndInOrder)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << "JACK unavailable: " << server.failure();
    MidiOutput desk(QStringLiteral("corvallet-test-burst"), QStringLiteral("Burst Source"), MidiBackend::jack);
    ASSERT_TRUE(desk.isAvailable()) << desk.problem().toStdString();
    MidiInput input(QStringLiteral("corvallet-test-in"), MidiBackend::jack);
    Received received;
    input.setHandler([&](double, const Bytes& bytes) { received.add(bytes); });
    ASSERT_TRUE(input.open(QStringLiteral("Burst Source"))) << input.problem().toStdString();

    // The connection settles within a cycle or two: a probe until one came.
    const Bytes probe{0xF0, 0x7D, 0x7F, 0x7F, 0xF7};
    ASSERT_TRUE(test::waitUntil([&] {
        desk.send(probe);
        return !received.snapshot().empty();
    }));
    constexpr int count = 600;  // 10-byte sysex
    std::vector<Bytes> sent;
    for (int i = 0; i < count; ++i) {
        const Bytes message{0xF0, 0x7D, std::uint8_t(i >> 7), std::uint8_t(i & 0x7F), 1, 2, 3, 4, 5, 0xF7};
        ASSERT_TRUE(desk.send(message)) << i;
        sent.push_back(message);
    }
    const auto burst = [&] {
        std::vector<Bytes> got = received.snapshot();
        std::erase(got, probe);
        return got;
    };
    EXPECT_TRUE(test::waitUntil([&] { return burst().size() >= sent.size(); })) << burst().size();
    EXPECT_EQ(burst(), sent);
}

// A MIDI output and an input connected to it, closed while their JACK
// server stands stopped (as one that hangs): the closes hold their caller
// no longer than their bound, though libjack waits on the server's socket;
// once the server goes on, both clients leave it.
TEST(MidiSystemTest, MidiClientsClosedWhileTheirServerIsStalledHoldUpNoCaller)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << "JACK unavailable: " << server.failure();
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString sourceClient = QStringLiteral("midistall-src-") + tag;
    const QString inputClient = QStringLiteral("midistall-in-") + tag;
    auto source = std::make_unique<MidiOutput>(sourceClient, QStringLiteral("Stall Source"), MidiBackend::jack);
    ASSERT_TRUE(source->isAvailable()) << source->problem().toStdString();
    auto input = std::make_unique<MidiInput>(inputClient, MidiBackend::jack);
    ASSERT_TRUE(input->isAvailable()) << input->problem().toStdString();
    Received received;
    input->setHandler([&](double, const Bytes& bytes) { received.add(bytes); });
    ASSERT_TRUE(input->open(QStringLiteral("Stall Source"))) << input->problem().toStdString();
    const Bytes quarter{0xF1, 0x2A};
    ASSERT_TRUE(test::waitUntil([&] {
        source->send(quarter);
        return !received.snapshot().empty();
    }));
    const auto listed = [] {
        QProcess lsp;
        lsp.start(QStringLiteral("jack_lsp"), {});
        lsp.waitForFinished(30000);
        return QString::fromUtf8(lsp.readAllStandardOutput());
    };
    ASSERT_TRUE(listed().contains(inputClient + QLatin1Char(':')));

    // Before the closes were bounded they never returned while the server
    // stayed stopped.
    EXPECT_TRUE(server.returnsWhilePaused([&] {
        input.reset();
        source.reset();
    })) << "a MIDI client's close waited for the stalled server";
    EXPECT_TRUE(test::waitUntil([&] {
        const QString now = listed();
        return !now.contains(inputClient + QLatin1Char(':')) && !now.contains(sourceClient + QLatin1Char(':'));
    }, std::chrono::seconds(60))) << listed().toStdString();
}

}  // namespace MidiLayerTest_cpp
