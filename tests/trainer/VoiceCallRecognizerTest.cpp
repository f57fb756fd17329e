#include "trainer/VoiceCallRecognizer.h"

#include "foundation/MainThread.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "platform/audio/RtAudioSystem.h"
#include "platform/speech/PocketSphinxSpeechBackend.h"
#include "trainer/SpokenCallParser.h"
#include "support/JackDummyServer.h"
#include "support/JackSignalPlayer.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace VoiceCallRecognizerTest_cpp {

using namespace corvallet;
using corvallet::test::waitUntil;

namespace {

// A speech backend that records what it is asked and answers when told.
class ScriptedSpeechBackend final : public SpeechBackend {
public:
    QString name() const override { return QStringLiteral("Scripted"); }
    bool isAvailable() const override { return available; }
    void requestAuthorization(std::function<void(bool, std::optional<QString>)> completion) override
    {
        pendingAuthorization = std::move(completion);
    }
    void startRecognition(const QStringList& contextual) override
    {
        ++starts;
        lastContextual = contextual;
    }
    void append(const AudioBuffer&) override { ++appended; }
    void stopRecognition() override { ++stops; }

    bool available = true;
    std::function<void(bool, std::optional<QString>)> pendingAuthorization;
    int starts = 0;
    int stops = 0;
    std::atomic<int> appended{0};
    QStringList lastContextual;
};

AudioBuffer constantBuffer(float value, int frames = 480, int channels = 1)
{
    return AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, channels,
                                    std::vector<float>(std::size_t(frames * channels), value), 48000);
}

struct RecognizerRig {
    std::shared_ptr<ScriptedSpeechBackend> backend = std::make_shared<ScriptedSpeechBackend>();
    std::shared_ptr<MemoryAudioSystem> audio = std::make_shared<MemoryAudioSystem>();
    VoiceCallRecognizer recognizer{backend, audio};

    void grantSpeech()
    {
        ASSERT_TRUE(waitUntil([&] { return bool(backend->pendingAuthorization); }));
        auto answer = std::exchange(backend->pendingAuthorization, nullptr);
        answer(true, std::nullopt);
    }
};

}  // namespace

TEST(VoiceCallRecognizer, StartWaitsForPermissionsThenStarts)
{
    RecognizerRig rig;
    EXPECT_EQ(rig.recognizer.engineName(), QStringLiteral("Scripted"));
    rig.recognizer.start({QStringLiteral("go"), QStringLiteral("12")});
    EXPECT_FALSE(rig.recognizer.listening());
    EXPECT_TRUE(rig.recognizer.waitingForPermission());
    // The audio answer comes first: the error names the other permission.
    ASSERT_TRUE(waitUntil([&] { return rig.recognizer.micAuthorized(); }));
    EXPECT_EQ(rig.recognizer.error(), VoiceCallRecognizer::speechDeniedText());
    rig.grantSpeech();
    ASSERT_TRUE(waitUntil([&] { return rig.recognizer.listening(); }));
    EXPECT_TRUE(rig.recognizer.authorized());
    EXPECT_TRUE(rig.recognizer.error().isEmpty());
    EXPECT_EQ(rig.backend->lastContextual, (QStringList{"go", "12"}));
    rig.recognizer.start({QStringLiteral("other")});
    EXPECT_EQ(rig.backend->starts, 1);
}

TEST(VoiceCallRecognizer, StopBeforePermissionCancelsTheStart)
{
    RecognizerRig rig;
    rig.recognizer.start({});
    rig.recognizer.stop();
    rig.grantSpeech();
    ASSERT_TRUE(waitUntil([&] { return rig.recognizer.authorized(); }));
    test::processEvents();
    EXPECT_FALSE(rig.recognizer.listening());
    EXPECT_EQ(rig.backend->starts, 0);
}

