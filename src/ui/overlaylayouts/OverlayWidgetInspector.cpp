/*
 * Builds the column of controls that edits one overlay widget and keeps it in step with the
 * library. setSubject decides between two paths: when something that determines the rows has
 * changed, rebuild makes the column again, otherwise refresh runs the stored refreshers over the
 * existing controls. Edits go the other way, through a WidgetFieldBinding or straight to the
 * application state followed by markChanged. The binding belongs to the same parent widget as the
 * rows, so their handlers may hold it by reference. Host-dependent steps, such as choosing a
 * picture or removing the widget, are left to the optional functions in Actions.
 */
#include "ui/overlaylayouts/OverlayWidgetInspector.h"

#include "appstate/AppState.h"
#include "appstate/OverlayLayoutEditorRules.h"
#include "cues/CueManager.h"
#include "links/CompanionManager.h"
#include "overlays/OverlayFont.h"
#include "ui/kit/DisclosureGroup.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/overlaylayouts/InspectorRows.h"
#include "ui/overlaylayouts/PiPSourceMenu.h"
#include "ui/overlaylayouts/PositionDataInspector.h"
#include "ui/overlaylayouts/WidgetFieldBinding.h"
#include "ui/preferences/CompanionVariableField.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

namespace {

using Kind = OverlayWidgetKind;

// This and the next two predicates are asked both by sectionTitles and by rebuild, so the list of
// titles and the actual rows leave out the same sections. A new kind that should hide one of these
// sections is added here, not in the two callers.
bool hidesFontSize(Kind kind)
{
    return kind == Kind::videoSource;
}

bool hidesTextStyle(Kind kind)
{
    return kind == Kind::pngImage || kind == Kind::numberLine || kind == Kind::timecodeSource
        || kind == Kind::recordingStatus || kind == Kind::videoSource;
}

bool hidesTypeface(Kind kind)
{
    return kind == Kind::pngImage || kind == Kind::videoSource;
}

// The kind's own section, where it sits between Font Size and Text Style; empty for the other
// kinds. sectionTitles takes the text from here but rebuild writes its titles itself, so a section
// renamed or moved there has to be changed here as well.
QString ownSectionBeforeTextStyle(Kind kind)
{
    switch (kind) {
    case Kind::wallClock: return QStringLiteral("Date / Time Format");
    case Kind::customText: return QStringLiteral("Custom Text");
    case Kind::positionData: return QStringLiteral("Position Data");
    default: return {};
    }
}

// The counterpart for kinds whose own section follows Typeface. The place matters: rebuild adds
// these sections after the typeface rows, and sectionTitles appends this title at the same point.
QString ownSectionAfterTypeface(Kind kind)
{
    switch (kind) {
    case Kind::pngImage: return QStringLiteral("PNG Image");
    case Kind::videoSource: return QStringLiteral("Secondary Video Feed");
    case Kind::secondaryCueLine: return QStringLiteral("Secondary Lighting Cue");
    case Kind::qlabRunningCues: return QStringLiteral("Running Media Cues");
    case Kind::numberLine: return QStringLiteral("Number Line");
    default: return {};
    }
}

// Word wrap is on for these labels, which suits the long hints; a caller that shortens its text to
// one line has to turn it off again, as the PNG file name does.
QLabel* plain(const QString& text, QWidget* parent, bool secondary = false)
{
    auto* label = new PlainLabel(text, parent);
    label->setWordWrap(true);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFont inspectorFont(int points)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(points);
    return font;
}

// A slider over low … high in `step`s.
struct SteppedSlider {
    double low;
    double high;
    double step;
    // Rounded, not truncated: (2.0 - 0.6) / 0.05 need not come out as exactly 28 in binary, and
    // cutting it off could lose the last stop. The centred X slider, -0.5 to 0.5 by 0.005, gets
    // 200 steps.
    int steps() const { return int(std::lround((high - low) / step)); }
    int position(double value) const
    {
        // NaN and infinity have no usable result from lround, so they are shown at the low end.
        if (!std::isfinite(value))
            value = low;
        // Picks the nearest stop and keeps it on the slider. With 8 to 80 by 1, a size of 23.4
        // gives position 15 (23 points), and 96 gives 88, clamped to 72, which is the stop for 80.
        return std::clamp(int(std::lround((value - low) / step)), 0, steps());
    }
    // The inverse of position for values that lie on a stop: with -0.5 to 0.5 by 0.005, position
    // 150 is 0.25. A value between two stops does not survive the round trip, which is why
    // refreshers must move the slider without writing back.
    double value(int position) const { return low + position * step; }
};

// Puts a binding under Qt's parent ownership: when the parent widget is deleted, this child goes
// with it and frees the binding.
struct BindingHolder : QObject {
    using QObject::QObject;
    std::unique_ptr<WidgetFieldBinding> binding;
};

}  // namespace

QString OverlayWidgetInspector::emptyText()
{
    return QStringLiteral("Select a widget to edit its position and settings.");
}

// Lists the titles in the order in which rebuild lays the sections out. For a wall clock that is
// Visible, Position & Size, Font Size, Date / Time Format, Text Style, Typeface, OSC ID; for a
// video source it shrinks to Visible, Position & Size, Secondary Video Feed, OSC ID.
QStringList OverlayWidgetInspector::sectionTitles(OverlayWidgetKind kind)
{
    QStringList titles{QStringLiteral("Visible"), QStringLiteral("Position & Size")};
    if (!hidesFontSize(kind))
        titles << QStringLiteral("Font Size");
    if (const QString own = ownSectionBeforeTextStyle(kind); !own.isEmpty())
        titles << own;
    if (!hidesTextStyle(kind))
        titles << QStringLiteral("Text Style");
    if (!hidesTypeface(kind))
        titles << QStringLiteral("Typeface");
    if (const QString own = ownSectionAfterTypeface(kind); !own.isEmpty())
        titles << own;
    titles << QStringLiteral("OSC ID");
    return titles;
}

