// Cue latency through the running application: from an Eos cue packet leaving
// a UDP socket on 127.0.0.1 to the CueEvent stamped against the take's clock
// and handed to the live take's journal, against a plain liblo server thread
// receiving the very same packets. The application is the one main() builds
// (the test harness WiredApp: every manager and the delegate's wiring),
// recording a real take of the Test Pattern camera, so the cue crosses the
// port hub's reader, the OSC cue input's own thread (its reading, the stamp,
// the repeat check and the hand-over to the journal) exactly as during a show;
// the main thread gets each cue afterwards only to show it, and the time it
// appeared in the take's list there is given too.
//
// Like with like: liblo's server thread runs at the scheduling the
// application's cue path gets (RealtimeThreadPriority's input role, within
// the same budget), and its socket asks the kernel for the receive queue the
// application's port hub asks for. A cue lost counts as later than any that
// arrived, for both, so a loss shows in the percentiles as well as in the
// count.
//
// Three loads: idle (10 cues a second), 1,000 and 10,000 cues a second (the
// last for 10 s), each cue sent at a point drawn within its slot (the same
// points for every receiver), so no receiver's run keeps one phase against
// the kernel's tick. Each reports the p50, p99 and maximum latency in
// microseconds, the cues lost, and for the application the stamp's error
// against the picture clock: the cue's video time minus the take's time at
// the moment its packet was sent. The take's time at any instant is read off
// the recorder's own publications (each accepted frame's take time, as it
// reaches the main thread), taking the publication that arrived soonest after
// its frame as the clock's offset; the error thus holds the frame
// quantisation (up to one frame, 40 ms at 25 fps) plus the delay of the
// published time. For the application it also shows where the time goes:
// packet sent to the kernel's arrival stamp, that arrival to the cue in the
// journal's hands, and from there to the cue shown in the take's list on the
// main thread.
//
// CORVALLET_BENCH_BUSY_PER_CORE=<n> runs every load beside n busy processes
// per processor (the machine a show computer becomes when something else is
// busy). The machine may be shared: give its load average with the figures.
//
// Figures on the 15-processor build machine, shared with other builds (load
// average 65-80), p99 against liblo's: 1,000 cues/s 272 us against 165 us
// (1.7x, p50 67 / 25 us), 10,000 cues/s 3.4 ms against 56 us (p50 60 / 11
// us); beside two busy processes per processor (load 65-90) 1,000 cues/s 622
// against 113 us (5.5x), 10,000 cues/s 31 ms against 92 us; quieter (load
// 8-25) 1,000 cues/s 232 against 72 us (3.2x, p50 67 / 30 us), 10,000 cues/s
// 1.29 ms against 92 us (p50 68 / 24 us). Nothing lost, every
// cue stamped. At 10,000 cues/s the cue input's thread needed about 36 us of a
// processor per cue, more than its budget (InputThreadBudget, a quarter of a
// processor), and ran at normal scheduling for part of each window.
//
// Since the cue input reads on its port's reader thread (no hop through the
// cue queue), the main thread and the journal's queue are woken once per
// burst and the repeat check keeps a flat table, p99 against liblo's (load
// 13-25): 1,000 cues/s 71 against 48 us (1.5x, p50 36 / 27 us), 10,000
// cues/s 84 against 38 us (2.2x, p50 31 / 9 us); beside two busy processes
// per processor (load 12-41) 1,000 cues/s 315 against 129 us (2.4x, p50 79 /
// 22 us), 10,000 cues/s 5.0 ms against 56 us (p50 0.86 ms / 9 us): the
// thread still needs some 30 us per cue with its wake-ups, over its budget
// there. Nothing lost, every cue stamped; a cue is shown on the main thread
// up to 2 ms after it is in the journal's hands.
//
// With the reader's time shared among the sending hosts (a host over its
// share dropped unread while the reader is behind), pinned to two processors
// (load 37-60): 1,000 cues/s 83 against 60 us (1.4x, p50 27 / 12 us), 10,000
// cues/s 227 against 49 us (p50 21 / 10 us), nothing lost; beside two busy
// processes per processor (load 23-42) 1,000 cues/s 199 against 42 us, 10,000
// cues/s 16 ms against 29 us (p50 14 / 7 us), nothing lost: the thread's
// processor time per cue is still what keeps it from liblo's figures there.
//
// The run gives the processor time per cue of the port's reader and of the
// take journal's queue, and where lost cues went (the kernel's drops at the
// socket, or the port hub's for a host over its share). With the journal
// writing each record from its list alone and the reader reading its clocks
// once per batch (its processor clock at most once a millisecond while it
// keeps up, the socket's drop count only when due), the whole bench pinned to
// two processors, 10,000 cues/s, three runs each interleaved with the earlier
// code: quiet (load 41-78) reader 16.7-18.3 us a cue (was 17.2-20.0), journal
// 12.8-13.9 us (was 16.0-18.0), p99 94-146 against liblo's 44-72 us (1.7-3.0x;
// was 120-215 us, 0.9-4.1x); beside two busy processes per processor (load
// 25-78) reader 10.8-15.4 us (was 12.4-15.9), journal 10.4-13.4 us (was
// 13.4-16.9), p99 146-479 against liblo's 10-11 us (was 84-3,650 us). Nothing
// lost in these; one run lost 24 cues of the lone console to the hub's share
// (its backlog after a wait took more than a share), which a host alone on
// the port no longer loses.
// The reader's waits beside busy processes are mostly for the heap's shared
// arenas and the take's locks, held by threads of normal scheduling. With
// those locks priority inheriting (a preempted holder runs at the reader's
// priority to the unlock), pinned to two processors, 10,000 cues/s, three
// runs each interleaved with the earlier code: quiet (load 35-64) p99
// 110-163 against liblo's 42-137 us (was 63-202 against 31-59 us: no change
// beyond the spread); beside two busy processes per processor (load 50-92)
// 322-604 against liblo's 20-28 us (was 505-1,669 against 9-25 us), maxima
// 7-13 ms either way. Nothing lost. The heap's arena lock is still waited on.
//
// With the reader taking nothing from the heap per cue (arrivals, answers
// and label texts handed back by the main thread, the lane's blocks
// returned from wherever they were let go of, the journal's lists keeping
// their room) and waking the main thread and the journal's queue through
// eventfds: heap takes on the reader 18.3 per cue before, none once warm
// (477 in all over 5,000 cues, the warming). A scheduler trace of the
// reader beside two busy processes per processor, 10,000 cues/s: its sleeps
// on the heap's lock went from 2,131 to 10 over the 100,000 cues, on
// priority-inheriting locks from 291 to 47; what is left is its own
// processor time (about 10 us a cue) and being preempted by the take's
// writer threads of higher priority (90 times, 2.3 ms in all). Pinned to
// two processors, five runs each interleaved with the earlier code, p99
// against liblo's: quiet (load 42-70) 1,000 cues/s 72-119 against 36-67 us
// (was 90-694), 10,000 cues/s 53-97 against 32-89 us (was 71-95); beside
// two busy processes per processor (load 40-67) 1,000 cues/s 87-171 against
// 16-49 us (was 78-145), 10,000 cues/s 45-285 against 9-47 us (was
// 41-725). Nothing lost, every cue stamped.
//
// Like with like beside busy processes: the application's run records a
// take, whose capture, writer and encoder threads run above the cue path;
// liblo's run had none. "liblo+take" is liblo's server beside the same
// take recording: its p99 beside two busy processes per processor was
// 24-151 us at 1,000 cues/s against liblo alone's 11-34 us (load 29-85).
// With the take clock and the recording time read without a lock (a
// sequence count), the repeat check probing once in small slots (the key
// is the remembered cue's, in a ring), the reader going back to its wait
// after a short batch and waking the journal's queue once after each
// batch: pinned to two processors, five runs each interleaved with the
// earlier code, p99 ours (was) / liblo / liblo+take: quiet (load 13-33)
// 1,000 cues/s 55-166 (70-115) / 22-64 / 29-71 us, 10,000 cues/s 43-71
// (45-95) / 27-52 / 30-34 us; beside two busy processes per processor
// (load 10-32) 1,000 cues/s 53-125 (81-141) / 11-38 / 14-73 us, 10,000
// cues/s 43-283 (54-254) / 8-41 / 9-40 us. Nothing lost, every cue
// stamped. The reader still needs 10-20 us of a processor a cue (its
// time grows with the gap between cues: cold memory), which liblo's does
// not; a scheduler trace at 1,000 cues/s puts the tail in that time (its
// on-processor time per wake p50 11, p99 52 us), not in waits or
// preemption. The 10,000 cues/s maximum falls 1.64 s in, where the repeat
// check's ring and table double their room (16,384 cues within 2 s).
//
// With the larger rooms made ahead on the main thread (as each cue is taken
// into the take's list, once a room is three quarters full) and the cues and
// keys moved into them a few with each cue remembered: pinned to two
// processors, three runs each interleaved with the earlier code, quiet (load
// 4.5-6.4), 10,000 cues/s: maximum 0.60-0.93 ms, none at the growth (was
// 2.5-2.8 ms, each 1.64 s in), p99 51-88 us (was 53-68 us: within the
// spread), p50 18 us either way. Nothing lost, every cue stamped.
//
// A scheduler trace (perf sched, the whole bench pinned to two processors,
// beside two busy processes per processor, 10,000 cues/s, load 26) put the
// main thread first among what preempts the reader: 31 of its 37
// preemptions (1.6 of 1.8 ms; the longest 0.87 ms), then the camera's and
// the take's writer threads. The main thread (RR 9) ran 12,000 times in
// the 12 s, 1.28 s of processor time, woken 5,157 times by the take
// journal's queue (its answers), 2,253 by the reader, 3,937 by its own
// 1 ms look again. With the main thread taking the cues once a display
// frame (16 ms, the reader having stamped and journalled them already),
// the journal's answers held as long, the reader's label texts topped up
// once a batch and the repeat check's next rooms made on the global pool
// (normal scheduling), the same trace (load 10): the main thread ran 3,761
// times, 0.83 s, woken 582 times by the journal's queue; it preempted the
// reader 41 times (2.0 ms), the camera's session thread (RR 10) 56 times
// (2.3 ms), the writers 15; the reader's own runs p50 9, p99 140 us, most
// of them a context switch and the socket's calls (the kernel's part of
// its time some 60 %, the console cue reader and the lane some 20 %). A cue
// waits up to the 16 ms for the take's list (shown p50 9.5, p99 18 ms).
// Pinned to two processors, p99 ours (main's code) / liblo / liblo+take,
// five runs interleaved: quiet (load 13-79) 1,000 cues/s 67-116 (69-109) /
// 23-87 / 32-96 us, 10,000 cues/s 54-88 (48-189) / 35-49 / 34-87 us;
// beside two busy processes per processor (load 14-84) 1,000 cues/s 41-95
// (117-163) / 15-61 / 19-67 us, 10,000 cues/s 108-331 (54-188) / 9-169 /
// 14-83 us; with the rooms made on the pool, seven more runs each beside
// busy processes (load 7-29): 1,000 cues/s 36-167 (72-117) us, 10,000
// cues/s 116-294 (58-509) us, maxima 0.7-2.5 ms (0.9-16 ms). Nothing lost,
// every cue stamped. Beside busy processes at 10,000 cues/s the tail is in
// the reader's own runs and in preemption by the camera's and the main
// thread's real-time work, not closed by the coalescing.
// With the console's addresses told from command addresses by their first
// letter (the parser's check had been 3.6 % of the reader's time), three
// runs each interleaved, p99 ours (main's code) / liblo / liblo+take:
// quiet (load 12-66) 1,000 cues/s 73-98 (62-97) / 28-45 / 20-65 us,
// 10,000 cues/s 52-55 (51-71) / 28-48 / 27-46 us; beside two busy
// processes per processor (load 10-66) 1,000 cues/s 62-88 (74-127) / 16-39
// / 15-64 us, 10,000 cues/s 86-217 (46-248) / 9-45 / 11-43 us. Nothing
// lost, every cue stamped.
//
// Where the tail goes beside two busy processes per processor, 10,000
// cues/s (perf sched, pinned to two processors): the reader stays at its
// real-time priority throughout (about 10 us of a processor a cue, well in
// its budget); woken to running p50 4, p99 18, max 79 us; preempted 29
// times in 2.3 s (27 by the main thread, 3 ms in all). The tail is in its
// long runs (p99 72 us, up to 0.7 ms): the bench's sender, at normal
// scheduling beside the busy processes, is held off for milliseconds and
// then sends what it owes back to back, and the reader takes several us a
// cue more than a send takes, so the last cues of such a burst wait for the
// ones before (liblo's server keeps pace with the sender). Some of the long
// runs were the Eos tables of what waits per cue emptied whole (1,024
// entries, every 1,024 cues); they now let go of the cue that waited
// longest, one with each cue put in. With that, the repeat check's slots
// fetched ahead and the lane's allocators made once, two processors,
// interleaved, p99 ours (main's code) / liblo: beside two busy processes
// per processor (load 3-91) 1,000 cues/s 47-89 (58-104) / 14-45 us,
// 10,000 cues/s 106-203 (50-223) / 9-30 us; quiet (load 3-39) 1,000
// cues/s 61-85 (62-70) / 28-67 us, 10,000 cues/s 72-79 (46-74) / 29-48
// us. Nothing lost, every cue stamped. Beside busy processes at 10,000
// cues/s the reader's processor time per cue is still what keeps it from
// liblo's figures.
//
// With the show-control inputs above the main thread and the writer (below
// the capture; liblo's server follows, as it runs at the input role), the
// console cue reader's detected console, list and sequence read without its
// lock, its Eos tables of what waits per cue flat, the cue taker read
// through one pointer, the inbox's lock held once a datagram, the lane told
// of the cues taken in sixteen at a time, the cues' blocks naming their
// pool without a count and the repeat check's slot fetched before the
// lane's lock: the whole bench pinned to processors 9-11, interleaved with
// the earlier code, p99 ours (earlier) / liblo / liblo+take: beside two
// busy processes per processor (load 21-31), 10,000 cues/s 28-146 (151-234)
// / 9-25 / 31-46 us; quiet (load 17-31) 10,000 cues/s 44-47 (53-61) /
// 29-38 / 31-38 us; 1,000 cues/s beside busy processes (load 13-14) 59-65
// (56-86) / 16-43 / 36-58 us, quiet (load 13-16) 59-68 (77-101) / 22-40 /
// 40-51 us.
// Nothing lost, every cue stamped. The reader's processor time per cue
// (this bench's, with its wake-ups) is 9-16 us either way: some half of it
// is its wake-up and switch in (finish_task_switch), a tenth the socket's
// read. "Behind the sender" is the time from one cue in hand to the next
// while the receiver is behind: where the sender, at normal scheduling
// beside the busy processes, was held off and sends what it owes back to
// back, the reader takes 2.3-4.1 us a cue (p99 21-24 us; the earlier
// reader's code at these priorities 3.5-4.0, p99 27-33 us) against
// liblo's 2.0-2.4 us, and it
// is behind for up to two thirds of the cues: the application's own main
// thread (real time, some two thirds of a processor to show 10,000 cues a
// second) holds that sender off, which liblo's run alone does not. In a
// run where the sender kept pace the p99 was 23-28 us against liblo's
// 25-27 us.
// With the sender at the top real-time priority (it stands for the console,
// another computer, which nothing here holds off), processors 9-11, each
// run interleaving the three receivers, p99 ours / liblo / liblo+take:
// beside two busy processes per processor (load 8-16) 10,000 cues/s
// 38-81 / 21-41 / 22-42 us over seven runs (1.1-3.7x liblo's, five of
// seven within 2x), 1,000 cues/s 53-84 / 24-58 / 27-70 us; quiet (load
// 16-66, builds beside) 10,000 cues/s 60 / 32 / 34 us, 1,000 cues/s 63 /
// 63 / 67 us. The p50 is within 3 us of liblo's everywhere; the held-off
// bursts are gone (behind the sender some 650-1,100 cues of 100,000, in
// hand p50 3.5 us). Nothing lost, every cue stamped. The reader's
// processor time per cue by its schedstat is 20-22 us (sampled on the
// processor some 3 us): what is left is in its wake-ups, not in its code.
// Three of those wake-ups were not the cue's own: the busy load was forks
// of this process (each page it wrote afterwards faulted and was copied for
// the whole run, the first 20 ms of cues some 0.1-0.8 ms late), the hub's
// queue woke for every datagram (asio's reactor watched the port's socket
// too), and the main thread moved each batch back to the reader under the
// inbox's lock. With the load other programs, the socket released from the
// reactor and the batch swapped back, processors 9-11, the whole suite's
// copy running on 0-8 beside some runs (load 10-47), p99 ours / liblo /
// liblo+take: beside two busy processes per processor 10,000 cues/s 28-43
// / 19-44 / 17-26 us over eight runs (1.2-1.7x liblo+take's, 0.6-2.1x
// liblo's), 1,000 cues/s 42-47 / 26-32 / 29-40 us; without them beside
// the suite's copy 10,000 cues/s 44-57 / 32-47 / 34-39 us, 1,000 cues/s
// 56-112 / 40-42 / 42-51 us, and with only a two-processor copy of the
// suite on 0-1 (load 3-9) 10,000 cues/s 49-52 / 33-39 / 38-42 us (1.3-1.5x
// liblo's), 1,000 cues/s 64 / 44-73 / 53-62 us (0.9-1.5x).
// Nothing lost, every cue stamped. The late cues left come in stretches of
// tens of milliseconds where another of this process's threads (the cue
// metadata queue rewriting a take's record of 100,000 cues) holds the
// reader's processor in the kernel for up to a millisecond.
// Dumped cue by cue, the late cues of a run lie in the record's rewrites
// (one every 2 s, 7-37 MB, 20-90 ms each): there the reader's processor
// time per cue nearly doubled (29-31 ms in a 100 ms window against 17.5),
// which spent its budget and dropped it to normal scheduling behind the
// take's threads for some 40 ms at each rewrite (woken to running up to
// 0.75 ms). With the budget earned as a quarter of a processor and 50 ms
// of it kept in reserve, the reader stays at real time, but a scheduler
// trace still finds it woken onto the processor where the rewrite runs and
// waiting 50-750 us there for it (129 of 515 wake-ups in one rewrite): the
// rewrite's fresh memory, the new file's page cache and its buffer, costs
// this virtual machine's host a fault for each page (touching 17 GB
// afresh takes 24 s here), and the processor that takes the fault takes
// no wake-up meanwhile. With the record written past the page cache from
// a room kept between writes (UncachedFileWriter), the rewrites take
// 20-45 ms and the late stretches at them are gone (groups of 4-8 cues
// left there, not hundreds). Processors 9-11, each run interleaving the
// three receivers, p99 ours / liblo / liblo+take: beside two busy
// processes per processor (load 1-5) 10,000 cues/s 29-36 / 18-19 / 20-22
// us over three runs (1.6-1.9x liblo's; before these two changes, three
// runs at the same load: 37-89 / 19-21 / 19-24 us, 1.8-4.6x), 1,000
// cues/s 33-41 / 19-23 / 21-22 us (1.5-2.2x); quiet (load 4-5) 10,000
// cues/s 42-43 / 26-31 / 31-37 us (1.4-1.6x), 1,000 cues/s 46-60 / 32-41
// / 29-51 us (1.45x). Nothing lost, every cue stamped. Some runs still
// have one stall of 3-10 ms within the first 15 ms of the 10,000 cues/s
// stream (some 40 cues), away from any file write.
// Dumped cue by cue with the reader's own steps stamped (not kept), a late
// cue's time was in its wake-up (arrival to the reader running: 30-45 us
// against 15 at the p50), and late cues came in steps of the run: every
// 4 ms in some runs (the kernel's tick, which the sender's exact grid met
// at one phase the whole run, some 15 us more on every fourth cue: one
// run 53 against liblo's 23 us), every 20 ms in others. A trace of the
// reader's wake-ups beside two busy processes per processor, 1,000
// cues/s: of its 106 wake-ups slower than 22 us in 3 s, 56 had the take
// journal's timer go off on the reader's processor between the wake and
// the switch in. The journal's queue looked again 1 ms after each write,
// so at 1,000 cues/s its timer went off about as each next cue arrived,
// on the processor it had been woken on, the reader's; and the port's
// reader timed its wait for the drop count from its last check, going
// off once every 20 ms just as a cue came. The journal now looks again
// only while records come faster than one per half millisecond (cues
// further apart each wake it), the reader's wait is timed from its last
// read (a count nearly due is read at once), and the sender draws each
// cue's moment within its slot. The same trace: 24 slow wake-ups (10 with
// nothing seen, 9 at the tick), none at the journal's timer; the
// journal's processor time per cue at 1,000 cues/s 15.7 us (was 22-27).
// "liblo+take" ran with the main thread blocked on the sender, the take's
// main-thread work standing still; it now runs the event loop as the
// application's run does. Processors 9-11, each run interleaving the three
// receivers, p99 ours / liblo / liblo+take: beside two busy processes per
// processor (load 2-6, ten runs) 1,000 cues/s 39-63 / 24-39 / 32-41 us
// (1.12-1.66x liblo's), 10,000 cues/s 32-40 / 20-24 / 24-32 us
// (1.45-1.84x liblo's; in the five with the take's event loop running,
// 1.12-1.35x liblo+take's); quiet (load 0.5-6, six runs) 1,000 cues/s
// 46-69 / 48-76 / 38-81 us (0.91-1.34x), 10,000 cues/s 44-55 / 29-40 /
// 34-43 us (1.11-1.68x). Nothing lost, every cue stamped, the p50 2-5 us
// above liblo's beside busy processes (19-24 / 16-20 us). At 10,000
// cues/s the late cues of all three receivers gather in the 100 us before
// each tick (ours 425 of 998, liblo 373, liblo+take 542): the machine's.
#include "app/delegate/AppDelegate.h"
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/HeapPolicy.h"
#include "model/CueEvent.h"
#include "model/SidecarData.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "recorder/RecordingManager.h"
#include "foundation/RealtimeThreadPriority.h"
#include "cues/LiveCueLane.h"
#include "platform/net/UdpPortHub.h"
#include "platform/net/SocketDrops.h"
#include "support/BusyLoad.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"
#include "video/CameraManager.h"
#include "app/WiredApp.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <lo/lo.h>
#include <lo/lo_lowlevel.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace corvallet;