TEST(VoiceCallRecognizer, RefusedAndUnavailableEngines)
{
    RecognizerRig rig;
    rig.recognizer.requestPermissions();
    ASSERT_TRUE(waitUntil([&] { return bool(rig.backend->pendingAuthorization); }));
    std::exchange(rig.backend->pendingAuthorization, nullptr)(false, QStringLiteral("not authorised"));
    ASSERT_TRUE(waitUntil([&] { return rig.recognizer.micAuthorized(); }));
    test::processEvents();
    EXPECT_FALSE(rig.recognizer.authorized());
    EXPECT_EQ(rig.recognizer.error(), VoiceCallRecognizer::speechDeniedText());

    rig.recognizer.requestPermissions();
    rig.grantSpeech();
    ASSERT_TRUE(waitUntil([&] { return rig.recognizer.authorized(); }));
    rig.backend->available = false;
    rig.recognizer.start({});
    EXPECT_FALSE(rig.recognizer.listening());
    EXPECT_EQ(rig.recognizer.error(), QStringLiteral("Speech engine unavailable on this computer."));
}

TEST(VoiceCallRecognizer, FedAudioMovesLevelsAndReachesTheBackendOnlyWhileListening)
{
    RecognizerRig rig;
    rig.recognizer.feedAudio(constantBuffer(0.1f));
    ASSERT_TRUE(waitUntil([&] { return rig.recognizer.bufferCount() == 1; }));
    EXPECT_EQ(rig.backend->appended.load(), 0);
    EXPECT_NEAR(rig.recognizer.inputLevel(), 0.6f, 1e-4);

    rig.recognizer.start({});
    rig.grantSpeech();
    ASSERT_TRUE(waitUntil([&] { return rig.recognizer.listening(); }));
    EXPECT_EQ(rig.recognizer.bufferCount(), 0);
    rig.recognizer.feedAudio(constantBuffer(0.2f));
    ASSERT_TRUE(waitUntil([&] { return rig.recognizer.bufferCount() == 1; }));
    EXPECT_EQ(rig.backend->appended.load(), 1);
    EXPECT_FLOAT_EQ(rig.recognizer.inputLevel(), 1.0f);

    rig.recognizer.handleTranscript(QStringLiteral("lx 4 go"), true);
    rig.recognizer.stop();
    EXPECT_EQ(rig.recognizer.inputLevel(), 0);
    EXPECT_EQ(rig.recognizer.bufferCount(), 1);
    EXPECT_EQ(rig.recognizer.transcript(), QStringLiteral("lx 4 go"));
    EXPECT_EQ(rig.recognizer.lastHeard(), QStringLiteral("LX 4 GO"));
    rig.recognizer.feedAudio(constantBuffer(0.2f));
    ASSERT_TRUE(waitUntil([&] { return rig.recognizer.bufferCount() == 2; }));
    EXPECT_EQ(rig.backend->appended.load(), 1);
}

TEST(VoiceCallRecognizer, LevelMeasures)
{
    EXPECT_NEAR(VoiceCallRecognizer::rmsLevel(constantBuffer(0.1f)), 0.6f, 1e-4);
    EXPECT_FLOAT_EQ(VoiceCallRecognizer::rmsLevel(constantBuffer(0.2f)), 1.0f);
    EXPECT_EQ(VoiceCallRecognizer::rmsLevel(AudioBuffer()), 0);
    EXPECT_NEAR(VoiceCallRecognizer::rmsLevelAllChannels(constantBuffer(0.05f, 480, 2)), 0.3f, 1e-4);
    QByteArray int16(64, '\0');
    for (int i = 0; i < 32; ++i)
        qToLittleEndian<qint16>(16384, int16.data() + 2 * i);
    EXPECT_FLOAT_EQ(VoiceCallRecognizer::rmsLevelOfInt16(int16), 1.0f);
    EXPECT_EQ(VoiceCallRecognizer::rmsLevelOfInt16(QByteArray(1, '\x7f')), 0);
}

