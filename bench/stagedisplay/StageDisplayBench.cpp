// The stage display server's two streams under load, over real loopback
// sockets read by plain blocking readers on threads of their own:
// - the show-audio relay: from feeding a 10 ms buffer to a reader holding its
//   whole WebSocket frame, p50 and p99 over 1,000 buffers, for 1 and 8
//   listening screens;
// - the programme picture: 720p frames offered for 3 seconds, the parts per
//   second each of 1, 8 and 32 readers gets while one more reader never
//   reads (the slowest reader's figure is reported);
// each reader from a loopback address of its own (127.0.0.2, ...), as the
// screens of a venue are, so that no cap per address stands in for the
// server's work; a reader the server refuses fails the run;
// - one 1080p programme frame made into the stream's 720p JPEG on the frame
//   thread (BM_StageEncode1080pTo720p), and the same against FFmpeg's road
//   to the same JPEG, run in this process as the ffmpeg tool runs it for
//   `-vf scale=-2:720:flags=area -c:v mjpeg -threads 1` (libswscale's one
//   pass to 1280x720 yuvj420p; libavcodec's mjpeg encoder on one thread), so
//   neither its start-up nor a read of its input counts
//   (BM_FFmpegMJPEG1080pTo720p). Both scale the same way: the server's
//   smooth scaling (Qt's) averages the source over each picture element's
//   area, as libswscale's area filter does, and libjpeg and libswscale both
//   average the colour planes over each 2x2 block. The pictures are
//   compared too: each JPEG decoded, its PSNR over red, green and blue
//   against the frame averaged exactly over each element's area (ours_psnr_db,
//   ffmpeg_psnr_db) and between the two (between_psnr_db). Both at one quality: FFmpeg's
//   encoder is given the quantisation tables of the server's own JPEG of the
//   frame (libjpeg's at the server's quality, read back from its stream) as
//   its matrices at qscale 8, which it writes unchanged (only the DC step is
//   its own: 8), and the standard Huffman tables, as libjpeg codes. The two
//   sides take turns frame by frame; reported: milliseconds of wall and of
//   processor time (every thread) per frame of each, ours over FFmpeg's
//   (ratio_wall, ratio_cpu; below 1 ours is faster), each JPEG's size, the
//   largest difference between the two files' AC quantisation steps
//   (quant_ac_max_diff, 0: the same quality), the pictures' PSNR and the
//   load.

#include "stagedisplay/CorvalletLiveServer.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace corvallet;

namespace {

using Clock = std::chrono::steady_clock;

struct StageFixture {
    QString root = test::makeTempDir(QStringLiteral("stagebench"));
    UserDefaults defaults{root + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    std::unique_ptr<CorvalletLiveServer> server;

    StageFixture()
    {
        CorvalletLiveServer::Options options;
        options.defaults = &defaults;
        options.mainScheduler = &scheduler;
        options.limits.maxConnections = 128;
        server = std::make_unique<CorvalletLiveServer>(options);
        server->setPort(0);
        server->setEnabled(true);
        test::waitUntil([this] { return server->isListening(); }, std::chrono::seconds(10));
    }
    quint16 port() const { return server->boundPort().value_or(0); }
};

// The loopback address of reader `i`: every screen a host of its own.
in_addr_t readerAddress(int i)
{
    return htonl(INADDR_LOOPBACK + 1 + std::uint32_t(i));
}

int stageConnect(quint16 port, const char* request, in_addr_t from, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = from;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    ::send(fd, request, std::strlen(request), 0);
    return fd;
}

// How a reader's stream was answered: its status line once it came.
struct Answered {
    std::atomic<bool> known{false};
    std::atomic<bool> accepted{false};
    QByteArray statusLine;

