/*
 * Runs the new-show wizard: a fixed header and footer around a scroll area that holds one page at
 * a time, all drawn from a single NewShowState. Moving a step changes that state first; showStep
 * then stops the media probe, builds the page and has refreshChrome bring the counter, dots and
 * buttons into line. Pages reach the state, the services and the probe through a context made for
 * each step, and must ask for a chrome refresh when a choice affects it. createShow passes a copy
 * of the state and a set of hooks to NewShowCreation, which may finish after the view has gone.
 * FreshEachOpen hosts content that is built when shown and thrown away when closed.
 */
#include "ui/wizard/NewShowView.h"
#include "ui/wizard/NewShowPages.h"

#include "audio/AudioSetupManager.h"
#include "audio/WizardMediaProbe.h"
#include "foundation/DialogTracker.h"
#include "log/AppLogManager.h"
#include "osc/OSCManager.h"
#include "appstate/AppState.h"
#include "project/NewShowCreation.h"
#include "video/CameraManager.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/FrameOnScreen.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SplashIcon.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QStandardPaths>
#include <algorithm>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QPainterPath>
#include <QToolTip>
#include <QVariantAnimation>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// One dot per visible step: the shown one large in the accent, those before
// it dimmed, those after it faint. A move of the shown step springs the
// sizes and colours from the old look to the new one.
class WizardStepDots : public QWidget {
public:
    // A large dot is 10 high, so 12 leaves 1 free above and below it.
    explicit WizardStepDots(QWidget* parent) : QWidget(parent) { setFixedHeight(12); }

    // Takes the new look at once, then replays the way to it if the shown step moved. A call with
    // the same step, as when a choice refreshes the chrome, ends a running spring on its final
    // look.
    void setSteps(int count, int current, const QStringList& titles)
    {
        // The first call finds a count of 0 and so does not spring: there is no earlier look to
        // start from.
        const bool moved = m_count > 0 && current != m_current;
        m_from = m_current;
        m_count = count;
        m_current = current;
        // Each dot has a slot of 10 with a gap of 6 between slots and 2 free at either end. Five
        // steps give 50 + 24 + 4 = 78. Painting and the tooltips rely on the same sizes.
        setFixedWidth(count * 10 + (count - 1) * 6 + 4);
        setToolTip(plainToolTip(titles.value(current)));
        m_titles = titles;
        // A spring still running would go on writing its progress over the value set next.
        if (m_spring)
            m_spring->stop();
        m_progress = 1;
        if (moved && Motion::isEnabled()) {
            const Motion::Animation spring = Motion::spring(0.3, 0.825);
            if (!m_spring) {
                m_spring = new QVariantAnimation(this);
                m_spring->setStartValue(0.0);
                m_spring->setEndValue(1.0);
                connect(m_spring, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                    m_progress = value.toReal();
                    update();
                });
            }
            m_spring->setDuration(Motion::durationMs(spring));
            m_spring->setEasingCurve(Motion::easingCurve(spring));
            // Back to the old look before the start, so a repaint cannot show the new look for a
            // moment.
            m_progress = 0;
            m_spring->start();
        }
        update();
    }
    int count() const { return m_count; }
    bool isSpringing() const { return m_spring && m_spring->state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        qreal x = 2;
        for (int i = 0; i < m_count; ++i) {
            const Look from = look(i, m_from);
            const Look to = look(i, m_current);
            const qreal p = m_progress;
            // A spring curve may run past 1 before it settles: at 1.1, a dot shrinking from 10 to
            // 7 is drawn at 6.7. The size is kept from going below 0 and the colour parts within 0
            // to 1 for the same reason.
            const qreal size = std::max(0.0, from.size + (to.size - from.size) * p);
            auto mix = [p](qreal a, qreal b) { return std::clamp(a + (b - a) * p, 0.0, 1.0); };
            QColor colour = QColor::fromRgbF(float(mix(from.colour.redF(), to.colour.redF())),
                                             float(mix(from.colour.greenF(), to.colour.greenF())),
                                             float(mix(from.colour.blueF(), to.colour.blueF())),
                                             float(mix(from.colour.alphaF(), to.colour.alphaF())));
            painter.setBrush(colour);
            // Centred in its slot whatever its size, so neighbours do not shift as a dot grows: a
            // dot of 7 starts 1.5 into the slot.
            painter.drawEllipse(QRectF(x + (10 - size) / 2, (height() - size) / 2, size, size));
            x += 16;
        }
    }

    bool event(QEvent* event) override
    {
        // Each dot's tooltip is its own step's title.
        if (event->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(event);
            // The gap after a dot counts as part of it: x = 35 gives 33 / 16, which is dot 2. The
            // clamp holds the free ends to the first and last dot, and gives 0 when there are no
            // steps yet.
            const int i = std::clamp(int((help->pos().x() - 2) / 16), 0, std::max(0, m_count - 1));
            QToolTip::showText(help->globalPos(), plainToolTip(m_titles.value(i)), this);
            return true;
        }
        return QWidget::event(event);
    }

