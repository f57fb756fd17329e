#pragma once

// Starts children from a small process of its own. Closing a descriptor of a
// file on a FUSE, SMB or NFS folder asks that folder to flush, so while a
// take's folder hangs every exec from this process (which closes its
// close-on-exec descriptors) would wait for the folder. The spawner is forked
// at the top of main(), before any thread or take file exists, and holds no
// descriptor but its socket; it forks an intermediate per child, which
// spawns the child and exits, so the child becomes this process's own (this
// process is a child subreaper) and waitpid() works on it as on any child.
// The spawner takes further requests while a child is still starting, so one
// whose start waits on a folder holds up no other. Children nobody here waits
// for (detached ones, and what a child leaves running when it ends) are
// reaped once they have ended.

#include <QString>

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvallet {

struct SpawnOrder {
    std::string program;  // searched on PATH when it holds no '/'
    std::vector<std::string> arguments;  // argv[0] included
    std::vector<std::string> environment;  // "NAME=value"
    std::string workingDirectory;  // empty: unchanged
    // When set, standard output and standard error go to this file (0600,
    // truncated) and the output descriptors are not used.
    std::string outputFile;
    int standardInput = -1;  // -1: /dev/null
    int standardOutput = -1;  // -1: this process's own
    int standardError = -1;  // -1: this process's own
    // Nobody here waits for the child: it is reaped once it has ended.
    bool detached = false;
};

struct SpawnAnswer {
    pid_t pid = -1;
    int error = 0;  // errno of the failed spawn, or 0
    QString failure;  // set when the spawner itself failed to answer
};

namespace ChildSpawner {

// At the top of main(), while the process has one thread: makes this process
// a child subreaper and forks the spawner. Once only; later calls do nothing.
void startAtLaunch();

// True while a spawner answers.
bool running();

// Starts the child through the spawner when there is one, otherwise from this
// process (said once in the log). The child gets a process group of its own
// and the default disposition of the usual signals. Unless it is detached,
// the caller reaps it and then calls forget().
SpawnAnswer spawn(const SpawnOrder& order);

// After the caller has reaped a child spawn() started: its id may be reused.
void forget(pid_t pid);

// The child started from this process, as without a spawner.
SpawnAnswer spawnHere(const SpawnOrder& order);

}  // namespace ChildSpawner

}  // namespace corvallet
