#pragma once

#include <QString>

namespace corvallet {

// An advisory lock beside a file on a shared drive, taken by creating a
// directory "<file>.qvlock": creating a directory is atomic on every file
// system the stations share, so whoever creates it holds the lock. One object
// per locking attempt; the owner releases it on every path after a successful
// acquire (destroying the object does not).
class SharedFileLock {
public:
    explicit SharedFileLock(const QString& protectedFile);

    const QString& dir() const { return m_dir; }
    bool held() const { return m_held; }

    // Polls every 40 ms until `timeout` seconds have passed; a lock directory
    // older than `staleAfter` seconds is taken as abandoned and removed. The
    // first attempt is always made. Blocks the calling thread, so never the
    // main one (the cue manager waits for it on its metadata queue).
    bool acquire(double timeout, double staleAfter);
    // Removes the directory only when this object created it.
    void release();

private:
    QString m_dir;
    bool m_held = false;
};

}  // namespace corvallet
