/*
 * Checks the path from a take on disk to a small picture, both for the library's cached JPEGs and
 * for the frames shown while hovering. Real takes are generated and the pictures compared with
 * frames that ffmpeg extracts, since exact pixels cannot be written down in advance. The library
 * part goes from a file key through a grab to a cache file, with old files pruned by size; the
 * hover part goes from a provider through its request queue to a shared frame store. Much of this
 * answers later, so tests wait on a condition before they check, and the cache folder is shared
 * between tests and emptied where files are counted.
 */
#include "library/FrameGrabber.h"
#include "library/FrameStore.h"
#include "library/LibraryThumbnailCache.h"
#include "library/ThumbnailProvider.h"
#include "library/ThumbnailSlots.h"

#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include "foundation/AppPaths.h"
#include "foundation/UserDefaults.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTimeZone>

#include <sys/stat.h>
#include <utime.h>

#include <cmath>

#include <gtest/gtest.h>

namespace LibraryThumbnailsTest_cpp {

using namespace corvallet;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// A take of `seconds` whose file is large enough for a library thumbnail.
QString makeTake(const QString& path, double seconds, bool picture = true, std::vector<test::TestTakeTrack> tracks = {})
{
    test::TestTakeOptions options;
    options.seconds = seconds;
    options.picture = picture;
    options.tracks = std::move(tracks);
    // ASSERT needs a void function, so a failure is recorded here and the path is returned all the
    // same. That lets the helper be used as an initialiser, including for a fixture member.
    EXPECT_TRUE(test::makeTestTake(path, options)) << path.toStdString();
    return path;
}

// The frame ffmpeg decodes at `seconds` (accurate input seek), as the oracle.
QImage ffmpegFrame(const QString& movie, double seconds, const QString& size)
{
    // Each call gets its own folder, so several frames can be compared in one expression without
    // overwriting each other. PNG is lossless and adds no difference of its own.
    const QString out = QDir(test::makeTempDir(QStringLiteral("oracle"))).filePath(QStringLiteral("frame.png"));
    EXPECT_TRUE(test::runFfmpeg({"-ss", QString::number(seconds), "-i", movie, "-frames:v", "1", "-s", size, out}));
    return QImage(out).convertToFormat(QImage::Format_RGB32);
}

// Average difference per colour channel, from 0 for equal pictures to 255. A pixel that is off by
// 30 in red alone counts as 30 / 3 = 10.
double meanDifference(const QImage& a, const QImage& b)
{
    // A size mismatch gives a number far above any real result, so the picture can never pass as
    // the closer one.
    if (a.size() != b.size()) {
        return 1e9;
    }
    // The loops below read each line as an array of QRgb, which is right for a 32-bit format
    // alone.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            sum += std::abs(qRed(p[column]) - qRed(q[column])) + std::abs(qGreen(p[column]) - qGreen(q[column]))
                   + std::abs(qBlue(p[column]) - qBlue(q[column]));
        }
    }
    return sum / (3.0 * x.width() * x.height());
}

QImage decodeJpeg(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    // The reader opens the buffer itself for reading. Bytes that are not a JPEG give a null image,
    // which callers test for.
    QImageReader reader(&buffer, "jpeg");
    return reader.read();
}

void setModified(const QString& path, qint64 secondsSince1970)
{
    struct utimbuf times {};
    times.actime = secondsSince1970;
    times.modtime = secondsSince1970;
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// The time is set last and after closing, because resizing or flushing the file would move it to
// the present.
void makeSizedFile(const QString& path, qint64 size, qint64 modified)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));  // sparse: no disk space taken
    file.close();
    setModified(path, modified);
}

// Runs thumbnailData on the main loop until it answers.
std::optional<QByteArray> thumbnailOf(const QString& take)
{
    std::optional<QByteArray> result;
    bool done = false;
    // The captures live in this lambda object and not in the coroutine, so the object has to stay
    // alive until the coroutine ends. Calling a temporary lambda here would leave them dangling
    // after the first suspension.
    auto run = [&]() -> QCoro::Task<void> {
        result = co_await LibraryThumbnailCache::thumbnailData(take);
        done = true;
    };
    auto runner = run();
    EXPECT_TRUE(test::waitUntil([&] { return done; }, std::chrono::seconds(60)));
    return result;
}