// Makes the fixed frame, that is the header and the scroll area with m_body and m_layout, which
// later rebuilds keep; they replace just the rows inside. The closing rebuild has no widget yet,
// so the column starts with the empty text.
OverlayWidgetInspector::OverlayWidgetInspector(Services services, Actions actions, QWidget* parent)
    : QWidget(parent), m_services(services), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("overlayWidgetInspector"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* header = plain(QStringLiteral("Inspector"), this);
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    layout->addWidget(header);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Its bar across shows where the inspector is narrower than its rows.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_body = new QWidget(scroll);
    m_layout = new QVBoxLayout(m_body);
    m_layout->setContentsMargins(0, 0, 8, 0);
    m_layout->setSpacing(10);
    scroll->setWidget(m_body);
    layout->addWidget(scroll, 1);
    rebuild();
}

OverlayWidgetInspector::~OverlayWidgetInspector() = default;

// Shows another widget, the same one with new values, or none. The caller may pass the subject
// after each library change, since an unchanged key costs no more than a refresh and leaves focus,
// cursor and scroll position alone.
void OverlayWidgetInspector::setSubject(const std::optional<OverlayWidgetConfig>& widget, bool locked)
{
    // Stored before the choice below, because rebuild builds from m_widget and the "Visible"
    // toggle's refresher reads it too.
    m_widget = widget;
    m_locked = locked;
    QString key;
    if (widget) {
        // The key holds what is fixed while the rows are built: the widget and its kind, the lock,
        // whether the stage side toggle exists (S or N), and whether X and Y count from the centre
        // (C or T). Moving to a centre origin turns the last letter from T to C and rebuilds; a
        // new font size leaves the key alone and refreshes. Anything new that adds, removes or
        // reconfigures a row during rebuild has to enter the key.
        key = widget->id.toString() + overlayWidgetKindName(widget->kind) + (locked ? u'L' : u'E')
            + (widget->numberLine.labelStyle == NumberLineConfiguration::LabelStyle::stageSides ? u'S' : u'N')
            + (m_actions.centerOrigin && m_actions.centerOrigin() ? u'C' : u'T');
    }
    // A column without rows is built even if the key has not changed.
    if (key != m_builtFor || m_layout->isEmpty()) {
        m_builtFor = key;
        rebuild();
    } else {
        refresh();
    }
}

// Runs the refreshers in the order in which the rows were built. A refresher must not lead back
// into rebuild, which clears the list being walked here; blocking a control's signals while its
// value is set helps to keep to that.
void OverlayWidgetInspector::refresh()
{
    for (const auto& refresher : std::as_const(m_refreshers))
        refresher();
}

// The section builder: one control at a time, each with the refresher that
// shows the library's value again without writing back.
struct OverlayWidgetInspector::Build {
    OverlayWidgetInspector& inspector;
    QWidget* sections;  // disabled on the locked default
    // Where a helper puts its control unless the caller names another layout in "into". Either way
    // the control's parent lies within sections, so it is disabled and deleted with the rest.
    QVBoxLayout* layout;
    WidgetFieldBinding& binding;

    // Keeps the function for later refreshes and runs it once now, so a new control starts with
    // the library's value. The control must therefore be fully set up, with its range or entries
    // in place, before this is called.
    template <typename Refresh>
    void refresher(Refresh refresh)
    {
        // The function is copied and outlives the call that built the row, so it may capture
        // control pointers and the binding but no locals of the builder by reference.
        inspector.m_refreshers.append(refresh);
        refresh();
    }

    void title(const QString& text)
    {
        auto* divider = new QFrame(sections);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setContentsMargins(0, 4, 0, 4);
        layout->addWidget(divider);
        QLabel* label = plain(text, sections);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        // Each title gets the same object name, so a lookup by this name has to ask for all
        // matches and not for a single child.
        label->setObjectName(QStringLiteral("sectionTitle"));
        layout->addWidget(label);
    }

    // The write gets the state the switch has after the click. Both functions are captured by
    // value because the parameters are gone by the time the user clicks.
    ToggleSwitch* toggle(const QString& name, const QString& text, std::function<bool()> read,
                         std::function<void(bool)> write, QBoxLayout* into = nullptr)
    {
        auto* control = new ToggleSwitch(text, sections);
        control->setObjectName(name);
        (into ? into : layout)->addWidget(control);
        // With sections as the context object, the connection ends when the column is deleted,
        // even if the control should outlive it for a moment.
        QObject::connect(control, &ToggleSwitch::clicked, sections, [control, write] { write(control->isChecked()); });
        refresher([control, read] {
            const QSignalBlocker block(control);
            control->setChecked(read());
        });
        return control;
    }

    // A value row above a slider of whole-number stops. The row shows the value as read, the
    // handle the nearest stop: 0.1234 on 0 to 1 by 0.005 stands at position 25, which is 0.125.
    // Dragging only writes; the number in the row follows with the next refresh.
    QSlider* slider(const QString& name, const QString& label, int decimals, SteppedSlider range,
                    std::function<double()> read, std::function<void(double)> write, QBoxLayout* into = nullptr)
    {
        auto* block = new QWidget(sections);
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* row = new InspectorValueRow(label, decimals, block);
        row->setObjectName(name + QStringLiteral("Row"));
        auto* control = new QSlider(Qt::Horizontal, block);
        control->setObjectName(name);
        // Before the connect and the first refresh: QSlider starts with 0 to 99 and would hold a
        // position of 150 at 99.
        control->setRange(0, range.steps());
        column->addWidget(row);
        column->addWidget(control);
        (into ? into : layout)->addWidget(block);
        QObject::connect(control, &QSlider::valueChanged, sections, [control, range, write] {
            write(range.value(control->value()));
        });
        refresher([control, row, range, read] {
            const double value = read();
            row->setValue(value);
            // Without the blocker, setting the handle would emit valueChanged and write the
            // rounded stop back, turning a stored 0.1234 into 0.125 merely by showing it.
            const QSignalBlocker blocker(control);
            control->setValue(range.position(value));
        });
        return control;
    }

