/*
 * Opens the same shared library that the code under test is pointed at and calls its control
 * functions by symbol name, so a test can script sources and read back what was sent. A test
 * builds FakeNDI first, gives its path() to the manager as a library candidate, then sets sources
 * and pushes frames. The scripted state belongs to the loaded library, not to the FakeNDI object.
 * NDILogLines supplies a log callback and keeps its lines for counting.
 */
#pragma once

// Drives the tests' FAKE NDI runtime (tests/support/fakendi: the runtime's
// public function names over scripted sources, not NDI) from the test side.

#include "platform/ndi/NDIRecords.h"
#include "support/fakendi/FakeNDIControl.h"
#include "video/NDIManager.h"

#include <QStringList>

#include <dlfcn.h>
#include <algorithm>
#include <mutex>
#include <vector>

namespace corvallet::test {

// The variant picks a directory, since the file name is the same for each: "complete" gives
// CORVALLET_FAKE_NDI_DIR/complete/libndi.so.6. The macro has to be a string literal, as it is
// joined to "/" at compile time.
inline QString fakeNDIPath(const char* variant = "complete")
{
    return QStringLiteral(CORVALLET_FAKE_NDI_DIR "/") + QLatin1String(variant) + QStringLiteral("/libndi.so.6");
}

class FakeNDI {
public:
    explicit FakeNDI(const char* variant = "complete") : m_path(fakeNDIPath(variant))
    {
        // Opening a path that is already open yields the same loaded library, which is how
        // settings made here reach a manager using that path. RTLD_LOCAL keeps equal function
        // names of two variants from resolving to each other.
        m_handle = dlopen(m_path.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
        // After a failed open the function pointers stay null, so loaded() has to be checked
        // before the forwarding methods are used.
        if (!m_handle)
            return;
        m_reset = find<FakeNDIResetFn>("fake_ndi_reset");
        m_setInitialize = find<FakeNDISetInitializeResultFn>("fake_ndi_set_initialize_result");
        m_setSources = find<FakeNDISetSourcesFn>("fake_ndi_set_sources");
        m_pushVideo = find<FakeNDIPushVideoFn>("fake_ndi_push_video");
        m_pushResult = find<FakeNDIPushResultFn>("fake_ndi_push_result");
        m_pushBlock = find<FakeNDIPushBlockFn>("fake_ndi_push_block");
        m_release = find<FakeNDIReleaseBlocksFn>("fake_ndi_release_blocks");
        m_stats = find<FakeNDIStatsFn>("fake_ndi_stats");
        m_sendStats = find<FakeNDISendStatsFn>("fake_ndi_send_stats");
        m_setSendCreate = find<FakeNDISetSendCreateResultFn>("fake_ndi_set_send_create_result");
        m_blockNextSend = find<FakeNDIBlockNextSendFn>("fake_ndi_block_next_send");
        m_lastVideo = find<FakeNDILastVideoBytesFn>("fake_ndi_last_video_bytes");
        m_lastAudio = find<FakeNDILastAudioBytesFn>("fake_ndi_last_audio_bytes");
        // The library outlives each FakeNDI, so without this a later test in the same process
        // would start with the earlier one's script.
        m_reset();
    }
    // The library stays open: the code under test may still hold it.
    ~FakeNDI()
    {
        if (m_handle)
            m_release();
    }

    bool loaded() const { return m_handle != nullptr; }
    const QString& path() const { return m_path; }
    void setInitializeResult(bool ok) { m_setInitialize(ok); }
    void setSources(const std::vector<const char*>& names, bool nullList = false)
    {
        m_setSources(names.data(), int(names.size()), nullList);
    }
    void pushVideo(const char* source, FakeNDIVideo video) { m_pushVideo(source, &video); }
    void pushResult(const char* source, std::int32_t type) { m_pushResult(source, type); }
    void pushBlock(const char* source) { m_pushBlock(source); }
    void releaseBlocks() { m_release(); }
    FakeNDIStats stats() const
    {
        FakeNDIStats out{};
        m_stats(&out);
        return out;
    }

    // The sending side (absent in the "no-send" build's records only).
    FakeNDISendStats sendStats() const
    {
        FakeNDISendStats out{};
        m_sendStats(&out);
        return out;
    }
    void setSendCreateResult(bool ok) { m_setSendCreate(ok); }
    void blockNextSend() { m_blockNextSend(); }
    std::vector<std::uint8_t> lastSentPicture() const
    {
        // The first call, with no buffer, asks for the size and the second fills the buffer. A
        // negative answer becomes 0 and gives an empty vector.
        std::vector<std::uint8_t> bytes(std::size_t(std::max(m_lastVideo(nullptr, 0), 0)));
        m_lastVideo(bytes.data(), int(bytes.size()));
        return bytes;
    }
    std::vector<float> lastSentSound() const
    {
        // The size is in bytes, not samples, and the division rounds down: 10 bytes would give 2
        // floats and a request for 8 bytes.
        const int size = std::max(m_lastAudio(nullptr, 0), 0);
        std::vector<float> samples(std::size_t(size) / sizeof(float));
        m_lastAudio(reinterpret_cast<std::uint8_t*>(samples.data()), int(samples.size() * sizeof(float)));
        return samples;
    }

    static FakeNDIVideo picture(std::uint8_t marker, int width = 16, int height = 8)
    {
        FakeNDIVideo video;
        video.xres = width;
        video.yres = height;
        video.fourCC = ndi::kFourCCBGRA;
        video.marker = marker;
        return video;
    }

private:
    template <typename Fn>
    Fn find(const char* name)
    {
        return reinterpret_cast<Fn>(dlsym(m_handle, name));
    }

    QString m_path;
    void* m_handle = nullptr;
    FakeNDIResetFn m_reset = nullptr;
    FakeNDISetInitializeResultFn m_setInitialize = nullptr;
    FakeNDISetSourcesFn m_setSources = nullptr;
    FakeNDIPushVideoFn m_pushVideo = nullptr;
    FakeNDIPushResultFn m_pushResult = nullptr;
    FakeNDIPushBlockFn m_pushBlock = nullptr;
    FakeNDIReleaseBlocksFn m_release = nullptr;
    FakeNDIStatsFn m_stats = nullptr;
    FakeNDISendStatsFn m_sendStats = nullptr;
    FakeNDISetSendCreateResultFn m_setSendCreate = nullptr;
    FakeNDIBlockNextSendFn m_blockNextSend = nullptr;
    FakeNDILastVideoBytesFn m_lastVideo = nullptr;
    FakeNDILastAudioBytesFn m_lastAudio = nullptr;
};

// The manager's "ndi" lines, from any thread.
class NDILogLines {
public:
    NDIManager::LogFn sink()
    {
        // The callback holds a plain pointer to this object, which must therefore outlive whatever
        // keeps the callback. A line reads like "INFO text", with " [telemetry]" added when
        // flagged.
        return [this](const QString& level, const QString& message, bool telemetry) {
            std::lock_guard guard(m_lock);
            m_lines << level + QLatin1Char(' ') + message + (telemetry ? QStringLiteral(" [telemetry]") : QString());
        };
    }
    QStringList lines() const
    {
        std::lock_guard guard(m_lock);
        return m_lines;
    }
    int count(const QString& text) const
    {
        int n = 0;
        // Works on the copy from lines(), which takes the lock itself; holding m_lock here as well
        // would deadlock. A line containing the text twice counts once.
        for (const QString& line : lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex m_lock;
    QStringList m_lines;
};

}  // namespace corvallet::test
