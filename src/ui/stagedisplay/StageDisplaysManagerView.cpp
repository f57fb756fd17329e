/*
 * Lists the screens joined to the stage display server and rebuilds most of itself from the
 * server's state. Server and NDI signals, the switch, the name field and a click on a row all end
 * in refresh(). That asks resolvedSelection() what is chosen, makes the screen and blocked rows
 * anew, refills the one NDI row, and shows the NDI pane, a settings panel or a placeholder. The
 * panel is kept while the same screen stays chosen, and its callbacks reach the server by screen
 * id. m_ndi may be null and is checked before use.
 */
#include "ui/stagedisplay/StageDisplaysManagerView.h"

#include "foundation/UserDefaults.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"
#include "ui/kit/CapsuleBadge.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SettingBinding.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/StyledLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/StatusDot.h"
#include "ui/stagedisplay/DisplaySettingsPanel.h"
#include "video/NDISendManager.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// A row's line: 7 across and 5 down inside, items 7 apart.
QHBoxLayout* rowLine(QPushButton* row)
{
    // Giving the row as parent installs the layout on it. A widget holds one layout at a time, so
    // a row that is reused must lose its old one first, as refresh() does for the NDI row.
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(7, 5, 7, 5);
    line->setSpacing(7);
    return line;
}

// The 7-point status dot: green while connected (or sending), else grey at 50 %.
StatusDot* rowDot(bool on, QWidget* row)
{
    auto* dot = new StatusDot(7, row);
    dot->setColor(on ? Palette::green() : Palette::withOpacity(Palette::gray(), 0.5));
    // The dot lies over the button; without this a click on it would not reach the row.
    dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    return dot;
}

// One line of plain text in a row, letting the row's clicks through.
QLabel* rowText(const QString& text, const QFont& font, const QColor& color, QWidget* row)
{
    auto* label = new PlainLabel(text, row);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Serves as the default of the setting, as the placeholder of the field and as the name shown when
// the setting is empty, so the three agree.
constexpr const char* kNDIDefaultName = "NDI Output";

QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setFont(Typography::systemFont(9, Typography::Weight::Semibold));
    // The name includes alpha; the default "#rrggbb" form would lose the opacity of the colour.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::tertiary().name(QColor::HexArgb)));
    return label;
}

// Wrapping lets long notes fit the width of the pane. Labels made with an empty text here are
// filled in by refresh().
QLabel* caption(const QString& text, const QColor& color, QWidget* parent)
{
    QLabel* label = styledLabel(text, Typography::TextStyle::Body, color, parent);
    label->setWordWrap(true);
    return label;
}

// Rows go later: the one clicked may be what asked for the refresh.
void clear(QVBoxLayout* layout)
{
    // takeAt() hands the item over, so it is deleted here, while its widget waits for the event
    // loop. Hiding the widget at once keeps old rows from showing beside the new ones until then.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

}  // namespace

// The wording for the time when per-device settings are off. Zero or less gives the first
// sentence, 1 gives "1 screen connected, ..." and 3 gives "3 screens connected, ...".
QString StageDisplaysManagerView::countText(int screens)
{
    if (screens <= 0)
        return QStringLiteral("No screens connected. Every screen that joins shows the full view.");
    return QString::number(screens) + QStringLiteral(" screen") + (screens == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" connected, all showing the full view.");
}

