/*
 * Shows which audio an export will carry and writes the user's choice back through bindings,
 * keeping no copy of that choice. refresh() reads the inputs and picks one of three stack pages: a
 * spinner while loading, a line for a recording without audio, or the routing menu with its track
 * boxes. Edits go out through the bindings and come back on screen when the owner's change signal
 * runs refresh(), or by a direct call when the owner gave no such signal.
 */
#include "ui/exportsheets/ExportAudioRoutingPicker.h"

#include "export/ExportSheetModel.h"
#include "ui/exportsheets/ExportSheetStyle.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvallet {

// The closures keep a bare pointer to the model, so the model has to outlive a picker that uses
// these inputs.
ExportAudioRoutingPicker::Inputs ExportAudioRoutingPicker::modelInputs(ExportSheetModel& model)
{
    Inputs inputs;
    ExportSheetModel* owner = &model;
    inputs.routing = Binding<ExportAudioRouting::Choice>(
        [owner] { return owner->audioRouting(); },
        [owner](const ExportAudioRouting::Choice& choice) { owner->setAudioRouting(choice); });
    inputs.customIndices = Binding<QSet<int>>([owner] { return owner->customAudioIndices(); },
                                              [owner](const QSet<int>& chosen) {
                                                  // The model switches one track at a time, so the new
                                                  // set is applied as a difference from the old one.
                                                  // With {0, 2} before and {2, 3} chosen, track 0 goes
                                                  // off, track 3 goes on and track 2 is not touched.
                                                  // Both loops compare with the set as it stood before
                                                  // the first switch.
                                                  const QSet<int> before = owner->customAudioIndices();
                                                  for (const int index : before)
                                                      if (!chosen.contains(index))
                                                          owner->setCustomTrack(index, false);
                                                  for (const int index : chosen)
                                                      if (!before.contains(index))
                                                          owner->setCustomTrack(index, true);
                                              });
    inputs.trackCount = [owner] { return owner->audioTrackCount(); };
    inputs.trackNames = [owner] { return owner->audioTrackNames(); };
    inputs.isLoading = [owner] { return owner->loadingAudio(); };
    // The context object is the receiver, so Qt drops the connection when it is destroyed and
    // onChange cannot run for a deleted picker.
    inputs.observe = [owner](const QObject* context, std::function<void()> onChange) {
        return QObject::connect(owner, &ExportSheetModel::changed, context,
                                [onChange = std::move(onChange)] { onChange(); });
    };
    return inputs;
}

ExportAudioRoutingPicker::ExportAudioRoutingPicker(ExportSheetModel& model, QWidget* parent)
    : ExportAudioRoutingPicker(modelInputs(model), parent)
{
}

ExportAudioRoutingPicker::ExportAudioRoutingPicker(Inputs inputs, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("ExportAudioRoutingPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(ExportSheetStyle::heading(QStringLiteral("AUDIO")));

    // refresh() and showsSpinner() address the pages by number, so the order of the addWidget()
    // calls is fixed: 0 is the spinner, 1 the no-audio line, 2 the chooser.
    m_stack = new QStackedWidget;
    auto* spinner = new Spinner;
    spinner->setControlSize(Spinner::Size::Small);
    auto* spinnerRow = new QWidget;
    auto* spinnerLayout = new QHBoxLayout(spinnerRow);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(spinner);
    spinnerLayout->addStretch(1);
    m_stack->addWidget(spinnerRow);

    m_noAudio = ExportSheetStyle::caption(tr("This recording has no audio tracks."), Palette::secondary());
    m_stack->addWidget(m_noAudio);

    auto* chooser = new QWidget;
    auto* chooserLayout = new QVBoxLayout(chooser);
    chooserLayout->setContentsMargins(0, 0, 0, 0);
    chooserLayout->setSpacing(8);
    m_menu = new QComboBox;
    m_menu->setObjectName(QStringLiteral("audioRoutingMenu"));
    // activated is emitted for the user's choices and not for setCurrentIndex(), so a redraw does
    // not write the routing back. The index is looked up in m_offered, which therefore has to
    // match the menu's items one for one.
    connect(m_menu, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_offered.size()) {
            m_inputs.routing.set(m_offered[index]);
            if (!m_inputs.observe)
                refresh();
        }
    });
    chooserLayout->addWidget(m_menu);
    m_help = ExportSheetStyle::caption(QString(), Palette::secondary());
    chooserLayout->addWidget(m_help);
    m_customColumn = new QWidget;
    auto* customLayout = new QVBoxLayout(m_customColumn);
    customLayout->setContentsMargins(2, 0, 0, 0);
    customLayout->setSpacing(2);
    m_boxesLayout = new QVBoxLayout;
    m_boxesLayout->setSpacing(2);
    customLayout->addLayout(m_boxesLayout);
    m_warning = ExportSheetStyle::caption(tr("Nothing selected, the clip would export programme audio."),
                                          Palette::orange());
    customLayout->addWidget(m_warning);
    chooserLayout->addWidget(m_customColumn);
    m_stack->addWidget(chooser);
    column->addWidget(m_stack);

    // Comes last because refresh() uses the widgets made above.
    if (m_inputs.observe)
        m_inputs.observe(this, [this] { refresh(); });
    refresh();
}

// With three tracks and a timecode track found, the list is dual mono, program and timecode,
// program, all tracks, custom. With a single track and no timecode track it is dual mono and
// program.
QList<ExportAudioRouting::Choice> ExportAudioRoutingPicker::offeredRoutings(int trackCount, const QStringList& names)
{
    using Choice = ExportAudioRouting::Choice;
    QList<Choice> offered{Choice::programDualMono};
    if (ExportAudioRouting::ltcTrackIndex(trackCount, names))
        offered.append(Choice::programAndTimecode);
    offered.append(Choice::program);
    // With one track there is nothing to keep apart or to pick from.
    if (trackCount >= 2)
        offered << Choice::allTracks << Choice::custom;
    return offered;
}

