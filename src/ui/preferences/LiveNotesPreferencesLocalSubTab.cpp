/*
 * Shows and edits the settings of a NotesServer: switches, port, PIN, network interface and the
 * URLs to share. The server holds the settings; controls call its setters, and its change signals
 * lead to refresh(), which reads the state back into the widgets. The typed port, the PIN draft
 * and the choice to require a PIN live in the tab until they are ready for the server, and
 * showEvent() reloads them. rebuildInterfaces() empties and refills the interface menu and the URL
 * rows, so refresh() has to follow it to select the server's address again.
 */
#include "ui/preferences/LiveNotesPreferencesLocalSubTab.h"
#include "platform/net/ShareHost.h"
#include "ui/kit/DesktopActions.h"
#include "ui/kit/PlainLabel.h"

#include "notesserver/NotesServer.h"
#include "platform/net/HttpServing.h"
#include "platform/net/NetworkInterfaceWatcher.h"
#include "ui/kit/Binding.h"
#include "ui/kit/PINPadField.h"
#include "ui/kit/MiddleElidedText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// A positive width fixes the label's width so that captions in neighbouring rows line up; zero
// leaves the size to the layout.
QLabel* liveNotesWord(const QString& text, QWidget* parent, int width = 0)
{
    auto* label = new PlainLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Palette::secondary());
    label->setPalette(palette);
    if (width > 0)
        label->setFixedWidth(width);
    return label;
}

