#pragma once

#include <QColor>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace corvallet {

class CorvalletLiveServer;
class CustomMessagePresetStore;
class RefreshCoalescer;
class StageMessageGrid;
class ToggleSwitch;

// The operator's desk for what every stage display screen shows over the
// show state: the operator's own buttons ("My messages") above the 28
// built-in calls, a composer for any text with its colour, timeout and
// alert level (and saving it as a new button), a guarded Stage Hold, the
// output mask and Clear. It keeps no message of its own: everything goes to
// the stage display server, which pushes it to the screens and takes timed
// messages down. Main thread.
class StageDisplayMessagesView : public QWidget {
    Q_OBJECT
public:
    static QString windowID() { return QStringLiteral("stage-display-messages"); }

    StageDisplayMessagesView(CorvalletLiveServer& server, CustomMessagePresetStore& myMessages,
                             QWidget* parent = nullptr);

    // Send: the composer's text as a free message (then emptied).
    void send();
    // Save as My Message: a new button from the composer.
    void saveAsMyMessage();
    // Delete Button of one of the operator's buttons; the message on the
    // screens stays.
    void deleteMyMessage(const QString& id);
    // Asks to confirm, then puts a Stage Hold on every screen.
    void requestStageHold();

    QColor customColor() const { return m_customColor; }
    void setCustomColor(const QColor& color);
    // "#rrggbb" in lower case, as the server takes it.
    static QString colorText(const QColor& color);

    // For tests.
    StageMessageGrid* builtInGrid() const { return m_builtIn; }
    StageMessageGrid* myMessagesGrid() const { return m_mine; }
    QLabel* myMessagesHeading() const { return m_mineHeading; }
    QLabel* messageLabel() const { return m_message; }
    QLabel* notRunningLabel() const { return m_notRunning; }
    QWidget* notRunningRow() const { return m_notRunningRow; }
    ToggleSwitch* maskSwitch() const { return m_mask; }
    QPushButton* clearButton() const { return m_clear; }
    QLineEdit* textField() const { return m_text; }
    QLineEdit* labelField() const { return m_label; }
    QCheckBox* holdBox() const { return m_hold; }
    QSpinBox* durationBox() const { return m_duration; }
    QComboBox* levelPicker() const { return m_level; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* stageHoldButton() const { return m_stageHold; }

private:
    void refresh();
    void rebuildMyMessages();
    void pickColor();

    CorvalletLiveServer& m_server;
    CustomMessagePresetStore& m_store;
    RefreshCoalescer* m_refresh = nullptr;
    QColor m_customColor;

    QLabel* m_dot = nullptr;
    QLabel* m_message = nullptr;
    ToggleSwitch* m_mask = nullptr;
    QPushButton* m_clear = nullptr;
    QLabel* m_notRunning = nullptr;
    QWidget* m_notRunningRow = nullptr;
    QLabel* m_mineHeading = nullptr;
    QLabel* m_builtInHeading = nullptr;
    StageMessageGrid* m_mine = nullptr;
    StageMessageGrid* m_builtIn = nullptr;
    QLineEdit* m_text = nullptr;
    QPushButton* m_colorWell = nullptr;
    QCheckBox* m_hold = nullptr;
    QSpinBox* m_duration = nullptr;
    QComboBox* m_level = nullptr;
    QPushButton* m_send = nullptr;
    QLineEdit* m_label = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_stageHold = nullptr;
};

}  // namespace corvallet
