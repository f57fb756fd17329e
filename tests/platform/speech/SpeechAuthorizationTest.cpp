/*
 * Checks how a status number or a model folder becomes an authorization answer, a granted flag
 * with an optional message. The first test calls the static mapping directly. The second asks a
 * new backend three times, twice with an empty folder and once with the model files in place, and
 * expects each answer through the event loop on the main thread.
 */
#include "platform/speech/PocketSphinxSpeechBackend.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace SpeechAuthorizationTest_cpp {

using namespace corvallet;

TEST(SpeechAuthorization, OnlyTheAuthorisedStatusGrants)
{
    EXPECT_EQ(PocketSphinxSpeechBackend::authorizationAnswer(3), (std::pair<bool, std::optional<QString>>{true, std::nullopt}));
    for (int status : {0, 1, 2, 4, -1})
        EXPECT_EQ(PocketSphinxSpeechBackend::authorizationAnswer(status),
                  (std::pair<bool, std::optional<QString>>{false, QStringLiteral("Speech recognition not authorised.")}))
            << status;
}

// Granted when the model is there, on a later turn of the main thread.
TEST(SpeechAuthorization, TheAnswerComesOnALaterMainThreadTurn)
{
    const QString folder = test::makeTempDir(QStringLiteral("speechmodel"));
    // `inside` stays true until the request has returned, so a callback run directly from within
    // the call would record `answeredInside` as true and fail the check below.
    const auto ask = [](const QString& model) {
        std::optional<std::pair<bool, std::optional<QString>>> answer;
        bool inside = true;
        bool answeredInside = false;
        bool onMain = false;
        PocketSphinxSpeechBackend::create(model)->requestAuthorization(
            [&](bool granted, std::optional<QString> message) {
                answeredInside = inside;
                onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
                answer = {granted, message};
            });
        inside = false;
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        EXPECT_FALSE(answeredInside);
        EXPECT_TRUE(onMain);
        return answer.value_or(std::pair<bool, std::optional<QString>>{});
    };
    EXPECT_EQ(ask(folder).first, false);
    EXPECT_EQ(ask(folder).second, QStringLiteral("Speech recognition not authorised."));
    QDir().mkpath(folder + QStringLiteral("/en-us"));
    // The files are created but nothing is written to them, so the grant rests on their presence
    // and not on their content.
    for (const QString& name : {QStringLiteral("/en-us/mdef"), QStringLiteral("/cmudict-en-us.dict")}) {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(ask(folder), (std::pair<bool, std::optional<QString>>{true, std::nullopt}));
}

}  // namespace SpeechAuthorizationTest_cpp
