/*
 * Opens an RTMP connection through FFmpeg and hands it to a LiveStreamOutput set to FLV. That
 * object takes the settings, frames, sound, handlers and close, each forwarded unchanged, so the
 * code here decides only how the connection is opened and closed. publish gives it a function that
 * makes the connection, with the time limit and the callback for the outcome; the factory at the
 * end returns the whole behind the abstract type.
 */
#include "platform/media/RTMPConnection.h"

#include "foundation/BrokenPipes.h"

#include "platform/media/FFmpegErrorText.h"
#include "platform/media/LiveStreamOutput.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/dict.h>
}

#include <QFile>


namespace corvallet {

namespace {

class FFmpegRTMPConnection final : public RTMPConnection {
public:
    // A write to a connection the server closed ends the stream, not the process.
    FFmpegRTMPConnection() : m_output(LiveStreamOutput::Container::flv)
    {
        ignoreBrokenPipes();
        m_output.setWriteStallLimit(std::chrono::seconds(kStallSeconds));
    }

    bool setAudioSettings(const StreamAudioSettings& settings) override { return m_output.setAudioSettings(settings); }
    bool setVideoSettings(const StreamVideoSettings& settings) override { return m_output.setVideoSettings(settings); }
    void appendVideo(const VideoFrame& frame, MediaTime time) override { m_output.appendVideo(frame, time); }
    void appendAudio(const AudioBuffer& buffer, StreamAudioTime time) override { m_output.appendAudio(buffer, time); }
    void setOnSoftwareEncoding(std::function<void(const QString&)> handler) override
    {
        m_output.setOnSoftwareEncoding(std::move(handler));
    }
    void setOnFailure(std::function<void(const QString&)> onFailure) override
    {
        m_output.setOnFailure(std::move(onFailure));
    }
    void close(std::function<void()> done) override { m_output.close(std::move(done)); }

    void publish(const QString& url, const QString& streamName,
                 std::function<void(std::optional<QString>)> done) override
    {
        const QByteArray address = url.toUtf8();
        const QByteArray name = streamName.toUtf8();
        const bool secure = url.startsWith(QLatin1String("rtmps://"), Qt::CaseInsensitive);
        // The address and name are captured by value, so they outlive this call's locals. The
        // interrupt callback goes to FFmpeg, which polls it while it blocks and gives up
        // connecting once it returns nonzero.
        m_output.open(
            [address, name, secure](const AVIOInterruptCB* interrupt) -> std::variant<LiveStreamOutput::Opened, QString> {
                AVDictionary* options = nullptr;
                av_dict_set(&options, "rtmp_live", "live", 0);
                // Passed on to the TCP connection underneath.
                av_dict_set_int(&options, "send_buffer_size", kSendBufferBytes, 0);
                // With no name the option stays unset, and FFmpeg takes the play path from the
                // address itself.
                if (!name.isEmpty())
                    av_dict_set(&options, "rtmp_playpath", name.constData(), 0);
                if (secure) {
                    // FFmpeg does not check the server's certificate unless told.
                    av_dict_set(&options, "tls_verify", "1", 0);
                    // Where this bundle does not exist, only ca_file is left out; verification
                    // stays on.
                    const char* authorities = "/etc/ssl/certs/ca-certificates.crt";
                    if (QFile::exists(QString::fromLatin1(authorities)))
                        av_dict_set(&options, "ca_file", authorities, 0);
                }
                AVIOContext* io = nullptr;
                const int opened = avio_open2(&io, address.constData(), AVIO_FLAG_WRITE, interrupt, &options);
                // FFmpeg leaves the options it did not use in the dictionary, so it is freed
                // before the result is looked at, on success and failure alike.
                av_dict_free(&options);
                if (opened < 0)
                    return ffmpegErrorText(opened);
                // The closer travels with the context it belongs to. avio_closep writes out what
                // is still buffered before it closes, and clears only the closer's own copy of the
                // pointer.
                return LiveStreamOutput::Opened{io, [](AVIOContext* context) { avio_closep(&context); }};
            },
            std::chrono::seconds(kConnectTimeoutSeconds), std::move(done));
    }

private:
    LiveStreamOutput m_output;
};

}  // namespace

std::shared_ptr<RTMPConnection> makeRTMPConnection()
{
    return std::make_shared<FFmpegRTMPConnection>();
}

}  // namespace corvallet
