// A FAKE of the NDI runtime library, built by the tests as libndi.so. It is
// not NDI: it exports the runtime's public function names, written from the
// published interface, over a scripted source list and scripted capture
// results with generated pictures, and it records what its caller did (above
// all: whether a receiver was destroyed while a capture on it was running).
// Builds with FAKE_NDI_WITHOUT_RECEIVE leave out NDIlib_recv_create_v3 and
// NDIlib_recv_capture_v3; FAKE_NDI_WITHOUT_OPTIONAL leaves out
// NDIlib_recv_set_tally and NDIlib_find_wait_for_sources;
// FAKE_NDI_WITHOUT_SEND leaves out the four sending functions.

#include "platform/ndi/NDIRecords.h"
#include "support/fakendi/FakeNDIControl.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Plays the library side of a conversation whose script a test writes through the fake_ndi_*
// functions, with both sides meeting in one state behind one mutex. Receiving takes steps from a
// queue kept per source name, one step a capture; sending copies what it is handed so that it can
// be read back. Handles count the calls running on them, which is how a destroy notices that it
// came too early. A blocked capture or send waits with the mutex released, until a release or a
// reset moves a generation counter on.
#define FAKE_NDI_EXPORT extern "C" __attribute__((visibility("default")))

using namespace corvallet::ndi;

namespace {

// One scripted answer to a capture. The kind decides which other field is read: picture for a
// video, frameType for a result, neither for a block. A default Step is a result of frameTypeNone,
// which is what a capture uses when its queue is empty.
struct Step {
    enum Kind { video, result, block } kind = result;
    FakeNDIVideo picture;
    std::int32_t frameType = frameTypeNone;
};

// The source name is the key into State::script, so two receivers on the same source take steps
// from the same queue. inCapture changes only under the state's mutex.
struct Receiver {
    std::string source;
    int inCapture = 0;
};

struct Sender {
    int inSend = 0;
};

struct State {
    std::mutex mutex;
    bool sendCreateResult = true;
    bool blockNextSend = false;
    std::vector<std::uint8_t> lastVideo;
    std::vector<std::uint8_t> lastAudio;
    FakeNDISendStats sendStats{};
    std::condition_variable released;
    // A counter and not a flag: each waiter notes the value before it waits and goes on once it
    // differs. One release so frees everything waiting at that moment and leaves nothing behind to
    // be cleared.
    std::uint64_t releaseGeneration = 0;
    bool initializeResult = true;
    bool nullList = false;
    std::vector<std::string> names;
    std::vector<bool> nullName;
    // The array the source poll hands out. Its entries point into the strings of names, so it
    // holds only until the next poll or the next change of the names.
    std::vector<NDIlib_source_t> records;
    std::map<std::string, std::deque<Step>> script;
    FakeNDIStats stats{};
};

State& state()
{
    // Allocated once and not deleted, so the mutex and the condition stay usable for threads that
    // still call in while the process exits.
    static State* s = new State;
    return *s;
}

#ifndef FAKE_NDI_WITHOUT_RECEIVE
void fillPicture(std::uint8_t* data, const FakeNDIVideo& v, int stride, int rows)
{
    // Bytes past the pixels of a row keep this fill, so a reader that takes padding for picture
    // gets values that show it.
    std::memset(data, 0xEE, std::size_t(stride) * rows);
    if (v.fourCC == kFourCCUYVY || v.fourCC == kFourCCNV12) {
        // For NV12 the rows include those of the second plane, and they get the marker as well.
        // The width is held to the stride, so a short stride does not write into the next row.
        for (int y = 0; y < rows; ++y)
            std::memset(data + std::size_t(y) * stride, v.marker, std::size_t(std::min(stride, v.xres * 2)));
        return;
    }
    // Any other format is written as four bytes a pixel, so the stride must hold xres * 4 bytes.
    // Green and red carry the row and the column modulo 256: the pixel at x = 300, y = 10 has red
    // 44 and green 10.
    for (int y = 0; y < v.yres; ++y) {
        std::uint8_t* row = data + std::size_t(y) * stride;
        for (int x = 0; x < v.xres; ++x) {
            row[x * 4 + 0] = v.marker;
            row[x * 4 + 1] = std::uint8_t(y);
            row[x * 4 + 2] = std::uint8_t(x);
            row[x * 4 + 3] = 255;
        }
    }
}
#endif

}  // namespace

