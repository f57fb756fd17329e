/*
 * Checks the lighting cue and track values: how they are shown, stored as JSON, keyed, compared
 * and hashed, and how text typed for a main list is matched to a track. Track keys such as "ma3:5"
 * link the parts: they are built from a cue's source, number and name, kept in the seen tracks,
 * and returned by the main list lookup. The last test covers the export formats, where the hint
 * about empty cues must agree with whether the format has a console list.
 */
#include "model/CueExportFormat.h"
#include "model/LXCue.h"
#include "model/LXTrackInfo.h"
#include "model/LXTrackKey.h"
#include "project/MainListMatch.h"
#include "model/SeenLXTrack.h"
#include "model/SidecarJson.h"

#include <QSet>

#include <limits>

#include <gtest/gtest.h>

namespace LXCueTest_cpp {

using namespace corvallet;

namespace {

// The text expected for a cue with neither a number nor a label.
const QString kDash = QStringLiteral("\u2013");

TEST(LXCue, TextForms)
{
    struct Case {
        double number;
        const char* label;
        QString text;
        QString qText;
    };
    // The Q prefix appears only where a non-zero number stands alone; a label or the dash
    // suppresses it. Numbers keep six significant digits, which turns 1234567 into 1.23457e+06.
    // The label is trimmed for display, and number 0 is still shown once there is a label.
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
    // Unset optional values are left out of the object rather than written as null. The expected
    // keys are in alphabetical order because QJsonObject returns them sorted.
    EXPECT_EQ(bare.toJson().keys(), (QStringList{"cueNumber", "label", "page"}));
    for (const char* key : {"page", "cueNumber", "label"}) {
        // Each round begins again from the complete object, so exactly one key is missing at a
        // time.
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
    // Both MA generations share the "ma3" prefix. A number decides the key when there is one;
    // otherwise the name does, trimmed and lower-cased in the key but with its case kept in the
    // label. A blank name counts as none and gives the "-" key. An unknown source ignores its
    // numbers, and a source that is not lighting has neither key nor label.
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
    // The name is left out when the label already contains it, here even in another case, so it
    // does not read "Seq Main, main".
    EXPECT_EQ(track.displayName(), QStringLiteral("Seq Main"));
    track.name.clear();
    EXPECT_EQ(track.displayName(), QStringLiteral("Seq Main"));

    LXTrackInfo other = track;
    // Equal tracks must hash alike for QSet to work. The changed live cue count makes the tracks
    // unequal, so the set below keeps two of its three items.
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
    // The way through a track info and back must lose nothing that a seen track holds.
    EXPECT_EQ(SeenLXTrack::fromTrackInfo(seen.trackInfo()), seen);

    QJsonObject strange = seen.toJson();
    strange.insert(QStringLiteral("source"), QStringLiteral("hog4"));
    // A source name that is not recognised reads as unknown and the track survives, whereas a
    // missing name rejects the whole track.
    EXPECT_EQ(decodeObject<SeenLXTrack>(strange)->source, CueSource::unknown);
    QJsonObject noName = seen.toJson();
    noName.remove(QStringLiteral("name"));
    EXPECT_FALSE(decodeObject<SeenLXTrack>(noName));
    EXPECT_EQ(QSet<SeenLXTrack>({seen, seen}).size(), 1);
}

TEST(LXCue, MadeFromConsoleValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Raw console values are cleaned here: page 0 becomes 1, an infinite number becomes 0, and the
    // label is trimmed with its line break turned into a space.
    const LXCue cue = makeLXCue(0, inf, QStringLiteral("  Q\n5"), 7, {}, QStringLiteral("a\tb"), -1.0);
    EXPECT_EQ(cue.page, 1);
    EXPECT_EQ(cue.cueNumber, 0);
    EXPECT_EQ(cue.label, QStringLiteral("Q 5"));
    EXPECT_EQ(cue.ma3SequenceName, QStringLiteral("a\tb"));  // passed through uncleaned
    EXPECT_EQ(cue.cueDuration, -1.0);                          // not clamped
    EXPECT_EQ(makeLXCue(-4, -2e9, QString(), {}, {}, {}, {}).cueNumber, -1e9);
    EXPECT_EQ(makeLXCue(3, 12.5, QString(), {}, {}, {}, {}).page, 3);

    // Reading takes stored values as they are.
    LXCue stored{0, 5e12, QStringLiteral(" x "), {}, {}, {}, {}};
    // No cleaning on the way back in: page 0 and the label with its spaces return unchanged, where
    // making the cue from console values would give 1 and "x".
    const auto read = LXCue::fromJson(stored.toJson());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, stored);
    QJsonObject big = stored.toJson();
    // Five thousand million does not fit in 32 bits, so the stored sequence number needs a wider
    // type.
    big.insert(QStringLiteral("ma3SequenceNumber"), 5'000'000'000.0);
    EXPECT_EQ(LXCue::fromJson(big)->ma3SequenceNumber, 5'000'000'000);
}

TEST(LXTrack, KeysWithANameAndANumber)
{
    EXPECT_EQ(lxTrackKey(CueSource::grandMA3, 7, {}, QStringLiteral("Main")), QStringLiteral("ma3:7"));
    EXPECT_EQ(lxTrackKey(CueSource::grandMA2, 7, {}, {}), QStringLiteral("ma3:7"));
    // Zero is a real list number and not a missing one, so the key is not "eos:-".
    EXPECT_EQ(lxTrackKey(CueSource::eos, {}, 0, {}), QStringLiteral("eos:0"));
    EXPECT_EQ(lxTrackDisplayName(CueSource::eos, {}, -2, {}), QStringLiteral("List -2"));
}

TEST(LXTrack, MainListFromRemoteText)
{
    // Every track gets the Eos source, even those with an "ma3" key, so the expected matches rest
    // on key, label and name.
    const auto track = [](const char* key, const char* label, const char* name) {
        return SeenLXTrack{QString::fromLatin1(key), QString::fromLatin1(label), QString::fromLatin1(name),
                           CueSource::eos};
    };
    const QList<SeenLXTrack> tracks{track("ma3:3", "Seq 3", ""), track("eos:3", "List 3", "Main"),
                                    track("ma3:13", "Seq 13", ""), track("eos:9", "Spare", ""),
                                    track("eos:10", "Spare", "")};
    struct Case {
        const char* text;
        MainListMatch match;
    };
    // The text is trimmed and compared without regard to case. A number matches the end of a key
    // after the colon, so "3" finds both eos:3 and ma3:3 but not ma3:13. Ambiguous keys come back
    // sorted as text, which puts eos:10 before eos:9 although the tracks list them the other way
    // round.
    const Case cases[] = {
        {"EOS:3", MainListMatch::found(QStringLiteral("eos:3"))},
        {" 3 ", MainListMatch::ambiguous({QStringLiteral("eos:3"), QStringLiteral("ma3:3")})},
        {"13", MainListMatch::found(QStringLiteral("ma3:13"))},
        {"+3", MainListMatch::notFound()},  // used as typed
        {"main", MainListMatch::found(QStringLiteral("eos:3"))},
        {"seq 13", MainListMatch::found(QStringLiteral("ma3:13"))},
        {"spare", MainListMatch::ambiguous({QStringLiteral("eos:10"), QStringLiteral("eos:9")})},
        {"", MainListMatch::notFound()},
        {"  ", MainListMatch::notFound()},
        {"nothing", MainListMatch::notFound()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveMainListKey(QString::fromLatin1(c.text), tracks), c.match) << c.text;

    // ma3:13 does not end with ":3"; only a label or name could match then.
    EXPECT_EQ(resolveMainListKey(u"3", {track("ma3:13", "Seq 13", "")}), MainListMatch::notFound());
    // Here the label itself is "3", so the track is found through that and not through its key.
    EXPECT_EQ(resolveMainListKey(u"3", {track("ma3:13", "3", "")}), MainListMatch::found(QStringLiteral("ma3:13")));
    // An empty name never matches, not even an empty-looking text.
    EXPECT_EQ(resolveMainListKey(u"x", {track("eos:1", "List 1", "")}), MainListMatch::notFound());
}

TEST(CueExportFormat, HintsAndConsoleLists)
{
    EXPECT_EQ(emptyListHint(3, CueExportFormat::ma3),
              QStringLiteral("Builds 3 empty cues for you to program into. Anything already in that sequence is "
                             "overwritten, so pick one you know is free."));
    EXPECT_EQ(emptyListHint(1, CueExportFormat::eos),
              QStringLiteral("Builds 1 empty cue for you to program into. Anything already in that cue list is "
                             "overwritten, so pick one you know is free."));
    // Zero takes the plural, and the twenty characters compared reach just past the word "cues".
    EXPECT_EQ(emptyListHint(0, CueExportFormat::ma2)->left(20), QStringLiteral("Builds 0 empty cues "));
    EXPECT_FALSE(emptyListHint(3, CueExportFormat::csv));
    EXPECT_FALSE(emptyListHint(3, CueExportFormat::cuepoints));
    // Running over the full list of formats means a newly listed one is held to the same two
    // rules: either a hint or no console list, and a raw value that reads back to itself.
    for (CueExportFormat format : allCueExportFormats()) {
        EXPECT_EQ(hasNoConsoleList(format), !emptyListHint(2, format).has_value());
        EXPECT_EQ(cueExportFormatFromRawValue(rawValue(format)), format);
    }
}

}  // namespace

}  // namespace LXCueTest_cpp