    // From the bytes so far; true once the head's first line is in.
    bool take(const QByteArray& in, const char* expected)
    {
        const qsizetype end = in.indexOf("\r\n");
        if (end < 0)
            return false;
        statusLine = in.left(end);
        accepted = statusLine.startsWith(expected);
        known = true;
        return true;
    }
};

// Every reader's stream was accepted; else the error that names the first
// refused, for the run to fail with.
template <typename Readers>
std::optional<std::string> refusedReader(const Readers& readers)
{
    test::waitUntil([&] {
        return std::all_of(readers.begin(), readers.end(), [](const auto& r) { return r->answered.known.load(); });
    }, std::chrono::seconds(10));
    for (std::size_t i = 0; i < readers.size(); ++i) {
        const Answered& a = readers[i]->answered;
        if (!a.known || !a.accepted)
            return "reader " + std::to_string(i + 1) + " of " + std::to_string(readers.size()) + " was refused: "
                   + (a.statusLine.isEmpty() ? std::string("no answer") : a.statusLine.toStdString());
    }
    return std::nullopt;
}

// Reads relay frames; the first sample of each buffer carries its number.
struct AudioReader {
    std::thread thread;
    Answered answered;
    std::atomic<bool> upgraded{false};
    std::vector<Clock::time_point> arrived = std::vector<Clock::time_point>(1000);
    std::atomic<int> count{0};

    void run(quint16 port, in_addr_t from)
    {
        thread = std::thread([this, port, from] {
            const int fd = stageConnect(port, "GET /audio.ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                              "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                              "Sec-WebSocket-Version: 13\r\n\r\n", from);
            if (fd < 0) {
                answered.known = true;
                return;
            }
            QByteArray in;
            char buffer[65536];
            while (count < 1000) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                in.append(buffer, qsizetype(n));
                if (!answered.known && answered.take(in, "HTTP/1.1 101") && !answered.accepted)
                    break;
                if (!upgraded) {
                    const qsizetype end = in.indexOf("\r\n\r\n");
                    if (end < 0)
                        continue;
                    in.remove(0, end + 4);
                    upgraded = true;
                }
                while (in.size() >= 4) {
                    qsizetype length = quint8(in[1]) & 0x7f;
                    qsizetype head = 2;
                    if (length == 126) {
                        length = (qsizetype(quint8(in[2])) << 8) | quint8(in[3]);
                        head = 4;
                    }
                    if (in.size() < head + length)
                        break;
                    const auto low = static_cast<quint16>(quint8(in[head + 4]));
                    const auto high = static_cast<quint16>(quint8(in[head + 5]));
                    const int index = static_cast<qint16>(static_cast<quint16>(low | high << 8));
                    if (index >= 0 && index < 1000)
                        arrived[std::size_t(index)] = Clock::now();
                    ++count;
                    in.remove(0, head + length);
                }
            }
            answered.known = true;
            ::close(fd);
        });
    }
};

void BM_StageAudioRelayLatency(benchmark::State& bench)
{
    const int screens = int(bench.range(0));
    StageFixture fixture;
    std::vector<std::unique_ptr<AudioReader>> readers;
    for (int i = 0; i < screens; ++i) {
        readers.push_back(std::make_unique<AudioReader>());
        readers.back()->run(fixture.port(), readerAddress(i + 1));
    }
    if (const auto refused = refusedReader(readers)) {
        fixture.server->setEnabled(false);
        for (auto& r : readers)
            r->thread.join();
        bench.SkipWithError(refused->c_str());
        return;
    }
    test::waitUntil([&] { return fixture.server->audioClientCount() == screens; }, std::chrono::seconds(10));
    std::vector<Clock::time_point> fed(1000);
    QList<float> samples(480, 0.25f);
    for (int k = 0; k < 1000; ++k) {
        // Truncation toward zero brings (k + 0.5) / 32767 back to k.
        samples[0] = float((k + 0.5) / 32767.0);
        fed[std::size_t(k)] = Clock::now();
        fixture.server->feedShowAudio({samples}, 48000.0);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    test::waitUntil([&] {
        for (const auto& r : readers)
            if (r->count < 1000)
                return false;
        return true;
    }, std::chrono::seconds(10));
    std::vector<double> latencies;
    for (const auto& r : readers)
        for (int k = 0; k < 1000; ++k)
            if (r->arrived[std::size_t(k)] != Clock::time_point{})
                latencies.push_back(std::chrono::duration<double, std::micro>(r->arrived[std::size_t(k)] - fed[std::size_t(k)]).count());
    fixture.server->setEnabled(false);
    for (auto& r : readers)
        r->thread.join();
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies.empty() ? 0.0 : latencies[std::size_t(q * double(latencies.size() - 1))]; };
    for (auto _ : bench)
        bench.SetIterationTime(at(0.5) / 1e6);
    bench.counters["p50_us"] = at(0.5);
    bench.counters["p99_us"] = at(0.99);
    bench.counters["frames"] = double(latencies.size());
}

// Counts the picture parts it receives.
struct PictureReader {
    std::thread thread;
    Answered answered;
    std::atomic<int> parts{0};
    std::atomic<bool> stop{false};