    // One choice out of several, each known by its tag. Enum choices travel as int and are cast
    // back in the caller's write, so read has to return the same kind of value that the entries
    // carry.
    SegmentedControl* segmented(const QString& name, const QList<std::pair<QString, QVariant>>& entries,
                                std::function<QVariant()> read, std::function<void(const QVariant&)> write)
    {
        auto* control = new SegmentedControl(sections);
        control->setObjectName(name);
        for (const auto& [text, tag] : entries)
            control->addSegment(text, tag);
        layout->addWidget(control);
        QObject::connect(control, &SegmentedControl::activated, sections,
                         [control, write] { write(control->currentTag()); });
        refresher([control, read] {
            const QSignalBlocker block(control);
            control->setCurrentTag(read());
        });
        return control;
    }

    QLineEdit* field(const QString& name, const QString& placeholder, std::function<QString()> read,
                     std::function<void(const QString&)> write)
    {
        auto* control = new QLineEdit(sections);
        control->setObjectName(name);
        control->setPlaceholderText(placeholder);
        control->setFont(inspectorFont(11));
        layout->addWidget(control);
        // textEdited reports the user's typing and not a setText, so showing the stored text does
        // not count as an edit.
        QObject::connect(control, &QLineEdit::textEdited, sections, write);
        const auto show = [control, read] {
            const QString text = read();
            // A field being typed in keeps its text (and cursor) when the
            // library only echoes it; a default put in for empty text shows.
            if (control->text() != text) {
                const QSignalBlocker block(control);
                control->setText(text);
            }
        };
        // Again once the edit that wrote has finished: the field's own
        // keystroke handling would overwrite a text set in the middle of it.
        refresher([control, show] {
            show();
            // The zero timer fires once the event loop is reached again, after the keystroke. The
            // control is its context, so the call is dropped if a rebuild has deleted the field by
            // then.
            QTimer::singleShot(0, control, show);
        });
        return control;
    }

    InspectorStepperRow* stepper(const QString& name, const QString& label, int lower, int upper,
                                 std::function<int()> read, std::function<void(int)> write)
    {
        auto* row = new InspectorStepperRow(label, lower, upper, sections);
        row->setObjectName(name);
        layout->addWidget(row);
        QObject::connect(row, &InspectorStepperRow::valueChanged, sections, write);
        refresher([row, read] { row->setValue(read()); });
        return row;
    }

    // A button has no value to read and so adds no refresher; a caller that wants it hidden or
    // disabled by the widget's state adds one, as the colour and PNG resets do.
    QPushButton* button(const QString& name, const QString& text, std::function<void()> action, QBoxLayout* into = nullptr)
    {
        auto* control = new QPushButton(text, sections);
        control->setObjectName(name);
        (into ? into : layout)->addWidget(control);
        QObject::connect(control, &QPushButton::clicked, sections, action);
        return control;
    }
};

// Null until a colour well has been opened for the first time.
QColorDialog* OverlayWidgetInspector::colourPanel() const
{
    return m_colourPanel.data();
}

// Opens the one colour panel shared by the wells of this inspector and points it at the given
// well. The binding is captured by reference, which holds because the well is the connection's
// context and lives in the same column as the binding's holder.
void OverlayWidgetInspector::openColourPanel(QWidget* well, WidgetFieldBinding& binding)
{
    if (!m_colourPanel) {
        m_colourPanel = new QColorDialog(this);
        m_colourPanel->setObjectName(QStringLiteral("overlayColourPanel"));
        m_colourPanel->setWindowTitle(QStringLiteral("Colour"));
        m_colourPanel->setOption(QColorDialog::ShowAlphaChannel);
        // Without OK and Cancel there is nothing to confirm: each colour picked is written as it
        // changes.
        m_colourPanel->setOption(QColorDialog::NoButtons);
        // Not modal, so the inspector and the rest of the window stay usable while the panel is
        // open.
        m_colourPanel->setModal(false);
    }
    // The panel now edits this well's widget; a well rebuilt or gone takes
    // its connection with it.
    QObject::disconnect(m_colourPanel, &QColorDialog::currentColorChanged, nullptr, nullptr);
    // Between the disconnect and the connect on purpose. Setting the colour emits
    // currentColorChanged: with the old connection still in place, opening the panel for a blue
    // widget after a red one would paint the first one blue, and with the new one already made,
    // merely opening it would write.
    m_colourPanel->setCurrentColor(binding.color());
    connect(m_colourPanel, &QColorDialog::currentColorChanged, well, [&binding](const QColor& picked) {
        if (picked.isValid())
            binding.setColor(picked);
    });
    m_colourPanel->show();
    m_colourPanel->raise();
}

