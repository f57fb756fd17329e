// The general tab's sections besides its diagnostics switches: the project,
// the notes identity, the live view's cue list and the playback options.
// Each control reads its key (or the default while it is absent) and writes
// it at once; the components that act on a key read it themselves.
#include "ui/preferences/GeneralPreferencesTab.h"

#include "foundation/UserDefaults.h"
#include "library/HoverThumbnails.h"
#include "model/CrewLabels.h"
#include "playback/PlaybackSettingsKeys.h"
#include "project/ProjectManager.h"
#include "ui/kit/MiddleElidedText.h"
#include "ui/kit/NewBadge.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SettingsTabLook.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/NewFeatures.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/PreferencesSettingsKeys.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

namespace {

// The role entry that opens the free-text field. The picker adds no entry of its own for this
// word, so it can be chosen only while crewRoles() lists exactly this string. The role methods
// compare item data with it, so it must not be translated.
const QString kOther = QStringLiteral("Other");

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// The 6-point dot beside an unsaved project's file.
class DirtyDot : public QWidget {
public:
    explicit DirtyDot(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(6, 6);
        setAccessibleName(QStringLiteral("Unsaved changes"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a pen the fill alone makes the dot; an outline would straddle the edge of the
        // 6-point widget and be clipped.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::accentBlue());
        painter.drawEllipse(QRectF(rect()));
    }
};

// A picker of fixed values; a stored value that is none of them shows no
// choice and stays stored until one is picked.
QComboBox* valuePicker(const QList<QPair<QString, double>>& choices, double stored, QWidget* parent)
{
    // The choices keep their values as doubles in the item data, whatever type the setting is
    // stored in; the caller converts when it writes, as the autosave interval does.
    auto* picker = new QComboBox(parent);
    for (const auto& [title, value] : choices)
        picker->addItem(title, value);
    int index = -1;
    for (int i = 0; i < picker->count(); ++i) {
        // The exact comparison works because the choices passed in are whole numbers, which a
        // double holds exactly. With the autosave choices a stored 600 finds "10 minutes", while
        // 90 finds nothing and leaves the index at -1.
        if (picker->itemData(i).toDouble() == stored)
            index = i;
    }
    // The first item added to a combo box becomes current by itself, so -1 has to be set to clear
    // it. Otherwise a stored value outside the list would look like the first choice.
    picker->setCurrentIndex(index);
    return picker;
}

// Ties a switch to a boolean key in one direction: the key is read once here, and later toggles
// write it. The fallback has to match what the readers of the key assume while it is absent, or
// the switch would show a state that is not in effect. The defaults object is captured by
// reference and must outlive the switch.
ToggleSwitch* boundSwitch(UserDefaults& defaults, const QString& name, const QString& title, bool fallback,
                          QWidget* parent)
{
    auto* toggle = new ToggleSwitch(title, parent);
    // Set before the connection below exists, so showing the fallback does not store it and an
    // absent key stays absent until the switch is toggled.
    toggle->setChecked(defaults.boolValue(name).value_or(fallback));
    QObject::connect(toggle, &ToggleSwitch::toggled, toggle, [&defaults, name](bool on) { defaults.set(name, on); });
    return toggle;
}

}  // namespace

// The box must get its layout here, because addRow and the notes section later add to it through
// layout() without a null test.
QGroupBox* GeneralPreferencesTab::addSection(QVBoxLayout* column, const QString& title, const QString& name)
{
    auto* box = new QGroupBox(title, this);
    box->setObjectName(name);
    auto* rows = new QVBoxLayout(box);
    rows->setSpacing(10);
    column->addWidget(box);
    return box;
}

// Puts one control into a section, its title to the left and its caption below. The control may be
// created without a parent, since the row takes it over and then owns it. The row is returned so
// that a caller can hide title, control and caption together, as the notes section does with the
// custom role field.
QWidget* GeneralPreferencesTab::addRow(QGroupBox* section, const QString& title, QWidget* control, const QString& caption,
                                       const QString& badge)
{
    auto* row = new QWidget(section);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* labelColumn = new QWidget(row);
    // The fixed width lines up the controls of all rows. A row with an empty title, such as the
    // project buttons, keeps the blank column for the same reason.
    labelColumn->setFixedWidth(140);
    auto* labelRow = new QHBoxLayout(labelColumn);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelRow->setSpacing(6);
    labelRow->addWidget(PreferenceWidgets::label(title, Typography::font(Typography::TextStyle::Body), Palette::primary(),
                                                 labelColumn));
    if (!badge.isEmpty()) {
        auto* mark = new NewBadge([badge] { return NewFeatures::shared().isNew(badge); }, labelColumn);
        mark->setObjectName(QStringLiteral("newBadge.") + badge);
        QObject::connect(&NewFeatures::shared(), &NewFeatures::seenChanged, mark, &NewBadge::refresh);
        labelRow->addWidget(mark);
    }
    labelRow->addStretch(1);
    layout->addWidget(labelColumn, 0, Qt::AlignTop);
    auto* detail = new QVBoxLayout;
    detail->setSpacing(4);
    control->setParent(row);
    // A control that expands (the file path) fills the row; others keep their size.
    const bool fills = control->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
    // No alignment lets the control take the whole width, while AlignLeft holds it to its size
    // hint. The test is on the flag and not on one policy, so Expanding and MinimumExpanding both
    // count.
    detail->addWidget(control, 0, fills ? Qt::Alignment() : Qt::AlignLeft);
    if (!caption.isEmpty()) {
        QLabel* captionLabel = PreferenceWidgets::label(caption, Typography::font(Typography::TextStyle::Caption),
                                                        Palette::secondary(), row);
        captionLabel->setWordWrap(true);
        detail->addWidget(captionLabel);
    }
    layout->addLayout(detail, 1);
    section->layout()->addWidget(row);
    return row;
}

// Adds the project rows once; a second call returns at once and keeps the first project. The path,
// the dot and the launch switch follow the project's signals, while the autosave values live in
// the defaults.
void GeneralPreferencesTab::addProjectSection(ProjectManager& project, ProjectActions actions)
{
    if (m_project)
        return;
    m_project = &project;
    auto* box = new QGroupBox(tr("Project"), this);
    box->setObjectName(QStringLiteral("generalProject"));
    auto* rows = new QVBoxLayout(box);
    rows->setSpacing(10);
    m_projectSlot->addWidget(box);

    auto* file = new QWidget;
    file->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* fileRow = new QHBoxLayout(file);
    fileRow->setContentsMargins(0, 0, 0, 0);
    fileRow->setSpacing(6);
    m_projectFile = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption),
                                             Palette::secondary(), file);
    m_projectFile->setObjectName(QStringLiteral("projectFile"));
    // One line filling the row, cut in the middle: the start of the path
    // and the file name stay.
    m_projectFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The Ignored policy leaves the text's length out of the layout, so a long path does not widen
    // the page, and this minimum keeps the label from being squeezed to nothing.
    m_projectFile->setMinimumWidth(40);
    fileRow->addWidget(m_projectFile, 1);
    m_dirtyDot = new DirtyDot(file);
    fileRow->addWidget(m_dirtyDot, 0, Qt::AlignVCenter);
    addRow(box, tr("File"), file, {});

    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    // The titles are read as UTF-8 because of the ellipsis character. The name also picks out the
    // prominent button, so renaming projectSave means changing the comparison in the loop too.
    const struct {
        const char* title;
        const char* name;
        std::function<void()> action;
    } commands[] = {{"New", "projectNew", actions.newProject},
                    {"Open\u2026", "projectOpen", actions.open},
                    {"Save", "projectSave", actions.save},
                    {"Save As\u2026", "projectSaveAs", actions.saveAs}};
    for (const auto& command : commands) {
        QPushButton* button = SettingsTabLook::smallButton(QString::fromUtf8(command.title), buttons);
        button->setObjectName(QString::fromLatin1(command.name));
        if (QLatin1String(command.name) == QLatin1String("projectSave"))
            SettingsTabLook::makeProminent(button);
        // The action is copied into the lambda, because the commands array is gone once this
        // method returns. Calling an empty std::function would throw, so a button without an
        // action does nothing.
        connect(button, &QPushButton::clicked, this, [action = command.action] {
            if (action)
                action();
        });
        buttonRow->addWidget(button);
    }
    addRow(box, QString(), buttons, {});