QString cacheFolder()
{
    return *LibraryThumbnailCache::directory();
}

QStringList cacheFiles()
{
    return QDir(cacheFolder()).entryList(QDir::Files, QDir::Name);
}

}  // namespace

TEST(LibraryThumbnailCache, KeyNeedsTwoHundredThousandBytesAndHashesPathTimeSize)
{
    const QDir dir(test::makeTempDir(QStringLiteral("keys")));
    const QString small = dir.filePath(QStringLiteral("small.mov"));
    const QString big = dir.filePath(QStringLiteral("big.mov"));
    // One byte below the limit; 200000 is the first size that gets a key.
    makeSizedFile(small, 199999, 1700000000);
    makeSizedFile(big, 200000, 1700000000);
    EXPECT_EQ(LibraryThumbnailCache::cacheKey(small), std::nullopt);
    EXPECT_EQ(LibraryThumbnailCache::cacheKey(dir.filePath(QStringLiteral("missing.mov"))), std::nullopt);

    // The key is the SHA-256 of "path|time|size" in hex, with the time written as a decimal. The
    // exact text matters: any change to it gives unchanged takes new keys, and their existing
    // cache files are no longer found.
    const QByteArray expected =
        QCryptographicHash::hash((big + QStringLiteral("|1700000000.0|200000")).toUtf8(), QCryptographicHash::Sha256)
            .toHex();
    EXPECT_EQ(LibraryThumbnailCache::cacheKey(big), QString::fromLatin1(expected));

    // A new modification time gives a new key.
    setModified(big, 1700000001);
    EXPECT_NE(LibraryThumbnailCache::cacheKey(big), QString::fromLatin1(expected));

    // Whole numbers keep ".0", fractions appear without padding or rounding noise, and large or
    // negative values are not written with an exponent.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{1700000000.0, "1700000000.0"}, {1700000000.25, "1700000000.25"}, {0.1, "0.1"},
                 {-62135769600.0, "-62135769600.0"}, {1717236060.123456, "1717236060.123456"}};
    for (const auto& c : cases) {
        EXPECT_EQ(LibraryThumbnailCache::secondsText(c.seconds), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(cacheFolder(), AppPaths::caches() + QStringLiteral("/com.corvallet.Corvallet/LibraryThumbnails"));
}

TEST(LibraryThumbnailCache, TrimDeletesOnlyItsOwnOldestFiles)
{
    const QDir dir(test::makeTempDir(QStringLiteral("trim")));
    // Builds a name of 64 equal hex digits, the length of a SHA-256 key, so that pruning takes the
    // file for one of the cache's own.
    auto own = [&](char c) { return dir.filePath(QString(64, QLatin1Char(c)) + QStringLiteral(".jpg")); };
    // 5 cache files of 14 MiB = 70 MiB, oldest first: a, b, c, d, e.
    const char names[] = {'a', 'b', 'c', 'd', 'e'};
    for (int i = 0; i < 5; ++i) {
        makeSizedFile(own(names[i]), 14 * kMiB, 1700000000 + i * 60);
    }
    // Other files in the folder are older and large, and never ours to delete.
    makeSizedFile(dir.filePath(QStringLiteral("notes.txt")), 40 * kMiB, 1600000000);
    // Too short and in capitals, so it does not look like a key; the next one has a full key but
    // the wrong ending. Neither may be deleted.
    makeSizedFile(dir.filePath(QStringLiteral("ABCDEF.jpg")), 3 * kMiB, 1600000000);
    makeSizedFile(dir.filePath(QString(64, QLatin1Char('f')) + QStringLiteral(".jpg.tmp")), 3 * kMiB, 1600000000);

    // Deleting a brings the cache files from 70 to 56 MiB, which is within the bound. The other
    // files hold 46 MiB and must not be counted, or b would have to go as well.
    LibraryThumbnailCache::prune(dir.path());
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name),
              (QStringList{"ABCDEF.jpg", QString(64, QLatin1Char('b')) + ".jpg", QString(64, QLatin1Char('c')) + ".jpg",
                           QString(64, QLatin1Char('d')) + ".jpg", QString(64, QLatin1Char('e')) + ".jpg",
                           QString(64, QLatin1Char('f')) + ".jpg.tmp", "notes.txt"}));

    // A newest file that alone exceeds the bound goes too, after all the others.
    makeSizedFile(own('9'), 65 * kMiB, 1800000000);
    // The cache files now hold 56 + 65 = 121 MiB. Deleting b, c, d and e in order of age leaves
    // 107, 93, 79 and 65 MiB, which is still too much, so the newest goes too.
    LibraryThumbnailCache::prune(dir.path());
    EXPECT_FALSE(QFileInfo::exists(own('9')));
    EXPECT_FALSE(QFileInfo::exists(own('e')));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("notes.txt"))));
}

