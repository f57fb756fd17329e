#pragma once

#include "osc/OSCCommandEntry.h"
#include "ui/environment/Environment.h"
#include "ui/kit/Popover.h"
#include "ui/preferences/OSCCommandFillInForm.h"
#include "ui/kit/SettingBinding.h"
#include "ui/kit/State.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <optional>

class QLabel;
class QToolButton;

namespace corvallet {

class CardDivider;
class OSCCommandRow;
class RefreshCoalescer;
class Scheduler;
class SearchField;
class SegmentedControl;
class UserDefaults;

// The reference of the remote-control commands: a filter, the copy format
// (OSC address line or grandMA3 macro line, with the desk's OSC line number)
// and one row per command, grouped, each with a copy button. A command that
// needs values asks for them in a small form first; the answers given last
// are remembered per command.
class OSCCommandsList : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kCopiedMarkDuration{1200};

    explicit OSCCommandsList(Environment& env, QWidget* parent = nullptr);
    ~OSCCommandsList() override;

    // Where the copied mark's removal is scheduled (tests: a manual scheduler).
    void setScheduler(Scheduler& scheduler) { m_scheduler = &scheduler; }

    // The groups with at least one entry matching the filter, and those entries.
    static QStringList groups();
    QList<OSCCommandEntry> entries(const QString& group) const;

    QString search() const;
    void setSearch(const QString& text);
    // "ma3" or "address" (a stored value other than "ma3" counts as "address").
    QString copyFormat() const;
    bool isMacroFormat() const;
    qint64 ma3Line() const;
    QString copyText(const OSCCommandEntry& entry) const;

    // The copy button's action: copies at once or opens the fill-in form.
    void startCopy(const OSCCommandEntry& entry);
    // The form's "Copy": copies with the current answers when none has a message.
    void submit(const OSCCommandEntry& entry);
    // Closes the form, remembers the answers and writes the clipboard.
    void copy(const OSCCommandEntry& entry, const QStringList& answers);
    void cancelForm();

    std::optional<QUuid> copiedID() const { return m_copiedID(); }
    std::optional<QUuid> askingID() const { return m_askingID(); }
    const QStringList& answers() const { return m_answers; }
    QList<std::optional<QString>> messages(const QList<OSCParameter>& parameters) const;

    // Remembered answers of a command (empty when none or unreadable).
    QStringList rememberedAnswers(const OSCCommandEntry& entry) const;

    // Parts, for tests.
    SearchField* searchField() const { return m_search; }
    SegmentedControl* formatPicker() const { return m_format; }
    QLabel* ma3LineValueLabel() const { return m_lineValue; }
    QToolButton* ma3LineUpButton() const { return m_lineUp; }
    QToolButton* ma3LineDownButton() const { return m_lineDown; }
    QLabel* ma3Note() const { return m_ma3Note; }
    QLabel* emptyLabel() const { return m_empty; }
    OSCCommandRow* row(const QUuid& id) const;
    QWidget* section(const QString& group) const;
    OSCCommandFillInForm* form() const { return m_form; }
    Popover* popover() const { return m_popover; }

private:
    struct RowRef {
        OSCCommandEntry entry;
        OSCCommandRow* row = nullptr;
        CardDivider* divider = nullptr;
    };
    struct Section {
        QString group;
        QWidget* box = nullptr;
        QList<RowRef> rows;
    };

    void refresh();
    void updateRow(const RowRef& ref) const;
    QString toolTip(const OSCCommandEntry& entry) const;
    void stepMa3Line(int by);
    void showForm();
    void updateFormMessages();
    void answerEdited(qint64 id, const QString& answer);
    const OSCCommandEntry* entryFor(const QUuid& id) const;

    UserDefaults& m_defaults;
    Scheduler* m_scheduler = nullptr;
    SettingBinding m_copyFormat;
    SettingBinding m_ma3Line;
    State<std::optional<QUuid>> m_copiedID;
    State<std::optional<QUuid>> m_askingID;
    QStringList m_answers;

    SearchField* m_search = nullptr;
    SegmentedControl* m_format = nullptr;
    QLabel* m_lineCaption = nullptr;
    QWidget* m_stepper = nullptr;
    QToolButton* m_lineUp = nullptr;
    QToolButton* m_lineDown = nullptr;
    QLabel* m_lineValue = nullptr;
    QLabel* m_ma3Note = nullptr;
    QLabel* m_empty = nullptr;
    QList<Section> m_sections;
    QPointer<Popover> m_popover;
    QPointer<OSCCommandFillInForm> m_form;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
