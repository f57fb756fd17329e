/*
 * Shows a list of lighting tracks as rows of which at most one is ticked, with an Auto row that
 * stands for no chosen key. New tracks rebuild the row widgets only when the keys or their order
 * change; other changes only rewrite the texts and colours of the existing rows. Both ways end in
 * refreshRows, reached through a coalescer that a one-second timer also feeds, so ages and
 * activity dots move on without new cues. Presses change the main key and hovering reveals a row's
 * forget button, while the forgetting itself is left to whoever receives the signal.
 */
#include "ui/projectsettings/LXTrackChooser.h"

#include "cues/LXTrackRowText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SettingsTabLook.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

using SettingsTabLook::setTextColor;

namespace {

// Multiplies the alpha the colour already has instead of replacing it: 0.5 scaled by 0.6 gives
// 0.3. The colour is taken by value, so the caller's stays as it was.
QColor scaled(QColor color, double opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}


void showCheck(QLabel* check, bool ticked)
{
    check->setPixmap(SymbolIcon::icon(ticked ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                                      ticked ? Palette::accentBlue() : scaled(Palette::secondary(), 0.6))
                         .pixmap(14, 14));
    // A pixmap cannot be asked what it shows, so the state is also kept as a property, which
    // rowText and autoTicked read back.
    check->setProperty("ticked", ticked);
}

// A row that reports presses and the pointer entering and leaving.
class PressableRow : public QWidget {
public:
    std::function<void()> pressed;
    std::function<void(bool entering)> hovered;
    explicit PressableRow(QWidget* parent)
        : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);  // Tab reaches a row; Space presses it
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Keys other than Space go on to QWidget, so they can still reach the parent.
        if (event->key() == Qt::Key_Space && pressed) {
            pressed();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release inside the row, so a press can be called off by dragging the pointer
        // away before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && pressed)
            pressed();
    }
    void enterEvent(QEnterEvent*) override
    {
        if (hovered)
            hovered(true);
    }
    void leaveEvent(QEvent*) override
    {
        if (hovered)
            hovered(false);
    }
};

QHBoxLayout* rowLayout(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 7, 10, 7);
    layout->setSpacing(8);
    return layout;
}

}  // namespace

// The pointers do not own their widgets: Qt parents do, and rebuild must delete them itself before
// it drops the rows. The two flags hold the last refresh's result, so that hoverRow and rowText
// need not work it out again.
struct LXTrackChooser::Row {
    QString key;
    QFrame* divider = nullptr;
    PressableRow* widget = nullptr;
    QLabel* check = nullptr;
    QLabel* dot = nullptr;
    QLabel* badge = nullptr;
    QLabel* title = nullptr;
    QLabel* counts = nullptr;
    QLabel* age = nullptr;
    QToolButton* forget = nullptr;
    bool active = false;
    bool forgettable = false;
};

// Defaulted here, where Row is a complete type, because destroying the unique pointers to it needs
// the full definition.
LXTrackChooser::~LXTrackChooser() = default;

LXTrackChooser::LXTrackChooser(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("lxTrackChooser"));
    setStyleSheet(QStringLiteral("#lxTrackChooser { background: rgba(255,255,255,8); border: 1px solid "
                                 "rgba(255,255,255,20); border-radius: 8px; }"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 2, 0, 2);
    m_column->setSpacing(0);

    // Added first, with the Auto row after it; rebuild appends track rows at the end of the
    // column, so these two stay on top.
    m_empty = new PlainLabel(QStringLiteral("Nothing heard yet"), this);
    m_empty->setFont(Typography::font(Typography::TextStyle::Callout));
    m_empty->setContentsMargins(10, 8, 10, 8);
    setTextColor(m_empty, Palette::secondary());
    m_column->addWidget(m_empty);

    auto* autoRow = new PressableRow(this);
    autoRow->setObjectName(QStringLiteral("lxTrackAuto"));
    autoRow->pressed = [this] { pressAuto(); };
    QHBoxLayout* autoLayout = rowLayout(autoRow);
    m_autoCheck = new PlainLabel(autoRow);
    m_autoTitle = new PlainLabel(QStringLiteral("Auto"), autoRow);
    m_autoSummary = new PlainLabel(autoRow);
    m_autoSummary->setFont(Typography::monospacedFont(11));
    setTextColor(m_autoSummary, Palette::secondary());
    autoLayout->addWidget(m_autoCheck);
    autoLayout->addWidget(m_autoTitle);
    autoLayout->addWidget(m_autoSummary);
    autoLayout->addStretch(1);
    m_autoRow = autoRow;
    m_column->addWidget(autoRow);

    // Bursts of cues and the clock's tick end in one refresh of the rows.
    m_coalescer = new RefreshCoalescer([this] { refreshRows(); }, this);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &LXTrackChooser::tick);
    m_timer->start();
    // Comes last because rebuild ends in a refresh, which uses the coalescer and the labels made
    // above.
    rebuild();
}