private:
    struct Look {
        qreal size;
        QColor colour;
    };
    // The resting look of one dot for a given shown step. Painting asks for it twice, with the old
    // step and the new one, and mixes the two.
    static Look look(int dot, int current)
    {
        QColor colour = dot <= current ? Palette::accentBlue() : QColor(Qt::white);
        colour.setAlphaF(dot == current ? 1.0f : dot < current ? 0.5f : 0.18f);
        return {dot == current ? 10.0 : 7.0, colour};
    }

    int m_count = 0;
    int m_current = 0;
    int m_from = 0;
    // 0 is the look for m_from, 1 the look for m_current; at rest it is 1.
    qreal m_progress = 1;
    QStringList m_titles;
    // Made at the first animated move and used again after that; the widget owns it.
    QVariantAnimation* m_spring = nullptr;
};

// Lies over the bottom of the page area while more of the page is below:
// the background grey fading in, a chevron at its foot. Clicks go through.
class MoreBelowHint : public QWidget {
public:
    explicit MoreBelowHint(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(48);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The same grey with no opacity, so down the strip just the opacity changes and the foot
        // merges with the page background.
        QColor clear = NewShowView::backgroundGrey();
        clear.setAlphaF(0);
        QLinearGradient fade(0, 0, 0, height());
        fade.setColorAt(0, clear);
        fade.setColorAt(1, NewShowView::backgroundGrey());
        painter.fillRect(rect(), fade);
        const int side = SymbolIcon::boxSizeForPointSize(18);
        SymbolIcon::paint(painter, QRectF((width() - side) / 2.0, height() - 4 - side, side, side),
                          QStringLiteral("chevron.compact.down"), Palette::secondary());
    }
};

// Changes one role in all colour groups, so a disabled widget keeps this colour too. The other
// roles stay as they were.
void wizardTint(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

}  // namespace