    auto* reopen = new ToggleSwitch(tr("Automatically reopen the last project on launch"));
    reopen->setObjectName(QStringLiteral("reopenLastProject"));
    reopen->setChecked(project.reopenLastProjectOnLaunch());
    connect(reopen, &ToggleSwitch::toggled, &project, [&project](bool on) { project.setReopenLastProjectOnLaunch(on); });
    connect(&project, &ProjectManager::reopenLastProjectOnLaunchChanged, reopen, [reopen, &project] {
        // The project is the source here; without the blocker, setChecked could send toggled and
        // write the same value back to it.
        const QSignalBlocker quiet(reopen);
        reopen->setChecked(project.reopenLastProjectOnLaunch());
    });
    addRow(box, tr("Launch"), reopen,
           QStringLiteral("If enabled, Corvallet opens the last project you used instead of the start screen."));

    // The switch and the interval share one container, since addRow takes a single control per
    // row.
    auto* autosave = new QWidget;
    auto* autosaveColumn = new QVBoxLayout(autosave);
    autosaveColumn->setContentsMargins(0, 0, 0, 0);
    autosaveColumn->setSpacing(4);
    m_autosave = boundSwitch(m_defaults, key(PreferencesSettingsKeys::projectAutosaveEnabled),
                             tr("Automatically save project"), false, autosave);
    m_autosave->setObjectName(QStringLiteral("projectAutosave"));
    autosaveColumn->addWidget(m_autosave);
    auto* every = new QWidget(autosave);
    auto* everyRow = new QHBoxLayout(every);
    everyRow->setContentsMargins(0, 0, 0, 0);
    everyRow->addWidget(PreferenceWidgets::label(tr("Every"), Typography::systemFont(12), Palette::secondary(), every));
    const QString intervalKey = key(PreferencesSettingsKeys::projectAutosaveIntervalSeconds);
    m_autosaveInterval = valuePicker({{tr("1 minute"), 60}, {tr("2 minutes"), 120}, {tr("5 minutes"), 300},
                                      {tr("10 minutes"), 600}, {tr("15 minutes"), 900}, {tr("30 minutes"), 1800}},
                                     double(m_defaults.integerValue(intervalKey).value_or(300)), every);
    m_autosaveInterval->setObjectName(QStringLiteral("projectAutosaveInterval"));
    m_autosaveInterval->setMaximumWidth(130);
    // activated is sent only when the user picks an entry, so preselecting the stored value writes
    // nothing. The item's double goes back as an integer, 600.0 as 600, because the key is read
    // with integerValue.
    connect(m_autosaveInterval, &QComboBox::activated, this, [this, intervalKey](int index) {
        m_defaults.set(intervalKey, qint64(m_autosaveInterval->itemData(index).toDouble()));
    });
    everyRow->addWidget(m_autosaveInterval);
    everyRow->addStretch(1);
    autosaveColumn->addWidget(every);
    // Set once by hand, because toggled reports only later changes. The chosen interval stays
    // stored while its row is hidden.
    every->setVisible(m_autosave->isChecked());
    connect(m_autosave, &ToggleSwitch::toggled, every, &QWidget::setVisible);
    addRow(box, tr("Autosave"), autosave, QStringLiteral("Autosave applies only to already-saved project files."));