namespace {

// The application's heap settings, as its main makes them before any thread.
[[maybe_unused]] const bool kHeapPolicy = HeapPolicy::applyAtStart();

// Busy processes per processor beside every run (CORVALLET_BENCH_BUSY_PER_CORE).
int busyPerCore()
{
    const char* value = std::getenv("CORVALLET_BENCH_BUSY_PER_CORE");
    return value ? std::max(0, std::atoi(value)) : 0;
}

// A cue lost: later than any that arrived.
constexpr double kLost = std::numeric_limits<double>::infinity();

using SteadyClock = std::chrono::steady_clock;

double steadySeconds()
{
    return std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count();
}

enum class Load { idle, thousandPerSecond, tenThousandPerSecond };
constexpr int kLoads = 3;
// liblo's server alone, as the application would be without a take, and
// beside the application recording a take (its capture, writer and
// encoder threads, of higher priority than the cue path, busy as during
// the application's own run): like with like for the busy runs.
enum class Receiver { corvallet, liblo, libloBesideTake };
constexpr int kReceivers = 3;
const char* receiverName(int r)
{
    switch (Receiver(r)) {
    case Receiver::corvallet:
        return "corvallet";
    case Receiver::liblo:
        return "liblo";
    case Receiver::libloBesideTake:
        return "liblo+take";
    }
    return "";
}

struct LoadPlan {
    const char* name;
    int cues;
    double interval;  // seconds between packets
};
constexpr LoadPlan kPlans[] = {
    {"idle (10 cues/s)", 200, 0.1}, {"1000 cues/s", 5000, 0.001}, {"10000 cues/s", 100000, 0.0001}};

struct Figures {
    int sent = 0;
    int received = 0;
    double p50 = 0, p99 = 0, max = 0;                 // latency, microseconds
    bool hasStamp = false;
    double throughput = 0;  // cues stamped per second, first send to last stamp
    double firstHalfP50 = 0, secondHalfP50 = 0;  // latency, microseconds
    double worstAt = 0;  // seconds from the first send to the send of the latest cue
    double stampP50 = 0, stampP99 = 0, stampMin = 0, stampMax = 0;  // milliseconds
    // Where the time goes (application), microseconds p50 / p99: packet sent
    // to the kernel's arrival stamp, that arrival to the cue in the journal's
    // hands, and from there to the cue shown in the take's list.
    bool hasStages = false;
    double kernelP50 = 0, kernelP99 = 0, hopP50 = 0, hopP99 = 0, takeP50 = 0, takeP99 = 0;
    double shownP50 = 0, shownP99 = 0;  // packet sent to the cue shown, microseconds
    // Processor time per cue sent, microseconds, of the port's reader (where
    // the cue input reads and stamps) and of the take journal's queue.
    double readerCpuPerCue = -1, journalCpuPerCue = -1;
    // While the receiver is behind (a cue sent before the one ahead of it
    // was in hand): the time from one cue in hand to the next, microseconds
    // p50 / p99, and how many cues were taken so. What the receiver needs
    // a cue when a held-off sender sends what it owes back to back; -1:
    // none were.
    double behindP50 = -1, behindP99 = -1;
    int behindCues = 0;
    // Where the lost ones went: dropped by the kernel at the socket (its
    // receive queue full), or by the port hub as over the sender's share of
    // the reader's time; none known: -1.
    long long kernelDropped = -1, shareDropped = -1;
};
Figures g_figures[kLoads][kReceivers];

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(std::ceil(p * double(values.size()))) - (p > 0 ? 1 : 0));
    return values[index];
}

