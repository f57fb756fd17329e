/*
 * Builds four cards and a toast once and afterwards changes only their content and whether they
 * are presented. Change signals from the application state, the source watcher and the camera
 * manager lead to refresh(), which collects the inputs, lets FloatingCardsModel decide what shows
 * and applies the answer. Handlers that close a card clear the state behind it and rely on the
 * change signal to bring refresh() round. The port card adds a countdown ticker and an
 * application-wide event filter, which refresh() also switches on and off.
 */
#include "MainWindowCards.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "recording/SourceAvailabilityManager.h"
#include "ui/kit/OverlayHost.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"
#include "ui/mainwindow/FloatingCard.h"
#include "video/CameraManager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

namespace corvallet {

namespace {
// Four ticks a second keep the countdown within about 0.25 s of the clock; showCountdown() drops
// those that change nothing.
constexpr std::chrono::milliseconds kCardsCountdownInterval{250};

OverlayHost::Placement mainWindowCardsTop(int distance, int width)
{
    OverlayHost::Placement placement;
    placement.alignment = Qt::AlignTop | Qt::AlignHCenter;
    placement.edgeDistance = distance;
    placement.width = width;
    return placement;
}

Motion::Animation mainWindowCardsSpring()
{
    return Motion::spring(0.35, 0.88);
}
}  // namespace

// The camera manager and the source watcher may be null; their signals are then not connected and
// their inputs stay empty. The overlay host is held by reference and has to outlive this object.
MainWindowCards::MainWindowCards(OverlayHost& overlays, AppState& state, CameraManager* camera,
                                 MainWindowCardLinks links, QObject* parent)
    : QObject(parent), m_overlays(overlays), m_state(&state), m_camera(camera), m_links(std::move(links))
{
    using Edge = AnimatedVisibility::Edge;
    const auto fromTop = AnimatedVisibility::moveAndFade(Edge::Top);
    const QColor yellow = Palette::yellow();

    // Drawing order: later cards lie above earlier ones.
    m_launchPort = new FloatingCard(QStringLiteral("exclamationmark.triangle.fill"), Palette::accent(), 14);
    m_launchPort->setObjectName(QStringLiteral("launchPortCard"));
    m_launchPort->body()->setFont(Typography::monospacedFont(11));
    m_launchPort->footer()->setFont(Typography::monospacedFont(10, Typography::Weight::Semibold));
    m_launchPort->footer()->show();
    connect(m_launchPort->addCloseButton(), &QToolButton::clicked, this, &MainWindowCards::closeLaunchPort);
    QPushButton* portAction = m_launchPort->addButton(QString(), true);
    // refresh() looks the button up by this name and uses the result unchecked, so both strings
    // have to stay the same. The title is empty here because each notice brings its own.
    portAction->setObjectName(QStringLiteral("launchPortAction"));
    connect(portAction, &QPushButton::clicked, this, &MainWindowCards::openLaunchPortPreferences);
    m_overlays.addOverlay(m_launchPort, mainWindowCardsTop(28, 420), fromTop, mainWindowCardsSpring());

    m_sourceAlert = new FloatingCard(QStringLiteral("exclamationmark.triangle.fill"), yellow, 14);
    m_sourceAlert->setObjectName(QStringLiteral("sourceAlertCard"));
    m_sourceAlert->headline()->setText(QStringLiteral("Input source disconnected"));
    connect(m_sourceAlert->addButton(QStringLiteral("Dismiss"), true), &QPushButton::clicked, this,
            &MainWindowCards::dismissSourceAlert);
    m_overlays.addOverlay(m_sourceAlert, mainWindowCardsTop(28, 420), fromTop, mainWindowCardsSpring());

    m_device = new FloatingCard(QStringLiteral("exclamationmark.triangle.fill"), yellow, 14);
    m_device->setObjectName(QStringLiteral("deviceCard"));
    m_device->headline()->setText(QStringLiteral("Audio device not responding"));
    m_device->body()->setText(FloatingCardsModel::deviceNotRespondingBody());
    connect(m_device->addButton(QStringLiteral("Dismiss"), false), &QPushButton::clicked, this,
            &MainWindowCards::dismissDeviceNotResponding);
    connect(m_device->addButton(QStringLiteral("Choose Another Device\u2026"), true), &QPushButton::clicked, this,
            &MainWindowCards::chooseAnotherDevice);
    m_overlays.addOverlay(m_device, mainWindowCardsTop(28, 420), fromTop, Motion::linear(0));

    m_joinRequest = new FloatingCard(QStringLiteral("person.crop.circle.badge.plus"), Palette::accent(), 12);
    m_joinRequest->setObjectName(QStringLiteral("joinRequestCard"));
    m_joinRequest->headline()->setText(QStringLiteral("Join request"));
    m_joinRequest->body()->setFont(Typography::monospacedFont(11));
    connect(m_joinRequest->addButton(QStringLiteral("Deny"), false), &QPushButton::clicked, this,
            [this] { answerJoinRequest(false); });
    connect(m_joinRequest->addButton(QStringLiteral("Approve"), true), &QPushButton::clicked, this,
            [this] { answerJoinRequest(true); });
    // The three cards above share the distance 28; at 92 this one begins 64 further down.
    m_overlays.addOverlay(m_joinRequest, mainWindowCardsTop(92, 380), fromTop, mainWindowCardsSpring());

    m_safetyToast = new SurfaceWidget(Surface::capsuleToast());
    m_safetyToast->setObjectName(QStringLiteral("safetyToast"));
    m_safetyToast->setPadding(QMargins(16, 11, 16, 11));
    auto* toastRow = new QHBoxLayout(m_safetyToast);
    toastRow->setSpacing(10);
    m_safetySymbol = new PlainLabel(m_safetyToast);
    m_safetySymbol->setObjectName(QStringLiteral("safetyToastSymbol"));
    toastRow->addWidget(m_safetySymbol);
    // Gives the toast its warning look before any message arrives. It needs the toast and its
    // symbol label to exist, and it takes effect because the label has no symbol property yet.
    showSafetyToastTone(false);
    m_safetyText = new PlainLabel(m_safetyToast);
    m_safetyText->setObjectName(QStringLiteral("safetyToastText"));
    // Markup characters in a message are shown as they are instead of being read as rich text.
    m_safetyText->setTextFormat(Qt::PlainText);
    m_safetyText->setFont(Typography::systemFont(13, Typography::Weight::Medium));
    QPalette toastText = m_safetyText->palette();
    toastText.setColor(QPalette::WindowText, Palette::withOpacity(Palette::white(), 0.95));
    m_safetyText->setPalette(toastText);
    toastRow->addWidget(m_safetyText);
    connect(m_safetyToast, &SurfaceWidget::clicked, this, &MainWindowCards::dismissSafetyToast);
    OverlayHost::Placement toastPlacement;
    toastPlacement.alignment = Qt::AlignBottom | Qt::AlignHCenter;
    toastPlacement.edgeDistance = 76;
    m_overlays.addOverlay(m_safetyToast, toastPlacement, AnimatedVisibility::moveAndFade(Edge::Bottom),
                          Motion::linear(0));

    // Has to exist before the refresh() at the end, which stops it when there is no port notice.
    m_countdownTicker = std::make_unique<Ticker>(
        kCardsCountdownInterval, [this](std::chrono::nanoseconds now) { showCountdown(now); }, m_links.scheduler);

    connect(&state, &AppState::launchPortToastChanged, this, &MainWindowCards::refresh);
    connect(&state, &AppState::joinRequestToastChanged, this, &MainWindowCards::refresh);
    connect(&state, &AppState::safetyToastChanged, this, &MainWindowCards::refresh);
    if (m_links.sourceAvailability)
        connect(m_links.sourceAvailability, &SourceAvailabilityManager::alertMessageChanged, this,
                &MainWindowCards::refresh);
    if (camera)
        connect(camera, &CameraManager::deviceNotRespondingChanged, this, &MainWindowCards::refresh);
    // The state may already hold a notice, for which no change signal would come any more.
    refresh();
}

MainWindowCards::~MainWindowCards()
{
    // The application object may already be gone at shutdown, in which case there is no filter
    // left to remove.
    if (m_watchingOutsideClicks && qApp)
        qApp->removeEventFilter(this);
}

FloatingCardsModel::Inputs MainWindowCards::inputs() const
{
    FloatingCardsModel::Inputs in;
    if (m_state) {
        in.launchPort = m_state->launchPortToast();
        in.joinRequest = m_state->joinRequestToast();
        in.safetyToast = m_state->safetyToast();
    }
    if (m_links.sourceAvailability)
        in.sourceAlert = m_links.sourceAvailability->alertMessage();
    if (m_camera)
        in.deviceNotResponding = m_camera->deviceNotResponding();
    return in;
}

// Works everything out anew whichever signal called it, so it can run at any time. Texts are
// written only while their input is present, so a card on its way out keeps its last words instead
// of going blank.
void MainWindowCards::refresh()
{
    const FloatingCardsModel::Inputs in = inputs();
    m_shown = FloatingCardsModel::decide(in);

    if (in.launchPort) {
        m_launchPort->headline()->setText(in.launchPort->title);
        m_launchPort->body()->setText(in.launchPort->message);
        m_launchPort->findChild<QPushButton*>(QStringLiteral("launchPortAction"))->setText(in.launchPort->buttonTitle);
        // Changes to the other cards come through here too. Comparing ids keeps them from
        // restarting a running countdown; a new countdown needs a notice with a new id.
        if (m_countdownFor != in.launchPort->id)
            startCountdown(*in.launchPort);
    } else {
        // Forgetting the id lets the same notice start a fresh countdown if it is set again.
        m_countdownFor.reset();
        m_countdownTicker->stop();
    }
    if (in.sourceAlert)
        m_sourceAlert->body()->setText(*in.sourceAlert);
    if (in.joinRequest)
        m_joinRequest->body()->setText(FloatingCardsModel::joinRequestLine(*in.joinRequest));
    if (in.safetyToast) {
        m_safetyText->setText(*in.safetyToast);
        showSafetyToastTone(m_state && m_state->safetyToastConfirms());
    }

    m_overlays.setPresented(m_launchPort, m_shown.launchPort);
    m_overlays.setPresented(m_sourceAlert, m_shown.sourceAlert);
    m_overlays.setPresented(m_device, m_shown.deviceNotResponding);
    m_overlays.setPresented(m_joinRequest, m_shown.joinRequest);
    m_overlays.setPresented(m_safetyToast, m_shown.safetyToast);

    // A click anywhere outside the port-conflict card closes it.
    if (m_shown.launchPort != m_watchingOutsideClicks && qApp) {
        // Remembers whether the filter is installed, so it is added or removed only when the port
        // card appears or leaves, not at each refresh.
        m_watchingOutsideClicks = m_shown.launchPort;
        if (m_watchingOutsideClicks)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }
}

// Reads the wall clock once to find the time left and from then on counts on the ticker's clock,
// so a later change of the system time does not move the countdown.
void MainWindowCards::startCountdown(const LaunchPortToast& toast)
{
    const QDateTime wallNow = m_links.wallClock ? m_links.wallClock() : QDateTime::currentDateTimeUtc();
    // Milliseconds become seconds with their fraction: an expiry 12500 ms ahead gives 12.5. One
    // already past gives a negative number, which goes to the countdown as it is.
    const double left = static_cast<double>(wallNow.msecsTo(toast.expiresAt)) / 1000.0;
    const std::chrono::nanoseconds now = m_countdownTicker->clock().now();
    m_countdown = FloatingCardsModel::Countdown(toast.expiresAt.isValid() ? left : 0.0, now);
    m_countdownFor = toast.id;
    // Written at once, so the footer does not keep the previous notice's text until the first
    // tick.
    showCountdown(now);
    // The ticker may still be running for an earlier notice; stopping it first makes the new
    // countdown begin with a full interval.
    m_countdownTicker->stop();
    m_countdownTicker->start();
}

void MainWindowCards::showCountdown(std::chrono::nanoseconds now)
{
    const QString text = FloatingCardsModel::countdownText(m_countdown.remaining(now));
    // Only a changed number repaints the card.
    if (m_launchPort->footer()->text() != text)
        m_launchPort->footer()->setText(text);
}

QString MainWindowCards::countdownText() const
{
    return m_launchPort->footer()->text();
}

// Clearing the notice is enough: the refresh that follows stops the ticker, takes the card away
// and removes the event filter.
void MainWindowCards::closeLaunchPort()
{
    if (m_state)
        m_state->setLaunchPortToast(std::nullopt);
}

void MainWindowCards::openLaunchPortPreferences()
{
    if (!m_state)
        return;
    // Held as a copy, since clearing the notice happens before this function is done.
    const std::optional<LaunchPortToast> toast = m_state->launchPortToast();
    if (!toast)
        return;
    // The tab is set before the window opens, because the window takes its tab from the state.
    m_state->setPreferencesTab(toast->targetPreferenceTab);
    m_state->setLaunchPortToast(std::nullopt);
    if (m_links.openSettings)
        m_links.openSettings();
}

void MainWindowCards::dismissSourceAlert()
{
    if (m_links.sourceAvailability)
        m_links.sourceAvailability->clearAlert();
}

void MainWindowCards::dismissDeviceNotResponding()
{
    // The camera manager raises it again when it finds a device stuck anew.
    if (m_camera)
        m_camera->clearDeviceNotResponding();
}

// Leaves the camera manager's flag alone, so opening the preferences does not by itself take the
// card away; dismissDeviceNotResponding() does that.
void MainWindowCards::chooseAnotherDevice()
{
    if (!m_state)
        return;
    m_state->setPreferencesTab(QStringLiteral("Audio"));
    if (m_links.openSettings)
        m_links.openSettings();
}

void MainWindowCards::answerJoinRequest(bool approve)
{
    if (!m_state)
        return;
    // A copy, because the e-mail address is still needed after the state has been cleared.
    const std::optional<JoinRequest> request = m_state->joinRequestToast();
    if (!request)
        return;
    // The card leaves before anything goes over the network, so a second
    // press cannot answer again.
    m_state->setJoinRequestToast(std::nullopt);
    if (m_links.answerJoinRequest)
        m_links.answerJoinRequest(request->email, approve ? QStringLiteral("approve") : QStringLiteral("deny"));
}

void MainWindowCards::showSafetyToastTone(bool confirms)
{
    // A warning has an orange rim and triangle; a confirmation is the plain
    // toast with a green check mark.
    const QColor tint = confirms ? Palette::green() : Palette::orange();
    const QString symbol = confirms ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill");
    // The property remembers which tone is on show. Each tone has its own symbol, so an equal name
    // means that rim and tint are right as well and the pixmap need not be drawn again.
    if (m_safetySymbol->property("symbol").toString() == symbol)
        return;
    m_safetySymbol->setProperty("symbol", symbol);
    Surface::Style style = Surface::capsuleToast();
    if (!confirms)
        style.stroke = Palette::withOpacity(tint, 0.55);
    m_safetyToast->setSurfaceStyle(style);
    m_safetySymbol->setPixmap(SymbolIcon::pixmap(symbol, SymbolIcon::boxSizeForPointSize(15), tint,
                                                 m_safetyToast->devicePixelRatioF()));
}

void MainWindowCards::dismissSafetyToast()
{
    if (m_state)
        m_state->setSafetyToast(std::nullopt);
}

// Installed on the application, so it sees the events of all its objects. It passes on the base
// class's answer and does not consume the press, so a click that closes the card still reaches the
// widget under it.
bool MainWindowCards::eventFilter(QObject* watched, QEvent* event)
{
    // Qt also sends presses to window objects that are not widgets; the type check skips those and
    // makes the cast below valid.
    if (event->type() == QEvent::MouseButtonPress && m_shown.launchPort && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* host = m_overlays.host();
        // Only presses in the window that holds the cards count, so clicking in another window
        // leaves the card open. The ancestor test spares the card's own buttons and labels.
        if (host && widget->window() == host->window() && widget != m_launchPort
            && !m_launchPort->isAncestorOf(widget)) {
            const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            // A press that a child ignores is sent on to its parents, so one made on the card can
            // arrive here for a widget behind it. The position tells the two cases apart.
            if (!m_launchPort->rect().contains(m_launchPort->mapFromGlobal(global)))
                closeLaunchPort();
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace corvallet
