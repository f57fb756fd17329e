/*
 * Shows the command catalogue as filterable sections of rows and copies a command to the
 * clipboard, asking for its values first when it has parameters. Filter text, copy format, line
 * number and copied mark all lead to refresh(), which derives the whole display from them. A click
 * runs startCopy(), which either copies at once or sets m_answers and m_askingID and lets
 * showForm() open the form. The form reports edits back, the list stores them and returns
 * messages, and submit() ends in copy(). m_askingID decides whether a form is open: code changes
 * it first and then calls showForm() to bring the popover in line.
 */
#include "ui/preferences/OSCCommandsList.h"
#include "ui/kit/PlainToolTip.h"

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Popover.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SearchField.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/SurfaceWidget.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/OSCCommandFillInForm.h"
#include "ui/preferences/OSCCommandLines.h"
#include "ui/preferences/OSCCommandRow.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/PreferencesSettingsKeys.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

const QString kAddress = QStringLiteral("address");
// Used both as a segment tag and as the stored setting, so it must stay equal to the text
// OSCCommandLines::isMacroFormat() compares with.
const QString kMa3 = QStringLiteral("ma3");

QToolButton* stepButton(const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcon::icon(symbol, Palette::primary()));
    button->setIconSize(QSize(9, 9));
    button->setFixedSize(16, 11);
    return button;
}

}  // namespace

