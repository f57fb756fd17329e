/*
 * Shows the state of the MIDI input in a status card and a list of sources, followed by two
 * fold-out help texts that do not change. Data flows one way, from the input manager to the
 * labels. Signals of the manager reach refresh() through one coalescer, while a one-second ticker
 * calls refreshAge() alone, because the age of the last cue grows without any signal. The source
 * rows are built again only when the list of names differs from the one last shown.
 */
#include "ui/preferences/MIDIPreferencesTab.h"

#include "foundation/TextFormat.h"
#include "links/MIDIInputManager.h"
#include "ui/kit/DisclosureGroup.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/PreferenceCard.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/SetupGuideSteps.h"
#include "ui/preferences/StatusDot.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace corvallet {

namespace {

using namespace std::chrono_literals;

// Builds the content of the protocol reference: an intro, a table of terms, the byte layout line
// and a note. The layout line is also handed out through `layoutLine`, which must not be null
// because it is written without a test.
QWidget* midiTabReference(QWidget* parent, QLabel** layoutLine)
{
    auto* content = new QWidget(parent);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(10);
    QLabel* intro = PreferenceWidgets::label(
        QStringLiteral("Corvallet listens for MIDI Show Control (MSC) GO commands sent as SysEx."), Typography::systemFont(12),
        Palette::secondary(), content);
    intro->setWordWrap(true);
    column->addWidget(intro);
    auto* table = new QGridLayout;
    table->setHorizontalSpacing(10);
    table->setVerticalSpacing(6);
    // Each pair is the name in column 0 and its value in column 1; the loop below takes the grid
    // row from the index, so a new pair needs no other change.
    const QList<std::pair<QString, QString>> rows{
        {QStringLiteral("Protocol"), QStringLiteral("MIDI Show Control (MSC). MIDI 1.0 SysEx")},
        {QStringLiteral("Command"), QStringLiteral("GO (0x01), fires on every cue execute")},
        {QStringLiteral("Device ID"), QStringLiteral("Any (0x00\u20130x7F or 7F = broadcast)")},
        {QStringLiteral("Command format"), QStringLiteral("Any (General 0x01, Lighting 0x02, etc.)")},
        {QStringLiteral("Cue data"), QStringLiteral("ASCII cue number + optional cue list, null-separated")}};
    for (int i = 0; i < rows.size(); ++i) {
        QLabel* name = PreferenceWidgets::label(rows[i].first, Typography::systemFont(11, Typography::Weight::Semibold),
                                                Palette::secondary(), content);
        name->setFixedWidth(100);
        // Names and values have different fonts, so they are aligned on the baseline to read as
        // one line.
        table->addWidget(name, i, 0, Qt::AlignLeading | Qt::AlignBaseline);
        table->addWidget(PreferenceWidgets::label(rows[i].second, Typography::monospacedFont(11), Palette::primary(), content),
                         i, 1, Qt::AlignLeading | Qt::AlignBaseline);
    }
    // Column 2 holds nothing and takes the spare width, which keeps the names and values together
    // at the leading edge.
    table->setColumnStretch(2, 1);
    column->addLayout(table);
    auto* layout = new QVBoxLayout;
    layout->setSpacing(4);
    layout->addWidget(PreferenceWidgets::label(QStringLiteral("SysEx byte layout (no F0/F7, stripped by the MIDI driver):"),
                                               Typography::monospacedFont(10, Typography::Weight::Semibold),
                                               Palette::secondary(), content));
    *layoutLine = PreferenceWidgets::label(
        QStringLiteral("7F  <devID>  02  <cmdFmt>  01  <cueNum>  00  <cueList>  00"), Typography::monospacedFont(11),
        Palette::accentBlue(), content);
    (*layoutLine)->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    (*layoutLine)->setContentsMargins(8, 4, 8, 4);
    (*layoutLine)->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                                     .arg(Palette::cssRgba(Palette::withOpacity(Palette::black(), 0.25))));
    layout->addWidget(*layoutLine, 0, Qt::AlignLeading);
    column->addLayout(layout);
    QLabel* note = PreferenceWidgets::label(
        QStringLiteral("Note On cue triggering is not supported in this release. Only MSC GO is parsed."),
        Typography::systemFont(11), Palette::secondary(), content);
    // The font is copied, changed and set again, since font() gives no way to alter the label's
    // own font in place.
    QFont italic = note->font();
    italic.setItalic(true);
    note->setFont(italic);
    note->setWordWrap(true);
    column->addWidget(note);
    return content;
}

}  // namespace

