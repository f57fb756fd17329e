#pragma once

#include "tracking/PSNTracker.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QTimer;
class QVBoxLayout;

namespace corvallet {

class PSNManager;
class SegmentedControl;

// The position data widget's section of the inspector: metres or feet, the
// tracking sources met so far as chips (a tap appends the source's token for
// the field chosen beside it), the template field and a live preview of the
// template with its tokens ("{psn:<id>:<field>}") resolved. Writes go through
// the two callbacks; the list and the preview are redrawn twice a second.
class PositionDataInspector : public QWidget {
    Q_OBJECT
public:
    enum class Axis { x, y, z, rx, ry, rz };
    static QList<Axis> allAxes();
    static QString axisRawValue(Axis axis);
    static QString axisDisplayName(Axis axis);
    static std::optional<Axis> axisFromRawValue(const QString& raw);

    struct Bindings {
        std::function<QString()> readTemplate;
        std::function<void(const QString&)> writeTemplate;
        std::function<bool()> readUnitsFeet;
        std::function<void(bool)> writeUnitsFeet;
    };
    PositionDataInspector(Bindings bindings, PSNManager* psn, QWidget* parent = nullptr);

    // The template with `token` appended (after a space unless it is empty
    // or ends with one).
    static QString insertToken(const QString& text, const QString& token);
    static QString distanceText(float metres, bool feet);
    static QString valueText(const PSNTracker& tracker, Axis axis, bool feet);
    using TrackerLookup = std::function<std::optional<PSNTracker>(int id)>;
    // "—" for an empty template and for a token that cannot be resolved.
    static QString resolvedPreview(const QString& text, bool feet, const TrackerLookup& lookup);

    // Redraws the source list and the preview (the timer's work).
    void refresh();
    // Reads the template and units into the controls without writing back.
    void refreshValues();
    QString previewText() const;
    QLineEdit* templateField() const { return m_template; }
    void tapSource(int id);
    // Text items dropped on the template field, each appended as a token is.
    void dropText(const QStringList& items);
    void setAxis(int id, Axis axis);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString tokenFor(int id) const;

    Bindings m_bindings;
    QPointer<PSNManager> m_psn;
    QHash<int, Axis> m_axisFor;
    SegmentedControl* m_units = nullptr;
    QWidget* m_sources = nullptr;
    QVBoxLayout* m_sourceLayout = nullptr;
    QLineEdit* m_template = nullptr;
    QLabel* m_preview = nullptr;
    QTimer* m_timer = nullptr;
    QList<int> m_shownIds;
};

}  // namespace corvallet