TEST(LibraryThumbnailCache, GrabsAQuarterInCachesAndServesFromTheCache)
{
    // Other tests fill the same folder, and the count of two files at the end needs an empty
    // start.
    QDir(cacheFolder()).removeRecursively();
    const QDir dir(test::makeTempDir(QStringLiteral("thumbs")));
    const QString take = makeTake(dir.filePath(QStringLiteral("picture.mp4")), 8);
    // Below this size there would be no thumbnail at all, and the test would fail for a reason
    // that has nothing to do with grabbing.
    ASSERT_GE(QFileInfo(take).size(), 200000);

    const auto data = thumbnailOf(take);
    ASSERT_TRUE(data);
    const QImage picture = decodeJpeg(*data);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(320, 180));  // fits 480 x 270 without growing
    // Within a second of the quarter (2 s), not the first frame.
    const QImage atQuarter = ffmpegFrame(take, 2.0, QStringLiteral("320x180"));
    EXPECT_LT(std::min({meanDifference(picture, atQuarter), meanDifference(picture, ffmpegFrame(take, 1.0, "320x180")),
                        meanDifference(picture, ffmpegFrame(take, 3.0, "320x180"))}),
              meanDifference(picture, ffmpegFrame(take, 0.0, "320x180")));

    const QString key = *LibraryThumbnailCache::cacheKey(take);
    const QString cached = QDir(cacheFolder()).filePath(key + QStringLiteral(".jpg"));
    // The answer may arrive before the file is written, so the test waits until the file has the
    // full size before it replaces the content.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(cached).size() == (*data).size(); }));

    // The next call reads the cache file (here replaced by marker bytes).
    {
        QFile file(cached);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("cached bytes");
    }
    // The marker is not a JPEG, so getting it back shows that cached bytes are handed out as they
    // are, without decoding or a new grab.
    EXPECT_EQ(thumbnailOf(take), QByteArray("cached bytes"));

    // An unreadable (empty) cache file is replaced by a fresh grab under the same key.
    {
        QFile file(cached);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    const auto regrabbed = thumbnailOf(take);
    ASSERT_TRUE(regrabbed);
    EXPECT_FALSE(decodeJpeg(*regrabbed).isNull());
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(cached).size() == (*regrabbed).size(); }));

    // A new modification time: a second grab and a second file; the first stays.
    setModified(take, 1750000000);
    // The new time leads to a new key, so the old file is not found and a second one is written
    // beside it.
    ASSERT_TRUE(thumbnailOf(take));
    ASSERT_TRUE(test::waitUntil([&] { return cacheFiles().size() == 2; }));
    EXPECT_TRUE(cacheFiles().contains(key + QStringLiteral(".jpg")));
}

