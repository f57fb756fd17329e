#include "project/LXCue.h"
#include "project/LXTrackInfo.h"
#include "project/LXTrackKey.h"
#include "project/SeenLXTrack.h"
#include "project/SidecarJson.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace corvallet;

namespace {

const QString kDash = QStringLiteral("\u2013");

TEST(LXCue, TextForms)
{
    struct Case {
        double number;
        const char* label;
        QString text;
        QString qText;
    };
    const Case cases[] = {
        {12.5, "  Blackout \n", QStringLiteral("12.5 - Blackout"), QStringLiteral("12.5 - Blackout")},
        {12.5, "", QStringLiteral("12.5"), QStringLiteral("Q12.5")},
        {0, "", kDash, kDash},
        {0, "Preset", QStringLiteral("0 - Preset"), QStringLiteral("0 - Preset")},
        {1234567, "", QStringLiteral("1.23457e+06"), QStringLiteral("Q1.23457e+06")},
    };
    for (const Case& c : cases) {
        LXCue cue;
        cue.cueNumber = c.number;
        cue.label = QString::fromLatin1(c.label);
        EXPECT_EQ(cue.displayText(), c.text);
        EXPECT_EQ(cue.qDisplayText(), c.qText);
    }
}

TEST(LXCue, JsonRequiresPageNumberAndLabel)
{
    LXCue cue{2, 12.5, QStringLiteral("Blackout"), 3, 4, QStringLiteral("Main"), 2.5};
    EXPECT_EQ(*LXCue::fromJson(cue.toJson()), cue);
    LXCue bare{1, 1, QString(), {}, {}, {}, {}};
    EXPECT_EQ(bare.toJson().keys(), (QStringList{"cueNumber", "label", "page"}));
    for (const char* key : {"page", "cueNumber", "label"}) {
        QJsonObject missing = cue.toJson();
        missing.remove(QString::fromLatin1(key));
        EXPECT_FALSE(LXCue::fromJson(missing)) << key;
    }
}

TEST(LXTrack, KeysAndLabels)
{
    struct Case {
        CueSource source;
        std::optional<int> seq;
        std::optional<int> list;
        std::optional<QString> name;
        std::optional<QString> key;
        std::optional<QString> label;
    };
    const Case cases[] = {
        {CueSource::grandMA3, 5, {}, QStringLiteral("Main"), QStringLiteral("ma3:5"), QStringLiteral("Seq 5")},
        {CueSource::grandMA2, {}, {}, QStringLiteral("  Front Wash "), QStringLiteral("ma3name:front wash"),
         QStringLiteral("Seq Front Wash")},
        {CueSource::grandMA3, {}, {}, QStringLiteral("  "), QStringLiteral("ma3:-"), QStringLiteral("MA")},
        {CueSource::grandMA3, {}, {}, {}, QStringLiteral("ma3:-"), QStringLiteral("MA")},
        {CueSource::eos, {}, 2, {}, QStringLiteral("eos:2"), QStringLiteral("List 2")},
        {CueSource::eos, {}, {}, {}, QStringLiteral("eos:-"), QStringLiteral("Eos")},
        {CueSource::unknown, 1, 1, {}, QStringLiteral("lx:-"), QStringLiteral("LX")},
        {CueSource::qlab, 1, 1, {}, {}, {}},
        {CueSource::psn, {}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lxTrackKey(c.source, c.seq, c.list, c.name), c.key);
        EXPECT_EQ(lxTrackDisplayName(c.source, c.seq, c.list, c.name), c.label);
    }
}

TEST(LXTrack, DisplayNameAndHashing)
{
    LXTrackInfo track;
    track.label = QStringLiteral("Seq 5");
    track.name = QStringLiteral("Main");
    EXPECT_EQ(track.displayName(), QStringLiteral("Seq 5, Main"));
    track.label = QStringLiteral("Seq Main");
    track.name = QStringLiteral("main");
    EXPECT_EQ(track.displayName(), QStringLiteral("Seq Main"));
    track.name.clear();
    EXPECT_EQ(track.displayName(), QStringLiteral("Seq Main"));

    LXTrackInfo other = track;
    EXPECT_EQ(qHash(other), qHash(track));
    other.liveCueCount = 3;
    EXPECT_NE(other, track);
    QSet<LXTrackInfo> set{track, other, track};
    EXPECT_EQ(set.size(), 2);
}

TEST(SeenLXTrack, JsonAndConversions)
{
    const SeenLXTrack seen{QStringLiteral("ma3:5"), QStringLiteral("Seq 5"), QStringLiteral("Main"),
                           CueSource::grandMA3};
    EXPECT_EQ(*decodeObject<SeenLXTrack>(seen.toJson()), seen);
    EXPECT_EQ(SeenLXTrack::fromTrackInfo(seen.trackInfo()), seen);

    QJsonObject strange = seen.toJson();
    strange.insert(QStringLiteral("source"), QStringLiteral("hog4"));
    EXPECT_EQ(decodeObject<SeenLXTrack>(strange)->source, CueSource::unknown);
    QJsonObject noName = seen.toJson();
    noName.remove(QStringLiteral("name"));
    EXPECT_FALSE(decodeObject<SeenLXTrack>(noName));
    EXPECT_EQ(QSet<SeenLXTrack>({seen, seen}).size(), 1);
}

}  // namespace
