/*
 * Builds the settings page for the stage display server and keeps it in step with that server.
 * Edits go straight to m_server or, for the logo, to m_project, except the port, which waits for
 * Apply or Return. refresh() runs the other way: it rewrites the widgets when the server reports a
 * change, blocking signals or comparing values so that showing a value does not write it back.
 * refreshScreens() must fill m_availableScreens before refresh() builds the mirror list from it,
 * so it calls refresh() last. refreshLogo() draws on both the server's title mode and the project.
 */
#include "ui/stagedisplay/CorvalletLivePreferencesTab.h"
#include "platform/net/HttpServing.h"
#include "platform/net/ShareHost.h"

#include "project/ProjectManager.h"
#include "stagedisplay/ConnectionGuide.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "stagedisplay/DisplayScreens.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/StyledLabel.h"
#include "ui/kit/Typography.h"
#include "ui/stagedisplay/LogoFileChooser.h"
#include "ui/stagedisplay/StageDisplaysManagerView.h"

#include <QComboBox>
#include <QImage>
#include <QPixmap>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

namespace {

using TitleMode = CorvalletLiveServer::TitleMode;

// The listening dot: green while listening, red otherwise.
class ListeningDot : public QWidget {
public:
    explicit ListeningDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
    // Stores the colour and asks for a repaint; the drawing itself happens later in paintEvent().
    void setListening(bool listening)
    {
        m_color = listening ? Palette::green() : Palette::red();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a pen no outline is drawn, so the whole dot is the one brush colour.
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    // Red until the first refresh() reports the server's state.
    QColor m_color = Palette::red();
};

// Wrapping is on for each of these labels, so long explanations fit the page's width. The caption
// flag changes only the text style, not the colour.
QLabel* secondaryText(const QString& text, QWidget* parent, bool caption = false)
{
    QLabel* label = styledLabel(text, caption ? Typography::TextStyle::Caption : Typography::TextStyle::Body,
                                Palette::secondary(), parent);
    label->setWordWrap(true);
    return label;
}

// A section: its header (may be empty), its rows, its footer (may be empty).
QVBoxLayout* section(QVBoxLayout* page, QWidget* parent, const QString& header, const QString& footer,
                     QWidget** box = nullptr)
{
    // The header, rows and footer share one frame, so the spacing set on the page falls between
    // sections and the 8 pixels here within them.
    auto* frame = new QWidget(parent);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (!header.isEmpty()) {
        auto* title = new PlainLabel(header, frame);
        title->setFont(Typography::font(Typography::TextStyle::Headline));
        column->addWidget(title);
    }
    // The rows get a layout of their own between header and footer. The caller fills it after this
    // function returns, and the footer still stays below whatever is added.
    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    column->addLayout(rows);
    if (!footer.isEmpty())
        column->addWidget(secondaryText(footer, frame, true));
    page->addWidget(frame);
    if (box)
        *box = frame;
    return rows;
}

// The branding entry must stay last: the constructor leaves it out of its loop and later takes it
// with last() to place it below the sliders. The labels also serve as the keys for lookSwitch(),
// so they must stay distinct.
const QList<std::pair<QString, QString>>& lookSwitchKeys()
{
    // Label and server flag; "Show cue name" shows the opposite of its flag.
    static const QList<std::pair<QString, QString>> keys{
        {QStringLiteral("Show cue number"), QStringLiteral("showCueNumber")},
        {QStringLiteral("Show cue name"), QStringLiteral("hideCueName")},
        {QStringLiteral("Show LTC timecode"), QStringLiteral("showLTC")},
        {QStringLiteral("Show media server cue"), QStringLiteral("showMediaCue")},
        {QStringLiteral("Show REC status"), QStringLiteral("showRECStatus")},
        {QStringLiteral("Show elapsed time"), QStringLiteral("showElapsedTime")},
        {QStringLiteral("Show \"Show State\" (preshow / act / interval)"), QStringLiteral("showShowState")},
        {QStringLiteral("Hide CORVALLET branding"), QStringLiteral("hideBranding")},
    };
    return keys;
}

}  // namespace

CorvalletLivePreferencesTab::CorvalletLivePreferencesTab(CorvalletLiveServer& server, DisplayScreens& screens,
                                                         NDISendManager* ndiSend, UserDefaults& defaults,
                                                         ServerURLList::Interfaces interfaces, QWidget* parent)
    : QWidget(parent), m_server(server), m_screens(screens), m_interfaces(std::move(interfaces))
{
    // Without an interface source from the caller, the machine's own choices are used. This must
    // come before the URL lists are made, as they are handed m_interfaces, and refresh() calls it
    // without a test.
    if (!m_interfaces)
        m_interfaces = [] { return shareInterfaceChoices(); };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(24, 24, 24, 24);
    page->setSpacing(24);

    // The master switch.
    QVBoxLayout* rows = section(page, content, QString(),
                                QStringLiteral("Shares the show state, live updates and a live camera stream with devices "
                                               "on your local network."));
    m_enable = new ToggleSwitch(QStringLiteral("Enable Stage Display"), content);
    rows->addWidget(m_enable, 0, Qt::AlignLeading);

    // Everything but the master switch lives in this container, so refresh() can hide it all in
    // one step while the server is disabled.
    m_sections = new QWidget(content);
    auto* sections = new QVBoxLayout(m_sections);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(24);
    page->addWidget(m_sections);

    // Connection.
    rows = section(sections, m_sections, QStringLiteral("Connection"), QString());
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(secondaryText(QStringLiteral("Port"), m_sections));
    portRow->addStretch(1);
    m_port = new QLineEdit(m_sections);
    m_port->setObjectName(QStringLiteral("stageDisplayPort"));
    m_port->setAlignment(Qt::AlignRight);
    m_port->setMaximumWidth(90);
    portRow->addWidget(m_port);
    m_apply = new QPushButton(QStringLiteral("Apply"), m_sections);
    portRow->addWidget(m_apply);
    rows->addLayout(portRow);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    // Kept both as the local type and in m_dot, which refresh() casts back to ListeningDot to set
    // the colour.
    auto* dot = new ListeningDot(m_sections);
    m_dot = dot;
    statusRow->addWidget(dot);
    m_status = secondaryText(QString(), m_sections);
    m_status->setFont(Typography::font(Typography::TextStyle::Subheadline));
    statusRow->addWidget(m_status, 1);
    m_clients = secondaryText(QString(), m_sections);
    m_clients->setFont(Typography::monospacedFont(11));
    statusRow->addWidget(m_clients);
    rows->addLayout(statusRow);
    m_autoAccept = new ToggleSwitch(QStringLiteral("Automatically accept new screens"), m_sections);
    m_autoAccept->setToolTip(QStringLiteral("Off: new screens wait as Pending until approved"));
    rows->addWidget(m_autoAccept, 0, Qt::AlignLeading);
    m_approval = secondaryText(
        QStringLiteral("New screens wait for approval. Approve or block each one in the Displays list below."), m_sections);
    rows->addWidget(m_approval);
    m_pinGuessing = secondaryText(
        QStringLiteral("Someone on the network is guessing the stage display PIN: many wrong PINs came in a short time. "
                       "Screens already signed in stay in; a new one must wait until the guessing stops. If it goes on, "
                       "change the PIN. The log names the addresses."),
        m_sections);
    m_pinGuessing->setObjectName(QStringLiteral("stageDisplayPinGuessingNote"));
    m_pinGuessing->setWordWrap(true);
    rows->addWidget(m_pinGuessing);
    m_refusals = secondaryText(QString(), m_sections);
    m_refusals->setObjectName(QStringLiteral("stageDisplayRefusalsNote"));
    // The server's text is shown literally, so characters that look like markup in it are not
    // interpreted.
    m_refusals->setTextFormat(Qt::PlainText);
    rows->addWidget(m_refusals);
    auto* form = new QFormLayout;
    m_interface = new QComboBox(m_sections);
    form->addRow(QStringLiteral("Network interface"), m_interface);
    m_addressAbsent = secondaryText(QString(), m_sections);
    m_addressAbsent->setObjectName(QStringLiteral("stageDisplayAddressAbsentNote"));
    m_addressAbsent->setWordWrap(true);
    form->addRow(QString(), m_addressAbsent);
    // Both lists show the same port and differ only in the path behind it. The port given here is
    // a starting value; refresh() passes the current one to both.
    m_access = new ServerURLList(shownPort(), QString(), m_interfaces, ServerURLValue::systemActions(), m_sections);
    form->addRow(QStringLiteral("Access URLs"), m_access);
    m_messaging =
        new ServerURLList(shownPort(), QStringLiteral("/messaging"), m_interfaces, ServerURLValue::systemActions(), m_sections);
    form->addRow(QStringLiteral("Messaging Controls"), m_messaging);
    rows->addLayout(form);

    // The screens.
    rows = section(sections, m_sections, QStringLiteral("Displays"),
                   QStringLiteral("Name each screen, press ID to flash its number on it, and set what it shows and whether "
                                  "it makes a sound. Chime, speak and show-audio need the screen tapped once to enable "
                                  "sound."));
    m_displays = new StageDisplaysManagerView(server, ndiSend, defaults, m_sections);
    rows->addWidget(m_displays);

    // The look of new screens.
    rows = section(sections, m_sections, QStringLiteral("Display"),
                   QStringLiteral("The media server block is optional and off by default. Transparent PNG mode uses the "
                                  "Show Logo from Project Settings. Cue labels scale to fit the available room before "
                                  "they scroll. Hiding branding removes the CORVALLET wordmark."));
    rows->addWidget(secondaryText(QStringLiteral("Defaults for new screens. Override any of these per screen under "
                                                 "\"This screen's look\" above."),
                                  m_sections));
    auto* lookForm = new QFormLayout;
    m_title = new QComboBox(m_sections);
    // The mode travels as the item's data and is looked up with findData(), so the order of these
    // items can change without affecting what is stored.
    m_title->addItem(QStringLiteral("Show Name"), int(TitleMode::showName));
    m_title->addItem(QStringLiteral("Custom Text"), int(TitleMode::customText));
    m_title->addItem(QStringLiteral("Transparent PNG"), int(TitleMode::logo));
    lookForm->addRow(QStringLiteral("Top-left content"), m_title);
    rows->addLayout(lookForm);
    m_customTitleRow = new QWidget(m_sections);
    auto* customRow = new QFormLayout(m_customTitleRow);
    customRow->setContentsMargins(0, 0, 0, 0);
    m_customTitle = new QLineEdit(m_customTitleRow);
    customRow->addRow(QStringLiteral("Custom title text"), m_customTitle);
    rows->addWidget(m_customTitleRow);
    // The logo block (Transparent PNG), over the open project.
    m_logoBlock = new QWidget(m_sections);
    auto* logo = new QVBoxLayout(m_logoBlock);
    logo->setContentsMargins(0, 0, 0, 0);
    auto* imageForm = new QFormLayout;
    m_logoImage = new QComboBox(m_logoBlock);
    // The order is fixed here: refreshLogo() selects index 1 for a custom logo and index 0
    // otherwise, while the handler reads the true or false kept as data.
    m_logoImage->addItem(QStringLiteral("Show Logo (Project Settings)"), false);
    m_logoImage->addItem(QStringLiteral("Custom PNG"), true);
    imageForm->addRow(QStringLiteral("Image"), m_logoImage);
    logo->addLayout(imageForm);
    m_logoRow = new QWidget(m_logoBlock);
    auto* logoRow = new QHBoxLayout(m_logoRow);
    logoRow->setContentsMargins(0, 0, 0, 0);
    logoRow->setSpacing(8);
    m_logoPreview = new PlainLabel(m_logoRow);
    m_logoPreview->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 77); border-radius: 4px;"));
    logoRow->addWidget(m_logoPreview);
    m_chooseLogo = new QPushButton(m_logoRow);
    logoRow->addWidget(m_chooseLogo);
    m_removeLogo = new QPushButton(QStringLiteral("Remove"), m_logoRow);
    logoRow->addWidget(m_removeLogo);
    logoRow->addStretch(1);
    logo->addWidget(m_logoRow);
    m_logoCaption = secondaryText(QString(), m_logoBlock);
    logo->addWidget(m_logoCaption);
    rows->addWidget(m_logoBlock);
    // Each switch is kept with its server flag, which is how the connections and refresh() find
    // the value it stands for.
    for (const auto& [label, key] : lookSwitchKeys()) {
        if (key == QLatin1String("hideBranding"))
            continue;
        auto* toggle = new ToggleSwitch(label, m_sections);
        m_lookSwitches.append({key, toggle});
        rows->addWidget(toggle, 0, Qt::AlignLeading);
    }
    // Captures by reference, so the row and its caption land in whichever section rows points to
    // at the time of the call. The slider and its value label are handed back through the two
    // pointers, and refresh() fills them.
    const auto slider = [&](const QString& label, int minimum, int maximum, const QString& caption, QSlider** made,
                            QLabel** value) {
        auto* row = new QHBoxLayout;
        row->addWidget(secondaryText(label, m_sections));
        *made = new QSlider(Qt::Horizontal, m_sections);
        (*made)->setRange(minimum, maximum);
        row->addWidget(*made, 1);
        *value = secondaryText(QString(), m_sections);
        (*value)->setFont(Typography::monospacedDigitFont(13));
        (*value)->setFixedWidth(48);
        (*value)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(*value);
        rows->addLayout(row);
        rows->addWidget(secondaryText(caption, m_sections));
    };
    // Steps of 0.05 (display scale) and 0.1 (message text size).
    slider(QStringLiteral("Display scale"), 10, 40,
           QStringLiteral("Scales the whole Stage Display output up or down for the screen it's on."), &m_scale, &m_scaleValue);
    // Steps of 5 to 30 give a factor from 0.5 to 3.0; the display scale's 10 to 40 steps of 0.05
    // give 0.5 to 2.0.
    slider(QStringLiteral("Message text size"), 5, 30,
           QStringLiteral("Sets the text size for messages, calls, GO and custom messages on the venue's screen. Applies "
                          "to every message."),
           &m_messageScale, &m_messageScaleValue);
    auto* branding = new ToggleSwitch(lookSwitchKeys().last().first, m_sections);
    // Must be in the list before the connection loop below, or this switch would be shown but
    // would change nothing.
    m_lookSwitches.append({lookSwitchKeys().last().second, branding});
    rows->addWidget(branding, 0, Qt::AlignLeading);

