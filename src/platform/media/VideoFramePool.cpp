#include "platform/media/VideoFramePool.h"
#include "platform/media/VideoFramePixelFormat.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace corvallet {

namespace {

constexpr int kPoolAlignment = 64;

std::atomic<std::int64_t> g_buffersOut{0};
std::atomic<std::int64_t> g_bytesOut{0};

}  // namespace

// The buffers of one size. Owned jointly by the pool (until it moves on to
// another size or goes) and by the buffers out in frames: whichever lets go
// last deletes it.
struct VideoFramePool::Store {
    std::mutex lock;
    std::vector<std::uint8_t*> idle;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
    int size = 0;
    int keepIdle = 0;
    int outstanding = 0;
    bool poolGone = false;

    ~Store()
    {
        for (std::uint8_t* data : idle)
            av_free(data);
    }

    static void giveBack(void* opaque, std::uint8_t* data)
    {
        auto* store = static_cast<Store*>(opaque);
        bool last = false;
        {
            std::lock_guard guard(store->lock);
            --store->outstanding;
            g_buffersOut.fetch_sub(1, std::memory_order_relaxed);
            g_bytesOut.fetch_sub(store->size, std::memory_order_relaxed);
            if (!store->poolGone && int(store->idle.size()) < store->keepIdle) {
                store->idle.push_back(data);
                data = nullptr;
            }
            last = store->poolGone && store->outstanding == 0;
        }
        av_free(data);
        if (last)
            delete store;
    }

    AVBufferRef* get()
    {
        std::uint8_t* data = nullptr;
        {
            std::lock_guard guard(lock);
            if (!idle.empty()) {
                data = idle.back();
                idle.pop_back();
            }
            ++outstanding;
            g_buffersOut.fetch_add(1, std::memory_order_relaxed);
            g_bytesOut.fetch_add(size, std::memory_order_relaxed);
        }
        if (!data)
            data = static_cast<std::uint8_t*>(av_malloc(size_t(size)));
        AVBufferRef* buffer = data ? av_buffer_create(data, size_t(size), &Store::giveBack, this, 0) : nullptr;
        if (!buffer) {
            av_free(data);
            std::lock_guard guard(lock);
            --outstanding;
            g_buffersOut.fetch_sub(1, std::memory_order_relaxed);
            g_bytesOut.fetch_sub(size, std::memory_order_relaxed);
        }
        return buffer;
    }

    // The pool lets go: idle buffers go at once, the store with the last
    // buffer out.
    static void release(Store* store)
    {
        if (!store)
            return;
        std::vector<std::uint8_t*> idle;
        bool last = false;
        {
            std::lock_guard guard(store->lock);
            store->poolGone = true;
            idle.swap(store->idle);
            last = store->outstanding == 0;
        }
        for (std::uint8_t* data : idle)
            av_free(data);
        if (last)
            delete store;
    }
};

VideoFramePool::VideoFramePool(int keepIdle)
    : m_keepIdle(std::max(0, keepIdle))
{
}

VideoFramePool::~VideoFramePool()
{
    Store::release(m_store);
}

VideoFrame VideoFramePool::take(VideoFrame::PixelFormat format, int width, int height)
{
    const AVPixelFormat avFormat = avPixelFormat(format);
    if (avFormat == AV_PIX_FMT_NONE || width <= 0 || height <= 0)
        return {};
    const int size = av_image_get_buffer_size(avFormat, width, height, kPoolAlignment);
    if (size <= 0)
        return {};

    AVBufferRef* buffer = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (!m_store || m_store->format != avFormat || m_store->width != width || m_store->height != height) {
            Store::release(std::exchange(m_store, nullptr));
            auto* store = new Store;
            store->format = avFormat;
            store->width = width;
            store->height = height;
            store->size = size;
            store->keepIdle = m_keepIdle;
            m_store = store;
        }
        buffer = m_store->get();
    }
    if (!buffer)
        return {};

    AVFrame* frame = av_frame_alloc();
    if (!frame) {
        av_buffer_unref(&buffer);
        return {};
    }
    frame->format = avFormat;
    frame->width = width;
    frame->height = height;
    frame->buf[0] = buffer;
    VideoFrame out;
    if (av_image_fill_arrays(frame->data, frame->linesize, buffer->data, avFormat, width, height, kPoolAlignment) >= 0)
        out = VideoFrame::fromAVFrame(frame);
    av_frame_free(&frame);
    return out;
}

void VideoFramePool::releaseIdle()
{
    std::vector<std::uint8_t*> idle;
    {
        std::lock_guard lock(m_lock);
        if (!m_store)
            return;
        std::lock_guard guard(m_store->lock);
        idle.swap(m_store->idle);
    }
    for (std::uint8_t* data : idle)
        av_free(data);
}

void VideoFramePool::endStream()
{
    Store* ended = nullptr;
    {
        std::lock_guard lock(m_lock);
        ended = std::exchange(m_store, nullptr);
    }
    Store::release(ended);
}

int VideoFramePool::idleCount()
{
    std::lock_guard lock(m_lock);
    if (!m_store)
        return 0;
    std::lock_guard guard(m_store->lock);
    return int(m_store->idle.size());
}