// The order matters: the closing resetWizard shows a page, which needs the counter, the dots, the
// scroll area, the hint and the footer buttons to exist. That first stepShown is sent from inside
// the constructor, before a caller can have connected to it.
NewShowView::NewShowView(Services services, QWidget* parent) : QWidget(parent), m_services(std::move(services))
{
    setObjectName(QStringLiteral("newShowView"));
    // Its pages scroll inside it; on a free area smaller than its least
    // size (a laptop at 200 %) the whole view scrolls both ways.
    setMaximumSize(contentWidth, contentHeight);
    resize(contentWidth, contentHeight);
    setAutoFillBackground(true);
    wizardTint(this, QPalette::Window, backgroundGrey());
    wizardTint(this, QPalette::WindowText, Qt::white);
    // Without a factory there is no probe, and the pages are handed a null one.
    if (m_services.makeProbe)
        m_probe = m_services.makeProbe();
    m_cameraChoice = m_services.cameraChoice;
    // A hold passed in with the services is used as it is. Otherwise the view makes its own and
    // owns it, provided that both the app state and the camera manager are there.
    if (!m_cameraChoice && m_services.appState && m_services.camera)
        m_cameraChoice = new CameraChoiceHold(*m_services.appState, cameraChoiceOf(*m_services.camera), this);

    QWidget& body = FrameOnScreen::scrollingBody(*this);
    body.setMinimumSize(contentWidth, leastHeight);
    auto* column = new QVBoxLayout(&body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto* topRule = new QFrame(this);
    topRule->setFrameShape(QFrame::HLine);
    column->addWidget(topRule);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("wizardScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);
    // A child of the scroll area itself, not of its content: it stays put while the page scrolls
    // and survives the change of page.
    m_moreBelowHint = new MoreBelowHint(m_scroll);
    m_moreBelowHint->setObjectName(QStringLiteral("wizardMoreBelowHint"));
    m_moreBelowHint->hide();
    QScrollBar* scrollBar = m_scroll->verticalScrollBar();
    // The position tells how much is left below, the range changes as the page grows or shrinks;
    // either can turn the hint on or off.
    connect(scrollBar, &QScrollBar::valueChanged, this, &NewShowView::refreshMoreBelow);
    connect(scrollBar, &QScrollBar::rangeChanged, this, &NewShowView::refreshMoreBelow);
    m_scroll->viewport()->installEventFilter(this);

    // Back and Next stay in view below the body as it scrolls.
    buildFooterButtons();
    const QWidget& foot = FrameOnScreen::keepButtonsBelowBody(*this, {m_back}, {m_skip}, *m_primary);
    // The footer takes its height out of the view's least height, so body and footer together need
    // no more than that. This replaces the height set on the body above, before the footer could
    // be measured.
    body.setMinimumHeight(std::max(0, leastHeight - foot.sizeHint().height()));

    // The first page comes on screen: its reset proposes a name.
    resetWizard();
}

NewShowView::~NewShowView()
{
    stopProbe();
}

// Makes the counter and the dots but leaves them empty; refreshChrome fills them when the first
// page is shown.
QWidget* NewShowView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(28, 18, 28, 18);
    row->setSpacing(16);
    auto* icon = new PlainLabel(header);
    icon->setObjectName(QStringLiteral("wizardIcon"));
    icon->setFixedSize(34, 34);
    {
        const qreal ratio = devicePixelRatioF();
        // Drawn at the screen's real resolution: at a ratio of 2 the pixmap holds 68 by 68 pixels,
        // while the painter below still works in units of 34.
        QPixmap clipped(QSize(34, 34) * ratio);
        clipped.setDevicePixelRatio(ratio);
        clipped.fill(Qt::transparent);
        QPainter painter(&clipped);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath corners;
        corners.addRoundedRect(QRectF(0, 0, 34, 34), 8, 8);
        painter.setClipPath(corners);
        // The empty source rectangle stands for the whole pixmap.
        painter.drawPixmap(QRectF(0, 0, 34, 34), SplashIcon::pixmap(34, ratio), QRectF());
        // The painter has to be finished with the pixmap before the label takes it.
        painter.end();
        icon->setPixmap(clipped);
    }
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new PlainLabel(QStringLiteral("Launch New Show"), header);
    title->setFont(Typography::font(Typography::TextStyle::Title2, Typography::Weight::Bold));
    m_counter = new PlainLabel(header);
    m_counter->setObjectName(QStringLiteral("wizardStepCounter"));
    m_counter->setFont(Typography::font(Typography::TextStyle::Subheadline));
    wizardTint(m_counter, QPalette::WindowText, Palette::secondary());
    texts->addWidget(title);
    texts->addWidget(m_counter);
    row->addLayout(texts);
    row->addStretch(1);
    auto* close = new QPushButton(header);
    close->setObjectName(QStringLiteral("wizardClose"));
    close->setFlat(true);
    close->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), Palette::secondary()));
    close->setToolTip(plainToolTip(QStringLiteral("Close without creating a show.")));
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &NewShowView::abandonWizard);
    row->addWidget(close);
    auto* divider = new QFrame(header);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(16);
    row->addWidget(divider);
    m_dots = new WizardStepDots(header);
    m_dots->setObjectName(QStringLiteral("wizardStepDots"));
    row->addWidget(m_dots);
    return header;
}

