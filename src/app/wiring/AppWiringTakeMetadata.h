#pragma once

namespace corvallet {

class AppState;
class CueManager;
class RecordingManager;

// The live take's cue metadata goes into its finished movie as a step of the
// take's finalisation: after the movie is on disk and before the take is
// reported finished (so nothing opens the movie while it is rewritten, and
// this computer stays awake meanwhile). The write runs on the cue manager's
// metadata queue, after every save asked for before it, however long the
// take; the main thread only starts it and takes its outcome back (the
// application state's "write metadata" finalisation step). The appended
// box, then the embedded item, then the sidecar: the cue manager's final
// save as it stands. Main thread; holds both managers weakly.
void wireTakeMetadata(RecordingManager& recorder, CueManager& cues, AppState& state);

}  // namespace corvallet
