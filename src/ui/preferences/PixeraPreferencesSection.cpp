/*
 * Builds the card for the Pixera link and keeps it in step with the manager, which holds every
 * setting shown. Edits go from a widget's signal to a setter of the manager; the manager's own
 * signals come back to refresh(), which redraws the switchable and live parts. The text fields are
 * outside that loop: loadFields() fills them, so a status change arriving while someone types
 * doesn't overwrite the input. The manager is held by a QPointer and tested before each use, so
 * the card stays usable as a plain widget when there is none or it has been deleted.
 */
#include "ui/preferences/PixeraPreferencesSection.h"

#include "foundation/TextFormat.h"
#include "links/PixeraManager.h"
#include "ui/kit/LocaleNumberField.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/StatusDot.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// A checkbox labelled by a line and a smaller caption under it.
QCheckBox* captionedCheck(const QString& text, const QString& caption, QWidget* parent, QVBoxLayout* into)
{
    // The caption is a label of its own, since a QCheckBox draws its text in a single font. It is
    // indented by 22 to sit under the text and not under the box, and clicking it doesn't toggle
    // the check.
    auto* box = new QVBoxLayout;
    box->setSpacing(1);
    auto* check = new QCheckBox(text, parent);
    check->setFont(Typography::systemFont(11));
    box->addWidget(check);
    QLabel* under = PreferenceWidgets::label(caption, Typography::systemFont(9), Palette::tertiary(), parent);
    under->setContentsMargins(22, 0, 0, 0);
    box->addWidget(under);
    into->addLayout(box);
    return check;
}

}  // namespace

PixeraPreferencesSection::PixeraPreferencesSection(PixeraManager* manager, QWidget* parent)
    : MediaServerSection(QStringLiteral("pixeraSection"), QStringLiteral("\u25B6"), QStringLiteral("Pixera"),
                         QStringLiteral("timeline cues"), pixeraTint(), parent),
      m_manager(manager)
{
    addLinkFields(linkOf(manager), QStringLiteral("5006"), QStringLiteral("Pixera Control sends mapped cue OSC here"),
                  QStringLiteral("Pixera IP"), QStringLiteral("1234"), QStringLiteral("Follow Show fires cues to Pixera Control's OSC input"));
    addApplyButton();
    settings()->addSpacing(2);
    settings()->addWidget(new CardDivider(0.3, this));
    settings()->addSpacing(2);
    m_poll = captionedCheck(QStringLiteral("Live timeline playhead (Native API)"),
                            QStringLiteral("Polls Pixera's JSON/TCP API for a live progress widget"), this, settings());
    // One parent for everything that concerns the API, so that refresh() hides or shows the port,
    // the rate and the status line with a single call.
    m_apiRows = new QWidget(this);
    auto* api = new QVBoxLayout(m_apiRows);
    api->setContentsMargins(0, 0, 0, 0);
    api->setSpacing(10);
    settings()->addWidget(m_apiRows);
    // The API rows are built in the card's own block, then moved under the checkbox.
    QHBoxLayout* apiRow = addRow(QStringLiteral("API Port"));
    // A layout that still has a parent is refused by addLayout(), so the row has to leave the
    // card's block first. Adding it to the new block also moves its widgets under m_apiRows, which
    // is what makes them hide with it.
    settings()->removeItem(apiRow);
    api->addLayout(apiRow);
    m_apiPort = new QLineEdit(this);
    // Only a hint for an empty field; the port in use is written by loadFields().
    m_apiPort->setPlaceholderText(QStringLiteral("1400"));
    m_apiPort->setFont(Typography::monospacedFont(12));
    m_apiPort->setFixedWidth(80);
    apiRow->addWidget(m_apiPort);
    // The row's own spacing still applies between the field and its caption, so the spacer holds
    // just the difference to 4: with a spacing of 10 it is -6, and 10 - 6 leaves 4.
    apiRow->addSpacing(4 - apiRow->spacing());
    apiRow->addWidget(PreferenceWidgets::label(QStringLiteral("Native API on the Pixera machine (Pixera IP above)"),
                                               Typography::systemFont(9), Palette::tertiary(), this));
    apiRow->addStretch(1);
    // Positions arrive in frames: the rate used until the timeline tells its own.
    QHBoxLayout* fpsRow = addRow(QStringLiteral("Frame rate"));
    settings()->removeItem(fpsRow);
    api->addLayout(fpsRow);
    m_fps = new LocaleNumberField(LocaleNumberField::Kind::decimal, this);
    m_fps->setObjectName(QStringLiteral("pixeraAssumedFps"));
    m_fps->setFont(Typography::monospacedFont(12));
    m_fps->setFixedWidth(80);
    fpsRow->addWidget(m_fps);
    fpsRow->addSpacing(4 - fpsRow->spacing());
    fpsRow->addWidget(PreferenceWidgets::label(QStringLiteral("Assumed until the timeline reports its own"),
                                               Typography::systemFont(9), Palette::tertiary(), this));
    fpsRow->addStretch(1);
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    m_apiDot = new StatusDot(6, this);
    m_apiDot->setObjectName(QStringLiteral("pixeraApiDot"));
    status->addWidget(m_apiDot);
    m_apiStatus = PreferenceWidgets::label(QString(), Typography::monospacedFont(10), Palette::secondary(), this);
    m_apiStatus->setObjectName(QStringLiteral("pixeraApiStatus"));
    status->addWidget(m_apiStatus);
    status->addStretch(1);
    api->addLayout(status);
    addLastMessageLine();
    addGuide(QStringLiteral("Pixera Setup"), 5);
    // Steps count from 0. Step 1 is left out here because it names the listening port, which can
    // change; refresh() writes it.
    setGuideStep(0, QStringLiteral("Pixera's Native API cannot push cue fires. Cues must come from Pixera Control's OSC module "
                                   "or CueAppliedActions."));
    setGuideStep(2, QStringLiteral("Use address /corvallet/cue with arguments [number, \"name\"] (both optional). "
                                   "/corvallet/stop closes the running cue"));
    setGuideStep(3, QStringLiteral("Each fired cue is recorded as a media cue. The next cue ends the previous one."));
    setGuideStep(4, QStringLiteral("Follow Show fires cues back to /corvallet/fire/cue, map an inbound OSC trigger in Pixera "
                                   "Control to apply the cue"));

    connect(m_apiPort, &QLineEdit::returnPressed, this, &PixeraPreferencesSection::applyApiPort);
    connect(linkSwitch(), &ToggleSwitch::clicked, this, [this](bool on) {
        if (!m_manager)
            return;
        // The change restarts the link (enabledDidChange).
        m_manager->setEnabled(on);
    });
    // The signal is clicked, which setChecked() doesn't emit, so refresh() can set the box without
    // storing the value again. Calling refresh() here shows or hides the API rows at once, by what
    // the manager now holds.
    connect(m_poll, &QCheckBox::clicked, this, [this](bool on) {
        if (m_manager)
            m_manager->setPollEnabled(on);
        refresh();
    });
    // Positions are divided by it: only a rate from 1 to 240 is taken.
    connect(m_fps, &LocaleNumberField::committed, this, [this](double rate) {
        // 25 is stored; 0, 300 or a NaN fail the test and change nothing.
        if (m_manager && rate >= 1 && rate <= 240)
            m_manager->setAssumedFps(rate);
        // Written back in either case, so a refused rate gives way to the one still in force.
        if (m_manager)
            m_fps->setValue(m_manager->assumedFps());
    });
    if (m_manager) {
        // The list compiles only while these signals share one signature, because its element type
        // is deduced from them. A signal with arguments needs its own connect.
        for (auto signal : {&PixeraManager::statusChanged, &PixeraManager::apiChanged, &PixeraManager::lastMessageChanged,
                            &PixeraManager::runningCuesChanged})
            connect(m_manager.data(), signal, this, &PixeraPreferencesSection::refresh);
    }
    refresh();
}