    // The mirror.
    rows = section(sections, m_sections, QStringLiteral("Secondary Display"),
                   QStringLiteral("Shows the Stage Display view full-screen on a chosen display, a clean front-of-house / "
                                  "director monitor with the live camera, current cue, and operator messages. Uses the "
                                  "local stream, so Stage Display must stay enabled. The window closes if that display is "
                                  "unplugged."));
    auto* mirrorForm = new QFormLayout;
    m_mirror = new QComboBox(m_sections);
    mirrorForm->addRow(QStringLiteral("Mirror to display"), m_mirror);
    rows->addLayout(mirrorForm);
    page->addStretch(1);
    // Set once the content has its layout and rows, as a scroll area expects; the area then owns
    // the widget.
    scroll->setWidget(content);

    // toggled also fires when code changes the switch, so the server is called only if the value
    // really differs.
    connect(m_enable, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != m_server.enabled())
            m_server.setEnabled(on);
    });
    // textEdited comes from typing and pasting, not from setText(), so correcting the text here
    // does not call this again. Pasting "80a80" leaves "8080", and Apply is then enabled because
    // that is a valid port.
    connect(m_port, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString digits = portDigits(text);
        if (digits != text)
            m_port->setText(digits);
        m_apply->setEnabled(isPortValid(m_port->text()));
    });
    // Return works even while Apply is disabled, which is why applyPort() checks the text itself.
    connect(m_port, &QLineEdit::returnPressed, this, &CorvalletLivePreferencesTab::applyPort);
    connect(m_apply, &QPushButton::clicked, this, &CorvalletLivePreferencesTab::applyPort);
    connect(m_autoAccept, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != m_server.autoAccept())
            m_server.setAutoAccept(on);
    });
    // activated fires for a user's choice only, so these combo box handlers need no comparison
    // with the server's value.
    connect(m_interface, &QComboBox::activated, this,
            [this](int index) { m_server.setHostAddress(m_interface->itemData(index).toString()); });
    connect(m_title, &QComboBox::activated, this,
            [this](int index) { m_server.setTitleMode(TitleMode(m_title->itemData(index).toInt())); });
    connect(m_customTitle, &QLineEdit::textEdited, this, [this](const QString& text) { m_server.setCustomTitleText(text); });
    // The key is copied into each handler, since the handler outlives the loop. For "hideCueName"
    // the switch is inverted: turning "Show cue name" off gives on = false and sets the flag to
    // true.
    for (const auto& [key, toggle] : m_lookSwitches) {
        const bool inverted = key == QLatin1String("hideCueName");
        connect(toggle, &QAbstractButton::toggled, this, [this, key = key, inverted](bool on) {
            const bool flag = inverted ? !on : on;
            if (flag != m_server.displayFlag(key))
                m_server.setDisplayFlag(key, flag);
        });
    }
    // Slider steps are whole numbers and the server holds a factor, so 25 steps become 1.25. The
    // small tolerance keeps a rounding difference in the floating-point product from counting as a
    // change.
    connect(m_scale, &QSlider::valueChanged, this, [this](int steps) {
        if (std::abs(steps * 0.05 - m_server.uiScale()) > 1e-9)
            m_server.setUIScale(steps * 0.05);
    });
    connect(m_messageScale, &QSlider::valueChanged, this, [this](int steps) {
        if (std::abs(steps * 0.1 - m_server.messageTextScale()) > 1e-9)
            m_server.setMessageTextScale(steps * 0.1);
    });
    connect(m_mirror, &QComboBox::activated, this,
            [this](int index) { m_server.setSecondaryDisplayID(m_mirror->itemData(index).toInt()); });
    // The logo choice belongs to the project, not to the server. The project is therefore also
    // marked dirty, and without one the choice is ignored.
    connect(m_logoImage, &QComboBox::activated, this, [this](int index) {
        if (!m_project)
            return;
        m_project->setStageDisplayUsesCustomLogo(m_logoImage->itemData(index).toBool());
        m_project->setIsDirty(true);
    });
    connect(m_chooseLogo, &QPushButton::clicked, this, &CorvalletLivePreferencesTab::chooseLogo);
    // Removes only the image; the custom setting stays on, so the row remains and offers to choose
    // a PNG again.
    connect(m_removeLogo, &QPushButton::clicked, this, [this] {
        if (!m_project)
            return;
        m_project->setStageDisplayLogoData(std::nullopt);
        m_project->setIsDirty(true);
    });
    connect(&m_server, &CorvalletLiveServer::changed, this, &CorvalletLivePreferencesTab::refresh);
    connect(&m_screens, &DisplayScreens::screensChanged, this, &CorvalletLivePreferencesTab::refreshScreens);

    // The field and m_lastBoundPort start out together, so the first refresh() does not take the
    // port already bound for a rebind.
    m_port->setText(QString::number(shownPort()));
    m_lastBoundPort = m_server.boundPort();
    refreshScreens();
    refresh();
}