// An access URL on one line, shortened in the middle to the width it is
// given; the whole URL stays its tool tip and the value copied or opened.
class LiveNotesURLLabel : public MiddleElidedLabel {
public:
    LiveNotesURLLabel(const QString& url, QWidget* parent) : MiddleElidedLabel(url, parent)
    {
        // accessURLs() reads the address from this property, so it does not depend on how much of
        // the text is shown.
        setProperty("fullText", url);
        // With the horizontal size hint ignored, a long URL takes the room that is left instead of
        // widening the tab.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
};

// True for exactly four ASCII digits: "0042" passes, "123" and "12a4" do not. The explicit range
// also refuses other scripts' digits, which QChar::isDigit() would accept.
bool liveNotesFourDigits(const QString& text)
{
    if (text.size() != 4)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

}  // namespace

LiveNotesLocalSubTab::LiveNotesLocalSubTab(NotesServer& server, Services services, QWidget* parent)
    : QWidget(parent), m_server(&server), m_services(std::move(services))
{
    setObjectName(QStringLiteral("liveNotesLocal"));
    // These three services get working defaults, so later code calls them without a test. `qrCode`
    // and `openConnectionGuide` may stay empty and are tested where they are used.
    if (!m_services.addresses)
        m_services.addresses = [] { return shareInterfaceChoices(); };
    if (!m_services.copyURL)
        m_services.copyURL = &copyPlainText;
    if (!m_services.openURL)
        m_services.openURL = &openURLString;
    // While shown, the interfaces and addresses follow the network.
    auto* watcher = new NetworkInterfaceWatcher(this);
    connect(watcher, &NetworkInterfaceWatcher::changed, this, [this] {
        // A hidden tab can skip the change because showEvent() rebuilds the list anyway.
        if (!isVisible())
            return;
        rebuildInterfaces();
        refresh();
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_enabled = new ToggleSwitch(QStringLiteral("Enable Local Live Notes"), this);
    m_enabled->setObjectName(QStringLiteral("liveNotesEnabled"));
    column->addWidget(m_enabled);
    m_allowRow = new QWidget(this);
    auto* allowLayout = new QHBoxLayout(m_allowRow);
    allowLayout->setContentsMargins(0, 0, 0, 0);
    m_allowRecord = new ToggleSwitch(QStringLiteral("Allow Record"), m_allowRow);
    m_allowRecord->setObjectName(QStringLiteral("liveNotesAllowRecord"));
    allowLayout->addWidget(m_allowRecord);
    allowLayout->addStretch(1);
    column->addWidget(m_allowRow);
    QLabel* footer = liveNotesWord(QStringLiteral("Mobile-friendly web page for note capture on any phone or tablet on "
                                                  "the same network. Allow Record lets web clients trigger recording "
                                                  "remotely."),
                                   this);
    footer->setWordWrap(true);
    footer->setFont(Typography::font(Typography::TextStyle::Caption));
    column->addWidget(footer);

    m_lan = new QWidget(this);
    m_lan->setObjectName(QStringLiteral("liveNotesLAN"));
    auto* lan = new QVBoxLayout(m_lan);
    lan->setContentsMargins(0, 8, 0, 0);
    lan->setSpacing(10);
    auto* heading = new PlainLabel(QStringLiteral("LAN Connection"), m_lan);
    heading->setFont(Typography::font(Typography::TextStyle::Headline));
    lan->addWidget(heading);

    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(16);
    portRow->addWidget(liveNotesWord(QStringLiteral("Port"), m_lan, 80));
    m_port = new QLineEdit(m_lan);
    m_port->setObjectName(QStringLiteral("liveNotesPort"));
    // The server's default port until the view fills in the one in use.
    m_port->setText(QStringLiteral("8888"));
    m_port->setPlaceholderText(QStringLiteral("8888"));
    m_port->setMaximumWidth(120);
    m_port->setAlignment(Qt::AlignRight);
    portRow->addWidget(m_port);
    m_apply = new QPushButton(QStringLiteral("Apply"), m_lan);
    m_apply->setObjectName(QStringLiteral("liveNotesApply"));
    m_apply->setAutoDefault(false);
    portRow->addWidget(m_apply);
    portRow->addStretch(1);
    lan->addLayout(portRow);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    m_dot = new PlainLabel(m_lan);
    m_dot->setFixedSize(8, 8);
    statusRow->addWidget(m_dot);
    m_status = liveNotesWord({}, m_lan);
    m_status->setObjectName(QStringLiteral("liveNotesStatus"));
    m_status->setFont(Typography::font(Typography::TextStyle::Subheadline));
    statusRow->addWidget(m_status, 1);
    lan->addLayout(statusRow);

    m_protection = new SegmentedControl(m_lan);
    m_protection->setObjectName(QStringLiteral("liveNotesProtection"));
    // The order matters: index 0 is open access and index 1 requires a PIN, and setRequirePIN()
    // and syncPinFromServer() rely on these numbers.
    m_protection->addSegment(QStringLiteral("Open Access"), false);
    m_protection->addSegment(QStringLiteral("Require PIN"), true);
    m_protection->setCurrentIndex(0);
    lan->addWidget(m_protection);

    m_pinRow = new QWidget(m_lan);
    m_pinRow->setObjectName(QStringLiteral("liveNotesPinRow"));
    auto* pinLayout = new QHBoxLayout(m_pinRow);
    pinLayout->setContentsMargins(0, 0, 0, 0);
    pinLayout->addWidget(liveNotesWord(QStringLiteral("4-digit PIN"), m_pinRow));
    pinLayout->addStretch(1);
    // The pad edits the draft; the draft decides what reaches the server.
    m_pin = new PINPadField(m_pinRow);
    m_pin->setObjectName(QStringLiteral("liveNotesPin"));
    // The binding reads the draft, writes through setPinDraft() and reports changes through
    // `pinDraftChanged`. The connection is made with the given context, so it ends when that
    // object is destroyed.
    m_pin->bindPIN(Binding<QString>([this] { return m_pinDraft; }, [this](const QString& text) { setPinDraft(text); },
                                    [this](const QObject* context, std::function<void()> onChange) {
                                        return connect(this, &LiveNotesLocalSubTab::pinDraftChanged, context,
                                                       [onChange = std::move(onChange)] { onChange(); });
                                    }));
    pinLayout->addWidget(m_pin);
    lan->addWidget(m_pinRow);
    // This note and the next two depend on the server's PIN state; refresh() shows each one only
    // while a PIN is required.
    m_pinFileNote = liveNotesWord(
        QStringLiteral("No secret service answered, so the PIN is kept in a settings file only you can read."), m_lan);
    m_pinFileNote->setObjectName(QStringLiteral("liveNotesPinFileNote"));
    m_pinFileNote->setTextFormat(Qt::PlainText);
    m_pinFileNote->setWordWrap(true);
    m_pinFileNote->setFont(Typography::font(Typography::TextStyle::Caption));
    lan->addWidget(m_pinFileNote);
    m_pinUnreadableNote = liveNotesWord(
        QStringLiteral("The PIN could not be read from the secret service. Enter it again: until then the server "
                       "refuses every request."),
        m_lan);
    m_pinUnreadableNote->setObjectName(QStringLiteral("liveNotesPinUnreadableNote"));
    m_pinUnreadableNote->setTextFormat(Qt::PlainText);
    m_pinUnreadableNote->setWordWrap(true);
    m_pinUnreadableNote->setFont(Typography::font(Typography::TextStyle::Caption));
    lan->addWidget(m_pinUnreadableNote);
    m_pinGuessingNote = liveNotesWord(
        QStringLiteral("Someone on the network is guessing the PIN: many wrong PINs came in a short time. Attempts are "
                       "slowed down. Devices already signed in stay in; a new device must wait until the guessing stops. If "
                       "it goes on, change the PIN. The log names the addresses."),
        m_lan);
    m_pinGuessingNote->setObjectName(QStringLiteral("liveNotesPinGuessingNote"));
    m_pinGuessingNote->setTextFormat(Qt::PlainText);
    m_pinGuessingNote->setWordWrap(true);
    m_pinGuessingNote->setFont(Typography::font(Typography::TextStyle::Caption));
    lan->addWidget(m_pinGuessingNote);
    // What the caps turned away: strangers filling the server, or more
    // devices than it takes.
    m_refusalsNote = liveNotesWord(QString(), m_lan);
    m_refusalsNote->setObjectName(QStringLiteral("liveNotesRefusalsNote"));
    m_refusalsNote->setTextFormat(Qt::PlainText);
    m_refusalsNote->setWordWrap(true);
    m_refusalsNote->setFont(Typography::font(Typography::TextStyle::Caption));
    m_refusalsNote->setVisible(false);
    lan->addWidget(m_refusalsNote);

    auto* interfaceRow = new QHBoxLayout;
    interfaceRow->addWidget(liveNotesWord(QStringLiteral("Network interface"), m_lan));
    m_interface = new QComboBox(m_lan);
    m_interface->setObjectName(QStringLiteral("liveNotesInterface"));
    interfaceRow->addWidget(m_interface, 1);
    lan->addLayout(interfaceRow);
    m_addressAbsentNote = liveNotesWord(QString(), m_lan);
    m_addressAbsentNote->setObjectName(QStringLiteral("liveNotesAddressAbsentNote"));
    m_addressAbsentNote->setTextFormat(Qt::PlainText);
    m_addressAbsentNote->setWordWrap(true);
    m_addressAbsentNote->setFont(Typography::font(Typography::TextStyle::Caption));
    lan->addWidget(m_addressAbsentNote);

    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(liveNotesWord(QStringLiteral("Access URLs"), m_lan), 0, Qt::AlignTop);
    m_urls = new QWidget(m_lan);
    m_urls->setObjectName(QStringLiteral("liveNotesURLs"));
    // Kept as a member because rebuildInterfaces() empties and refills this column.
    m_urlColumn = new QVBoxLayout(m_urls);
    m_urlColumn->setContentsMargins(0, 0, 0, 0);
    m_urlColumn->setSpacing(6);
    urlRow->addWidget(m_urls, 1);
    lan->addLayout(urlRow);

    auto* guide = new QPushButton(SymbolIcon::icon(QStringLiteral("qrcode"), Palette::primary()),
                                  QStringLiteral("Connection Guide\u2026"), m_lan);
    guide->setObjectName(QStringLiteral("liveNotesGuide"));
    guide->setToolTip(QStringLiteral("Crew PDF: Wi-Fi and Live Notes QR codes"));
    guide->setAutoDefault(false);
    lan->addWidget(guide, 0, Qt::AlignLeft);
    column->addWidget(m_lan);
    column->addStretch(1);

    // refresh() also moves this switch and so triggers `toggled`. The comparison stops that echo:
    // by then the server already has the value, and nothing is written.
    connect(m_enabled, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_server && m_server->enabled() != on)
            m_server->setEnabled(on);
    });
    connect(m_allowRecord, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_server && m_server->allowRecord() != on)
            m_server->setAllowRecord(on);
    });
    // `textEdited` comes only from the user, so the setText() below does not call this again.
    // Pasting "80a80" leaves "8080", and the refresh then updates the Apply button for the new
    // text.
    connect(m_port, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString kept = digitsOnly(text);
        if (kept != text)
            m_port->setText(kept);
        refresh();
    });
    connect(m_port, &QLineEdit::returnPressed, this, &LiveNotesLocalSubTab::applyPort);
    connect(m_apply, &QPushButton::clicked, this, &LiveNotesLocalSubTab::applyPort);
    connect(m_protection, &SegmentedControl::currentIndexChanged, this,
            [this](int index) { setRequirePIN(index == 1); });
    // Reacts to a user's choice only; refilling the menu in rebuildInterfaces() does not change
    // the server's address. The Automatic entry hands over an empty string.
    connect(m_interface, &QComboBox::activated, this,
            [this](int index) { chooseInterface(m_interface->itemData(index).toString()); });
    connect(guide, &QPushButton::clicked, this, [this] {
        // The guide gets the server's own values, so a port or PIN still being typed does not end
        // up in it.
        if (m_server && m_services.openConnectionGuide)
            m_services.openConnectionGuide(quint16(m_server->port()), m_server->pin(), m_server->hostAddress());
    });
    // The signals share one signature, which lets a single braced list and one connect() serve
    // them all. A signal with parameters would not fit in this list.
    for (auto signal : {&NotesServer::enabledChanged, &NotesServer::portChanged, &NotesServer::hostAddressChanged,
                        &NotesServer::pinChanged, &NotesServer::allowRecordChanged, &NotesServer::isListeningChanged,
                        &NotesServer::statusMessageChanged, &NotesServer::hostAddressAbsentChanged,
                        &NotesServer::pinGuessingChanged, &NotesServer::intakeRefusalsChanged})
        connect(&server, signal, this, &LiveNotesLocalSubTab::refresh);
    // The addresses to share name the port in use: they follow an applied one at once.
    connect(&server, &NotesServer::portChanged, this, [this] {
        if (!isVisible())
            return;
        rebuildInterfaces();
        refresh();
    });
    // The server's PIN is read from the secret store after the tab may have
    // been made: shown once it is known.
    connect(&server, &NotesServer::pinChanged, this, [this] {
        // Only the first load fills in the PIN. After that `m_pinKnown` is set, and a later
        // `pinChanged`, including one caused by this tab's own setPin(), leaves the draft alone.
        if (!m_pinKnown && m_server && m_server->isPinLoaded()) {
            syncPinFromServer();
            refresh();
        }
    });
    // Nothing is read from the server here: the fields fill in when shown.
}

