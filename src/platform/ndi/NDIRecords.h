#pragma once

// The records that cross the NDI runtime's C interface, declared here from the
// runtime's published layout (64-bit Linux). The application never includes
// the SDK's own headers: the runtime is optional and opened at run time, so
// these declarations are the only contract, and the static_asserts below pin
// every offset the code relies on.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace corvallet::ndi {

// What a capture call returned.
enum FrameType : std::int32_t {
    frameTypeNone = 0,
    frameTypeVideo = 1,
    frameTypeAudio = 2,
    frameTypeMetadata = 3,
    frameTypeError = 4,
    frameTypeStatusChange = 100,
};

enum RecvColorFormat : std::int32_t { recvColorFormatBGRXBGRA = 0 };
enum RecvBandwidth : std::int32_t { recvBandwidthLowest = 0, recvBandwidthHighest = 100 };
// frame_format_type 0: both fields interleaved in one frame.
enum FrameFormatType : std::int32_t { frameFormatInterleaved = 0, frameFormatProgressive = 1 };

constexpr std::uint32_t fourCC(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) | (std::uint32_t(std::uint8_t(b)) << 8) | (std::uint32_t(std::uint8_t(c)) << 16)
           | (std::uint32_t(std::uint8_t(d)) << 24);
}
constexpr std::uint32_t kFourCCBGRA = fourCC('B', 'G', 'R', 'A');
constexpr std::uint32_t kFourCCBGRX = fourCC('B', 'G', 'R', 'X');
constexpr std::uint32_t kFourCCUYVY = fourCC('U', 'Y', 'V', 'Y');
constexpr std::uint32_t kFourCCNV12 = fourCC('N', 'V', '1', '2');

struct NDIlib_source_t {
    const char* p_ndi_name;
    const char* p_url_address;
};

struct NDIlib_recv_create_v3_t {
    NDIlib_source_t source_to_connect_to;
    std::int32_t color_format;
    std::int32_t bandwidth;
    bool allow_video_fields;
    const char* p_ndi_recv_name;
};

struct NDIlib_video_frame_v2_t {
    std::int32_t xres;
    std::int32_t yres;
    std::uint32_t FourCC;
    std::int32_t frame_rate_N;
    std::int32_t frame_rate_D;
    float picture_aspect_ratio;
    std::int32_t frame_format_type;
    std::int64_t timecode;
    std::uint8_t* p_data;
    std::int32_t line_stride_in_bytes;
    const char* p_metadata;
    std::int64_t timestamp;
};

// What a sender announces itself as. The name is read only during the
// create call.
struct NDIlib_send_create_t {
    const char* p_ndi_name;
    const char* p_groups;
    bool clock_video;
    bool clock_audio;
};

// Planar 32-bit float sound, channel after channel.
struct NDIlib_audio_frame_v2_t {
    std::int32_t sample_rate;
    std::int32_t no_channels;
    std::int32_t no_samples;
    std::int64_t timecode;
    float* p_data;
    std::int32_t channel_stride_in_bytes;
    const char* p_metadata;
    std::int64_t timestamp;
};

// The timecode value that makes the runtime stamp a sent frame itself.
constexpr std::int64_t kSendTimecodeSynthesize = std::numeric_limits<std::int64_t>::max();

// Only ever handed back to the runtime; its fields are not read.
struct NDIlib_audio_frame_v3_t {
    alignas(8) std::uint8_t opaque[64];
};

struct NDIlib_tally_t {
    bool on_program;
    bool on_preview;
};

