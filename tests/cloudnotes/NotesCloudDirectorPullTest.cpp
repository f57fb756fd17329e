// The director index read back from the fake cloud: one station publishes,
// another signed in to the same show reads its index, the account's shows,
// the live cuepoints, and pulls cues, markers and cuepoints into the
// recording it reviews.
#include "NotesCloudTestRig.h"

#include "cloudnotes/NotesCloudTick.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace corvallet {
namespace NotesCloudDirectorPullTest_cpp {

namespace {

using Marker = NotesCloudClient::CloudDirMarker;

// Ids in cloud payloads here are upper case without braces, and a fetched cue carries its id as
// text, so the published cue is compared with this exact form. Imports parse the id into a QUuid
// instead, where letter case makes no difference.
QString upper(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The show's host: holds the push token and publishes.
struct HostRig : CloudRig {
    QString code = QStringLiteral("DIRPULL");

    HostRig()
    {
        cloud.issueToken(code);
        // issueToken has to run first, because the token stored here is read back from the show in
        // the fake cloud. The key is the fixed prefix followed by the session code, so another
        // code would need a secret of its own.
        secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, cloud.show(code).token);
        client->setEnabled(true);
        client->activateSessionCode(code);
    }
};

// A second computer on the same fake cloud, signed in to the account, with
// no push token and a recording of its own under review.
struct ReviewStation {
    // Declaration order matters: defaults needs the folder, state is built from defaults, and the
    // client holds pointers to defaults, secrets, state and cues. Being last, the client is
    // destroyed first, while all of those still exist.
    QString folder = test::makeTempDir(QStringLiteral("cloudreview"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets;
    AppState state;
    CueManager cues;
    std::unique_ptr<NotesCloudClient> client;

    // The station borrows the rig's scheduler, gate and server address, so the rig must outlive
    // it, and advancing the rig's scheduler moves time for this station too. Passing false
    // configures the client with a null cue manager, the case in which mergeShowCuepoints returns
    // false.
    explicit ReviewStation(CloudRig& rig, bool withCueManager = true)
        : state(defaults, rig.scheduler), cues(rig.scheduler)
    {
        NotesCloudClient::Options options;
        options.defaults = &defaults;
        options.secrets = &secrets;
        options.scheduler = &rig.scheduler;
        options.gate = &rig.gate;
        const QUrl base = rig.cloud.baseURL();
        options.baseURL = [base] { return base; };
        client = std::make_unique<NotesCloudClient>(options);
        client->configure(&state, withCueManager ? &cues : nullptr);
        const QString token = rig.cloud.accountToken;
        client->setAccountToken([token] { return std::optional<QString>(token); });
        // Its timecode ran 10:00:00:00 to 10:10:00:00 from 5 s into the video.
        SidecarData sidecar;
        sidecar.frameRate = 25;
        TimecodeSegment segment;
        // Starting at 5 s rather than 0 keeps timecode offset and video time apart: 10:01:00:10 is
        // 60 whole seconds into the segment and lands at 5 + 60 = 65 s. With a start of 0, a merge
        // that forgot the offset would still pass.
        segment.startTime = 5;
        segment.duration = 600;
        segment.startLTC = QStringLiteral("10:00:00:00");
        segment.endLTC = QStringLiteral("10:10:00:00");
        sidecar.timecodeSegments = QList<TimecodeSegment>{segment};
        cues.sidecarMeta = sidecar;
    }
};

TEST(NotesCloudDirectorPull, CuepointSecondsAndRecordingTitles)
{
    // Hours, minutes and seconds count and a fourth field, the frames, is dropped: 01:02:03:04
    // gives 3600 + 120 + 3 = 3723. Colon, dot and semicolon all separate, and empty fields are
    // skipped. Fewer than three fields, a non-number or a number too large gives no value instead
    // of 0, which would be a valid position.
    const struct {
        const char* ltc;
        std::optional<double> seconds;
    } cases[] = {
        {"01:02:03:04", 3723}, {"1.2.3", 3723},   {"01;02;03", 3723}, {"::01:02:03", 3723},
        {"01:02", std::nullopt}, {"01:a2:03", std::nullopt}, {"", std::nullopt}, {"+1:00:00", 3600},
        {"-1:00:00:00", -3600}, {"99999999999999999999:00:00", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotesCloudClient::cuepointSeconds(QString::fromLatin1(c.ltc)), c.seconds) << c.ltc;

    // An empty title falls back to "Recording", and a label, when there is one, follows after a
    // space. The label is text, so "12B" is kept as it is.
    EXPECT_EQ((NotesCloudClient::CloudDirRecording{1, "", "", false}.displayName()), "Recording");
    EXPECT_EQ((NotesCloudClient::CloudDirRecording{1, "", "3", false}.displayName()), "Recording 3");
    EXPECT_EQ((NotesCloudClient::CloudDirRecording{1, "Show", "12B", false}.displayName()), "Show 12B");
}

TEST(NotesCloudDirectorPull, AnotherStationReadsWhatTheHostPublished)
{
    HostRig host;
    const QUuid cueID = QUuid::createUuid();
    CueEvent cue;
    cue.id = cueID;
    cue.cueNumber = 7;
    cue.source = CueSource::eos;
    cue.videoTimestamp = 12.5;
    cue.ltcTimecode = QStringLiteral("10:00:07:12");
    host.cues.setCues({cue});
    NoteEvent marker = host.note(QStringLiteral("Door sticks"));
    marker.isMarker = true;
    host.cues.setNotes({marker});
    // The start time is what the cues are later asked for by, so its fraction has to survive the
    // JSON and the query string. A quarter second is exact in a double, which lets the checks
    // below compare with plain equality and expect the text "1700000000.25".
    host.client->publishDirectorIndex("Show", "4", false, 1'700'000'100.0, 1'700'000'000.25, 100, 25);
    auto& show = host.cloud.show(host.code);
    // Publishing returns before the post has arrived. Without this wait the second station could
    // read the index while it is still empty.
    ASSERT_TRUE(test::waitUntil([&] { return show.directorPosts.size() == 1; }));

    ReviewStation review(host);
    const auto index = QCoro::waitFor(review.client->fetchDirectorIndex(host.code));
    ASSERT_TRUE(index.has_value());
    ASSERT_EQ(index->recordings.size(), 1);
    EXPECT_EQ(index->recordings[0], (NotesCloudClient::CloudDirRecording{1'700'000'000.25, "Show", "4", false}));
    const auto cues = QCoro::waitFor(review.client->fetchDirectorCues(host.code, 1'700'000'000.25));
    ASSERT_TRUE(cues.has_value());
    EXPECT_EQ(show.directorCueQueries.last(), "1700000000.25");
    ASSERT_EQ(cues->cues.size(), 1);
    EXPECT_EQ(cues->cues[0], (NotesCloudClient::CloudDirCue{upper(cueID), cue.displayTitle(), "", "lighting", 12.5, "10:00:07:12"}));
    ASSERT_EQ(cues->markers.size(), 1);
    EXPECT_EQ(cues->markers[0].text, "Door sticks");
    EXPECT_FALSE(cues->markers[0].isCuepoint);

    // What the decoder makes of an index written by some other client.
    const QUuid sectionID = QUuid::createUuid();
    // A section needs an id that parses as a UUID, so one of these three survives. Within it a
    // field of the wrong type falls back without costing the section: the text "late" becomes 0
    // for endSeconds. The colour written here comes back as an empty string.
    show.directorSections = QJsonArray{
        QJsonObject{{"id", upper(sectionID)}, {"name", "Act 1"}, {"startSeconds", 10}, {"endSeconds", "late"},
                    {"colorHex", "#ff0000"}},
        QJsonObject{{"id", "not-a-uuid"}, {"name", "Dropped"}}, QJsonObject{{"name", "No id"}}};
    // Cuepoints are treated more leniently than sections: one without an id is kept and given a
    // fresh UUID, and it counts as a cuepoint although the entry doesn't say so. The bare 5 is not
    // an object and is skipped.
    show.directorCuepoints = QJsonArray{QJsonObject{{"text", "Blackout"}, {"ltc", "10:00:30:00"}}, 5};
    // A recording whose start can't be read stays in the list with start 0, so code that looks
    // recordings up by start time has to expect that value.
    show.directorRecordings.append(QJsonObject{{"recordingStartedAt", "soon"}, {"isGuide", true}});
    const auto decoded = QCoro::waitFor(review.client->fetchDirectorIndex(host.code));
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->sections.size(), 1);
    EXPECT_EQ(decoded->sections[0].id, sectionID);
    EXPECT_EQ(decoded->sections[0].endSeconds, 0);
    EXPECT_EQ(decoded->sections[0].colorHex, "");
    ASSERT_EQ(decoded->cuepoints.size(), 1);
    EXPECT_TRUE(decoded->cuepoints[0].isCuepoint);
    EXPECT_FALSE(QUuid::fromString(decoded->cuepoints[0].id).isNull());  // a new identity for a missing one
    EXPECT_EQ(decoded->recordings.last(), (NotesCloudClient::CloudDirRecording{0, "", "", true}));

    // An unknown show, or a station without any token, gets nothing.
    EXPECT_FALSE(QCoro::waitFor(review.client->fetchDirectorIndex("NOSUCH")).has_value());
    review.client->setAccountToken([] { return std::optional<QString>(); });
    // Counted after the unknown show was asked for, so the equality below shows that a station
    // without a token gives up before sending anything, not that the server refused it.
    const int before = int(host.cloud.server().requests().size());
    EXPECT_FALSE(QCoro::waitFor(review.client->fetchDirectorIndex(host.code)).has_value());
    EXPECT_EQ(int(host.cloud.server().requests().size()), before);
}

TEST(NotesCloudDirectorPull, TheAccountsShowsAlwaysWithTheAccountToken)
{
    HostRig rig;
    // Codes come back in upper case, so "abc" becomes "ABC". Entries with an empty or missing code
    // are dropped, while a role of the wrong type, such as 3, becomes an empty string and the show
    // stays.
    rig.cloud.myShows = QJsonArray{QJsonObject{{"code", "abc"}, {"showName", "Alpha"}, {"role", "owner"}},
                                   QJsonObject{{"code", ""}, {"showName", "Blank"}}, QJsonObject{{"showName", "None"}},
                                   QJsonObject{{"code", "Def"}, {"role", 3}}};
    // The push token would be refused by the account route.
    EXPECT_FALSE(QCoro::waitFor(rig.client->fetchMyShows()).has_value());
    rig.client->setAccountToken([&] { return std::optional<QString>(rig.cloud.accountToken); });
    const auto shows = QCoro::waitFor(rig.client->fetchMyShows());
    ASSERT_TRUE(shows.has_value());
    EXPECT_EQ(*shows, (QList<NotesCloudClient::CloudShow>{{"ABC", "Alpha", "owner"}, {"DEF", "", ""}}));
    // The reply is a 200 with valid JSON but without the list of shows. That has to give no value
    // rather than an empty list, or a caller would take a broken answer for an account with no
    // shows.
    rig.cloud.fail("GET", "/api/account/my-shows", TestHttpServer::Reply{200, {}, "{\"other\":[]}"});
    EXPECT_FALSE(QCoro::waitFor(rig.client->fetchMyShows()).has_value());
}

TEST(NotesCloudDirectorPull, LiveCuepointsFollowTheIndexInTimeOrder)
{
    HostRig rig;
    auto& show = rig.cloud.show(rig.code);
    // "01:02" has too few fields to be placed and is left out, hence three entries. 01:00:05:24
    // and 1.0.5 both come to 3605 because frames are dropped, and the tie keeps the published
    // order.
    show.directorCuepoints = QJsonArray{QJsonObject{{"text", "Late"}, {"ltc", "01:00:10:00"}},
                                        QJsonObject{{"text", "Short"}, {"ltc", "01:02"}},
                                        QJsonObject{{"text", "Early"}, {"ltc", "01:00:05:24"}},
                                        QJsonObject{{"text", "Same as early"}, {"ltc", "1.0.5"}}};
    int changes = 0;
    QObject::connect(rig.client.get(), &NotesCloudClient::liveCuepointsChanged, [&] { ++changes; });
    rig.client->refreshLiveCuepoints();
    ASSERT_TRUE(test::waitUntil([&] { return rig.client->liveCuepoints().size() == 3; }));
    const QList<QVariantMap> expected{{{"text", "Early"}, {"ltcSeconds", 3605.0}},
                                      {{"text", "Same as early"}, {"ltcSeconds", 3605.0}},
                                      {{"text", "Late"}, {"ltcSeconds", 3610.0}}};
    EXPECT_EQ(rig.client->liveCuepoints(), expected);

    // An unreadable index keeps the list; turning the client off empties it at once.
    rig.cloud.fail("GET", "/api/livenotes/" + rig.code + "/director", TestHttpServer::Reply{500, {}, ""});
    // The count is taken before the refresh so that the wait below can tell when the failing
    // request has reached the server. The short processEvents then gives the client time to handle
    // the reply; checking at once would pass even if the failure were about to clear the list.
    const int gets = rig.cloud.count("GET", "/api/livenotes/" + rig.code + "/director");
    rig.client->refreshLiveCuepoints();
    ASSERT_TRUE(test::waitUntil([&] { return rig.cloud.count("GET", "/api/livenotes/" + rig.code + "/director") > gets; }));
    test::processEvents(10);
    EXPECT_EQ(rig.client->liveCuepoints(), expected);
    rig.client->setEnabled(false);
    EXPECT_TRUE(rig.client->liveCuepoints().isEmpty());
    // A lower bound, since how often the signal fires along the way is not fixed. One change fills
    // the list and one empties it.
    EXPECT_GE(changes, 2);
}

TEST(NotesCloudDirectorPull, CloudCuesJoinTheOpenRecordingByIdentityAndKey)
{
    HostRig rig;
    CueEvent held;
    held.id = QUuid::createUuid();
    held.cueNumber = 12;
    held.source = CueSource::eos;
    held.videoTimestamp = 10.0;
    rig.cues.setCues({held});
    // Taken from the held cue itself, so that the entries below share its title and differ from it
    // just in id and time.
    const QString title = held.displayTitle();
    auto published = [&](const QJsonValue& id, const QJsonValue& source, const QString& label, double at) {
        QJsonObject cue{{"id", id}, {"cueNumberLabel", label}, {"videoTimestamp", at}, {"cueNumber", 3}, {"label", "A\nB"}};
        if (!source.isUndefined())
            cue.insert("source", source);
        return cue;
    };
    const QUuid lx = QUuid::createUuid(), plain = QUuid::createUuid(), bare = QUuid::createUuid(),
                later = QUuid::createUuid(), huge = QUuid::createUuid(), twice = QUuid::createUuid();
    QJsonObject big = published(upper(huge), "qlab", "Q9", 50);
    big.insert("cueNumber", 5'000'000'000.0);
    // An entry is skipped when its identity is already held, or when its source, title and time
    // rounded to the nearest quarter second match a cue already there. 10.1 × 4 = 40.4 rounds to
    // 40, the held cue's 10.0 × 4, so it is dropped; 10.2 × 4 = 40.8 rounds to 41 and is taken
    // once. An id that doesn't parse, or an entry that is no object, is skipped without stopping
    // the import.
    rig.client->importCloudCues(QJsonArray{
        published(upper(held.id), "grandMA3", "new title", 99),        // held identity
        published(upper(QUuid::createUuid()), "eos", title, 10.1),     // 40 quarter seconds, as held
        published(upper(later), "eos", title, 10.2),                   // 41
        published(upper(QUuid::createUuid()), "eos", title, 10.2),     // same key as the one before
        published(upper(lx), "eos", "LX 14", 4), published(upper(plain), "eos", "14.5", 5),
        published(upper(bare), QJsonValue(QJsonValue::Undefined), "", 3), big,
        published("zzz", "eos", "bad id", 1), 17,
        published(upper(twice), "qlab", "Q 20", 20),                    // one identity under two keys:
        published(twice.toString(QUuid::WithoutBraces), "qlab", "Q 21", 21)});  // the first is taken
    QList<QUuid> order;
    for (const CueEvent& cue : rig.cues.cues())
        order.append(cue.id);
    // Six of the twelve entries join the held cue, and the result is ordered by video time, not by
    // arrival: 3, 4, 5, 10, 10.2, 20 and 50 s.
    EXPECT_EQ(order, (QList<QUuid>{bare, lx, plain, held.id, later, twice, huge}));
    const auto find = [&](const QUuid& id) {
        return *std::find_if(rig.cues.cues().begin(), rig.cues.cues().end(), [&](const CueEvent& c) { return c.id == id; });
    };
    EXPECT_EQ(find(lx).source, CueSource::eos);
    // A title that is not a plain number is kept as the cue's number text, whereas "14.5" leaves
    // that text unset. A missing source falls back to grandMA3 with page 1, the line break in the
    // label becomes a space, and a cue number of 5,000,000,000 is capped at 1,000,000,000.
    EXPECT_EQ(find(lx).cueNumberText, QStringLiteral("LX 14"));
    EXPECT_EQ(find(plain).cueNumberText, std::nullopt);
    EXPECT_EQ(find(bare).source, CueSource::grandMA3);
    EXPECT_EQ(find(bare).pageNumber, 1);
    EXPECT_EQ(find(bare).cueLabel, "A B");
    EXPECT_EQ(find(huge).cueNumber, 1'000'000'000.0);
    // Compares the whole cue: the published entry with this identity had another source, title and
    // time, and none of them may overwrite what the recording holds.
    EXPECT_EQ(find(held.id), held);
    EXPECT_EQ(find(twice).cueNumberText, QStringLiteral("Q 20"));

    // Nothing new: the list is not touched.
    int changed = 0;
    QObject::connect(&rig.cues, &CueManager::cuesChanged, [&] { ++changed; });
    rig.client->importCloudCues(QJsonArray{published(upper(later), "eos", title, 10.2)});
    EXPECT_EQ(changed, 0);
}

// Published cues that share a key are one cue: the first is taken, and a
// later pull of the same list (in any order) takes none of the others, even
// where the taken cue's display title differs from the title it was
// published under.
TEST(NotesCloudDirectorPull, APulledListMergedAgainLeavesTheRecordingAsTheFirstPullDid)
{
    const auto cue = [](const QUuid& id, const QJsonValue& source, const QJsonValue& label, double at) {
        QJsonObject object{{"id", upper(id)}, {"videoTimestamp", at}};
        if (!source.isUndefined())
            object.insert("source", source);
        if (!label.isUndefined())
            object.insert("cueNumberLabel", label);
        return object;
    };
    const QJsonValue none(QJsonValue::Undefined);
    const struct {
        const char* name;
        QJsonValue source;
        QJsonValue label;
        double at;
        // "LX 12" is kept as number text and shown with another "LX " in front, and a plain "12"
        // is not kept, so with no cueNumber in the entry it shows as "LX 0". A key worked out from
        // the taken cue's display title would therefore miss its published twins on the next pull.
        QString shown;  // the display title of the cue taken
    } cases[] = {
        {"an Eos lighting title", "eos", "LX 12", 10.0, "LX LX 12"},
        {"no source and no title", none, none, 0.0, "LX 0"},
        {"an Eos plain number", "eos", "12", 10.0, "LX 0"},
        {"a QLab title", "qlab", "Q 5", 3.0, "Q 5"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        HostRig rig;
        CueEvent held;
        held.id = QUuid::createUuid();
        held.cueNumber = 1;
        held.source = CueSource::eos;
        held.videoTimestamp = 1.0;
        rig.cues.setCues({held});
        const QUuid first = QUuid::createUuid();
        // The group as published, with quarter-second neighbours of the first.
        const QJsonArray group{cue(first, row.source, row.label, row.at),
                               cue(QUuid::createUuid(), row.source, row.label, row.at + 0.1),
                               cue(QUuid::createUuid(), row.source, row.label, row.at - 0.1)};
        // All three entries round to one quarter second: for 10.0 the neighbours give 10.1 × 4 =
        // 40.4 and 9.9 × 4 = 39.6, both 40. So one cue joins the held one, and the size below is
        // 2.
        rig.client->importCloudCues(group);
        const QList<CueEvent> pulled = rig.cues.cues();
        ASSERT_EQ(pulled.size(), 2);
        // Looked up by id because the position varies by row: the cue at 0.0 sorts before the held
        // one at 1.0, the others after it.
        const CueEvent& taken = pulled[0].id == first ? pulled[0] : pulled[1];
        EXPECT_EQ(taken.id, first);
        EXPECT_EQ(taken.displayTitle(), row.shown);

        int changed = 0;
        QObject::connect(&rig.cues, &CueManager::cuesChanged, [&] { ++changed; });
        for (int pull = 0; pull < 3; ++pull)
            rig.client->importCloudCues(group);
        // Now the entries that were turned away come first, and in the next call the last one is
        // missing. They must be recognised as twins of the taken cue even when it has not yet come
        // up in the list.
        rig.client->importCloudCues(QJsonArray{group[2], group[1], group[0]});
        rig.client->importCloudCues(QJsonArray{group[1], group[0]});
        EXPECT_EQ(rig.cues.cues(), pulled);
        EXPECT_EQ(changed, 0);
    }
}

TEST(NotesCloudDirectorPull, PublishedMarkersBecomeNotesOfTheOpenRecording)
{
    HostRig rig;
    NoteEvent held = rig.note(QStringLiteral("held"));
    rig.cues.setNotes({held});
    const QUuid sm = QUuid::createUuid(), spaced = QUuid::createUuid(), cuepoint = QUuid::createUuid();
    // Three of the five entries become notes: the first is already held and keeps its text, and
    // the last has a number for an id. Missing fields take defaults, so an entry without kind or
    // anchor is a plain marker tied to video time.
    rig.client->importDirectorMarkers(QJsonArray{
        QJsonObject{{"id", upper(held.id)}, {"text", "changed"}},
        QJsonObject{{"id", upper(sm)}, {"text", "Stage left"}, {"category", "stage_management"}, {"ltc", " 10:00:01:00\n"},
                    {"videoTimestamp", 8}},
        QJsonObject{{"id", upper(spaced)}, {"category", "lighting "}, {"ltc", "   "}},
        QJsonObject{{"id", upper(cuepoint)}, {"markerKind", "cuepoint"}, {"anchorMode", "ltc"}},
        QJsonObject{{"id", 5}}});
    const QList<NoteEvent>& notes = rig.cues.notes();
    ASSERT_EQ(notes.size(), 4);
    EXPECT_EQ(notes[0], held);
    EXPECT_EQ(notes[1].category, NoteCategory::stageManagement);
    // lockedTime is the timecode with the surrounding white space removed, while ltcTimecode keeps
    // the published text untouched. A timecode of nothing but spaces is the exception: lockedTime
    // keeps the spaces instead of becoming empty.
    EXPECT_EQ(notes[1].lockedTime, "10:00:01:00");
    EXPECT_EQ(notes[1].ltcTimecode, " 10:00:01:00\n");
    EXPECT_EQ(notes[1].videoTimestamp, 8);
    EXPECT_TRUE(notes[1].isMarker);
    EXPECT_EQ(notes[1].markerKind, MarkerKind::marker);
    EXPECT_EQ(notes[1].anchorMode, MarkerAnchor::video);
    // The category has to match exactly. "lighting " with its trailing space is not recognised and
    // falls back to general.
    EXPECT_EQ(notes[2].category, NoteCategory::general);
    EXPECT_EQ(notes[2].lockedTime, "   ");
    EXPECT_EQ(notes[3].markerKind, MarkerKind::cuepoint);
    EXPECT_EQ(notes[3].anchorMode, MarkerAnchor::ltc);

    int changed = 0;
    QObject::connect(&rig.cues, &CueManager::notesChanged, [&] { ++changed; });
    rig.client->importDirectorMarkers(QJsonArray{QJsonObject{{"id", upper(sm)}}});
    EXPECT_EQ(changed, 0);
}

TEST(NotesCloudDirectorPull, ShowCuepointsArePlacedByTheRecordingsTimecode)
{
    HostRig rig;
    ReviewStation review(rig);
    NoteEvent held = rig.note(QStringLiteral("held"));
    review.cues.setNotes({held});
    const QUuid placed = QUuid::createUuid(), twice = QUuid::createUuid();
    KitLogCapture log;
    // The published video time, 99 for the last one, is ignored: it belongs to some other
    // recording. Each place is worked out from the timecode and this station's own segment, and
    // 11:00:00:00 lies beyond its end at 10:10:00:00.
    EXPECT_TRUE(review.client->mergeShowCuepoints({
        Marker{upper(held.id), "Held", 1, "10:00:01:00", true},
        Marker{upper(QUuid::createUuid()), "Outside", 1, "11:00:00:00", true},
        Marker{upper(placed), "Top of act", 99, "10:01:00:10", true},
    }));
    EXPECT_TRUE(log.mentions(QString::fromUtf8(
        "Show cuepoints 3 published \u00B7 merged \u00B7 1 already held \u00B7 1 outside this recording's timecode")));
    ASSERT_EQ(review.cues.notes().size(), 2);
    const NoteEvent& note = review.cues.notes()[1];
    EXPECT_EQ(note.id, placed);
    EXPECT_DOUBLE_EQ(note.videoTimestamp, 65.0);  // 60 s after the segment's start at 5 s
    EXPECT_EQ(note.markerKind, MarkerKind::cuepoint);
    EXPECT_EQ(note.anchorMode, MarkerAnchor::ltc);
    EXPECT_EQ(note.category, NoteCategory::general);

    // Held, too short, not a cuepoint, no UUID; then one identity twice.
    EXPECT_TRUE(review.client->mergeShowCuepoints({
        Marker{upper(placed), "again", 0, "10:01:00:10", true},
        Marker{upper(QUuid::createUuid()), "short", 0, "10:01", true},
        Marker{upper(QUuid::createUuid()), "marker", 0, "10:01:00:00", false},
        Marker{"nope", "bad", 0, "10:01:00:00", true},
    }));
    // The published count takes in all four, but the non-cuepoint and the bad id appear under
    // neither of the other counts. A timecode too short to read is counted as outside. The merge
    // still returns true, so success doesn't mean that something was added.
    EXPECT_TRUE(log.mentions(QString::fromUtf8(
        "Show cuepoints 4 published \u00B7 none merged \u00B7 1 already held \u00B7 1 outside this recording's timecode")));
    EXPECT_TRUE(review.client->mergeShowCuepoints(
        {Marker{upper(twice), "one", 0, "10:02:00:00", true}, Marker{upper(twice), "two", 0, "10:03:00:00", true}}));
    ASSERT_EQ(review.cues.notes().size(), 3);
    EXPECT_EQ(review.cues.notes()[2].text, "one");

    ReviewStation bare(rig, false);
    // Without a cue manager there is nowhere to put the notes, and false sets this apart from a
    // merge that found nothing new.
    EXPECT_FALSE(bare.client->mergeShowCuepoints({Marker{upper(twice), "one", 0, "10:02:00:00", true}}));
}

TEST(NotesCloudDirectorPull, ThePlaybackStepPullsOnceAndBacksOffAfterFailures)
{
    HostRig host;
    const double start = 1'700'000'000.0;
    const QUuid cueID = QUuid::createUuid(), markerID = QUuid::createUuid(), cuepointID = QUuid::createUuid();
    CueEvent cue;
    cue.id = cueID;
    cue.cueNumber = 4;
    cue.videoTimestamp = 30;
    host.cues.setCues({cue});
    NoteEvent marker = host.note(QStringLiteral("Mark"));
    marker.id = markerID;
    marker.isMarker = true;
    NoteEvent cuepoint = host.note(QStringLiteral("Top"));
    cuepoint.id = cuepointID;
    cuepoint.isMarker = true;
    cuepoint.markerKind = MarkerKind::cuepoint;
    cuepoint.anchorMode = MarkerAnchor::ltc;
    cuepoint.ltcTimecode = QStringLiteral("10:00:20:00");
    host.cues.setNotes({marker, cuepoint});
    host.client->publishDirectorIndex("Show", "", false, start, start, 600, 25);
    host.client->publishDirectorCuepoints();
    auto& show = host.cloud.show(host.code);
    ASSERT_TRUE(test::waitUntil([&] { return show.directorPosts.size() == 2; }));
    // The host reads the index back once its cuepoints are posted: that read
    // is over before the failures below are set up for the other station.
    ASSERT_TRUE(test::waitUntil([&] { return host.client->liveCuepoints().size() == 1; }));

    // Another station reviews a recording of that show with its account.
    ReviewStation review(host);
    // The playback is matched to the published entry by its start time, so this must be the same
    // instant as the start passed to publishDirectorIndex, here converted to milliseconds.
    const QDateTime recording = QDateTime::fromMSecsSinceEpoch(qint64(start * 1000), Qt::UTC);
    review.client->setActivePlayback(host.code, recording);
    const QString cuesPath = "/api/livenotes/" + host.code + "/director/cues";
    QCoro::waitFor(review.client->pullDirectorDataForPlayback());
    EXPECT_EQ(review.client->pulledDirectorMarkersFor(), recording);
    EXPECT_EQ(review.client->directorPullFailures(), 0);
    ASSERT_EQ(review.cues.cues().size(), 1);
    EXPECT_EQ(review.cues.cues()[0].id, cueID);
    // The marker and the cuepoint from the recording's entry; the show's
    // cuepoint is that same identity and counts as held.
    ASSERT_EQ(review.cues.notes().size(), 2);
    EXPECT_EQ(review.cues.notes()[1].id, cuepointID);
    const int pulls = host.cloud.count("GET", cuesPath);
    QCoro::waitFor(review.client->pullDirectorDataForPlayback());
    EXPECT_EQ(host.cloud.count("GET", cuesPath), pulls);  // once per recording

    // A recording with an unreachable index: 16 s, then 32 s, then ... 300 s.
    const QDateTime other = recording.addSecs(3600);
    // A different start time is needed, because the first recording is already marked as pulled
    // and would never ask again.
    review.client->setActivePlayback(host.code, other);
    const QString indexPath = "/api/livenotes/" + host.code + "/director";
    KitLogCapture log;
    // Each call arms one failing reply. Seven are used up by the loop below, so the eighth pull
    // gets the real index.
    for (int i = 0; i < 7; ++i)
        host.cloud.fail("GET", indexPath, TestHttpServer::Reply{500, {}, ""});
    // The wait after failure n is 8 × 2^n seconds, capped at 300: the fifth gives 256, and the
    // sixth would give 512.
    const double delays[] = {16, 32, 64, 128, 256, 300, 300};
    for (int i = 0; i < 7; ++i) {
        // The rig's clock stands still during the pull, so the distance to the next attempt can be
        // compared exactly.
        const double now = review.client->tick().now();
        QCoro::waitFor(review.client->pullDirectorDataForPlayback());
        EXPECT_EQ(review.client->directorPullFailures(), i + 1);
        ASSERT_TRUE(review.client->nextDirectorPullAttempt().has_value());
        EXPECT_DOUBLE_EQ(*review.client->nextDirectorPullAttempt() - now, delays[i]);
        // Before the time nothing is asked.
        const int asked = host.cloud.count("GET", indexPath);
        QCoro::waitFor(review.client->pullDirectorDataForPlayback());
        EXPECT_EQ(host.cloud.count("GET", indexPath), asked);
        // Advances by exactly the delay, so an attempt has to be allowed at the stated time itself
        // and not just after it.
        host.scheduler.advance(std::chrono::milliseconds(qint64(delays[i] * 1000)));
    }
    EXPECT_TRUE(log.mentions("Director pull failed (6), next attempt in 300s"));
    EXPECT_TRUE(log.mentions("Show cuepoints: director index unreachable for DIRPULL, will retry"));
    QCoro::waitFor(review.client->pullDirectorDataForPlayback());
    // One success clears the failure count and marks the recording as pulled, even though the host
    // published an entry for the other start time alone.
    EXPECT_EQ(review.client->directorPullFailures(), 0);
    EXPECT_EQ(review.client->pulledDirectorMarkersFor(), other);

    // The hosted show needs its push token: without one the step never asks.
    const int asked = host.cloud.count("GET", cuesPath);
    ReviewStation hostedWithoutToken(host);
    // Activating the code makes this the station's own hosted show, and its account token is then
    // no substitute for the push token. The recording stays unmarked. The review station above
    // never activated the code, so its account token was enough.
    hostedWithoutToken.client->setEnabled(true);
    hostedWithoutToken.client->activateSessionCode(host.code);
    hostedWithoutToken.client->setActivePlayback(host.code, recording);
    QCoro::waitFor(hostedWithoutToken.client->pullDirectorDataForPlayback());
    EXPECT_EQ(host.cloud.count("GET", cuesPath), asked);
    EXPECT_FALSE(hostedWithoutToken.client->pulledDirectorMarkersFor().has_value());
}

}  // namespace

}  // namespace NotesCloudDirectorPullTest_cpp
}  // namespace corvallet