void NewShowView::buildFooterButtons()
{
    m_back = new QPushButton(QStringLiteral("\u2190 Back"), this);
    m_back->setObjectName(QStringLiteral("wizardBack"));
    m_back->setFlat(true);
    // Keeps Enter from pressing Back, and below Skip, when the view sits in a dialog.
    m_back->setAutoDefault(false);
    connect(m_back, &QPushButton::clicked, this, &NewShowView::goBack);
    m_skip = new QPushButton(QStringLiteral("Skip setup"), this);
    m_skip->setObjectName(QStringLiteral("wizardSkip"));
    m_skip->setFlat(true);
    m_skip->setAutoDefault(false);
    m_skip->setToolTip(plainToolTip(QStringLiteral("Create the show now with what you've set so far.")));
    // Skip goes straight to creation without asking canAdvance; createShow has its own guard
    // against a second run.
    connect(m_skip, &QPushButton::clicked, this, &NewShowView::createShow);
    // Flat on the window's dark grey: their words in the window's white,
    // not the light buttons' black.
    for (QPushButton* flat : {m_back, m_skip})
        wizardTint(flat, QPalette::ButtonText, Qt::white);
    m_primary = new QPushButton(this);
    m_primary->setObjectName(QStringLiteral("wizardPrimary"));
    connect(m_primary, &QPushButton::clicked, this, [this] {
        // Asked again at the click, because the button's enabled state is only as fresh as the
        // last refreshChrome.
        if (!m_state.canAdvance())
            return;
        if (m_state.isLastStep())
            createShow();
        else
            goNext();
    });
}

// Reads the state and writes it to the header and footer; it changes nothing in the state and
// leaves the page alone. Call it after a change that can affect the visible steps, their titles or
// canAdvance.
void NewShowView::refreshChrome()
{
    m_counter->setText(m_state.stepCounterText());
    QStringList titles;
    const QList<Step> steps = m_state.visibleSteps();
    for (Step step : steps)
        titles.append(m_state.stepTitle(step));
    // Choices can shorten the list of steps, so the index is held to its last entry: index 9 with
    // 8 steps marks dot 7. The titles come from the same list, which keeps each tooltip with its
    // dot.
    static_cast<WizardStepDots*>(m_dots)->setSteps(int(steps.size()), std::min(m_state.stepIdx, int(steps.size()) - 1),
                                                   titles);
    m_back->setVisible(m_state.stepIdx >= 1);
    // On the last step the main button creates the show itself, so Skip would do the same thing
    // twice over.
    m_skip->setVisible(!m_state.isLastStep());
    const bool last = m_state.isLastStep();
    m_primary->setText(last ? QStringLiteral("Create Show \u2713") : QStringLiteral("Next \u2192"));
    wizardTint(m_primary, QPalette::Button, last ? Palette::green() : Palette::accentBlue());
    wizardTint(m_primary, QPalette::ButtonText, Qt::white);
    m_primary->setEnabled(m_state.canAdvance() && !m_creating);
    m_skip->setEnabled(!m_creating);
}

