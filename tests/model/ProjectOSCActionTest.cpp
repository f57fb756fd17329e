/*
 * Checks that an OSC action tied to a project event keeps its values through JSON, and how
 * tolerant its reading is. Missing keys take defaults and an unknown event loads disabled, whereas
 * a wrong type, an out-of-range port or an unknown argument kind fails the whole action.
 */
#include "model/ProjectOSCAction.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace ProjectOSCActionTest_cpp {

using namespace corvallet;

namespace {

// The action is built first and the reader asked afterwards, because `result` decides whether the
// reads made through that reader succeeded.
Expected<ProjectOSCAction> decode(const QJsonObject& object)
{
    JsonReader reader(object);
    ProjectOSCAction action = ProjectOSCAction::readJson(reader);
    return reader.result(std::move(action));
}

TEST(ProjectOSCAction, RoundTripWithEveryKey)
{
    // The values are set apart from the defaults, `enabled` false among them, so a key lost on the
    // way shows up as a difference.
    ProjectOSCAction action;
    action.id = QUuid::createUuid();
    action.event = ProjectOSCEvent::recordStop;
    action.enabled = false;
    action.label = QStringLiteral("Blackout");
    action.host = QStringLiteral("10.0.0.5");
    action.port = 8000;
    action.address = QStringLiteral("/eos/key/go");
    // Argument values are held as text whatever their kind; `kind` says how "1" or "0.5" is meant.
    action.args = {ProjectOSCArg{QUuid::createUuid(), ProjectOSCArg::Kind::intValue, QStringLiteral("1")},
                   ProjectOSCArg{QUuid::createUuid(), ProjectOSCArg::Kind::floatValue, QStringLiteral("0.5")}};
    action.delayMs = 250;
    const QJsonObject json = action.toJson();
    EXPECT_EQ(json.value(QStringLiteral("event")).toString(), QStringLiteral("recordStop"));
    EXPECT_EQ(*decode(json), action);

    // Unset options are left out of the JSON, not written as null or zero.
    ProjectOSCAction bare;
    bare.id = QUuid::createUuid();
    const QJsonObject bareJson = bare.toJson();
    EXPECT_FALSE(bareJson.contains(QStringLiteral("host")));
    EXPECT_FALSE(bareJson.contains(QStringLiteral("port")));
    EXPECT_FALSE(bareJson.contains(QStringLiteral("delayMs")));
}

TEST(ProjectOSCAction, LenientAboutMissingStrictAboutTypes)
{
    const auto empty = decode(QJsonObject{});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->event, ProjectOSCEvent::playbackStart);
    EXPECT_TRUE(empty->enabled);
    EXPECT_EQ(empty->address, QStringLiteral("/"));

    // An event this version does not know loads switched off.
    const auto future = decode(QJsonObject{{QStringLiteral("event"), QStringLiteral("showStart")},
                                           {QStringLiteral("enabled"), true}});
    ASSERT_TRUE(future);
    EXPECT_EQ(future->event, ProjectOSCEvent::playbackStart);
    EXPECT_FALSE(future->enabled);

    // 70000 lies above 65535, the highest port number, and is refused, not clamped or wrapped.
    EXPECT_FALSE(decode(QJsonObject{{QStringLiteral("port"), 70000}}));
    EXPECT_FALSE(decode(QJsonObject{{QStringLiteral("label"), 3}}));
    // Unlike an unknown event, an unknown argument kind is an error; a missing kind, as in the
    // empty argument below, is read as a string.
    EXPECT_FALSE(decode(QJsonObject{
        {QStringLiteral("args"), QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("blob")}}}}}));
    const auto arg = decode(QJsonObject{{QStringLiteral("args"), QJsonArray{QJsonObject{}}}});
    ASSERT_TRUE(arg);
    EXPECT_EQ(arg->args.first().kind, ProjectOSCArg::Kind::stringValue);
    EXPECT_EQ(title(ProjectOSCEvent::switchToLive), QStringLiteral("Switch to Live tab"));
}

}  // namespace

}  // namespace ProjectOSCActionTest_cpp
