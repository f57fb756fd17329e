/*
 * Serves one SRT caller with an MPEG-TS stream. listen() takes the port from the address and hands
 * LiveStreamOutput an opener, which waits in acceptOne() for a caller and returns an FFmpeg I/O
 * context with the function that closes it. What is written to that context reaches writePacket(),
 * which sends it on the caller's socket. The opener, the writer and isConnected() share one State.
 * Publishing starts off and publish() turns it on.
 */
#include "platform/media/SRTConnection.h"

#include "platform/media/LiveStreamOutput.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

#include <srt/srt.h>

#include <QUrl>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace corvallet {

namespace {

// SRT's live mode carries seven MPEG-TS packets a datagram.
constexpr int kPayloadSize = 1316;

void startSRT()
{
    static std::once_flag once;
    std::call_once(once, [] { srt_startup(); });
}

QString lastSRTError()
{
    return QString::fromUtf8(srt_getlasterror_str());
}

class LibSRTConnection final : public SRTConnection {
public:
    LibSRTConnection() : m_output(LiveStreamOutput::Container::mpegts)
    {
        // libsrt must be started before the first socket call, which acceptOne() makes; further
        // connections find it started already.
        startSRT();
        m_output.setPublishing(false);
    }
    ~LibSRTConnection() override { m_output.close(); }

    bool setAudioSettings(const StreamAudioSettings& settings) override { return m_output.setAudioSettings(settings); }
    bool setVideoSettings(const StreamVideoSettings& settings) override { return m_output.setVideoSettings(settings); }
    void appendVideo(const VideoFrame& frame, MediaTime time) override { m_output.appendVideo(frame, time); }
    void appendAudio(const AudioBuffer& buffer, StreamAudioTime time) override { m_output.appendAudio(buffer, time); }
    void setOnSoftwareEncoding(std::function<void(const QString&)> handler) override
    {
        m_output.setOnSoftwareEncoding(std::move(handler));
    }
    void publish() override { m_output.setPublishing(true); }
    void close(std::function<void()> done) override { m_output.close(std::move(done)); }

    bool isConnected() const override
    {
        const SRTSOCKET caller = m_state->caller.load();
        return caller != SRT_INVALID_SOCK && !m_state->broken.load() && srt_getsockstate(caller) == SRTS_CONNECTED;
    }

    void listen(const QString& address, std::function<void(std::optional<QString>)> accepted) override
    {
        const std::optional<int> port = srtListenerPort(address);
        m_output.open(
            [state = m_state, port](const AVIOInterruptCB* interrupt) -> std::variant<LiveStreamOutput::Opened, QString> {
                if (!port)
                    return QStringLiteral("Not a listener address");
                return acceptOne(state, *port, interrupt);
            },
            std::nullopt, std::move(accepted));
    }

private:
    // Held by shared pointer, since the opener and the context's closer each keep a copy; atomic,
    // because isConnected() may read it while the stream writes.
    struct State {
        std::atomic<SRTSOCKET> caller{SRT_INVALID_SOCK};
        std::atomic<bool> broken{false};
    };

    // FFmpeg hands over what it has buffered, which can exceed one datagram, so it goes out in
    // pieces: 3000 bytes become 1316, 1316 and 368. The result is the full size or an error, never
    // a partial count.
    static int writePacket(void* opaque, std::uint8_t* data, int size)
    {
        auto* state = static_cast<State*>(opaque);
        const SRTSOCKET caller = state->caller.load();
        for (int offset = 0; offset < size; offset += kPayloadSize) {
            const int chunk = std::min(kPayloadSize, size - offset);
            if (srt_sendmsg2(caller, reinterpret_cast<const char*>(data) + offset, chunk, nullptr) == SRT_ERROR) {
                state->broken = true;
                return AVERROR(EPIPE);
            }
        }
        return size;
    }

