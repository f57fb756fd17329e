#pragma once

#include "foundation/FolderQueues.h"

#include <QSemaphore>
#include <QStringList>

#include <memory>

namespace corvallet::test {

// Keeps the queues of `folders` (FolderQueues) busy until released, as a
// folder that does not answer would, so work handed to them meanwhile waits
// behind.
class HeldFolderQueues {
public:
    explicit HeldFolderQueues(const QStringList& folders) : m_state(std::make_shared<State>()), m_count(int(folders.size()))
    {
        for (const QString& folder : folders)
            FolderQueues::run(folder, [state = m_state] {
                state->started.release();
                state->released.acquire();
            });
        m_state->started.acquire(m_count);
    }
    ~HeldFolderQueues() { release(); }
    HeldFolderQueues(const HeldFolderQueues&) = delete;
    HeldFolderQueues& operator=(const HeldFolderQueues&) = delete;
    void release()
    {
        if (!m_open)
            m_state->released.release(m_count);
        m_open = true;
    }

private:
    struct State {
        QSemaphore started;
        QSemaphore released;
    };
    std::shared_ptr<State> m_state;
    const int m_count;
    bool m_open = false;
};

}  // namespace corvallet::test
