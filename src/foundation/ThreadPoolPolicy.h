#pragma once

namespace corvallet {

// Room in Qt's global thread pool beyond this computer's processors.
//
// Qt's raster drawing and its smooth image scaling split large work into
// pieces on the global pool and wait for every piece on the calling thread,
// the main thread included. The application's background reads and writes
// (QtConcurrent::run and the global pool's start) share that pool, whose
// threads are as many as the processors: on a computer of two, two reads held
// by a recording folder that stopped answering left every piece queued
// behind them, and the main thread waited on its next paint until the folder
// answered. A held read uses no processor, so the pool may have more threads
// than processors: with kHeldRoom more, that many held tasks still leave the
// drawing its threads.
namespace ThreadPoolPolicy {

inline constexpr int kHeldRoom = 16;

// Early in main(), before any task is started on the pool.
void applyAtStart();

}  // namespace ThreadPoolPolicy

}  // namespace corvallet
