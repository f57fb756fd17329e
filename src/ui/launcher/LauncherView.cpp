#include "ui/launcher/LauncherView.h"

#include "foundation/DateByteText.h"
#include "ui/kit/FrameOnScreen.h"
#include "ui/kit/MiddleElidedText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/launcher/DarkScheme.h"
#include "ui/launcher/RotatingAppIcon.h"

#include <QAction>
#include <QEnterEvent>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

namespace {

using W = Typography::Weight;

constexpr int kMinimumWidth = 760;
constexpr int kBaseMinimumHeight = 660;
// The left column's room above and below, and what is left of it where the
// window is too short for the column.
constexpr int kColumnMargin = 30;
constexpr int kTightColumnMargin = 12;

const QColor kLeftBackground = QColor::fromRgbF(0.12, 0.12, 0.12);
const QColor kRightBackground = QColor::fromRgbF(0.09, 0.09, 0.09);

void paintHoverTint(QWidget& widget, qreal radius)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.07));
    painter.drawRoundedRect(QRectF(widget.rect()), radius, radius);
}

// A borderless button whose content is laid out inside it, tinted while the
// pointer is over it.
class HoverButton final : public QPushButton {
public:
    HoverButton(const QString& name, qreal radius, QWidget* parent) : QPushButton(parent), m_radius(radius)
    {
        setObjectName(name);
        setAccessibleName(name);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        // A push button is one line high; this one grows with its content.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override
    {
        return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
    }
    // As tall as its content at its width: a wrapped subtitle's lines.
    bool hasHeightForWidth() const override { return layout() ? layout()->hasHeightForWidth() : false; }
    int heightForWidth(int width) const override
    {
        return layout() ? layout()->totalHeightForWidth(width) : QPushButton::heightForWidth(width);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_radius >= 0 && underMouse())
            paintHoverTint(*this, m_radius);
    }

private:
    qreal m_radius;  // negative: no tint
};

// The 40 × 40 tile of a launcher row: the symbol in a stroked rounded square.
class IconTile final : public QWidget {
public:
    IconTile(const QString& symbol, QWidget* parent) : QWidget(parent), m_symbol(symbol)
    {
        setFixedSize(40, 40);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor::fromRgbF(1, 1, 1, 0.22), 1.5);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 9, 9);
        const int box = SymbolIcon::boxSizeForPointSize(17);
        const QRectF glyph((width() - box) / 2.0, (height() - box) / 2.0, box, box);
        SymbolIcon::paint(painter, glyph, m_symbol, QColor::fromRgbF(1, 1, 1, 0.85));
    }

private:
    QString m_symbol;
};