LiveNotesLocalSubTab::~LiveNotesLocalSubTab() = default;

// Accepts a decimal port from 1025 to 65535 with an optional leading plus: "+8080" and "08080"
// pass, while "1024", "65536" and the empty text fail.
bool LiveNotesLocalSubTab::portIsValid(const QString& text)
{
    QStringView digits(text);
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        digits = digits.mid(1);
    // A minus sign is let through here only for "-0", which then fails the lower limit at the end,
    // so no negative text is accepted.
    if (digits.isEmpty() || (text.startsWith(QLatin1Char('-')) && digits != QLatin1String("0")))
        return false;
    qint64 value = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
        // Leaving the loop as soon as the limit is passed keeps `value` small, so even a very long
        // run of digits cannot overflow it.
        if (value > 65535)
            return false;
    }
    return value > 1024;
}

// Drops signs, spaces and letters. isDigit() also keeps digits of other scripts; portIsValid()
// refuses those, so Apply stays disabled for them.
QString LiveNotesLocalSubTab::digitsOnly(const QString& text)
{
    QString kept;
    for (QChar c : text)
        if (c.isDigit())
            kept.append(c);
    return kept;
}

// An empty address marks the automatic choice, whatever name the option carries.
QString LiveNotesLocalSubTab::interfaceOptionLabel(const NetworkInterfaceOption& option)
{
    return option.address.isEmpty() ? QStringLiteral("Automatic (All Interfaces)")
                                    : option.name + QStringLiteral(", ") + option.address;
}