// ---- the runtime's public names ---------------------------------------------

FAKE_NDI_EXPORT bool NDIlib_initialize()
{
    std::lock_guard lock(state().mutex);
    ++state().stats.initializeCalls;
    return state().initializeResult;
}

FAKE_NDI_EXPORT void NDIlib_destroy()
{
    std::lock_guard lock(state().mutex);
    ++state().stats.destroyCalls;
}

FAKE_NDI_EXPORT void* NDIlib_find_create_v2(const void*)
{
    std::lock_guard lock(state().mutex);
    ++state().stats.findCreates;
    // Only the address matters, as a handle that is not null. Finders share it, and destroying one
    // frees nothing.
    static int finder;
    return &finder;
}

FAKE_NDI_EXPORT void NDIlib_find_destroy(void*)
{
    std::lock_guard lock(state().mutex);
    ++state().stats.findDestroys;
}

#ifndef FAKE_NDI_WITHOUT_OPTIONAL
FAKE_NDI_EXPORT bool NDIlib_find_wait_for_sources(void*, std::uint32_t)
{
    // Answers at once whatever the timeout, so no time passes here.
    return true;
}
#endif

FAKE_NDI_EXPORT const NDIlib_source_t* NDIlib_find_get_current_sources(void*, std::uint32_t* count)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    ++s.stats.sourcePolls;
    // Rebuilt at each poll, which ends the life of the array returned by the poll before.
    s.records.clear();
    for (std::size_t i = 0; i < s.names.size(); ++i)
        s.records.push_back({s.nullName[i] ? nullptr : s.names[i].c_str(), nullptr});
    *count = std::uint32_t(s.records.size());
    // The count is already written, so three scripted names with nullList give a count of 3 and a
    // null array.
    if (s.nullList)
        return nullptr;
    return s.records.empty() ? nullptr : s.records.data();
}

#ifndef FAKE_NDI_WITHOUT_RECEIVE
FAKE_NDI_EXPORT void* NDIlib_recv_create_v3(const NDIlib_recv_create_v3_t* settings)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    const char* name = settings ? settings->source_to_connect_to.p_ndi_name : nullptr;
    // Recorded before the name is judged, so a refused create shows up here too. Names longer than
    // 255 bytes are cut.
    std::snprintf(s.stats.lastCreateName, sizeof s.stats.lastCreateName, "%s", name ? name : "");
    // -1 stands for a call without settings.
    s.stats.lastBandwidth = settings ? settings->bandwidth : -1;
    s.stats.lastColorFormat = settings ? settings->color_format : -1;
    s.stats.lastAllowFields = settings && settings->allow_video_fields;
    // A name starting with "refuse" cannot be connected to.
    if (!name || std::strncmp(name, "refuse", 6) == 0)
        return nullptr;
    ++s.stats.receiversCreated;
    return new Receiver{name, 0};
}

