#pragma once

#include "foundation/Expected.h"
#include "platform/media/CapturedSoundBlock.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace corvallet {

// An ALSA capture of its own, read without blocking: each read waits on the
// device's poll descriptors for at most its own time, so a device that
// stands still (ALSA's PulseAudio plugin on a server that stopped) holds up
// no reader, and one that goes away ends the reads.
//
// Each block is stamped on the host's monotonic clock from the device's own
// time stamps: ALSA's high-resolution stamp of its last pointer update
// (CLOCK_MONOTONIC, asked for in the software parameters) with the frames
// that were waiting then, so its first frame was captured that many frames
// before it; never the wall clock. A device that gives no such stamp is
// stamped as it is read. Frames an overrun lost show as the gap in the
// stamps, and are said as lost before the next block.
//
// Threads: open, read and the destructor one thread at a time. The open
// and the close of a plugin device may wait on its server (the caller bounds
// them: CaptureSession makes them as sound server calls).
// Where the blocks of a backlog lie. A device that stood still (ALSA's
// PulseAudio plugin on a server that stalled) gives what it kept faster
// than its time once it goes on: its buffer stays full as it is read, so
// each block's stamp (the buffer's stamp less what waits in it) says the
// same "the buffer's length ago" and the backlog would lie on itself. Such
// blocks, coming after a gap or each before the end of the one before by
// more than kJitterNs (or half that one's length, if less), are held until a block lies where the one before
// ends, or the reads catch up: the last held then keeps its own stamp
// (where the backlog ends) and those before it are laid back to back
// before it, so none of it is left out. A backlog holds kMostHeldNs at
// most, all its blocks summed: beyond that its oldest are let go, as is
// what would lie before the end of the blocks already placed (more sound
// than the time since), the gap said as lost before the first kept; so
// every block placed lies at its capture time, and none on another.
//
// A gap with no overrun said is no loss yet: frames read without an
// overrun follow one another, and a stamp is the latest their capture can
// have been. A device that hands its sound over late (ALSA's PulseAudio
// plugin on a server, or a reader, short of processors) shows a gap, its
// blocks stamped late, until what came late follows at once. So the blocks
// after such a gap are held, laid back to back from where the last placed
// ends, and each tells by how much its stamp lies after that place; the
// least of those is the gap that was real (a source that gave nothing, or
// the oldest sound of a full buffer lost), and the run is laid that much
// later. It is placed once kGapSettlesNs of sound lay at the least since
// it last went down, or the reads caught up that long after its last
// stamp, and at the latest as a read's wait ends kGapRunLongestNs after
// the first that ended with it held; it holds
// kMostHeldNs and that much more at most, as a backlog does.
//
// Threads: one at a time (the reader's).
class AlsaBacklogPlacement {
public:
    using Block = CapturedSoundBlock;
    static constexpr std::int64_t kJitterNs = 25'000'000;
    static constexpr std::int64_t kMostHeldNs = 8'000'000'000;
    static constexpr std::int64_t kGapSettlesNs = 500'000'000;
    // A run after a gap is placed at the latest as a read's wait ends this
    // long after the first wait that ended with it held: a lateness that
    // keeps changing never settles, and its sound comes all the same.
    static constexpr std::int64_t kGapRunLongestNs = 2'000'000'000;

    // A block read, as the device stamped it.
    void add(Block block);
    // The reads found nothing more at `nowNs`: a backlog held is placed, and
    // a run after a gap once kGapSettlesNs have passed since its end.
    void caughtUp(std::int64_t nowNs);
    // A read's wait ended at `nowNs` with sound still coming: a run after a
    // gap held since a wait kGapRunLongestNs before is placed.
    void waitEnded(std::int64_t nowNs);
    // The reads end: everything held is placed.
    void caughtUp();
    // The next block placed, oldest first; false when none is.
    bool next(Block& into);
    bool holds() const { return !m_held.empty(); }
    // What is held is sound that comes late, no more than the time since the
    // last placed block's end can hold (a backlog, a run after a gap), not
    // more sound than time (a storm).
    bool holdsLateSound(std::int64_t nowNs) const;
    // How much more sound is held than the time since the last placed
    // block's end at `nowNs` (0 when none is held): what a storm is ahead.
    std::int64_t soundAheadNs(std::int64_t nowNs) const;
    // What is held is no sound (a storm's): let go, the gap it leaves said
    // as lost before the next block placed after a gap.
    void letGoHeld();

private:
    void place();
    // A block of the run after a gap: laid after the one before it.
    void holdInGapRun(Block block);
    void placeGapRun();
    // What is held goes to the placed blocks, as it now lies.
    void moveHeldToPlaced();
    void forgetHeld();