QList<NetworkInterfaceOption> LiveNotesLocalSubTab::interfacePickerOptions(const QList<NetworkInterfaceOption>& addresses)
{
    // Automatic comes first and is present even without any interface, so the menu is never empty
    // and a server with no chosen address has an entry to match.
    QList<NetworkInterfaceOption> options{{QString(), QStringLiteral("Automatic")}};
    options.append(addresses);
    return options;
}

QString LiveNotesLocalSubTab::portText() const
{
    return m_port->text();
}

// Filters the text as typing does, but leaves the server alone until applyPort() runs.
void LiveNotesLocalSubTab::setPortText(const QString& text)
{
    m_port->setText(digitsOnly(text));
    refresh();
}

// Sends a valid port to the server; any other text is replaced by the port in use. Either way the
// field ends up showing what the server reports.
void LiveNotesLocalSubTab::applyPort()
{
    if (!m_server)
        return;
    if (portIsValid(m_port->text())) {
        // Applied even when unchanged: with the server on, it restarts.
        QString digits = m_port->text();
        if (digits.startsWith(QLatin1Char('+')))
            digits.remove(0, 1);
        // portIsValid() has already limited the number to 65535, so the conversion to int cannot
        // fail or overflow.
        m_server->setPort(digits.toInt());
        m_port->setText(QString::number(m_server->port()));
    } else {
        m_port->setText(QString::number(m_server->port()));
    }
    refresh();
}