FAKE_NDI_EXPORT std::int32_t NDIlib_recv_capture_v3(void* handle, NDIlib_video_frame_v2_t* video,
                                                    NDIlib_audio_frame_v3_t*, void*, std::uint32_t timeoutMs)
{
    State& s = state();
    auto* receiver = static_cast<Receiver*>(handle);
    // A unique_lock, because a block and an empty result both let go of the mutex midway.
    std::unique_lock lock(s.mutex);
    ++s.stats.captures;
    ++s.stats.capturesInFlight;
    ++receiver->inCapture;
    // A source with no script gets an empty queue here and so delivers nothing.
    std::deque<Step>& queue = s.script[receiver->source];
    Step step;
    if (!queue.empty()) {
        // Copied and popped before any wait: once the mutex is released, a reset may clear the
        // script that this queue belongs to.
        step = queue.front();
        queue.pop_front();
    }
    std::int32_t type = frameTypeNone;
    switch (step.kind) {
    case Step::block: {
        ++s.stats.blockedNow;
        // Read under the mutex, so a release cannot slip in between this and the wait. Two block
        // steps in a row need two releases, as the second notes the newer value. After the release
        // the capture returns frameTypeNone.
        const std::uint64_t generation = s.releaseGeneration;
        s.released.wait(lock, [&] { return s.releaseGeneration != generation; });
        --s.stats.blockedNow;
        break;
    }
    case Step::result:
        type = step.frameType;
        if (type == frameTypeNone) {
            // Nothing to deliver: wait a little of the timeout, as the runtime would.
            lock.unlock();
            // Sleeps at most 2 ms: a timeout of 100 gives 2, a timeout of 1 gives 1. The mutex is
            // free meanwhile, so other captures and the control functions are not held up.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(timeoutMs, 2)));
            lock.lock();
        }
        break;
    case Step::video: {
        const FakeNDIVideo& v = step.picture;
        // The row size used when the script gives no stride: 1920 pixels of BGRA make 7680 bytes.
        // NV12 has half as many rows again, 1620 for a height of 1080.
        const int minStride = (v.fourCC == kFourCCUYVY || v.fourCC == kFourCCNV12) ? v.xres * 2 : v.xres * 4;
        const int stride = v.stride > 0 ? v.stride : minStride;
        const int rows = v.fourCC == kFourCCNV12 ? v.yres + v.yres / 2 : v.yres;
        *video = NDIlib_video_frame_v2_t{};
        video->xres = v.xres;
        video->yres = v.yres;
        video->FourCC = v.fourCC;
        video->frame_rate_N = v.rateN;
        video->frame_rate_D = v.rateD;
        video->frame_format_type = v.formatType;
        video->timecode = v.timecode;
        // The scripted value goes out as it is, so a tightly packed picture reports 0 although its
        // buffer has rows of the computed stride.
        video->line_stride_in_bytes = v.stride;
        // Otherwise p_data stays null from the cleared record, and the capture still counts and
        // returns as a video frame.
        if (!v.nullData && v.xres > 0 && v.yres > 0) {
            // Allocated with malloc because NDIlib_recv_free_video_v2 gives it back with free; the
            // two must stay a pair.
            video->p_data = static_cast<std::uint8_t*>(std::malloc(std::size_t(stride) * rows));
            fillPicture(video->p_data, v, stride, rows);
        }
        ++s.stats.videoFramesOut;
        type = frameTypeVideo;
        break;
    }
    }
    --receiver->inCapture;
    --s.stats.capturesInFlight;
    return type;
}
#endif

FAKE_NDI_EXPORT void NDIlib_recv_free_video_v2(void*, const NDIlib_video_frame_v2_t* video)
{
    std::lock_guard lock(state().mutex);
    // Counted even for a frame without data, so the number can be held against videoFramesOut.
    ++state().stats.videoFreed;
    std::free(video ? video->p_data : nullptr);
}

FAKE_NDI_EXPORT void NDIlib_recv_free_audio_v3(void*, const NDIlib_audio_frame_v3_t*)
{
    std::lock_guard lock(state().mutex);
    // Captures here allocate no sound, so there is only the call to count.
    ++state().stats.audioFreed;
}

#ifndef FAKE_NDI_WITHOUT_OPTIONAL
FAKE_NDI_EXPORT bool NDIlib_recv_set_tally(void*, const NDIlib_tally_t* tally)
{
    std::lock_guard lock(state().mutex);
    ++state().stats.tallyCalls;
    state().stats.lastTallyProgram = tally->on_program;
    state().stats.lastTallyPreview = tally->on_preview;
    return true;
}
#endif

FAKE_NDI_EXPORT void NDIlib_recv_destroy(void* handle)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto* receiver = static_cast<Receiver*>(handle);
    // Counts the early destroys as well; destroyedWhileCapturing tells how many of these they
    // were.
    ++s.stats.receiversDestroyed;
    if (receiver->inCapture > 0) {
        // Kept alive (leaked) so the running capture does not crash the test:
        // the counter is what the test looks at.
        ++s.stats.destroyedWhileCapturing;
        return;
    }
    delete receiver;
}

