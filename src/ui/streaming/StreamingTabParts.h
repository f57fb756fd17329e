#pragma once

#include "streaming/RTMPVideoConfig.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;
class QPushButton;
class QLabel;
class QVBoxLayout;

namespace corvallet {

class StatusDot;
class ToggleSwitch;

// The pieces both streaming tabs are made of.
namespace StreamingTabParts {

// A small, tertiary note.
QLabel* smallNote(const QString& text, QWidget* parent);
// The page's title (large, semibold) over a divider.
QWidget* heading(const QString& title, QWidget* parent);

// The "Status" group: a 10-point dot, the status text, then a prominent
// start button and a bordered red "Stop", one of which shows at a time.
struct StatusRow {
    QWidget* group = nullptr;
    StatusDot* dot = nullptr;
    QVBoxLayout* texts = nullptr;
    QLabel* status = nullptr;
    QPushButton* start = nullptr;
    QPushButton* stop = nullptr;
};
StatusRow statusRow(const QString& startTitle, QWidget* parent);
// The red error line ("exclamationmark.triangle.fill" and the text).
QWidget* errorLine(QLabel** text, QWidget* parent);

}  // namespace StreamingTabParts

// The "Video Codec" group of a streaming tab: bit rate, profile, key-frame
// interval and the hardware encoder switch, each with its help text. It
// shows a manager's current settings and reports each edit as the whole new
// record (the edited field changed, the other three as shown).
class StreamVideoCodecGroup : public QWidget {
    Q_OBJECT

public:
    struct HelpTexts {
        QString bitrate;
        QString profile;
        QString keyframe;
        QString hardware;
    };

    StreamVideoCodecGroup(QList<StreamProfileChoice> profiles, const HelpTexts& help, QWidget* parent = nullptr);

    // Shows `config`; a value no choice matches leaves its menu unselected.
    void show(const RTMPVideoConfig& config);

    QComboBox* bitrateMenu() const { return m_bitrate; }
    QComboBox* profileMenu() const { return m_profile; }
    QComboBox* keyframeMenu() const { return m_keyframe; }
    ToggleSwitch* hardwareSwitch() const { return m_hardware; }

signals:
    void edited(const corvallet::RTMPVideoConfig& config);

private:
    QList<StreamProfileChoice> m_profiles;
    RTMPVideoConfig m_shown;
    QComboBox* m_bitrate = nullptr;
    QComboBox* m_profile = nullptr;
    QComboBox* m_keyframe = nullptr;
    ToggleSwitch* m_hardware = nullptr;
};

}  // namespace corvallet