// Builds the page for the current step from nothing, so whatever a page must keep between visits
// has to live in the state or the services. The stop comes first because a page may start the
// probe while it is being built, as the timecode set-up page does; a later stop would silence it.
void NewShowView::showStep()
{
    // The leaving page's off-screen work: the probe belongs to the camera,
    // audio and timecode pages.
    stopProbe();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(18);
    m_heading = new PlainLabel(m_state.stepHeading(), content);
    m_heading->setObjectName(QStringLiteral("wizardHeading"));
    m_heading->setFont(Typography::systemFont(22, Typography::Weight::Bold));
    m_subtitle = new PlainLabel(m_state.stepSubtitle(), content);
    m_subtitle->setFont(Typography::systemFont(13));
    wizardTint(m_subtitle, QPalette::WindowText, Palette::secondary());
    auto* headingBlock = new QVBoxLayout;
    headingBlock->setSpacing(3);
    headingBlock->addWidget(m_heading);
    headingBlock->addWidget(m_subtitle);
    column->addLayout(headingBlock);

    // Lives only for this call. Pages copy it into their handlers; what it refers to belongs to
    // the view and outlasts the page.
    const NewShowPageContext context{
        .wizard = *this,
        .state = m_state,
        .services = m_services,
        .probe = m_probe.get(),
        .refreshChrome = [this] { refreshChrome(); },
    };
    // m_page is used right after the switch, so a new Step needs a case here, or the pointer would
    // still be that of the previous page.
    switch (m_state.currentStep()) {
    case Step::details:
        m_page = newShowDetailsPage(context);
        break;
    case Step::schedule:
        m_page = newShowSchedulePage(context);
        break;
    case Step::camera:
        m_page = newShowCameraPage(context);
        break;
    case Step::audio:
        m_page = newShowAudioPage(context);
        break;
    case Step::consoleSel:
        m_page = newShowConsoleChoices(context);
        break;
    case Step::mediaSel:
        m_page = newShowMediaServerChoices(context);
        break;
    case Step::tcSel:
        m_page = newShowTimecodeChoices(context);
        break;
    case Step::consoleSet:
        m_page = newShowConsoleSetupPage(context);
        break;
    case Step::mediaSet:
        m_page = newShowMediaSetupPage(context);
        break;
    case Step::tcSet:
        m_page = newShowTimecodeSetupPage(context);
        break;
    case Step::cloud:
        m_page = newShowCloudPage(context);
        break;
    case Step::review:
        m_page = newShowReviewPage(context);
        break;
    }
    m_page->setObjectName(QStringLiteral("wizardPage.") + NewShowState::caseName(m_state.currentStep()));
    column->addWidget(m_page);
    column->addStretch(1);
    // A new scroll content each step: it starts at the top.
    m_scroll->setWidget(content);
    // setWidget has just deleted the previous content with its page, handlers and any fade still
    // running. The filter went with it, so each new content needs its own.
    content->installEventFilter(this);
    if (Motion::isEnabled()) {
        const Motion::Animation ease = Motion::easeInOut018();
        auto* opacity = new QGraphicsOpacityEffect(content);
        opacity->setOpacity(0);
        content->setGraphicsEffect(opacity);
        // A child of the content, so leaving the page in the middle of a fade removes the
        // animation together with what it changes. Taking the effect off at the end also deletes
        // it.
        auto* fade = new QVariantAnimation(content);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setDuration(Motion::durationMs(ease));
        fade->setEasingCurve(Motion::easingCurve(ease));
        connect(fade, &QVariantAnimation::valueChanged, opacity,
                [opacity](const QVariant& value) { opacity->setOpacity(value.toReal()); });
        // The finished page draws without the effect.
        connect(fade, &QVariantAnimation::finished, content, [content] { content->setGraphicsEffect(nullptr); });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    refreshChrome();
    refreshMoreBelow();
    // Sent last, so a listener finds the page, the buttons and the hint already in place.
    emit stepShown(m_state.currentStep());
}

// Shared by the window background and the hint's fade, which must match for the fade to blend in.
QColor NewShowView::backgroundGrey()
{
    return QColor::fromRgbF(0.11f, 0.11f, 0.11f);
}

// contentTop is 0 at the top and goes negative on scrolling down. With a viewport of 400 and a
// content of 700, a top of -100 gives 401 < 600, so more is below; at -300 it is 401 < 400, so the
// end is reached. The extra 1 keeps a rest of a single pixel from showing the hint.
bool NewShowView::moreBelow(qreal viewportHeight, qreal contentHeight, qreal contentTop)
{
    return viewportHeight + 1 < contentHeight + contentTop;
}

bool NewShowView::moreBelow() const
{
    const QWidget* content = m_scroll->widget();
    // No content is set until the first page is shown, yet the scroll bar and the viewport can
    // already ask for a refresh.
    if (!content)
        return false;
    return moreBelow(m_scroll->viewport()->height(), content->height(), content->y());
}

bool NewShowView::isStepDotsSpringing() const
{
    return static_cast<const WizardStepDots*>(m_dots)->isSpringing();
}

void NewShowView::refreshMoreBelow()
{
    const QWidget* viewport = m_scroll->viewport();
    // Placed in the scroll area's coordinates along the foot of the viewport: a viewport of height
    // 400 at y 0 puts the 48-high hint at 352.
    m_moreBelowHint->setGeometry(viewport->x(), viewport->y() + viewport->height() - m_moreBelowHint->height(),
                                 viewport->width(), m_moreBelowHint->height());
    m_moreBelowHint->setVisible(moreBelow());
    m_moreBelowHint->raise();
}

bool NewShowView::eventFilter(QObject* watched, QEvent* event)
{
    // The refresh waits for the next turn of the event loop, when the resize or move has been
    // dealt with and the sizes can be read. It is dropped if the view goes first. The event itself
    // is passed on, not swallowed.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move)
        && (watched == m_scroll->viewport() || watched == m_scroll->widget()))
        QTimer::singleShot(0, this, &NewShowView::refreshMoreBelow);
    return QWidget::eventFilter(watched, event);
}