// Replaces all rows by those for m_widget. First the old column is let go, then the title and the
// sections are made in the order of sectionTitles, each control through Build or by hand with a
// refresher added. Handlers can cause this to run again while they are still on the stack, so
// nothing here may assume that the old column is idle.
void OverlayWidgetInspector::rebuild()
{
    // The refreshers and m_binding point into the old column, so they are dropped before its rows
    // are retired; a refresh afterwards must not reach controls that are going away.
    m_refreshers.clear();
    m_binding = nullptr;
    retireRows(m_layout);
    // With no widget or no application state there is nothing to edit: the hint is the single row,
    // and neither a binding nor a refresher exists.
    if (!m_widget || !m_services.state) {
        auto* empty = plain(emptyText(), m_body, true);
        empty->setObjectName(QStringLiteral("inspectorEmpty"));
        m_layout->addWidget(empty);
        m_layout->addStretch(1);
        return;
    }
    // A copy that decides which rows are made. The handlers do not use it: they capture the id and
    // read the current widget when they run, because this copy is out of date after the first
    // edit.
    const OverlayWidgetConfig widget = *m_widget;
    const Kind kind = widget.kind;
    AppState& state = *m_services.state;
    const QUuid id = widget.id;

    QLabel* name = plain(overlayWidgetKindDisplayName(kind), m_body);
    name->setObjectName(QStringLiteral("inspectorTitle"));
    QFont headline = name->font();
    headline.setBold(true);
    name->setFont(headline);
    m_layout->addWidget(name);
    QLabel* subtitle = plain(overlayWidgetKindDisplayName(kind), m_body, true);
    subtitle->setFont(inspectorFont(11));
    m_layout->addWidget(subtitle);

    auto* sections = new QWidget(m_body);
    sections->setObjectName(QStringLiteral("inspectorSections"));
    auto* layout = new QVBoxLayout(sections);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_layout->addWidget(sections);
    m_layout->addStretch(1);
    // Disabling the parent disables the rows in it. Once per build is enough, since the lock is
    // part of the key in setSubject and a change of it rebuilds the column.
    sections->setEnabled(!m_locked);
    // The binding lives as long as the rows that use it: a write may rebuild
    // the column while the row's handler still runs.
    auto* holder = new BindingHolder(sections);
    holder->binding = std::make_unique<WidgetFieldBinding>(state, m_actions.markChanged, id);
    // A plain pointer without ownership; the holder frees the binding, and the next rebuild sets
    // this to null first.
    m_binding = holder->binding.get();
    // Lambdas below capture b and state by reference. Both are references themselves, so what they
    // reach is the binding and the application state, not locals of this function. True locals
    // such as id and format have to be captured by value.
    WidgetFieldBinding& b = *m_binding;
    // Lives on this call's stack. Handlers and refreshers must not capture it; pipSlider further
    // down does, but it runs only while the rows are being made.
    Build build{*this, sections, layout, b};

    // "Visible" reads the widget this column was built from (or refreshed with).
    build.toggle(QStringLiteral("inspectorVisible"), QStringLiteral("Visible"),
                 [this] { return m_widget && m_widget->isVisible; }, [&b](bool on) { b.setVisible(on); });

    // Position & Size.
    auto* group = new DisclosureGroup(QStringLiteral("Position & Size"), sections);
    group->setObjectName(QStringLiteral("positionAndSize"));
    auto* frameRows = new QWidget(group);
    auto* frameLayout = new QVBoxLayout(frameRows);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    // Read once, then used for the slider range and, by value, in the read and write of each frame
    // row, so the three agree. A change of origin reaches them through the rebuild that
    // setSubject's key brings about.
    const bool centre = m_actions.centerOrigin && m_actions.centerOrigin();
    const struct {
        const char* name;
        const char* label;
        FrameRow row;
    } rows[] = {{"frameX", "X", FrameRow::x}, {"frameY", "Y", FrameRow::y}, {"frameW", "W", FrameRow::width},
                {"frameH", "H", FrameRow::height}};
    for (const auto& row : rows) {
        const bool position = row.row == FrameRow::x || row.row == FrameRow::y;
        // Only X and Y depend on the origin; W and H run from 0 to 1 in either case. Both ranges
        // have 200 steps, so the middle stop, 100, means 0 from the centre and 0.5 otherwise.
        const SteppedSlider range = position && centre ? SteppedSlider{-0.5, 0.5, 0.005} : SteppedSlider{0, 1, 0.005};
        const FrameRow which = row.row;
        build.slider(
            QString::fromLatin1(row.name), QString::fromLatin1(row.label), 3, range,
            [&b, which, centre] {
                return b.read<double>([&](const OverlayWidgetConfig& w) { return frameRowValue(w.frame, which, centre); },
                                      0.0);
            },
            [&b, &state, which, centre](double value) {
                // A row holds one number but the library takes a whole frame, so the current frame
                // is read afresh, changed by this one value and stored with all four. Using the
                // frame from build time would undo moves made since. If the widget is gone,
                // nothing is written and the project is not marked.
                const std::optional<OverlayWidgetConfig> found = b.widget();
                if (!found)
                    return;
                const NormalizedRect next = frameWithRowValue(found->frame, which, value, centre);
                state.setOverlayWidgetFrame(found->id, next.x, next.y, next.width, next.height, true);
                b.markChanged();
            },
            frameLayout);
    }
    group->setContent(frameRows);
    // Done before the connect, so restoring the open state is not reported back to the host as a
    // change. The host functions are optional, and calling an empty std::function throws, hence
    // the tests before the calls.
    group->setExpanded(m_actions.showLayoutControls && m_actions.showLayoutControls());
    connect(group, &DisclosureGroup::expandedChanged, this, [this](bool open) {
        if (m_actions.setShowLayoutControls)
            m_actions.setShowLayoutControls(open);
    });
    layout->addWidget(group);

    // Font size, with its reset.
    if (!hidesFontSize(kind)) {
        // The row layout has no parent until it is added to the column below. That is fine for its
        // controls, because they are created as children of sections and not of the layout.
        auto* row = new QHBoxLayout;
        build.slider(QStringLiteral("fontSize"), QStringLiteral("Font Size"), 0, {8, 80, 1},
                     [&b] { return b.fontPoints(); }, [&b](double points) { b.setFontPoints(points); }, row);
        auto* reset = new QToolButton(sections);
        reset->setObjectName(QStringLiteral("fontSizeReset"));
        reset->setText(QStringLiteral("\u21BA"));
        reset->setToolTip(QStringLiteral("Reset font size"));
        row->addWidget(reset, 0, Qt::AlignBottom);
        // The reset is a library edit like any other: the project is marked.
        connect(reset, &QToolButton::clicked, sections, [&state, &b, id] {
            // The slider works in points, this call in a scale: 1.0 drops the enlargement without
            // the inspector having to know a point size for the kind.
            state.setOverlayWidgetFontScale(id, 1.0);
            b.markChanged();
        });
        layout->addLayout(row);
    }

    if (kind == Kind::wallClock) {
        build.title(QStringLiteral("Date / Time Format"));
        build.field(QStringLiteral("wallClockFormat"), QStringLiteral("Format"),
                    [&b] {
                        return b.read<QString>([](const OverlayWidgetConfig& w) { return w.wallClockFormat; },
                                               wallClockFormatOrDefault({}));
                    },
                    [&b](const QString& text) { b.setWallClockFormat(text); });
        auto* grid = new QWidget(sections);
        auto* flow = new FlowLayout(grid, 6, 6);
        const QStringList presets = wallClockFormatPresets();
        for (int i = 0; i < presets.size(); ++i) {
            auto* preset = new QPushButton(presets.at(i), grid);
            preset->setObjectName(QStringLiteral("wallClockPreset%1").arg(i));
            preset->setCheckable(true);
            preset->setFont(inspectorFont(10));
            preset->setMinimumWidth(92);
            flow->addWidget(preset);
            const QString format = presets.at(i);
            // A preset goes to the state directly, so the project has to be marked by hand; the
            // format is copied because the list of presets ends with this block.
            connect(preset, &QPushButton::clicked, sections, [&state, &b, id, format] {
                state.setOverlayWidgetClockFormat(id, format);
                b.markChanged();
            });
            // Clicking a checkable button flips its mark by itself; this sets it by comparison
            // with the stored format. A format typed by hand that equals none of the presets
            // leaves them all unchecked.
            build.refresher([preset, &b, format] {
                const QSignalBlocker block(preset);
                preset->setChecked(
                    b.read<QString>([](const OverlayWidgetConfig& w) { return w.wallClockFormat; }, QString()) == format);
            });
        }
        layout->addWidget(grid);
    }

    if (kind == Kind::customText) {
        build.title(QStringLiteral("Custom Text"));
        auto* text = new CompanionVariableField(m_services.companion, QStringLiteral("Custom text"), sections);
        text->setObjectName(QStringLiteral("customText"));
        layout->addWidget(text);
        connect(text->lineEdit(), &QLineEdit::textEdited, sections, [&b](const QString& value) { b.setCustomText(value); });
        // The same echo check and deferred second pass as Build::field, repeated because this
        // control wraps its line edit. The field and the inner edit are both blocked, so that
        // neither reports the text set here as a change.
        const auto show = [text, &b] {
            const QString value = b.read<QString>([](const OverlayWidgetConfig& w) { return w.customText; },
                                                  customTextOrDefault({}));
            if (text->text() != value) {
                const QSignalBlocker block(text);
                const QSignalBlocker blockEdit(text->lineEdit());
                text->setText(value);
            }
        };
        build.refresher([text, show] {
            show();
            QTimer::singleShot(0, text, show);
        });
        QLabel* hint = plain(QStringLiteral("Type $( to insert a live Companion variable, e.g. $(atem:pgm1_input)"),
                             sections, true);
        hint->setObjectName(QStringLiteral("companionHint"));
        layout->addWidget(hint);
        // A QPointer turns null when the manager is deleted, in which case the hint is hidden just
        // as when the connection is switched off.
        QPointer<CompanionManager> companion = m_services.companion;
        build.refresher([hint, companion] { hint->setVisible(companion && companion->enabled()); });
    }

    if (kind == Kind::positionData) {
        auto* divider = new QFrame(sections);
        divider->setFrameShape(QFrame::HLine);
        layout->addWidget(divider);
        // The sub-inspector reaches the template and the units through these four functions and
        // needs no knowledge of the binding. Its rows are brought up to date by a single refresher
        // that calls refreshValues.
        PositionDataInspector::Bindings bindings;
        bindings.readTemplate = [&b] {
            return b.read<QString>([](const OverlayWidgetConfig& w) { return w.positionTemplate; }, QString());
        };
        bindings.writeTemplate = [&b](const QString& text) { b.setPositionTemplate(text); };
        bindings.readUnitsFeet = [&b] { return b.read<bool>([](const OverlayWidgetConfig& w) { return w.positionUnitsFeet; }, false); };
        bindings.writeUnitsFeet = [&b](bool feet) { b.setPositionUnitsFeet(feet); };
        auto* position = new PositionDataInspector(std::move(bindings), m_services.psn, sections);
        layout->addWidget(position);
        build.refresher([position] { position->refreshValues(); });
    }

    if (!hidesTextStyle(kind)) {
        build.title(QStringLiteral("Text Style"));
        build.segmented(
            QStringLiteral("justification"),
            {{QStringLiteral("Left"), int(TextJustification::leading)},
             {QStringLiteral("Center"), int(TextJustification::center)},
             {QStringLiteral("Right"), int(TextJustification::trailing)}},
            [&b] {
                return QVariant(int(b.read<TextJustification>(
                    [](const OverlayWidgetConfig& w) { return w.textJustification; }, TextJustification::leading)));
            },
            [&b](const QVariant& tag) { b.setJustification(TextJustification(tag.toInt())); });
        auto* row = new QHBoxLayout;
        // Made with an empty action because the real one needs the button itself as the panel's
        // well, and that pointer exists only after this call returns.
        QPushButton* colour = build.button(QStringLiteral("colour"), QStringLiteral("Colour"), [] {}, row);
        connect(colour, &QPushButton::clicked, colour, [this, colour, &b] { openColourPanel(colour, b); });
        QPushButton* reset = build.button(
            QStringLiteral("colourReset"), QStringLiteral("Reset"),
            [&state, &b, id] {
                // No colour means that the widget has none of its own. The refresher then hides
                // this button, while b.color() still supplies the colour shown in the well.
                state.setOverlayWidgetColor(id, std::nullopt);
                b.markChanged();
            },
            row);
        row->addStretch(1);
        layout->addLayout(row);
        build.refresher([colour, reset, &b] {
            const QColor c = b.color();
            // QColor::name() gives red, green and blue without alpha, so a half-transparent red
            // shows as a solid #ff0000 stripe although the panel also edits the transparency.
            colour->setStyleSheet(QStringLiteral("QPushButton { border-left: 14px solid %1; padding-left: 6px; }").arg(c.name()));
            reset->setVisible(b.read<bool>([](const OverlayWidgetConfig& w) { return w.color.has_value(); }, false));
        });
    }

    if (!hidesTypeface(kind)) {
        build.title(QStringLiteral("Typeface"));
        auto* families = new QComboBox(sections);
        families->setObjectName(QStringLiteral("typeface"));
        // The first entry carries an empty family, which stands for the system font. The others
        // carry the bare family name as data, since their visible text may have a "monospaced"
        // suffix; choices are therefore written and found by data, not by text.
        families->addItem(QStringLiteral("System Monospaced"), QString());
        families->insertSeparator(1);
        const QSet<QString>& fixed = monospacedFontFamilies();
        for (const QString& family : overlayFontFamilies())
            families->addItem(fixed.contains(family) ? family + QStringLiteral("  \u00B7  monospaced") : family, family);
        layout->addWidget(families);
        // activated comes from the user's choice and not from setCurrentIndex, so the refresher
        // below cannot write a font.
        connect(families, &QComboBox::activated, sections,
                [families, &b] { b.setFontFamily(families->currentData().toString()); });
        build.refresher([families, &b] {
            const QSignalBlocker block(families);
            const int index = families->findData(b.fontFamily());
            // A stored family that is not in the list, for instance one not installed here, is
            // shown as the first entry. This changes the display alone; the stored name stays
            // until the user picks something.
            families->setCurrentIndex(index < 0 ? 0 : index);
        });
        layout->addWidget(plain(QStringLiteral("Use a monospaced font. Every digit is the same width, so a timecode, cue "
                                               "number or countdown holds its place instead of shuffling as it counts."),
                                sections, true));
        build.button(QStringLiteral("useFontForAll"), QStringLiteral("Use this font for every widget"), [&state, &b] {
            const QString family = b.fontFamily();
            // Copies this widget's font to the others. The library call takes "no family" as
            // nullopt, whereas the binding reports it as an empty string, so the two are
            // translated here.
            state.setOverlayFontFamily(family.isEmpty() ? std::nullopt : std::optional<QString>(family));
            b.markChanged();
        });
    }

    if (kind == Kind::pngImage) {
        build.title(QStringLiteral("PNG Image"));
        QLabel* file = plain(QString(), sections, true);
        file->setObjectName(QStringLiteral("pngFile"));
        // plain turns wrapping on; the name is cut to one line in the refresher, so it is turned
        // off again.
        file->setWordWrap(false);
        layout->addWidget(file);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        build.button(QStringLiteral("choosePNG"), QStringLiteral("Choose PNG\u2026"),
                     [this, id] {
                         if (m_actions.choosePNG)
                             m_actions.choosePNG(id);
                     },
                     row);
        // Clearing a picture is a library edit: the project is marked too.
        QPushButton* clear = build.button(
            QStringLiteral("clearPNG"), QStringLiteral("Clear"),
            [&state, &b, id] {
                state.clearOverlayWidgetImage(id);
                b.markChanged();
            },
            row);
        row->addStretch(1);
        layout->addLayout(row);
        build.refresher([file, clear, &b] {
            const std::optional<QString> name =
                b.read<std::optional<QString>>([](const OverlayWidgetConfig& w) { return w.pngFilename; }, std::nullopt);
            // The font comes first, because the next line measures the name with the label's
            // metrics: the small fixed font for a file name, the default one for the notice.
            file->setFont(name ? inspectorFont(10) : QFont());
            // During the first refresh the label has not been laid out and its width says little,
            // so at least 200 pixels are assumed. The text is shortened on a refresh and not on a
            // resize.
            file->setText(name ? file->fontMetrics().elidedText(*name, Qt::ElideMiddle, std::max(file->width(), 200))
                               : QStringLiteral("No PNG selected"));
            clear->setEnabled(name.has_value());
        });
        build.slider(QStringLiteral("pngOpacity"), QStringLiteral("Opacity"), 3, {0, 1, 0.01},
                     [&b] { return b.read<double>([](const OverlayWidgetConfig& w) { return w.pngOpacity; }, 1.0); },
                     [&b](double value) { b.setPNGOpacity(value); });
    }

    if (kind == Kind::videoSource) {
        build.title(QStringLiteral("Secondary Video Feed"));
        layout->addWidget(plain(QStringLiteral("Source"), sections, true));
        auto* source = new QToolButton(sections);
        source->setObjectName(QStringLiteral("pipSource"));
        source->setPopupMode(QToolButton::InstantPopup);
        source->setToolButtonStyle(Qt::ToolButtonTextOnly);
        source->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // setMenu does not take ownership, so the button is made the menu's parent and frees it.
        auto* menu = new QMenu(source);
        menu->setObjectName(QStringLiteral("pipSourceMenu"));
        source->setMenu(menu);
        layout->addWidget(source);
        QPointer<CameraManager> cameras = m_services.cameras;
        QPointer<NDIManager> ndi = m_services.ndi;
        // Asks the manager anew on each call, so devices plugged in later appear. Without a
        // manager the list is empty, and null devices are skipped. The lambda holds a QPointer and
        // is copied into the handlers below.
        const auto cameraList = [cameras] {
            QList<PiPSourceMenu::Camera> list;
            if (cameras) {
                for (const CaptureDeviceRef& device : cameras->availableCameras())
                    if (device)
                        list.append({device->uniqueID(), device->localizedName()});
            }
            return list;
        };
        // Filled just before it opens, so the cameras and NDI sources are the current ones and the
        // column need not be rebuilt when a source comes or goes. If the widget no longer exists
        // the menu is left as it was.
        connect(menu, &QMenu::aboutToShow, sections, [menu, cameraList, ndi, &b] {
            QStringList names;
            if (ndi) {
                for (const NDISource& s : ndi->sources())
                    names.append(s.name);
            }
            if (const std::optional<OverlayWidgetConfig> current = b.widget())
                PiPSourceMenu::fill(*menu, *current, cameraList(), names, b);
        });
        build.refresher([source, cameraList, &b] {
            if (const std::optional<OverlayWidgetConfig> current = b.widget())
                source->setText(pipSourceTitle(*current, cameraList()) + QStringLiteral("  \u2195"));
        });
        build.segmented(
            QStringLiteral("pipCrop"), {{QStringLiteral("Fill"), true}, {QStringLiteral("Fit"), false}},
            [&b] { return QVariant(b.read<bool>([](const OverlayWidgetConfig& w) { return w.pipFill; }, true)); },
            [&b](const QVariant& tag) { b.setFlag(&OverlayWidgetConfig::pipFill, tag.toBool()); });
        // One slider for any of the picture's double fields, chosen by member pointer. The range
        // serves twice: for the slider's stops and as the limits handed to setPiPValue, so both
        // stay the same.
        const auto pipSlider = [&build, &b](const QString& name, const QString& label, double OverlayWidgetConfig::* field,
                                            SteppedSlider range) {
            build.slider(name, label, 3, range,
                         [&b, field] { return b.read<double>([field](const OverlayWidgetConfig& w) { return w.*field; }, 0.0); },
                         [&b, field, range](double value) { b.setPiPValue(field, value, range.low, range.high); });
        };
        pipSlider(QStringLiteral("pipZoom"), QStringLiteral("Zoom"), &OverlayWidgetConfig::pipZoom, {1, 3, 0.05});
        // Each edge stops at 0.45 (45 steps of 0.01), so two opposite crops add up to 0.9 at most
        // and cannot meet.
        pipSlider(QStringLiteral("pipCropLeft"), QStringLiteral("Crop L"), &OverlayWidgetConfig::pipCropLeft, {0, 0.45, 0.01});
        pipSlider(QStringLiteral("pipCropRight"), QStringLiteral("Crop R"), &OverlayWidgetConfig::pipCropRight, {0, 0.45, 0.01});
        pipSlider(QStringLiteral("pipCropTop"), QStringLiteral("Crop Top"), &OverlayWidgetConfig::pipCropTop, {0, 0.45, 0.01});
        pipSlider(QStringLiteral("pipCropBottom"), QStringLiteral("Crop Bottom"), &OverlayWidgetConfig::pipCropBottom,
                  {0, 0.45, 0.01});
        auto* flips = new QHBoxLayout;
        flips->setSpacing(12);
        // Pairs the read and write of one bool field, to be handed to toggle. The member pointer
        // is captured by value, so both functions remain valid after this block.
        const auto flag = [&b](bool OverlayWidgetConfig::* field) {
            return std::pair{std::function<bool()>([&b, field] {
                                 return b.read<bool>([field](const OverlayWidgetConfig& w) { return w.*field; }, true);
                             }),
                             std::function<void(bool)>([&b, field](bool on) { b.setFlag(field, on); })};
        };
        auto [readH, writeH] = flag(&OverlayWidgetConfig::pipFlipH);
        build.toggle(QStringLiteral("pipFlipH"), QStringLiteral("Flip H"), readH, writeH, flips);
        auto [readV, writeV] = flag(&OverlayWidgetConfig::pipFlipV);
        build.toggle(QStringLiteral("pipFlipV"), QStringLiteral("Flip V"), readV, writeV, flips);
        flips->addStretch(1);
        layout->addLayout(flips);
        // Starts at 0.2, unlike the PNG opacity, so this slider cannot make the feed disappear;
        // hiding it is left to "Visible".
        pipSlider(QStringLiteral("pipOpacity"), QStringLiteral("Opacity"), &OverlayWidgetConfig::pipOpacity, {0.2, 1, 0.01});
        auto [readBorder, writeBorder] = flag(&OverlayWidgetConfig::pipShowBorder);
        build.toggle(QStringLiteral("pipBorder"), QStringLiteral("Border"), readBorder, writeBorder);
    }

    if (kind == Kind::secondaryCueLine) {
        build.title(QStringLiteral("Secondary Lighting Cue"));
        layout->addWidget(plain(QStringLiteral("Cue List / Sequence"), sections, true));
        auto* lists = new QComboBox(sections);
        lists->setObjectName(QStringLiteral("lxTrack"));
        layout->addWidget(lists);
        QLabel* none = plain(QStringLiteral("No cue lists heard yet. Fire a cue from the console, every list it sends "
                                            "shows up here, and is remembered in the project."),
                             sections, true);
        none->setObjectName(QStringLiteral("lxTrackHint"));
        layout->addWidget(none);
        QPointer<CueManager> cues = m_services.cues;
        connect(lists, &QComboBox::activated, sections, [lists, &b] { b.setLXTrackKey(lists->currentData().toString()); });
        // The box is filled again on each refresh, because lists turn up while the show runs.
        // Clearing and adding move the current index, hence the blocker around the whole refill.
        build.refresher([lists, none, cues, &b] {
            // Lists known now are merged with those seen earlier, so a remembered list can be
            // chosen before it is heard again. Without a manager the result is empty and the hint
            // shows.
            const QList<LXTrackInfo> known =
                cues ? CueManager::mergedLXTracks(cues->lxTracks(), cues->seenLXTracks()) : QList<LXTrackInfo>{};
            const QSignalBlocker block(lists);
            lists->clear();
            lists->addItem(QStringLiteral("Choose a cue list\u2026"), QString());
            for (const LXTrackInfo& track : known)
                lists->addItem(track.displayName(), track.key);
            const int index = lists->findData(b.read<QString>([](const OverlayWidgetConfig& w) { return w.lxTrackKey; }, QString()));
            // Three cases. With lists A and B, a stored B is found at index 2, after the
            // placeholder. With nothing stored the placeholder at 0 shows. A stored C that is not
            // in the list gives -1, a blank box, so that a missing list is not mistaken for no
            // choice; the stored key is left as it is.
            lists->setCurrentIndex(index < 0 ? (b.read<QString>([](const OverlayWidgetConfig& w) { return w.lxTrackKey; }, QString()).isEmpty() ? 0 : -1) : index);
            none->setVisible(known.isEmpty());
        });
        build.toggle(QStringLiteral("showTrackName"), QStringLiteral("Show the list name"),
                     [&b] { return b.read<bool>([](const OverlayWidgetConfig& w) { return w.showTrackName; }, true); },
                     [&b](bool on) { b.setFlag(&OverlayWidgetConfig::showTrackName, on); });
        layout->addWidget(plain(QStringLiteral("Follows this list only. The Main Lighting Cue widget keeps showing the "
                                               "main show list."),
                                sections, true));
    }

    if (kind == Kind::qlabRunningCues) {
        build.title(QStringLiteral("Running Media Cues"));
        build.stepper(QStringLiteral("maxCues"), QStringLiteral("Max cues shown"), 1, 8, [&b] { return b.maxCues(); },
                      [&b](int count) { b.setMaxCues(count); });
    }

    if (kind == Kind::numberLine) {
        using Line = NumberLineConfiguration;
        build.title(QStringLiteral("Number Line"));
        // Fetches the configuration on each call, so the refreshers that capture it show current
        // values and not those from build time.
        const auto line = [&b] { return b.numberLine(); };
        build.segmented(QStringLiteral("numberLineMode"),
                        {{QStringLiteral("Centre"), int(Line::DisplayMode::centered)},
                         {QStringLiteral("Sequential"), int(Line::DisplayMode::sequential)}},
                        [line] { return QVariant(int(line().displayMode)); },
                        [&b](const QVariant& tag) {
                            // Mode and units replace the whole configuration with the one the rule
                            // function returns, while the rows below set a single field. The inner
                            // function captures the tag by reference, so it relies on being run
                            // before setNumberLine returns.
                            b.setNumberLine([&](Line& l) { l = withNumberLineMode(l, Line::DisplayMode(tag.toInt())); });
                        });
        build.segmented(QStringLiteral("numberLineUnits"),
                        {{QStringLiteral("Feet"), int(Line::Units::feet)}, {QStringLiteral("Meters"), int(Line::Units::meters)}},
                        [line] { return QVariant(int(line().units)); },
                        [&b](const QVariant& tag) {
                            b.setNumberLine([&](Line& l) { l = withNumberLineUnits(l, Line::Units(tag.toInt())); });
                        });
        build.stepper(QStringLiteral("marksPerSide"), QStringLiteral("Marks / side"), 1, 8,
                      [line] { return int(line().marksPerSide); },
                      [&b](int value) { b.setNumberLine([&](Line& l) { l.marksPerSide = value; }); });
        build.stepper(QStringLiteral("numberLineStep"), QStringLiteral("Step"), 1, 20, [line] { return int(line().step); },
                      [&b](int value) { b.setNumberLine([&](Line& l) { l.step = value; }); });
        build.slider(QStringLiteral("numberLineSpacing"), QStringLiteral("Spacing"), 3, {0.6, 2.0, 0.05},
                     [line] { return line().spacing; },
                     [&b](double value) { b.setNumberLine([&](Line& l) { l.spacing = value; }); });
        build.toggle(QStringLiteral("showCenter"), QStringLiteral("Show center"), [line] { return line().showCenter; },
                     [&b](bool on) { b.setNumberLine([&](Line& l) { l.showCenter = on; }); });
        auto* style = new QComboBox(sections);
        style->setObjectName(QStringLiteral("labelStyle"));
        style->addItem(QStringLiteral("Numbers"), int(Line::LabelStyle::numbers));
        style->addItem(QStringLiteral("Stage marks R and L"), int(Line::LabelStyle::stageSides));
        layout->addWidget(style);
        connect(style, &QComboBox::activated, sections, [style, &b] {
            // This write can change the S or N in setSubject's key and so replace the column,
            // including this box, while the handler is still running; nothing should be added
            // after it that touches the box.
            b.setNumberLine([&](Line& l) { l.labelStyle = Line::LabelStyle(style->currentData().toInt()); });
        });
        build.refresher([style, line] {
            const QSignalBlocker block(style);
            style->setCurrentIndex(style->findData(int(line().labelStyle)));
        });
        // Decided when the column is built and not by a refresher: the toggle has a meaning with
        // stage marks only, and a change of the label style brings a rebuild in which it appears
        // or goes.
        if (widget.numberLine.labelStyle == Line::LabelStyle::stageSides) {
            ToggleSwitch* side = build.toggle(QStringLiteral("stageRightOnLeft"), QStringLiteral("Stage right on viewer's left"),
                                              [line] { return line().stageRightOnLeft; },
                                              [&b](bool on) { b.setNumberLine([&](Line& l) { l.stageRightOnLeft = on; }); });
            side->setToolTip(QStringLiteral("On when the camera is front of house. Turn off for a backstage camera."));
        }
        layout->addWidget(plain(QStringLiteral("Centre label (blank for default)"), sections, true));
        build.field(QStringLiteral("centreLabel"), QString(), [line] { return line().centreLabel; },
                    [&b](const QString& text) { b.setNumberLine([&](Line& l) { l.centreLabel = text; }); });
        build.toggle(QStringLiteral("numberLineBackground"), QStringLiteral("Background"),
                     [line] { return line().showBackground; },
                     [&b](bool on) { b.setNumberLine([&](Line& l) { l.showBackground = on; }); });
        // Applies a set of values at once. It starts from the current configuration, which the
        // rule function receives and returns, and the other rows show the result on the next
        // refresh.
        QPushButton* marks = build.button(QStringLiteral("theatreStageMarks"), QStringLiteral("Theatre stage marks"), [&b] {
            b.setNumberLine([](Line& l) { l = withTheatreStageMarks(l); });
        });
        marks->setToolTip(QStringLiteral("16R 12R 8R 4R CL 4L 8L 12L 16L as plain text"));
    }

    // OSC name and removal.
    build.title(QStringLiteral("OSC ID"));
    QLineEdit* osc = build.field(
        QStringLiteral("oscId"), QStringLiteral("e.g. titleWidget"),
        [&b] { return b.read<QString>([](const OverlayWidgetConfig& w) { return w.oscId; }, QString()); },
        [&b](const QString& text) { b.setOscId(text); });
    // The text contains angle brackets, which Qt's tooltips may take for rich text and swallow;
    // plainToolTip is there to have them shown as written.
    osc->setToolTip(plainToolTip(QStringLiteral("Target this widget by name via OSC: /corvallet/widget/<id>/show|hide|color")));
    // The inspector removes nothing itself: it passes the id to the host and waits for the next
    // setSubject. The id is a copy, so it stays valid when the removal retires this column.
    QPushButton* remove = build.button(QStringLiteral("removeWidget"), QStringLiteral("Remove Widget"), [this, id] {
        if (m_actions.removeWidget)
            m_actions.removeWidget(id);
    });
    remove->setEnabled(!m_locked);
}

}  // namespace corvallet
