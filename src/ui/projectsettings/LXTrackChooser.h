#pragma once

#include "model/LXTrackInfo.h"

#include <QDateTime>
#include <QFrame>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace corvallet {

class RefreshCoalescer;

// The boxed list from which the operator ticks the lighting cue list that
// runs the show, or Auto. Each heard list is a row: tick, activity dot,
// source badge, title, counts and age, and a forget button (shown on hover)
// for a list that never carried a cue. Rows are updated in place once a
// second and on every new list, so hover and focus survive.
class LXTrackChooser : public QFrame {
    Q_OBJECT
public:
    explicit LXTrackChooser(QWidget* parent = nullptr);
    ~LXTrackChooser() override;

    void setTracks(const QList<LXTrackInfo>& tracks);
    const QList<LXTrackInfo>& tracks() const { return m_tracks; }
    void setMainKey(const std::optional<QString>& key);
    const std::optional<QString>& mainKey() const { return m_mainKey; }
    // Off: no row offers forgetting (the default).
    void setForgetOffered(bool offered);
    // The present moment; tests set their own.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // Presses, as a click does: Auto, or a list row (by key).
    void pressAuto();
    void pressRow(const QString& key);
    void hoverRow(const std::optional<QString>& key, bool entering);
    const std::optional<QString>& hoveredKey() const { return m_hovered; }
    // Brings the ages and dots up to the clock.
    void tick();

    // For tests: what a row shows.
    struct RowText {
        bool ticked = false;
        bool active = false;
        QString badge;
        QString title;
        QString counts;
        QString age;  // empty without a last cue
        bool forgettable = false;
        bool forgetShown = false;
    };
    std::optional<RowText> rowText(const QString& key) const;
    bool autoTicked() const;
    QString autoSummary() const;
    QString emptyText() const;
    int rowRebuilds() const { return m_rebuilds; }

signals:
    void mainKeyChanged(const std::optional<QString>& key);
    // A row's forget button was pressed (only while forgetting is offered).
    void forgetRequested(const QString& key);

private:
    struct Row;
    void rebuild();
    void refreshRows();
    void refreshRow(Row& row, const LXTrackInfo& track, const QDateTime& present);

    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTime(); };
    bool m_forgetOffered = false;
    QList<LXTrackInfo> m_tracks;
    std::optional<QString> m_mainKey;
    std::optional<QString> m_hovered;
    QVBoxLayout* m_column = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_autoRow = nullptr;
    QLabel* m_autoCheck = nullptr;
    QLabel* m_autoTitle = nullptr;
    QLabel* m_autoSummary = nullptr;
    std::vector<std::unique_ptr<Row>> m_rows;
    QTimer* m_timer = nullptr;
    RefreshCoalescer* m_coalescer = nullptr;
    int m_rebuilds = 0;
};

}  // namespace corvallet