// The receiver's time per cue while it is behind: for each cue sent before
// the one ahead of it was in hand, the time from that one in hand to this
// one (in seconds, both by the steady clock; 0: not in hand).
void noteBehind(const std::vector<double>& sent, const std::vector<double>& inHand, Figures& figures)
{
    std::vector<double> steps;
    for (size_t i = 1; i < sent.size() && i < inHand.size(); ++i)
        if (inHand[i] > 0 && inHand[i - 1] > 0 && sent[i] < inHand[i - 1] && inHand[i] >= inHand[i - 1])
            steps.push_back((inHand[i] - inHand[i - 1]) * 1e6);
    figures.behindCues = int(steps.size());
    figures.behindP50 = steps.empty() ? -1 : percentile(steps, 0.5);
    figures.behindP99 = steps.empty() ? -1 : percentile(steps, 0.99);
}

std::vector<QByteArray> cuePackets(int count)
{
    std::vector<QByteArray> packets;
    packets.reserve(size_t(count));
    for (int n = 1; n <= count; ++n)
        packets.push_back(OSCPacket{QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(n),
                                    {OSCArgument::string(QStringLiteral("Scene %1").arg(n))}}
                              .encoded());
    return packets;
}

// Whether the last sender ran at real-time priority (see PacedSender).
std::atomic<bool> g_senderRealtime{false};

