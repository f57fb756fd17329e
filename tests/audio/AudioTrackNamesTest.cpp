// The track named as if it carried timecode: whole words only, the first match.
#include "audio/AudioTrack.h"

#include <gtest/gtest.h>

namespace AudioTrackNamesTest_cpp {

namespace {

using namespace corvallet;

// Keeps the order of the names, so a track's index in the result is the index the cases below
// expect; fields other than the name stay at their defaults.
QList<AudioTrack> named(const QStringList& names)
{
    QList<AudioTrack> tracks;
    for (const QString& name : names) {
        AudioTrack track;
        track.name = name;
        tracks.append(track);
    }
    return tracks;
}

TEST(TimecodeNamedTrack, WholeWordsAndTheFirstMatch)
{
    struct Case {
        QStringList names;
        // Zero-based index into names, or nullopt where no track may match.
        std::optional<int> match;
    };
    // A hyphen ends a word but a digit does not: "TC-1" matches, "Ltc2" doesn't. With "SMPTE"
    // before "TC" both qualify, so 0 wins.
    const Case cases[] = {
        {{QStringLiteral("LTC")}, 0},
        {{QStringLiteral("Voice"), QStringLiteral("Timecode L")}, 1},
        {{QStringLiteral("TC-1")}, 0},
        {{QStringLiteral("Ltc2")}, std::nullopt},
        {{QStringLiteral("timecodes")}, std::nullopt},
        {{QStringLiteral("Time code")}, std::nullopt},
        {{QStringLiteral("SMPTE"), QStringLiteral("TC")}, 0},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(timecodeNamedTrack(named(c.names)), c.match);
    }
    // Only the opening is pinned, curly quotes included; the rest of the wording may change
    // freely.
    EXPECT_TRUE(timecodeNamedTrackWarning(QStringLiteral("TC-1")).startsWith(QStringLiteral("\u201CTC-1\u201D records audio only")));
}

}  // namespace

}  // namespace AudioTrackNamesTest_cpp
