#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

namespace corvallet {

class PowerAssertions;

// Keeps this computer from sleeping for lack of user activity while something
// time-critical runs: while active it holds a system-sleep assertion and, when
// made with `keepDisplayAwake`, a display-sleep assertion, both named
// `reason`. Only changes of the asked-for state act. Destroying an active
// blocker releases its assertions. Main thread.
class SleepBlocker : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY isActiveChanged)

public:
    // `assertions` must outlive the blocker; none: PowerAssertions::system().
    SleepBlocker(bool keepDisplayAwake, QString reason, PowerAssertions* assertions = nullptr,
                 QObject* parent = nullptr);
    ~SleepBlocker() override;

    void setActive(bool active);

    bool isActive() const { return m_isActive; }
    bool keepDisplayAwake() const { return m_keepDisplayAwake; }
    const QString& reason() const { return m_reason; }
    // 0 while none is held.
    std::uint32_t displaySleepAssertion() const { return m_displaySleepAssertion; }
    std::uint32_t systemSleepAssertion() const { return m_systemSleepAssertion; }

signals:
    void isActiveChanged();

private:
    void acquire();
    void release();

    PowerAssertions& m_assertions;
    std::uint32_t m_displaySleepAssertion = 0;
    std::uint32_t m_systemSleepAssertion = 0;
    bool m_isActive = false;
    const bool m_keepDisplayAwake;
    const QString m_reason;
};

}  // namespace corvallet
