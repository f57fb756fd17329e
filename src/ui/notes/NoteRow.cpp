/*
 * Draws one note as a list row and turns clicks on it into the callbacks held in its inputs. The
 * widgets are built once, then two passes fill them: refresh() redoes the whole row and ends by
 * calling refreshCloud(), which redoes just the author line, cloud mark and comments control and
 * is what most of the cloud client's signals trigger. The background is painted from m_fill, a
 * stored colour that fades towards backgroundColor(). Stills are decoded on a folder queue and
 * handed back to the row's thread, while the comments thread is created the first time it is
 * opened.
 */
#include "ui/notes/NoteRow.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "cloudnotes/NotesCloudClient.h"
#include "cloudnotes/NotesCloudPushLoop.h"
#include "foundation/DialogTracker.h"
#include "foundation/FolderQueues.h"
#include "model/CrewLabels.h"
#include "model/RecordText.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/notes/DepartmentColors.h"
#include "ui/notes/DeptIcon.h"
#include "ui/notes/NoteCommentsThread.h"
#include "ui/notes/NoteSnapshotEditor.h"
#include "ui/notes/NoteThumbnailCache.h"

#include <QContextMenuEvent>
#include <QFutureWatcher>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corvallet {

namespace {

using Weight = Typography::Weight;

// The tracker is told of opening and closing by this name, so both calls have to pass the same
// string.
const QString kDeleteDialogName = QStringLiteral("confirm: Delete note");

// Labels let the mouse through, so a click on the note's text reaches the header, whose event
// filter turns it into a tap on the row.
QLabel* rowLabel(const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new PlainLabel(parent);
    // Text from phones and the cloud: never rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Palette::cssRgba(color)));
    return label;
}

// A style sheet is replaced as a whole, so this repeats the transparent background from
// rowLabel(); leaving it out would drop that rule at the first colour change.
void setRowLabelColor(QLabel* label, const QColor& color)
{
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Palette::cssRgba(color)));
}

// The help text serves as both tooltip and accessible name. A button whose meaning changes with
// state has to have both set again, as refresh() does for the done button.
QToolButton* rowIconButton(const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(plainToolTip(help));
    button->setAccessibleName(help);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    return button;
}