StageDisplaysManagerView::StageDisplaysManagerView(CorvalletLiveServer& server, NDISendManager* ndiSend,
                                                   UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_server(server), m_ndi(ndiSend)
{
    // Counts as on until the user has stored another value.
    m_perDeviceSetting =
        new SettingBinding(defaults, QString::fromLatin1(StageDisplaySettingsKeys::perDeviceManage), true, this);
    m_ndiName = new SettingBinding(defaults, QString::fromLatin1(StageDisplaySettingsKeys::ndiDisplayName),
                                   QString::fromLatin1(kNDIDefaultName), this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);
    m_perDevice = new ToggleSwitch(QStringLiteral("Per-device settings"), this);
    // Set before toggled is connected, so loading the stored value neither writes it back nor
    // calls refresh() while the widgets below do not exist yet.
    m_perDevice->setChecked(m_perDeviceSetting->boolValue());
    column->addWidget(m_perDevice, 0, Qt::AlignLeading);
    column->addWidget(caption(
        QStringLiteral("Set each screen separately. Off: every screen shows the full view, with no sound."),
        Palette::secondary(), this));
    m_empty = caption(QStringLiteral("No screens connected yet. Open a Stage Display link on a device and it appears here."),
                      Palette::secondary(), this);
    column->addWidget(m_empty);
    m_count = caption(QString(), Palette::secondary(), this);
    column->addWidget(m_count);

    m_columns = new QWidget(this);
    auto* columns = new QHBoxLayout(m_columns);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(12);
    auto* list = new QWidget(m_columns);
    list->setFixedWidth(176);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(4);
    listColumn->addWidget(sectionHeader(QStringLiteral("SCREENS"), list));
    // The screen rows have a layout of their own, so clear() can empty it without taking the
    // heading, the NDI row or the stretch around it.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(4);
    listColumn->addLayout(m_rows);
    // Unlike the screen rows, this button lives as long as the view. refresh() hides it or
    // replaces its contents.
    m_ndiRow = new QPushButton(list);
    m_ndiRow->setFlat(true);
    m_ndiRow->setObjectName(QStringLiteral("ndiRow"));
    listColumn->addWidget(m_ndiRow);
    listColumn->addStretch(1);
    columns->addWidget(list, 0, Qt::AlignTop);
    auto* divider = new QFrame(m_columns);
    divider->setFrameShape(QFrame::VLine);
    columns->addWidget(divider);
    auto* detail = new QWidget(m_columns);
    m_detail = new QVBoxLayout(detail);
    m_detail->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(detail, 1);

    // Built once and then only shown or hidden, so the name field keeps its binding and its cursor
    // across refreshes.
    m_ndiPane = new QWidget(detail);
    auto* pane = new QVBoxLayout(m_ndiPane);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(10);
    pane->addWidget(sectionHeader(QStringLiteral("NDI OUTPUT"), m_ndiPane));
    auto* nameRow = new QHBoxLayout;
    QLabel* nameLabel = caption(QStringLiteral("Name"), Palette::secondary(), m_ndiPane);
    nameLabel->setFixedWidth(90);
    nameRow->addWidget(nameLabel);
    m_ndiNameField = new QLineEdit(m_ndiPane);
    m_ndiNameField->setPlaceholderText(QString::fromLatin1(kNDIDefaultName));
    m_ndiName->bind(m_ndiNameField);
    nameRow->addWidget(m_ndiNameField, 1);
    pane->addLayout(nameRow);
    auto* statusRow = new QHBoxLayout;
    QLabel* statusLabel = caption(QStringLiteral("Status"), Palette::secondary(), m_ndiPane);
    statusLabel->setFixedWidth(90);
    statusRow->addWidget(statusLabel);
    m_ndiStatus = caption(QString(), Palette::secondary(), m_ndiPane);
    statusRow->addWidget(m_ndiStatus, 1);
    pane->addLayout(statusRow);
    pane->addWidget(caption(QStringLiteral("NDI sends to any NDI receiver on the network. There is no receiver list, so "
                                           "no per-viewer sound or ID. It sends Stage Display or the GUI Mirror, "
                                           "depending on the source chosen."),
                            Palette::tertiary(), m_ndiPane));
    m_detail->addWidget(m_ndiPane);
    m_noSelection = caption(QStringLiteral("Select a screen."), Palette::secondary(), detail);
    // The order in this column matters: a settings panel is later inserted at index 0, above the
    // NDI pane and this placeholder, and the stretch after them keeps whichever is shown at the
    // top.
    m_detail->addWidget(m_noSelection);
    m_detail->addStretch(1);
    column->addWidget(m_columns);

    m_blocked = new QWidget(this);
    auto* blocked = new QVBoxLayout(m_blocked);
    blocked->setContentsMargins(0, 2, 0, 0);
    auto* line = new QFrame(m_blocked);
    line->setFrameShape(QFrame::HLine);
    blocked->addWidget(line);
    blocked->addWidget(sectionHeader(QStringLiteral("BLOCKED"), m_blocked));
    m_blockedRows = new QVBoxLayout;
    blocked->addLayout(m_blockedRows);
    blocked->addWidget(caption(QStringLiteral("A blocked screen shows a \"screen blocked\" page. Unblock, then it reloads "
                                              "back into the show."),
                               Palette::tertiary(), m_blocked));
    column->addWidget(m_blocked);

    // The value is stored first and then the view is redrawn. refresh() reads the switch itself,
    // not the setting.
    connect(m_perDevice, &QAbstractButton::toggled, this, [this](bool on) {
        m_perDeviceSetting->setValue(on);
        refresh();
    });
    connect(m_ndiRow, &QPushButton::clicked, this, [this] { select(QString::fromLatin1(kNDISelection)); });
    // Lets the name in the NDI row follow the field during typing.
    connect(m_ndiNameField, &QLineEdit::textChanged, this, &StageDisplaysManagerView::refresh);
    connect(&m_server, &CorvalletLiveServer::changed, this, &StageDisplaysManagerView::refresh);
    if (m_ndi) {
        connect(m_ndi, &NDISendManager::isAvailableChanged, this, &StageDisplaysManagerView::refresh);
        connect(m_ndi, &NDISendManager::isSendingChanged, this, &StageDisplaysManagerView::refresh);
        connect(m_ndi, &NDISendManager::sourceChanged, this, &StageDisplaysManagerView::refresh);
    }
    // Nothing has been filled in or hidden so far; the first refresh gives every section its
    // state.
    refresh();
}

// Turns the stored choice into one that can be shown, in this order: NDI if chosen, the chosen
// screen if still listed, the first screen, NDI if available, nothing. With "b" stored and screens
// "a" and "c" listed the result is "a". m_selection is not changed, so "b" is chosen again if it
// comes back.
std::optional<QString> StageDisplaysManagerView::resolvedSelection() const
{
    const auto& clients = m_server.displayClients();
    if (m_selection == QLatin1String(kNDISelection))
        return m_selection;
    if (m_selection && std::any_of(clients.cbegin(), clients.cend(), [&](const auto& c) { return c.id == *m_selection; }))
        return m_selection;
    if (!clients.isEmpty())
        return clients.first().id;
    if (m_ndi && m_ndi->isAvailable())
        return QString::fromLatin1(kNDISelection);
    return std::nullopt;
}

// Stores the id unchecked; one that is not in the list falls back in resolvedSelection().
void StageDisplaysManagerView::select(const QString& selection)
{
    m_selection = selection;
    refresh();
}

QList<QPushButton*> StageDisplaysManagerView::screenRows() const
{
    // Read from the layout, which clear() empties at once, so rows still waiting for deletion do
    // not appear. The NDI row lies outside this layout and is not included.
    QList<QPushButton*> rows;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(m_rows->itemAt(i)->widget()))
            rows << button;
    return rows;
}

