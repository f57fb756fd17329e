/*
 * Attaches a clip's cue record to exported files and checks by name ending which ones receive it:
 * MP4 and M4V gain one stored version, while MOV stays as it was. It then attaches to a path with
 * no file, where the failure shows in the log and no file may appear.
 */
#include "CueTestSupport.h"

#include "cues/AppendedCueMetadata.h"
#include "cues/ExportCueMetadata.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace ExportCueMetadataTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

TEST(ExportCueMetadataTest, EmbedsInMP4AndM4VOnlyAndReportsAFailure)
{
    const QString folder = makeTempDir(QStringLiteral("exportcues"));
    SidecarData clip = takeRecord();
    clip.cues.append(cueAt(1.5));
    // The upper-case ending checks that the match ignores case.
    for (const char* name : {"clip.mp4", "Clip.M4V", "clip.mov"}) {
        SCOPED_TRACE(name);
        const QString movie = folder + QLatin1Char('/') + QString::fromLatin1(name);
        {
            // The inner scope closes the file, so its bytes are written out before the attach
            // opens it.
            QFile file(movie);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(100, 'm'));
        }
        ExportCueMetadata::attachCueMetadataToExport(clip, movie);
        const bool embeds = !QString::fromLatin1(name).endsWith(QStringLiteral(".mov"));
        const auto versions = AppendedCueMetadata().readVersions(movie);
        // A failed read is kept apart from a movie that holds no versions.
        ASSERT_TRUE(versions);
        EXPECT_EQ(versions->size(), embeds ? 1 : 0);
        if (!embeds) {
            EXPECT_EQ(QFileInfo(movie).size(), 100);
        }
    }

    // A movie that is not there is not created; the failure is logged.
    LogCapture log(QStringLiteral("export"));
    const QString gone = folder + QStringLiteral("/gone.mp4");
    ExportCueMetadata::attachCueMetadataToExport(clip, gone);
    EXPECT_FALSE(QFile::exists(gone));
    EXPECT_TRUE(log.waitForLine(
        QStringLiteral("WARN Could not attach cue metadata to the export: Could not write cue metadata: gone.mp4")));
}

}  // namespace ExportCueMetadataTest_cpp
