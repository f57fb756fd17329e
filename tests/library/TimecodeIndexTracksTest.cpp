// The section clip's two tracks chosen on real files: takes made by ffmpeg
// with one, three and four named sound tracks, their count and names read
// back from the file as the recordings list reads them.
#include "library/TimecodeIndex.h"

#include "platform/media/MovieReader.h"

#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QDir>

#include <gtest/gtest.h>

namespace TimecodeIndexTracksTest_cpp {

using namespace corvallet;

namespace {

TEST(TimecodeIndexTracks, ChoosesProgrammeAndTimecodeInFilesWithOneThreeAndFourTracks)
{
    const struct {
        const char* file;
        QStringList names;
        QStringList expected;  // the chosen tracks' names; empty: no pair
    } cases[] = {
        {"one.mov", {"Programme"}, {}},
        {"three.mov", {"Programme", "LTC", "Spare"}, {"Programme", "LTC"}},
        {"four.mp4", {"Programme", "Comms", "Band", "Audience"}, {"Programme", "Audience"}},
        {"four-ltc.mov", {"Programme", "Comms", "House LTC", "Spare"}, {"Programme", "House LTC"}},
    };
    const QString folder = test::makeTempDir(QStringLiteral("section-tracks"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        test::TestTakeOptions options;
        options.seconds = 1;
        options.tracks.clear();
        for (qsizetype i = 0; i < c.names.size(); ++i) {
            test::TestTakeTrack track;
            track.handler = c.names[i];
            track.lavfi = QStringLiteral("sine=f=%1:r=48000").arg(220 * (i + 1));
            options.tracks.push_back(track);
        }
        const QString path = QDir(folder).filePath(c.file);
        ASSERT_TRUE(test::makeTestTake(path, options));

        auto reader = MovieReader::open(path);
        ASSERT_TRUE(reader) << reader.error().message.toStdString();
        QStringList names;
        for (const MovieTrack& track : (*reader)->tracks())
            if (track.kind == MovieTrack::Kind::audio)
                names << track.handlerName;
        ASSERT_EQ(names, c.names);

        // Names as the take's sidecar lists them, and none (an old take).
        const auto chosen = TimecodeIndex::sectionExportAudioTracks(int(names.size()), names);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(chosen);
            EXPECT_FALSE(TimecodeIndex::sectionExportAudioTracks(int(names.size()), {}));
            continue;
        }
        ASSERT_TRUE(chosen);
        ASSERT_EQ(chosen->size(), 2);
        EXPECT_EQ((QStringList{names.at(chosen->at(0)), names.at(chosen->at(1))}), c.expected);
        const auto unnamed = TimecodeIndex::sectionExportAudioTracks(int(names.size()), {});
        EXPECT_EQ(unnamed, (QList<int>{0, int(names.size()) - 1}));
    }
}

}  // namespace

}  // namespace TimecodeIndexTracksTest_cpp
