#pragma once

#include "appstate/OverlayLayoutEditorRules.h"
#include "ui/kit/EventMonitor.h"
#include "ui/overlaylayouts/LayoutUndoRecorder.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace corvallet {

class AppState;
class CameraManager;
class CanvasLivePreviewBackdrop;
class CompanionManager;
class CueManager;
class NDIManager;
class OverlayLayoutCanvas;
class OverlayLayoutsView;
class OverlayPictureCache;
class OverlayWidgetContentView;
class OverlayWidgetInspector;
class PSNManager;
class ProjectManager;
class SecondaryVideoSourceManager;
class SerialQueue;
class ToggleSwitch;
class UserDefaults;
class WidgetPaletteView;

// The overlay layout editor, the settings window's "Layouts" tab: the preset
// list, the "0,0 at canvas centre" switch and the widget palette on the
// left; the preview header and the 16:9 canvas over the live picture in the
// middle; the inspector on the right. It owns no layout data: every edit
// goes through the application state (which publishes and saves the
// library) and then marks the open project changed, whose document carries
// the library. It keeps the selected widget, an undo history of the library
// per project, and one key monitor (undo, redo, delete, arrow nudges) that
// stands aside while text is typed. Main thread.
class CustomLayoutsPreferencesTab : public QWidget {
    Q_OBJECT
public:
    struct Services {
        AppState* state = nullptr;
        ProjectManager* project = nullptr;
        UserDefaults* defaults = nullptr;
        CueManager* cues = nullptr;
        CameraManager* cameras = nullptr;
        NDIManager* ndi = nullptr;
        CompanionManager* companion = nullptr;
        SecondaryVideoSourceManager* secondaryVideo = nullptr;
        PSNManager* psn = nullptr;
        OverlayPictureCache* pictures = nullptr;
        LayoutUndoRecorder::Clock clock;  // none: the system clock
    };

    explicit CustomLayoutsPreferencesTab(Services services, QWidget* parent = nullptr);
    ~CustomLayoutsPreferencesTab() override;

    static QString title() { return QStringLiteral("Layouts"); }
    static QString symbol() { return QStringLiteral("square.3.layers.3d.down.right"); }

    // ---- State ----
    std::optional<QUuid> selectedWidgetID() const { return m_selected; }
    void selectWidget(const std::optional<QUuid>& id);
    bool selectedPresetIsLocked() const;
    std::optional<OverlayWidgetConfig> selectedWidget() const;
    bool centerOrigin() const;
    void setCenterOrigin(bool on);
    bool showPreviewGrid() const { return m_showGrid; }
    void setShowPreviewGrid(bool on);
    std::optional<QString> statusMessage() const { return m_status; }
    QSizeF canvasDisplaySize() const { return m_canvasSize; }
    // The video feed's visible picture on a canvas of `canvas` points.
    std::optional<QRectF> videoDisplayRect(const OverlayWidgetConfig& widget, QSizeF canvas) const;

    // ---- Operations ----
    void addWidgetFromPalette(OverlayWidgetKind kind, bool placed);
    void deleteSelectedWidget();
    void nudgeSelectedWidget(double dx, double dy);
    void applyUndo(bool redo);
    void resetLayouts();
    void exportLayouts();
    void importLayouts();
    // "Choose PNG…": copies the picked file into the show folder on a queue.
    void choosePNG(const QUuid& widgetId);

    // ---- Parts, for the host and tests ----
    OverlayLayoutsView* presetList() const { return m_presets; }
    WidgetPaletteView* palette() const { return m_palette; }
    OverlayLayoutCanvas* canvas() const { return m_canvas; }
    CanvasLivePreviewBackdrop* backdrop() const { return m_backdrop; }
    // Says under the canvas, while a take records, that the live picture
    // pauses (hidden otherwise).
    QWidget* pausedNote() const { return m_pausedNote; }
    OverlayWidgetInspector* inspector() const { return m_inspector; }
    QPushButton* headerButton(const QString& objectName) const;
    QLabel* headerPresetName() const { return m_presetName; }
    QLabel* headerLocked() const { return m_locked; }
    const LayoutUndoRecorder& undoRecorder() const { return m_undo; }
    EditorColumnWidths columnWidths() const { return m_columns; }
    bool monitorsInstalled() const { return m_keyMonitor.isActive(); }

signals:
    // A picture choice finished (the status message says how).
    void pictureChoiceFinished(bool succeeded);
    void statusMessageChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void libraryChanged();
    void refreshViews();
    void applyFirstWidgetSelection();
    void markChanged();
    void setStatus(const std::optional<QString>& text);
    bool handleKey(const EventMonitor::Event& event);
    std::optional<QUrl> projectURL() const;
    QWidget* buildLeftColumn();
    void fitLeftColumn();
    QWidget* buildMiddleColumn();

    Services m_services;
    std::unique_ptr<OverlayWidgetContentView> m_content;
    std::shared_ptr<SerialQueue> m_files;
    std::optional<QUuid> m_selected;
    bool m_showGrid = true;
    bool m_showLayoutControls = false;
    std::optional<QString> m_status;
    QSizeF m_canvasSize;
    LayoutUndoRecorder m_undo;
    OverlayLayoutLibrary m_lastLibrary;  // the library the undo record last saw
    bool m_leftHeld = false;
    EventMonitor::Token m_keyMonitor;
    EventMonitor::Token m_mouseMonitor;
    EditorColumnWidths m_columns;

    QWidget* m_left = nullptr;
    QWidget* m_right = nullptr;
    OverlayLayoutsView* m_presets = nullptr;
    ToggleSwitch* m_centerOrigin = nullptr;
    WidgetPaletteView* m_palette = nullptr;
    QLabel* m_presetName = nullptr;
    QLabel* m_locked = nullptr;
    QLabel* m_lockedSymbol = nullptr;
    QLabel* m_statusLabel = nullptr;
    ToggleSwitch* m_grid = nullptr;
    CanvasLivePreviewBackdrop* m_backdrop = nullptr;
    OverlayLayoutCanvas* m_canvas = nullptr;
    QWidget* m_pausedNote = nullptr;
    OverlayWidgetInspector* m_inspector = nullptr;
};

}  // namespace corvallet
