#pragma once

// The notes server as its tests set it up: a show's state and cue manager on
// a clock that stands still (a manual scheduler), its defaults in a folder of
// the test's own, and the server not advertised, listening on a port of
// 127.0.0.1 the system chose.

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "notesserver/NotesServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QString>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace corvallet::test {

class NotesServerFixture : public ::testing::Test {
protected:
    void TearDown() override { m_server.reset(); }

    // The folder (named after `name`), the defaults, the state and the cues.
    void makeShow(const QString& name)
    {
        m_dir = QDir(makeTempDir(name));
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        m_state = std::make_unique<AppState>(*m_defaults, m_scheduler);
        m_cues = std::make_unique<CueManager>(m_scheduler);
    }

    // The server, its options changed by `adjust` and itself set up by
    // `prepare` before it is given the show; listening once this returns
    // without a fatal failure.
    void startServer(const std::function<void(NotesServer::Options&)>& adjust = {},
                     const std::function<void(NotesServer&)>& prepare = {})
    {
        NotesServer::Options options;
        options.defaults = m_defaults.get();
        options.advertise = false;
        options.mainScheduler = &m_scheduler;
        if (adjust)
            adjust(options);
        m_server = std::make_unique<NotesServer>(options);
        if (prepare)
            prepare(*m_server);
        m_server->configure(m_state.get(), m_cues.get());
        m_server->setPort(0);
        m_server->setEnabled(true);
        ASSERT_TRUE(waitUntil([this] { return m_server->isListening(); }));
        m_port = m_server->boundPort();
    }

    ManualScheduler m_scheduler;
    QDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<CueManager> m_cues;
    std::unique_ptr<NotesServer> m_server;
    quint16 m_port = 0;
};

}  // namespace corvallet::test
