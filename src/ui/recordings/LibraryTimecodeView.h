#pragma once

#include "library/TimecodeIndex.h"

#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace corvallet {

class LibraryRowList;
class UserDefaults;

// The recordings list's Timecode tab: the timecode sections found across all
// takes, each with every take whose timecode runs through it, grouped into
// sessions. It filters and lays out what the host's index build gave and
// hands the operator's choices to the host's actions; its one state of its
// own is the "With notes" switch (user default "library.timecode.withNotes").
class LibraryTimecodeView : public QWidget {
    Q_OBJECT

public:
    explicit LibraryTimecodeView(UserDefaults& defaults, QWidget* parent = nullptr);

    void setIndex(const QList<TimecodeGroup>& groups, int withoutTimecode, bool isBuilding);
    void setLoadedURL(const std::optional<QUrl>& url);
    void setSearch(const QString& search);

    bool withNotesOnly() const;
    void setWithNotesOnly(bool on);

    LibraryRowList* list() const { return m_list; }
    QPushButton* withNotesButton() const { return m_withNotes; }
    QLabel* footnote() const { return m_footnote; }
    // The sections as shown after the filters.
    const QList<TimecodeGroup>& visibleSections() const { return m_visible; }

signals:
    // A take's row was clicked: open it where its timecode enters the section.
    void openRequested(const corvallet::TimecodeTake& take);
    void exportRequested(const corvallet::TimecodeTake& take);
    void exportAllRequested(const corvallet::TimecodeGroup& group);
    void compareRequested(const corvallet::TimecodeGroup& group);
    // An unnamed section's "Name…" button or a double-click on its header.
    void nameRequested(const corvallet::TimecodeGroup& group);

private:
    void rebuild();
    void rowClicked(int row);
    void buttonClicked(int row, const QString& action);
    void doubleClicked(int row);

    UserDefaults& m_defaults;
    QList<TimecodeGroup> m_groups;
    QList<TimecodeGroup> m_visible;
    int m_withoutTimecode = 0;
    bool m_building = false;
    std::optional<QUrl> m_loaded;
    QString m_search;
    QPushButton* m_withNotes;
    LibraryRowList* m_list;
    QLabel* m_footnote;
};

}  // namespace corvallet
