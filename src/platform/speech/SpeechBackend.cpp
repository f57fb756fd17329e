/*
 * Anchors the abstract recogniser interface by defining its virtual destructor out of line.
 */
#include "platform/speech/SpeechBackend.h"

namespace corvallet {

SpeechBackend::~SpeechBackend() = default;

}  // namespace corvallet