    void run(quint16 port, in_addr_t from)
    {
        thread = std::thread([this, port, from] {
            const int fd = stageConnect(port, "GET /stream.mjpeg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", from);
            if (fd < 0) {
                answered.known = true;
                return;
            }
            timeval timeout{0, 200000};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            QByteArray tail;
            char buffer[65536];
            while (!stop) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n == 0)
                    break;
                if (n < 0)
                    continue;
                tail.append(buffer, qsizetype(n));
                if (!answered.known && !answered.take(tail, "HTTP/1.1 200"))
                    continue;
                if (!answered.accepted)
                    break;
                qsizetype at = 0;
                while ((at = tail.indexOf("--frame\r\n")) >= 0) {
                    ++parts;
                    tail.remove(0, at + 9);
                }
                if (tail.size() > 16)
                    tail.remove(0, tail.size() - 16);
            }
            answered.known = true;
            ::close(fd);
        });
    }
};

void BM_StagePictureToReaders(benchmark::State& bench)
{
    const int readersWanted = int(bench.range(0));
    StageFixture fixture;
    // One screen that never reads, with a small receive buffer.
    const int stalled = stageConnect(fixture.port(), "GET /stream.mjpeg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                     readerAddress(0), 4096);
    std::vector<std::unique_ptr<PictureReader>> readers;
    for (int i = 0; i < readersWanted; ++i) {
        readers.push_back(std::make_unique<PictureReader>());
        readers.back()->run(fixture.port(), readerAddress(i + 1));
    }
    const auto stopReaders = [&] {
        for (auto& r : readers)
            r->stop = true;
        fixture.server->setEnabled(false);
        for (auto& r : readers)
            r->thread.join();
        if (stalled >= 0)
            ::close(stalled);
    };
    if (const auto refused = refusedReader(readers)) {
        stopReaders();
        bench.SkipWithError(refused->c_str());
        return;
    }
    test::waitUntil([&] { return fixture.server->pictureStreamCount() == readersWanted + 1; }, std::chrono::seconds(10));
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(QColor(40, 80, 120));
    const auto start = Clock::now();
    std::vector<int> before;
    for (const auto& r : readers)
        before.push_back(r->parts);
    int offered = 0;
    while (Clock::now() - start < std::chrono::seconds(3)) {
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
        if (fixture.server->wantsPreviewFrame(now)) {
            // A moving bar, so no two frames encode alike.
            frame.fill(QColor(40, 80, 120));
            for (int y = 0; y < 720; y += 2)
                frame.setPixel((offered * 16) % 1280, y, 0xffffffff);
            fixture.server->previewFrame(frame, now);
            ++offered;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    double slowest = 1e9;
    for (std::size_t i = 0; i < readers.size(); ++i)
        slowest = std::min(slowest, double(readers[i]->parts - before[i]) / seconds);
    stopReaders();
    for (auto _ : bench)
        bench.SetIterationTime(seconds);
    bench.counters["slowest_reader_fps"] = slowest;
    bench.counters["offered_fps"] = double(offered) / seconds;
}

QImage stageTestFrame(int index)
{
    QImage frame(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < 1080; ++y) {
        auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < 1920; ++x)
            line[x] = qRgb((x + index * 7) & 0xff, (y * 3) & 0xff, ((x ^ y) + index) & 0xff);
    }
    return frame;
}

void BM_StageEncode1080pTo720p(benchmark::State& bench)
{
    StageFixture fixture;
    std::vector<QImage> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(stageTestFrame(i));
    // A listening server keeps the picture warm: one encode per 1.5 s, so
    // each call here is 2 s after the one before.
    std::int64_t clock = 0;
    int i = 0;
    for (auto _ : bench) {
        clock += 2'000'000'000;
        fixture.server->previewFrame(frames[std::size_t(i++ % 8)], std::chrono::nanoseconds(clock));
    }
}

// The natural (row by row) position of each step of a JPEG table, which a
// file lists in zigzag order.
constexpr std::array<int, 64> kZigzag{0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A JPEG's quantisation tables by number, each in natural order; empty for
// a file without 8-bit ones.
std::map<int, std::array<int, 64>> jpegQuantTables(const QByteArray& jpeg)
{
    std::map<int, std::array<int, 64>> tables;
    const auto byte = [&](qsizetype at) { return int(static_cast<unsigned char>(jpeg.at(at))); };
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && byte(at) == 0xff) {
        const int marker = byte(at + 1);
        const qsizetype length = (qsizetype(byte(at + 2)) << 8) | byte(at + 3);
        if (marker == 0xda || at + 2 + length > jpeg.size())
            break;  // the scan: no tables after it
        if (marker == 0xdb) {
            for (qsizetype t = at + 4; t + 65 <= at + 2 + length; t += 65) {
                if ((byte(t) >> 4) != 0)
                    return {};
                std::array<int, 64>& table = tables[byte(t) & 0x0f];
                for (int k = 0; k < 64; ++k)
                    table[std::size_t(kZigzag[std::size_t(k)])] = byte(t + 1 + k);
            }
        }
        at += 2 + length;
    }
    return tables;
}

// FFmpeg's road from a 1080p BGRA frame to a 720p JPEG, as the ffmpeg tool
// sets it up for `-vf scale=-2:720:flags=area -c:v mjpeg -threads 1`, at
// the given luma and chroma tables (natural order).
class FFmpegStageJPEG {
public:
    FFmpegStageJPEG(const std::array<int, 64>& luma, const std::array<int, 64>& chroma)
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        m_encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!m_encoder)
            return;
        m_encoder->width = kWidth;
        m_encoder->height = kHeight;
        m_encoder->pix_fmt = AV_PIX_FMT_YUVJ420P;
        m_encoder->time_base = AVRational{1, 25};
        m_encoder->thread_count = 1;
        // A fixed qscale of 8: the matrices are used as given.
        m_encoder->flags |= AV_CODEC_FLAG_QSCALE;
        m_encoder->global_quality = 8 * FF_QP2LAMBDA;
        // av_free'd with the context.
        m_encoder->intra_matrix = matrix(luma);
        m_encoder->chroma_intra_matrix = matrix(chroma);
        (void)av_opt_set(m_encoder->priv_data, "huffman", "default", 0);
        if (avcodec_open2(m_encoder, codec, nullptr) < 0)
            return;
        m_scaler = sws_getContext(1920, 1080, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_YUVJ420P, SWS_AREA,
                                  nullptr, nullptr, nullptr);
        m_picture = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_scaler || !m_picture || !m_packet)
            return;
        m_picture->format = AV_PIX_FMT_YUVJ420P;
        m_picture->width = kWidth;
        m_picture->height = kHeight;
        m_ready = av_frame_get_buffer(m_picture, 0) >= 0;
    }
    ~FFmpegStageJPEG()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_picture);
        sws_freeContext(m_scaler);
        avcodec_free_context(&m_encoder);
    }
    FFmpegStageJPEG(const FFmpegStageJPEG&) = delete;
    FFmpegStageJPEG& operator=(const FFmpegStageJPEG&) = delete;

    bool ready() const { return m_ready; }

    // The JPEG of `frame` (1920x1080, 32-bit); empty when the encoder failed.
    QByteArray encode(const QImage& frame)
    {
        const uint8_t* source[1] = {frame.constBits()};
        const int stride[1] = {int(frame.bytesPerLine())};
        if (av_frame_make_writable(m_picture) < 0
            || sws_scale(m_scaler, source, stride, 0, frame.height(), m_picture->data, m_picture->linesize) != kHeight)
            return {};
        m_picture->pts = m_pts++;
        // The encoder takes a fixed qscale from each picture, as the ffmpeg
        // tool hands it (its -q:v).
        m_picture->quality = m_encoder->global_quality;
        if (avcodec_send_frame(m_encoder, m_picture) < 0 || avcodec_receive_packet(m_encoder, m_packet) < 0)
            return {};
        QByteArray jpeg(reinterpret_cast<const char*>(m_packet->data), m_packet->size);
        av_packet_unref(m_packet);
        return jpeg;
    }

private:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;

    static uint16_t* matrix(const std::array<int, 64>& table)
    {
        auto* out = static_cast<uint16_t*>(av_malloc(64 * sizeof(uint16_t)));
        for (std::size_t i = 0; out && i < 64; ++i)
            out[i] = uint16_t(table[i]);
        return out;
    }

    AVCodecContext* m_encoder = nullptr;
    SwsContext* m_scaler = nullptr;
    AVFrame* m_picture = nullptr;
    AVPacket* m_packet = nullptr;
    std::int64_t m_pts = 0;
    bool m_ready = false;
};

// `frame` averaged exactly over the area of each picture element of a
// width x height picture: red, green and blue, row by row.
std::vector<double> areaAveraged(const QImage& frame, int width, int height)
{
    std::vector<double> out(std::size_t(width) * std::size_t(height) * 3, 0.0);
    const double sx = double(frame.width()) / width;
    const double sy = double(frame.height()) / height;
    // Each output element's source span in one direction: (index, weight).
    const auto spans = [](int outputs, double step, int inputs) {
        std::vector<std::vector<std::pair<int, double>>> all(static_cast<std::size_t>(outputs));
        for (int o = 0; o < outputs; ++o) {
            const double from = o * step;
            const double to = from + step;
            for (int i = int(from); i < inputs && i < to; ++i) {
                const double weight = std::min(to, double(i + 1)) - std::max(from, double(i));
                if (weight > 0)
                    all[std::size_t(o)].emplace_back(i, weight / step);
            }
        }
        return all;
    };
    const auto columns = spans(width, sx, frame.width());
    const auto rows = spans(height, sy, frame.height());
    for (int y = 0; y < height; ++y) {
        for (const auto& [row, wy] : rows[std::size_t(y)]) {
            const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(row));
            for (int x = 0; x < width; ++x) {
                double* at = &out[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
                for (const auto& [column, wx] : columns[std::size_t(x)]) {
                    const QRgb p = line[column];
                    at[0] += wx * wy * qRed(p);
                    at[1] += wx * wy * qGreen(p);
                    at[2] += wx * wy * qBlue(p);
                }
            }
        }
    }
    return out;
}

