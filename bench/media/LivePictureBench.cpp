// The live view's picture conversion: a 1080p BGRA camera picture (FFmpeg's
// testsrc2) scaled down by averaging to the view's height, per picture:
// - BM_LiveStream: the live view's converter on a steady stream, the newest
//   image held while the next is made (as the view holds it): a camera's
//   BGRA averaged by the converter itself, no libswscale;
// - BM_OnePicture: StillImageEncoder::toImage, a scaler and memory of its own
//   per picture;
// - BM_PaddedCopy: the conversion as the view made it before the stream
//   converter (libswscale, a scaler per picture, a padded image, then a copy
//   of it): the reference picture;
// - BM_FFmpegSwscale: libswscale alone at the same settings, one context and
//   one output buffer for the whole run;
// - BM_FFmpegSwscaleFullChroma: the same with colour read and written at
//   full width (SWS_FULL_CHR_H_INP | SWS_FULL_CHR_H_INT), what the converter
//   asked libswscale for before it averaged BGRA itself.
// Heights: 540 (exactly half), 691 (a window), 720. Reported: processor time
// per picture (the process' heap set up as the application's, so a
// picture's memory is mapped on its own), and each image's PSNR against the
// padded-copy conversion's (psnr_db, 99: the same pixels), with the load
// after the run.

#include "foundation/HeapPolicy.h"
#include "platform/media/GeneratedPictureGraph.h"
#include "platform/media/StillImageEncoder.h"
#include "platform/media/VideoFrame.h"

#include <QImage>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace corvallet;

namespace {

constexpr StillImageEncoder::Downscale kAveraged = StillImageEncoder::Downscale::averaged;

const VideoFrame& cameraPicture()
{
    static const VideoFrame picture = [] {
        auto graph = GeneratedPictureGraph::open(QStringLiteral("testsrc2=size=1920x1080:rate=30,format=bgra"));
        if (!graph) {
            std::fprintf(stderr, "no test picture: %s\n", qPrintable(graph.error().message));
            std::exit(1);
        }
        AVFrame* frame = av_frame_alloc();
        // A picture well into the pattern's motion.
        for (int i = 0; i < 10; ++i) {
            av_frame_unref(frame);
            if ((*graph)->read(frame) < 0) {
                std::fprintf(stderr, "the test picture could not be read\n");
                std::exit(1);
            }
        }
        VideoFrame made = VideoFrame::fromAVFrame(frame);
        av_frame_free(&frame);
        return made;
    }();
    return picture;
}

int widthFor(int height)
{
    return std::max(1, int(std::lround(1920.0 * height / 1080)));
}

// The scaler as the live view set it up before it averaged BGRA itself:
// averaged; a YUV source read as BT.709 limited range, an RGB one's colours
// kept as they are.
SwsContext* makeScaler(const AVFrame* source, int width, int height, int flags = SWS_AREA)
{
    SwsContext* scaler = sws_getContext(source->width, source->height, AVPixelFormat(source->format), width, height,
                                        AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    int* inTable = nullptr;
    int* outTable = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(AVPixelFormat(source->format));
    const bool rgb = described && (described->flags & AV_PIX_FMT_FLAG_RGB);
    if (scaler && !rgb
        && sws_getColorspaceDetails(scaler, &inTable, &srcRange, &outTable, &dstRange, &brightness, &contrast,
                                    &saturation)
               >= 0)
        sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_ITU709), 0, outTable, 1, brightness, contrast,
                                 saturation);
    return scaler;
}

QImage paddedCopy(const VideoFrame& frame, int height)
{
    const AVFrame* source = frame.avFrame();
    const int width = widthFor(height);
    SwsContext* scaler = makeScaler(source, width, height);
    const int spareRows = 2 + 256 / std::max(1, width * 4);
    QImage padded(width, height + spareRows, QImage::Format_RGB32);
    uint8_t* planes[4] = {padded.bits(), nullptr, nullptr, nullptr};
    int lines[4] = {int(padded.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, source->data, source->linesize, 0, source->height, planes, lines);
    sws_freeContext(scaler);
    return padded.copy(0, 0, width, height);
}

double psnr(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 0;
    double squares = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = 0; x < a.width() * 4; ++x)
            if (x % 4 != 3)
                squares += double(p[x] - q[x]) * double(p[x] - q[x]);
    }
    const double mean = squares / (double(a.width()) * a.height() * 3);
    return mean == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mean);
}

void report(benchmark::State& state, const QImage& image)
{
    double load[1] = {0};
    ::getloadavg(load, 1);
    state.counters["load"] = load[0];
    state.counters["psnr_db"] = psnr(image, paddedCopy(cameraPicture(), int(state.range(0))));
}

void BM_LiveStream(benchmark::State& state)
{
    const VideoFrame& frame = cameraPicture();
    StillImageConverter converter(2);
    QImage shown;
    for (auto _ : state) {
        QImage image = converter.convert(frame, int(state.range(0)), kAveraged);
        benchmark::DoNotOptimize(image.constBits());
        shown = image;
    }
    report(state, shown);
}

void BM_OnePicture(benchmark::State& state)
{
    const VideoFrame& frame = cameraPicture();
    QImage shown;
    for (auto _ : state) {
        QImage image = StillImageEncoder::toImage(frame, int(state.range(0)), kAveraged);
        benchmark::DoNotOptimize(image.constBits());
        shown = image;
    }
    report(state, shown);
}

void BM_PaddedCopy(benchmark::State& state)
{
    const VideoFrame& frame = cameraPicture();
    QImage shown;
    for (auto _ : state) {
        QImage image = paddedCopy(frame, int(state.range(0)));
        benchmark::DoNotOptimize(image.constBits());
        shown = image;
    }
    report(state, shown);
}

void swscaleAlone(benchmark::State& state, int flags)
{
    const AVFrame* source = cameraPicture().avFrame();
    const int height = int(state.range(0));
    const int width = widthFor(height);
    SwsContext* scaler = makeScaler(source, width, height, flags);
    std::vector<uint8_t> out(std::size_t(width) * 4 * (height + 4));
    uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
    int lines[4] = {width * 4, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(scaler, source->data, source->linesize, 0, source->height, planes, lines);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(scaler);
    report(state, QImage(out.data(), width, height, width * 4, QImage::Format_RGB32).copy());
}

void BM_FFmpegSwscale(benchmark::State& state)
{
    swscaleAlone(state, SWS_AREA);
}

void BM_FFmpegSwscaleFullChroma(benchmark::State& state)
{
    swscaleAlone(state, SWS_AREA | SWS_FULL_CHR_H_INP | SWS_FULL_CHR_H_INT);
}

}  // namespace

BENCHMARK(BM_LiveStream)->Arg(540)->Arg(691)->Arg(720)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_OnePicture)->Arg(540)->Arg(691)->Arg(720)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PaddedCopy)->Arg(540)->Arg(691)->Arg(720)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_FFmpegSwscale)->Arg(540)->Arg(691)->Arg(720)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_FFmpegSwscaleFullChroma)->Arg(540)->Arg(691)->Arg(720)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

int main(int argc, char** argv)
{
    HeapPolicy::applyAtStart();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