// The red unread dot with a ring in the window background drawn inside its edge.
class NoteRowUnreadDot : public QWidget {
public:
    explicit NoteRowUnreadDot(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(7, 7);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-point inset below puts the 1-wide pen fully inside the 7 by 7 widget: the
        // ellipse is 6 across, and the ring covers its outer half point, leaving about 5 of red.
        p.setPen(QPen(Palette::windowBackground(), 1));
        p.setBrush(Palette::red());
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// The still behind the thumbnail, cropped to fill its frame, with the drawing mark.
class NoteRowThumbnailButton : public QToolButton {
public:
    explicit NoteRowThumbnailButton(QWidget* parent) : QToolButton(parent)
    {
        setFixedSize(64, 36);
        setCursor(Qt::PointingHandCursor);
        const QString help = QStringLiteral("Open the snapshot taken with this note, and draw on it");
        setToolTip(plainToolTip(help));
        setAccessibleName(help);
    }
    // Setting this or drawingMark repaints nothing by itself; the row calls update() afterwards.
    // No image, or a null one, shows the "photo" symbol instead.
    std::optional<QImage> image;
    bool drawingMark = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The inset keeps the 1-wide outline on whole pixels inside the button, which leaves a
        // frame of 63 by 35 for the still.
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath clip;
        clip.addRoundedRect(frame, 4, 4);
        p.save();
        p.setClipPath(clip);
        if (image && !image->isNull()) {
            // Expanding keeps the proportions and lets the longer side overflow the clip. A 640 by
            // 480 still becomes 63 by 47.25 in the 63 by 35 frame, so about 6 points are cut off
            // at the top and at the bottom.
            const QSizeF scaled = QSizeF(image->size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(frame.center().x() - scaled.width() / 2, frame.center().y() - scaled.height() / 2,
                                scaled.width(), scaled.height());
            p.drawImage(target, *image);
        } else {
            SymbolIcon::paint(p, QRectF(frame.center() - QPointF(8, 8), QSizeF(16, 16)), QStringLiteral("photo"),
                              Palette::tertiary());
        }
        // Ends the clipping, so the outline and the drawing mark are painted whole on top of the
        // still.
        p.restore();
        p.setPen(QPen(Palette::withOpacity(Palette::white(), 0.12), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
        if (drawingMark) {
            // A 12-point circle set 2 points in from the frame's lower right corner: with the
            // frame ending at 63.5 and 35.5, it starts at 49.5 and 21.5.
            const QRectF circle(frame.right() - 2 - 12, frame.bottom() - 2 - 12, 12, 12);
            p.setPen(Qt::NoPen);
            p.setBrush(Palette::red());
            p.drawEllipse(circle);
            SymbolIcon::paint(p, circle.adjusted(2, 2, -2, -2), QStringLiteral("scribble.variable"), Palette::white());
        }
    }
};

}  // namespace

// A department snapshot, when there is one, decides label, icon and colour together; otherwise all
// three come from the category's own defaults, so the two sources are not mixed within one look.
NoteDepartmentLook NoteDepartmentLook::of(NoteCategory category, const std::optional<DepartmentSnapshot>& snapshot)
{
    if (snapshot)
        return {snapshot->label(category), snapshot->iconName(category), snapshot->color(category)};
    return {displayName(category), webIconName(category), resolvedColor(category, {})};
}

NoteRow::NoteRow(Inputs inputs, NoteRowContext context, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_context(std::move(context))
{
    setObjectName(QStringLiteral("noteRow"));
    setAttribute(Qt::WA_Hover);
    // Has to run before the signals are connected and before refresh(), since both lead to code
    // that uses the child widgets without checking them.
    build();
    if (NotesCloudClient* cloud = m_context.cloud) {
        const auto update = [this] { refreshCloud(); };
        connect(cloud, &NotesCloudClient::enabledChanged, this, update);
        connect(cloud, &NotesCloudClient::sessionCodeChanged, this, update);
        connect(cloud, &NotesCloudClient::unreadChanged, this, update);
        // A full refresh, unlike the other signals: a changed team can change the name on the
        // "completed by" line, which refreshCloud() leaves alone.
        connect(cloud, &NotesCloudClient::teamMembersChanged, this, [this] { refresh(); });
        // The signal names the note it concerns; rows of other notes skip the work.
        connect(cloud, &NotesCloudClient::commentsChanged, this, [this](const QUuid& id) {
            if (id == m_inputs.note.id)
                refreshCloud();
        });
        connect(&cloud->pushLoop(), &NotesCloudPushLoop::syncedNoteIDsChanged, this, update);
    }
    refresh();
}

// Covers a row destroyed while its delete question is open. The sheet's callback then finds its
// pointer to the row null and returns early, so without this the tracker would keep counting the
// dialog as open.
NoteRow::~NoteRow()
{
    if (m_confirmDelete)
        DialogTracker::shared().closed(kDeleteDialogName);
}

void NoteRow::build()
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("noteRowHeader"));
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(6, 6, 6, 6);
    header->setSpacing(8);
    m_column->addWidget(m_header);

    auto* thumbnail = new NoteRowThumbnailButton(m_header);
    m_thumbnail = thumbnail;
    header->addWidget(m_thumbnail, 0, Qt::AlignTop);
    connect(m_thumbnail, &QToolButton::clicked, this, &NoteRow::openSnapshot);

    // Time column: department, extra departments, last cue, timecode.
    auto* timeColumnBox = new QWidget(m_header);
    // refresh() uses the same 104 when it works out how much room the cue number has; change both
    // together.
    timeColumnBox->setFixedWidth(104);
    timeColumnBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* timeColumn = new QVBoxLayout(timeColumnBox);
    timeColumn->setContentsMargins(0, 0, 0, 0);
    timeColumn->setSpacing(2);
    auto* badge = new QHBoxLayout;
    badge->setSpacing(3);
    m_deptIcon = new DeptIcon(QString(), timeColumnBox);
    m_deptIcon->setFixedSize(10, 10);
    m_deptLabel = rowLabel(Typography::monospacedFont(9, Weight::Semibold), Palette::secondary(), timeColumnBox);
    badge->addWidget(m_deptIcon);
    badge->addWidget(m_deptLabel);
    badge->addStretch(1);
    timeColumn->addLayout(badge);
    // Stays empty here; refresh() fills it with one label for each extra department.
    m_extraColumn = new QVBoxLayout;
    m_extraColumn->setSpacing(2);
    timeColumn->addLayout(m_extraColumn);
    m_cueLine = new QWidget(timeColumnBox);
    auto* cue = new QHBoxLayout(m_cueLine);
    cue->setContentsMargins(0, 0, 0, 0);
    cue->setSpacing(3);
    auto* lx = rowLabel(Typography::systemFont(10, Weight::Semibold), Palette::secondary(), m_cueLine);
    lx->setText(QStringLiteral("LX"));
    m_cueNumber = rowLabel(Typography::monospacedFont(24, Weight::Bold), Palette::primary(), m_cueLine);
    m_sinceCue = rowLabel(Typography::monospacedFont(10), Palette::secondary(), m_cueLine);
    cue->addWidget(lx, 0, Qt::AlignBaseline);
    cue->addWidget(m_cueNumber, 0, Qt::AlignBaseline);
    cue->addWidget(m_sinceCue, 0, Qt::AlignBaseline);
    cue->addStretch(1);
    timeColumn->addWidget(m_cueLine);
    m_timecode = rowLabel(Typography::monospacedFont(9, Weight::Semibold),
                          Palette::withOpacity(Palette::accentBlue(), 0.85), timeColumnBox);
    // A moment kept with its date ("0:12.34 · 03/01/2027 - 19:42:05") is
    // wider than the column: it runs on to further lines, never cut.
    m_timecode->setWordWrap(true);
    timeColumn->addWidget(m_timecode);
    timeColumn->addStretch(1);
    header->addWidget(timeColumnBox, 0, Qt::AlignTop);

    // Text column: the note, its author, who completed it.
    auto* textColumn = new QVBoxLayout;
    textColumn->setSpacing(2);
    m_text = rowLabel(Typography::systemFont(12), Palette::primary(), m_header);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    textColumn->addWidget(m_text);
    m_authorLine = new QWidget(m_header);
    m_authorLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* author = new QHBoxLayout(m_authorLine);
    author->setContentsMargins(0, 0, 0, 0);
    author->setSpacing(6);
    m_authorIcon = rowLabel(Typography::systemFont(9), Palette::secondary(), m_authorLine);
    m_authorIcon->setFixedSize(10, 10);
    m_author = rowLabel(Typography::systemFont(9), Palette::secondary(), m_authorLine);
    m_wallClock = rowLabel(Typography::systemFont(9), Palette::tertiary(), m_authorLine);
    author->addWidget(m_authorIcon);
    author->addWidget(m_author);
    author->addWidget(m_wallClock);
    author->addStretch(1);
    textColumn->addWidget(m_authorLine);
    m_completed = rowLabel(Typography::monospacedFont(9, Weight::Semibold), Palette::green(), m_header);
    textColumn->addWidget(m_completed);
    textColumn->addStretch(1);
    header->addLayout(textColumn, 1);

    m_cloudMark = rowLabel(Typography::systemFont(11), Palette::secondary(), m_header);
    // Undoes the mouse transparency set by rowLabel(), because this label has a tooltip and needs
    // the mouse over it to show one.
    m_cloudMark->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_cloudMark->setFixedSize(14, 14);
    header->addWidget(m_cloudMark, 0, Qt::AlignTop);

    // The comments control; its unread dot sits 4 points out over its corner.
    m_commentsBox = new QWidget(m_header);
    m_comments = rowIconButton(QStringLiteral("Comments on this note"), m_commentsBox);
    m_comments->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_comments->setFont(Typography::monospacedFont(9, Weight::Bold));
    m_comments->move(0, 4);
    m_commentCount = nullptr;
    m_unreadDot = new NoteRowUnreadDot(m_commentsBox);
    connect(m_comments, &QToolButton::clicked, this, &NoteRow::toggleComments);
    // Stands in the same spot when the note has no cloud show. refreshCloud() shows either this or
    // the box, not both, and this one takes no clicks.
    m_commentsIdle = rowLabel(Typography::systemFont(12), Palette::tertiary(), m_header);
    m_commentsIdle->setPixmap(SymbolIcon::pixmap(QStringLiteral("bubble.left"), 12, Palette::tertiary()));
    header->addWidget(m_commentsBox, 0, Qt::AlignTop);
    header->addWidget(m_commentsIdle, 0, Qt::AlignTop);

    m_clip = rowIconButton(QStringLiteral("Export a video clip around this note"), m_header);
    m_clip->setIcon(SymbolIcon::icon(QStringLiteral("film"), Palette::secondary()));
    m_clip->setIconSize(QSize(13, 13));
    connect(m_clip, &QToolButton::clicked, this, [this] {
        if (m_inputs.onExportClip)
            m_inputs.onExportClip();
    });
    header->addWidget(m_clip, 0, Qt::AlignTop);
    // Created without help text, since it depends on whether the note is done; refresh() supplies
    // it along with the icon.
    m_done = rowIconButton(QString(), m_header);
    m_done->setIconSize(QSize(15, 15));
    connect(m_done, &QToolButton::clicked, this, [this] {
        // Asks for the opposite of the current state and changes nothing here. The row redraws
        // when a changed note comes back through setInputs().
        if (m_inputs.onSetDone)
            m_inputs.onSetDone(!m_inputs.note.isDone);
    });
    header->addWidget(m_done, 0, Qt::AlignTop);

    // Sits below the header rather than in it, so clicks in the open thread do not reach the
    // header's filter and count as taps on the row.
    m_threadBox = new QWidget(this);
    auto* threadInset = new QVBoxLayout(m_threadBox);
    threadInset->setContentsMargins(6, 2, 6, 6);
    threadInset->setSpacing(0);
    m_threadBox->hide();
    m_column->addWidget(m_threadBox);

    m_header->installEventFilter(this);
}

void NoteRow::setInputs(Inputs inputs)
{
    // A list refresh hands every row new actions; the drawing is only redone
    // when something it shows changed.
    const auto sameShape = [](const Inputs& a, const Inputs& b) {
        // Callbacks cannot be compared, so just their presence is, and just for the three that
        // decide whether a control or menu entry is offered. The seek and annotation callbacks
        // change nothing that is drawn.
        return a.note == b.note && a.snapshotPath == b.snapshotPath && a.isSelected == b.isSelected
            && bool(a.onSetDone) == bool(b.onSetDone) && bool(a.onExportClip) == bool(b.onExportClip)
            && bool(a.onDelete) == bool(b.onDelete);
    };
    const bool unchanged = sameShape(m_inputs, inputs);
    // Replaced even when nothing visible changed, so later clicks run the new callbacks. The
    // comparison has to come first, as this overwrites the old inputs.
    m_inputs = std::move(inputs);
    if (!unchanged)
        refresh();
}

void NoteRow::setContext(NoteRowContext context)
{
    m_context = std::move(context);
    refresh();
}

// True when there is a client, it is enabled and it has a session code. Code that has seen true
// here uses m_context.cloud without another null check.
bool NoteRow::isCloudShow() const
{
    return m_context.cloud && m_context.cloud->enabled() && m_context.cloud->sessionCode().has_value();
}

// Looks the identity up in a roster built from the current team on each call, so a renamed member
// shows correctly at the next refresh. Without a client the roster is empty. The comments thread
// gets this same function, so names there agree with the row.
QString NoteRow::personName(const std::optional<QString>& identity) const
{
    QList<AuthorRosterEntry> team;
    if (m_context.cloud) {
        for (const auto& member : m_context.cloud->teamMembers())
            team.append({member.email, member.name});
    }
    return authorDisplayName(identity, team);
}

// Counts the list after threading, not the raw one, using the same function that gives the thread
// its reading order. A note with no entry in the map counts as 0.
int NoteRow::commentCount() const
{
    if (!m_context.cloud)
        return 0;
    return int(NoteCommentsThread::threadedComments(m_context.cloud->commentsByNote().value(m_inputs.note.id)).size());
}

int NoteRow::unreadCount() const
{
    return m_context.cloud ? m_context.cloud->unreadByNote().value(m_inputs.note.id, 0) : 0;
}

// With 0 unread this gives the general text, with 1 "1 unread comment", with 3 "3 unread
// comments".
QString NoteRow::commentsHelpText() const
{
    const int unread = unreadCount();
    if (unread < 1)
        return QStringLiteral("Comments on this note");
    return QString::number(unread) + QStringLiteral(" unread comment") + (unread == 1 ? QString() : QStringLiteral("s"));
}

// An annotation that exists but is empty counts as no drawing, so the mark stays off and a tap on
// the row seeks.
bool NoteRow::hasDrawing() const
{
    return m_inputs.note.annotation && !m_inputs.note.annotation->isEmpty();
}

// A drawing takes precedence: when it can be shown, the tap does not also call onSeek. With a
// drawing but no handler for it, the tap falls through to seeking.
void NoteRow::tapRow()
{
    if (hasDrawing() && m_inputs.onShowAnnotation) {
        m_inputs.onShowAnnotation();
        return;
    }
    if (m_inputs.onSeek)
        m_inputs.onSeek();
}

void NoteRow::openSnapshot()
{
    // Unlike in tapRow(), this does not end the method: the drawing is shown and the editor opens
    // as well.
    if (hasDrawing() && m_inputs.onShowAnnotation)
        m_inputs.onShowAnnotation();
    // The editor needs a snapshot and the defaults store, both dereferenced below; the check on
    // m_editor keeps a second click from opening another editor over the first.
    if (!m_inputs.snapshotPath || !m_context.defaults || m_editor)
        return;
    auto* editor = new NoteSnapshotEditor(*m_inputs.snapshotPath, m_inputs.note.text, m_inputs.note.annotation,
                                          m_inputs.onSaveAnnotation, *m_context.defaults, window());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowModality(Qt::WindowModal);
    m_editor = editor;
    editor->open();
}

void NoteRow::toggleComments()
{
    m_showComments = !m_showComments;
    // Created at the first opening and then kept, so closing and reopening finds the same draft
    // and reply target. Without a client no thread is made and the box stays hidden.
    if (m_showComments && !m_thread && m_context.cloud) {
        m_thread = new NoteCommentsThread(m_inputs.note.id, *m_context.cloud,
                                          [this](const std::optional<QString>& who) { return personName(who); }, m_threadBox);
        m_threadBox->layout()->addWidget(m_thread);
    }
    m_threadBox->setVisible(m_showComments && m_thread);
    // Runs at each opening, not just the first, so comments that arrived while the thread was
    // closed are fetched and marked read.
    if (m_showComments && m_thread)
        m_thread->fetchThenMarkRead();
    // The comments icon is tinted by m_showComments, so it has to be redrawn here; the fade that
    // follows is for the background, which depends on the same flag.
    refreshCloud();
    animateFill(Motion::easeInOut012());
}

// Fades from whatever colour is on screen now to the one the current state asks for. Set the state
// first (m_hovering, m_showComments), then call this.
void NoteRow::animateFill(const Motion::Animation& motion)
{
    const QColor target = backgroundColor();
    // Stopping midway leaves m_fill at its blended value, so a pointer that leaves during the
    // fade-in starts fading out from there without a jump.
    if (m_fillAnimation)
        m_fillAnimation->stop();
    const int ms = Motion::durationMs(motion);
    // With no duration, or with the colour already in place, the target is set at once and no
    // animation is created.
    if (ms <= 0 || target == m_fill) {
        m_fill = target;
        update();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(ms);
    animation->setEasingCurve(Motion::easingCurve(motion));
    // Colours blend channel by channel, transparent as its own colour's clear form.
    const QColor from = m_fill.alpha() == 0 ? QColor(target.red(), target.green(), target.blue(), 0) : m_fill;
    // Qt::transparent is black with alpha 0. Fading a 5% white straight to it would darken the
    // colour on the way, so the end value keeps the starting red, green and blue and lowers just
    // the alpha.
    const QColor to = target.alpha() == 0 ? QColor(from.red(), from.green(), from.blue(), 0) : target;
    animation->setStartValue(from);
    animation->setEndValue(to);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_fill = value.value<QColor>();
        update();
    });
    // The end value may be the clear form of the old colour, so the exact target is stored at the
    // end; the comparison with m_fill at the next call relies on that.
    connect(animation, &QVariantAnimation::finished, this, [this, target] {
        m_fill = target;
        update();
    });
    m_fillAnimation = animation;
    // The animation deletes itself once it ends or is stopped, so nothing here deletes it.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Called on every cloud refresh, so repeating the same value has to be harmless: a running pulse
// is left to go on rather than restarted, which would make the mark jump. With motion switched
// off, on acts like off.
void NoteRow::setCloudPulse(bool on)
{
    m_cloudPulses = on;
    const bool run = on && Motion::isEnabled();
    if (!run) {
        if (m_pulse) {
            m_pulse->stop();
            delete m_pulse;
        }
        // The pulse can be stopped at any opacity down to 0.35, so the mark is put back to full.
        // The effect itself stays on the label and is used again by the next pulse.
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_cloudMark->graphicsEffect()))
            effect->setOpacity(1.0);
        return;
    }
    if (m_pulse)
        return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_cloudMark->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_cloudMark);
        m_cloudMark->setGraphicsEffect(effect);
    }
    // Fades to a third and back, over and over, while the note is unsaved.
    auto* pulse = new QPropertyAnimation(effect, "opacity", this);
    pulse->setDuration(1200);
    pulse->setKeyValueAt(0.0, 1.0);
    pulse->setKeyValueAt(0.5, 0.35);
    pulse->setKeyValueAt(1.0, 1.0);
    pulse->setEasingCurve(QEasingCurve::InOutSine);
    // A loop count of -1 repeats until stopped, so it ends when setCloudPulse() is called with
    // false or the row is destroyed.
    pulse->setLoopCount(-1);
    m_pulse = pulse;
    pulse->start();
}

