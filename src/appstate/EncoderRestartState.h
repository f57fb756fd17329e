#pragma once

#include <QString>

#include <optional>

namespace corvallet {

// The banner the main window shows for an encoder-restart state.
struct EncoderRestartBanner {
    QString text;
    bool isFailure = false;
    double seconds = 0;

    bool operator==(const EncoderRestartBanner&) const = default;
};

// Where an automatic restart after an encoder fault stands. `at` (for
// `ready`) is a reading of the monotonic clock in seconds, taken when the
// restarted take began writing.
class EncoderRestartState {
public:
    enum class Kind { idle, restarting, ready, abandoned };

    EncoderRestartState() = default;
    static EncoderRestartState idle() { return EncoderRestartState(Kind::idle); }
    static EncoderRestartState restarting() { return EncoderRestartState(Kind::restarting); }
    static EncoderRestartState abandoned() { return EncoderRestartState(Kind::abandoned); }
    static EncoderRestartState ready(const QString& take, bool keptPrevious, double at);

    Kind kind() const { return m_kind; }
    QString take() const { return m_take; }
    bool keptPrevious() const { return m_keptPrevious; }
    double at() const { return m_at; }

    // Same case; for `ready` also the same take, keptPrevious and at.
    bool operator==(const EncoderRestartState& other) const;

    std::optional<EncoderRestartBanner> banner() const;

private:
    explicit EncoderRestartState(Kind kind) : m_kind(kind) {}

    Kind m_kind = Kind::idle;
    QString m_take;
    bool m_keptPrevious = false;
    double m_at = 0;
};

}  // namespace corvallet