// Coming back to the first step is a fresh start: from index 1, Back resets the state and proposes
// a new name, so earlier entries do not survive it. Between later steps the state is kept.
void NewShowView::goBack()
{
    if (m_state.stepIdx == 0)
        return;
    m_state.goBack();
    if (m_state.stepIdx == 0)
        resetWizard();
    else
        showStep();
}

void NewShowView::goNext()
{
    const int before = m_state.stepIdx;
    m_state.goNext();
    // The state may refuse to move. Showing the step again would then throw away the current page
    // and its focus for nothing.
    if (m_state.stepIdx != before)
        showStep();
}

void NewShowView::resetWizard()
{
    m_state.reset(randomShowName());
    showStep();
}

// The state is read for tracking before dismiss, which may take the view down. Both services are
// optional.
void NewShowView::abandonWizard()
{
    if (m_services.track)
        m_services.track(QStringLiteral("wizard_abandoned"), m_state.abandonedProperties());
    if (m_services.dismiss)
        m_services.dismiss();
}

// Stores the choice without rebuilding the page, so the control just clicked stays alive. The
// refresh then updates the steps and the main button, as it does for the media server and the
// timecode.
void NewShowView::chooseConsole(Console console)
{
    m_state.console = console;
    refreshChrome();
}

void NewShowView::chooseMediaServer(MediaServer server)
{
    m_state.mediaServer = server;
    refreshChrome();
}

// Nothing is switched over yet: the choice reaches the services through applyLinkChoices, when the
// set-up page is built or the show is created.
void NewShowView::chooseTimecode(TC tc)
{
    m_state.tc = tc;
    refreshChrome();
}

// Called on step changes, on hiding, on creation and on destruction, so the probe's stop has to
// bear being called when nothing runs.
void NewShowView::stopProbe()
{
    if (m_probe)
        m_probe->stop();
}

// A host may hide the view and delete it later; capture ends here and does not wait for the
// destructor.
void NewShowView::hideEvent(QHideEvent* event)
{
    stopProbe();
    QWidget::hideEvent(event);
}

// Wraps the manager in two functions, which may outlive it: once it is gone, reading gives an
// empty uid and selecting does nothing.
CameraChoiceHold::Camera NewShowView::cameraChoiceOf(CameraManager& camera)
{
    const QPointer<CameraManager> manager(&camera);
    CameraChoiceHold::Camera view;
    view.selectedUID = [manager] {
        return manager && manager->selectedCamera() ? manager->selectedCamera()->uniqueID() : QString();
    };
    view.select = [manager](const QString& uid) {
        if (!manager)
            return;
        // An empty uid stands for no camera and clears the selection, the counterpart of what
        // selectedUID returns when none is selected.
        if (uid.isEmpty()) {
            manager->selectCamera(nullptr);
            return;
        }
        // A camera unplugged meanwhile is not chosen: the selection stays.
        for (const CaptureDeviceRef& device : manager->availableCameras())
            if (device->uniqueID() == uid) {
                manager->selectCamera(device);
                return;
            }
    };
    return view;
}

