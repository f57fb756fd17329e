/*
 * Gives the abstract playback interface its out-of-line virtual destructor.
 */
#include "audio/PlaybackAudioSource.h"

namespace corvallet {

PlaybackAudioSource::~PlaybackAudioSource() = default;

}  // namespace corvallet
