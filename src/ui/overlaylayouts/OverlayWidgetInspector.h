#pragma once

#include "overlays/OverlayWidgetConfig.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QColorDialog;
class QLabel;
class QSlider;
class QVBoxLayout;

namespace corvallet {

class AppState;
class CameraManager;
class CompanionManager;
class CueManager;
class NDIManager;
class PSNManager;
class WidgetFieldBinding;

// The editor's right-hand column: the selected widget's visibility, position
// and size, and the sections its kind has (text, clock, custom text,
// position data, text style, typeface, picture, video feed, cue list,
// running cues, number line), then its OSC name and "Remove Widget". Every
// control reads the library and writes through a field binding. Rows are
// built when another widget (or kind) is selected and only refreshed after
// other changes, so focus and drags survive; a refresh writes nothing back.
// Everything but the two title lines is disabled on the locked default.
class OverlayWidgetInspector : public QWidget {
    Q_OBJECT
public:
    struct Services {
        AppState* state = nullptr;
        CompanionManager* companion = nullptr;
        CueManager* cues = nullptr;
        PSNManager* psn = nullptr;
        CameraManager* cameras = nullptr;
        NDIManager* ndi = nullptr;
    };
    struct Actions {
        std::function<void()> markChanged;            // the open project has unsaved changes
        std::function<bool()> centerOrigin;           // "0,0 at canvas centre"
        std::function<bool()> showLayoutControls;     // "Position & Size" open
        std::function<void(bool)> setShowLayoutControls;
        std::function<void(const QUuid&)> removeWidget;
        std::function<void(const QUuid&)> choosePNG;
    };

    OverlayWidgetInspector(Services services, Actions actions, QWidget* parent = nullptr);
    ~OverlayWidgetInspector() override;

    // The widget to edit (none: the empty text) and whether its preset is locked.
    void setSubject(const std::optional<OverlayWidgetConfig>& widget, bool locked);
    // Which sections a kind shows, in order ("Visible", "Position & Size",
    // "Font Size", …, "OSC ID").
    static QStringList sectionTitles(OverlayWidgetKind kind);
    static QString emptyText();

    QWidget* body() const { return m_body; }
    template <typename T>
    T* control(const QString& name) const
    {
        return m_body->findChild<T*>(name);
    }

    // The colour panel the "Colour" well opens: one per inspector, not
    // modal, with opacity; each colour picked in it is written at once to
    // the widget whose well opened it. None before the first opening.
    QColorDialog* colourPanel() const;

private:
    struct Build;
    void openColourPanel(QWidget* well, WidgetFieldBinding& binding);
    void rebuild();
    void refresh();

    Services m_services;
    Actions m_actions;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_layout = nullptr;
    std::optional<OverlayWidgetConfig> m_widget;
    bool m_locked = false;
    QString m_builtFor;  // id, kind, lock, label style
    WidgetFieldBinding* m_binding = nullptr;  // owned by the rows built for it
    QList<std::function<void()>> m_refreshers;
    QPointer<QColorDialog> m_colourPanel;
};

}  // namespace corvallet