TEST(VoiceCallRecognizer, BackendErrorStopsWithoutRestart)
{
    RecognizerRig rig;
    rig.recognizer.start({});
    rig.grantSpeech();
    ASSERT_TRUE(waitUntil([&] { return rig.recognizer.listening(); }));
    rig.backend->reportError(QStringLiteral("decoder failed"), true);
    ASSERT_TRUE(waitUntil([&] { return !rig.recognizer.listening(); }));
    EXPECT_EQ(rig.recognizer.error(), QStringLiteral("decoder failed"));
    EXPECT_TRUE(rig.recognizer.needsDictation());
    EXPECT_EQ(rig.backend->stops, 1);
    rig.recognizer.start({});
    EXPECT_TRUE(rig.recognizer.listening());
    EXPECT_TRUE(rig.recognizer.error().isEmpty());
    EXPECT_TRUE(rig.recognizer.needsDictation());
}

TEST(VoiceCallRecognizer, DedicatedDeviceFeedsTheBackend)
{
    RecognizerRig rig;
    AudioDeviceInfo silent;
    silent.uid = QStringLiteral("silent-in");
    silent.name = QStringLiteral("Output only");
    silent.outputChannels = 2;
    rig.audio->setDevices(MemoryAudioSystem::defaultDevices() + QList<AudioDeviceInfo>{silent});
    rig.recognizer.requestPermissions();
    rig.grantSpeech();
    ASSERT_TRUE(waitUntil([&] { return rig.recognizer.authorized(); }));

    // The device is looked up and opened off the main thread: the start
    // waits for the outcome.
    const auto started = [&] {
        rig.recognizer.start({});
        EXPECT_TRUE(rig.recognizer.starting());
        EXPECT_FALSE(rig.recognizer.listening());
        return waitUntil([&] { return !rig.recognizer.starting(); });
    };
    rig.recognizer.inputDeviceID = QStringLiteral("silent-in");
    ASSERT_TRUE(started());
    EXPECT_FALSE(rig.recognizer.listening());
    EXPECT_EQ(rig.recognizer.error(), QStringLiteral("That input has no usable audio channels."));
    EXPECT_EQ(rig.backend->stops, 1);

    rig.recognizer.inputDeviceID = QStringLiteral("gone");
    ASSERT_TRUE(started());
    EXPECT_FALSE(rig.recognizer.listening());
    EXPECT_TRUE(rig.recognizer.error().startsWith(QStringLiteral("Couldn't open that input device for voice (")));

    rig.recognizer.inputDeviceID = QStringLiteral("memory-in");
    ASSERT_TRUE(started());
    ASSERT_TRUE(rig.recognizer.listening());
    const auto input = rig.audio->lastInput();
    ASSERT_TRUE(input);
    input->push(constantBuffer(0.1f, 1024, 2));
    ASSERT_TRUE(waitUntil([&] { return rig.recognizer.bufferCount() == 1; }));
    EXPECT_EQ(rig.backend->appended.load(), 1);
    rig.recognizer.stop();
    // Its stop and close, too, are made off the main thread.
    EXPECT_TRUE(waitUntil([&] { return rig.recognizer.settled(); }));
    EXPECT_FALSE(input->isRunning());
}

namespace {

// espeak-ng speaking `text` into a WAV, read back as mono float samples.
std::optional<AudioBuffer> spokenCall(const QString& text, const QString& folder)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (espeak.isEmpty())
        return std::nullopt;
    const QString path = folder + QStringLiteral("/call.wav");
    QProcess process;
    process.start(espeak, {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("140"),
                           QStringLiteral("-w"), path, text});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray wav = file.readAll();
    if (wav.size() < 44 || !wav.startsWith("RIFF"))
        return std::nullopt;
    const quint32 rate = qFromLittleEndian<quint32>(wav.constData() + 24);
    const qsizetype data = wav.indexOf("data", 12);
    if (data < 0)
        return std::nullopt;
    std::vector<float> samples;
    for (qsizetype i = data + 8; i + 1 < wav.size(); i += 2)
        samples.push_back(float(qFromLittleEndian<qint16>(wav.constData() + i)) / 32768.0f);
    // A second of quiet after the call lets the decoder hear the utterance end.
    samples.resize(samples.size() + rate, 0.0f);
    return AudioBuffer::mono(samples, double(rate));
}

}  // namespace