QString ExportAudioRoutingPicker::label(ExportAudioRouting::Choice choice)
{
    switch (choice) {
    case ExportAudioRouting::Choice::programDualMono:
        return tr("Program (dual mono)");
    case ExportAudioRouting::Choice::programAndTimecode:
        return tr("Program + timecode");
    case ExportAudioRouting::Choice::program:
        return tr("Program only");
    case ExportAudioRouting::Choice::allTracks:
        return tr("All tracks");
    case ExportAudioRouting::Choice::custom:
        return tr("Choose tracks…");
    }
    return {};
}

QString ExportAudioRoutingPicker::helpText(ExportAudioRouting::Choice choice)
{
    switch (choice) {
    case ExportAudioRouting::Choice::programDualMono:
        return tr("Heard on both left and right. Best for sending to someone.");
    case ExportAudioRouting::Choice::programAndTimecode:
        return tr("Program on the left, LTC on the right. For anything that chases timecode.");
    case ExportAudioRouting::Choice::program:
        return tr("One track, as recorded.");
    case ExportAudioRouting::Choice::allTracks:
        return tr("Every track, kept separate.");
    case ExportAudioRouting::Choice::custom:
        return tr("Pick which tracks to include.");
    }
    return {};
}

// The index counts from zero and the label from one, so index 2 without a usable name reads "Track
// 3". The names may be fewer than the tracks; the missing ones get numbers.
QString ExportAudioRoutingPicker::trackLabel(int index, const QStringList& names)
{
    if (index >= 0 && index < names.size() && !names[index].trimmed().isEmpty())
        return names[index];
    return QStringLiteral("Track ") + QString::number(index + 1);
}

bool ExportAudioRoutingPicker::showsSpinner() const
{
    return m_stack->currentIndex() == 0;
}

void ExportAudioRoutingPicker::setCustomTrack(int index, bool on)
{
    // Works on a copy of the owner's set and hands it back whole. A binding that is not valid
    // reads as an empty set.
    QSet<int> chosen = m_inputs.customIndices.isValid() ? m_inputs.customIndices.value() : QSet<int>();
    if (on)
        chosen.insert(index);
    else
        chosen.remove(index);
    m_inputs.customIndices.set(chosen);
    // An owner without a change signal is read again here.
    if (!m_inputs.observe)
        refresh();
}

void ExportAudioRoutingPicker::refresh()
{
    // While loading, the chooser keeps its last contents; they are not seen, because the stack
    // shows another page.
    if (m_inputs.isLoading && m_inputs.isLoading()) {
        m_stack->setCurrentIndex(0);
        return;
    }
    const int count = m_inputs.trackCount ? m_inputs.trackCount() : 0;
    if (count <= 0) {
        m_stack->setCurrentIndex(1);
        return;
    }
    m_stack->setCurrentIndex(2);
    const QStringList names = m_inputs.trackNames ? m_inputs.trackNames() : QStringList();
    const ExportAudioRouting::Choice routing =
        m_inputs.routing.isValid() ? m_inputs.routing.value() : ExportAudioRouting::Choice::programDualMono;
    const QSet<int> chosen = m_inputs.customIndices.isValid() ? m_inputs.customIndices.value() : QSet<int>();
    const QList<ExportAudioRouting::Choice> offered = offeredRoutings(count, names);
    {
        // clear() and addItem() move the current index, and the blocker keeps those steps from
        // going out as signals. The items are rebuilt only when the offered list differs, so an
        // unrelated change leaves the menu's items alone.
        const QSignalBlocker block(m_menu);
        if (offered != m_offered) {
            m_offered = offered;
            m_menu->clear();
            for (const auto choice : m_offered)
                m_menu->addItem(label(choice));
        }
        // A preselected routing this file does not offer stays chosen: no item matches it.
        m_menu->setCurrentIndex(int(m_offered.indexOf(routing)));
    }
    // Taken from the stored routing and not from the menu's item, so a routing the menu cannot
    // show is still described.
    m_help->setText(helpText(routing));
    const bool custom = routing == ExportAudioRouting::Choice::custom;
    m_customColumn->setVisible(custom);
    // The boxes may be out of date while their column is hidden; the next refresh() with the
    // custom routing brings them up to date.
    if (!custom)
        return;
    // Boxes are added and removed only at the end, so box i stands for track i throughout and the
    // index captured in its connection stays right. Going from four tracks to two deletes boxes 3
    // and 2.
    while (m_boxes.size() > count)
        delete m_boxes.takeLast();
    while (m_boxes.size() < count) {
        const int index = int(m_boxes.size());
        auto* box = new QCheckBox;
        box->setFont(Typography::font(Typography::TextStyle::Callout));
        connect(box, &QCheckBox::toggled, this, [this, index](bool on) { setCustomTrack(index, on); });
        m_boxesLayout->addWidget(box);
        m_boxes.append(box);
    }
    for (int i = 0; i < count; ++i) {
        // setChecked() emits toggled when the state changes. Unblocked, a correction made here
        // would run setCustomTrack() and write the set back in the middle of the redraw.
        const QSignalBlocker block(m_boxes[i]);
        m_boxes[i]->setText(trackLabel(i, names));
        m_boxes[i]->setChecked(chosen.contains(i));
    }
    m_warning->setVisible(chosen.isEmpty());
}

}  // namespace corvallet
