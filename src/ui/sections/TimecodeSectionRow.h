#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

namespace corvallet {

class SectionBadge;
class SectionPositionBar;
class Spinner;

// One LTC stretch of the sections panel: badge, named section, LTC start and
// end, length and place in the recording, play-position bar, and the actions
// menu. A click on the label jumps; a double click jumps and opens the
// section editor. Holds no state of its own: the panel sets its content.
class TimecodeSectionRow : public QWidget {
    Q_OBJECT

public:
    struct Content {
        int index = 0;
        std::optional<QString> sectionName;
        QString startLTC;
        QString endLTC;
        QString lengthText;
        QString recordingTimeText;
        QColor color;
        bool current = false;
        double fraction = 0;
        bool exporting = false;
        bool exportEnabled = true;
    };

    explicit TimecodeSectionRow(QWidget* parent = nullptr);

    void setContent(const Content& content);
    const Content& content() const { return m_content; }
    // Moves the bar alone (the current row between playhead updates).
    void setFraction(double fraction);

    QWidget* labelArea() const { return m_label; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* startLabel() const { return m_start; }
    QLabel* endLabel() const { return m_end; }
    QLabel* lengthLabel() const { return m_length; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* playGlyph() const { return m_play; }
    SectionBadge* badge() const { return m_badge; }
    SectionPositionBar* bar() const { return m_bar; }
    QToolButton* menuButton() const { return m_menuButton; }
    QAction* jumpAction() const { return m_jump; }
    QAction* nameAction() const { return m_nameAction; }
    QAction* exportAction() const { return m_export; }

signals:
    void jumpRequested();
    void editorRequested();
    void exportRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Content m_content;
    bool m_hasContent = false;
    bool m_clickJumped = false;
    bool m_afterDoubleClick = false;
    QWidget* m_label = nullptr;
    SectionBadge* m_badge = nullptr;
    QWidget* m_nameLine = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_start = nullptr;
    QLabel* m_end = nullptr;
    QLabel* m_length = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_play = nullptr;
    SectionPositionBar* m_bar = nullptr;
    QToolButton* m_menuButton = nullptr;
    Spinner* m_spinner = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_jump = nullptr;
    QAction* m_nameAction = nullptr;
    QAction* m_export = nullptr;
};

}  // namespace corvallet