    connect(&project, &ProjectManager::projectURLChanged, this, &GeneralPreferencesTab::refreshProjectFile);
    connect(&project, &ProjectManager::isDirtyChanged, this, &GeneralPreferencesTab::refreshProjectFile);
    // Fills the path and the dot for the first time, now that both widgets exist; the two signals
    // report only later changes.
    refreshProjectFile();
}

// Shows the path, or "Unsaved" when the project has no URL. toLocalFile() is also empty for a URL
// that is not a local file, so that case reads "Unsaved" too.
void GeneralPreferencesTab::refreshProjectFile()
{
    if (!m_project)
        return;
    const std::optional<QUrl>& url = m_project->projectURL();
    const QString path = url ? url->toLocalFile() : QString();
    MiddleElidedText::set(m_projectFile, path.isEmpty() ? QStringLiteral("Unsaved") : path);
    m_projectFile->setToolTip(plainToolTip(path));
    m_dirtyDot->setVisible(m_project->isDirty());
}

// Builds the name, the role and the line that previews the attribution. The role has one key but
// two controls, a picker and a free-text field whose row is shown only for "Other".
void GeneralPreferencesTab::buildNotesSection(QVBoxLayout* column)
{
    QGroupBox* box = addSection(column, tr("Notes"), QStringLiteral("generalNotes"));
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("notesAuthorName"));
    m_name->setPlaceholderText(QStringLiteral("Your account name"));
    m_name->setMinimumWidth(260);
    m_name->setText(m_defaults.stringValue(key(PreferencesSettingsKeys::notesAuthorName)).value_or(QString()));
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_defaults.set(key(PreferencesSettingsKeys::notesAuthorName), text);
        refreshAttribution();
    });
    addRow(box, tr("Your name"), m_name, {});

    m_role = new QComboBox;
    m_role->setObjectName(QStringLiteral("notesAuthorRole"));
    // "None" carries an empty string, which is also what an absent role reads as. It must stay
    // first, because index 0 is the fallback when a role is not found.
    m_role->addItem(QStringLiteral("None"), QString());
    for (const QString& role : crewRoles())
        m_role->addItem(role, role);
    connect(m_role, &QComboBox::activated, this,
            [this](int index) { applyRoleSelection(m_role->itemData(index).toString()); });
    addRow(box, tr("Your role"), m_role, {});
    m_roleOther = new QLineEdit;
    m_roleOther->setObjectName(QStringLiteral("notesAuthorRoleOther"));
    m_roleOther->setPlaceholderText(QStringLiteral("Your role"));
    m_roleOther->setMinimumWidth(260);
    // The typed text is stored as the role itself, in place of the word "Other".
    connect(m_roleOther, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_defaults.set(key(PreferencesSettingsKeys::notesAuthorRole), text);
        refreshAttribution();
    });
    m_roleOtherRow = addRow(box, QString(), m_roleOther, {});

    m_attribution = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption),
                                             Palette::secondary(), box);
    m_attribution->setObjectName(QStringLiteral("notesAttribution"));
    m_attribution->setWordWrap(true);
    box->layout()->addWidget(m_attribution);
    // The name may also be filled in by the account once the profile loads.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QStringList& changed) {
        const QString name = key(PreferencesSettingsKeys::notesAuthorName);
        // A field with focus is left alone, because setText would replace what is being typed and
        // put the cursor at the end.
        if (changed.contains(name) && !m_name->hasFocus())
            m_name->setText(m_defaults.stringValue(name).value_or(QString()));
        if (changed.contains(name) || changed.contains(key(PreferencesSettingsKeys::notesAuthorRole)))
            refreshAttribution();
    });
    // Comes after the widgets are built, because it sets the picker, the free-text field, its row
    // and the attribution line.
    loadRoleSelection();
}

