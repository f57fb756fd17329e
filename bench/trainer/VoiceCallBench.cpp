// Spoken calls through the trainer's recogniser: 50 calls ("LX 4 go",
// "fly 12 go", ...) said by espeak-ng, joined with quiet between them into one
// 48 kHz stream with a room's quiet (-60 dBFS noise), fed to VoiceCallRecognizer (PocketSphinx backend) from a
// thread at real time in 10 ms buffers, as the capture tap does. Reported:
// the calls heard, the latency from the end of each call's "go" to its callHeard
// on the main thread (median, 90th percentile, worst), and the real-time
// factor (process CPU seconds per second of audio). Against it,
// pocketsphinx_continuous decodes the same stream (as a 16 kHz file) with the
// same grammar: its calls heard and its real-time factor (wall seconds per
// second of audio, the tool running flat out).
//
// Needs espeak-ng, pocketsphinx_continuous and pocketsphinx-en-us
// (scripts/install-deps).
#include "platform/media/AudioBuffer.h"
#include "platform/speech/PocketSphinxSpeechBackend.h"
#include "trainer/VoiceCallRecognizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QtEndian>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

using namespace corvallet;

namespace {

constexpr double kRate = 48000;
constexpr int kCalls = 50;
const char* const kNumbers[] = {"one",   "two",     "three",    "four",     "five",    "six",      "seven",
                                "eight", "nine",    "ten",      "eleven",   "twelve",  "thirteen", "fourteen",
                                "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// espeak-ng's WAV of `text` as mono samples at 48 kHz (linear resampling).
std::vector<float> speak(const QString& text, const QString& folder)
{
    const QString path = folder + QStringLiteral("/say.wav");
    QProcess process;
    process.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"),
                                                QStringLiteral("140"), QStringLiteral("-w"), path, text});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray wav = file.readAll();
    const qsizetype data = wav.indexOf("data", 12);
    if (wav.size() < 44 || data < 0)
        return {};
    const double rate = qFromLittleEndian<quint32>(wav.constData() + 24);
    std::vector<float> in;
    for (qsizetype i = data + 8; i + 1 < wav.size(); i += 2)
        in.push_back(float(qFromLittleEndian<qint16>(wav.constData() + i)) / 32768.0f);
    std::vector<float> out(std::size_t(double(in.size()) * kRate / rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double p = double(i) * rate / kRate;
        const std::size_t a = std::min(in.size() - 1, std::size_t(p));
        const std::size_t b = std::min(in.size() - 1, a + 1);
        out[i] = float(in[a] + (in[b] - in[a]) * (p - std::floor(p)));
    }
    return out;
}

bool writeWav16k(const QString& path, const std::vector<float>& samples48k)
{
    QByteArray pcm;
    for (std::size_t i = 0; i < samples48k.size(); i += 3) {
        const qint16 v = qint16(std::clamp(samples48k[i], -1.0f, 1.0f) * 32767.0f);
        pcm.append(reinterpret_cast<const char*>(&v), 2);
    }
    QByteArray header("RIFF");
    auto u32 = [&header](quint32 v) { header.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&header](quint16 v) { header.append(reinterpret_cast<const char*>(&v), 2); };
    u32(36 + quint32(pcm.size()));
    header.append("WAVEfmt ");
    u32(16), u16(1), u16(1), u32(16000), u32(32000), u16(2), u16(16);
    header.append("data");
    u32(quint32(pcm.size()));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header + pcm) == header.size() + pcm.size();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    auto backend = PocketSphinxSpeechBackend::create();
    if (!backend->isAvailable() || QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        std::fprintf(stderr, "needs espeak-ng and pocketsphinx-en-us (scripts/install-deps)\n");
        return 1;
    }

    // The stream: a second of quiet, then each call followed by 2.5 s of quiet.
    const char* const departments[] = {"lights", "fly", "sound", "media"};
    std::vector<float> stream(std::size_t(kRate), 0.0f);
    std::vector<double> endOfGo;  // seconds into the stream
    std::vector<double> numbers;
    QStringList contextual{"LX", "media", "Q", "cue", "fly", "automation", "go", "standby", "warn"};
    for (int i = 0; i < kCalls; ++i) {
        const int number = 1 + i % 20;
        const QString text = QStringLiteral("%1 %2 go").arg(QLatin1String(departments[i % 4]), QLatin1String(kNumbers[number - 1]));
        const std::vector<float> call = speak(text, folder.path());
        if (call.empty()) {
            std::fprintf(stderr, "espeak-ng failed on \"%s\"\n", qPrintable(text));
            return 1;
        }
        std::size_t last = call.size();
        while (last > 0 && std::abs(call[last - 1]) < 0.01f)
            --last;
        endOfGo.push_back(double(stream.size() + last) / kRate);
        stream.insert(stream.end(), call.begin(), call.end());
        stream.resize(stream.size() + std::size_t(2.5 * kRate), 0.0f);
        numbers.push_back(number);
        contextual.append(QString::number(number));
    }
    // A room's quiet, not digital silence: noise at about -60 dBFS throughout.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.0017f, 0.0017f);
    for (float& sample : stream)
        sample += noise(random);
    const double audioSeconds = double(stream.size()) / kRate;