// The tests run from the outermost state inwards, so a timeline name or position left from before
// a lost connection is not shown. A playing timeline without a name reads "Timeline"; a remaining
// time of 0 or less drops the "to cue" part and leaves the name and position.
QString PixeraPreferencesSection::apiStatusText(bool connected, bool playing, const QString& timeline, double position,
                                                double remaining)
{
    if (!connected)
        return QStringLiteral("API not connected");
    if (!playing)
        return QStringLiteral("Connected \u00B7 idle");
    QString text = (timeline.isEmpty() ? QStringLiteral("Timeline") : timeline) + QStringLiteral(" \u00B7 ")
        + minutesSecondsText(position);
    if (remaining > 0)
        text += QStringLiteral(" \u00B7 -") + minutesSecondsText(remaining) + QStringLiteral(" to cue");
    return text;
}

void PixeraPreferencesSection::loadFields()
{
    MediaServerSection::loadFields();
    if (!m_manager)
        return;
    m_apiPort->setText(QString::number(m_manager->apiPort()));
    m_fps->setValue(m_manager->assumedFps());
}

// Text that gives no port leaves the stored one as it was.
void PixeraPreferencesSection::applyApiPort()
{
    if (!m_manager)
        return;
    if (const std::optional<quint16> port = portFromText(m_apiPort->text()))
        m_manager->setApiPort(*port);
}

void PixeraPreferencesSection::refresh()
{
    if (!m_manager)
        return;
    {
        // setChecked() still emits toggled when the state changes; the blocker keeps this
        // mirroring of the manager's value from looking like a change to anyone listening to the
        // checkbox.
        const QSignalBlocker blocker(m_poll);
        m_poll->setChecked(m_manager->pollEnabled());
    }
    const QString cue = m_manager->lastCueLabel();
    // A cue labelled "Intro" shows as "last: Intro"; with no cue yet the text is empty, without a
    // bare "last:".
    showLinkState(*m_manager, cue.isEmpty() ? QString() : QStringLiteral("last: ") + cue);
    m_apiRows->setVisible(m_manager->pollEnabled());
    const bool connected = m_manager->isApiConnected();
    // Disconnected, the dot is a faint grey and the text the usual secondary colour; connected,
    // both take the card's tint, the text slightly softened.
    QColor grey = Palette::secondary();
    grey.setAlphaF(0.4f);
    m_apiDot->setColor(connected ? tint() : grey);
    QColor strong = tint();
    strong.setAlphaF(0.9f);
    m_apiStatus->setText(apiStatusText(connected, m_manager->isTimelinePlaying(), m_manager->timelineName(),
                                       m_manager->positionSeconds(), m_manager->remainingSeconds()));
    PreferenceWidgets::setTextColor(m_apiStatus, connected ? strong : Palette::secondary());
    setLastMessage(m_manager->lastMessage());
    setGuideStep(1, QStringLiteral("Map each Pixera cue to send OSC to this computer's IP, port %1").arg(m_manager->listenPort()));
}

}  // namespace corvallet
