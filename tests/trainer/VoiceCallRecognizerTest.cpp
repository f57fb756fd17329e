#include "trainer/VoiceCallRecognizer.h"

#include "platform/audio/MemoryAudioSystem.h"
#include "platform/speech/PocketSphinxSpeechBackend.h"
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
    rig.backend->onError(QStringLiteral("decoder failed"), true);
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

    rig.recognizer.inputDeviceID = QStringLiteral("silent-in");
    rig.recognizer.start({});
    EXPECT_FALSE(rig.recognizer.listening());
    EXPECT_EQ(rig.recognizer.error(), QStringLiteral("That input has no usable audio channels."));
    EXPECT_EQ(rig.backend->stops, 1);

    rig.recognizer.inputDeviceID = QStringLiteral("gone");
    rig.recognizer.start({});
    EXPECT_FALSE(rig.recognizer.listening());
    EXPECT_TRUE(rig.recognizer.error().startsWith(QStringLiteral("Couldn't open that input device for voice (")));

    rig.recognizer.inputDeviceID = QStringLiteral("memory-in");
    rig.recognizer.start({});
    ASSERT_TRUE(rig.recognizer.listening());
    const auto input = rig.audio->lastInput();
    ASSERT_TRUE(input);
    input->push(constantBuffer(0.1f, 1024, 2));
    ASSERT_TRUE(waitUntil([&] { return rig.recognizer.bufferCount() == 1; }));
    EXPECT_EQ(rig.backend->appended.load(), 1);
    rig.recognizer.stop();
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

TEST(VoiceCallRecognizerSpeech, SpokenCallFromPocketSphinx)
{
    auto backend = PocketSphinxSpeechBackend::create();
    if (!backend->isAvailable())
        GTEST_SKIP() << "pocketsphinx-en-us is not installed (scripts/install-deps)";
    const auto speech = spokenCall(QStringLiteral("lights twelve go"), test::makeTempDir());
    if (!speech)
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";

    VoiceCallRecognizer recognizer(backend);
    EXPECT_EQ(recognizer.engineName(), QStringLiteral("PocketSphinx"));
    QList<std::tuple<CallType, bool, std::optional<double>, double>> calls;
    recognizer.onCall = [&](CallType type, bool standby, std::optional<double> number, double time) {
        calls.append({type, standby, number, time});
    };
    recognizer.playbackTimeProvider = [] { return 42.0; };
    recognizer.start({QStringLiteral("go"), QStringLiteral("lights"), QStringLiteral("12")});
    ASSERT_TRUE(waitUntil([&] { return recognizer.listening(); }));

    // Fed in capture-sized pieces, from another thread, like the capture tap.
    const AudioBuffer& all = *speech;
    std::thread feeder([&] {
        const std::vector<float> samples = all.channel(0);
        for (std::size_t at = 0; at < samples.size(); at += 1024) {
            const std::size_t n = std::min<std::size_t>(1024, samples.size() - at);
            recognizer.feedAudio(AudioBuffer::mono(std::span<const float>(samples.data() + at, n), all.sampleRate()));
        }
    });
    feeder.join();
    ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); }, std::chrono::seconds(60)))
        << "transcript: " << recognizer.transcript().toStdString();
    EXPECT_EQ(std::get<0>(calls[0]), CallType::lx);
    EXPECT_FALSE(std::get<1>(calls[0]));
    EXPECT_EQ(std::get<2>(calls[0]), 12.0);
    EXPECT_DOUBLE_EQ(std::get<3>(calls[0]), 41.65);
    EXPECT_EQ(recognizer.lastHeard(), QStringLiteral("LX 12 GO"));
    recognizer.stop();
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
    EXPECT_FALSE(grammar.contains(QStringLiteral("banquo")));
}

}  // namespace VoiceCallRecognizerTest_cpp