// Sends every packet on its schedule from a thread of its own, keeping each
// packet's send time (steady clock, taken just before the send call).
//
// The sender stands for the console, another computer on the network, which
// nothing on this one holds off: it runs at the top real-time priority, so
// each packet leaves on its schedule whatever the receivers and the busy
// processes do. At normal scheduling beside busy processes it was held off
// for milliseconds at a time by whatever ran at real time in the receiver's
// process (the application's take, its main thread showing the cues) and
// then sent what it owed back to back, so the figures measured how the
// sender was starved more than how the receiver keeps up. A send takes a
// few microseconds, the same for every receiver. Where real-time
// scheduling is refused it stays at normal scheduling, and the figures say
// so.
class PacedSender {
public:
    PacedSender(int port, const std::vector<QByteArray>& packets, double interval)
        : m_sendTimes(packets.size(), 0.0)
    {
        m_thread = std::thread([this, port, &packets, interval] {
            sched_param top{};
            top.sched_priority = sched_get_priority_max(SCHED_FIFO);
            g_senderRealtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &top) == 0;
            const test::UdpTestSocket cueSender;
            // Each packet at a point of its own slot, the same points for
            // every receiver: a sender on an exact grid keeps one phase
            // against the kernel's tick (4 ms here) for the whole run, and
            // whichever receiver's run happened to line its wake-ups up with
            // the tick lost some 15 us on every fourth cue at 1,000 cues/s.
            std::mt19937 spread(2027);
            std::uniform_real_distribution<double> withinSlot(0.0, 1.0);
            const auto start = SteadyClock::now();
            for (size_t i = 0; i < packets.size(); ++i) {
                const double slot = double(i) + withinSlot(spread);
                std::this_thread::sleep_until(start + std::chrono::duration_cast<SteadyClock::duration>(
                                                          std::chrono::duration<double>(interval * slot)));
                m_sendTimes[i] = steadySeconds();
                cueSender.sendTo(packets[i], std::uint16_t(port));
            }
            m_done = true;
        });
    }
    ~PacedSender() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool done() const { return m_done; }
    const std::vector<double>& sendTimes() const { return m_sendTimes; }