// The steps in display order; the constructor passes them to the numbered badges. The last step
// speaks of the 'Last cue' timestamp above, so it relies on the caption of that row and on the
// status card standing before the guide.
QStringList MIDIPreferencesTab::guideSteps()
{
    return {QStringLiteral("Connect a MIDI interface between GrandMA2 and this computer (USB MIDI adapter or DIN cable)."),
            QStringLiteral("On MA2: open Setup \u2192 Console \u2192 MIDI Show Control."),
            QStringLiteral("Enable Send MIDI Show Control."),
            QStringLiteral("Set MIDI Show Control Mode to General or Lighting. Corvallet accepts either mode."),
            QStringLiteral("Set Device ID to 0 (All) unless you need a specific ID."),
            QStringLiteral("Corvallet connects to ALL available MIDI sources automatically, no source selection needed."),
            QStringLiteral("Press GO on any cue. The 'Last cue' timestamp above will update and the cue will appear in the "
                           "recorder.")};
}

MIDIPreferencesTab::MIDIPreferencesTab(MIDIInputManager& midi, Options options, QWidget* parent)
    : QWidget(parent), m_midi(midi), m_options(std::move(options))
{
    setObjectName(QStringLiteral("midiPreferencesTab"));
    const PreferenceWidgets::Page page = PreferenceWidgets::page(this, QMargins(20, 20, 20, 20), 14, true);

    auto* status = new PreferenceCard(12, 10, page.content);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    m_dot = new StatusDot(8, status);
    statusRow->addWidget(m_dot);
    m_status = PreferenceWidgets::label(QString(), Typography::systemFont(13, Typography::Weight::Semibold),
                                        Palette::primary(), status);
    statusRow->addWidget(m_status);
    statusRow->addStretch(1);
    status->column()->addLayout(statusRow);
    status->column()->addWidget(new CardDivider(0.08, status));
    // Adds a caption with an empty value label to the status card and returns the label. The texts
    // are filled in later by refresh() and refreshAge().
    auto addRow = [status](const QString& caption) {
        auto* row = new QHBoxLayout;
        row->addWidget(PreferenceWidgets::caption(caption, Typography::systemFont(13), 120, status));
        QLabel* value = PreferenceWidgets::label(QString(), Typography::monospacedFont(12), Palette::primary(), status);
        row->addWidget(value, 1);
        status->column()->addLayout(row);
        return value;
    };
    m_count = addRow(QStringLiteral("Sources"));
    m_lastCue = addRow(QStringLiteral("Last cue"));
    page.column->addWidget(status);

    auto* sources = new PreferenceCard(12, 8, page.content);
    m_sourcesCard = sources;
    sources->column()->addWidget(PreferenceWidgets::title(QStringLiteral("Connected MIDI Sources"), QStringLiteral("pianokeys"),
                                                          Palette::primary(), sources));
    // The rows have a layout of their own below the title, so refresh() can empty it completely
    // without touching the title.
    m_sourceRows = new QVBoxLayout;
    m_sourceRows->setSpacing(8);
    sources->column()->addLayout(m_sourceRows);
    page.column->addWidget(sources);

    auto* guideCard = new PreferenceCard(12, 0, page.content);
    m_guide = new DisclosureGroup(QStringLiteral("How to connect GrandMA2"), guideCard);
    auto* steps = new QWidget;
    auto* stepsColumn = new QVBoxLayout(steps);
    stepsColumn->setContentsMargins(0, 8, 0, 0);
    stepsColumn->addWidget(SetupGuideSteps::badgeColumn(guideSteps(), 8, steps));
    m_guide->setContent(steps);
    guideCard->column()->addWidget(m_guide);
    page.column->addWidget(guideCard);

    auto* referenceCard = new PreferenceCard(12, 0, page.content);
    m_reference = new DisclosureGroup(QStringLiteral("MSC Protocol Reference"), referenceCard);
    // This call also sets m_layoutLine, through the pointer passed to it.
    m_reference->setContent(midiTabReference(nullptr, &m_layoutLine));
    referenceCard->column()->addWidget(m_reference);
    page.column->addWidget(referenceCard);
    page.column->addStretch(1);
    // The scroll area takes ownership of the content, which is handed over once all the cards are
    // in its layout.
    page.scroll->setWidget(page.content);

    // Runs only the age update: with no new cue the manager has nothing to signal, yet the
    // relative time must move on.
    m_ticker = new Ticker(1s, [this](std::chrono::nanoseconds) { refreshAge(); }, m_options.scheduler, this);
    m_ticker->attach(m_lastCue);
    m_ticker->start();
    // The three signals share one refresh, which reads the whole state again, so it does not
    // matter which of them came or in what order.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(&midi, &MIDIInputManager::isListeningChanged);
    m_refresh->watch(&midi, &MIDIInputManager::sourcesChanged);
    m_refresh->watch(&midi, &MIDIInputManager::lastCueTimeChanged);
    // Fills the labels at once; until a signal arrives they would otherwise stay empty and the
    // sources card would show without rows.
    refresh();
}

