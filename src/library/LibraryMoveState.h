#pragma once

#include <QObject>
#include <QUuid>

#include <optional>

namespace corvallet {

// The recording whose "Move to New Session…" sheet is asked for; the list
// presents the sheet while a target is set and clears it when the sheet
// closes. One for the process. Main thread only.
class LibraryMoveState : public QObject {
    Q_OBJECT

public:
    static LibraryMoveState& shared();

    const std::optional<QUuid>& target() const { return m_target; }
    void setTarget(const std::optional<QUuid>& id);

signals:
    void targetChanged();

private:
    std::optional<QUuid> m_target;
};

}  // namespace corvallet
