#include "platform/speech/SpeechSynthesizer.h"

#include <gtest/gtest.h>

#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace SpeechSynthesizerTest_cpp {

using namespace corvallet;

namespace {

double speechPeak(const std::vector<float>& samples)
{
    double peak = 0;
    for (float s : samples)
        peak = std::max(peak, double(std::fabs(s)));
    return peak;
}

TEST(SpeechSynthesizer, SpeaksIntoSamplesWithoutASoundDevice)
{
    QString error;
    const std::optional<SpeechSynthesizer::Speech> speech =
        SpeechSynthesizer::synthesize(QStringLiteral("Standby for lighting cue one"), 0.95, &error);
    ASSERT_TRUE(speech) << error.toStdString();
    EXPECT_EQ(speech->sampleRate, 22050);
    // Well over half a second of sound that is not silence, within full scale.
    EXPECT_GT(speech->samples.size(), std::size_t(speech->sampleRate / 2));
    EXPECT_GT(speechPeak(speech->samples), 0.05);
    EXPECT_LE(speechPeak(speech->samples), 1.0);

    // A slower rate speaks the same words for longer; an empty text gives nothing.
    const auto slower = SpeechSynthesizer::synthesize(QStringLiteral("Standby for lighting cue one"), 0.6);
    ASSERT_TRUE(slower);
    EXPECT_GT(slower->samples.size(), speech->samples.size());
    const auto empty = SpeechSynthesizer::synthesize(QStringLiteral("  "));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->samples.empty());
}

TEST(SpeechSynthesizer, CallsFromSeveralThreadsEachGetTheirOwnSpeech)
{
    const QStringList texts{QStringLiteral("Go"), QStringLiteral("Standby for the blackout"), QStringLiteral("Fly cue nine go")};
    QList<QFuture<std::optional<SpeechSynthesizer::Speech>>> runs;
    for (const QString& text : texts)
        runs.append(QtConcurrent::run([text] { return SpeechSynthesizer::synthesize(text); }));
    std::vector<std::size_t> lengths;
    for (auto& run : runs) {
        const auto speech = run.result();
        ASSERT_TRUE(speech);
        lengths.push_back(speech->samples.size());
    }
    // "Go" is the shortest, the longest text the longest.
    EXPECT_LT(lengths[0], lengths[2]);
    EXPECT_LT(lengths[2], lengths[1]);
}

}  // namespace

}  // namespace SpeechSynthesizerTest_cpp
