// Every export that cuts a stretch of a take, its picture copied as stored or
// encoded again, of a take without pictures for a quarter of a second
// (pictures its writer lost on a busy computer) at the stretch's end or at
// its start: read back with ffprobe, the picture starts with the stretch and
// runs as long as its sound, both as long as the stretch, and shows what the
// take shows.
#include "export/ExportPasses.h"
#include "export/NotesReelExporter.h"
#include "export/OnlineExport.h"
#include "export/RecordingSectionExport.h"
#include "playback/SectionClipWriter.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"
#include "ExportPeerTools.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <functional>

namespace ExportMissingPicturesPeerTest_cpp {

using namespace corvallet;

namespace {

// Writes [start, end] of `take` into `out`.
using RangeExport = std::function<Expected<void>(const QString& take, const QString& out, double start, double end)>;

// Runs the export sheet's path with the caller's rate, passes and mark, replacing only the range
// and the tracks. The settings are taken by value, so these changes stay out of the caller's copy.
Expected<void> exportSheet(const QString& take, const QString& out, double start, double end,
                           OnlineExportSettings settings)
{
    // The range wants a length, so 1.0 to 2.0 becomes a start of 1 and a length of 1.
    settings.timeRange = OnlineExportSettings::TimeRange{start, end - start};
    settings.audioTrackIndices = QList<int>{0, 1};
    OnlineExport::Services services;
    // Settings with neither rate nor mark lead to a copy, and the cutting for that route is
    // supplied here, running in this process.
    services.copyClipRange = OnlineExport::sectionCopy(
        [](const RecordingSectionExport::Request& cut) { return SectionClipWriter::write(cut); });
    // Unknown free space is never reported as a shortfall, so a nearly full disk cannot refuse the
    // export here.
    services.availableCapacity = [](const QString&) { return std::optional<std::int64_t>(); };
    return OnlineExport::runOnlineExport(take, out, settings, std::nullopt, {}, nullptr, services);
}

// Cuts through the section export, which takes the end itself rather than a length. No track list
// means the programme, and the flag chooses between copying the pictures and encoding them again.
Expected<void> sectionClip(const QString& take, const QString& out, double start, double end,
                           const std::optional<QList<int>>& tracks, bool reencode)
{
    RecordingSectionExport::Request request = RecordingSectionExport::Request::clip(take, out, start, end, tracks);
    request.reencode = reencode;
    RecordingSectionExport::Services services;
    services.runSectionExport = [](const RecordingSectionExport::Request& cut) { return SectionClipWriter::write(cut); };
    return RecordingSectionExport::exportRecordingSection(request, std::nullopt, services);
}

// The probe's times are read as text and converted in the C locale, so the machine's decimal sign
// has no effect. An absent field reads as 0.
double probedSeconds(const QJsonObject& stream, const char* field)
{
    return QLocale::c().toDouble(stream.value(QLatin1String(field)).toString());
}

TEST(ExportMissingPicturesPeer, EveryRangeExportShowsPicturesFromItsStartToItsEnd)
{
    const QString folder = test::makeTempDir(QStringLiteral("export-missing-pictures"));
    // At 25 pictures a second they lie 0.04 s apart. The first hole drops the six from 1.76 to
    // 1.96, so the one at 1.72 must last until the stretch ends at 2. The second drops 1.00 to
    // 1.20, so the stretch must open with the picture from 0.96, which lies before the cut.
    const struct {
        const char* name;
        const char* missing;  // the take's seconds without pictures
    } holes[] = {{"no pictures before the stretch's end", "between(t,1.75,1.99)"},
                 {"no pictures after the stretch's start", "between(t,0.99,1.23)"}};
    // These settings steer the route: a rate forces re-encoding, the two-pass variant copies that
    // rate before adding its flag, and the mark without a rate re-encodes at the source's rate.
    OnlineExportSettings reencoded;
    reencoded.videoBitRate = 500'000;
    OnlineExportSettings twoPasses = reencoded;
    twoPasses.multiPass = true;
    OnlineExportSettings marked;
    ExportWatermark mark;
    mark.content = ExportWatermark::Content::ofText(QStringLiteral("REHEARSAL"));
    mark.position = ExportWatermark::Position::bottomRight;
    marked.watermark = mark;
    // Every way of exporting is wrapped in one signature, so all go through the same checks; a new
    // one needs only an entry here.
    const struct {
        const char* name;
        RangeExport run;
    } exports[] = {
        {"the export sheet's copy",
         [](const QString& take, const QString& out, double start, double end) {
             return exportSheet(take, out, start, end, {});
         }},
        {"the export sheet's re-encoding",
         [reencoded](const QString& take, const QString& out, double start, double end) {
             return exportSheet(take, out, start, end, reencoded);
         }},
        {"the export sheet's re-encoding in two passes",
         [twoPasses](const QString& take, const QString& out, double start, double end) {
             return exportSheet(take, out, start, end, twoPasses);
         }},
        {"the export sheet's watermarked export",
         [marked](const QString& take, const QString& out, double start, double end) {
             return exportSheet(take, out, start, end, marked);
         }},
        {"a clip of the programme",
         [](const QString& take, const QString& out, double start, double end) {
             return sectionClip(take, out, start, end, std::nullopt, false);
         }},
        {"a clip of a stereo pair",
         [](const QString& take, const QString& out, double start, double end) {
             return sectionClip(take, out, start, end, QList<int>{0, 1}, false);
         }},
        {"a clip re-encoded as HEVC",
         [](const QString& take, const QString& out, double start, double end) {
             return sectionClip(take, out, start, end, QList<int>{1}, true);
         }},
        {"a notes reel of one note",
         [](const QString& take, const QString& out, double start, double end) -> Expected<void> {
             NotesReelExporter::Request request;
             request.source = take;
             NotesReelEntry entry;
             // The reel cuts around a note rather than between two times. A note at 1.5 with 0.5
             // before and 0.5 after covers the same 1 to 2 as the other exports.
             entry.time = (start + end) / 2;
             entry.text = QStringLiteral("Late on the blackout");
             request.entries = {entry};
             request.audioTrackIndices = QList<int>{0};
             request.before = entry.time - start;
             request.after = end - entry.time;
             request.destination = out;
             // Success here carries a number, which the shared signature has no place for, so only
             // success or the error is passed on.
             const Expected<int> written = NotesReelExporter::write(request, {}, {}, nullptr);
             return written ? Expected<void>() : Expected<void>(written.error());
         }},
    };
    // Tied to the holes above: with other times the missing pictures would no longer touch the
    // edges of the stretch.
    constexpr double start = 1.0;
    constexpr double end = 2.0;
    // One counter numbers takes and exports alike, so no file is written twice: take0, out1 to
    // out8, then take9.
    int n = 0;
    for (const auto& hole : holes) {
        SCOPED_TRACE(hole.name);
        // Brightness rises by 60 a second from 40, so the picture at 1.0 s is 100 and neighbours
        // differ by 2.4. The passthrough mode keeps the hole in the file, where a constant frame
        // rate would fill it with repeated pictures. Two separate tones give the take two sound
        // tracks to choose from.
        const QString take = folder + QStringLiteral("/take%1.mp4").arg(n++);
        // Each picture's brightness tells its time in the take.
        ASSERT_TRUE(test::runFfmpeg(
            {"-f", "lavfi", "-i",
             QStringLiteral("color=c=gray:s=320x180:r=25:d=3,format=yuv420p,geq=lum='40+60*T':cb=128:cr=128,"
                            "select='not(%1)'")
                 .arg(QLatin1String(hole.missing)),
             "-f", "lavfi", "-i", "sine=f=440:r=48000:d=3", "-f", "lavfi", "-i", "sine=f=660:r=48000:d=3", "-map",
             "0", "-map", "1", "-map", "2", "-fps_mode", "passthrough", "-c:v", "libx264", "-c:a", "aac", take}));
        // The brightness of the picture a movie shows at a time (none before
        // its first), read where no card or mark is drawn.
        const auto shownAt = [](const QList<std::pair<double, double>>& pictures, double second) {
            // Keeps the last picture at or before the asked time, which relies on the list being
            // in time order. The -1 left when nothing is shown yet is far from any real level, so
            // a late first picture fails the comparison.
            double level = -1;
            for (const auto& [at, luma] : pictures)
                if (at <= second + 1e-6)
                    level = luma;
            return level;
        };
        // The same area is measured in the take and in each export, so their levels can be
        // compared directly.
        const QList<std::pair<double, double>> taken = test::exportPictureLevels(take, 8, 8, 48, 24);
        ASSERT_FALSE(taken.isEmpty());
        for (const auto& cut : exports) {
            SCOPED_TRACE(cut.name);
            const QString out = folder + QStringLiteral("/out%1.mp4").arg(n++);
            const Expected<void> written = cut.run(take, out, start, end);
            ASSERT_TRUE(written) << written.error().message.toStdString();
            const QJsonObject probed = test::probeExport(out);
            const QList<QJsonObject> video = test::exportStreams(probed, "video");
            const QList<QJsonObject> audio = test::exportStreams(probed, "audio");
            // Both checks stop the test, since the code below reads the first video stream and a
            // loop over no sound would pass without testing anything.
            ASSERT_EQ(video.size(), 1);
            ASSERT_FALSE(audio.isEmpty());
            // What the file holds, for the failure's message.
            QString held = QStringLiteral("picture from %1 for %2 s")
                               .arg(probedSeconds(video[0], "start_time"))
                               .arg(probedSeconds(video[0], "duration"));
            for (const QJsonObject& sound : audio)
                held += QStringLiteral(", sound from %1 for %2 s")
                            .arg(probedSeconds(sound, "start_time"))
                            .arg(probedSeconds(sound, "duration"));
            const std::string seen = held.toStdString();
            // The 0.05 s allowance is a little over one picture. An export that simply stopped
            // after the picture at 1.72 would last about 0.76 s and fail.
            const double picture = probedSeconds(video[0], "duration");
            EXPECT_NEAR(probedSeconds(video[0], "start_time"), 0.0, 0.01) << seen;
            EXPECT_NEAR(picture, end - start, 0.05) << seen;
            // Sound is held to the measured picture length rather than to the nominal second,
            // because the two must end together.
            for (const QJsonObject& sound : audio) {
                EXPECT_NEAR(probedSeconds(sound, "start_time"), 0.0, 0.01) << seen;
                EXPECT_NEAR(probedSeconds(sound, "duration"), picture, 0.05) << seen;
            }
            // Just after the start, midway and just before the end the export
            // shows what the take shows there, in step with the sound.
            const QList<std::pair<double, double>> pictures = test::exportPictureLevels(out, 8, 8, 48, 24);
            // The outer times fall inside the holes. With the opening hole, 0.02 must show the
            // 0.96 picture, level 97.6; starting on the next one, from 1.24, would give 114.4. The
            // tolerance of 1.3 is about half the step between pictures, so being one picture off
            // fails too.
            for (const double at : {0.02, 0.5, 0.98}) {
                SCOPED_TRACE(at);
                EXPECT_NEAR(shownAt(pictures, at), shownAt(taken, start + at), 1.3) << seen;
            }
        }
    }
}

}  // namespace

}  // namespace ExportMissingPicturesPeerTest_cpp
