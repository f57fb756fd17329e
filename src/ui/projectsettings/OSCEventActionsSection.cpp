/*
 * Edits the draft's list of OSC actions as a column of cards, one card per action, tied together
 * by the action's QUuid. Typing and choosing in a card change the draft entry in place, while
 * adding or removing an action or argument, or running a test, ends in rebuild(), which replaces
 * the cards. Handlers therefore hold ids and look the entry up again through action() when they
 * run. The target menu offers configured links and hosts from the known-targets store, and a
 * choice fills the card without a rebuild.
 */
#include "ui/projectsettings/OSCEventActionsSection.h"

#include "osc/KnownTargetsStore.h"
#include "osc/OSCManager.h"
#include "osc/ProjectOSCActionFields.h"
#include "osc/ProjectOSCEventRouter.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SettingsTabLook.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

using namespace SettingsTabLook;

// Gives the text shown in each card's event box. A value outside the listed cases gives an empty
// string.
QString OSCEventActionsSection::eventLabel(ProjectOSCEvent event)
{
    switch (event) {
    case ProjectOSCEvent::switchToPlayback: return QStringLiteral("Switch to Playback tab");
    case ProjectOSCEvent::switchToLive: return QStringLiteral("Switch to Live tab");
    case ProjectOSCEvent::playbackStart: return QStringLiteral("Playback starts playing");
    case ProjectOSCEvent::playbackStop: return QStringLiteral("Playback stops");
    case ProjectOSCEvent::recordStart: return QStringLiteral("Recording starts");
    case ProjectOSCEvent::recordStop: return QStringLiteral("Recording stops");
    }
    return {};
}

