#pragma once

#include <QObject>

#include <functional>

namespace corvallet {

// Turns any number of change signals into one refresh per event-loop turn:
// a view connects every `...Changed` signal it reads to schedule(), and its
// refresh function runs once, on the next turn, however many fired.
class RefreshCoalescer : public QObject {
    Q_OBJECT

public:
    RefreshCoalescer(std::function<void()> refresh, QObject* parent = nullptr);

    // Connects `signal` of `sender` to schedule(); the connection ends with
    // either object.
    template <typename Sender, typename Signal>
    QMetaObject::Connection watch(const Sender* sender, Signal signal)
    {
        return QObject::connect(sender, signal, this, &RefreshCoalescer::schedule);
    }

    bool isPending() const { return m_pending; }
    int refreshCount() const { return m_count; }

public slots:
    // Asks for a refresh on the next turn (once, however often called).
    void schedule();
    // Refreshes now and drops a pending request.
    void refreshNow();

private:
    void run();

    std::function<void()> m_refresh;
    bool m_pending = false;
    int m_count = 0;
};

}  // namespace corvallet