// Turns the one stored string back into the state of two controls. An empty role selects "None"
// and a listed role selects itself. Other text, say "Rigger" when crewRoles() lacks it, selects
// "Other" and goes into the free-text field. The text is trimmed first, so stray spaces around a
// listed role do not make it a custom one.
void GeneralPreferencesTab::loadRoleSelection()
{
    const QString stored =
        m_defaults.stringValue(key(PreferencesSettingsKeys::notesAuthorRole)).value_or(QString()).trimmed();
    QString selection;
    if (!stored.isEmpty())
        selection = crewRoles().contains(stored) ? stored : kOther;
    const QSignalBlocker quiet(m_role);
    m_role->setCurrentIndex(std::max(0, m_role->findData(selection)));
    // The bare word "Other" is stored when that entry was in effect without a custom text, so it
    // is not echoed into the field as if it were a role.
    m_roleOther->setText(selection == kOther && stored != kOther ? stored : QString());
    m_roleOtherRow->setVisible(selection == kOther);
    refreshAttribution();
}

// Stores the choice, then brings the controls in line with it. The free-text field is not cleared:
// after typing "Rigger", picking "None" stores an empty role, and going back to "Other" stores
// "Rigger" again.
void GeneralPreferencesTab::applyRoleSelection(const QString& selection)
{
    m_defaults.set(key(PreferencesSettingsKeys::notesAuthorRole), selection == kOther ? m_roleOther->text() : selection);
    {
        const QSignalBlocker quiet(m_role);
        // After a pick the index is already right; setting it matters when the method is called
        // with a role that did not come from the picker.
        m_role->setCurrentIndex(std::max(0, m_role->findData(selection)));
    }
    m_roleOtherRow->setVisible(selection == kOther);
    refreshAttribution();
}