#ifndef FAKE_NDI_WITHOUT_SEND
FAKE_NDI_EXPORT void* NDIlib_send_create(const NDIlib_send_create_t* settings)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    const char* name = settings ? settings->p_ndi_name : nullptr;
    std::snprintf(s.sendStats.lastSenderName, sizeof s.sendStats.lastSenderName, "%s", name ? name : "");
    s.sendStats.lastGroupsNull = !settings || settings->p_groups == nullptr;
    s.sendStats.lastClockVideo = settings && settings->clock_video;
    s.sendStats.lastClockAudio = settings && settings->clock_audio;
    // Unlike a receiver, a sender is created without a name too; only missing settings or the
    // scripted refusal fail.
    if (!settings || !s.sendCreateResult) {
        ++s.sendStats.createsRefused;
        return nullptr;
    }
    ++s.sendStats.sendersCreated;
    return new Sender;
}

FAKE_NDI_EXPORT void NDIlib_send_destroy(void* handle)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto* sender = static_cast<Sender*>(handle);
    ++s.sendStats.sendersDestroyed;
    if (sender->inSend > 0) {
        ++s.sendStats.destroyedWhileSending;
        return;  // leaked, as a running send still uses it
    }
    delete sender;
}

FAKE_NDI_EXPORT void NDIlib_send_send_video_v2(void* handle, const NDIlib_video_frame_v2_t* video)
{
    State& s = state();
    auto* sender = static_cast<Sender*>(handle);
    std::unique_lock lock(s.mutex);
    // Raised before the possible wait, so a destroy during a blocked send finds it and leaves the
    // sender alive.
    ++sender->inSend;
    ++s.sendStats.sendsInFlight;
    if (s.blockNextSend) {
        // Cleared before waiting, so exactly one send blocks for each arming.
        s.blockNextSend = false;
        const std::uint64_t generation = s.releaseGeneration;
        s.released.wait(lock, [&] { return s.releaseGeneration != generation; });
    }
    FakeNDISendStats& st = s.sendStats;
    // The frame is counted and read only after the wait, so a blocked send shows in sendsInFlight
    // but not yet here.
    ++st.videoFramesSent;
    st.xres = video->xres;
    st.yres = video->yres;
    st.fourCC = video->FourCC;
    st.rateN = video->frame_rate_N;
    st.rateD = video->frame_rate_D;
    st.aspect = video->picture_aspect_ratio;
    st.formatType = video->frame_format_type;
    st.videoTimecode = video->timecode;
    st.stride = video->line_stride_in_bytes;
    st.videoMetadataNull = video->p_metadata == nullptr;
    st.videoTimestamp = video->timestamp;
    // Null data or a stride or height that is not positive gives 0 bytes, and the assign then
    // empties the copy of the picture before.
    const std::size_t bytes = video->p_data && video->line_stride_in_bytes > 0 && video->yres > 0
                                  ? std::size_t(video->line_stride_in_bytes) * std::size_t(video->yres)
                                  : 0;
    s.lastVideo.assign(video->p_data, video->p_data + bytes);
    --st.sendsInFlight;
    --sender->inSend;
}

FAKE_NDI_EXPORT void NDIlib_send_send_audio_v2(void* handle, const NDIlib_audio_frame_v2_t* audio)
{
    State& s = state();
    auto* sender = static_cast<Sender*>(handle);
    std::lock_guard lock(s.mutex);
    // The mutex is held for the whole call, so a sound never blocks and does not touch
    // sendsInFlight.
    ++sender->inSend;
    FakeNDISendStats& st = s.sendStats;
    ++st.audioFramesSent;
    st.sampleRate = audio->sample_rate;
    st.channels = audio->no_channels;
    st.samples = audio->no_samples;
    st.audioTimecode = audio->timecode;
    st.channelStride = audio->channel_stride_in_bytes;
    st.audioMetadataNull = audio->p_metadata == nullptr;
    st.audioTimestamp = audio->timestamp;
    // The channels lie one after another: 2 channels with a stride of 6400 bytes make 12800.
    const std::size_t bytes = audio->p_data && audio->no_channels > 0 && audio->channel_stride_in_bytes > 0
                                  ? std::size_t(audio->no_channels) * std::size_t(audio->channel_stride_in_bytes)
                                  : 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(audio->p_data);
    s.lastAudio.assign(data, data + bytes);
    --sender->inSend;
}
#endif

// ---- control --------------------------------------------------------------