TEST(LibraryThumbnailCache, TakesOfEveryShape)
{
    QDir(cacheFolder()).removeRecursively();
    const QDir dir(test::makeTempDir(QStringLiteral("shapes")));
    const QString mov = makeTake(dir.filePath(QStringLiteral("take.mov")), 8, true,
                                 {{QStringLiteral("PGM Audio"), QStringLiteral("sine=f=440:r=48000")}});
    // The second audio track is mono PCM and named LTC; such a track must not get in the way of
    // finding the picture.
    const QString ltc = makeTake(dir.filePath(QStringLiteral("ltc.mov")), 6, true,
                                 {{QStringLiteral("Programme"), QStringLiteral("sine=f=440:r=48000")},
                                  {QStringLiteral("LTC"), QStringLiteral("sine=f=1200:r=48000"), {},
                                   QStringLiteral("pcm_s16le"), 1}});
    const QString audioOnly = makeTake(dir.filePath(QStringLiteral("audio.mov")), 4, false,
                                       {{QStringLiteral("Programme"), QStringLiteral("sine=f=440:r=48000"), {},
                                         QStringLiteral("pcm_s16le"), 1}});
    const QString small = makeTake(dir.filePath(QStringLiteral("short.mp4")), 1);
    // Fragmented as the recorder writes takes, and cut mid-fragment as a
    // take is left after a power cut.
    test::TestTakeOptions fragmentedOptions;
    fragmentedOptions.seconds = 10;
    fragmentedOptions.fragmented = true;
    const QString fragmented = dir.filePath(QStringLiteral("fragmented.mp4"));
    ASSERT_TRUE(test::makeTestTake(fragmented, fragmentedOptions));
    const QString cut = dir.filePath(QStringLiteral("cut.mp4"));
    ASSERT_TRUE(QFile::copy(fragmented, cut));
    {
        QFile file(cut);
        ASSERT_TRUE(file.resize(file.size() * 3 / 4));
    }
    // These two sizes keep the reasons apart: the audio take is large enough and fails for want of
    // a picture, while the short one has a picture and fails by size.
    ASSERT_GE(QFileInfo(audioOnly).size(), 200000);
    ASSERT_LT(QFileInfo(small).size(), 200000);

    for (const QString& take : {mov, ltc, fragmented, cut}) {
        const auto data = thumbnailOf(take);
        ASSERT_TRUE(data) << take.toStdString();
        EXPECT_EQ(decodeJpeg(*data).size(), QSize(320, 180)) << take.toStdString();
    }
    // No picture, or too small a file: no thumbnail and no cache file.
    EXPECT_EQ(thumbnailOf(audioOnly), std::nullopt);
    EXPECT_EQ(thumbnailOf(small), std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return cacheFiles().size() == 4; }));
    // One more round of events gives a late fifth file the chance to appear before the count is
    // checked again.
    test::processEvents(10);
    EXPECT_EQ(cacheFiles().size(), 4);
}

