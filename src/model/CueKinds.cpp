#include "model/CueKinds.h"

namespace corvallet {

bool isLightingSource(CueSource source)
{
    return source == CueSource::grandMA3 || source == CueSource::grandMA2 || source == CueSource::eos
        || source == CueSource::unknown;
}

bool isMediaServerSource(CueSource source)
{
    return source == CueSource::qlab || source == CueSource::millumin || source == CueSource::pixera
        || source == CueSource::disguise || source == CueSource::mediaServer;
}

bool isAudioSource(CueSource source)
{
    return source == CueSource::audioConsole || source == CueSource::theatreMix;
}

bool isFlySource(CueSource source)
{
    return source == CueSource::automation || source == CueSource::psn;
}

}  // namespace corvallet