// The old project's connections to this tab are cut first, or its changes would go on refreshing a
// page that shows another project. Null is allowed and leaves the logo controls without a project.
// The last call shows the new state at once, with no need to wait for a signal.
void CorvalletLivePreferencesTab::setProject(ProjectManager* project)
{
    if (m_project)
        disconnect(m_project, nullptr, this, nullptr);
    m_project = project;
    if (m_project) {
        connect(m_project, &ProjectManager::stageDisplayUsesCustomLogoChanged, this,
                &CorvalletLivePreferencesTab::refreshLogo);
        connect(m_project, &ProjectManager::stageDisplayLogoDataChanged, this, &CorvalletLivePreferencesTab::refreshLogo);
        connect(m_project, &ProjectManager::showLogoDataChanged, this, &CorvalletLivePreferencesTab::refreshLogo);
    }
    refreshLogo();
}

void CorvalletLivePreferencesTab::chooseLogo()
{
    if (!m_project)
        return;
    // The project is tested again when the bytes arrive, as it may have been replaced or cleared
    // while the chooser was open; the image goes to the one set then. logoFileRead reports whether
    // bytes were read, even if there was no project left to take them.
    chooseLogoFile(this, {QStringLiteral("png")}, [this](std::optional<QByteArray> bytes) {
        if (bytes && m_project) {
            m_project->setStageDisplayLogoData(*bytes);
            m_project->setIsDirty(true);
        }
        emit logoFileRead(bytes.has_value());
    });
}

