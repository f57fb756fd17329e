#include "app/wiring/AppWiringSoundServerWatch.h"

#include "platform/audio/SoundServerWatch.h"

namespace corvallet {

void wireSoundServerWatch()
{
    // Its looks run on its own thread; starting it only starts that thread.
    SoundServerWatch::startShared();
}

}  // namespace corvallet
