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
}