// Checks what it needs, then hands over with hooks for each thing that creation wants from the
// window. Creation may still be going on when this returns, for the file panel answers through a
// callback. m_creating blocks a second run until the finished hook clears it.
void NewShowView::createShow()
{
    if (m_creating || !m_services.project || !m_services.appState || !m_services.audio)
        return;
    m_creating = true;
    refreshChrome();
    // Hooks can run after the view has been deleted, so they reach it through this guarded pointer
    // or hold copies of what they need.
    QPointer<NewShowView> self(this);
    NewShowCreation::Hooks hooks;
    hooks.stopProbe = [self] {
        if (self)
            self->stopProbe();
    };
    hooks.track = m_services.track;
    // Guarded on its own, apart from the view: a hold passed in by the services may outlive the
    // view, while one the view made goes with it.
    const QPointer<CameraChoiceHold> cameraChoice(m_cameraChoice);
    hooks.applyHeldCamera = [cameraChoice] {
        if (cameraChoice)
            cameraChoice->applyHeld();
    };
    hooks.mayCreate = m_services.mayCreate;
    hooks.chooseFile = [self](const QString& suggested, std::function<void(std::optional<QString>)> chosen) {
        FilePanels::SaveOptions options;
        options.title = QStringLiteral("New Show");
        options.message = QStringLiteral(
            "Choose where to save the show. The file name is the show name; recordings save alongside it.");
        options.prompt = QStringLiteral("Create");
        options.suggestedName = suggested;
        // Shows are kept with a person's documents, wherever the program was started.
        options.directory = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        options.allowedExtensions = {QStringLiteral("qvshow")};
        options.canCreateDirectories = true;
        // An existing show is asked about with the wizard's own alert.
        options.confirmsOverwrite = false;
        // With the view gone, the panel opens without a parent window. The answer is passed on as
        // a path, or as nullopt when no file was chosen.
        FilePanels::shared().beginSavePanel(options, self ? self->window() : nullptr,
                                            [chosen = std::move(chosen)](const FilePanels::SaveResult& result) {
                                                chosen(result ? std::optional<QString>(*result) : std::nullopt);
                                            });
    };
    hooks.confirmReplace = [](const QString& title, const QString& text) {
        DialogTracker::ModalAlert alert;
        alert.messageText = title;
        alert.informativeText = text;
        alert.style = DialogTracker::ModalAlert::Style::warning;
        alert.buttons = {QStringLiteral("Replace"), QStringLiteral("Cancel")};
        // Runs until the user answers. True means the first button, so "Replace" has to stay first
        // in the list.
        return DialogTracker::shared().runModalAlert(alert) == DialogTracker::firstButtonResponse;
    };
    // A copy, so creation and the link choices work from the same settings even if the wizard
    // changes or closes meanwhile.
    const NewShowState state = m_state;
    const std::function<void(const NewShowState&)> applyLinks = m_services.applyLinkChoices;
    hooks.applyLinkChoices = [applyLinks, state] {
        if (applyLinks)
            applyLinks(state);
    };
    // The follow-up outlives the window: it holds what it needs itself.
    hooks.createCloudShow = m_services.createCloudShow;
    // After a creation openCreated takes the place of dismiss; dismiss is used when there is no
    // openCreated.
    const std::function<void()> dismiss = m_services.openCreated ? m_services.openCreated : m_services.dismiss;
    hooks.closeWindow = [dismiss] {
        if (dismiss)
            dismiss();
    };
    // The flag is cleared before the refresh, which reads it to enable the buttons again, and the
    // signal follows when the view is usable once more.
    hooks.finished = [self](bool created) {
        if (!self)
            return;
        self->m_creating = false;
        self->refreshChrome();
        emit self->creationFinished(created);
    };
    // The pointers can be dereferenced because the guard at the top has returned if one was null.
    NewShowCreation::createShow(state, *m_services.project, *m_services.appState, *m_services.audio,
                                std::move(hooks));
}

FreshEachOpen::FreshEachOpen(Content content, QWidget* parent)
    : QWidget(parent), m_makeContent(std::move(content)), m_session(QUuid::createUuid())
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
}

// Content left from before, as after a minimised window is restored, is kept. Otherwise it is
// built now, and its least size becomes the host's, so a window cannot squeeze it below that.
void FreshEachOpen::showEvent(QShowEvent* event)
{
    if (!m_content && m_makeContent) {
        m_content = m_makeContent(this);
        layout()->addWidget(m_content);
        setMinimumSize(m_content->minimumSize());
    }
    QWidget::showEvent(event);
}

void FreshEachOpen::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, as when the window is minimised. The user's
    // entries must survive that, so just a hide made by the program drops the content.
    if (event->spontaneous())
        return;
    // The wizard is thrown away with its probe; the next showing starts anew.
    if (m_content) {
        // Hidden first, so that its own clean-up on hiding runs now. The deletion waits for the
        // event loop, because the hide may come from a click on a button inside the content, whose
        // handler is still running.
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
        // Renewed along with the content, so one showing does not share its id with the next.
        m_session = QUuid::createUuid();
    }
}