// Order counts as well as content, since refreshRows pairs rows with tracks by position: going
// from A, B to B, A rebuilds. The main key is left alone even when its track is gone, and then
// neither Auto nor a row is ticked.
void LXTrackChooser::setTracks(const QList<LXTrackInfo>& tracks)
{
    QStringList before;
    for (const auto& row : m_rows)
        before.append(row->key);
    QStringList after;
    for (const LXTrackInfo& track : tracks)
        after.append(track.key);
    m_tracks = tracks;
    if (before != after)
        rebuild();
    else
        m_coalescer->schedule();
}

void LXTrackChooser::setMainKey(const std::optional<QString>& key)
{
    // An unchanged key emits nothing, which also ends any loop when a receiver sets the same key
    // again.
    if (m_mainKey == key)
        return;
    m_mainKey = key;
    m_coalescer->refreshNow();
    emit mainKeyChanged(m_mainKey);
}

void LXTrackChooser::setForgetOffered(bool offered)
{
    if (m_forgetOffered == offered)
        return;
    m_forgetOffered = offered;
    m_coalescer->refreshNow();
}

void LXTrackChooser::pressAuto() { setMainKey(std::nullopt); }

// Pressing the ticked row unticks it and returns to Auto. With "A" ticked, pressing "B" moves the
// tick and pressing "A" clears it.
void LXTrackChooser::pressRow(const QString& key)
{
    setMainKey(m_mainKey == key ? std::nullopt : std::optional<QString>(key));
}

// A leave clears the hover only if it still belongs to that row. If the pointer enters B before A
// reports its leave, the late leave from A does not hide B's button.
void LXTrackChooser::hoverRow(const std::optional<QString>& key, bool entering)
{
    if (entering)
        m_hovered = key;
    else if (m_hovered == key)
        m_hovered.reset();
    for (const auto& row : m_rows)
        row->forget->setVisible(row->forgettable && m_hovered == row->key);
}

void LXTrackChooser::tick() { m_coalescer->schedule(); }

void LXTrackChooser::rebuild()
{
    ++m_rebuilds;
    // Deletion is put off to the event loop because a rebuild can start inside a click on one of
    // these rows' own forget buttons, and that button must outlive its signal. The rows are hidden
    // meanwhile so that old and new ones do not show together.
    for (const auto& row : m_rows) {
        row->divider->deleteLater();
        row->widget->hide();
        row->widget->deleteLater();
    }
    m_rows.clear();
    // The hover survives a rebuild while its track is still listed, so the forget button does not
    // vanish under a resting pointer.
    if (m_hovered) {
        bool present = false;
        for (const LXTrackInfo& track : m_tracks)
            present = present || track.key == *m_hovered;
        if (!present)
            m_hovered.reset();
    }
    for (const LXTrackInfo& track : m_tracks) {
        auto row = std::make_unique<Row>();
        row->key = track.key;
        row->divider = new QFrame(this);
        row->divider->setFrameShape(QFrame::HLine);
        row->divider->setFrameShadow(QFrame::Plain);
        setTextColor(row->divider, scaled(Palette::separator(), 0.25));
        m_column->addWidget(row->divider);
        row->widget = new PressableRow(this);
        row->widget->setObjectName(QStringLiteral("lxTrackRow"));
        // The slots capture a copy of the key, not the track or the Row, so they stay valid when
        // either is replaced.
        const QString key = track.key;
        row->widget->pressed = [this, key] { pressRow(key); };
        row->widget->hovered = [this, key](bool entering) { hoverRow(key, entering); };
        QHBoxLayout* layout = rowLayout(row->widget);
        row->check = new PlainLabel(row->widget);
        row->dot = new PlainLabel(row->widget);
        row->dot->setFixedSize(6, 6);
        row->badge = new PlainLabel(row->widget);
        row->badge->setFont(Typography::monospacedFont(9, Typography::Weight::Bold));
        row->badge->setContentsMargins(5, 1, 5, 1);
        row->badge->setStyleSheet(QStringLiteral("background: rgba(255,255,255,21); border-radius: 3px;"));
        setTextColor(row->badge, Palette::secondary());
        row->title = new PlainLabel(row->widget);
        auto* right = new QVBoxLayout;
        right->setSpacing(1);
        row->counts = new PlainLabel(row->widget);
        row->counts->setFont(Typography::monospacedFont(11));
        row->counts->setAlignment(Qt::AlignRight);
        row->age = new PlainLabel(row->widget);
        row->age->setFont(Typography::monospacedFont(10));
        row->age->setAlignment(Qt::AlignRight);
        setTextColor(row->age, Palette::secondary());
        right->addWidget(row->counts);
        right->addWidget(row->age);
        row->forget = new QToolButton(row->widget);
        row->forget->setAutoRaise(true);
        row->forget->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), Palette::secondary()));
        row->forget->setToolTip(QStringLiteral("Forget this cue list, it has never recorded a cue"));
        QSizePolicy keep = row->forget->sizePolicy();
        // The hidden button keeps its space, so the counts and age do not shift when hovering
        // shows it.
        keep.setRetainSizeWhenHidden(true);
        row->forget->setSizePolicy(keep);
        connect(row->forget, &QToolButton::clicked, this, [this, key] {
            if (m_forgetOffered)
                emit forgetRequested(key);
        });
        layout->addWidget(row->check);
        layout->addWidget(row->dot);
        layout->addWidget(row->badge);
        layout->addWidget(row->title);
        layout->addSpacing(8);
        layout->addStretch(1);
        layout->addLayout(right);
        layout->addWidget(row->forget);
        m_column->addWidget(row->widget);
        m_rows.push_back(std::move(row));
    }
    m_coalescer->refreshNow();
}