QString GeneralPreferencesTab::attribution() const
{
    const QString name = m_defaults.stringValue(key(PreferencesSettingsKeys::notesAuthorName)).value_or(QString());
    // An empty name becomes "you" for display only; nothing is written to the defaults. The role
    // is passed on as an optional, so an absent key reaches the formatter as no value.
    return formatAuthorAndRole(name.isEmpty() ? QStringLiteral("you") : name,
                               m_defaults.stringValue(key(PreferencesSettingsKeys::notesAuthorRole)));
}

void GeneralPreferencesTab::refreshAttribution()
{
    m_attribution->setText(QStringLiteral("Notes you add are attributed as \u201c") + attribution()
                           + QStringLiteral("\u201d. Name defaults to your signed-in account; both can be changed here."));
}

// The last argument of each addRow call is the id NewFeatures is asked about, so these rows carry
// a badge while their feature counts as new. The cue list is docked by default, and opening it on
// record is off by default.
void GeneralPreferencesTab::buildLiveViewSection(QVBoxLayout* column)
{
    QGroupBox* box = addSection(column, tr("Live view"), QStringLiteral("generalLiveView"));
    ToggleSwitch* docked = boundSwitch(m_defaults, key(PreferencesSettingsKeys::liveCuePanelDocked),
                                       tr("Show the cue list beside the picture"), true, nullptr);
    docked->setObjectName(QStringLiteral("liveCuePanelDocked"));
    addRow(box, tr("Cue list"), docked,
           QStringLiteral("On: opening the CUES tab makes the picture a little smaller so the list never covers it. "
                          "Off: the list floats over the right edge of the picture."),
           QStringLiteral("liveCuePanelDocked"));
    ToggleSwitch* openOnRecord = boundSwitch(m_defaults, key(PreferencesSettingsKeys::liveCuePanelOpenByDefault),
                                             tr("Open the cue list when recording starts"), false, nullptr);
    openOnRecord->setObjectName(QStringLiteral("liveCuePanelOpenByDefault"));
    addRow(box, tr("Open on record"), openOnRecord,
           QStringLiteral("Press Record and the cue list opens beside the picture. Off: the CUES tab on the right edge "
                          "opens it when you want it. Closing it during a take stays closed."),
           QStringLiteral("liveCuePanelOpenByDefault"));
}

