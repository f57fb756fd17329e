/*
 * Builds a settings page whose fields write straight into a shared draft as the user edits them.
 * The constructor fills its widgets from the draft before connecting them, which keeps the filling
 * from writing back. The list of lighting tracks instead comes live from the cue manager: its
 * signals lead to refreshTracks, which hands a merged list to the chooser. The chooser answers
 * with two signals, one carrying the ticked key to the draft and one asking to forget a list,
 * which goes on to the cue manager.
 */
#include "ui/projectsettings/ConsolesSettingsTab.h"

#include "cues/CueManager.h"
#include "osc/OSCManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SettingsTabLook.h"
#include "ui/kit/Typography.h"
#include "ui/projectsettings/LXTrackChooser.h"
#include "ui/projectsettings/OSCEventActionsSection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QFontMetrics>
#include <QLineEdit>
#include <QVBoxLayout>

namespace corvallet {

using namespace SettingsTabLook;

// The text is not trimmed first, so a lone blank still goes to the parser. A cleared field means
// there is nothing to ignore and gives no warning.
bool ConsolesSettingsTab::ignoredListsWarning(const QString& text)
{
    return !text.isEmpty() && OSCManager::parseIgnoredLists(text).isEmpty();
}

ConsolesSettingsTab::ConsolesSettingsTab(ProjectSettingsDraft& draft, const ProjectSettingsSheet::Managers& managers,
                                         QWidget* parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_managers(managers)
{
    setObjectName(QStringLiteral("consolesSettingsTab"));
    QVBoxLayout* column = tabColumn(this);

    QVBoxLayout* mapping = section(column);
    mapping->addWidget(sectionHeader(QStringLiteral("Console mapping"), this));
    mapping->addWidget(
        caption(QStringLiteral("These defaults travel with the show. Console IP and port remain in Settings."), this));
    // The bool and string references are bound to fields of the draft, and the slots below go on
    // using them after this helper returns, so the draft must outlive the tab.
    const auto consoleRow = [this, mapping](const QString& label, const QString& placeholder, bool& detected,
                                            QString& text, QCheckBox*& box, QLineEdit*& field) {
        QHBoxLayout* row = labelledRow(mapping, label, this);
        box = new QCheckBox(QStringLiteral("Use detected"), this);
        box->setChecked(detected);
        field = new QLineEdit(text, this);
        field->setPlaceholderText(placeholder);
        field->setFixedWidth(70);
        field->setVisible(!detected);
        QLineEdit* shown = field;
        // Ticking only hides the field. Its text stays in the draft, so a typed 12 is back when
        // the box is unticked.
        connect(box, &QCheckBox::toggled, this, [&detected, shown](bool on) {
            detected = on;
            shown->setVisible(!on);
        });
        connect(field, &QLineEdit::textEdited, this, [&text](const QString& typed) { text = typed; });
        row->addWidget(box);
        row->addWidget(field);
        finishRow(row);
    };
    consoleRow(QStringLiteral("MA3 Sequence"), QStringLiteral("Seq #"), m_draft.ma3UseDetected, m_draft.ma3Seq,
               m_ma3Detected, m_ma3);
    consoleRow(QStringLiteral("Eos Cue List"), QStringLiteral("List #"), m_draft.eosUseDetected, m_draft.eosCueList,
               m_eosDetected, m_eos);
    m_ma3Detected->setObjectName(QStringLiteral("ma3UseDetected"));
    m_ma3->setObjectName(QStringLiteral("ma3Sequence"));
    m_eosDetected->setObjectName(QStringLiteral("eosUseDetected"));
    m_eos->setObjectName(QStringLiteral("eosCueList"));
    m_tracksCaption = caption(QString(), this);
    mapping->addWidget(m_tracksCaption);
    m_chooser = new LXTrackChooser(this);
    // Set before mainKeyChanged is connected, so showing the stored key does not write it back to
    // the draft.
    m_chooser->setMainKey(m_draft.mainLXTrackKey);
    m_chooser->setForgetOffered(true);
    connect(m_chooser, &LXTrackChooser::forgetRequested, this, &ConsolesSettingsTab::forget);
    connect(m_chooser, &LXTrackChooser::mainKeyChanged, this,
            [this](const std::optional<QString>& key) { m_draft.mainLXTrackKey = key; });
    mapping->addSpacing(2);
    mapping->addWidget(m_chooser);
    column->addWidget(divider(this));

    QVBoxLayout* ignore = section(column, rowSpacing);
    ignore->addWidget(sectionHeader(QStringLiteral("Ignore these sequences / cue lists"), this));
    ignore->addWidget(caption(QStringLiteral("Cues from these grandMA3 sequence numbers or ETC Eos cue lists are left "
                                             "out of the recording, such as haze or backstage lists. Type numbers and "
                                             "ranges, for example 1, 5-61, 7, 8."),
                              this));
    m_ignored = new QLineEdit(m_draft.ignoredCueLists, this);
    m_ignored->setObjectName(QStringLiteral("ignoredCueLists"));
    m_ignored->setPlaceholderText(QStringLiteral("e.g. 1, 5-61, 7, 8"));
    m_ignored->setFont(Typography::monospacedFont(12));
    m_ignored->setMaximumWidth(320);
    // Never narrower than its example: the frame and margins take about 24 px.
    m_ignored->setMinimumWidth(QFontMetrics(m_ignored->font()).horizontalAdvance(m_ignored->placeholderText()) + 24);
    // Aligned, so its narrow width is its own and not the section's: the
    // section's captions are laid out at the tab's width, as they are measured.
    ignore->addWidget(m_ignored, 0, Qt::AlignLeft);
    m_warning = caption(QStringLiteral("No numbers found. Use digits, commas and ranges like 5-61."), this);
    m_warning->setObjectName(QStringLiteral("ignoredCueListsWarning"));
    QPalette orange = m_warning->palette();
    orange.setColor(QPalette::WindowText, Palette::orange());
    m_warning->setPalette(orange);
    // Judged once here because textEdited does not fire for text given to the constructor; a
    // stored text that cannot be read warns as soon as the tab opens.
    m_warning->setVisible(ignoredListsWarning(m_draft.ignoredCueLists));
    ignore->addWidget(m_warning);
    // The draft takes the text exactly as typed, even while the warning shows.
    connect(m_ignored, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_draft.ignoredCueLists = text;
        m_warning->setVisible(ignoredListsWarning(text));
    });
    column->addWidget(divider(this));

    column->addWidget(new OSCEventActionsSection(m_draft, m_managers, this));

    // The shown list merges two lists of the cue manager, so both signals refresh it. Without a
    // cue manager the tab still works, with no tracks.
    if (m_managers.cues) {
        connect(m_managers.cues, &CueManager::seenLXTracksChanged, this, &ConsolesSettingsTab::refreshTracks);
        connect(m_managers.cues, &CueManager::cuesChanged, this, &ConsolesSettingsTab::refreshTracks);
    }
    refreshTracks();
}

// May run on every cue change: the chooser compares the keys and rebuilds its rows only when they
// or their order differ.
void ConsolesSettingsTab::refreshTracks()
{
    const QList<LXTrackInfo> tracks = m_managers.cues ? CueManager::mergedLXTracks(m_managers.cues->lxTracks(),
                                                                                   m_managers.cues->seenLXTracks())
                                                      : QList<LXTrackInfo>();
    m_tracksCaption->setText(
        tracks.isEmpty()
            ? QStringLiteral("No lighting cue lists heard yet. Fire a cue from the console, every Eos list / MA sequence "
                             "it sends shows up here, and stays with the project.")
            : QStringLiteral("Tick the list that runs the show. Timing, Director follow and cue nav track it; the "
                             "others are still recorded and appear as reference lanes in playback."));
    m_chooser->setTracks(tracks);
}

void ConsolesSettingsTab::forget(const QString& key)
{
    if (m_managers.cues)
        m_managers.cues->forgetLXTrack(key);
    // With "A" as the main key, forgetting "B" leaves the tick alone; forgetting "A" clears both
    // the draft and the chooser, which would otherwise hold a key that has no row.
    if (m_draft.mainLXTrackKey == key) {
        m_draft.mainLXTrackKey.reset();
        m_chooser->setMainKey(std::nullopt);
    }
    refreshTracks();
}

}  // namespace corvallet
