#pragma once

#include "cues/CueListDisplay.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

namespace corvallet {

class SearchField;

// The top of the cue list: "CUE LIST" with the number of listed cues and the
// panel menu (sort, cue exports, waveform), the search field, and the
// lighting-track menu while there are two tracks or a filter is set. It holds
// no state of its own: the panel sets what it shows and hears its choices.
class CueListPanelHeader : public QWidget {
    Q_OBJECT

public:
    enum class ExportKind { cuesCSV, finalDraft, rawSidecarJSON, mediaCuesCSV };

    explicit CueListPanelHeader(QWidget* parent = nullptr);

    void setCount(int count);
    void setExports(bool canExport, bool hasMediaCues);
    void setRegenerateWaveform(bool offered);
    void setTracks(const QList<CueListDisplay::TrackChip>& chips, const std::optional<QString>& filter);
    void setSearchText(const QString& text);

    QString countText() const;
    QMenu* panelMenu() const { return m_panelMenu; }
    QMenu* trackMenu() const { return m_trackMenu; }
    QToolButton* trackButton() const { return m_trackButton; }
    SearchField* searchField() const { return m_search; }
    // The panel menu's action titled `title` (none when absent).
    QAction* panelAction(const QString& title) const;

signals:
    void sortOrderChosen(CueSortOrder order);
    void exportChosen(ExportKind kind);
    void regenerateWaveformChosen();
    void searchTextEdited(const QString& text);
    void trackFilterChosen(const std::optional<QString>& key);

private:
    void rebuildPanelMenu();

    QLabel* m_count = nullptr;
    QToolButton* m_menuButton = nullptr;
    QMenu* m_panelMenu = nullptr;
    SearchField* m_search = nullptr;
    QToolButton* m_trackButton = nullptr;
    QMenu* m_trackMenu = nullptr;
    bool m_canExport = false;
    bool m_hasMediaCues = false;
    bool m_regenerate = false;
};

}  // namespace corvallet