// Adds its rows to a section made by the caller. The pre-roll is stored in seconds as a double,
// and an absent key reads as 0, which selects "Off".
void GeneralPreferencesTab::addPlaybackRows(QGroupBox* playback)
{
    const QString prerollKey = QString::fromLatin1(PlaybackSettingsKeys::playbackPrerollSeconds);
    m_preroll = valuePicker({{tr("Off"), 0}, {tr("2 seconds"), 2}, {tr("5 seconds"), 5}, {tr("10 seconds"), 10}},
                            m_defaults.doubleValue(prerollKey).value_or(0), nullptr);
    m_preroll->setObjectName(QStringLiteral("playbackPreroll"));
    connect(m_preroll, &QComboBox::activated, this,
            [this, prerollKey](int index) { m_defaults.set(prerollKey, m_preroll->itemData(index).toDouble()); });
    addRow(playback, tr("Pre-roll"), m_preroll,
           QStringLiteral("Shift-Space, and jumping to a cue or note during playback, start this far before the moment "
                          "so you see the lead-in. A jump while paused lands on the cue itself."));

    // m_playLatest is not created in this method and must exist before it is called, because
    // addRow uses the control without a null test.
    addRow(playback, tr("Play"), m_playLatest, playLatestCaption());

    auto* scrub = new QWidget;
    auto* scrubColumn = new QVBoxLayout(scrub);
    scrubColumn->setContentsMargins(0, 0, 0, 0);
    scrubColumn->setSpacing(4);
    m_trackpadScrub = boundSwitch(m_defaults, key(PreferencesSettingsKeys::trackpadScrubEnabled),
                                  tr("Scrub with a horizontal two-finger swipe"), true, scrub);
    m_trackpadScrub->setObjectName(QStringLiteral("trackpadScrub"));
    scrubColumn->addWidget(m_trackpadScrub);
    m_trackpadSpeedRow = new QWidget(scrub);
    auto* speedRow = new QHBoxLayout(m_trackpadSpeedRow);
    speedRow->setContentsMargins(0, 0, 0, 0);
    speedRow->addWidget(PreferenceWidgets::label(tr("Speed"), Typography::systemFont(12), Palette::secondary(),
                                                 m_trackpadSpeedRow));
    // 0.25 to 3.0 in hundredths.
    auto* speed = new QSlider(Qt::Horizontal, m_trackpadSpeedRow);
    speed->setObjectName(QStringLiteral("trackpadScrubSpeed"));
    // The range has to be set before the value: a slider starts with 0 to 99, which would cut the
    // default of 100 down to 99.
    speed->setRange(25, 300);
    speed->setMaximumWidth(220);
    const QString sensitivityKey = key(PreferencesSettingsKeys::trackpadScrubSensitivity);
    const double stored = m_defaults.doubleValue(sensitivityKey).value_or(1.0);
    // A stored value that is not finite becomes 1.0, because clamp lets NaN through and lround has
    // no defined result for it. A stored 5.0 is held to 3.0 and shown as 300. Rounding matters as
    // well: 0.29 times 100 falls just below 29 and would be truncated to 28.
    speed->setValue(int(std::lround(std::clamp(std::isfinite(stored) ? stored : 1.0, 0.25, 3.0) * 100)));
    // Connected after the first setValue, so opening the page does not rewrite the stored speed.
    // Each later move is stored as a factor, 150 as 1.5.
    connect(speed, &QSlider::valueChanged, this,
            [this, sensitivityKey](int value) { m_defaults.set(sensitivityKey, value / 100.0); });
    speedRow->addWidget(speed);
    ToggleSwitch* invert = boundSwitch(m_defaults, key(PreferencesSettingsKeys::trackpadScrubInvert),
                                       tr("Invert direction"), false, m_trackpadSpeedRow);
    invert->setObjectName(QStringLiteral("trackpadScrubInvert"));
    speedRow->addWidget(invert);
    speedRow->addStretch(1);
    scrubColumn->addWidget(m_trackpadSpeedRow);
    // The row holds both the speed and the invert switch, so turning scrubbing off hides the two
    // together; their stored values are kept.
    m_trackpadSpeedRow->setVisible(m_trackpadScrub->isChecked());
    connect(m_trackpadScrub, &ToggleSwitch::toggled, m_trackpadSpeedRow, &QWidget::setVisible);
    addRow(playback, tr("Trackpad scrub"), scrub,
           QStringLiteral("Over the video or the timeline, a horizontal swipe moves the recording: swipe right to go "
                          "forward. Hold Shift to move faster. Playback pauses while you scrub and stays paused. "
                          "Vertical scrolling is unchanged."));

    // The key comes from hoverThumbnailsKey() instead of the preferences keys, and the switch
    // shows as on while nothing is stored.
    ToggleSwitch* hover = boundSwitch(m_defaults, hoverThumbnailsKey(),
                                      tr("Show a frame when the pointer moves over the timeline or a Library tile"),
                                      true, nullptr);
    hover->setObjectName(QStringLiteral("hoverThumbnails"));
    addRow(playback, tr("Hover thumbnails"), hover,
           QStringLiteral("Over the timeline, a small frame and its time (and timecode, when the recording has it) "
                          "follow the pointer. Over a Library tile, the frame moves through the recording as the "
                          "pointer does. Frames are read from the file on their own, so playback is not affected. "
                          "Off, nothing is read for hover."));
}

}  // namespace corvallet