void NoteRow::requestDelete()
{
    // m_confirmDelete is true while the question is open, so asking again does not stack a second
    // sheet.
    if (!m_inputs.onDelete || m_confirmDelete)
        return;
    setConfirmDelete(true);
    AlertDialog::Spec spec;
    spec.messageText = QStringLiteral("Delete this note?");
    spec.informativeText = isCloudShow() ? QStringLiteral("It's removed for everyone on the show.")
                                         : QStringLiteral("It's removed from this recording.");
    spec.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    // Index 0 is "Delete" in the list above, and the callback tests for the same 0; reordering the
    // buttons means changing all three places.
    spec.destructiveButton = 0;
    // The sheet belongs to the window and can outlast the row, for instance when the list is
    // rebuilt, so the callback holds a pointer that turns null with it.
    const QPointer<NoteRow> self(this);
    AlertPresenter::shared().beginSheet(spec, window(), [self](const AlertDialog::Result& result) {
        if (!self)
            return;
        // Cleared before onDelete runs, because that call may destroy the row; nothing touches the
        // row after it. The callback is checked again since setInputs() may have replaced it while
        // the question was open.
        self->setConfirmDelete(false);
        if (result.buttonIndex() == 0 && self->m_inputs.onDelete)
            self->m_inputs.onDelete();
    });
}

