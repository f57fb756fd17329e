/*
 * Looks up libavfilter's functions at run time, builds a filter graph from a text description with
 * a picture sink at its end, and hands out the pictures that reach the sink. The function table is
 * filled once and shared by the graphs; if that fails, the reason is kept and each open() returns
 * it. open() has to create the sink before parsing, so the description has something to connect
 * to, and configure last, since reading needs a configured graph. An early return frees the partly
 * built graph through its owner.
 */
#include "platform/media/GeneratedPictureGraph.h"

#include "platform/media/FFmpegErrorText.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/version_major.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <dlfcn.h>

namespace corvallet {

namespace {

const QString kGraphDomain = QStringLiteral("GeneratedPictureGraph");

// What is used of libavfilter, looked up once.
struct FilterFunctions {
    // decltype takes the types from FFmpeg's headers without using the functions, so the linker
    // needs no libavfilter.
    decltype(&avfilter_graph_alloc) graphAlloc = nullptr;
    decltype(&avfilter_graph_free) graphFree = nullptr;
    decltype(&avfilter_get_by_name) filterByName = nullptr;
    decltype(&avfilter_graph_create_filter) createFilter = nullptr;
    decltype(&avfilter_inout_alloc) inOutAlloc = nullptr;
    decltype(&avfilter_inout_free) inOutFree = nullptr;
    decltype(&avfilter_graph_parse_ptr) parse = nullptr;
    decltype(&avfilter_graph_config) config = nullptr;
    decltype(&av_buffersink_get_frame) sinkFrame = nullptr;
    decltype(&av_buffersink_get_time_base) sinkTimeBase = nullptr;
    decltype(&av_buffersink_get_frame_rate) sinkFrameRate = nullptr;
    // Empty only when all the pointers above are set, so it must be checked before any of them is
    // called.
    QString failure;
};

template <typename Function>
bool lookUp(void* library, const char* name, Function& into)
{
    into = reinterpret_cast<Function>(dlsym(library, name));
    return into != nullptr;
}

// The static is initialised once even when several threads arrive together. A failure is kept as
// well: the library is not tried again.
const FilterFunctions& filterFunctions()
{
    static const FilterFunctions loaded = [] {
        FilterFunctions f;
        // The major version of the headers names the file, 10 giving libavfilter.so.10. Another
        // major version could lay out AVFilterGraph differently, and open() writes to its fields
        // directly.
        const QByteArray name = "libavfilter.so." + QByteArray::number(LIBAVFILTER_VERSION_MAJOR);
        // RTLD_NOW makes unresolved symbols fail here and not in the middle of a later call. The
        // handle is never closed, so the looked-up pointers stay valid.
        void* library = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            f.failure = QStringLiteral("FFmpeg's filter library could not be loaded: %1").arg(QString::fromLocal8Bit(dlerror()));
            return f;
        }
        const bool found = lookUp(library, "avfilter_graph_alloc", f.graphAlloc)
            && lookUp(library, "avfilter_graph_free", f.graphFree)
            && lookUp(library, "avfilter_get_by_name", f.filterByName)
            && lookUp(library, "avfilter_graph_create_filter", f.createFilter)
            && lookUp(library, "avfilter_inout_alloc", f.inOutAlloc)
            && lookUp(library, "avfilter_inout_free", f.inOutFree)
            && lookUp(library, "avfilter_graph_parse_ptr", f.parse)
            && lookUp(library, "avfilter_graph_config", f.config)
            && lookUp(library, "av_buffersink_get_frame", f.sinkFrame)
            && lookUp(library, "av_buffersink_get_time_base", f.sinkTimeBase)
            && lookUp(library, "av_buffersink_get_frame_rate", f.sinkFrameRate);
        if (!found)
            f.failure = QStringLiteral("FFmpeg's filter library %1 lacks a function the test pattern needs").arg(QString::fromLatin1(name));
        return f;
    }();
    return loaded;
}

}  // namespace

