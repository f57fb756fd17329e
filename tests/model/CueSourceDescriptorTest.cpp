// One row of facts per cue source: stored name, family and badge.
#include "model/CueKinds.h"
#include "model/CueSourceDescriptor.h"

#include <gtest/gtest.h>

namespace CueSourceDescriptorTest_cpp {

using namespace corvallet;

namespace {

// Names are kept as plain text, apart from the enum, so a renamed stored value fails here instead
// of changing both sides of the comparison.
struct CueSourceFacts {
    CueSource source;
    const char* stored;
    const char* family;
    bool badge;
};

// Needs one row per source, 13 at present. The `unknown` row is the odd one: it belongs to the
// lighting family yet has no badge, so family alone does not tell whether a badge is shown.
const CueSourceFacts kCueSourceFacts[] = {
    {CueSource::grandMA3, "grandMA3", "lighting", true},   {CueSource::grandMA2, "grandMA2", "lighting", true},
    {CueSource::eos, "eos", "lighting", true},              {CueSource::qlab, "qlab", "media", true},
    {CueSource::millumin, "millumin", "media", true},       {CueSource::pixera, "pixera", "media", true},
    {CueSource::disguise, "disguise", "media", true},       {CueSource::mediaServer, "mediaServer", "media", true},
    {CueSource::audioConsole, "audioConsole", "audio", true}, {CueSource::theatreMix, "theatreMix", "audio", true},
    {CueSource::automation, "automation", "automation", true}, {CueSource::psn, "psn", "position", true},
    {CueSource::unknown, "unknown", "lighting", false},
};

}  // namespace

TEST(CueSourceDescriptor, EachSourceKeepsItsStoredNameFamilyAndBadge)
{
    // Only the sizes are compared, which is enough to catch a source added without a row here.
    // ASSERT stops the test before the loop.
    ASSERT_EQ(allCueSources().size(), qsizetype(std::size(kCueSourceFacts)));
    for (const CueSourceFacts& row : kCueSourceFacts) {
        const CueSourceDescriptor& d = descriptorOf(row.source);
        EXPECT_EQ(d.source, row.source) << row.stored;
        EXPECT_EQ(rawValue(row.source), QString::fromLatin1(row.stored));
        // Reads the stored name back, so writing and reading must agree for `unknown` too.
        EXPECT_EQ(cueSourceFromRawValue(QString::fromLatin1(row.stored)), row.source) << row.stored;
        EXPECT_EQ(rawValue(d.family), QString::fromLatin1(row.family)) << row.stored;
        EXPECT_EQ(d.hasBadge(), row.badge) << row.stored;
        // The older predicates read the same row.
        EXPECT_EQ(isLightingSource(row.source), d.family == CueSourceFamily::lighting) << row.stored;
        // Compared as booleans, so a source outside the family must answer false: `qlab` is media
        // and must not count as lighting or audio.
        EXPECT_EQ(isMediaServerSource(row.source), d.family == CueSourceFamily::media) << row.stored;
        EXPECT_EQ(isAudioSource(row.source), d.family == CueSourceFamily::audio) << row.stored;
    }
    // Matching is by exact case: "eos" is read as its source above, while "Eos" falls back to
    // `unknown`.
    EXPECT_EQ(cueSourceFromStoredText(u"Eos"), CueSource::unknown);
}

}  // namespace CueSourceDescriptorTest_cpp