static_assert(sizeof(void*) == 8, "the record layouts below are those of the 64-bit runtime");
static_assert(sizeof(NDIlib_source_t) == 16);
static_assert(sizeof(NDIlib_recv_create_v3_t) == 40);
static_assert(offsetof(NDIlib_recv_create_v3_t, color_format) == 16);
static_assert(offsetof(NDIlib_recv_create_v3_t, bandwidth) == 20);
static_assert(offsetof(NDIlib_recv_create_v3_t, allow_video_fields) == 24);
static_assert(offsetof(NDIlib_recv_create_v3_t, p_ndi_recv_name) == 32);
static_assert(sizeof(NDIlib_video_frame_v2_t) == 72);
static_assert(offsetof(NDIlib_video_frame_v2_t, frame_format_type) == 24);
static_assert(offsetof(NDIlib_video_frame_v2_t, timecode) == 32);
static_assert(offsetof(NDIlib_video_frame_v2_t, p_data) == 40);
static_assert(offsetof(NDIlib_video_frame_v2_t, line_stride_in_bytes) == 48);
static_assert(offsetof(NDIlib_video_frame_v2_t, p_metadata) == 56);
static_assert(offsetof(NDIlib_video_frame_v2_t, timestamp) == 64);
static_assert(sizeof(NDIlib_audio_frame_v3_t) == 64);
static_assert(sizeof(NDIlib_send_create_t) == 24);
static_assert(offsetof(NDIlib_send_create_t, p_groups) == 8);
static_assert(offsetof(NDIlib_send_create_t, clock_video) == 16);
static_assert(offsetof(NDIlib_send_create_t, clock_audio) == 17);
static_assert(sizeof(NDIlib_audio_frame_v2_t) == 56);
static_assert(offsetof(NDIlib_audio_frame_v2_t, no_samples) == 8);
static_assert(offsetof(NDIlib_audio_frame_v2_t, timecode) == 16);
static_assert(offsetof(NDIlib_audio_frame_v2_t, p_data) == 24);
static_assert(offsetof(NDIlib_audio_frame_v2_t, channel_stride_in_bytes) == 32);
static_assert(offsetof(NDIlib_audio_frame_v2_t, p_metadata) == 40);
static_assert(offsetof(NDIlib_audio_frame_v2_t, timestamp) == 48);

// Opaque handles of the runtime.
using FinderHandle = void*;
using ReceiverHandle = void*;
using SenderHandle = void*;

// The runtime's functions as the application calls them.
using InitializeFn = bool (*)();
using DestroyFn = void (*)();
using FindCreateV2Fn = FinderHandle (*)(const void* settings);
using FindDestroyFn = void (*)(FinderHandle finder);
using FindGetCurrentSourcesFn = const NDIlib_source_t* (*)(FinderHandle finder, std::uint32_t* count);
using FindWaitForSourcesFn = bool (*)(FinderHandle finder, std::uint32_t timeoutMs);
using RecvCreateV3Fn = ReceiverHandle (*)(const NDIlib_recv_create_v3_t* settings);
using RecvDestroyFn = void (*)(ReceiverHandle receiver);
using RecvCaptureV3Fn = std::int32_t (*)(ReceiverHandle receiver, NDIlib_video_frame_v2_t* video,
                                         NDIlib_audio_frame_v3_t* audio, void* metadata, std::uint32_t timeoutMs);
using RecvFreeVideoV2Fn = void (*)(ReceiverHandle receiver, const NDIlib_video_frame_v2_t* video);
using RecvFreeAudioV3Fn = void (*)(ReceiverHandle receiver, const NDIlib_audio_frame_v3_t* audio);
using RecvSetTallyFn = bool (*)(ReceiverHandle receiver, const NDIlib_tally_t* tally);
using SendCreateFn = SenderHandle (*)(const NDIlib_send_create_t* settings);
using SendDestroyFn = void (*)(SenderHandle sender);
// Both return once the runtime has taken the frame: the caller's memory may
// then be reused.
using SendVideoV2Fn = void (*)(SenderHandle sender, const NDIlib_video_frame_v2_t* video);
using SendAudioV2Fn = void (*)(SenderHandle sender, const NDIlib_audio_frame_v2_t* audio);

}  // namespace corvallet::ndi
