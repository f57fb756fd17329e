#pragma once

// The control side of the FAKE NDI runtime that the tests build as libndi.so
// (FakeNDIRuntime.cpp). It is not the NDI runtime: it implements the runtime's
// public function names over a scripted source list and scripted capture
// results with generated pictures, and records what the application asked of
// it. Tests open the same library file the code under test loaded and find
// these functions with dlsym, so both sides share one state.

#include <cstdint>

extern "C" {

struct FakeNDIVideo {
    std::int32_t xres = 0;
    std::int32_t yres = 0;
    std::uint32_t fourCC = 0;
    std::int32_t rateN = 25;
    std::int32_t rateD = 1;
    std::int32_t formatType = 1;
    std::int64_t timecode = 0;
    // 0 means tightly packed rows.
    std::int32_t stride = 0;
    // The first byte of every pixel of a BGRA picture (tells frames apart).
    std::uint8_t marker = 0;
    bool nullData = false;
};

struct FakeNDIStats {
    int initializeCalls;
    int destroyCalls;
    int findCreates;
    int findDestroys;
    int sourcePolls;
    int receiversCreated;
    int receiversDestroyed;
    int captures;
    int capturesInFlight;
    int blockedNow;
    // A receiver destroyed while a capture on it was still running.
    int destroyedWhileCapturing;
    int videoFramesOut;
    int videoFreed;
    int audioFreed;
    int tallyCalls;
    bool lastTallyProgram;
    bool lastTallyPreview;
    std::int32_t lastBandwidth;
    std::int32_t lastColorFormat;
    bool lastAllowFields;
    char lastCreateName[256];
};

// What the sending side was asked: the senders made and ended, and the last
// video and audio frame descriptions exactly as they were handed over.
struct FakeNDISendStats {
    int sendersCreated;
    int sendersDestroyed;
    int createsRefused;
    // A sender destroyed while a send on it was still running.
    int destroyedWhileSending;
    int sendsInFlight;
    int videoFramesSent;
    int audioFramesSent;
    char lastSenderName[256];
    bool lastGroupsNull;
    bool lastClockVideo;
    bool lastClockAudio;
    // The last video frame.
    std::int32_t xres;
    std::int32_t yres;
    std::uint32_t fourCC;
    std::int32_t rateN;
    std::int32_t rateD;
    float aspect;
    std::int32_t formatType;
    std::int64_t videoTimecode;
    std::int32_t stride;
    bool videoMetadataNull;
    std::int64_t videoTimestamp;
    // The last audio frame.
    std::int32_t sampleRate;
    std::int32_t channels;
    std::int32_t samples;
    std::int64_t audioTimecode;
    std::int32_t channelStride;
    bool audioMetadataNull;
    std::int64_t audioTimestamp;
};

using FakeNDIResetFn = void (*)();
using FakeNDISetInitializeResultFn = void (*)(bool ok);
// `names` may hold null entries; `nullList` makes the poll return no array.
using FakeNDISetSourcesFn = void (*)(const char* const* names, int count, bool nullList);
using FakeNDIPushVideoFn = void (*)(const char* source, const FakeNDIVideo* video);
using FakeNDIPushResultFn = void (*)(const char* source, std::int32_t frameType);
// The next capture on that source blocks until fake_ndi_release_blocks().
using FakeNDIPushBlockFn = void (*)(const char* source);
using FakeNDIReleaseBlocksFn = void (*)();
using FakeNDIStatsFn = void (*)(FakeNDIStats* out);
using FakeNDISendStatsFn = void (*)(FakeNDISendStats* out);
// The next sender creates fail (the runtime refuses) while false.
using FakeNDISetSendCreateResultFn = void (*)(bool ok);
// The next video send blocks until fake_ndi_release_blocks().
using FakeNDIBlockNextSendFn = void (*)();
// Copies the last sent picture (stride x rows bytes, as sent) or the last
// sent sound (channels x channel stride bytes); returns the bytes the frame
// had, copying at most `capacity`.
using FakeNDILastVideoBytesFn = int (*)(std::uint8_t* out, int capacity);
using FakeNDILastAudioBytesFn = int (*)(std::uint8_t* out, int capacity);
}