TEST(ThumbnailSlots, TwoAtATimeAndWaitersInArrivalOrder)
{
    ThumbnailSlots grabSlots;
    QStringList log;
    // The name is taken by value, so the coroutine holds its own copy; a reference to the
    // temporary would be gone by the time a waiter resumes. The slot is not given back here, which
    // leaves the test to decide when the next one may run.
    auto grab = [&](QString name) -> QCoro::Task<void> {
        co_await grabSlots.acquire();
        log.append(name);
    };
    // A task starts running as soon as it is called, so these four lines fix the arrival order.
    // The first two pass straight through and the others stop in acquire.
    auto first = grab(QStringLiteral("first"));
    auto second = grab(QStringLiteral("second"));
    auto third = grab(QStringLiteral("third"));
    auto fourth = grab(QStringLiteral("fourth"));
    test::processEvents(5);
    EXPECT_EQ(log, (QStringList{"first", "second"}));
    EXPECT_EQ(grabSlots.available(), 0);
    EXPECT_EQ(grabSlots.waiting(), 2);
    grabSlots.release();
    // The waiter may resume through the event loop rather than inside release, so its entry is
    // waited for.
    ASSERT_TRUE(test::waitUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log.last(), QStringLiteral("third"));
    grabSlots.release();
    ASSERT_TRUE(test::waitUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(log.last(), QStringLiteral("fourth"));
    // Third and fourth still hold their slots. After four acquires and four releases both slots
    // are free again.
    grabSlots.release();
    grabSlots.release();
    EXPECT_EQ(grabSlots.available(), 2);
}

TEST(FrameGrabber, ExactFramesMatchFfmpegAndScaleToFit)
{
    const QDir dir(test::makeTempDir(QStringLiteral("grab")));
    const QString take = makeTake(dir.filePath(QStringLiteral("take.mov")), 4);
    FrameGrabber exact(take, FrameGrabber::Settings{160, 160, 0});
    EXPECT_NEAR(*exact.durationSeconds(), 4.0, 0.05);
    for (double seconds : {0.4, 2.0, 3.2}) {
        const auto picture = exact.image(seconds);
        ASSERT_TRUE(picture) << seconds;
        // The picture is 16:9, so in a box of 160 x 160 the width sets the scale and the height
        // becomes 90.
        EXPECT_EQ(picture->size(), QSize(160, 90));
        const double same = meanDifference(*picture, ffmpegFrame(take, seconds, QStringLiteral("160x90")));
        // Frames 0.2 seconds to either side serve as a yardstick. Scaling and colour conversion
        // rule out an exact match, but the right frame must still be closer than its neighbours.
        const double earlier = meanDifference(*picture, ffmpegFrame(take, seconds - 0.2, QStringLiteral("160x90")));
        const double later = meanDifference(*picture, ffmpegFrame(take, seconds + 0.2, QStringLiteral("160x90")));
        EXPECT_LT(same, earlier) << seconds;
        EXPECT_LT(same, later) << seconds;
    }
    // Past the end: the last frame; a file without picture: none.
    EXPECT_TRUE(exact.image(60));
    // Opening a missing file does not fail in the constructor; the absence shows in each later
    // call as an empty result.
    FrameGrabber missing(dir.filePath(QStringLiteral("missing.mov")), FrameGrabber::hoverSettings());
    EXPECT_EQ(missing.durationSeconds(), std::nullopt);
    EXPECT_EQ(missing.image(1), std::nullopt);
}

TEST(FrameGrabber, TurnsPicturesByTheDisplayMatrix)
{
    const QDir dir(test::makeTempDir(QStringLiteral("turned")));
    const QString plain = makeTake(dir.filePath(QStringLiteral("plain.mov")), 2);
    const QString turned = dir.filePath(QStringLiteral("turned.mov"));
    // A phone held upright: the picture is stored sideways with a 90-degree matrix.
    ASSERT_TRUE(test::runFfmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned}));

    FrameGrabber grabber(turned, FrameGrabber::Settings{320, 180, 0});
    const auto picture = grabber.image(1.0);
    ASSERT_TRUE(picture);
    // Turned, the picture is 180 x 320. Fitting the height into 180 scales it by 0.5625, and 180 *
    // 0.5625 = 101.25 gives a width of 101.
    EXPECT_EQ(picture->size(), QSize(101, 180));
    // The tool turns it the same way (its autorotation) on the way out.
    const QImage oracle = ffmpegFrame(turned, 1.0, QStringLiteral("101x180"));
    // Mirroring both ways is a half turn. A picture turned 90 degrees in the wrong direction has
    // the same size and would be caught by this comparison alone.
    EXPECT_LT(meanDifference(*picture, oracle), meanDifference(*picture, oracle.mirrored(true, true)));
}

namespace {

// Each test gets a new fixture, so the store starts empty and no frame carries over. The member
// order matters: dir is used to initialise defaults and take and has to come first. The store's
// limit of 50 is above the number of buckets in a six-second take, so nothing is evicted during a
// test.
struct HoverFixture : ::testing::Test {
    QDir dir{test::makeTempDir(QStringLiteral("hover"))};
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    FrameStore store{50};
    QString take = makeTake(dir.filePath(QStringLiteral("hover.mp4")), 6);

    struct Answer {
        int request;
        bool hasFrame;
        bool operator==(const Answer&) const = default;
    };
    QList<Answer> answers;

    // Makes a handler that notes which request was answered, in what order, and whether with a
    // usable frame. It refers to the fixture, which outlives the providers because they are local
    // to the test bodies. Frames must also fit in 320 x 180.
    ThumbnailProvider::FrameHandler record(int request)
    {
        return [this, request](std::optional<QImage> frame) {
            answers.append({request, frame.has_value() && !frame->isNull()});
            if (frame) {
                EXPECT_LE(frame->width(), 320);
                EXPECT_LE(frame->height(), 180);
            }
        };
    }
};

// The test library finds this by argument lookup, so it has to stand in the same namespace as the
// type. Without it a failed comparison would print raw bytes.
void PrintTo(const HoverFixture::Answer& answer, std::ostream* os)
{
    *os << "{" << answer.request << ", " << answer.hasFrame << "}";
}

}  // namespace

