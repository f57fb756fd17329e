#pragma once

#include "foundation/Expected.h"
#include "platform/media/MovieFileType.h"

#include <QString>

#include <functional>

namespace corvallet {

class ExportCancel;

enum class StereoInterleaveError { missingTracks = 1, writerSetupFailed, sameFile };

// Pairs the first two audio tracks of a clip into one stereo track (first
// left, second right) in a new movie file, with the first video track copied
// as stored. MPEG-4 and M4V files get Apple Lossless, other types 16-bit
// linear PCM, both 48 kHz. Each track keeps its place on the clip's
// timeline (a track that starts later is heard later); a side without sound
// there (before its track starts, after it ends) is silent. The
// output replaces an existing file only once it is complete; a failed run
// leaves no partial file behind.
namespace StereoAudioInterleaver {

inline constexpr auto kErrorDomain = "export.stereo";
inline constexpr int kSampleRate = 48000;
inline constexpr auto kQueueLabel = "com.corvallet.stereo-interleave";

QString errorText(StereoInterleaveError error);
Error makeInterleaveError(StereoInterleaveError error);
bool isInterleaveError(const Error& error, StereoInterleaveError kind);

// Does the whole copy on the calling thread. Errors: the cases above, or
// the reader's or writer's own; `stop`, once cancelled, ends it within a
// block (ECANCELED), leaving no output.
Expected<void> interleaveNow(const QString& input, const QString& output, MovieFileType fileType,
                             const ExportCancel* stop = nullptr);

// Runs the copy on its own serial queue and calls `completion` with the
// outcome on the main thread.
void interleave(const QString& input, const QString& output, MovieFileType fileType,
                std::function<void(Expected<void>)> completion);

}  // namespace StereoAudioInterleaver

}  // namespace corvallet
