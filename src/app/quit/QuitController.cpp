/*
 * Walks a list of vetoes in the order they were added and quits the event loop once none objects.
 * A veto may defer, which parks the walk at its index until reply resumes or cancels it. Signals
 * enter the same walk through a pipe whose read end is watched by the event loop, so vetoes run as
 * ordinary code.
 */
#include "app/quit/QuitController.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace corvallet {

namespace {
// At file scope because a signal handler receives no object pointer; -1 means the pipe has not
// been made.
int g_signalPipe[2] = {-1, -1};

void onUnixSignal(int signalNumber)
{
    const char byte = static_cast<char>(signalNumber);
    // Only async-signal-safe work here: one byte into the pipe.
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}
}  // namespace

QuitController::QuitController(QObject* parent) : QObject(parent) {}

QuitController::~QuitController() = default;

void QuitController::installSignalHandlers()
{
    if (g_signalPipe[0] >= 0)
        return;
    // Non-blocking on both ends: the handler cannot hang on a full pipe, and the draining read
    // ends once the pipe is empty.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &QuitController::onSignalPipe);
    struct sigaction action {};
    action.sa_handler = onUnixSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void QuitController::onSignalPipe()
{
    char buffer[16];
    // Drained to the end, so several signals that arrive together make one request; the byte's
    // value is not used.
    while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    requestQuit(false);
}

void QuitController::addVeto(Veto veto)
{
    m_vetoes.push_back(std::move(veto));
}

void QuitController::requestQuit(bool interactive)
{
    // A request while a veto is asking (a signal arriving during a quit
    // prompt's nested event loop) joins the one in progress.
    if (m_quitting || m_waiting || m_asking)
        return;
    // Kept in a member so that vetoes asked after a deferred reply get the same value as those
    // before it.
    m_interactive = interactive;
    continueFrom(0);
}

void QuitController::reply(bool shouldQuit)
{
    // A reply counts only after the veto has returned Later; others are ignored.
    if (!m_waiting)
        return;
    // Cleared before going on, because the next veto may defer too and set it again.
    m_waiting = false;
    if (shouldQuit)
        continueFrom(m_pendingIndex + 1);
    else
        emit cancelled();
}

void QuitController::continueFrom(size_t index)
{
    for (size_t i = index; i < m_vetoes.size(); ++i) {
        m_asking = true;
        const Answer answer = m_vetoes[i](m_interactive);
        m_asking = false;
        switch (answer) {
        case Answer::Now:
            continue;
        case Answer::Cancel:
            emit cancelled();
            return;
        case Answer::Later:
            // With vetoes 0, 1 and 2, a Later from 1 stores 1; reply(true) then resumes at 2, so 0
            // and 1 are not asked again.
            m_pendingIndex = i;
            m_waiting = true;
            return;
        }
    }
    finish();
}

void QuitController::finish()
{
    // Set before the signal, so a quit requested by one of its receivers is ignored.
    m_quitting = true;
    emit quitting();
    QCoreApplication::quit();
}

}  // namespace corvallet