OSCEventActionsSection::OSCEventActionsSection(ProjectSettingsDraft& draft,
                                               const ProjectSettingsSheet::Managers& managers, QWidget* parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_managers(managers)
{
    setObjectName(QStringLiteral("oscEventActions"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(sectionItemSpacing);
    column->addWidget(sectionHeader(QStringLiteral("Send OSC on events"), this));
    column->addWidget(caption(QStringLiteral("Send an OSC message when you switch to the Playback or Live tab, when "
                                             "playback starts or stops, or when recording starts or stops. Leave the "
                                             "host and port blank to use the console address from Settings."),
                              this));
    column->addWidget(caption(QStringLiteral("Messages only go out while outputs are armed, and never while Monitor Only "
                                             "is on. They also follow the safety \u201cBlock console output during Show "
                                             "recordings\u201d, so nothing is sent when a Show recording starts under "
                                             "that safety."),
                              this));
    // The cards have a layout of their own, so rebuild() can append to it and they still stay
    // above the add buttons and captions that follow.
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(sectionItemSpacing);
    column->addLayout(m_cards);
    auto* add = symbolButton(QStringLiteral("plus.circle"), QStringLiteral("Add action"), this);
    add->setObjectName(QStringLiteral("addOSCAction"));
    connect(add, &QToolButton::clicked, this, &OSCEventActionsSection::addAction);
    auto* suggested = symbolButton(QStringLiteral("wand.and.stars"), QStringLiteral("Add suggested command"), this);
    suggested->setObjectName(QStringLiteral("addSuggestedOSC"));
    suggested->setPopupMode(QToolButton::InstantPopup);
    auto* catalogue = new QMenu(suggested);
    // The suggestion menu is filled once, here, with a section per product. Each item captures its
    // suggestion by value, so it stays usable after the loop has ended.
    for (const QString& product : ProjectOSCSuggestion::products()) {
        catalogue->addSection(product);
        for (const ProjectOSCSuggestion& entry : ProjectOSCSuggestion::suggestions(product)) {
            const bool documented = entry.confidence == ProjectOSCConfidence::documented;
            QAction* item = catalogue->addAction(
                SymbolIcon::icon(documented ? QStringLiteral("checkmark.seal") : QStringLiteral("questionmark.circle"),
                                 Palette::primary()),
                entry.menuTitle());
            item->setToolTip(plainToolTip(entry.hint()));
            connect(item, &QAction::triggered, this, [this, entry] { addSuggestion(entry); });
        }
    }
    // QMenu does not show the tooltips of its actions by default; without this the hints set above
    // would stay hidden.
    catalogue->setToolTipsVisible(true);
    suggested->setMenu(catalogue);
    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(10);
    addRow->addWidget(add);
    addRow->addWidget(suggested);
    addRow->addStretch(1);
    column->addLayout(addRow);
    column->addWidget(caption(QStringLiteral("Entries with a tick are documented by the vendor. Entries marked \u201ccheck "
                                             "on your console\u201d use a documented keyword but an inferred line, so "
                                             "test them before relying on them. Text in angle brackets is a placeholder to replace. Everything is editable "
                                             "after you add it."),
                              this));
    column->addWidget(caption(QStringLiteral("Art-Net timecode mode (unicast, broadcast or multicast) can't be changed by "
                                             "OSC. Set it in the console's DMX protocols menu. Corvallet itself receives "
                                             "Art-Net timecode in Settings \u25b8 Timecode."),
                              this));
    // Comes after m_cards is created, because rebuild() adds the cards for the actions already in
    // the draft to that layout.
    rebuild();
}

// Searches the draft by id and returns a pointer into its list, or null when the action is gone.
// The pointer holds only until the list is next changed, so callers use it at once and do not
// store it.
ProjectOSCAction* OSCEventActionsSection::action(const QUuid& id)
{
    for (ProjectOSCAction& entry : m_draft.oscActions)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

// Returns null for an id without a card. The pointer is good until the next rebuild(), which
// replaces the widgets.
QWidget* OSCEventActionsSection::card(const QUuid& id) const { return m_cardWidgets.value(id); }

void OSCEventActionsSection::addAction()
{
    ProjectOSCAction fresh;
    // The id has to be set before rebuild(), since the card, its handlers and any test result are
    // all found by it.
    fresh.id = QUuid::createUuid();
    m_draft.oscActions.append(fresh);
    rebuild();
}

void OSCEventActionsSection::removeAction(const QUuid& id)
{
    // An id that matches nothing leaves the list as it was; the cards are rebuilt either way.
    m_draft.oscActions.removeIf([&id](const ProjectOSCAction& entry) { return entry.id == id; });
    rebuild();
}

void OSCEventActionsSection::addSuggestion(const ProjectOSCSuggestion& suggestion)
{
    ProjectOSCAction action = ProjectOSCSuggestion::makeAction(suggestion);
    // Each added action gets its own id, so adding the same suggestion twice gives two actions
    // that can be edited and removed separately.
    action.id = QUuid::createUuid();
    m_draft.oscActions.append(action);
    rebuild();
}

// Uses the store handed in through the managers when there is one, otherwise the shared one.
// Reading and forgetting targets both go through here, so they work on the same store.
KnownTargetsStore& OSCEventActionsSection::store() const
{
    return m_managers.knownTargets ? *m_managers.knownTargets : KnownTargetsStore::shared();
}

// Returns the configured choices first and the seen ones second, the order in which
// fillTargetMenu() unpacks them. Both managers are optional: without them the configured list is
// empty and the console port is passed as 0.
std::pair<QList<KnownTargets::Choice>, QList<KnownTargets::Choice>> OSCEventActionsSection::targetChoices() const
{
    const QList<KnownTargets::Choice> configured =
        m_managers.configuredTargets ? m_managers.configuredTargets() : QList<KnownTargets::Choice>();
    const std::uint16_t consolePort = m_managers.osc ? m_managers.osc->consoleOutPort() : 0;
    return KnownTargets::choices(configured, store().targets(), consolePort);
}

// Puts a picked target into the action and its card. The draft is written directly because
// setText() does not emit textEdited, so the fields' own handlers do not run here.
void OSCEventActionsSection::chooseTarget(const QUuid& id, const KnownTargets::Choice& choice)
{
    ProjectOSCAction* entry = action(id);
    if (!entry)
        return;
    entry->host = ProjectOSCActionFields::hostFromText(choice.host);
    // A choice without a port leaves the action's port alone: with 8000 already entered, picking
    // such a host changes the host and keeps 8000.
    if (choice.port)
        entry->port = choice.port;
    // Updates the two fields in place, so the card is not rebuilt. Their object names must match
    // the ones given in makeCard(), as the fields found are used directly. The port shown comes
    // from the entry, which covers the case where it was kept.
    if (QWidget* widget = card(id)) {
        widget->findChild<QLineEdit*>(QStringLiteral("oscActionHost"))->setText(choice.host);
        widget->findChild<QLineEdit*>(QStringLiteral("oscActionPort"))->setText(ProjectOSCActionFields::portText(entry->port));
    }
}

// Drops the host from the known-targets store and saves at once. This is separate from the staged
// draft, and actions that already use the host keep it.
void OSCEventActionsSection::forgetTarget(const QString& host)
{
    KnownTargetsStore& targets = store();
    targets.setTargets(KnownTargets::removing(targets.targets(), host));
    targets.save();
}

void OSCEventActionsSection::fillTargetMenu(QMenu* menu, const QUuid& id)
{
    // This runs each time the menu opens, so the earlier entries go first; otherwise they would
    // pile up.
    menu->clear();
    const auto [configured, seen] = targetChoices();
    menu->addSection(QStringLiteral("Configured"));
    // The id and choice are captured by value, since the lists here end with this call while the
    // items can be clicked later. If the action has gone by then, chooseTarget() does nothing.
    for (const KnownTargets::Choice& choice : configured)
        connect(menu->addAction(plainButtonText(choice.title)), &QAction::triggered, this, [this, id, choice] { chooseTarget(id, choice); });
    // With nothing seen, both the network section and the Forget submenu are left out.
    if (seen.isEmpty())
        return;
    menu->addSection(QStringLiteral("Seen on the network"));
    for (const KnownTargets::Choice& choice : seen)
        connect(menu->addAction(plainButtonText(choice.title)), &QAction::triggered, this, [this, id, choice] { chooseTarget(id, choice); });
    QMenu* forget = menu->addMenu(QStringLiteral("Forget"));
    // Lists the store's own targets rather than the seen choices, because forgetTarget() removes
    // by the host held in the store.
    for (const KnownTarget& target : store().targets()) {
        const QString host = target.host;
        connect(forget->addAction(plainButtonText(KnownTargets::title(target.label, target.host))), &QAction::triggered, this,
                [this, host] { forgetTarget(host); });
    }
}

// Appends a default argument with an id of its own, by which its row later finds it. If the action
// is gone, nothing changes and no rebuild takes place.
void OSCEventActionsSection::addArgument(const QUuid& id)
{
    if (ProjectOSCAction* entry = action(id)) {
        ProjectOSCArg arg;
        arg.id = QUuid::createUuid();
        entry->args.append(arg);
        rebuild();
    }
}

void OSCEventActionsSection::removeArgument(const QUuid& id, const QUuid& argument)
{
    if (ProjectOSCAction* entry = action(id)) {
        // Matches on the argument's id, not its position, so the right one goes even when several
        // have the same kind and text.
        entry->args.removeIf([&argument](const ProjectOSCArg& arg) { return arg.id == argument; });
        rebuild();
    }
}

// Sends this one action through the router and returns what the card will show: "Sent", or
// "Blocked: " followed by the router's reason. Returns an empty string, and stores nothing, when
// the action is gone.
QString OSCEventActionsSection::test(const QUuid& id)
{
    const ProjectOSCAction* entry = action(id);
    if (!entry)
        return {};
    ProjectOSCEventRouter& router = m_managers.oscRouter ? *m_managers.oscRouter : ProjectOSCEventRouter::shared();
    const std::optional<QString> refused = router.send(std::nullopt, {*entry}, QStringLiteral("Test"));
    const QString result = refused ? QStringLiteral("Blocked: ") + *refused : QStringLiteral("Sent");
    // The result is kept by action id outside the card, because the rebuild that follows replaces
    // the card; makeCard() then reads it back. A second test overwrites the first result.
    m_results.insert(id, result);
    rebuild();
    return result;
}

// Replaces all cards with new ones in the draft's order. Focus and cursor position inside a card
// are lost, so plain field edits do not call this.
void OSCEventActionsSection::rebuild()
{
    // A rebuild is often started by a button inside one of these cards, so deleting the card here
    // would destroy the sender during its own signal. Hiding and unparenting takes it out of the
    // section at once, and deleteLater() frees it when control is back in the event loop.
    for (QWidget* old : std::as_const(m_cardWidgets)) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_cardWidgets.clear();
    for (const ProjectOSCAction& entry : std::as_const(m_draft.oscActions)) {
        QWidget* widget = makeCard(entry);
        m_cards->addWidget(widget);
        m_cardWidgets.insert(entry.id, widget);
    }
}

// Builds one card from the action's present values. The reference is used only while building: the
// connections keep the id instead, as later changes to the list can move or remove the entry.
QWidget* OSCEventActionsSection::makeCard(const ProjectOSCAction& data)
{
    const QUuid id = data.id;
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("oscActionCard"));
    card->setStyleSheet(QStringLiteral("#oscActionCard { background: rgba(255,255,255,10); border-radius: 8px; }"));
    auto* lines = new QVBoxLayout(card);
    lines->setContentsMargins(10, 10, 10, 10);
    lines->setSpacing(8);
    // Every write finds its action by id and does nothing once it is gone.
    const auto edit = [this, id](auto change) {
        // The change runs before edit returns, which is what lets the handlers below pass lambdas
        // that capture their text by reference.
        if (ProjectOSCAction* entry = action(id))
            change(*entry);
    };

    auto* main = new QHBoxLayout;
    main->setSpacing(8);
    auto* enabled = new ToggleSwitch(card);
    enabled->setObjectName(QStringLiteral("oscActionEnabled"));
    enabled->setChecked(data.enabled);
    // Connected after setChecked(), so showing the stored state does not write it back.
    connect(enabled, &ToggleSwitch::toggled, this, [edit](bool on) { edit([on](ProjectOSCAction& a) { a.enabled = on; }); });
    auto* event = new QComboBox(card);
    event->setObjectName(QStringLiteral("oscActionEvent"));
    event->setFixedWidth(210);
    // Each item carries its enum value as data. Selecting and reading back go through that value,
    // so the order of the items does not matter.
    for (ProjectOSCEvent value : allProjectOSCEvents())
        event->addItem(eventLabel(value), int(value));
    event->setCurrentIndex(event->findData(int(data.event)));
    // activated reports the user's choice and is not emitted by the setCurrentIndex() call above.
    connect(event, &QComboBox::activated, this, [edit, event](int index) {
        const auto value = static_cast<ProjectOSCEvent>(event->itemData(index).toInt());
        edit([value](ProjectOSCAction& a) { a.event = value; });
    });
    auto* label = new QLineEdit(data.label, card);
    label->setObjectName(QStringLiteral("oscActionLabel"));
    label->setPlaceholderText(QStringLiteral("Label"));
    connect(label, &QLineEdit::textEdited, this,
            [edit](const QString& text) { edit([&text](ProjectOSCAction& a) { a.label = text; }); });
    auto* testButton = new QPushButton(QStringLiteral("Test"), card);
    testButton->setObjectName(QStringLiteral("oscActionTest"));
    testButton->setToolTip(QStringLiteral("Send this message once now. Follows the same safety rules as console output."));
    // test() ends in a rebuild, so this button's card is replaced during the click; the new card
    // shows the result.
    connect(testButton, &QPushButton::clicked, this, [this, id] { test(id); });
    auto* remove = symbolButton(QStringLiteral("minus.circle"), QString(), card);
    remove->setObjectName(QStringLiteral("oscActionRemove"));
    remove->setToolTip(QStringLiteral("Remove this action"));
    connect(remove, &QToolButton::clicked, this, [this, id] { removeAction(id); });
    main->addWidget(enabled);
    main->addWidget(event);
    main->addWidget(label, 1);
    main->addWidget(testButton);
    main->addWidget(remove);
    lines->addLayout(main);

    auto* target = new QHBoxLayout;
    target->setSpacing(6);
    // An action without a host shows an empty field, so the placeholder text appears.
    auto* host = new QLineEdit(data.host.value_or(QString()), card);
    host->setObjectName(QStringLiteral("oscActionHost"));
    host->setPlaceholderText(QStringLiteral("Host (console)"));
    host->setFixedWidth(140);
    // Handles typing only; a target picked from the menu is stored by chooseTarget(). The draft
    // gets the converted host while the field keeps the text as typed.
    connect(host, &QLineEdit::textEdited, this, [edit](const QString& text) {
        edit([&text](ProjectOSCAction& a) { a.host = ProjectOSCActionFields::hostFromText(text); });
    });
    auto* port = new QLineEdit(ProjectOSCActionFields::portText(data.port), card);
    port->setObjectName(QStringLiteral("oscActionPort"));
    port->setPlaceholderText(QStringLiteral("Port"));
    port->setFixedWidth(64);
    // The converted port is not written back into the field, so a half-typed number is not altered
    // under the cursor.
    connect(port, &QLineEdit::textEdited, this, [edit](const QString& text) {
        edit([&text](ProjectOSCAction& a) { a.port = ProjectOSCActionFields::portFromText(text); });
    });
    // Its change handler is connected near the end of this method, because it also needs the
    // placeholder warning, which does not exist yet.
    auto* address = new QLineEdit(data.address, card);
    address->setObjectName(QStringLiteral("oscActionAddress"));
    address->setPlaceholderText(QStringLiteral("/osc/address"));
    address->setFont(Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Body)));
    auto* known = new QToolButton(card);
    known->setObjectName(QStringLiteral("oscKnownTargets"));
    known->setAutoRaise(true);
    known->setIcon(SymbolIcon::icon(QStringLiteral("chevron.down.circle"), Palette::primary()));
    known->setToolTip(plainToolTip(QStringLiteral("Pick a known target, or type any host. Seen devices fill the host "
                                                  "and the usual port for that product.")));
    known->setPopupMode(QToolButton::InstantPopup);
    known->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto* knownMenu = new QMenu(known);
    // Built afresh each time it opens: the links' settings and the devices heard by then.
    connect(knownMenu, &QMenu::aboutToShow, this, [this, knownMenu, id] { fillTargetMenu(knownMenu, id); });
    known->setMenu(knownMenu);
    auto* hostGroup = new QHBoxLayout;
    hostGroup->setSpacing(2);
    hostGroup->addWidget(host);
    hostGroup->addWidget(known);
    target->addLayout(hostGroup);
    target->addWidget(port);
    target->addWidget(address, 1);
    lines->addLayout(target);

    // One row per argument, in list order. As with the action, the handlers keep the argument's id
    // rather than a reference to it.
    for (const ProjectOSCArg& arg : data.args) {
        const QUuid argId = arg.id;
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        QLabel* argLabel = caption(QStringLiteral("arg"), card);
        argLabel->setFixedWidth(28);
        auto* kind = new QComboBox(card);
        kind->setObjectName(QStringLiteral("oscArgKind"));
        kind->setFixedWidth(80);
        for (auto value : {ProjectOSCArg::Kind::intValue, ProjectOSCArg::Kind::floatValue, ProjectOSCArg::Kind::stringValue})
            kind->addItem(ProjectOSCArg::rawValue(value), int(value));
        kind->setCurrentIndex(kind->findData(int(arg.kind)));
        // Looks up twice: edit finds the action, then the loop finds the argument in it. If either
        // has gone, nothing is written.
        const auto editArg = [edit, argId](auto change) {
            edit([&](ProjectOSCAction& a) {
                for (ProjectOSCArg& each : a.args)
                    if (each.id == argId)
                        change(each);
            });
        };
        // Changes the kind alone; the value text stays as it was typed and is not converted.
        connect(kind, &QComboBox::activated, this, [editArg, kind](int index) {
            const auto value = static_cast<ProjectOSCArg::Kind>(kind->itemData(index).toInt());
            editArg([value](ProjectOSCArg& each) { each.kind = value; });
        });
        auto* value = new QLineEdit(arg.text, card);
        value->setObjectName(QStringLiteral("oscArgValue"));
        value->setPlaceholderText(QStringLiteral("Value"));
        connect(value, &QLineEdit::textEdited, this,
                [editArg](const QString& text) { editArg([&text](ProjectOSCArg& each) { each.text = text; }); });
        auto* removeArg = symbolButton(QStringLiteral("minus.circle"), QString(), card);
        removeArg->setObjectName(QStringLiteral("oscArgRemove"));
        connect(removeArg, &QToolButton::clicked, this, [this, id, argId] { removeArgument(id, argId); });
        row->addWidget(argLabel);
        row->addWidget(kind);
        row->addWidget(value, 1);
        row->addWidget(removeArg);
        lines->addLayout(row);
    }

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(10);
    auto* addArg = symbolButton(QStringLiteral("plus"), QStringLiteral("Argument"), card);
    addArg->setObjectName(QStringLiteral("oscArgAdd"));
    connect(addArg, &QToolButton::clicked, this, [this, id] { addArgument(id); });
    bottom->addWidget(addArg);
    QLabel* delayLabel = caption(QStringLiteral("Delay (ms)"), card);
    delayLabel->setWordWrap(false);
    bottom->addWidget(delayLabel);
    auto* delay = new QLineEdit(ProjectOSCActionFields::delayText(data.delayMs), card);
    delay->setObjectName(QStringLiteral("oscActionDelay"));
    delay->setPlaceholderText(QStringLiteral("0"));
    delay->setFixedWidth(64);
    // As with the port, the draft takes the converted delay and the field keeps the typed text.
    connect(delay, &QLineEdit::textEdited, this, [edit](const QString& text) {
        edit([&text](ProjectOSCAction& a) { a.delayMs = ProjectOSCActionFields::delayFromText(text); });
    });
    bottom->addWidget(delay);
    // Shown only for an action that has been tested since this section was created.
    if (m_results.contains(id)) {
        const QString result = m_results.value(id);
        QLabel* shown = caption(result, card);
        shown->setObjectName(QStringLiteral("oscActionResult"));
        shown->setWordWrap(false);
        // The colour depends on an exact match with the text that test() stores for success, so
        // the two strings must change together. A "Blocked: " result appears in orange.
        setTextColor(shown, result == QStringLiteral("Sent") ? Palette::secondary() : Palette::orange());
        bottom->addWidget(shown);
    }
    bottom->addStretch(1);
    lines->addLayout(bottom);

    QLabel* placeholder = caption(QStringLiteral("This still has placeholder text in angle brackets. Replace it with the "
                                                 "real command before relying on it."),
                                  card);
    placeholder->setObjectName(QStringLiteral("oscActionPlaceholder"));
    setTextColor(placeholder, Palette::orange());
    // The label is always created and merely hidden when not needed, so typing can show or hide it
    // without a rebuild.
    placeholder->setVisible(data.hasPlaceholder());
    lines->addWidget(placeholder);
    // Reads the action from the draft, not from the fields, so it gives the right answer only
    // after an edit has been stored.
    const auto refreshPlaceholder = [this, id, placeholder] {
        if (const ProjectOSCAction* entry = action(id))
            placeholder->setVisible(entry->hasPlaceholder());
    };
    // The order matters: the new address is stored first, then the warning is worked out from it.
    // Reversed, the warning would lag one keystroke behind.
    connect(address, &QLineEdit::textEdited, this, [edit, refreshPlaceholder](const QString& text) {
        edit([&text](ProjectOSCAction& a) { a.address = text; });
        refreshPlaceholder();
    });
    // Gives the argument fields a second handler. Qt calls handlers in the order they were
    // connected, so the one from the loop above has already stored the text when the warning is
    // refreshed. This has to stay after that loop, which creates the fields it searches for.
    for (QLineEdit* value : card->findChildren<QLineEdit*>(QStringLiteral("oscArgValue")))
        connect(value, &QLineEdit::textEdited, this, refreshPlaceholder);
    return card;
}

}  // namespace corvallet