// The PSNR (dB) of `picture` against `reference` (red, green and blue, row
// by row, of the same size); 0 when the picture is not that size.
double psnr(const QImage& picture, const std::vector<double>& reference)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull() || std::size_t(rgb.width()) * std::size_t(rgb.height()) * 3 != reference.size())
        return 0;
    double squares = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const double* at = &reference[(std::size_t(y) * std::size_t(rgb.width()) + std::size_t(x)) * 3];
            const double d[3] = {qRed(line[x]) - at[0], qGreen(line[x]) - at[1], qBlue(line[x]) - at[2]};
            squares += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    }
    const double mse = squares / double(reference.size());
    return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// The PSNR (dB) of one picture against another of the same size.
double psnrBetween(const QImage& a, const QImage& b)
{
    return psnr(a, areaAveraged(b.convertToFormat(QImage::Format_RGB32), b.width(), b.height()));
}

double processSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The first whole picture part the server streams after `offer` ran.
QByteArray streamedJPEG(StageFixture& fixture, const std::function<void()>& offer)
{
    const int fd = stageConnect(fixture.port(), "GET /stream.mjpeg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                readerAddress(0));
    if (fd < 0)
        return {};
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    test::waitUntil([&] { return fixture.server->pictureStreamCount() == 1; }, std::chrono::seconds(10));
    offer();
    QByteArray in;
    QByteArray jpeg;
    test::waitUntil([&] {
        char buffer[65536];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            in.append(buffer, qsizetype(n));
        // Parts of "--frame", a head with the length, then the picture; the
        // one at 720 lines is the frame offered (not a "NO CAMERA" still).
        for (qsizetype at = in.indexOf("--frame\r\n"); at >= 0 && jpeg.isEmpty(); at = in.indexOf("--frame\r\n", at + 1)) {
            const qsizetype head = in.indexOf("\r\n\r\n", at);
            const qsizetype length = in.indexOf("Content-Length: ", at);
            if (head < 0 || length < 0 || length > head)
                break;
            const qsizetype size = in.mid(length + 16, head - length - 16).trimmed().toLongLong();
            if (in.size() < head + 4 + size)
                break;
            const QByteArray part = in.mid(head + 4, size);
            if (QImage::fromData(part, "JPEG").height() == 720)
                jpeg = part;
        }
        return !jpeg.isEmpty();
    }, std::chrono::seconds(10));
    ::close(fd);
    test::waitUntil([&] { return fixture.server->pictureStreamCount() == 0; }, std::chrono::seconds(10));
    return jpeg;
}

void BM_FFmpegMJPEG1080pTo720p(benchmark::State& bench)
{
    StageFixture fixture;
    std::vector<QImage> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(stageTestFrame(i));
    std::int64_t clock = 0;
    const auto offer = [&](const QImage& frame) {
        clock += 2'000'000'000;
        fixture.server->previewFrame(frame, std::chrono::nanoseconds(clock));
    };
    // The server's own JPEG of a frame: its tables set FFmpeg's.
    const QByteArray ours = streamedJPEG(fixture, [&] { offer(frames[0]); });
    const auto tables = jpegQuantTables(ours);
    if (ours.isEmpty() || !tables.count(0) || !tables.count(1)) {
        bench.SkipWithError("the server streamed no 720p JPEG with two quantisation tables");
        return;
    }
    FFmpegStageJPEG theirs(tables.at(0), tables.at(1));
    const QByteArray theirJPEG = theirs.ready() ? theirs.encode(frames[0]) : QByteArray();
    const auto theirTables = jpegQuantTables(theirJPEG);
    if (theirJPEG.isEmpty() || QImage::fromData(theirJPEG, "JPEG").height() != 720) {
        bench.SkipWithError("FFmpeg's scaler and mjpeg encoder made no 720p JPEG");
        return;
    }
    int acDifference = 0;
    for (const auto& [number, table] : tables) {
        const auto other = theirTables.find(number);
        for (std::size_t i = 1; i < 64; ++i)
            acDifference = std::max(acDifference, other == theirTables.end() ? 255 : std::abs(table[i] - other->second[i]));
    }
    // The pictures: each against the frame averaged over each element's
    // area, and against each other.
    const QImage oursPicture = QImage::fromData(ours, "JPEG");
    const QImage theirPicture = QImage::fromData(theirJPEG, "JPEG");
    const std::vector<double> reference = areaAveraged(frames[0], 1280, 720);
    bench.counters["ours_psnr_db"] = psnr(oursPicture, reference);
    bench.counters["ffmpeg_psnr_db"] = psnr(theirPicture, reference);
    bench.counters["between_psnr_db"] = psnrBetween(oursPicture, theirPicture);
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    bench.counters["load_before"] = load[0];

    double oursWall = 0;
    double oursCpu = 0;
    double theirWall = 0;
    double theirCpu = 0;
    int frameCount = 0;
    for (auto _ : bench) {
        const QImage& frame = frames[std::size_t(frameCount % 8)];
        // Who goes first alternates.
        for (const bool oursTurn : {frameCount % 2 == 0, frameCount % 2 != 0}) {
            const double cpuBefore = processSeconds();
            QElapsedTimer timer;
            timer.start();
            if (oursTurn)
                offer(frame);
            else
                benchmark::DoNotOptimize(theirs.encode(frame));
            const double wall = double(timer.nsecsElapsed()) / 1e9;
            const double cpu = processSeconds() - cpuBefore;
            (oursTurn ? oursWall : theirWall) += wall;
            (oursTurn ? oursCpu : theirCpu) += cpu;
        }
        ++frameCount;
        // The server's pictures go to the main thread, which no screen reads here.
        QCoreApplication::processEvents();
    }
    ::getloadavg(load, 3);
    const double n = std::max(frameCount, 1);
    bench.counters["ours_ms_per_frame"] = oursWall / n * 1e3;
    bench.counters["ours_cpu_ms_per_frame"] = oursCpu / n * 1e3;
    bench.counters["ffmpeg_ms_per_frame"] = theirWall / n * 1e3;
    bench.counters["ffmpeg_cpu_ms_per_frame"] = theirCpu / n * 1e3;
    bench.counters["ratio_wall"] = theirWall > 0 ? oursWall / theirWall : 0;
    bench.counters["ratio_cpu"] = theirCpu > 0 ? oursCpu / theirCpu : 0;
    bench.counters["ours_jpeg_kB"] = double(ours.size()) / 1e3;
    bench.counters["ffmpeg_jpeg_kB"] = double(theirJPEG.size()) / 1e3;
    bench.counters["quant_ac_max_diff"] = acDifference;
    bench.counters["load_after"] = load[0];
}

}  // namespace

BENCHMARK(BM_StageEncode1080pTo720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFmpegMJPEG1080pTo720p)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageAudioRelayLatency)->Arg(1)->Arg(8)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StagePictureToReaders)->Arg(1)->Arg(8)->Arg(32)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// HOME and the XDG folders in a private folder, as in the test programs.
[[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({.isolatedHome = true});