QLabel* transparentLabel(QLabel* label)
{
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

// ---- Texts ----

QString LauncherView::folderText(const QUrl& project, const QString& home)
{
    QString folder = QFileInfo(project.path()).path();
    QString root = home;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    if (root.isEmpty() || root == QLatin1String("/"))
        return folder;
    if (folder == root)
        return QStringLiteral("~");
    if (folder.startsWith(root + QLatin1Char('/')))
        return QStringLiteral("~") + folder.mid(root.size());
    return folder;
}

QString LauncherView::subtitleText(const QString& folder, const std::optional<QDateTime>& openedAt,
                                   const std::optional<QDateTime>& modified, const QDateTime& now)
{
    if (openedAt && openedAt->isValid())
        return folder + QStringLiteral(" \u00b7 ") + relativeAbbreviatedDateText(now, *openedAt);
    if (modified && modified->isValid())
        return folder + QStringLiteral(" \u00b7 edited ") + relativeAbbreviatedDateText(now, *modified);
    return folder;
}

QString LauncherView::titleText(const QUrl& project)
{
    return QFileInfo(project.path()).completeBaseName();
}

// ---- The view ----

LauncherView::LauncherView(Actions actions, const QString& shortVersion, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setWindowTitle(windowTitleText());
    setPalette(darkScheme(kLeftBackground));
    setAutoFillBackground(true);
    // Tall enough for the ways in with their subtitles wrapped; more when
    // the layout needs it (keepRoomForTheLayout).
    setMinimumSize(kMinimumWidth, kBaseMinimumHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The left column scrolls where the window is shorter than it (a screen
    // scaled up); the recent list scrolls on its own.
    m_leftColumn = makeLeftColumn(shortVersion);
    auto* leftScroll = new QScrollArea(this);
    m_leftScroll = leftScroll;
    leftScroll->setObjectName(QStringLiteral("launcherLeftScroll"));
    leftScroll->setFrameShape(QFrame::NoFrame);
    leftScroll->setWidgetResizable(true);
    leftScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    leftScroll->setWidget(m_leftColumn);
    leftScroll->viewport()->setAutoFillBackground(false);
    leftScroll->setFixedWidth(m_leftColumn->minimumWidth());
    row->addWidget(leftScroll);
    row->addWidget(makeRightColumn(), 1);
    setRecentProjects({}, QString(), QDateTime::currentDateTime());
}

bool LauncherView::event(QEvent* event)
{
    // The layout has taken the change (a menu bar set on it, a font, a
    // shown row) by the time its request reaches the view.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show
        || event->type() == QEvent::ScreenChangeInternal)
        keepRoomForTheLayout();
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)
        giveWayToTheWaysIn();
    return handled;
}

void LauncherView::giveWayToTheWaysIn()
{
    if (!m_leftColumn || !m_leftScroll || !m_leftColumn->layout())
        return;
    // The height the scroll area shows, its frame and the window's own
    // layout taken off: the window's height less what stands above it.
    const int menuBar = layout() && layout()->menuBar() ? layout()->menuBar()->sizeHint().height() : 0;
    const int room = height() - menuBar;
    if (room <= 0)
        return;
    // What the column needs with every part shown: as laid out now, with
    // the parts given way counted back in (each takes exactly its height).
    const int width = m_leftColumn->minimumWidth();
    QLayout& column = *m_leftColumn->layout();
    int needed = column.hasHeightForWidth() ? column.totalHeightForWidth(width) : column.totalSizeHint().height();
    for (QWidget* part : std::as_const(m_givesWay))
        if (part && part->isHidden())
            needed += part->sizeHint().height();
    const QMargins margins = column.contentsMargins();
    needed += kColumnMargin - margins.top() + kColumnMargin - margins.bottom();
    // In turn while the column is still taller than the room: each part
    // (the column's room above and below where the list holds none).
    int vertical = kColumnMargin;
    for (QWidget* part : std::as_const(m_givesWay)) {
        const bool gives = needed > room;
        if (!part) {
            if (gives) {
                needed -= 2 * (kColumnMargin - kTightColumnMargin);
                vertical = kTightColumnMargin;
            }
            continue;
        }
        if (gives)
            needed -= part->sizeHint().height();
        if (part->isHidden() != gives)
            part->setVisible(!gives);
    }
    if (margins.top() != vertical || margins.bottom() != vertical)
        column.setContentsMargins(margins.left(), vertical, margins.right(), vertical);
}

void LauncherView::keepRoomForTheLayout()
{
    if (!layout())
        return;
    // The explicit minimum keeps the layout from raising it itself, and the
    // wrapped subtitles' lines count only at a width: asked at this one.
    int needed = std::max(kBaseMinimumHeight, layout()->totalHeightForWidth(std::max(width(), kMinimumWidth)));
    if (m_leftColumn) {
        const int column = std::max(m_leftColumn->heightForWidth(m_leftColumn->minimumWidth()),
                                    m_leftColumn->minimumSizeHint().height());
        needed = std::max(needed, column + (layout()->menuBar() ? layout()->menuBar()->sizeHint().height() : 0));
    }
    if (isWindow()) {
        const int room = FrameOnScreen::room(*this).height();
        if (room > 0)
            needed = std::min(needed, room);
    }
    if (minimumHeight() != needed)
        setMinimumHeight(needed);
}

QWidget* LauncherView::makeLeftColumn(const QString& shortVersion)
{
    auto* column = new QWidget(this);
    column->setFixedWidth(340);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(30, kColumnMargin, 30, kColumnMargin);
    layout->setSpacing(0);

    // Header: the icon over the name and version, centred. Each part that
    // gives way where the window is short holds the room around it, so that
    // it takes exactly its own height with it (the column has no spacing).
    auto* iconBox = new QWidget(column);
    auto* iconLayout = new QVBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 4, 0, 6);
    m_icon = new RotatingAppIcon(RotatingAppIcon::Parameters{84, 22, 9, 0.7, 8}, iconBox);
    iconLayout->addWidget(m_icon, 0, Qt::AlignHCenter);
    layout->addWidget(iconBox);
    auto* titleBox = new QWidget(column);
    auto* title = new QHBoxLayout(titleBox);
    title->setContentsMargins(0, 0, 0, 6);
    title->setSpacing(8);
    title->addStretch(1);
    title->addWidget(schemeLabel(QStringLiteral("Corvallet"), 26, QPalette::WindowText, titleBox, W::Semibold));
    title->addWidget(schemeLabel(shortVersion, 26, QPalette::PlaceholderText, titleBox, W::Light));
    title->addStretch(1);
    layout->addWidget(titleBox);

    // Links.
    auto* linksBox = new QWidget(column);
    auto* linksLayout = new QVBoxLayout(linksBox);
    linksLayout->setContentsMargins(0, 12, 0, 20 - 7);
    linksLayout->setSpacing(0);
    const std::pair<QString, std::function<void()>> links[] = {
        {QStringLiteral("Check for Updates"),
         [this] {
             if (m_actions.checkForUpdates)
                 m_actions.checkForUpdates->trigger();
         }},
        {QStringLiteral("Documentation"),
         [this] {
             if (m_actions.openURL)
                 m_actions.openURL(m_actions.documentation);
         }},
        {QStringLiteral("Support"),
         [this] {
             if (m_actions.openURL)
                 m_actions.openURL(m_actions.support);
         }},
    };
    for (const auto& [title, action] : links) {
        auto* link = new HoverButton(title, -1, linksBox);
        auto* label = new QHBoxLayout(link);
        label->setContentsMargins(0, 0, 0, 0);
        label->setSpacing(4);
        label->addWidget(transparentLabel(schemeLabel(title, 14, QPalette::PlaceholderText, link)));
        auto* arrow = new PlainLabel(link);
        arrow->setPixmap(SymbolIcon::pixmap(QStringLiteral("arrow.right"), SymbolIcon::boxSizeForPointSize(11),
                                            darkScheme().color(QPalette::PlaceholderText), devicePixelRatioF()));
        label->addWidget(transparentLabel(arrow));
        label->addStretch(1);
        connect(link, &QPushButton::clicked, this, action);
        linksLayout->addWidget(link, 0, Qt::AlignLeft);
        linksLayout->addSpacing(7);
    }
    layout->addWidget(linksBox);

    // The ways in.
    auto* rows = new QVBoxLayout;
    rows->setSpacing(12);
    addLauncherRow(rows, QStringLiteral("plus.rectangle.on.folder"), QStringLiteral("Launch New Show"),
                   QStringLiteral("guided setup, console, timecode, go."), [this] {
                       m_actions.openWindow(QStringLiteral("new-show"));
                       m_actions.dismiss();
                   });
    addLauncherRow(rows, QStringLiteral("folder"), QStringLiteral("Open Project\u2026"),
                   QStringLiteral("from a .qvshow file."), [this] {
                       QPointer<LauncherView> self(this);
                       m_actions.presentOpenPanel([self](bool projectOpen) {
                           if (self && projectOpen)
                               self->m_actions.dismiss();
                       });
                   });
    addLauncherRow(rows, QStringLiteral("arrow.left.arrow.right"), QStringLiteral("Join a Show"),
                   QStringLiteral("as crew, on the network or cloud."), [this] {
                       m_actions.openWindow(QStringLiteral("show-monitor"));
                       m_actions.dismiss();
                   });
    addLauncherRow(rows, QStringLiteral("key"), accountRowTitle(), accountRowSubtitle(),
                   [this] { m_actions.openWindow(QStringLiteral("account")); });
    layout->addLayout(rows);
    layout->addStretch(1);

    // Credits.
    auto* creditsBox = new QWidget(column);
    auto* credits = new QVBoxLayout(creditsBox);
    credits->setContentsMargins(0, 12, 0, 0);
    credits->setSpacing(1);
    credits->addWidget(schemeLabel(QStringLiteral("Made by the Corvallet developers"), 11, QPalette::Mid, creditsBox));
    credits->addWidget(schemeLabel(QStringLiteral("for stage managers, in theatres."), 11, QPalette::Mid, creditsBox));
    layout->addWidget(creditsBox);
    // Where the window is shorter than the column, the credits give way
    // first, then the room above and below (none here), the icon, the links
    // and the name, so that the ways in show whole without scrolling as far
    // as the height lets them.
    m_givesWay = {creditsBox, nullptr, iconBox, linksBox, titleBox};
    return column;
}