// What espeak-ng says in one listening period, what the take offers as
// context, and the calls the real backend must hear in it, with the label of
// the last.
struct SpokenCase {
    QStringList said;
    QStringList contextual;
    QList<SpokenCall> calls;  // times are not compared here
    const char* lastHeard;
};

TEST(VoiceCallRecognizerSpeech, SpokenCallsFromPocketSphinx)
{
    auto backend = PocketSphinxSpeechBackend::create();
    if (!backend->isAvailable())
        CORVALLET_MISSING() << "pocketsphinx-en-us is not installed (scripts/install-deps)";
    const QString folder = test::makeTempDir();
    if (!spokenCall(QStringLiteral("go"), folder))
        CORVALLET_MISSING() << "espeak-ng is not installed (scripts/install-deps)";

    const QList<SpokenCase> cases{
        {{"lights twelve go"}, {"go", "lights", "12"}, {{CallType::lx, false, 12.0}}, "LX 12 GO"},
        {{"LX 4 go"}, {"go", "4"}, {{CallType::lx, false, 4.0}}, "LX 4 GO"},
        {{"standby fly twelve"}, {"standby", "12"}, {{CallType::fly, true, 12.0}}, "Fly 12 STBY"},
        {{"warn Q twenty one"}, {"warn", "21"}, {{CallType::media, true, 21.0}}, "Media 21 STBY"},
        // A lone "go" is a call of the department last called.
        {{"LX 4 go", "go"}, {"go"}, {{CallType::lx, false, 4.0}, {CallType::lx, false, std::nullopt}}, "LX GO"},
        {{"go"}, {"go"}, {}, ""},
    };
    for (const SpokenCase& c : cases) {
        SCOPED_TRACE(c.said.join(QStringLiteral(" / ")).toStdString());
        std::vector<float> samples;
        double rate = 0;
        for (const QString& phrase : c.said) {
            const auto speech = spokenCall(phrase, folder);
            ASSERT_TRUE(speech);
            const std::vector<float> part = speech->channel(0);
            samples.insert(samples.end(), part.begin(), part.end());
            rate = speech->sampleRate();
        }
        // A decoder of its own per case: it adapts to what it heard before.
        backend = PocketSphinxSpeechBackend::create();
        VoiceCallRecognizer recognizer(backend);
        EXPECT_EQ(recognizer.engineName(), QStringLiteral("PocketSphinx"));
        QList<SpokenCall> calls;
        int finals = 0;
        QObject::connect(&recognizer, &VoiceCallRecognizer::callHeard,
                         [&](CallType type, bool standby, std::optional<double> number, double time) {
                             calls.append({type, standby, number, time});
                         });
        recognizer.setPlaybackTimeProvider([] { return 42.0; });
        recognizer.start(c.contextual);
        ASSERT_TRUE(waitUntil([&] { return recognizer.listening(); }));
        // Counts the final transcripts the recogniser has handled: its
        // handler runs on a later turn of the main loop, and so does this.
        backend->setOnTranscript([&finals, next = backend->transcriptHandler()](const QString& text, bool isFinal) {
            next(text, isFinal);
            if (isFinal)
                runOnMain([&finals] { ++finals; });
        });

        // Fed in capture-sized pieces, from another thread, like the capture tap.
        std::thread feeder([&] {
            for (std::size_t at = 0; at < samples.size(); at += 1024) {
                const std::size_t n = std::min<std::size_t>(1024, samples.size() - at);
                recognizer.feedAudio(AudioBuffer::mono(std::span<const float>(samples.data() + at, n), rate));
            }
        });
        feeder.join();
        // Every phrase ends in a second of quiet, which closes its utterance.
        ASSERT_TRUE(waitUntil([&] { return finals >= int(c.said.size()); }, std::chrono::seconds(60)))
            << "transcript: " << recognizer.transcript().toStdString();
        ASSERT_EQ(calls.size(), c.calls.size()) << "transcript: " << recognizer.transcript().toStdString();
        for (qsizetype i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].type, c.calls[i].type) << i;
            EXPECT_EQ(calls[i].isStandby, c.calls[i].isStandby) << i;
            EXPECT_EQ(calls[i].cueNumber, c.calls[i].cueNumber) << i;
            EXPECT_DOUBLE_EQ(calls[i].time, 41.65) << i;
        }
        EXPECT_EQ(recognizer.lastHeard(), QString::fromUtf8(c.lastHeard));
        recognizer.stop();
    }
}