// Switching off removes the server's PIN at once. Switching on sends nothing yet: it shows the PIN
// the server has, if any, and a new one is sent by setPinDraft() when it is complete.
void LiveNotesLocalSubTab::setRequirePIN(bool on)
{
    if (m_requirePIN == on)
        return;
    // Stored before the control moves and before setPin(), because both can lead back into this
    // class; a nested call with the same value then returns at the test above.
    m_requirePIN = on;
    if (m_protection->currentIndex() != (on ? 1 : 0))
        m_protection->setCurrentIndex(on ? 1 : 0);
    if (!on && m_server)
        m_server->setPin(QString());
    showPinDraft(on && m_server ? m_server->pin() : QString());
    refresh();
}

void LiveNotesLocalSubTab::setPinDraft(const QString& text)
{
    // At most the first four ASCII digits typed or pasted.
    const QString draft = PINPadField::filteredPIN(text);
    showPinDraft(draft);
    // An incomplete PIN stays in the tab. Typing 1, 2, 3, 4 into an empty field makes three local
    // drafts, and the fourth digit sends "1234"; clearing the field sends the empty PIN.
    if (m_server && (draft.isEmpty() || liveNotesFourDigits(draft)))
        m_server->setPin(draft);
    refresh();
}

QString LiveNotesLocalSubTab::pinDraft() const
{
    return m_pinDraft;
}

// The early return for an unchanged draft ends the round trip in which the pad writes the draft,
// the signal updates the pad and the pad might write it again.
void LiveNotesLocalSubTab::showPinDraft(const QString& draft)
{
    if (m_pinDraft == draft)
        return;
    m_pinDraft = draft;
    emit pinDraftChanged();
}

QString LiveNotesLocalSubTab::statusText() const
{
    return m_status->text();
}

// Collects the URL labels by object name, so the name given in rebuildInterfaces() must match. The
// list is empty while no interface is available.
QStringList LiveNotesLocalSubTab::accessURLs() const
{
    QStringList urls;
    for (QLabel* label : m_urls->findChildren<QLabel*>(QStringLiteral("liveNotesURL")))
        urls.append(label->property("fullText").toString());
    return urls;
}

void LiveNotesLocalSubTab::chooseInterface(const QString& address)
{
    if (m_server && m_server->hostAddress() != address)
        m_server->setHostAddress(address);
    // Runs even if the address did not change, so that the menu returns to what the server has.
    refresh();
}

// Returns null when no QR code service was given. Only one popover is kept open: an earlier one is
// closed first, and closing deletes it.
QWidget* LiveNotesLocalSubTab::showQRCode(const QString& url, QWidget* anchor)
{
    if (!m_services.qrCode)
        return nullptr;
    if (m_qrPopover)
        m_qrPopover->close();
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("liveNotesQRPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(m_services.qrCode(url, popover), 0, Qt::AlignCenter);
    // The popover needs its final size before it is placed, since its width is used for centring
    // below.
    popover->adjustSize();
    const QWidget* under = anchor ? anchor : this;
    // Starts at the middle of the anchor's lower edge and moves left by half the popover's width.
    // With an anchor 24 wide and a popover 200 wide, the left edge lands 88 to the left of the
    // anchor's.
    QPoint at = under->mapToGlobal(QPoint(under->width() / 2, under->height()));
    at.rx() -= popover->width() / 2;
    popover->move(at);
    popover->show();
    m_qrPopover = popover;
    return popover;
}

void LiveNotesLocalSubTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing starts from the server's values, so a port typed earlier but not applied is
    // dropped.
    syncFromServer();
}