// The block shows only in the logo title mode, and the row with preview and buttons only for a
// custom logo. Called by refresh() and by the project's logo signals, it must work with no
// project, which counts as not custom and without data.
void CorvalletLivePreferencesTab::refreshLogo()
{
    m_logoBlock->setVisible(m_server.titleMode() == TitleMode::logo);
    const bool custom = m_project && m_project->stageDisplayUsesCustomLogo();
    {
        // Held just for this scope, so that showing the stored choice raises no signal from the
        // combo box.
        const QSignalBlocker block(m_logoImage);
        m_logoImage->setCurrentIndex(custom ? 1 : 0);
        m_logoImage->setEnabled(m_project != nullptr);
    }
    m_logoRow->setVisible(custom);
    const std::optional<QByteArray> data = m_project ? m_project->stageDisplayLogoData() : std::nullopt;
    // Present but empty data counts as no logo, so the button reads "Choose PNG…" and Remove is
    // hidden.
    const bool hasBytes = data && !data->isEmpty();
    QImage image;
    if (hasBytes)
        image.loadFromData(*data);
    // Bytes that cannot be decoded give a null image: the preview is hidden, but Replace and
    // Remove stay, as the project still holds data.
    m_logoPreview->setVisible(!image.isNull());
    if (!image.isNull())
        m_logoPreview->setPixmap(QPixmap::fromImage(image.scaledToHeight(28, Qt::SmoothTransformation)));
    m_chooseLogo->setText(hasBytes ? QStringLiteral("Replace\u2026") : QStringLiteral("Choose PNG\u2026"));
    m_removeLogo->setVisible(hasBytes);
    if (custom)
        m_logoCaption->setText(hasBytes ? QStringLiteral("Stored in the project file, travels with the show.")
                                        : QStringLiteral("No custom PNG chosen yet. Stage Display falls back to the Show "
                                                         "Logo, then the show name. The PNG is stored in the project file "
                                                         "and travels with the show."));
    else
        m_logoCaption->setText(m_project && m_project->showLogoData() && !m_project->showLogoData()->isEmpty()
                                   ? QStringLiteral("Uses the Show Logo from Project Settings.")
                                   : QStringLiteral("Uses the Show Logo from Project Settings. No logo is currently set, "
                                                    "so Stage Display will fall back to the show name."));
}