TEST(VoiceCallRecognizerSpeech, CallGrammarKeepsKnownWords)
{
    const QString grammar = PocketSphinxSpeechBackend::callGrammar(
        {QStringLiteral("Banquo"), QStringLiteral("12"), QStringLiteral("house")},
        [](const QString& word) { return word != u"lex" && word != u"banquo"; });
    EXPECT_TRUE(grammar.contains(QStringLiteral("<command> = go | standby | stand by | warn;")));
    EXPECT_TRUE(grammar.contains(QStringLiteral("l x | lights")));
    EXPECT_FALSE(grammar.contains(QStringLiteral("| lex |")));
    EXPECT_TRUE(grammar.contains(QStringLiteral("<extra> = house;")));
    // Numbers only as they are said: no "two eighty one" for "twenty one".
    EXPECT_TRUE(grammar.contains(QStringLiteral("<below100> = <unit> | zero | oh | <teen> | <tens> [<unit>];")));
    EXPECT_FALSE(grammar.contains(QStringLiteral("banquo")));
}

// A call spoken into a real input device: a JACK client plays "LX 4 go" and
// a pause in a loop, and the recogniser listens to that client's ports as
// its dedicated voice input.
class VoiceCallRecognizerJack : public test::JackServerSuite {};

TEST_F(VoiceCallRecognizerJack, ACallSpokenIntoAJackInputIsHeard)
{
    auto backend = PocketSphinxSpeechBackend::create();
    if (!backend->isAvailable())
        CORVALLET_MISSING() << "pocketsphinx-en-us is not installed (scripts/install-deps)";
    const auto speech = spokenCall(QStringLiteral("LX 4 go"), test::makeTempDir());
    if (!speech)
        CORVALLET_MISSING() << "espeak-ng is not installed (scripts/install-deps)";
    // The player plays 48 kHz: the speech resampled, then a second of quiet.
    const std::vector<float> said = speech->channel(0);
    const double step = speech->sampleRate() / 48000.0;
    std::vector<float> played;
    for (double at = 0; at + 1 < double(said.size()); at += step) {
        const auto i = std::size_t(at);
        played.push_back(float(said[i] + (said[i + 1] - said[i]) * (at - double(i))));
    }
    played.resize(played.size() + 48000, 0.0f);

    auto system = std::shared_ptr<AudioSystem>(RtAudioSystem::create(AudioBackend::jack));
    ASSERT_TRUE(system->isAvailable());
    const QString client = QStringLiteral("cvvoice%1").arg(::getpid());
    test::JackSignalPlayer player(*system, client, {played});
    ASSERT_TRUE(player.failure().empty()) << player.failure();
    ASSERT_TRUE(waitUntil([&] { return system->device(player.uid()).has_value(); }));

    VoiceCallRecognizer recognizer(backend, system);
    QList<SpokenCall> calls;
    QObject::connect(&recognizer, &VoiceCallRecognizer::callHeard,
                     [&](CallType type, bool standby, std::optional<double> number, double time) {
                         calls.append({type, standby, number, time});
                     });
    recognizer.inputDeviceID = player.uid();
    recognizer.start({QStringLiteral("go"), QStringLiteral("4")});
    // Both permissions are asked first; the start follows their answers.
    ASSERT_TRUE(waitUntil([&] { return recognizer.listening(); }, std::chrono::seconds(30)))
        << recognizer.error().toStdString();
    // The loop may start mid-call; the first whole call is heard within a few
    // rounds of it.
    ASSERT_TRUE(waitUntil([&] { return calls.size() >= 2; }, std::chrono::seconds(60)))
        << "transcript: " << recognizer.transcript().toStdString();
    const SpokenCall& heard = calls.last();
    EXPECT_EQ(heard.type, CallType::lx);
    EXPECT_FALSE(heard.isStandby);
    EXPECT_EQ(heard.cueNumber, 4.0) << "transcript: " << recognizer.transcript().toStdString();
    EXPECT_GT(recognizer.bufferCount(), 0);
    recognizer.stop();
}