private:
    std::vector<double> m_sendTimes;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// The processor time so far of this process's threads named `name`
// (/proc's schedstat, nanoseconds); none when no thread has that name.
std::optional<double> threadCpuSeconds(const std::string& name)
{
    std::optional<double> total;
    const std::filesystem::path tasks("/proc/self/task");
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream comm(task.path() / "comm");
        std::string each;
        if (!std::getline(comm, each) || each != name)
            continue;
        std::ifstream stat(task.path() / "schedstat");
        double nanoseconds = 0;
        if (stat >> nanoseconds)
            total = total.value_or(0) + nanoseconds * 1e-9;
    }
    return total;
}

int freePort()
{
    test::UdpTestSocket held("0.0.0.0");
    return held.port();
}

// ---- The application ----

struct RunningTake {
    int cuePort = freePort();
    test::WiredApp app{[this](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
    }};
    // Take time as each frame's publication reached the main thread.
    double clockOffset = -1e300;  // take time - steady time, the largest seen
    double lastPublishedSeconds = 0;
    // By cue index: when the cue input's thread had it stamped and in the
    // journal's hands (written there), when the main thread showed it in the
    // take's list, and the kernel's arrival stamp of its datagram.
    std::unique_ptr<std::atomic<double>[]> journaledSteady;
    std::atomic<size_t> journaledSize{0};
    std::vector<double> shownSteady;
    std::vector<double> arrivalSteady;
    int takeNumber = 0;
    double takeStartSteady = 0, firstFrameSteady = 0;
    std::vector<double> firstFrameDelays;  // seconds, take start to its first published time
    bool ready = false;