void NoteRow::setConfirmDelete(bool on)
{
    // Skipping a repeated value keeps the tracker's opened and closed calls in pairs.
    if (m_confirmDelete == on)
        return;
    m_confirmDelete = on;
    if (on)
        DialogTracker::shared().opened(kDeleteDialogName);
    else
        DialogTracker::shared().closed(kDeleteDialogName);
}

NoteSnapshotEditor* NoteRow::snapshotEditor() const
{
    return m_editor;
}

// Lists what contextMenuEvent() offers under the same condition, with the text written out in both
// places; a new entry has to be added to both.
QStringList NoteRow::contextMenuItems() const
{
    if (!m_inputs.onDelete)
        return {};
    return {QStringLiteral("Delete Note\u2026")};
}

// Selection outranks hover and an open thread, so a selected row keeps its blue while the pointer
// moves over it.
QColor NoteRow::backgroundColor() const
{
    if (m_inputs.isSelected)
        return Palette::withOpacity(Palette::accentBlue(), 0.12);
    if (m_hovering || m_showComments)
        return Palette::withOpacity(Palette::white(), 0.05);
    return Qt::transparent;
}

void NoteRow::refresh()
{
    const NoteEvent& note = m_inputs.note;
    const NoteDepartmentLook look = NoteDepartmentLook::of(note.category, m_context.departments);
    m_deptLabel->setText(look.label);
    setRowLabelColor(m_deptLabel, look.color);
    m_deptIcon->setName(look.iconName);
    m_deptIcon->setColor(look.color);

    // Deleting a label also takes it out of its layout, so the column is empty before the new
    // labels are added.
    for (QLabel* label : std::as_const(m_extraLabels))
        delete label;
    m_extraLabels.clear();
    for (NoteCategory extra : note.extraCategories) {
        const NoteDepartmentLook extraLook = NoteDepartmentLook::of(extra, m_context.departments);
        auto* label = rowLabel(Typography::monospacedFont(8, Weight::Semibold), extraLook.color, m_header);
        label->setText(extraLook.label);
        m_extraColumn->addWidget(label);
        m_extraLabels.append(label);
    }

    const std::optional<QString> cueNumber = note.lastLXCueNumberText();
    m_cueLine->setVisible(cueNumber.has_value());
    m_cueNumber->setText(cueNumber.value_or(QString()));
    // The time since the cue is shown from just above half a second: 0.4 hides it, 0.6 shows it.
    // Without a cue number it is hidden too.
    const bool since = cueNumber && note.timeSinceLastLXCue && *note.timeSinceLastLXCue > 0.5;
    m_sinceCue->setVisible(since);
    m_sinceCue->setText(since ? elapsedOffsetText(*note.timeSinceLastLXCue) : QString());
    // Shrinks to half size rather than spilling out of the column.
    QFont cueFont = Typography::monospacedFont(24, Weight::Bold);
    // What is left of the 104 points after the "LX" label and a 3-point gap, less another gap and
    // the elapsed time when that is shown. With "LX" 13 wide and an elapsed time 25 wide, the
    // number gets 104 - 3 - 13 - 28 = 60.
    const int room = 104 - 3 - QFontMetrics(Typography::systemFont(10, Weight::Semibold)).horizontalAdvance(QStringLiteral("LX"))
                     - (since ? 3 + QFontMetrics(m_sinceCue->font()).horizontalAdvance(m_sinceCue->text()) : 0);
    // Tries 24, 23 and so on down to 13 and stops at the first size that fits; if none does, 13 is
    // what stays set.
    for (qreal size = 24; size > 12; size -= 1) {
        cueFont.setPixelSize(int(size));
        if (QFontMetrics(cueFont).horizontalAdvance(m_cueNumber->text()) <= room)
            break;
    }
    m_cueNumber->setFont(cueFont);

    const QString timecode = note.displayTimecode();
    // This exact text is the placeholder for a note without a timecode, and hides the line.
    m_timecode->setVisible(timecode != QStringLiteral("--:--:--:--"));
    // The take's time and the wall clock on lines of their own.
    m_timecode->setText(QString(timecode).replace(QStringLiteral(" \u00B7 "), QStringLiteral("\n")));

    m_text->setText(note.text);

    const bool done = note.isDone;
    const QString completer = note.completedBy ? trimmedText(*note.completedBy) : QString();
    m_completed->setVisible(done && note.completedBy && !note.completedBy->isEmpty());
    m_completed->setText(QStringLiteral("\u2713 ") + personName(note.completedBy));
    Q_UNUSED(completer);

    m_clip->setVisible(bool(m_inputs.onExportClip));
    m_done->setVisible(bool(m_inputs.onSetDone));
    m_done->setIcon(done ? SymbolIcon::icon(QStringLiteral("checkmark.circle.fill"), Palette::green())
                         : SymbolIcon::icon(QStringLiteral("circle"), Palette::secondary()));
    const QString doneHelp = done ? QStringLiteral("Mark note not done") : QStringLiteral("Mark note done");
    m_done->setToolTip(plainToolTip(doneHelp));
    m_done->setAccessibleName(doneHelp);

    auto* thumbnail = static_cast<NoteRowThumbnailButton*>(m_thumbnail);
    thumbnail->drawingMark = hasDrawing();
    m_thumbnail->setVisible(m_inputs.snapshotPath.has_value());
    // A new path drops the old still at once, so the placeholder shows while the new one loads. A
    // hidden row does not load: with m_loadedPath cleared, showEvent() sees the difference and
    // loads when the row appears.
    if (m_inputs.snapshotPath != m_loadedPath) {
        m_thumbnailImage.reset();
        thumbnail->image.reset();
        m_loadedPath.reset();
        if (isVisible())
            loadThumbnail();
    }
    m_thumbnail->update();
    refreshCloud();
    // A selection change shows at once; a running hover fade is overtaken.
    if (m_fillAnimation)
        m_fillAnimation->stop();
    m_fill = backgroundColor();
    update();
}