    std::deque<Block> m_held;
    std::int64_t m_heldNs = 0;
    // All the sound added since the hold began, what was let go included
    // (a storm's count stops growing at about a century).
    static constexpr std::int64_t kMostAddedNs = std::int64_t(1) << 62;
    std::int64_t m_addedNs = 0;
    // What is held is a run after a gap with no overrun said (its sound so
    // far is m_addedNs): the least its stamps lie after where it is laid,
    // the sound since that least went down, and where its last stamp ends.
    bool m_gapRun = false;
    std::int64_t m_runLeastLeadNs = 0;
    std::int64_t m_runSinceLeastNs = 0;
    std::int64_t m_runStampEndNs = 0;
    std::int64_t m_runFirstWaitEndNs = 0;  // 0 until a wait ended with the run held
    bool m_letGo = false;  // some of what is held was let go
    std::deque<Block> m_placed;
    // The end of the last block placed, 0 before the first.
    std::int64_t m_placedEndNs = 0;
};

class AlsaCaptureClient {
public:
    using Block = CapturedSoundBlock;
    // `held`: no block is placed yet, but sound came in this read and waits
    // for its place (AlsaBacklogPlacement): late, not silent.
    enum class Read { block, held, timedOut, deviceGone };

    // Opens the ALSA device `name` ("hw:1,0", "default", a plugin's name)
    // for capture at `sampleRate` and `channels` (or the nearest it takes).
    static Expected<std::unique_ptr<AlsaCaptureClient>> open(const QString& name, int sampleRate = 48000,
                                                             int channels = 2);
    ~AlsaCaptureClient();

    AlsaCaptureClient(const AlsaCaptureClient&) = delete;
    AlsaCaptureClient& operator=(const AlsaCaptureClient&) = delete;

    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    // Why the device went (ALSA's words), once a read said so.
    QString failure() const { return m_failure; }

    // The next block, its backlog placed (AlsaBacklogPlacement). A device
    // that gives more sound than the time since the last block placed by
    // over kStormLeadNs (one answering every read at once: a storm) gave no
    // sound: what it gave is let go, and from then on each read takes what
    // it has at once, but no more than the time since the read before
    // stopped (and kStormLeadNs): one that has more is still storming, and
    // the read sleeps the rest of its wait and says no sound (timedOut). So
    // a storm costs its reader little processor. The storm is over once the
    // device has nothing at once (it gives at its rate again). A backlog,
    // whose sound its time since covers, is no storm and is read at once.
    static constexpr std::int64_t kStormLeadNs = 100'000'000;
    Read read(Block& into, std::chrono::milliseconds timeout);
    // What is held when the reads end, placed, one at a time; false when
    // none is left.
    bool releaseHeld(Block& into);

private:
    // The next block as the device stamped it.
    Read readDevice(Block& into, std::chrono::milliseconds timeout);
    AlsaCaptureClient() = default;
    enum class Sample { f32, s32, s16 };
    // Recovers from an overrun or a suspend, waiting for a device still
    // waking until `untilNs` at most; false when the device is gone.
    bool recover(int error, std::int64_t untilNs);

    snd_pcm_t* m_pcm = nullptr;
    int m_rate = 0;
    int m_channels = 0;
    Sample m_sample = Sample::f32;
    bool m_deviceStamps = true;
    std::int64_t m_lostNanoseconds = 0;
    std::int64_t m_expectedNext = 0;  // the stamp the next block would have, 0 before the first
    QString m_failure;
    std::vector<std::uint8_t> m_raw;
    AlsaBacklogPlacement m_placement;
    // A storm's reads: since when (where the read before stopped) and how
    // much sound was read since.
    bool m_storming = false;
    std::int64_t m_stormMarkNs = 0;
    std::int64_t m_stormReadNs = 0;
};

}  // namespace corvallet