FAKE_NDI_EXPORT void fake_ndi_reset()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Frees whatever is blocked from the test before; the waiters go on once this call lets go of
    // the mutex.
    ++s.releaseGeneration;
    s.released.notify_all();
    s.initializeResult = true;
    s.nullList = false;
    s.names.clear();
    s.nullName.clear();
    s.script.clear();
    s.stats = FakeNDIStats{};
    s.sendCreateResult = true;
    s.blockNextSend = false;
    s.lastVideo.clear();
    s.lastAudio.clear();
    s.sendStats = FakeNDISendStats{};
}

FAKE_NDI_EXPORT void fake_ndi_set_initialize_result(bool ok)
{
    std::lock_guard lock(state().mutex);
    state().initializeResult = ok;
}

FAKE_NDI_EXPORT void fake_ndi_set_sources(const char* const* names, int count, bool nullList)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.names.clear();
    s.nullName.clear();
    for (int i = 0; i < count; ++i) {
        // A null entry keeps its place as an empty string with its flag set, so both lists share
        // indexes and a null name stays distinct from an empty one.
        s.names.emplace_back(names[i] ? names[i] : "");
        s.nullName.push_back(names[i] == nullptr);
    }
    s.nullList = nullList;
}

FAKE_NDI_EXPORT void fake_ndi_push_video(const char* source, const FakeNDIVideo* video)
{
    std::lock_guard lock(state().mutex);
    Step step;
    step.kind = Step::video;
    // Copied, so the caller's record need not outlive the call. Steps queue up by exact source
    // name and can be scripted before a receiver exists.
    step.picture = *video;
    state().script[source].push_back(step);
}

FAKE_NDI_EXPORT void fake_ndi_push_result(const char* source, std::int32_t frameType)
{
    std::lock_guard lock(state().mutex);
    Step step;
    step.kind = Step::result;
    // The capture returns this type without filling any frame record, so a scripted video type
    // leaves the caller's record as it was.
    step.frameType = frameType;
    state().script[source].push_back(step);
}

FAKE_NDI_EXPORT void fake_ndi_push_block(const char* source)
{
    std::lock_guard lock(state().mutex);
    Step step;
    step.kind = Step::block;
    state().script[source].push_back(step);
}

FAKE_NDI_EXPORT void fake_ndi_release_blocks()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    // With nothing blocked this has no later effect: a block step still in the queue, or an armed
    // send, waits for the next release.
    ++s.releaseGeneration;
    s.released.notify_all();
}

FAKE_NDI_EXPORT void fake_ndi_stats(FakeNDIStats* out)
{
    std::lock_guard lock(state().mutex);
    *out = state().stats;
}

FAKE_NDI_EXPORT void fake_ndi_send_stats(FakeNDISendStats* out)
{
    std::lock_guard lock(state().mutex);
    *out = state().sendStats;
}

FAKE_NDI_EXPORT void fake_ndi_set_send_create_result(bool ok)
{
    std::lock_guard lock(state().mutex);
    state().sendCreateResult = ok;
}

FAKE_NDI_EXPORT void fake_ndi_block_next_send()
{
    std::lock_guard lock(state().mutex);
    state().blockNextSend = true;
}

namespace {
// The caller must hold the state's mutex, as the bytes belong to the shared state.
int fakeNDICopyOut(const std::vector<std::uint8_t>& bytes, std::uint8_t* out, int capacity)
{
    // A negative capacity becomes 0 before the cast, which would otherwise turn it into a huge
    // size.
    const std::size_t n = std::min(bytes.size(), std::size_t(std::max(capacity, 0)));
    if (out && n > 0)
        std::memcpy(out, bytes.data(), n);
    // The full size, not the amount copied: 7680 bytes with a capacity of 100 copies 100 and
    // returns 7680. A null out so asks for the size alone.
    return int(bytes.size());
}
}  // namespace

FAKE_NDI_EXPORT int fake_ndi_last_video_bytes(std::uint8_t* out, int capacity)
{
    std::lock_guard lock(state().mutex);
    return fakeNDICopyOut(state().lastVideo, out, capacity);
}

FAKE_NDI_EXPORT int fake_ndi_last_audio_bytes(std::uint8_t* out, int capacity)
{
    std::lock_guard lock(state().mutex);
    return fakeNDICopyOut(state().lastAudio, out, capacity);
}