void NoteRow::refreshCloud()
{
    const NoteEvent& note = m_inputs.note;
    const bool cloud = isCloudShow();
    const QString who = formatAuthorAndRole(note.author ? std::optional<QString>(personName(note.author)) : std::nullopt,
                                            note.authorRole);
    // On a cloud show the line is there even without an author, because it also carries the wall
    // clock.
    const bool hasAuthor = (note.author && !note.author->isEmpty()) || (note.authorRole && !note.authorRole->isEmpty());
    m_authorLine->setVisible(hasAuthor || cloud);
    const QColor authorColor = cloud ? Palette::withOpacity(Palette::accentBlue(), 0.9) : Palette::secondary();
    m_author->setVisible(!who.isEmpty());
    m_authorIcon->setVisible(!who.isEmpty());
    m_author->setText(who);
    m_author->setFont(Typography::systemFont(9, cloud ? Weight::Semibold : Weight::Regular));
    setRowLabelColor(m_author, authorColor);
    m_authorIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("person.crop.circle.fill"), 10, authorColor));
    m_wallClock->setVisible(cloud);
    m_wallClock->setText(cloud ? QLocale().toString(note.wallClock.toLocalTime().time(), QLocale::ShortFormat) : QString());

    m_cloudMark->setVisible(cloud);
    if (cloud) {
        const bool synced = m_context.cloud->syncedNoteIDs().contains(note.id);
        const QString help = synced ? QStringLiteral("Saved to Corvallet cloud") : QStringLiteral("Saving to cloud\u2026");
        m_cloudMark->setPixmap(synced ? SymbolIcon::pixmap(QStringLiteral("checkmark.icloud"), 11, Palette::secondary())
                                      : SymbolIcon::pixmap(QStringLiteral("icloud.and.arrow.up"), 11, Palette::orange()));
        m_cloudMark->setToolTip(plainToolTip(help));
        m_cloudMark->setAccessibleName(help);
    }
    // The test for cloud comes first and guards the client access after it. Off a cloud show this
    // also stops a pulse left from before.
    setCloudPulse(cloud && !m_context.cloud->syncedNoteIDs().contains(note.id));

    m_commentsBox->setVisible(cloud);
    m_commentsIdle->setVisible(!cloud);
    if (cloud) {
        const int count = commentCount();
        const QColor tint = m_showComments ? Palette::accentBlue() : Palette::secondary();
        m_comments->setIcon(SymbolIcon::icon(count > 0 ? QStringLiteral("bubble.left.fill") : QStringLiteral("bubble.left"), tint));
        m_comments->setIconSize(QSize(12, 12));
        m_comments->setText(count > 0 ? QString::number(count) : QString());
        m_comments->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; color: %1; }")
                                      .arg(Palette::cssRgba(tint)));
        // With no comments the button shrinks to its icon. Text, style and font have to be final
        // before adjustSize(), as the box and the dot are measured from the result.
        m_comments->setToolButtonStyle(count > 0 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        const QString help = commentsHelpText();
        m_comments->setToolTip(plainToolTip(help));
        m_comments->setAccessibleName(help);
        m_comments->adjustSize();
        // For a button 20 wide the box is 24 and the 7-point dot starts at 17, so it ends 4 points
        // past the button's right edge; at y 0 it also begins 4 points above the button.
        m_commentsBox->setFixedSize(m_comments->width() + 4, m_comments->height() + 4);
        m_unreadDot->move(m_comments->width() + 4 - 7, 0);
        m_unreadDot->setVisible(unreadCount() > 0);
    }
}

