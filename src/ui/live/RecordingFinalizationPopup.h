#pragma once

#include "appstate/RecordingFinalizationTask.h"

#include <QList>
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace corvallet {

class AppState;

// The card in the bottom trailing corner of the live screen listing the steps
// of finishing a take ("Finalising file", "Adding metadata", ...) with the
// state of each, and a close button that only hides it: the finalisation goes
// on. A change of what it shows (its signature: kind, status and detail of
// every task) is animated with the screen's standard animation: the card
// grows or shrinks to its new height while the old look fades out over the
// new one.
//
// The widget is the card plus room around it for its shadow (shadowMargins);
// the screen places the card, not the room, 20 points from the corner.
class RecordingFinalizationPopup : public QWidget {
    Q_OBJECT

public:
    explicit RecordingFinalizationPopup(QWidget* parent = nullptr);
    ~RecordingFinalizationPopup() override;

    // Shows the tasks of the application state as they change, and hides the
    // details there when closed.
    void follow(AppState& state);

    void setTasks(const QList<RecordingFinalizationTask>& tasks);
    const QList<RecordingFinalizationTask>& tasks() const { return m_tasks; }
    QStringList signature() const;

    // What the rows show, in list order.
    struct ShownRow {
        QString title;
        std::optional<QString> detail;  // as drawn: at most two lines
        QString symbol;                 // empty: the activity indicator
        bool spinning = false;
    };
    QList<ShownRow> shownRows() const;
    QString title() const;
    QToolButton* closeButton() const { return m_close; }
    // A change of signature is being animated.
    bool isTransitioning() const;

    // The card inside the widget.
    QRect cardRect() const;
    static QMargins shadowMargins() { return {18, 8, 18, 28}; }
    static constexpr int kCardWidth = 250;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The close button: the owner hides the details.
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildRows();
    int naturalCardHeight() const;
    void applyTransition(double progress);
    void placeContent();

    QList<RecordingFinalizationTask> m_tasks;
    QPointer<AppState> m_state;
    QWidget* m_clip = nullptr;     // the card's area: clips the content while its height moves
    QWidget* m_content = nullptr;  // header and rows at their natural size
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_close = nullptr;
    QList<ShownRow> m_shown;
    // The look before the last change, fading out over the new one.
    class FadingSnapshot;
    FadingSnapshot* m_snapshot = nullptr;
    QVariantAnimation* m_transition = nullptr;
    int m_fromHeight = 0;
    int m_cardHeight = 0;
};

}  // namespace corvallet