// Accepts 1025 to 65535: "1024" and "65536" are both refused, and "01025" passes as 1025.
bool CorvalletLivePreferencesTab::isPortValid(const QString& text)
{
    // At most five characters reach toInt(), so the number is 99999 at most and cannot overflow.
    if (text.isEmpty() || text.size() > 5)
        return false;
    // Plain ASCII digits only, which also rules out signs and spaces.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int port = text.toInt();
    return port > 1024 && port <= 65535;
}

// isNumber() also lets through number characters outside ASCII. They stay in the field, and
// isPortValid() then refuses the text.
QString CorvalletLivePreferencesTab::portDigits(const QString& text)
{
    QString digits;
    for (const QChar c : text)
        if (c.isNumber())
            digits.append(c);
    return digits;
}

// The port in real use comes first; the configured one stands in while nothing is bound.
quint16 CorvalletLivePreferencesTab::shownPort() const
{
    return m_server.boundPort().value_or(quint16(m_server.port()));
}

// Invalid text is not sent to the server but replaced by the configured port. After a valid one
// the field is left alone, and refresh() updates it once a new port is bound.
void CorvalletLivePreferencesTab::applyPort()
{
    if (isPortValid(m_port->text()))
        m_server.setPort(m_port->text().toInt());
    else
        m_port->setText(QString::number(m_server.port()));
}

