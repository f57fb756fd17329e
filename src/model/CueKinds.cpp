/*
 * Tells the kind of cue a source sends by asking its descriptor, so the sorting of sources into
 * kinds is kept in the descriptor table and not here.
 */
#include "model/CueKinds.h"

#include "model/CueSourceDescriptor.h"

namespace corvallet {

bool isLightingSource(CueSource source)
{
    return descriptorOf(source).isLighting();
}

bool isMediaServerSource(CueSource source)
{
    return descriptorOf(source).isMedia();
}

bool isAudioSource(CueSource source)
{
    return descriptorOf(source).isAudio();
}

bool isFlySource(CueSource source)
{
    return descriptorOf(source).isFly();
}

}  // namespace corvallet