int VideoFramePool::outstandingCount()
{
    std::lock_guard lock(m_lock);
    if (!m_store)
        return 0;
    std::lock_guard guard(m_store->lock);
    return m_store->outstanding;
}

struct VideoFramePool::Share::Count {
    const char* name = "";
    int maxPictures = 0;
    std::int64_t maxBytes = 0;
    // A place and its bytes are taken and given back together, under
    // `taking`; read without it.
    std::mutex taking;
    std::atomic<int> held{0};
    std::atomic<std::int64_t> bytes{0};
    std::atomic<std::int64_t> refused{0};
};

namespace {

// The counts of the consumers' shares, while they live.
struct ShareList {
    std::mutex lock;
    std::vector<std::weak_ptr<VideoFramePool::Share::Count>> counts;
};

ShareList& shareList()
{
    // Never destroyed: a picture may be let go after the statics go.
    static auto* list = new ShareList();
    return *list;
}

// A place taken in a share: given back with the last copy of the picture
// that holds it. Made before the place is taken, so that a failed
// allocation takes none; it gives back only what was taken into it.
struct SharePlace {
    std::shared_ptr<VideoFramePool::Share::Count> count;
    std::int64_t bytes = 0;
    ~SharePlace()
    {
        if (!count)
            return;
        // In one step, as they were taken.
        std::lock_guard guard(count->taking);
        count->bytes.fetch_sub(bytes, std::memory_order_relaxed);
        count->held.fetch_sub(1, std::memory_order_acq_rel);
    }
};

}  // namespace

VideoFramePool::Share::Share(const char* name, int maxPictures, std::int64_t maxBytes)
    : m_count(std::make_shared<Count>())
{
    m_count->name = name;
    m_count->maxPictures = std::max(1, maxPictures);
    m_count->maxBytes = std::max<std::int64_t>(0, maxBytes);
    ShareList& list = shareList();
    std::lock_guard guard(list.lock);
    std::erase_if(list.counts, [](const std::weak_ptr<Count>& count) { return count.expired(); });
    list.counts.push_back(m_count);
}

VideoFramePool::Share::~Share() = default;

VideoFrame VideoFramePool::Share::take(const VideoFrame& frame)
{
    if (frame.isNull())
        return {};
    // The record of the place first: no memory for it, and nothing is taken.
    std::shared_ptr<SharePlace> place;
    try {
        place = std::make_shared<SharePlace>();
    } catch (const std::bad_alloc&) {
        m_count->refused.fetch_add(1, std::memory_order_relaxed);
        return {};
    }
    // The place and its bytes are taken before the picture is handed over,
    // together in one step: parallel hand-overs never hold more than the
    // share, nor is a place seen taken by one the bytes then refuse. A
    // picture that would hold more bytes than the share is refused (unless
    // it would be the only picture).
    const std::int64_t bytes = frame.byteCount();
    {
        std::lock_guard guard(m_count->taking);
        const int held = m_count->held.load(std::memory_order_acquire);
        const std::int64_t before = m_count->bytes.load(std::memory_order_acquire);
        if (held >= m_count->maxPictures || (m_count->maxBytes > 0 && held > 0 && before + bytes > m_count->maxBytes)) {
            m_count->refused.fetch_add(1, std::memory_order_relaxed);
            return {};
        }
        m_count->bytes.fetch_add(bytes, std::memory_order_acq_rel);
        m_count->held.fetch_add(1, std::memory_order_acq_rel);
    }
    // From here the record holds the place and its bytes, given back when
    // it goes.
    place->bytes = bytes;
    place->count = m_count;
    VideoFrame claimed;
    try {
        claimed = frame.claimedBy(std::move(place));
    } catch (const std::bad_alloc&) {
        // The place went back with the claim that could not be made.
    }
    // A claim that could not be made (no memory for its record) gave its
    // place back as it went: the consumer misses this picture, counted as
    // one the share refused.
    if (claimed.isNull())
        m_count->refused.fetch_add(1, std::memory_order_relaxed);
    return claimed;
}

const char* VideoFramePool::Share::name() const
{
    return m_count->name;
}

int VideoFramePool::Share::held() const
{
    return m_count->held.load(std::memory_order_acquire);
}

int VideoFramePool::Share::maxPictures() const
{
    return m_count->maxPictures;
}

std::int64_t VideoFramePool::Share::refused() const
{
    return m_count->refused.load(std::memory_order_relaxed);
}

std::vector<VideoFramePool::Share::Counted> VideoFramePool::Share::inProcess()
{
    std::vector<Counted> counted;
    ShareList& list = shareList();
    std::lock_guard guard(list.lock);
    for (const std::weak_ptr<Count>& weak : list.counts)
        if (const std::shared_ptr<Count> count = weak.lock())
            counted.push_back({count->name, count->held.load(), count->maxPictures, count->bytes.load(),
                               count->maxBytes, count->refused.load()});
    return counted;
}

std::int64_t VideoFramePool::buffersOutInProcess()
{
    return g_buffersOut.load(std::memory_order_relaxed);
}

std::int64_t VideoFramePool::bytesOutInProcess()
{
    return g_bytesOut.load(std::memory_order_relaxed);
}

}  // namespace corvallet
