#pragma once

namespace corvallet {

// The watch on the computer's real-time sound servers (SoundServerWatch),
// started as the wiring step runs: from then on the take's real-time threads
// stay below the clients of every one that runs, whichever sound system the
// application uses, also one started later. It lasts as long as the process.
void wireSoundServerWatch();

}  // namespace corvallet