void LiveNotesLocalSubTab::syncFromServer()
{
    if (!m_server)
        return;
    m_port->setText(QString::number(m_server->port()));
    syncPinFromServer();
    rebuildInterfaces();
    refresh();
}

void LiveNotesLocalSubTab::syncPinFromServer()
{
    // May still be false here if the secret store has not answered; the `pinChanged` handler then
    // runs this method again once the PIN is loaded.
    m_pinKnown = m_server->isPinLoaded();
    // A PIN that is set but could not be read is still required.
    m_requirePIN = !m_server->pin().isEmpty() || m_server->isPinUnreadable();
    // `m_requirePIN` must already be set when the segment moves. A change signal then finds
    // setRequirePIN() with nothing to do; in the other order a move to open access could send an
    // empty PIN to the server.
    m_protection->setCurrentIndex(m_requirePIN ? 1 : 0);
    showPinDraft(m_server->pin());
}

void LiveNotesLocalSubTab::rebuildInterfaces()
{
    const QList<NetworkInterfaceOption> addresses = m_services.addresses();
    m_choices = interfacePickerOptions(addresses);
    // This also drops the selection and any "(not present)" entry; the refresh() that callers run
    // next restores both.
    m_interface->clear();
    for (const NetworkInterfaceOption& option : m_choices)
        m_interface->addItem(interfaceOptionLabel(option), option.address);

    // takeAt() hands over the layout item but leaves its widget alive, so both are deleted.
    // Deleting at once, rather than later, keeps accessURLs() from finding labels of the old rows.
    while (QLayoutItem* item = m_urlColumn->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        else if (QLayout* layout = item->layout()) {
            while (QLayoutItem* inner = layout->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item;
    }
    const int port = m_server ? m_server->port() : 8888;
    // Without an interface there is no URL to offer, so one note takes the place of the rows. The
    // menu filled above still holds Automatic.
    if (addresses.isEmpty()) {
        QLabel* none = liveNotesWord(QStringLiteral("No active network interfaces, connect to Wi-Fi or Ethernet to share "
                                                    "a URL."),
                                     m_urls);
        none->setObjectName(QStringLiteral("liveNotesNoInterfaces"));
        none->setWordWrap(true);
        none->setFont(Typography::font(Typography::TextStyle::Caption));
        m_urlColumn->addWidget(none);
        return;
    }
    for (const NetworkInterfaceOption& option : addresses) {
        const QString url = QStringLiteral("http://") + option.address + QLatin1Char(':') + QString::number(port);
        auto* row = new QWidget(m_urls);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        // The fixed width makes the URLs of all rows start in the same column.
        QLabel* name = liveNotesWord(option.name, row, 56);
        name->setFont(Typography::monospacedFont(11, Typography::Weight::Medium));
        line->addWidget(name);
        auto* value = new LiveNotesURLLabel(url, row);
        QPalette palette = value->palette();
        palette.setColor(QPalette::WindowText, Palette::secondary());
        value->setPalette(palette);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setObjectName(QStringLiteral("liveNotesURL"));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(value, 1);
        auto* copy = new QToolButton(row);
        copy->setAutoRaise(true);
        copy->setObjectName(QStringLiteral("liveNotesCopyURL"));
        copy->setToolTip(QStringLiteral("Copy URL"));
        copy->setIcon(SymbolIcon::icon(QStringLiteral("doc.on.doc"), Palette::secondary()));
        // The lambda keeps its own copy of the URL, which includes the port; rows therefore have
        // to be rebuilt when the port changes.
        connect(copy, &QToolButton::clicked, this, [this, url] { m_services.copyURL(url); });
        line->addWidget(copy);
        auto* open = new QToolButton(row);
        open->setAutoRaise(true);
        open->setToolTip(QStringLiteral("Open URL"));
        open->setIcon(SymbolIcon::icon(QStringLiteral("arrow.up.right.square"), Palette::secondary()));
        connect(open, &QToolButton::clicked, this, [this, url] { m_services.openURL(url); });
        line->addWidget(open);
        // The button appears under the same condition that showQRCode() tests, so a visible button
        // has a code to show.
        if (m_services.qrCode) {
            auto* code = new QToolButton(row);
            code->setObjectName(QStringLiteral("liveNotesQRButton"));
            code->setAutoRaise(true);
            code->setToolTip(QStringLiteral("Show QR code"));
            code->setAccessibleName(QStringLiteral("Show QR code"));
            code->setIcon(SymbolIcon::icon(QStringLiteral("qrcode"), Palette::secondary()));
            connect(code, &QToolButton::clicked, this, [this, url, code] { showQRCode(url, code); });
            line->addWidget(code);
        }
        m_urlColumn->addWidget(row);
    }
}

// Brings the widgets in line with the server and can be called at any time. It does not touch the
// typed port or the PIN draft, so a server signal during typing loses no input.
void LiveNotesLocalSubTab::refresh()
{
    if (!m_server)
        return;
    const bool enabled = m_server->enabled();
    // setChecked() would trigger the handler that writes to the server; that handler compares
    // again, so the two cannot drive each other in a loop.
    if (m_enabled->isChecked() != enabled)
        m_enabled->setChecked(enabled);
    if (m_allowRecord->isChecked() != m_server->allowRecord())
        m_allowRecord->setChecked(m_server->allowRecord());
    m_allowRow->setVisible(enabled);
    m_lan->setVisible(enabled);
    // Judged by the text in the field, not by the server's port, which is why each edit of the
    // port calls refresh().
    m_apply->setEnabled(portIsValid(m_port->text()));
    const bool listening = m_server->isListening();
    const QColor dot = listening ? Palette::green() : Palette::accentBlue();
    m_dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(dot.name()));
    // Listening comes first, then the server's own message; "Starting…" is left for a server that
    // is neither listening nor has anything to say.
    m_status->setText(listening ? QStringLiteral("Listening on port ") + QString::number(m_server->port())
                      : !m_server->statusMessage().isEmpty() ? m_server->statusMessage()
                                                             : QStringLiteral("Starting\u2026"));
    // Follows the choice made in the tab, not the server's PIN, so the field is there to type in
    // before any PIN exists.
    m_pinRow->setVisible(m_requirePIN);
    m_pinFileNote->setVisible(m_requirePIN && m_server->isPinKeptInFallbackFile());
    m_pinUnreadableNote->setVisible(m_requirePIN && m_server->isPinUnreadable());
    m_pinGuessingNote->setVisible(m_requirePIN && m_server->pinGuessingUnderWay());
    const QString refusals = m_server->intakeRefusals();
    m_refusalsNote->setText(refusals);
    m_refusalsNote->setVisible(!refusals.isEmpty());
    // An address that is not this computer's (brought from another
    // computer, or of a network left) stays chosen and visible, marked as
    // such, and the note under the picker says what it means.
    const QString address = m_server->hostAddress();
    const bool absent = m_server->isHostAddressAbsent();
    // Runs backwards because removing an item shifts those after it. Only entries marked with
    // kAbsentAddressRole can go, and the one for the current address stays while it is still
    // absent.
    for (int i = m_interface->count() - 1; i >= 0; --i)
        if (m_interface->itemData(i, kAbsentAddressRole).toBool()
            && (!absent || m_interface->itemData(i).toString() != address))
            m_interface->removeItem(i);
    int index = m_interface->findData(address);
    // The marked entry is added only if no item has this address yet, so repeated refreshes do not
    // pile up copies.
    if (index < 0 && absent) {
        m_interface->addItem(address + QStringLiteral(" (not present)"), address);
        index = m_interface->count() - 1;
        m_interface->setItemData(index, true, kAbsentAddressRole);
    }
    // If the address is neither listed nor reported absent, the index is -1 and the menu keeps its
    // current entry.
    if (index >= 0 && m_interface->currentIndex() != index)
        m_interface->setCurrentIndex(index);
    m_addressAbsentNote->setVisible(enabled && absent);
    if (absent)
        m_addressAbsentNote->setText(absentHostAddressText(address, QStringLiteral("Live Notes")));
}

QString LiveNotesLocalSubTab::addressAbsentText() const
{
    // isVisibleTo() asks whether the note would show if the tab did, so the text is also available
    // while the tab itself is hidden. With the server off the result is empty.
    return m_addressAbsentNote->isVisibleTo(this) ? m_addressAbsentNote->text() : QString();
}

}  // namespace corvallet
