#pragma once

#include <QString>

#include <utility>

namespace corvallet {

// Why a stop of the take is asked for. Remote and desk reasons carry the name
// of the source that asked.
class StopReason {
public:
    enum class Kind {
        remote,
        desk,
        heldOrConfirmed,
        keyboardOrMenu,
        showEndCue,
        scheduledEnd,
        timecodeSilent,
        systemProtection,
    };

    static StopReason remote(const QString& sourceName) { return StopReason(Kind::remote, sourceName); }
    static StopReason desk(const QString& sourceName) { return StopReason(Kind::desk, sourceName); }
    static StopReason heldOrConfirmed() { return StopReason(Kind::heldOrConfirmed); }
    static StopReason keyboardOrMenu() { return StopReason(Kind::keyboardOrMenu); }
    static StopReason showEndCue() { return StopReason(Kind::showEndCue); }
    static StopReason scheduledEnd() { return StopReason(Kind::scheduledEnd); }
    static StopReason timecodeSilent() { return StopReason(Kind::timecodeSilent); }
    static StopReason systemProtection() { return StopReason(Kind::systemProtection); }

    Kind kind() const { return m_kind; }
    QString sourceName() const { return m_sourceName; }

    // The fixed text used in log lines.
    QString description() const;

    bool operator==(const StopReason&) const = default;

private:
    explicit StopReason(Kind kind, QString sourceName = {}) : m_kind(kind), m_sourceName(std::move(sourceName)) {}

    Kind m_kind;
    QString m_sourceName;
};

}  // namespace corvallet