QList<QPushButton*> StageDisplaysManagerView::unblockButtons() const
{
    // Rows of an earlier refresh stay, hidden, until the event loop deletes them.
    QList<QPushButton*> shown;
    // The buttons sit inside row widgets, so they are searched for below m_blocked. Visibility is
    // asked relative to m_blocked, which gives the right answer even while the window itself is
    // not on the screen.
    for (QPushButton* button : m_blocked->findChildren<QPushButton*>())
        if (button->isVisibleTo(m_blocked))
            shown.append(button);
    return shown;
}

// Safe to call repeatedly: it derives the whole display from the server, the NDI sender, the
// switch and the selection, and keeps no partial state between calls.
void StageDisplaysManagerView::refresh()
{
    const auto& clients = m_server.displayClients();
    const bool ndiAvailable = m_ndi && m_ndi->isAvailable();
    const bool perDevice = m_perDevice->isChecked();
    const std::optional<QString> chosen = resolvedSelection();
    // One of the next three is shown at a time. Switch on with no screens and no NDI gives the
    // hint, switch on with either of them gives the columns, and switch off gives the count.
    m_empty->setVisible(perDevice && clients.isEmpty() && !ndiAvailable);
    m_columns->setVisible(perDevice && !(clients.isEmpty() && !ndiAvailable));
    m_count->setVisible(!perDevice);
    m_count->setText(countText(int(clients.size())));

    // The rows, rebuilt from the server's list.
    clear(m_rows);
    // Marks the chosen row, screen or NDI alike. Alpha runs to 255 here, so 46 is about 18 %
    // opacity.
    const QString accent = QStringLiteral("background: rgba(59, 110, 246, 46); border-radius: 6px;");
    for (const auto& client : clients) {
        // Made without a parent; adding it to m_rows at the end of the loop puts it into the list
        // widget.
        auto* row = new QPushButton;
        row->setFlat(true);
        row->setAccessibleName(client.code + QLatin1Char(' ') + (client.name.isEmpty() ? QStringLiteral("Unnamed screen") : client.name));
        row->setToolTip(plainToolTip(client.ip));
        row->setStyleSheet(chosen == client.id ? accent : QString());
        QHBoxLayout* line = rowLine(row);
        line->addWidget(rowDot(client.connected, row));
        QLabel* code = rowText(client.code, Typography::monospacedFont(11, Typography::Weight::Bold), Palette::primary(), row);
        // A fixed width makes the names of all rows start at the same place, whatever the code.
        code->setFixedWidth(16);
        line->addWidget(code);
        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        names->addWidget(client.name.isEmpty()
                             ? rowText(QStringLiteral("Unnamed screen"), Typography::systemFont(11), Palette::secondary(), row)
                             : rowText(client.name, Typography::systemFont(11), Palette::primary(), row));
        names->addWidget(rowText(client.ip, Typography::monospacedFont(9), Palette::tertiary(), row));
        line->addLayout(names);
        line->addStretch(1);
        if (!client.approved)
            line->addWidget(new CapsuleBadge(QStringLiteral("PENDING"), 7, Palette::orange(),
                                             Palette::withOpacity(Palette::orange(), 0.22), 4, 1, row));
        if (client.directDisplay)
            line->addWidget(new CapsuleBadge(QStringLiteral("DIRECT"), 7, Palette::secondary(),
                                             Palette::withOpacity(Palette::secondary(), 0.20), 4, 1, row));
        // A screen with a silent profile and no audio display gets no speaker. Otherwise the
        // speaker is green when sound is ready and orange with a slash when it is not.
        if (client.soundProfile != CorvalletLiveServer::DisplaySoundProfile::silent || client.showAudio) {
            auto* sound = new PlainLabel(row);
            sound->setAttribute(Qt::WA_TransparentForMouseEvents);
            sound->setPixmap(SymbolIcon::pixmap(client.soundReady ? QStringLiteral("speaker.wave.2.fill")
                                                                  : QStringLiteral("speaker.slash.fill"),
                                                SymbolIcon::boxSizeForPointSize(9),
                                                client.soundReady ? Palette::green() : Palette::orange(),
                                                row->devicePixelRatioF()));
            line->addWidget(sound);
        }
        // A push button takes its size hint from its own text and icon, not from a layout inside
        // it. Without this the two lines of text would be squeezed into the height of an empty
        // button.
        row->setMinimumHeight(line->sizeHint().height());
        // Copied because the server's list may have changed by the time of the click.
        const QString id = client.id;
        connect(row, &QPushButton::clicked, this, [this, id] { select(id); });
        m_rows->addWidget(row);
    }
    const QString name = m_ndiName->stringValue().isEmpty() ? QString::fromLatin1(kNDIDefaultName) : m_ndiName->stringValue();
    // True only while the stage display is the source. During a GUI mirror the row's dot stays
    // grey, and the pane below names the mirror instead.
    const bool stageSending = m_ndi && m_ndi->isSending() && m_ndi->source() == NDIOutputSource::corvalletLive;
    m_ndiRow->setVisible(ndiAvailable);
    m_ndiRow->setAccessibleName(QStringLiteral("NDI ") + name);
    // The button stays, so its old contents must go before rowLine() can install a new layout.
    // They are deleted at once, as the click comes from the button and not from them. The stretch
    // item has no widget, and deleting null does nothing.
    if (QLayout* old = m_ndiRow->layout()) {
        while (QLayoutItem* item = old->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        delete old;
    }
    QHBoxLayout* ndiLine = rowLine(m_ndiRow);
    ndiLine->addWidget(rowDot(stageSending, m_ndiRow));
    ndiLine->addWidget(new CapsuleBadge(QStringLiteral("NDI"), 7, Palette::secondary(),
                                        Palette::withOpacity(Palette::secondary(), 0.20), 4, 1, m_ndiRow));
    ndiLine->addWidget(rowText(name, Typography::systemFont(11), Palette::primary(), m_ndiRow));
    ndiLine->addStretch(1);
    m_ndiRow->setMinimumHeight(ndiLine->sizeHint().height());
    m_ndiRow->setStyleSheet(chosen == QLatin1String(kNDISelection) ? accent : QString());

    // The detail pane.
    const bool ndiChosen = chosen == QLatin1String(kNDISelection);
    m_ndiPane->setVisible(ndiChosen);
    const bool mirror = m_ndi && m_ndi->isSending() && m_ndi->source() == NDIOutputSource::guiMirror;
    m_ndiStatus->setText(mirror ? QStringLiteral("Sending GUI mirror")
                                : stageSending ? QStringLiteral("Sending Stage Display") : QStringLiteral("Not sending"));
    // Nothing is chosen when there is neither a screen nor an available NDI output to fall back
    // on.
    m_noSelection->setVisible(!chosen);
    const auto client = std::find_if(clients.cbegin(), clients.cend(), [&](const auto& c) { return chosen == c.id; });
    // The panel goes when no listed screen matches the choice, or when it belongs to another
    // screen. If the screen is the same it is kept and updated below.
    if (client == clients.cend() || (m_panel && m_panel->clientID() != client->id)) {
        if (m_panel) {
            m_panel->hide();
            // Deleted later because a callback of this very panel, such as blocking the screen,
            // can lead to this refresh while the panel's code is still running. Clearing m_panel
            // below lets a new one be made right away.
            m_panel->deleteLater();
        }
        m_panel = nullptr;
    }
    if (client != clients.cend()) {
        if (!m_panel) {
            // The callbacks hold a copy of the id and a pointer to the server, not the list entry,
            // which may be gone when they run. The server therefore has to outlive the panel.
            const QString id = client->id;
            CorvalletLiveServer* server = &m_server;
            DisplaySettingsPanel::Callbacks callbacks;
            callbacks.onRename = [server, id](const QString& text) { server->setDisplayName(id, text); };
            callbacks.onIdentify = [server, id] { server->identifyDisplay(id); };
            callbacks.onApprove = [server, id] { server->approve(id); };
            callbacks.onBlock = [server, id] { server->block(id); };
            callbacks.onSetMode = [server, id](DisplaySettingsPanel::Mode mode) { server->setDisplayMode(id, mode); };
            callbacks.onSetSound = [server, id](DisplaySettingsPanel::Sound sound) { server->setDisplaySound(id, sound); };
            callbacks.onSetShowAudio = [server, id](bool on) { server->setDisplayShowAudio(id, on); };
            callbacks.onSetVolume = [server, id](int percent) { server->setDisplayVolume(id, percent); };
            m_panel = new DisplaySettingsPanel(m_server, *client, std::move(callbacks));
            m_detail->insertWidget(0, m_panel);
        } else {
            // Updating in place keeps the same widget alive, so a change from the server does not
            // tear down controls in use.
            m_panel->show(*client);
        }
    }

    // Blocked screens, whatever the switch.
    const auto blocked = m_server.blockedDisplays();
    m_blocked->setVisible(!blocked.isEmpty());
    clear(m_blockedRows);
    for (const auto& [id, remembered] : blocked) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        // The remembered name may be empty, and the row then shows a general label. The id beside
        // it still tells such rows apart.
        line->addWidget(new PlainLabel(remembered.isEmpty() ? QStringLiteral("Blocked screen") : remembered, row));
        // The first eight characters are enough to recognise a screen; a shorter id is shown
        // whole. The button below uses the full id.
        QLabel* shortID = caption(id.left(8), Palette::tertiary(), row);
        shortID->setFont(Typography::monospacedFont(9));
        line->addWidget(shortID);
        line->addStretch(1);
        auto* unblock = new QPushButton(QStringLiteral("Unblock"), row);
        CorvalletLiveServer* server = &m_server;
        // The handler outlives this loop and the local list, so it takes its own copy. The row is
        // not removed by the click itself but by the refresh that follows the server's changed
        // signal.
        const QString blockedID = id;
        connect(unblock, &QPushButton::clicked, this, [server, blockedID] { server->unblock(blockedID); });
        line->addWidget(unblock);
        m_blockedRows->addWidget(row);
    }
}

}  // namespace corvallet
