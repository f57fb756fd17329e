// The stream encoder's one clock, on a byte stream of the test's own: an FLV
// file whose writes can be held, as a connection whose server is slow.

#include "platform/media/LiveStreamOutput.h"

#include "StreamingPeerFeed.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

#include <condition_variable>
#include <future>
#include <mutex>

namespace corvallet {
namespace LiveStreamOutputTest_cpp {

namespace {

// The bytes written so far; while shut, a write waits until it opens.
class GatedFile {
public:
    explicit GatedFile(const QString& path) : m_file(path) { m_file.open(QIODevice::WriteOnly); }

    void shut()
    {
        std::lock_guard guard(m_lock);
        m_shut = true;
    }
    void open()
    {
        {
            std::lock_guard guard(m_lock);
            m_shut = false;
        }
        m_wake.notify_all();
    }
    bool isHolding() const
    {
        std::lock_guard guard(m_lock);
        return m_holding;
    }
    QByteArray written() const
    {
        std::lock_guard guard(m_lock);
        return m_bytes;
    }

    LiveStreamOutput::Opener opener()
    {
        return [this](const AVIOInterruptCB*) -> std::variant<LiveStreamOutput::Opened, QString> {
            constexpr int size = 4096;
            auto* buffer = static_cast<unsigned char*>(av_malloc(size));
            AVIOContext* io = avio_alloc_context(buffer, size, 1, this, nullptr, &GatedFile::write, nullptr);
            if (!io)
                return QStringLiteral("no byte stream");
            return LiveStreamOutput::Opened{io, [](AVIOContext* context) {
                                                avio_flush(context);
                                                av_freep(&context->buffer);
                                                avio_context_free(&context);
                                            }};
        };
    }

private:
    static int write(void* opaque, std::uint8_t* data, int size)
    {
        auto* self = static_cast<GatedFile*>(opaque);
        std::unique_lock guard(self->m_lock);
        self->m_holding = self->m_shut;
        self->m_wake.wait(guard, [self] { return !self->m_shut; });
        self->m_holding = false;
        self->m_bytes.append(reinterpret_cast<const char*>(data), size);
        self->m_file.write(reinterpret_cast<const char*>(data), size);
        self->m_file.flush();
        return size;
    }

    QFile m_file;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_shut = false;
    bool m_holding = false;
    QByteArray m_bytes;
};

// The last timestamp (ms) of each kind of FLV tag in `bytes`: audio 8, video 9.
struct FlvEnds {
    std::optional<std::int64_t> audio;
    std::optional<std::int64_t> video;
};

FlvEnds flvEnds(const QByteArray& bytes)
{
    FlvEnds ends;
    const auto byte = [&](qsizetype at) { return std::int64_t(static_cast<unsigned char>(bytes[at])); };
    if (bytes.size() < 13 || !bytes.startsWith("FLV"))
        return ends;
    qsizetype at = byte(5) << 24 | byte(6) << 16 | byte(7) << 8 | byte(8);
    at += 4;
    while (at + 11 <= bytes.size()) {
        const std::int64_t type = byte(at) & 0x1f;
        const std::int64_t length = byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        const std::int64_t time = byte(at + 7) << 24 | byte(at + 4) << 16 | byte(at + 5) << 8 | byte(at + 6);
        if (at + 11 + length + 4 > bytes.size())
            break;
        if (type == 8)
            ends.audio = std::max(ends.audio.value_or(0), time);
        else if (type == 9)
            ends.video = std::max(ends.video.value_or(0), time);
        at += 11 + length + 4;
    }
    return ends;
}

// One programme frame and its sound (1,600 samples at 48 kHz, placed on the
// stream's audio timeline by the frame's index, as the frame path counts).
void feed(LiveStreamOutput& output, int index)
{
    output.appendVideo(test::testCard(320, 180, index), MediaTime{index, 30});
    std::vector<float> tone(1600, 0.1f);
    AudioBuffer sound(AudioBuffer::Layout::planar, 2, 1600, 48'000);
    sound.setChannel(0, tone);
    sound.setChannel(1, tone);
    const std::int64_t start = std::int64_t(index) * 1600;
    output.appendAudio(sound, StreamAudioTime{start, 48'000, double(start) / 48'000 + 0.001});
}

}  // namespace

// The byte stream holds its writes while about four seconds of programme
// arrive: the queue drops frames and sound alike. Once it flows again the
// sound stands where the picture stands, not seconds ahead of it.
TEST(LiveStreamOutput, SoundDroppedByAFullQueueLeavesSilenceAndTheClockStays)
{
    const QString folder = test::makeTempDir(QStringLiteral("live-stream-output"));
    GatedFile file(QDir(folder).filePath(QStringLiteral("stream.flv")));
    LiveStreamOutput output(LiveStreamOutput::Container::flv);
    StreamVideoSettings video;
    video.width = 320;
    video.height = 180;
    video.averageBitRate = 500'000;
    video.profile = QStringLiteral("high");
    output.setVideoSettings(video);
    output.setAudioSettings(StreamAudioSettings{});

    file.shut();
    std::promise<std::optional<QString>> opened;
    output.open(file.opener(), std::nullopt, [&](std::optional<QString> error) { opened.set_value(error); });
    const std::optional<QString> error = opened.get_future().get();
    ASSERT_FALSE(error.has_value()) << error->toStdString();

    feed(output, 0);
    ASSERT_TRUE(test::waitUntil([&] { return file.isHolding(); }));
    // Far more than the queue holds: most of it is dropped.
    int index = 1;
    for (; index < 120; ++index)
        feed(output, index);
    file.open();

    // Then at the programme's own pace until the picture of the last
    // seconds has gone out (frames the queue drops under load are replaced
    // by the ones after them).
    const int resumed = index;
    QElapsedTimer clock;
    clock.start();
    bool through = false;
    while (!through && clock.elapsed() < 120'000) {
        feed(output, index++);
        const qint64 due = qint64(index - resumed) * 1000 / 30;
        while (clock.elapsed() < due)
            test::processEvents(1);
        const FlvEnds ends = flvEnds(file.written());
        through = index >= resumed + 120 && ends.video && *ends.video >= (index - 30) * 1000 / 30;
    }
    output.close();
    ASSERT_TRUE(through);
    const FlvEnds ends = flvEnds(file.written());
    ASSERT_TRUE(ends.audio.has_value());
    ASSERT_TRUE(ends.video.has_value());
    // Before the mend the sound ran about two seconds ahead of the picture
    // here: every dropped buffer pulled what followed forward.
    EXPECT_LT(std::abs(*ends.audio - *ends.video), 500) << "audio ends at " << *ends.audio << " ms, video at "
                                                        << *ends.video << " ms";
}

}  // namespace LiveStreamOutputTest_cpp
}  // namespace corvallet