// Rebuilds the list of screens that can take the mirror, leaving out the main display. If the
// mirrored display is no longer among them, the server's choice is set back to 0, the value behind
// "Off".
void CorvalletLivePreferencesTab::refreshScreens()
{
    const std::optional<std::uint32_t> main = m_screens.mainDisplayID();
    m_availableScreens.clear();
    for (const DisplayScreens::Screen& screen : m_screens.screens()) {
        const std::uint32_t id = screen.displayID.value_or(0);
        if (main && id == *main)
            continue;
        m_availableScreens.append({id, screen.name});
    }
    // The IDs are unsigned in the list and int in the server and the combo box. Both sides are
    // compared as int, so a large ID is converted the same way each time.
    const int mirrored = m_server.secondaryDisplayID();
    if (mirrored != 0 && std::none_of(m_availableScreens.cbegin(), m_availableScreens.cend(),
                                      [mirrored](const auto& entry) { return int(entry.first) == mirrored; }))
        m_server.setSecondaryDisplayID(0);
    refresh();
}

// Drops port text that was typed but not applied before the page was hidden, and reads the screens
// again.
void CorvalletLivePreferencesTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_port->setText(QString::number(shownPort()));
    m_apply->setEnabled(isPortValid(m_port->text()));
    refreshScreens();
}

