/*
 * Checks that the NDI output choice survives being stored as text and read back, that unrecognised
 * text falls back to the stage display, and that the picker shows fixed labels.
 */
#include "model/NDIOutputSource.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace NDIOutputSourceTest_cpp {

namespace {

TEST(NDIOutputSource, StoredTextRoundTripsAndAnythingElseIsTheStageDisplay)
{
    for (const NDIOutputSource source : {NDIOutputSource::corvalletLive, NDIOutputSource::guiMirror})
        EXPECT_EQ(ndiOutputSourceFromStoredText(caseName(source)), source);
    // The literal names are pinned as well, since a round trip alone would still pass if both
    // directions changed together.
    EXPECT_EQ(caseName(NDIOutputSource::guiMirror), QStringLiteral("guiMirror"));
    EXPECT_EQ(caseName(NDIOutputSource::corvalletLive), QStringLiteral("corvalletLive"));
    // Near misses: empty text, wrong case, a label-like name, a number and a leading space. None
    // is trimmed or case-folded into `guiMirror`.
    for (const char* other : {"", "guimirror", "GUI Mirror", "1", " guiMirror"})
        EXPECT_EQ(ndiOutputSourceFromStoredText(QString::fromLatin1(other)), NDIOutputSource::corvalletLive) << other;
}

TEST(NDIOutputSource, PickerLabels)
{
    EXPECT_EQ(displayLabel(NDIOutputSource::corvalletLive), QStringLiteral("Stage Display (camera + overlay)"));
    EXPECT_EQ(displayLabel(NDIOutputSource::guiMirror), QStringLiteral("GUI Mirror (live / playback view)"));
}

}  // namespace

}  // namespace NDIOutputSourceTest_cpp
}  // namespace corvallet