// Uses the standard defaults when the environment brings none. Widgets are created without their
// changing texts, so the refresh() at the end must come after every section and label exists.
OSCCommandsList::OSCCommandsList(Environment& env, QWidget* parent)
    : QWidget(parent),
      m_defaults(env.defaults ? *env.defaults : UserDefaults::standard()),
      m_scheduler(&mainThreadScheduler()),
      m_copyFormat(m_defaults, QString::fromLatin1(PreferencesSettingsKeys::oscCopyFormat), kAddress, this),
      m_ma3Line(m_defaults, QString::fromLatin1(PreferencesSettingsKeys::oscCopyMA3Line), qint64(1), this)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignTop);

    // Filter row.
    Surface::Style filterStyle;
    filterStyle.material = Surface::Material::None;
    filterStyle.fill = Palette::controlBackground();
    filterStyle.cornerRadius = 8;
    auto* filterRow = new SurfaceWidget(filterStyle, this);
    filterRow->setPadding(QMargins(8, 8, 8, 8));
    auto* filterLayout = new QHBoxLayout(filterRow);
    filterLayout->setSpacing(6);
    m_search = new SearchField(filterRow);
    m_search->setPlaceholderText(QStringLiteral("Filter commands…"));
    m_search->setFrame(false);
    // In a Qt style sheet a namespaced class is written with "--" in place of "::"; the selector
    // would not match otherwise.
    m_search->setStyleSheet(QStringLiteral("corvallet--SearchField { background: transparent; border: none; }"));
    filterLayout->addWidget(m_search);
    column->addWidget(filterRow);

    // Format row.
    auto* formatRow = new QHBoxLayout;
    formatRow->setSpacing(10);
    const QFont body = Typography::font(Typography::TextStyle::Body);
    formatRow->addWidget(PreferenceWidgets::label(QStringLiteral("Copy as"), body, Palette::secondary(), this));
    m_format = new SegmentedControl(this);
    m_format->addSegment(QStringLiteral("OSC address"), kAddress);
    m_format->addSegment(QStringLiteral("grandMA3 macro line"), kMa3);
    m_format->setFixedWidth(280);
    formatRow->addWidget(m_format);
    m_lineCaption = PreferenceWidgets::label(QStringLiteral("OSC line"), body, Palette::secondary(), this);
    formatRow->addWidget(m_lineCaption);
    m_stepper = new QWidget(this);
    auto* stepperLayout = new QVBoxLayout(m_stepper);
    stepperLayout->setContentsMargins(0, 0, 0, 0);
    stepperLayout->setSpacing(0);
    m_lineUp = stepButton(QStringLiteral("chevron.up"), m_stepper);
    m_lineDown = stepButton(QStringLiteral("chevron.down"), m_stepper);
    m_lineUp->setAccessibleName(QStringLiteral("Increase OSC line"));
    m_lineDown->setAccessibleName(QStringLiteral("Decrease OSC line"));
    stepperLayout->addWidget(m_lineUp);
    stepperLayout->addWidget(m_lineDown);
    formatRow->addWidget(m_stepper);
    m_lineValue = PreferenceWidgets::label(QString(), Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Caption)),
                                           Palette::primary(), this);
    formatRow->addWidget(m_lineValue);
    formatRow->addStretch(1);
    column->addLayout(formatRow);

    m_ma3Note = PreferenceWidgets::label(
        QStringLiteral("Paste into a macro line. The number after SendOSC is the OSC line set up on the desk (Menu, In & Out, OSC). "
                       "Change the example value, such as the 1 or the word after the type letter, before you use it."),
        Typography::font(Typography::TextStyle::Caption2), Palette::secondary(), this);
    m_ma3Note->setWordWrap(true);
    column->addWidget(m_ma3Note);

    // One section per group, each row made once; the filter only hides.
    const QFont header = Typography::font(Typography::TextStyle::Caption, Typography::Weight::Bold);
    for (const QString& group : groups()) {
        Section section;
        section.group = group;
        section.box = new QWidget(this);
        auto* stack = new QVBoxLayout(section.box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        auto* title = PreferenceWidgets::label(group.toUpper(), header, Palette::secondary(), section.box);
        title->setContentsMargins(0, 0, 0, 2);
        stack->addWidget(title);
        for (const OSCCommandEntry& entry : OSCCommandEntry::catalogue()) {
            if (entry.group != group)
                continue;
            RowRef ref{entry, new OSCCommandRow(section.box), new CardDivider(0.4, section.box)};
            stack->addWidget(ref.row);
            stack->addWidget(ref.divider);
            // The click handler keeps the id and looks the entry up when it runs, so it holds no
            // reference to the loop variable.
            const QUuid id = entry.id;
            connect(ref.row->copyButton(), &QToolButton::clicked, this, [this, id] {
                if (const OSCCommandEntry* e = entryFor(id))
                    startCopy(*e);
            });
            section.rows.append(ref);
        }
        column->addWidget(section.box);
        m_sections.append(section);
    }

    m_empty = PreferenceWidgets::label(QString(), body, Palette::secondary(), this);
    m_empty->setContentsMargins(0, 20, 0, 0);
    m_empty->setWordWrap(true);
    column->addWidget(m_empty);

    // These signals carry no data that refresh() needs, since it reads the current state itself.
    // Their order therefore does not matter.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    connect(m_search, &QLineEdit::textChanged, m_refresh, &RefreshCoalescer::schedule);
    connect(&m_copyFormat, &SettingBinding::valueChanged, m_refresh, &RefreshCoalescer::schedule);
    connect(&m_ma3Line, &SettingBinding::valueChanged, m_refresh, &RefreshCoalescer::schedule);
    connect(&m_copiedID, &ValueNotifier::changed, m_refresh, &RefreshCoalescer::schedule);
    // The form's messages follow the copy format at once.
    connect(&m_copyFormat, &SettingBinding::valueChanged, this, &OSCCommandsList::updateFormMessages);
    // Writes just the setting. The shown segment is then set from it in refresh(), so a change
    // made elsewhere and a click take the same path.
    connect(m_format, &SegmentedControl::activated, this, [this](int index) {
        m_copyFormat.setValue(m_format->segments().value(index).tag);
    });
    connect(m_lineUp, &QToolButton::clicked, this, [this] { stepMa3Line(1); });
    connect(m_lineDown, &QToolButton::clicked, this, [this] { stepMa3Line(-1); });
    refresh();
}

OSCCommandsList::~OSCCommandsList()
{
    // The popover has to go while the members are still alive, because its closed handler reads
    // m_askingID. Deleting null does nothing when no form is open.
    delete m_popover.data();
}