// A dedicated voice input started while the JACK server stands (stopped, as
// one that hangs), and such a start stopped again before the server goes on:
// the main thread turns on while the server stands (work posted to it before
// the start is handled before anything is said) and the recogniser says at
// the calls' bound that the server has not answered, listening to nothing.
// Once the server goes on the start listens to the device; the stopped one
// never does, and the input that opened after its stop is closed again.
TEST_F(VoiceCallRecognizerJack, StartedWhileTheServerStandsSaysSoAndListensOnceItGoesOn)
{
    auto system = std::shared_ptr<AudioSystem>(RtAudioSystem::create(AudioBackend::jack));
    ASSERT_TRUE(system->isAvailable());
    const auto voiceClients = [&] {
        QStringList names;
        for (const AudioDeviceInfo& device : system->devices())
            if (device.name.startsWith(QStringLiteral("Corvallet voice")))
                names << device.name;
        return names;
    };
    for (const bool stoppedMeanwhile : {false, true}) {
        SCOPED_TRACE(stoppedMeanwhile ? "stopped while the server stands" : "left to start");
        auto backend = std::make_shared<ScriptedSpeechBackend>();
        VoiceCallRecognizer recognizer(backend, system);
        recognizer.requestPermissions();
        ASSERT_TRUE(waitUntil([&] { return bool(backend->pendingAuthorization); }));
        std::exchange(backend->pendingAuthorization, nullptr)(true, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return recognizer.authorized(); }));
        recognizer.inputDeviceID = QStringLiteral("JACK:system");

        bool turned = false;
        bool turnedBeforeAWord = false;
        QString said;
        bool listenedWhileStanding = true;
        s_server->pauseServer();
        EXPECT_TRUE(s_server->returnsHereWhilePaused([&] {
            runOnMain([&] {
                turned = true;
                turnedBeforeAWord = recognizer.error().isEmpty();
            });
            recognizer.start({QStringLiteral("go")});
            waitUntil([&] { return turned && !recognizer.error().isEmpty(); }, std::chrono::seconds(60));
            said = recognizer.error();
            listenedWhileStanding = recognizer.listening();
            if (stoppedMeanwhile)
                recognizer.stop();
        })) << "the start waited for the stalled server";
        EXPECT_TRUE(turnedBeforeAWord) << "the main thread waited for the stalled server";
        EXPECT_EQ(said, VoiceCallRecognizer::serverNotAnsweringText());
        EXPECT_FALSE(listenedWhileStanding);

        if (stoppedMeanwhile) {
            ASSERT_TRUE(waitUntil([&] { return recognizer.settled(); }, std::chrono::seconds(60)));
            EXPECT_FALSE(recognizer.listening());
            EXPECT_FALSE(recognizer.starting());
            EXPECT_TRUE(recognizer.error().isEmpty()) << recognizer.error().toStdString();
            EXPECT_TRUE(waitUntil([&] { return voiceClients().isEmpty(); })) << voiceClients().join(u' ').toStdString();
            EXPECT_EQ(backend->appended.load(), 0);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return recognizer.listening(); }, std::chrono::seconds(60)))
            << recognizer.error().toStdString();
        EXPECT_TRUE(recognizer.error().isEmpty()) << recognizer.error().toStdString();
        EXPECT_TRUE(waitUntil([&] { return backend->appended.load() > 0 && recognizer.bufferCount() > 0; },
                              std::chrono::seconds(60)));
        recognizer.stop();
        ASSERT_TRUE(waitUntil([&] { return recognizer.settled(); }, std::chrono::seconds(60)));
        EXPECT_TRUE(waitUntil([&] { return voiceClients().isEmpty(); })) << voiceClients().join(u' ').toStdString();
    }
}

}  // namespace VoiceCallRecognizerTest_cpp