// Points the probe at an audio input, either to decode LTC or to follow the program sound. Without
// a probe or an audio manager it does nothing.
void NewShowView::probeAudio(bool decodeLTC)
{
    AudioSetupManager* audio = m_services.audio;
    if (!m_probe || !audio)
        return;
    // Decoding prefers the LTC device and falls back to the program device when none is set.
    std::optional<AudioDevice> device = decodeLTC && audio->ltcDevice() ? audio->ltcDevice() : audio->pgmDevice();
    const CaptureDeviceRef capture = device ? audio->captureDeviceForInput(device) : CaptureDeviceRef();
    // Logged before the outcome is acted on, so an input without a capture device leaves a trace
    // too.
    AppLogManager::shared().info(
        QStringLiteral("wizard.probe"),
        QStringLiteral("probeAudio decode=%1 dev=%2 uid=%3 avCapture=%4")
            .arg(decodeLTC ? QStringLiteral("true") : QStringLiteral("false"),
                 device ? device->name : QStringLiteral("nil"), device ? device->uid : QStringLiteral("-"),
                 capture ? capture->localizedName() : QStringLiteral("NIL")));
    if (!capture) {
        m_probe->stop();
        return;
    }
    // Channel and mode are set before configure, to be in place when it takes up the device. A
    // negative index is raised to the first channel, 0.
    m_probe->setChannel(std::max(0, decodeLTC ? audio->ltcChannelIndex() : audio->pgmChannelIndex()));
    m_probe->setDecodeLTC(decodeLTC);
    m_probe->configure(nullptr, capture);
    // Configuring drops the monitor output: listening comes back as the
    // switch shows it.
    if (!decodeLTC)
        m_probe->setMonitoring(m_state.monitorAudio);
}

void NewShowView::sendTestGo()
{
    // The time comes from the services when they supply a clock, otherwise from the system in UTC.
    // The echo check takes it the same way, so the two times can be compared.
    const QDateTime now = m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
    // The state notes the test before anything is sent, so a quick echo finds it already begun.
    // When it returns no cue, nothing is sent and no signal goes out.
    const std::optional<double> cue = m_state.beginTestGo(now);
    if (!cue)
        return;
    if (m_services.osc)
        m_services.osc->sendTestGo(*cue);
    emit consoleChecksChanged();
}

void NewShowView::checkTestCueEcho()
{
    if (!m_services.appState)
        return;
    const std::optional<LXCue> cue = m_services.appState->lightingCue();
    const QDateTime now = m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
    // Passes on the cue the app currently shows, or nullopt if there is none, and leaves the
    // verdict to the state. The signal is sent only when the state answers true.
    if (m_state.checkTestCueEcho(cue ? std::optional<double>(cue->cueNumber) : std::nullopt, now))
        emit consoleChecksChanged();
}

// Collects the rows afresh at each call. Most come from the state, but the program audio is asked
// of the audio manager and the camera of a service, so those two show what is selected now.
QList<QPair<QString, QString>> NewShowView::reviewRows() const
{
    const QString dash = QStringLiteral("\u2014");
    QString audio = dash;
    if (m_services.audio && m_services.audio->pgmDevice())
        audio = m_services.audio->pgmDevice()->name;
    // One console has a longer wording of its own; the others appear under their raw value.
    const QString lighting = m_state.console == Console::ma2 ? QStringLiteral("grandMA2 \u00b7 MIDI MSC cue input")
                                                             : NewShowState::rawValue(m_state.console);
    return {
        {QStringLiteral("Show"), m_state.name.isEmpty() ? dash : m_state.name},
        {QStringLiteral("Acts"), m_state.schedule.actsSummary()},
        {QStringLiteral("Camera"), m_services.cameraSummary ? m_services.cameraSummary() : QStringLiteral("Camera")},
        {QStringLiteral("Program audio"), audio},
        {QStringLiteral("Lighting"), lighting},
        {QStringLiteral("Media server"), m_state.mediaServer == MediaServer::none
                                             ? QStringLiteral("None")
                                             : NewShowState::rawValue(m_state.mediaServer)},
        {QStringLiteral("Timecode"), NewShowState::rawValue(m_state.tc)},
        {QStringLiteral("Cloud"), m_state.wantsCloud ? QStringLiteral("Yes") : QStringLiteral("No")},
    };
}

}  // namespace corvallet