QStringList OSCCommandsList::groups()
{
    return OSCCommandLines::groups(OSCCommandEntry::catalogue());
}

// Applies the same test as refresh(), so the result agrees with the rows that section shows once a
// pending refresh has run.
QList<OSCCommandEntry> OSCCommandsList::entries(const QString& group) const
{
    QList<OSCCommandEntry> result;
    const QString filter = search();
    for (const OSCCommandEntry& entry : OSCCommandEntry::catalogue()) {
        if (entry.group == group && OSCCommandLines::matches(entry, filter))
            result.append(entry);
    }
    return result;
}

QString OSCCommandsList::search() const
{
    return m_search->text();
}

void OSCCommandsList::setSearch(const QString& text)
{
    // Going through the field emits textChanged, so a filter set by code refreshes the list just
    // as typing does.
    m_search->setText(text);
}

QString OSCCommandsList::copyFormat() const
{
    return isMacroFormat() ? kMa3 : kAddress;
}

bool OSCCommandsList::isMacroFormat() const
{
    return OSCCommandLines::isMacroFormat(m_copyFormat.stringValue());
}

qint64 OSCCommandsList::ma3Line() const
{
    return m_ma3Line.integerValue();
}

QString OSCCommandsList::copyText(const OSCCommandEntry& entry) const
{
    return OSCCommandLines::copyText(entry, copyFormat(), ma3Line());
}

// Finds a row even while the filter hides it; an unknown id gives null.
OSCCommandRow* OSCCommandsList::row(const QUuid& id) const
{
    for (const Section& section : m_sections) {
        for (const RowRef& ref : section.rows) {
            if (ref.entry.id == id)
                return ref.row;
        }
    }
    return nullptr;
}

QWidget* OSCCommandsList::section(const QString& group) const
{
    for (const Section& section : m_sections) {
        if (section.group == group)
            return section.box;
    }
    return nullptr;
}

