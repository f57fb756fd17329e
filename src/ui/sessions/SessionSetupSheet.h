#pragma once

#include "model/SessionFilename.h"
#include "model/SessionType.h"

#include <QDialog>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace corvallet {

class AppState;
class Scheduler;
class SessionTypeRow;

// The New Recording sheet shown before a take: the four session types with
// the file name the next take of each would get, where the file goes and
// whether take letters are added, and a note for the take. "Start
// Recording" closes the sheet and, a moment later, hands the chosen name and
// note to the presenter; the sheet itself starts nothing and writes nothing
// but the selected session type. Main thread.
class SessionSetupSheet : public QDialog {
    Q_OBJECT

public:
    using StartAction = std::function<void(const SessionFilename& info, const std::optional<QString>& note)>;

    // `scheduler` carries the start's short delay after the sheet has gone.
    SessionSetupSheet(AppState& appState, Scheduler& scheduler, StartAction onStart, QWidget* parent = nullptr);

    // The next file name of each session type; empty until the sheet is
    // first shown.
    const QMap<SessionType, SessionFilename>& computed() const { return m_computed; }
    // Works the four names out again (shown, type changed, show renamed).
    void computeNames();

    QString sessionNote() const;
    void setSessionNote(const QString& note);

    // The name the selected type would record under, when worked out.
    std::optional<SessionFilename> selectedInfo() const;
    bool canStart() const { return selectedInfo().has_value(); }
    // "Start Recording": nothing while no name is worked out for the
    // selected type; otherwise the sheet closes and the presenter gets the
    // name and the trimmed note (none when blank) 0.15 s later.
    void start();
    // "Cancel": the sheet closes; the presenter gets nothing.
    void cancel();

    // What the sheet shows (for tests).
    SessionTypeRow* row(SessionType type) const { return m_rows.value(type); }
    QString showChipText() const;
    bool showsOutputFile() const;
    QString outputFileText() const;
    QString outputFolderText() const;
    // Empty when the shown name has no take letters.
    QString suffixNoteText() const;
    QPushButton* startButton() const { return m_start; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPlainTextEdit* noteField() const { return m_note; }

    // "Within 59-min window of the last show, suffix 'A' added
    // automatically." for a show; 35 minutes and "session" otherwise.
    static QString suffixNote(SessionType selected, qint64 letterIndex);

    static constexpr int sheetWidth = 520;
    static constexpr int sheetHeight = 690;
    static constexpr int startDelayMs = 150;

protected:
    void showEvent(QShowEvent* event) override;
    // No key is bound to Cancel: Escape leaves the sheet open.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    AppState& m_appState;
    Scheduler& m_scheduler;
    StartAction m_onStart;
    QMap<SessionType, SessionFilename> m_computed;
    QMap<SessionType, SessionTypeRow*> m_rows;
    QLabel* m_showChip = nullptr;
    QGroupBox* m_outputBox = nullptr;
    QLabel* m_outputFile = nullptr;
    QLabel* m_outputFolder = nullptr;
    QWidget* m_suffixRow = nullptr;
    QLabel* m_suffixNote = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_appeared = false;
};

}  // namespace corvallet