// For the 64 by 36 button this gives 128 by 72 at a pixel ratio of 2. The size is part of the
// cache lookup, so a different ratio asks for a different decode.
QSize NoteRow::thumbnailDecodeBox() const
{
    // The button's pixels on this screen.
    return (QSizeF(m_thumbnail->size()) * devicePixelRatioF()).toSize();
}

void NoteRow::loadThumbnail()
{
    if (!m_inputs.snapshotPath)
        return;
    const QString path = *m_inputs.snapshotPath;
    // Marked before the read finishes, so a refresh in the meantime does not start the same read
    // again. A file that cannot be read is not retried for the same path either; the placeholder
    // stays.
    m_loadedPath = path;
    // Raised before the cache is asked, so a hit also outdates reads still under way. If read 1
    // for an old path ends after read 2, its number no longer matches: the image goes to the cache
    // but not on screen.
    const quint64 generation = ++m_loadGeneration;
    const QSize box = thumbnailDecodeBox();
    const auto show = [this](const QImage& image) {
        m_thumbnailImage = image.isNull() ? std::nullopt : std::optional<QImage>(image);
        static_cast<NoteRowThumbnailButton*>(m_thumbnail)->image = m_thumbnailImage;
        m_thumbnail->update();
        emit thumbnailLoaded();
    };
    if (const std::optional<QImage> cached = NoteThumbnailCache::cached(path, box)) {
        show(*cached);
        return;
    }
    // Decoded at the size shown on its folder's queue; only the newest read is shown.
    auto* watcher = new QFutureWatcher<QImage>(this);
    // Connected before the future is set, so a read that ends quickly is not missed. The row is
    // the context and the watcher's parent, so a destroyed row gets no late result.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [watcher, generation, path, box, show, this] {
        watcher->deleteLater();
        const QImage image = watcher->result();
        NoteThumbnailCache::store(path, box, image);
        if (generation == m_loadGeneration)
            show(image);
    });
    // The job captures just the path and the size, by value, and so uses nothing of the row from
    // the other thread.
    watcher->setFuture(FolderQueues::future(FolderQueues::folderOf(path), [path, box] { return NoteThumbnailCache::readScaled(path, box); }));
}

void NoteRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Loading waits until the row is first shown, so a long list does not decode stills for rows
    // still hidden. A row shown again with the same path loads nothing.
    if (m_inputs.snapshotPath && m_loadedPath != m_inputs.snapshotPath)
        loadThumbnail();
}

void NoteRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The outline follows the selection directly, while the fill comes from m_fill, which may be
    // partway through a fade.
    p.setPen(m_inputs.isSelected ? QPen(Palette::withOpacity(Palette::accentBlue(), 0.8), 1) : Qt::NoPen);
    p.setBrush(m_fill);
    p.drawRoundedRect(frame, 5, 5);
}

bool NoteRow::eventFilter(QObject* watched, QEvent* event)
{
    // A click anywhere on the header outside its buttons.
    if (watched == m_header && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        return true;  // taken here, so the release comes here too
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The release has to land inside the header, so pressing and then dragging out of the row
        // cancels the tap.
        if (mouse->button() == Qt::LeftButton && m_header->rect().contains(mouse->position().toPoint())) {
            tapRow();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NoteRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // Set before animateFill(), which reads the flag through backgroundColor() to find its target.
    m_hovering = true;
    animateFill(Motion::easeInOut(0.1));
}

void NoteRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    animateFill(Motion::easeInOut(0.1));
}

void NoteRow::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_inputs.onDelete) {
        // Ignoring the event passes it on to the parent, so a list with a menu of its own still
        // gets the right-click.
        event->ignore();
        return;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(QStringLiteral("Delete Note\u2026"));
    connect(remove, &QAction::triggered, this, &NoteRow::requestDelete);
    // popup() returns at once instead of waiting in an event loop of its own, so this method is
    // finished before an entry is chosen; the menu deletes itself on closing.
    menu->popup(event->globalPos());
}

}  // namespace corvallet