    static std::variant<LiveStreamOutput::Opened, QString> acceptOne(const std::shared_ptr<State>& state, int port,
                                                                     const AVIOInterruptCB* interrupt)
    {
        const SRTSOCKET listener = srt_create_socket();
        if (listener == SRT_INVALID_SOCK)
            return lastSRTError();
        // The reason is read before the listener is closed, as srt_close() is an SRT call too and
        // could replace it.
        const auto fail = [listener]() -> QString {
            const QString reason = lastSRTError();
            srt_close(listener);
            return reason;
        };
        const int live = SRTT_LIVE;
        srt_setsockflag(listener, SRTO_TRANSTYPE, &live, sizeof live);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<std::uint16_t>(port));
        // Listens on every IPv4 interface: only the port of the address is used, its host is not.
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (srt_bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) == SRT_ERROR)
            return fail();
        if (srt_listen(listener, 1) == SRT_ERROR)
            return fail();
        const int poll = srt_epoll_create();
        int events = SRT_EPOLL_IN | SRT_EPOLL_ERR;
        srt_epoll_add_usock(poll, listener, &events);
        SRTSOCKET caller = SRT_INVALID_SOCK;
        while (caller == SRT_INVALID_SOCK) {
            // A stop ends the wait within one round.
            if (interrupt->callback(interrupt->opaque)) {
                srt_epoll_release(poll);
                srt_close(listener);
                return QStringLiteral("Stopped.");
            }
            SRTSOCKET ready[1];
            int readyCount = 1;
            // A wait that times out returns SRT_ERROR, not 0, so both mean another round. A stop
            // may go unseen for up to these 250 ms.
            if (srt_epoll_wait(poll, ready, &readyCount, nullptr, nullptr, 250, nullptr, nullptr, nullptr, nullptr) <= 0)
                continue;
            sockaddr_storage peer{};
            int peerLength = sizeof peer;
            caller = srt_accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
            if (caller == SRT_INVALID_SOCK) {
                srt_epoll_release(poll);
                return fail();
            }
        }
        srt_epoll_release(poll);
        // One caller at a time: nobody else can reach this port until it left.
        srt_close(listener);
        state->caller = caller;
        state->broken = false;
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kPayloadSize * 8));
        // The context gets a bare pointer to the state; the copy captured by the closer below
        // keeps it alive.
        AVIOContext* io = avio_alloc_context(buffer, kPayloadSize * 8, 1, state.get(), nullptr, &writePacket, nullptr);
        if (!io) {
            av_free(buffer);
            srt_close(caller);
            state->caller = SRT_INVALID_SOCK;
            return QStringLiteral("Out of memory");
        }
        io->max_packet_size = kPayloadSize;
        return LiveStreamOutput::Opened{io, [state](AVIOContext* context) {
                                            // The flush comes first: it may still send through
                                            // writePacket(), which needs the socket open. The
                                            // buffer is freed through the context, as FFmpeg may
                                            // have replaced the one allocated above, and
                                            // avio_context_free() does not free it.
                                            avio_flush(context);
                                            av_freep(&context->buffer);
                                            avio_context_free(&context);
                                            // Taking the socket out in one step means it is closed
                                            // once, and isConnected() reads false before the close
                                            // begins.
                                            const SRTSOCKET gone = state->caller.exchange(SRT_INVALID_SOCK);
                                            if (gone != SRT_INVALID_SOCK)
                                                srt_close(gone);
                                        }};
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
    LiveStreamOutput m_output;
};

}  // namespace

std::shared_ptr<SRTConnection> makeSRTConnection()
{
    return std::make_shared<LibSRTConnection>();
}

std::optional<int> srtListenerPort(const QString& address)
{
    const QUrl url(address);
    if (url.scheme() != QLatin1String("srt") || QUrlQuery(url).queryItemValue(QStringLiteral("mode")) != QLatin1String("listener"))
        return std::nullopt;
    const int port = url.port();
    // QUrl gives -1 for an address without a port, so that is refused here along with 0. The upper
    // bound lets acceptOne() narrow the port to 16 bits without loss.
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

}  // namespace corvallet
