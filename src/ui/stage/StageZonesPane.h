#pragma once

#include "tracking/SafeZone.h"
#include "tracking/SafeZoneViolation.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace corvallet {

// The stage visualiser's Zones tab: "Add zone", one row per safe zone that
// edits it in place (selection, name, activation cue, margin, shape, delete),
// the hint to draw zones in the plan and section tabs and, in playback, the
// take's recorded violations, each seeking to its entry. It holds only its
// widgets: the window hands it the zones and violations on each refresh and
// every edit leaves through its actions. Main thread.
class StageZonesPane : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> addZone;
        std::function<void(const QUuid& id)> selectZone;
        std::function<void(const QUuid& id, const std::function<void(SafeZone&)>& edit)> editZone;
        std::function<void(const QUuid& id, double cue)> setActivationCue;
        std::function<void(const QUuid& id, SafeZone::Shape::Kind kind)> setShape;
        std::function<void(const QUuid& id)> deleteZone;  // after the click that asked for it
        std::function<void(double seconds)> seek;
    };

    explicit StageZonesPane(Actions actions, QWidget* parent = nullptr);

    // A zone keeps its row while it stays (and the field being typed in);
    // rows come and go with their zones and follow the list's order.
    // `activationCues[i]` is the cue at which zones[i] becomes active.
    void showZones(const QList<SafeZone>& zones, const QList<double>& activationCues,
                   const std::optional<QUuid>& selected);
    // The violations section, shown in playback only.
    void showViolations(bool shown, const QList<SafeZoneViolation>& violations);

    // "12.5s · 0.40m": when a violation began and how deep it went.
    static QString violationText(const SafeZoneViolation& violation);

private:
    struct ZoneRow {
        QUuid id;
        QWidget* row = nullptr;
        QToolButton* marker = nullptr;
        QLineEdit* name = nullptr;
        QDoubleSpinBox* cue = nullptr;
        QDoubleSpinBox* margin = nullptr;
        QComboBox* shape = nullptr;
    };
    ZoneRow makeZoneRow(const QUuid& id);

    Actions m_actions;
    QVBoxLayout* m_zoneRows = nullptr;
    QList<ZoneRow> m_zoneRowWidgets;
    QLabel* m_zoneHint = nullptr;
    QWidget* m_violationsBox = nullptr;
    QLabel* m_violationsHeader = nullptr;
    QVBoxLayout* m_violationRows = nullptr;
};

}  // namespace corvallet