// The pointer leads into the list that catalogue() hands out, so it is valid only as long as that
// list is. Callers must expect null for an unknown id.
const OSCCommandEntry* OSCCommandsList::entryFor(const QUuid& id) const
{
    for (const OSCCommandEntry& entry : OSCCommandEntry::catalogue()) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

void OSCCommandsList::stepMa3Line(int by)
{
    // Keeps a stepped line within 1 to 6 and also brings back a stored number outside it: from 9,
    // one step down gives 8, which is clamped to 6. At a limit nothing changes and nothing is
    // written.
    const qint64 next = std::clamp<qint64>(ma3Line() + by, 1, 6);
    if (next != ma3Line())
        m_ma3Line.setValue(next);
}

void OSCCommandsList::refresh()
{
    const bool ma3 = isMacroFormat();
    m_format->setCurrentIndex(ma3 ? 1 : 0);
    m_lineCaption->setVisible(ma3);
    m_stepper->setVisible(ma3);
    m_lineValue->setVisible(ma3);
    m_lineValue->setText(QString::number(ma3Line()));
    m_lineUp->setEnabled(ma3Line() < 6);
    m_lineDown->setEnabled(ma3Line() > 1);
    m_ma3Note->setVisible(ma3);

    const QString filter = search();
    bool any = false;
    // Each pass sets every row and divider again, so nothing depends on what the previous filter
    // left behind.
    for (const Section& section : m_sections) {
        const RowRef* last = nullptr;
        for (const RowRef& ref : section.rows) {
            const bool shown = OSCCommandLines::matches(ref.entry, filter);
            ref.row->setVisible(shown);
            ref.divider->setVisible(shown);
            // Hidden rows keep their old texts; the refresh that shows them again brings them up
            // to date first.
            if (shown) {
                updateRow(ref);
                last = &ref;
            }
        }
        // No line is drawn under the last visible row. If A and B of A, B, C match, B loses its
        // divider, and the next pass turns it on again before choosing anew.
        if (last)
            last->divider->setVisible(false);
        section.box->setVisible(last != nullptr);
        any = any || last != nullptr;
    }
    m_empty->setText(QStringLiteral("No commands match \u201c") + filter + QStringLiteral("\u201d."));
    m_empty->setVisible(!any);
}

void OSCCommandsList::updateRow(const RowRef& ref) const
{
    OSCCommandRow* row = ref.row;
    row->lineLabel()->setText(copyText(ref.entry));
    row->argsLabel()->setText(ref.entry.args);
    // The note is hidden in macro format, where the line already carries example arguments.
    row->argsLabel()->setVisible(!ref.entry.args.isEmpty() && !isMacroFormat());
    row->summaryLabel()->setText(ref.entry.summary);
    // With no copied id the comparison is false for every row, which is how the mark disappears.
    row->setCopied(m_copiedID() == ref.entry.id);
    const QString tip = toolTip(ref.entry);
    row->copyButton()->setToolTip(plainToolTip(tip));
    row->copyButton()->setAccessibleName(tip);
}

QString OSCCommandsList::toolTip(const OSCCommandEntry& entry) const
{
    const QList<OSCParameter> parameters = OSCCommandEntry::parameters(entry);
    if (!parameters.isEmpty()) {
        // Labels such as "Page" and "Button" give "Fill in the page and the button, then copy".
        QStringList labels;
        for (const OSCParameter& p : parameters)
            labels.append(p.label().toLower());
        return QStringLiteral("Fill in the ") + labels.join(QStringLiteral(" and the ")) + QStringLiteral(", then copy");
    }
    if (isMacroFormat())
        return QStringLiteral("Copy as a grandMA3 macro line");
    return QStringLiteral("Copy ") + entry.address;
}

// The key is built from the address, so entries with the same address share their answers. Count
// and validity are not checked here; startingAnswers() does that.
QStringList OSCCommandsList::rememberedAnswers(const OSCCommandEntry& entry) const
{
    const std::optional<QVariantList> stored = m_defaults.arrayValue(QString::fromLatin1(PreferencesSettingsKeys::oscCopyAnswersPrefix) + entry.address);
    if (!stored)
        return {};
    QStringList answers;
    for (const QVariant& value : *stored) {
        // One value that is not a string discards the whole list, because skipping it would shift
        // the later answers to the wrong parameters.
        if (value.typeId() != QMetaType::QString)
            return {};
        answers.append(value.toString());
    }
    return answers;
}

QList<std::optional<QString>> OSCCommandsList::messages(const QList<OSCParameter>& parameters) const
{
    return OSCCommandLines::messages(parameters, m_answers, isMacroFormat());
}

void OSCCommandsList::startCopy(const OSCCommandEntry& entry)
{
    const QList<OSCParameter> parameters = OSCCommandEntry::parameters(entry);
    if (parameters.isEmpty()) {
        copy(entry, {});
        return;
    }
    // The answers must be in place before showForm(), which fills a new form from them and works
    // out its first messages.
    m_answers = OSCCommandLines::startingAnswers(parameters, rememberedAnswers(entry));
    m_askingID = entry.id;
    showForm();
}

// The first call clears m_askingID through copy(), so a second one for the same press finds no
// match and stops.
void OSCCommandsList::submit(const OSCCommandEntry& entry)
{
    // Return in a field and the default key can both arrive for one press.
    if (m_askingID() != entry.id)
        return;
    // Checks the answers again because Return in a field can ask for a submit without the Copy
    // button.
    for (const auto& message : messages(OSCCommandEntry::parameters(entry))) {
        if (message)
            return;
    }
    copy(entry, m_answers);
}

// Edits are dropped: answers are stored by copy() alone, and the next startCopy() sets m_answers
// afresh.
void OSCCommandsList::cancelForm()
{
    m_askingID = std::nullopt;
    showForm();
}

// submit() passes m_answers itself by reference, so nothing called from here may change that list
// before the text is built.
void OSCCommandsList::copy(const OSCCommandEntry& entry, const QStringList& answers)
{
    m_askingID = std::nullopt;
    showForm();
    // A command without parameters leaves no entry in the settings.
    if (!answers.isEmpty())
        m_defaults.set(QString::fromLatin1(PreferencesSettingsKeys::oscCopyAnswersPrefix) + entry.address, QVariant(answers));

    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    QString text;
    if (answers.isEmpty())
        text = copyText(entry);
    else if (isMacroFormat())
        text = OSCCommandLines::ma3Line(entry, ma3Line(), answers);
    else
        text = OSCCommandLines::oscLine(entry, answers);
    clipboard->setText(text);

    // The id is copied because the timer below runs long after the `entry` reference has served
    // its purpose.
    const QUuid id = entry.id;
    m_copiedID = id;
    // The list may be destroyed before the timer fires, and the QPointer then reads as null. If A
    // is copied and B soon after, A's timer finds B's id and leaves B's mark alone.
    QPointer<OSCCommandsList> self(this);
    m_scheduler->schedule(kCopiedMarkDuration, [self, id] {
        if (self && self->m_copiedID() == id)
            self->m_copiedID = std::nullopt;
    });
}

// Brings the popover in line with m_askingID: a form already open for that command stays and gets
// new messages, any other is closed, and a new one opens if a command is being asked about.
void OSCCommandsList::showForm()
{
    const std::optional<QUuid> asking = m_askingID();
    if (m_popover && m_form && asking && m_form->entry().id == *asking) {
        updateFormMessages();
        return;
    }
    if (m_popover) {
        // The members are cleared and the signals disconnected before close(), so that closing
        // does not come back through the closed handler into cancelForm(). deleteLater() is needed
        // because this can run inside a signal of the popover or its form, which must survive
        // until that signal returns.
        Popover* old = m_popover;
        m_popover = nullptr;
        m_form = nullptr;
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    if (!asking)
        return;
    // An id without an entry or a row leaves no popover open, as there is nothing to ask or to
    // anchor to.
    const OSCCommandEntry* entry = entryFor(*asking);
    OSCCommandRow* anchorRow = row(*asking);
    if (!entry || !anchorRow)
        return;
    m_form = new OSCCommandFillInForm(*entry, OSCCommandEntry::parameters(*entry), m_answers);
    m_popover = new Popover(anchorRow->copyButton(), m_form, Popover::Trigger::Manual, this);
    m_popover->setPreferredEdge(Popover::Edge::Leading);
    if (auto* frame = qobject_cast<SurfaceWidget*>(m_popover->frame()))
        frame->setPadding(QMargins());
    const QUuid id = entry->id;
    connect(m_form, &OSCCommandFillInForm::answerEdited, this, &OSCCommandsList::answerEdited);
    connect(m_form, &OSCCommandFillInForm::submitRequested, this, [this, id] {
        if (const OSCCommandEntry* e = entryFor(id))
            submit(*e);
    });
    connect(m_form, &OSCCommandFillInForm::cancelRequested, this, &OSCCommandsList::cancelForm);
    // A click outside (or Escape) closes the popover: the form is gone.
    connect(m_popover, &Popover::closed, this, [this, id] {
        // When another command is being asked about, or none, this popover's closing has nothing
        // left to cancel.
        if (m_askingID() == id)
            cancelForm();
    });
    // Set before opening, so the messages and the state of the Copy button are right when the form
    // first appears.
    updateFormMessages();
    m_popover->open();
}

// Needed after an edit and after a change of format, since validation takes the format into
// account and the same answer can be judged differently. Does nothing while no form is open.
void OSCCommandsList::updateFormMessages()
{
    if (!m_form)
        return;
    m_form->setMessages(messages(OSCCommandEntry::parameters(m_form->entry())));
}

void OSCCommandsList::answerEdited(qint64 id, const QString& answer)
{
    // An answer that does not exist is not made by writing it.
    if (id < 0 || id >= m_answers.size())
        return;
    // Stored before the messages are worked out, because they are computed from m_answers and not
    // from the form's fields.
    m_answers[id] = answer;
    updateFormMessages();
}

}  // namespace corvallet
