#pragma once

#include "overlays/OverlayLayoutLibrary.h"
#include "ui/kit/Motion.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;

namespace corvallet {

class AppState;
class OverlayLayoutFiles;

// The overlay layouts: the library's presets with the one in use selected,
// the widgets of the selected preset with their visibility, and the preset
// operations (new, duplicate, rename, delete, reset) beside the preset file's
// import and export (".qvlayout"; ".plimlayout" also read). Every change goes
// through the application state, which saves the library at once. Preset
// files are read and written through OverlayLayoutFiles (the menu's flow);
// the result shows in the status line.
class OverlayLayoutsView : public QWidget {
    Q_OBJECT
public:
    struct Choosers {
        // The file to import; none when the user cancelled.
        std::function<std::optional<QString>(QWidget* parent)> importFile;
        // Where to export, given the proposed file name; none when cancelled.
        std::function<std::optional<QString>(QWidget* parent, const QString& proposedName)> exportFile;
        // A preset's new name, given the current one; none when cancelled.
        std::function<std::optional<QString>(QWidget* parent, const QString& current)> presetName;
    };

    // Empty choosers: the shared file panels and the "Rename Layout" alert.
    explicit OverlayLayoutsView(AppState& state, Choosers choosers = {}, QWidget* parent = nullptr);
    ~OverlayLayoutsView() override;

    QListWidget* presetList() const { return m_presets; }
    QListWidget* widgetList() const { return m_widgets; }
    QLabel* statusLine() const { return m_status; }
    QPushButton* button(const QString& objectName) const;

    // The actions behind the buttons.
    void importPreset();
    void exportPreset();
    void addPreset();
    void duplicateSelected();
    void renameSelected();
    void deleteSelected();
    void resetLayouts();

    // The preset an export writes: the one in use, else the built-in Default.
    static OverlayLayoutPreset presetToExport(const OverlayLayoutLibrary& library);

    // Runs after every operation that changes the presets (not after a mere
    // selection): the open project's document carries the library.
    void setMarkChanged(std::function<void()> markChanged) { m_markChanged = std::move(markChanged); }
    // Inside the layout editor: the preset list alone (the editor shows the
    // widgets, and its header holds Import, Export and Reset).
    void setEmbedded(bool embedded);
    // A preset's menu items as shown ("Rename… (disabled)"): the selected
    // preset's, or the row's. In the editor every row has its own "…" menu.
    QStringList presetMenuItems();
    QStringList presetMenuItems(int row);
    // The editor's row of a preset: its "…" button and the selection dot.
    QToolButton* rowMenuButton(int row) const;
    QWidget* rowSelectionDot(int row) const;
    // In the editor a change of the presets (added, removed, renamed,
    // moved) glides the rows to their new places and fades a new one in
    // (each row's "fadeIn" child while it runs); none with reduced motion.
    static Motion::Animation presetListAnimation() { return Motion::easeInOut(0.15); }

    // The operations of one preset's menu.
    void duplicatePreset(const QUuid& id);
    void renamePreset(const QUuid& id);
    void deletePreset(const QUuid& id);

signals:
    // A preset file was read or written (true) or failed (false); the status
    // line has the text. Tests and the host window follow it.
    void fileOperationFinished(bool succeeded);

private:
    void refresh();
    void selectRow(int row);
    void glidePresetRows(const QHash<QUuid, int>& shownTops);
    void setWidgetShown(int row, bool shown);
    void finishFileOperation(bool succeeded, const QString& text);
    void markChanged();
    void fillPresetMenu(QMenu* menu, const QUuid& id);
    QWidget* makePresetRow(const OverlayLayoutPreset& preset, bool selected);

    AppState& m_state;
    Choosers m_choosers;
    std::function<void()> m_markChanged;
    std::unique_ptr<OverlayLayoutFiles> m_files;
    QListWidget* m_presets = nullptr;
    QListWidget* m_widgets = nullptr;
    QLabel* m_status = nullptr;
    bool m_refreshing = false;
    bool m_embedded = false;
    QList<QStringList> m_shownPresets;  // what the rows show, to tell when they need making again
};

// The view in a window of its own, for the host that offers "Overlay
// Layouts…" (the overlay settings belong to the recording overlays' window).
OverlayLayoutsView* makeOverlayLayoutsView(AppState& state, QWidget* parent = nullptr);

}  // namespace corvallet