// The names the rows were last built from, not a fresh reading of the manager.
QStringList MIDIPreferencesTab::sourceRows() const
{
    return m_shownSources;
}

// The clock given in the options replaces the system clock; without one the current UTC time is
// used.
QDateTime MIDIPreferencesTab::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

// Reads everything from the manager again and keeps no state but the list of names shown. Dot and
// headline follow isListening(), while the count and the card follow the source list. Two names
// give "2 connected"; an empty list gives "None detected" and hides the card.
void MIDIPreferencesTab::refresh()
{
    const bool listening = m_midi.isListening();
    m_dot->setColor(listening ? Palette::green() : Palette::accentBlue());
    m_dot->setGlow(listening ? 0.7 : 0, listening ? 3 : 0);
    m_status->setText(listening ? QStringLiteral("MIDI listening") : QStringLiteral("No MIDI sources"));
    const QStringList names = m_midi.sources();
    m_count->setText(names.isEmpty() ? QStringLiteral("None detected")
                                     : QString::number(names.size()) + QStringLiteral(" connected"));
    m_sourcesCard->setVisible(!names.isEmpty());
    // The comparison includes the order, so the same names in another order also rebuild the rows.
    // An unchanged list leaves the existing widgets alone.
    if (names != m_shownSources) {
        m_shownSources = names;
        // takeAt(0) returns null once the layout is empty, which ends the loop.
        while (QLayoutItem* item = m_sourceRows->takeAt(0)) {
            if (QLayout* row = item->layout()) {
                while (QLayoutItem* part = row->takeAt(0)) {
                    // Deleting a layout item does not delete its widget, and these widgets belong
                    // to the card, so without this line old dots and names would stay in it. The
                    // stretch at the end of a row has no widget; deleting null does nothing.
                    delete part->widget();
                    delete part;
                }
            }
            // The item of a nested layout is the layout itself, so this deletes the row after its
            // parts are gone.
            delete item;
        }
        for (const QString& name : names) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            auto* dot = new StatusDot(6, m_sourcesCard);
            dot->setColor(Palette::green());
            row->addWidget(dot);
            row->addWidget(PreferenceWidgets::label(name, Typography::systemFont(12), Palette::primary(), m_sourcesCard));
            row->addStretch(1);
            m_sourceRows->addLayout(row);
        }
    }
    refreshAge();
}

// Called by the ticker and at the end of refresh(), so a new cue shows without waiting for the
// next tick. With no cue so far the label shows a dash in the secondary colour.
void MIDIPreferencesTab::refreshAge()
{
    const std::optional<QDateTime> last = m_midi.lastCueTime();
    m_lastCue->setText(last ? relativeAgoText(now(), *last) : QStringLiteral("\u2014"));
    PreferenceWidgets::setTextColor(m_lastCue, last ? Palette::primary() : Palette::secondary());
}

}  // namespace corvallet
