#pragma once

#include <QObject>

#include <functional>
#include <vector>

namespace corvallet {

// Ends the application in order. A quit request from the menu, the window or a
// SIGINT/SIGTERM (delivered through a self-pipe, so nothing runs inside the
// signal handler) asks each registered veto in turn; the first one that defers
// answers later through `reply`. Without vetoes the event loop quits at once.
class QuitController : public QObject {
    Q_OBJECT
public:
    enum class Answer { Now, Cancel, Later };
    // `interactive` is false for signals: vetoes must then decide without prompts.
    using Veto = std::function<Answer(bool interactive)>;

    explicit QuitController(QObject* parent = nullptr);
    ~QuitController() override;

    // Routes SIGINT and SIGTERM into requestQuit(false). Once per process.
    void installSignalHandlers();

    void addVeto(Veto veto);
    void requestQuit(bool interactive);
    // The answer of a veto that said Later.
    void reply(bool shouldQuit);

    bool isQuitting() const { return m_quitting; }
    // A veto answered Later and its reply has not come yet.
    bool isWaiting() const { return m_waiting; }

signals:
    void quitting();
    // The quit request ended without quitting (a veto cancelled or replied no).
    void cancelled();

private:
    void onSignalPipe();
    void continueFrom(size_t index);
    void finish();

    std::vector<Veto> m_vetoes;
    size_t m_pendingIndex = 0;
    bool m_waiting = false;
    bool m_asking = false;
    bool m_interactive = false;
    bool m_quitting = false;
};

}  // namespace corvallet