    // Ours, at real time.
    VoiceCallRecognizer recognizer(backend);
    std::vector<double> heardAt;  // seconds since the feed began, per call
    std::vector<double> heardNumbers;
    std::chrono::steady_clock::time_point began;
    const auto heard = [&](CallType, bool standby, std::optional<double> number, double) {
        if (standby)
            return;
        heardAt.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        heardNumbers.push_back(number.value_or(-1));
    };
    QObject::connect(&recognizer, &VoiceCallRecognizer::callHeard, heard);
    recognizer.start(contextual);
    QElapsedTimer waiting;
    waiting.start();
    while (!recognizer.listening() && waiting.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double cpuBefore = cpuSeconds();
    began = std::chrono::steady_clock::now();
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        const std::size_t chunk = std::size_t(kRate / 100);
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            const std::size_t n = std::min(chunk, stream.size() - at);
            recognizer.feedAudio(AudioBuffer::mono(std::span<const float>(stream.data() + at, n), kRate));
            std::this_thread::sleep_until(began + std::chrono::microseconds(qint64(double(at + n) / kRate * 1e6)));
        }
        fed = true;
    });
    // The main thread sleeps in its event loop (no busy waiting, so the CPU
    // figure is the recogniser's): woken by deliveries and a 10 ms check.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (fed)
            loop.quit();
    });
    check.start(10);
    loop.exec();
    feeder.join();
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    check.stop();
    loop.exec();
    const double ourCpu = cpuSeconds() - cpuBefore;
    recognizer.stop();

    // Each heard go belongs to the first call whose end lies before it and
    // that no earlier go took.
    std::vector<double> latencies;
    std::size_t next = 0;
    int right = 0;
    for (std::size_t h = 0; h < heardAt.size(); ++h) {
        while (next + 1 < endOfGo.size() && endOfGo[next + 1] < heardAt[h])
            ++next;
        if (next < endOfGo.size() && heardAt[h] >= endOfGo[next]) {
            latencies.push_back(heardAt[h] - endOfGo[next]);
            right += heardNumbers[h] == numbers[next] ? 1 : 0;
            ++next;
        }
    }

    // pocketsphinx_continuous on the same stream and grammar.
    const QString wav = folder.path() + QStringLiteral("/calls16k.wav");
    const QString gram = folder.path() + QStringLiteral("/calls.gram");
    writeWav16k(wav, stream);
    QSet<QString> dictionary;
    {
        QFile dict(PocketSphinxSpeechBackend::defaultModelFolder() + QStringLiteral("/cmudict-en-us.dict"));
        if (dict.open(QIODevice::ReadOnly)) {
            QTextStream lines(&dict);
            while (!lines.atEnd())
                dictionary.insert(lines.readLine().section(QLatin1Char(' '), 0, 0));
        }
    }
    QFile grammar(gram);
    if (grammar.open(QIODevice::WriteOnly))
        grammar.write(PocketSphinxSpeechBackend::callGrammar(contextual, [&](const QString& w) {
                          return dictionary.contains(w.toLower());
                      }).toUtf8());
    grammar.close();
    QProcess tool;
    QElapsedTimer wall;
    wall.start();
    const QString model = PocketSphinxSpeechBackend::defaultModelFolder();
    tool.start(QStringLiteral("pocketsphinx_continuous"),
               {QStringLiteral("-infile"), wav, QStringLiteral("-hmm"), model + QStringLiteral("/en-us"),
                QStringLiteral("-dict"), model + QStringLiteral("/cmudict-en-us.dict"), QStringLiteral("-jsgf"), gram,
                QStringLiteral("-logfn"), QStringLiteral("/dev/null")});
    const bool ran = tool.waitForFinished(600000) && tool.exitCode() == 0;
    const double toolWall = double(wall.elapsed()) / 1000.0;
    int toolGoes = 0;
    for (const QByteArray& line : tool.readAllStandardOutput().split('\n'))
        toolGoes += line.trimmed().endsWith("go") ? 1 : 0;

    std::printf("audio: %.1f s, %d calls\n", audioSeconds, kCalls);
    std::printf("VoiceCallRecognizer (real-time feed): %zu goes heard, %d with the right number\n", latencies.size(), right);
    std::printf("  end of \"go\" to callHeard: median %.0f ms, p90 %.0f ms, worst %.0f ms\n",
                percentile(latencies, 0.5) * 1000, percentile(latencies, 0.9) * 1000,
                latencies.empty() ? std::nan("") : *std::max_element(latencies.begin(), latencies.end()) * 1000);
    std::printf("  real-time factor (CPU s per audio s): %.3f\n", ourCpu / audioSeconds);
    if (ran)
        std::printf("pocketsphinx_continuous (same file, flat out): %d goes heard, real-time factor (wall) %.3f\n",
                    toolGoes, toolWall / audioSeconds);
    else
        std::printf("pocketsphinx_continuous did not run: %s\n", qPrintable(tool.errorString()));
    return 0;
}