    RunningTake()
    {
        OSCManager& osc = app.managers->oscManager();
        CameraManager& camera = app.managers->cameraManager();
        RecordingManager& recorder = app.managers->recordingManager();
        if (!test::waitUntil([&] { return osc.isCueInputListening(); })
            || !test::waitUntil([&] { return camera.selectedCamera() != nullptr; })) {
            std::fprintf(stderr, "cue input or camera not ready: %s\n", qPrintable(osc.cueInputStatusMessage()));
            return;
        }
        camera.startSession();
        if (!test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(20)))
            return;
        // The recorder's publication of each frame's take time feeds the
        // application; watching it here leaves that path as it is.
        QObject::connect(&recorder, &RecordingManager::timestampAccepted, [this](double seconds) {
            const double now = steadySeconds();
            clockOffset = std::max(clockOffset, seconds - now);
            if (lastPublishedSeconds < 0)
                firstFrameSteady = now;
            lastPublishedSeconds = seconds;
        });
        QObject::connect(&app.managers->cueManager(), &CueManager::cuesChanged, [this] { noteStamps(); });
        // On the cue input's thread, as each cue is in the journal's hands.
        app.managers->cueManager().liveCueLane()->setRecordedObserver([this](const CueEvent& cue) {
            const double now = steadySeconds();
            const auto index = size_t(std::llround(cue.cueNumber)) - 1;
            if (index < journaledSize.load() && journaledSteady[index].load() == 0)
                journaledSteady[index].store(now);
        });
        // Sees each message as the main thread routes it: its datagram's
        // arrival.
        osc.setMessageHandler([this, &osc](OSCManager::ListenerKind, const OSCPacket& message, const QString&) {
            const QString prefix = QStringLiteral("/eos/out/event/cue/1/");
            if (!message.address.startsWith(prefix))
                return;
            const auto index = size_t(message.address.mid(prefix.size()).section(QLatin1Char('/'), 0, 0).toLong()) - 1;
            if (index >= arrivalSteady.size())
                return;
            if (const auto arrived = osc.messageArrival())
                arrivalSteady[index] = std::chrono::duration<double>(*arrived).count();
        });
        ready = true;
    }

    // Only the cues stamped since the last call are looked at: the watch
    // must not cost more per cue as the take grows.
    qsizetype seenCues = 0;

    void noteStamps()
    {
        const double now = steadySeconds();
        const QList<CueEvent>& cues = app.managers->cueManager().liveCues();
        if (cues.size() < seenCues)
            seenCues = 0;
        for (qsizetype i = std::exchange(seenCues, cues.size()); i < cues.size(); ++i) {
            const CueEvent& cue = cues[i];
            const auto index = size_t(std::llround(cue.cueNumber)) - 1;
            if (index < shownSteady.size() && shownSteady[index] == 0)
                shownSteady[index] = now;
        }
    }

    bool beginTake()
    {
        AppState& state = app.managers->appState();
        CueManager& cues = app.managers->cueManager();
        RecordingManager& recorder = app.managers->recordingManager();
        ++takeNumber;
        seenCues = 0;
        lastPublishedSeconds = -1;
        clockOffset = -1e300;
        recorder.setZoom(4.0, QPointF(0.5, 0.5));
        RecordingManager::TakeSettings take;
        take.outputPath = app.folder + QStringLiteral("/Bench_%1.mp4").arg(takeNumber);
        take.codec = VideoCodec::h264;
        take.quality = VideoQuality::low;
        takeStartSteady = steadySeconds();
        recorder.start(take);
        SidecarData fresh;
        fresh.recordingDate = QDateTime::currentDateTimeUtc();
        cues.beginTake(fresh, app.folder + QStringLiteral("/Bench_%1.recovery.json").arg(takeNumber),
                       QStringLiteral("01:00:00:00"));
        state.setRecording(true);
        // The application's recording time keeps the previous take's last
        // value until this take's first frame is published: wait for this
        // take's own time.
        const bool started = test::waitUntil(
            [&] { return lastPublishedSeconds > 1.0 && state.recordingTimestamp > 1.0; }, std::chrono::seconds(30));
        if (started)
            firstFrameDelays.push_back(firstFrameSteady - takeStartSteady);
        return started;
    }

    void endTake()
    {
        app.managers->appState().setRecording(false);
        bool finished = false;
        app.managers->recordingManager().stop([&](std::optional<QString>) { finished = true; });
        test::waitUntil([&] { return finished; }, std::chrono::seconds(30));
    }
};

std::unique_ptr<RunningTake> g_take;

void runEventLoopUntil(const std::function<bool()>& done, double limitSeconds)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(int(limitSeconds * 1000), &loop, &QEventLoop::quit);
    check.start(50);
    loop.exec();
}