void LXTrackChooser::refreshRow(Row& row, const LXTrackInfo& track, const QDateTime& present)
{
    const bool ticked = m_mainKey == track.key;
    showCheck(row.check, ticked);
    row.active = LXTrackRowText::isActive(track, present);
    // The name must include alpha: the plain form would drop it and draw the idle dot at full
    // strength. A radius of 3 turns the 6 by 6 label into a circle.
    row.dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                               .arg((row.active ? Palette::green() : scaled(Palette::secondary(), 0.35)).name(QColor::HexArgb)));
    row.badge->setText(LXTrackRowText::sourceBadge(track.source));
    row.title->setText(track.displayName());
    row.title->setFont(Typography::systemFont(11, ticked ? Typography::Weight::Semibold : Typography::Weight::Regular));
    row.counts->setText(LXTrackRowText::countsText(track));
    setTextColor(row.counts, track.lastCueNumber ? Palette::primary() : Palette::secondary());
    row.age->setVisible(track.lastCueAt.has_value());
    row.age->setText(track.lastCueAt ? LXTrackRowText::ageText(LXTrackRowText::ageSeconds(*track.lastCueAt, present))
                                     : QString());
    // Both conditions must hold: the owner offers forgetting and the track itself allows it.
    // Hovering then only decides whether the button shows.
    row.forgettable = m_forgetOffered && LXTrackRowText::canForget(track);
    row.forget->setVisible(row.forgettable && m_hovered == track.key);
}

void LXTrackChooser::refreshRows()
{
    const bool empty = m_tracks.isEmpty();
    m_empty->setVisible(empty);
    m_autoRow->setVisible(!empty);
    showCheck(m_autoCheck, !m_mainKey);
    m_autoTitle->setFont(Typography::systemFont(11, m_mainKey ? Typography::Weight::Regular : Typography::Weight::Semibold));
    m_autoSummary->setText(LXTrackRowText::busiestSummary(m_tracks));
    // Read once, so that every row's age and activity are measured against the same moment.
    const QDateTime present = m_now();
    // Rows and tracks match by index, which setTracks ensures by rebuilding on any change of keys;
    // the double bound keeps the loop inside both lists.
    for (std::size_t i = 0; i < m_rows.size() && i < std::size_t(m_tracks.size()); ++i)
        refreshRow(*m_rows[i], m_tracks[qsizetype(i)], present);
}

std::optional<LXTrackChooser::RowText> LXTrackChooser::rowText(const QString& key) const
{
    for (const auto& row : m_rows) {
        if (row->key != key)
            continue;
        RowText text;
        text.ticked = row->check->property("ticked").toBool();
        text.active = row->active;
        text.badge = row->badge->text();
        text.title = row->title->text();
        text.counts = row->counts->text();
        text.age = row->age->text();
        text.forgettable = row->forgettable;
        // Asks isHidden, not isVisible, so the answer is about the button itself and holds even
        // when the window is not on screen.
        text.forgetShown = !row->forget->isHidden();
        return text;
    }
    return std::nullopt;
}

bool LXTrackChooser::autoTicked() const { return m_autoCheck->property("ticked").toBool(); }

QString LXTrackChooser::autoSummary() const { return m_autoSummary->text(); }

// Gives an empty string once there are tracks, as refreshRows then hides the label while its text
// stays set.
QString LXTrackChooser::emptyText() const { return m_empty->isHidden() ? QString() : m_empty->text(); }

}  // namespace corvallet