TEST_F(HoverFixture, OneFrameInFlightAndTheLatestWaiting)
{
    ThumbnailProvider provider(take, defaults, store);
    provider.requestFrame(1.2, record(1));  // bucket 1 starts
    provider.requestFrame(2.5, record(2));  // bucket 2 waits
    provider.requestFrame(3.9, record(3));  // bucket 3 waits, 2 is dropped
    provider.requestFrame(3.1, record(4));  // joins 3
    provider.requestFrame(1.7, record(5));  // joins 1 in flight
    // This is checked before any events run: a displaced request is answered at once and without a
    // frame, not left hanging.
    EXPECT_EQ(answers, (QList<Answer>{{2, false}}));
    EXPECT_EQ(provider.requests(), (HoverRequestQueue{1, 3}));

    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 5; }));
    // Callers that joined a bucket are answered together when it is made, in the order they asked.
    // Request 5 therefore comes before 3, because it joined bucket 1.
    EXPECT_EQ(answers, (QList<Answer>{{2, false}, {1, true}, {5, true}, {3, true}, {4, true}}));
    // Five requests led to two decoded frames, for buckets 1 and 3; bucket 2 was displaced before
    // it started.
    EXPECT_EQ(provider.framesStarted(), 2);
    EXPECT_EQ(provider.requests(), HoverRequestQueue{});

    // A made bucket is answered from the store at once, without decoding.
    provider.requestFrame(3.99, record(6));
    // 3.99 falls in bucket 3, which was just made. There is no wait in between, so the answer must
    // come inside the call.
    EXPECT_EQ(answers.last(), (Answer{6, true}));
    EXPECT_EQ(provider.framesStarted(), 2);
    // Another provider of the same file shares the store.
    ThumbnailProvider again(take, defaults, store);
    again.requestFrame(1.0, record(7));
    EXPECT_EQ(answers.last(), (Answer{7, true}));
    EXPECT_EQ(again.framesStarted(), 0);
}

TEST_F(HoverFixture, CancelAnswersWaitersWithoutFrames)
{
    ThumbnailProvider provider(take, defaults, store);
    provider.requestFrame(4, record(1));
    provider.requestFrame(5, record(2));
    // The waiting request 2 is answered during this call. Bucket 4 stays in the queue as running
    // until its work reports back, so nothing else can start beside it.
    provider.cancelAll();
    EXPECT_EQ(answers, (QList<Answer>{{2, false}}));
    EXPECT_EQ(provider.requests(), (HoverRequestQueue{4, std::nullopt}));
    // The frame in flight ends (cancelled or already made) and nothing follows.
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 2; }));
    // Just the request number is checked, since the frame may have been finished before the cancel
    // took effect.
    EXPECT_EQ(answers.last().request, 1);
    EXPECT_EQ(provider.requests(), HoverRequestQueue{});
    EXPECT_EQ(provider.framesStarted(), 1);

    // Work after a cancel is made as usual.
    provider.requestFrame(2, record(3));
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers.last(), (Answer{3, true}));
}

TEST_F(HoverFixture, SwitchedOffOrUnreadableGivesNoFrame)
{
    defaults.set(QStringLiteral("playback.hoverThumbnails"), false);
    ThumbnailProvider provider(take, defaults, store);
    provider.requestFrame(1, record(1));
    // With the setting off, the caller is still answered, at once and without a frame, and no work
    // is started.
    EXPECT_EQ(answers, (QList<Answer>{{1, false}}));
    EXPECT_EQ(provider.framesStarted(), 0);

    defaults.set(QStringLiteral("playback.hoverThumbnails"), true);
    ThumbnailProvider missing(dir.filePath(QStringLiteral("missing.mp4")), defaults, store);
    missing.requestFrame(1, record(2));
    // The missing file is noticed once the work runs, so this answer has to be waited for, unlike
    // the one above.
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers.last(), (Answer{2, false}));

    // A provider dropped with work in flight answers its callers and never blocks.
    {
        // Bucket 5 is in flight and bucket 4 waits when the scope ends. The destructor must answer
        // both callers before it returns, as the count is checked right after the brace.
        ThumbnailProvider dropped(take, defaults, store);
        dropped.requestFrame(5, record(3));
        dropped.requestFrame(4, record(4));
    }
    EXPECT_EQ(answers.size(), 4);
    // Work that was still running may report back now, and must not answer its caller a second
    // time.
    test::processEvents(10);
    EXPECT_EQ(answers.size(), 4);
}

}  // namespace LibraryThumbnailsTest_cpp