void runApplication(benchmark::State& state, const LoadPlan& plan, Figures& figures)
{
    if (!g_take || !g_take->ready) {
        state.SkipWithError("the application's cue input or camera did not start");
        return;
    }
    for (auto _ : state) {
        if (!g_take->beginTake()) {
            state.SkipWithError("the take did not start");
            return;
        }
        const auto packets = cuePackets(plan.cues);
        RunningTake& take = *g_take;
        take.journaledSize.store(0);
        take.journaledSteady = std::make_unique<std::atomic<double>[]>(packets.size());
        for (size_t i = 0; i < packets.size(); ++i)
            take.journaledSteady[i].store(0);
        take.journaledSize.store(packets.size());
        take.shownSteady.assign(packets.size(), 0.0);
        take.arrivalSteady.assign(packets.size(), 0.0);
        CueManager& cues = take.app.managers->cueManager();
        const std::string readerName = "udp-" + std::to_string(take.cuePort);
        const std::string journalName = "let.cue-journal";
        OSCManager& osc = take.app.managers->oscManager();
        const quint64 kernelBefore = osc.droppedDatagrams(OSCManager::ListenerKind::cue);
        const quint64 shareBefore = osc.floodDroppedDatagrams(OSCManager::ListenerKind::cue);
        const auto readerBefore = threadCpuSeconds(readerName);
        const auto journalBefore = threadCpuSeconds(journalName);
        {
            const test::BusyLoad load(busyPerCore());
            PacedSender sender(take.cuePort, packets, plan.interval);
            // The main thread blocks in its event loop as the application's does
            // (the test harness's polling wait would add its own sleeps).
            runEventLoopUntil([&] { return sender.done() && size_t(cues.liveCues().size()) >= packets.size(); },
                              plan.cues * plan.interval + 10);
            test::processEvents(10);
            sender.join();
            if (const auto after = threadCpuSeconds(readerName); after && readerBefore)
                figures.readerCpuPerCue = (*after - *readerBefore) * 1e6 / double(packets.size());
            if (const auto after = threadCpuSeconds(journalName); after && journalBefore)
                figures.journalCpuPerCue = (*after - *journalBefore) * 1e6 / double(packets.size());
            figures.kernelDropped = (long long)(osc.droppedDatagrams(OSCManager::ListenerKind::cue) - kernelBefore);
            figures.shareDropped = (long long)(osc.floodDroppedDatagrams(OSCManager::ListenerKind::cue) - shareBefore);
            std::vector<double> latencies, shown, errors, kernel, hop, toShown;
            std::vector<double> inOrder;  // by cue, as sent
            figures.max = 0;
            std::vector<const CueEvent*> byIndex(packets.size(), nullptr);
            for (const CueEvent& cue : cues.liveCues()) {
                const auto index = size_t(std::llround(cue.cueNumber)) - 1;
                if (index < packets.size())
                    byIndex[index] = &cue;
            }
            int received = 0;
            double lastStamp = 0;
            for (size_t index = 0; index < packets.size(); ++index) {
                const double sent = sender.sendTimes()[index];
                const double journaled = take.journaledSteady[index].load();
                if (journaled == 0) {
                    latencies.push_back(kLost);
                    inOrder.push_back(kLost);
                    continue;
                }
                ++received;
                lastStamp = std::max(lastStamp, journaled);
                latencies.push_back((journaled - sent) * 1e6);
                inOrder.push_back(latencies.back());
                if (latencies.back() >= figures.max) {
                    figures.max = latencies.back();
                    figures.worstAt = sent - sender.sendTimes().front();
                }
                shown.push_back(take.shownSteady[index] > 0 ? (take.shownSteady[index] - sent) * 1e6 : kLost);
                if (take.arrivalSteady[index] > 0) {
                    kernel.push_back((take.arrivalSteady[index] - sent) * 1e6);
                    hop.push_back((journaled - take.arrivalSteady[index]) * 1e6);
                    if (take.shownSteady[index] > 0)
                        toShown.push_back((take.shownSteady[index] - journaled) * 1e6);
                }
                if (byIndex[index])
                    errors.push_back((byIndex[index]->videoTimestamp - (sent + take.clockOffset)) * 1e3);
            }
            {
                std::vector<double> inHand(packets.size());
                for (size_t i = 0; i < packets.size(); ++i)
                    inHand[i] = take.journaledSteady[i].load();
                noteBehind(sender.sendTimes(), inHand, figures);
            }
            figures.sent = int(packets.size());
            figures.received = received;
            figures.p50 = percentile(latencies, 0.5);
            figures.p99 = percentile(latencies, 0.99);
            figures.shownP50 = percentile(shown, 0.5);
            figures.shownP99 = percentile(shown, 0.99);
            figures.hasStamp = true;
            figures.hasStages = !kernel.empty();
            figures.kernelP50 = percentile(kernel, 0.5);
            figures.kernelP99 = percentile(kernel, 0.99);
            figures.hopP50 = percentile(hop, 0.5);
            figures.hopP99 = percentile(hop, 0.99);
            figures.takeP50 = percentile(toShown, 0.5);
            figures.takeP99 = percentile(toShown, 0.99);
            if (lastStamp > sender.sendTimes().front())
                figures.throughput = double(received) / (lastStamp - sender.sendTimes().front());
            const size_t half = inOrder.size() / 2;
            figures.firstHalfP50 = percentile(std::vector<double>(inOrder.begin(), inOrder.begin() + long(half)), 0.5);
            figures.secondHalfP50 = percentile(std::vector<double>(inOrder.begin() + long(half), inOrder.end()), 0.5);
            figures.stampP50 = percentile(errors, 0.5);
            figures.stampP99 = percentile(errors, 0.99);
            figures.stampMin = percentile(errors, 0.0);
            figures.stampMax = percentile(errors, 1.0);
            state.SetIterationTime(double(plan.cues) * plan.interval);
        }
        g_take->endTake();
    }
}

// ---- liblo ----

struct LibloCapture {
    std::vector<double>* received = nullptr;
    std::atomic<int> count{0};
};

int libloCueHandler(const char* path, const char*, lo_arg**, int, lo_message, void* user)
{
    const double now = steadySeconds();
    auto* capture = static_cast<LibloCapture*>(user);
    // "/eos/out/event/cue/1/<n>/fire": the cue number names the packet.
    const char* number = path + sizeof("/eos/out/event/cue/1/") - 1;
    const long n = std::strtol(number, nullptr, 10);
    if (n >= 1 && size_t(n) <= capture->received->size())
        (*capture->received)[size_t(n) - 1] = now;
    capture->count.fetch_add(1);
    // Within the budget the application's input threads keep.
    RealtimeThreadPriority::shared().noteInputWork();
    return 0;
}

// liblo's server thread at the scheduling of the application's cue path.
int libloThreadStarts(lo_server_thread, void*)
{
    (void)RealtimeThreadPriority::shared().raiseCurrentInputThread();
    return 0;
}

// The receive queue the application's port hub asks for.
void askHubsReceiveQueue(int fd)
{
    int bytes = UdpPortHub::socketReceiveBufferBytes;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}