struct GeneratedPictureGraph::Graph {
    const FilterFunctions& f;
    AVFilterGraph* graph = nullptr;
    // Belongs to `graph` and is freed with it.
    AVFilterContext* sink = nullptr;

    explicit Graph(const FilterFunctions& functions) : f(functions) {}
    ~Graph()
    {
        if (graph)
            f.graphFree(&graph);
    }
};

GeneratedPictureGraph::GeneratedPictureGraph(std::unique_ptr<Graph> graph) : m_graph(std::move(graph)) {}

// Defined here, where Graph is a complete type; the unique_ptr could not delete it from the
// header.
GeneratedPictureGraph::~GeneratedPictureGraph() = default;

Expected<std::unique_ptr<GeneratedPictureGraph>> GeneratedPictureGraph::open(const QString& description)
{
    const FilterFunctions& f = filterFunctions();
    if (!f.failure.isEmpty())
        return makeError(kGraphDomain, 1, f.failure);
    auto made = std::make_unique<Graph>(f);
    made->graph = f.graphAlloc();
    if (!made->graph)
        return makeError(kGraphDomain, 2, QStringLiteral("Out of memory"));
    // The graph's filters run on the reader's thread: a generated picture
    // needs no slice threads, and they would start at the reader's priority.
    made->graph->nb_threads = 1;
    const AVFilter* sinkFilter = f.filterByName("buffersink");
    // A missing sink filter is turned into a status, so the one check below covers both failures.
    int status = sinkFilter ? f.createFilter(&made->sink, sinkFilter, "out", nullptr, nullptr, made->graph) : AVERROR_FILTER_NOT_FOUND;
    if (status < 0)
        return makeError(kGraphDomain, status, QStringLiteral("No picture sink: %1").arg(ffmpegErrorText(status)));

    // The description's one open output feeds the sink (FFmpeg names the
    // lists from the graph's side: the sink's pad is an input left open).
    AVFilterInOut* sinkEnd = f.inOutAlloc();
    if (!sinkEnd)
        return makeError(kGraphDomain, 2, QStringLiteral("Out of memory"));
    // The name must come from FFmpeg's allocator, because avfilter_inout_free frees it. "out" is
    // also the label the parser assumes for a last output left unlabelled.
    sinkEnd->name = av_strdup("out");
    sinkEnd->filter_ctx = made->sink;
    sinkEnd->pad_idx = 0;
    sinkEnd->next = nullptr;
    AVFilterInOut* sourceEnds = nullptr;
    const QByteArray text = description.toUtf8();
    // Parsing may use up or replace entries of both lists, so what remains is freed before the
    // status is looked at, on success and failure alike.
    status = f.parse(made->graph, text.constData(), &sinkEnd, &sourceEnds, nullptr);
    f.inOutFree(&sinkEnd);
    f.inOutFree(&sourceEnds);
    if (status < 0)
        return makeError(kGraphDomain, status, QStringLiteral("\u201C%1\u201D is not a picture this computer can make: %2")
                                                   .arg(description, ffmpegErrorText(status)));
    // Checks that every pad is connected and settles formats and time bases, so a description that
    // parses can still fail here.
    status = f.config(made->graph, nullptr);
    if (status < 0)
        return makeError(kGraphDomain, status, QStringLiteral("\u201C%1\u201D could not be set up: %2").arg(description, ffmpegErrorText(status)));
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<GeneratedPictureGraph>(new GeneratedPictureGraph(std::move(made)));
}

// A picture read this way holds a reference to its buffer; the caller must unreference the frame
// before reusing it, or the buffer cannot return to the pool.
int GeneratedPictureGraph::read(AVFrame* frame)
{
    return m_graph->f.sinkFrame(m_graph->sink, frame);
}

AVRational GeneratedPictureGraph::timeBase() const
{
    return m_graph->f.sinkTimeBase(m_graph->sink);
}

AVRational GeneratedPictureGraph::frameRate() const
{
    return m_graph->f.sinkFrameRate(m_graph->sink);
}

}  // namespace corvallet