void LauncherView::addLauncherRow(QVBoxLayout* layout, const QString& symbol, const QString& title,
                                  const QString& subtitle, std::function<void()> action)
{
    auto* row = new HoverButton(title, 10, this);
    auto* label = new QHBoxLayout(row);
    label->setContentsMargins(9, 7, 9, 7);
    label->setSpacing(15);
    label->addWidget(new IconTile(symbol, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(transparentLabel(schemeLabel(title, 16, QPalette::WindowText, row, W::Semibold)));
    // The column is narrower than a long subtitle: it wraps rather than
    // losing its end.
    QLabel* under = schemeLabel(subtitle, 13, QPalette::PlaceholderText, row);
    under->setWordWrap(true);
    texts->addWidget(transparentLabel(under));
    label->addLayout(texts);
    label->addStretch(1);
    connect(row, &QPushButton::clicked, this, std::move(action));
    layout->addWidget(row);
}

QWidget* LauncherView::makeRightColumn()
{
    auto* column = new QWidget(this);
    column->setPalette(darkScheme(kRightBackground));
    column->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* heading = schemeLabel(QStringLiteral("Recent Projects"), 16, QPalette::WindowText, column, W::Semibold);
    // The room around it belongs to the column's layout (the label's own
    // margins do not survive its polishing).
    auto* headingRow = new QHBoxLayout;
    headingRow->setContentsMargins(24, 22, 24, 12);
    headingRow->addWidget(heading);
    layout->addLayout(headingRow);

    m_recentStack = new QStackedWidget(column);
    layout->addWidget(m_recentStack, 1);

    // Nothing recent.
    auto* empty = new QWidget(m_recentStack);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(6);
    emptyLayout->addStretch(1);
    auto* clock = new PlainLabel(empty);
    clock->setPixmap(SymbolIcon::pixmap(QStringLiteral("clock"), SymbolIcon::boxSizeForPointSize(26),
                                        darkScheme().color(QPalette::Mid), devicePixelRatioF()));
    emptyLayout->addWidget(clock, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(schemeLabel(QStringLiteral("No recent projects"), 13, QPalette::PlaceholderText, empty), 0,
                           Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_recentStack->addWidget(empty);

    // The list and its bottom bar.
    auto* listed = new QWidget(m_recentStack);
    auto* listedLayout = new QVBoxLayout(listed);
    listedLayout->setContentsMargins(0, 0, 0, 0);
    listedLayout->setSpacing(0);
    auto* scroll = new QScrollArea(listed);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget(scroll);
    rows->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_rowsLayout->addStretch(1);
    scroll->setWidget(rows);
    scroll->viewport()->setAutoFillBackground(false);
    listedLayout->addWidget(scroll, 1);
    auto* divider = new QFrame(listed);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    listedLayout->addWidget(divider);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 16, 16, 16);
    bar->addStretch(1);
    auto* open = new QPushButton(QStringLiteral("Open Project"), listed);
    open->setObjectName(QStringLiteral("Open Project"));
    open->setDefault(true);
    open->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px;"
                                       " padding: 4px 12px; }")
                            .arg(Palette::accentBlue().name()));
    connect(open, &QPushButton::clicked, this, &LauncherView::openTarget);
    bar->addWidget(open);
    listedLayout->addLayout(bar);
    m_recentStack->addWidget(listed);
    return column;
}

void LauncherView::setRecentProjects(const QList<RecentProject>& projects, const QString& home, const QDateTime& now)
{
    for (LauncherRecentRow* row : std::as_const(m_rows))
        delete row;
    m_rows.clear();
    m_recentURLs.clear();
    for (const RecentProject& project : projects) {
        const QString subtitle =
            subtitleText(folderText(project.url, home), project.openedAt, project.modified, now);
        auto* row = new LauncherRecentRow(project.url, titleText(project.url), subtitle, m_rowsLayout->parentWidget());
        const QUrl url = project.url;
        connect(row, &LauncherRecentRow::clicked, this, [this, url] { select(url); });
        connect(row, &LauncherRecentRow::doubleClicked, this, [this, url] { openRecent(url); });
        row->setSelected(m_selected == url);
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        m_rows.append(row);
        m_recentURLs.append(url);
    }
    m_recentStack->setCurrentIndex(projects.isEmpty() ? 0 : 1);
}

void LauncherView::select(const QUrl& url)
{
    m_selected = url;
    for (LauncherRecentRow* row : std::as_const(m_rows))
        row->setSelected(row->url() == url);
}

void LauncherView::openRecent(const QUrl& url)
{
    if (!m_actions.openRecentProject || !m_actions.dismiss)
        return;
    // The launcher stays until the show is open (a missing file leaves it
    // up with the notice saying so), so the application is never left with
    // no window while the show is read.
    QPointer<LauncherView> self(this);
    m_actions.openRecentProject(url, [self](bool projectOpen) {
        if (self && projectOpen)
            self->m_actions.dismiss();
    });
}

void LauncherView::openTarget()
{
    if (m_selected)
        openRecent(*m_selected);
    else if (!m_recentURLs.isEmpty())
        openRecent(m_recentURLs.first());
}

QPushButton* LauncherView::button(const QString& title) const
{
    return findChild<QPushButton*>(title);
}

QList<LauncherRecentRow*> LauncherView::recentRows() const
{
    return m_rows;
}

bool LauncherView::showsEmptyPlaceholder() const
{
    return m_recentStack->currentIndex() == 0;
}

// ---- A recent row ----

LauncherRecentRow::LauncherRecentRow(const QUrl& url, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), m_url(url)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 10, 24, 10);
    layout->setSpacing(2);
    // Both lines elide to the column's width: a long name or folder never
    // widens the launcher, which opens at one width whatever it lists.
    m_title = schemeLabel(QString(), 14, QPalette::WindowText, this, Typography::Weight::Semibold);
    m_subtitle = schemeLabel(QString(), 11.5, QPalette::PlaceholderText, this);
    for (QLabel* line : {m_title, m_subtitle}) {
        line->setMinimumWidth(40);
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    MiddleElidedText::set(m_title, title);
    MiddleElidedText::set(m_subtitle, subtitle);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    restyle();
}