void runLiblo(benchmark::State& state, const LoadPlan& plan, Figures& figures, bool besideTake)
{
    for (auto _ : state) {
        if (besideTake && (!g_take || !g_take->ready || !g_take->beginTake())) {
            state.SkipWithError("the application's take did not start");
            return;
        }
        const auto packets = cuePackets(plan.cues);
        std::vector<double> received(packets.size(), 0.0);
        LibloCapture capture;
        capture.received = &received;
        lo_server_thread server = lo_server_thread_new_with_proto(nullptr, LO_UDP, nullptr);
        if (!server) {
            state.SkipWithError("liblo could not open a port");
            return;
        }
        // liblo's patterns match one path element per wildcard.
        lo_server_thread_add_method(server, nullptr, nullptr, libloCueHandler, &capture);
        lo_server_thread_set_callbacks(server, libloThreadStarts, nullptr, nullptr);
        askHubsReceiveQueue(lo_server_get_socket_fd(lo_server_thread_get_server(server)));
        lo_server_thread_start(server);
        const int port = lo_server_thread_get_port(server);
        {
            const test::BusyLoad load(busyPerCore());
            PacedSender sender(port, packets, plan.interval);
            if (besideTake) {
                // The take's main-thread work goes on as in the
                // application's run: its event loop runs meanwhile.
                runEventLoopUntil([&] { return sender.done() && capture.count.load() >= plan.cues; },
                                  plan.cues * plan.interval + 2);
            }
            sender.join();
            const auto deadline = SteadyClock::now() + std::chrono::seconds(2);
            while (capture.count.load() < plan.cues && SteadyClock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lo_server_thread_stop(server);
            if (const auto drops = socketDropCount(lo_server_get_socket_fd(lo_server_thread_get_server(server))))
                figures.kernelDropped = *drops;
            std::vector<double> latencies;
            int arrived = 0;
            for (size_t i = 0; i < packets.size(); ++i) {
                if (received[i] == 0) {
                    latencies.push_back(kLost);
                    continue;
                }
                ++arrived;
                latencies.push_back((received[i] - sender.sendTimes()[i]) * 1e6);
            }
            noteBehind(sender.sendTimes(), received, figures);
            figures.sent = int(packets.size());
            figures.received = arrived;
            figures.p50 = percentile(latencies, 0.5);
            figures.p99 = percentile(latencies, 0.99);
            std::erase(latencies, kLost);
            figures.max = percentile(latencies, 1.0);
        }
        lo_server_thread_free(server);
        if (besideTake)
            g_take->endTake();
        state.SetIterationTime(double(plan.cues) * plan.interval);
    }
}

void registerAll()
{
    for (int l = 0; l < kLoads; ++l) {
        for (int r = 0; r < kReceivers; ++r) {
            const LoadPlan& plan = kPlans[l];
            Figures& figures = g_figures[l][r];
            const std::string name = std::string("CueLatency/") + receiverName(r) + "/" + plan.name;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [r, &plan, &figures](benchmark::State& s) {
                                             if (r == 0)
                                                 runApplication(s, plan, figures);
                                             else
                                                 runLiblo(s, plan, figures, Receiver(r) == Receiver::libloBesideTake);
                                             s.counters["p50_us"] = figures.p50;
                                             s.counters["p99_us"] = figures.p99;
                                             s.counters["max_us"] = figures.max;
                                             s.counters["lost"] = figures.sent - figures.received;
                                             s.counters["kernel_dropped"] = double(figures.kernelDropped);
                                             s.counters["share_dropped"] = double(figures.shareDropped);
                                         })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
    }
}

}  // namespace

[[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({
    .isolatedHome = true,
    .beforeRuns = [] {
        QCoreApplication::setOrganizationName(QStringLiteral("Corvallet"));
        QCoreApplication::setApplicationName(QStringLiteral("Corvallet"));
        registerAll();
        g_take = std::make_unique<RunningTake>();
        return true;
    },
    .afterRuns = [] {
        if (g_take) {
            // Until a take's first frame is published, the application's
            // recording time is still the previous take's last.
            for (const double delay : g_take->firstFrameDelays)
                std::printf("take start to its first published frame time: %.1f ms\n", delay * 1e3);
            g_take->app.managers->cameraManager().stopSession();
            g_take.reset();
        }
        std::printf("\nCue latency, packet sent -> received (liblo) / CueEvent stamped and handed to the live take's "
                    "journal (corvallet); %d busy processes per processor; the sender at %s\n",
                    busyPerCore(), g_senderRealtime ? "the top real-time priority" : "normal scheduling (real time refused)");
        for (int l = 0; l < kLoads; ++l) {
            for (int r = 0; r < kReceivers; ++r) {
                const Figures& f = g_figures[l][r];
                if (f.sent == 0)
                    continue;
                std::printf("  %-18s %-10s p50 %8.1f us  p99 %8.1f us  max %9.1f us  (%d/%d cues, %d lost)\n",
                            kPlans[l].name, receiverName(r), f.p50, f.p99, f.max, f.received, f.sent,
                            f.sent - f.received);
                if (f.sent != f.received && f.kernelDropped >= 0)
                    std::printf("  %-18s %-10s lost: %lld dropped by the kernel at the socket%s\n", "", "",
                                f.kernelDropped,
                                f.shareDropped >= 0 ? qPrintable(QStringLiteral(", %1 by the port hub as over the "
                                                                                "sender's share")
                                                                     .arg(f.shareDropped))
                                                    : "");
                if (f.behindCues > 0)
                    std::printf("  %-18s %-10s behind the sender: %d cues, in hand one after another p50 %.1f / p99 "
                                "%.1f us\n",
                                "", "", f.behindCues, f.behindP50, f.behindP99);
                if (f.hasStamp)
                    std::printf("  %-18s %-10s shown in the take's list (main thread): p50 %.1f us, p99 %.1f us\n", "",
                                "", f.shownP50, f.shownP99);
                if (f.hasStamp)
                    std::printf("  %-18s %-10s stamp - picture clock at send: p50 %+7.1f ms  p99 %+7.1f ms  range [%+.1f, %+.1f] ms\n",
                                "", "", f.stampP50, f.stampP99, f.stampMin, f.stampMax);
                if (f.hasStages)
                    std::printf("  %-18s %-10s sent -> kernel arrival p50 %.1f / p99 %.1f us; arrival -> in the journal's "
                                "hands p50 %.1f / p99 %.1f us; journal -> shown p50 %.1f / p99 %.1f us\n",
                                "", "", f.kernelP50, f.kernelP99, f.hopP50, f.hopP99, f.takeP50, f.takeP99);
                if (f.readerCpuPerCue >= 0)
                    std::printf("  %-18s %-10s processor time per cue: port reader %.1f us, take journal %.1f us\n", "",
                                "", f.readerCpuPerCue, f.journalCpuPerCue);
                if (f.hasStamp)
                    std::printf("  %-18s %-10s %.0f cues/s stamped; p50 latency first half %.1f us, second half %.1f us; "
                                "the latest cue sent %.2f s into the run\n",
                                "", "", f.throughput, f.firstHalfP50, f.secondHalfP50, f.worstAt);
            }
        }
    },
});