// Matches the visible text exactly and gives null when no switch has that label.
ToggleSwitch* CorvalletLivePreferencesTab::lookSwitch(const QString& label) const
{
    for (const auto& [key, toggle] : m_lookSwitches)
        if (toggle->text() == label)
            return toggle;
    return nullptr;
}

// Rewrites the page from the server and may run at any time, even while the user is typing or has
// a menu open. For that reason fields and lists are replaced only where their content differs.
void CorvalletLivePreferencesTab::refresh()
{
    // Stays in force until the method returns, unlike the blockers in the inner scopes.
    const QSignalBlocker blockEnable(m_enable);
    m_enable->setChecked(m_server.enabled());
    m_sections->setVisible(m_server.enabled());

    // A rebind puts the bound port into the field (not a stop).
    const std::optional<quint16> bound = m_server.boundPort();
    // With 8080 bound and "9000" typed but not applied, a refresh for a new client leaves the
    // field alone, since the bound port is the same. Once 9000 is bound, the field is set to it.
    if (bound && bound != m_lastBoundPort)
        m_port->setText(QString::number(*bound));
    // Cleared by a stop as well, so a later start on the same port counts as a rebind and resets
    // the field.
    m_lastBoundPort = bound;
    m_port->setPlaceholderText(QString::number(m_server.port()));
    m_apply->setEnabled(isPortValid(m_port->text()));
    // The constructor sets m_dot to a ListeningDot, and this unchecked cast relies on that.
    static_cast<ListeningDot*>(m_dot)->setListening(m_server.isListening());
    if (m_server.isListening())
        m_status->setText(QStringLiteral("Listening on :") + QString::number(shownPort()));
    else
        m_status->setText(m_server.statusMessage().isEmpty() ? QStringLiteral("Stopped") : m_server.statusMessage());
    // With no clients the label is hidden, so "0 connected" is never seen.
    const int clients = m_server.connectedClients();
    m_clients->setVisible(clients > 0);
    m_clients->setText(QString::number(clients) + QStringLiteral(" connected"));
    {
        const QSignalBlocker block(m_autoAccept);
        m_autoAccept->setChecked(m_server.autoAccept());
    }
    m_approval->setVisible(!m_server.autoAccept());
    m_pinGuessing->setVisible(m_server.pinGuessingUnderWay());
    const QString refusals = m_server.intakeRefusals();
    m_refusals->setText(refusals);
    m_refusals->setVisible(!refusals.isEmpty());

    // The interface choices, read afresh.
    {
        const QSignalBlocker block(m_interface);
        // The automatic choice comes first and carries an empty address as its data, so a server
        // without a chosen address selects it below.
        QList<std::pair<QString, QString>> choices{
            {ConnectionGuide::interfaceOptionLabel(QString(), QStringLiteral("Automatic")), QString()}};
        for (const NetworkInterfaceOption& option : m_interfaces())
            choices.append({ConnectionGuide::interfaceOptionLabel(option.address, option.name), option.address});
        // An address that is not this computer's (brought from another
        // computer, or of a network left) stays chosen and visible.
        const QString address = m_server.hostAddress();
        if (m_server.isHostAddressAbsent()
            && std::none_of(choices.cbegin(), choices.cend(), [&](const auto& choice) { return choice.second == address; }))
            choices.append({address + QStringLiteral(" (not present)"), address});
        // Text and address are both compared, so an interface that keeps its address but gets
        // another label also causes a rebuild.
        QList<std::pair<QString, QString>> shown;
        for (int i = 0; i < m_interface->count(); ++i)
            shown.append({m_interface->itemText(i), m_interface->itemData(i).toString()});
        // Rebuilt only when the choices changed, so an open menu stays.
        if (shown != choices) {
            m_interface->clear();
            for (const auto& [text, value] : choices)
                m_interface->addItem(text, value);
        }
        // Needed after a rebuild, which loses the selection, and when only the address changed. If
        // no entry has the address, findData() gives -1 and the box shows no choice.
        m_interface->setCurrentIndex(m_interface->findData(address));
    }
    m_addressAbsent->setVisible(m_server.isHostAddressAbsent());
    m_addressAbsent->setText(m_server.isHostAddressAbsent()
                                 ? absentHostAddressText(m_server.hostAddress(), QStringLiteral("the stage display"))
                                 : QString());
    m_access->setPort(shownPort());
    m_messaging->setPort(shownPort());

    {
        const QSignalBlocker block(m_title);
        m_title->setCurrentIndex(m_title->findData(int(m_server.titleMode())));
    }
    m_customTitleRow->setVisible(m_server.titleMode() == TitleMode::customText);
    refreshLogo();
    // Setting the same text again would move the cursor to the end while the user types. No
    // blocker is needed, because setText() does not raise textEdited.
    if (m_customTitle->text() != m_server.customTitleText())
        m_customTitle->setText(m_server.customTitleText());
    // The same inversion as in the handlers: a "hideCueName" flag of false shows "Show cue name"
    // as on.
    for (const auto& [key, toggle] : m_lookSwitches) {
        const QSignalBlocker block(toggle);
        const bool flag = m_server.displayFlag(key);
        toggle->setChecked(key == QLatin1String("hideCueName") ? !flag : flag);
    }
    {
        // A stored scale can lie between two steps: 1.23 rounds to 25 steps, the position of 1.25.
        // Unblocked, the move would write 1.25 back to the server. The labels below print the
        // server's own value, so they still read 1.23.
        const QSignalBlocker blockScale(m_scale);
        const QSignalBlocker blockMessage(m_messageScale);
        m_scale->setValue(int(std::lround(m_server.uiScale() / 0.05)));
        m_messageScale->setValue(int(std::lround(m_server.messageTextScale() / 0.1)));
    }
    m_scaleValue->setText(QString::asprintf("%.2f\u00D7", m_server.uiScale()));
    m_messageScaleValue->setText(QString::asprintf("%.1f\u00D7", m_server.messageTextScale()));

    {
        const QSignalBlocker block(m_mirror);
        // The list should hold "Off" with ID 0 and then the screens in order, so screen i sits at
        // row i + 1. A different count, ID or name rebuilds it; otherwise an open menu is left
        // alone.
        if (m_mirror->count() != m_availableScreens.size() + 1 || m_mirror->itemData(0).toInt() != 0 ||
            [&] {
                for (int i = 0; i < m_availableScreens.size(); ++i)
                    if (m_mirror->itemData(i + 1).toInt() != int(m_availableScreens[i].first) ||
                        m_mirror->itemText(i + 1) != m_availableScreens[i].second)
                        return true;
                return false;
            }()) {
            m_mirror->clear();
            m_mirror->addItem(QStringLiteral("Off"), 0);
            for (const auto& [id, name] : m_availableScreens)
                m_mirror->addItem(name, int(id));
        }
        // An ID that is not in the list gives -1, which max() turns into row 0, "Off".
        m_mirror->setCurrentIndex(std::max(0, m_mirror->findData(m_server.secondaryDisplayID())));
    }
}

}  // namespace corvallet