QString LauncherRecentRow::title() const
{
    auto* elided = m_title->findChild<MiddleElidedText*>();
    return elided ? elided->fullText() : m_title->text();
}

QString LauncherRecentRow::subtitle() const
{
    auto* elided = m_subtitle->findChild<MiddleElidedText*>();
    return elided ? elided->fullText() : m_subtitle->text();
}

void LauncherRecentRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    restyle();
    update();
}

void LauncherRecentRow::restyle()
{
    QPalette title = m_title->palette();
    title.setColor(QPalette::WindowText, m_selected ? QColor(Qt::white) : darkScheme().color(QPalette::WindowText));
    m_title->setPalette(title);
    QPalette subtitle = m_subtitle->palette();
    subtitle.setColor(QPalette::PlaceholderText, m_selected ? QColor::fromRgbF(1, 1, 1, 0.85)
                                                            : darkScheme().color(QPalette::PlaceholderText));
    m_subtitle->setPalette(subtitle);
}

void LauncherRecentRow::paintEvent(QPaintEvent*)
{
    if (m_selected) {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::accentBlue());
    } else if (m_hover) {
        paintHoverTint(*this, 0);
    }
}

void LauncherRecentRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QWidget::mousePressEvent(event);
}

void LauncherRecentRow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}

void LauncherRecentRow::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void LauncherRecentRow::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

}  // namespace corvallet
