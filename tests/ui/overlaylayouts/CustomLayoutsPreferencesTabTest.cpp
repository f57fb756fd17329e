// The overlay layout editor over a real application state, project manager
// and user defaults in a temporary folder: the tab's life cycle, the preset
// list and palette, offscreen drags and resizes on the canvas with sampled
// pixels, the undo history on an injected clock, the key monitor, the
// inspector's writes and bounds, pictures copied into a project's "Layout
// Assets", and preset files exported and imported through the file panels.
#include "ui/overlaylayouts/CustomLayoutsPreferencesTab.h"

#include "appstate/AppState.h"
#include "foundation/Bookmark.h"
#include "foundation/Clock.h"
#include "foundation/DialogTracker.h"
#include "foundation/UserDefaults.h"
#include "overlays/OverlayPresetFile.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "support/EmojiText.h"
#include "support/WidgetGrab.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Motion.h"
#include "ui/kit/ScriptedAlertPresenter.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/overlaylayouts/InspectorRows.h"
#include "ui/overlaylayouts/OverlayLayoutCanvas.h"
#include "ui/overlaylayouts/OverlayLayoutsView.h"
#include "ui/overlaylayouts/OverlayWidgetInspector.h"
#include "ui/overlaylayouts/PiPSourceMenu.h"
#include "ui/overlaylayouts/PositionDataInspector.h"
#include "ui/overlaylayouts/WidgetFieldBinding.h"
#include "ui/overlaylayouts/WidgetPaletteView.h"
#include "ui/preferences/CompanionVariableField.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QVariantAnimation>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace CustomLayoutsPreferencesTabTest_cpp {

using namespace corvallet;

namespace {

using Kind = OverlayWidgetKind;

struct EditorRig {
    QString folder = test::makeTempDir(QStringLiteral("layout-editor"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    SecretStore secrets;
    ProjectManager project{defaults, secrets};
    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(19, 30), Qt::UTC);
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    std::unique_ptr<CustomLayoutsPreferencesTab> tab;

    EditorRig()
    {
        FilePanels::setShared(panels);
        CustomLayoutsPreferencesTab::Services services;
        services.state = &state;
        services.project = &project;
        services.defaults = &defaults;
        services.clock = [this] { return now; };
        tab = std::make_unique<CustomLayoutsPreferencesTab>(services);
        tab->resize(1400, 860);
        tab->show();
        test::processEvents();
    }
    ~EditorRig()
    {
        tab.reset();
        FilePanels::setShared(nullptr);
    }

    void later(double seconds) { now = now.addMSecs(qint64(seconds * 1000)); }

    // An editable copy of the default preset, selected, project not marked.
    void editableCopy()
    {
        state.duplicateOverlayPreset(state.overlayLayoutLibrary().selectedPreset()->id);
        project.setIsDirty(false);
    }

    OverlayWidgetConfig widget(const QUuid& id) const
    {
        for (const OverlayWidgetConfig& w : state.activeOverlayPreset().widgets) {
            if (w.id == id)
                return w;
        }
        ADD_FAILURE() << "no widget";
        return {};
    }

    QUuid add(Kind kind)
    {
        tab->addWidgetFromPalette(kind, false);
        return *tab->selectedWidgetID();
    }

    // A left-button drag on `target` by `by` points, in `steps` moves; the
    // pointer's screen position is where the drag began plus the way gone,
    // whatever the target does meanwhile.
    static void drag(QWidget* target, QPointF from, QPointF by, int steps = 4)
    {
        const QPointF screen = target->mapToGlobal(from);
        const auto send = [target, from, screen](QEvent::Type type, QPointF local, Qt::MouseButtons buttons) {
            QMouseEvent event(type, local, screen + (local - from), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= steps; ++i)
            send(QEvent::MouseMove, from + by * (double(i) / steps), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, from + by, Qt::NoButton);
    }
};

TEST(CustomLayoutsPreferencesTab, ComesOnScreenNormalisedLockedAndWithItsFirstWidgetSelected)
{
    EditorRig rig;
    const OverlayLayoutLibrary library = rig.state.overlayLayoutLibrary();
    ASSERT_EQ(library.presets.size(), 1);
    EXPECT_TRUE(library.presets.first().isDefault);
    EXPECT_TRUE(rig.tab->selectedPresetIsLocked());
    EXPECT_TRUE(rig.tab->headerLocked()->isVisible());
    // Its lock is an icon: an emoji is a box where no emoji font is installed.
    EXPECT_EQ(rig.tab->headerLocked()->text(), QStringLiteral("Locked"));
    EXPECT_EQ(test::emojiTexts(*rig.tab), QStringList());
    EXPECT_EQ(rig.tab->headerPresetName()->text(), library.presets.first().name);
    EXPECT_EQ(rig.tab->selectedWidgetID(), library.presets.first().widgets.first().id);
    EXPECT_TRUE(rig.tab->canvas()->showsLockedHint());
    EXPECT_TRUE(rig.tab->monitorsInstalled());
    // The palette's rows are disabled; its chips still change the category.
    EXPECT_FALSE(rig.tab->palette()->row(Kind::wallClock)->isEnabled());
    rig.tab->palette()->chip(WidgetCategory::show)->click();
    EXPECT_EQ(rig.tab->palette()->shownKinds().size(), 3);
    EXPECT_TRUE(rig.tab->palette()->shownKinds().contains(Kind::showNumber));
    EXPECT_EQ(rig.tab->columnWidths().left, 250);
    EXPECT_EQ(rig.tab->columnWidths().right, 330);
    EXPECT_FALSE(rig.project.isDirty());

    // The grid is 23 lines, and only they go when it is switched off.
    EXPECT_EQ(rig.tab->canvas()->gridLines().size(), 23);
    rig.tab->setShowPreviewGrid(false);
    EXPECT_TRUE(rig.tab->canvas()->gridLines().isEmpty());
    EXPECT_EQ(rig.state.overlayLayoutLibrary(), library);

    // The centre-origin switch is kept in the user defaults.
    rig.tab->setCenterOrigin(true);
    EXPECT_TRUE(rig.defaults.boolFor("corvallet.customLayouts.centerOrigin"));

    rig.tab->hide();
    EXPECT_FALSE(rig.tab->monitorsInstalled());
}

// The canvas draws every widget, hidden ones too, on its faint plate with the
// editor's sample where the live value is blank.
// The left column (the layouts, the canvas switch and the widget palette)
// runs the tab's height: its content shows whole when it fits, and scrolls
// with a bar when it does not; the palette is never a strip.
TEST(CustomLayoutsPreferencesTab, TheLeftColumnRunsTheTabsHeightAndShowsThePalette)
{
    EditorRig rig;
    QWidget* palette = rig.tab->findChild<QWidget*>(QStringLiteral("widgetPalette"));
    ASSERT_NE(palette, nullptr);
    QScrollArea* column = nullptr;
    for (QWidget* up = palette->parentWidget(); up && !column; up = up->parentWidget())
        column = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(column, nullptr);
    for (const QSize size : {QSize(1400, 860), QSize(1400, 1200), QSize(1100, 600)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        rig.tab->resize(size);
        test::processEvents();
        // What the column's content needs at the least (at the width it is
        // laid out at: the palette's categories wrap), and the room the
        // editor's own area leaves it (16 around the columns).
        QWidget* inside = column->widget();
        const int content = std::max(inside->minimumSizeHint().height(),
                                     inside->hasHeightForWidth() ? inside->heightForWidth(inside->width()) : 0);
        const int room = rig.tab->findChild<QScrollArea*>(QStringLiteral("layoutEditorScroll"))->viewport()->height() - 32;
        EXPECT_GE(column->viewport()->height(), std::min(content, room) - 1)
            << "content " << content << ", room " << room;
        EXPECT_EQ(column->verticalScrollBar()->isVisible(), content > column->height());
        if (content <= room) {
            EXPECT_EQ(palette->visibleRegion().boundingRect().height(), palette->height()) << "the palette is cut";
        }
        // Nothing in the column is cut on the right, a scroll bar shown or
        // not: every shown control lies within the column's visible width,
        // and every text fits its label.
        const int visible = column->viewport()->width();
        for (const QWidget* inner : column->widget()->findChildren<QWidget*>()) {
            if (!inner->isVisibleTo(column->widget()) || inner->width() <= 0)
                continue;
            // (What a strip of its own scrolls sideways is within reach.)
            bool scrolled = false;
            for (const QWidget* up = inner->parentWidget(); up && up != column->widget(); up = up->parentWidget())
                scrolled = scrolled || qobject_cast<const QScrollArea*>(up) != nullptr;
            if (scrolled)
                continue;
            const int right = inner->mapTo(column->widget(), QPoint(inner->width(), 0)).x();
            EXPECT_LE(right, visible) << inner->metaObject()->className() << " "
                                      << inner->objectName().toStdString() << " reaches " << right << " of " << visible
                                      << " (the column's content needs " << column->widget()->minimumSizeHint().width() << ")";
        }
        const QStringList cut = test::cutLabels(*column->widget());
        EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
    }
}

// The preview of the default layout, at the tab's sizes: a 16:9 canvas
// whose widgets each take their frame scaled to it, none over another, the
// selected one's coordinate labels beside the widgets.
TEST(CustomLayoutsPreferencesTab, TheDefaultLayoutsPreviewShowsEveryWidgetApart)
{
    EditorRig rig;
    const OverlayLayoutPreset preset = rig.state.activeOverlayPreset();
    ASSERT_TRUE(preset.isDefault);
    ASSERT_EQ(preset.widgets.size(), 9);
    for (const QSize size : {QSize(1400, 860), QSize(1100, 600), QSize(1900, 1150)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        rig.tab->resize(size);
        test::processEvents();
        const QSizeF canvas = rig.tab->canvas()->canvasSize();
        ASSERT_GT(canvas.width(), 300);
        EXPECT_NEAR(canvas.width() * 9 / 16, canvas.height(), 1.0);
        QList<QPair<QString, QRect>> shown;
        for (const OverlayWidgetConfig& widget : preset.widgets) {
            const OverlayLayoutEditorWidget* view = rig.tab->canvas()->editorWidget(widget.id);
            ASSERT_TRUE(view) << overlayWidgetKindName(widget.kind).toStdString();
            EXPECT_TRUE(view->isVisible());
            const QRect expected = QRectF(widget.frame.x * canvas.width(), widget.frame.y * canvas.height(),
                                          widget.frame.width * canvas.width(), widget.frame.height * canvas.height())
                                       .toAlignedRect();
            EXPECT_EQ(view->geometry(), expected) << overlayWidgetKindName(widget.kind).toStdString();
            shown.append({overlayWidgetKindName(widget.kind), view->geometry()});
        }
        for (int i = 0; i < shown.size(); ++i) {
            for (int k = i + 1; k < shown.size(); ++k)
                EXPECT_FALSE(shown[i].second.intersects(shown[k].second))
                    << shown[i].first.toStdString() << " and " << shown[k].first.toStdString();
        }
        // The selected widget (the first, in the top left corner) has its
        // coordinate labels drawn apart from one another, on the canvas.
        const OverlayLayoutAlignmentGuides* guides = rig.tab->canvas()->guides();
        ASSERT_TRUE(guides->isVisible());
        const QList<QRectF> labels = guides->labelBoxes();
        ASSERT_EQ(labels.size(), 3);
        for (int i = 0; i < labels.size(); ++i) {
            EXPECT_TRUE(QRectF(QPointF(0, 0), canvas).contains(labels[i])) << guides->guides().labels[i].text.toStdString();
            // Beside the widgets, never over one (the selected one's text
            // included).
            for (const auto& [name, rect] : std::as_const(shown))
                EXPECT_FALSE(labels[i].intersects(QRectF(rect)))
                    << guides->guides().labels[i].text.toStdString() << " on " << name.toStdString();
            for (int k = i + 1; k < labels.size(); ++k)
                EXPECT_FALSE(labels[i].intersects(labels[k]))
                    << guides->guides().labels[i].text.toStdString() << " on " << guides->guides().labels[k].text.toStdString();
        }
    }
}

// While a take records, the editor says that the live picture pauses under
// the canvas, whole, over none of the canvas's widgets; the canvas is as
// before once it stops.
TEST(CustomLayoutsPreferencesTab, ThePausedPreviewsNoteShowsWholeBesideTheCanvas)
{
    EditorRig rig;
    for (const QSize size : {QSize(1400, 860), QSize(1100, 600), QSize(1900, 1150)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        rig.tab->resize(size);
        rig.state.setRecording(true);
        test::processEvents();
        QWidget* note = rig.tab->pausedNote();
        ASSERT_TRUE(note && note->isVisible());
        const QLabel* text = note->findChild<QLabel*>(QStringLiteral("previewPausedText"));
        ASSERT_TRUE(text && text->isVisible());
        EXPECT_EQ(text->text(), CanvasLivePreviewBackdrop::pausedText());
        const QRect canvas(rig.tab->canvas()->mapTo(rig.tab.get(), QPoint(0, 0)), rig.tab->canvas()->size());
        const QRect said(note->mapTo(rig.tab.get(), QPoint(0, 0)), note->size());
        EXPECT_FALSE(said.intersects(canvas));
        EXPECT_TRUE(note->parentWidget()->rect().contains(note->geometry()));
        test::grabToPng(*rig.tab, QStringLiteral("layouts-paused-%1").arg(size.width()), size);
        const QStringList cut = test::cutLabels(*note);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
        rig.state.setRecording(false);
        test::processEvents();
        EXPECT_FALSE(note->isVisible());
        EXPECT_NEAR(rig.tab->canvas()->canvasSize().width() * 9 / 16, rig.tab->canvas()->canvasSize().height(), 1.0);
    }
}

// How many rows of the widget's picture hold a text's white.
int textRows(OverlayLayoutEditorWidget& view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        bool white = false;
        for (int x = 0; x < image.width() && !white; ++x) {
            const QRgb pixel = image.pixel(x, y);
            white = std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}) > 150;
        }
        rows += white ? 1 : 0;
    }
    return rows;
}

// The default layout's preview is the overlay as a recording has it, scaled
// down to the canvas: each widget's texts as tall, for the canvas's size, as
// on a canvas of a full HD picture's height or more; none cut by its frame
// or grown past it by a least text size.
TEST(CustomLayoutsPreferencesTab, TheDefaultLayoutsPreviewIsTheOverlayScaledDown)
{
    EditorRig rig;
    const OverlayLayoutPreset preset = rig.state.activeOverlayPreset();
    const auto canvasHeight = [&] { return rig.tab->canvas()->canvasSize().height(); };
    const auto rowsOf = [&] {
        QHash<QString, int> rows;
        for (const OverlayWidgetConfig& widget : preset.widgets) {
            auto* view = const_cast<OverlayLayoutEditorWidget*>(rig.tab->canvas()->editorWidget(widget.id));
            if (view && widget.kind != Kind::qlabRunningCues && widget.kind != Kind::showState)
                rows.insert(overlayWidgetKindName(widget.kind), textRows(*view));
        }
        return rows;
    };
    rig.tab->resize(2700, 1500);
    test::processEvents();
    const double full = canvasHeight();
    ASSERT_GE(full, 1080);
    const QHash<QString, int> fullRows = rowsOf();
    for (const QSize size : {QSize(1400, 860), QSize(1100, 600)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        rig.tab->resize(size);
        test::processEvents();
        const double scale = canvasHeight() / full;
        const QHash<QString, int> rows = rowsOf();
        int compared = 0;
        for (auto it = fullRows.begin(); it != fullRows.end(); ++it) {
            if (it.value() == 0)
                continue;  // a text in a colour (the timecode's)
            ++compared;
            EXPECT_NEAR(rows.value(it.key()), it.value() * scale, 2.5)
                << it.key().toStdString() << ": " << it.value() << " rows on a canvas " << full << " high";
        }
        EXPECT_GE(compared, 5);
    }
}

TEST(CustomLayoutsPreferencesTab, TheCanvasDrawsEveryWidgetOnItsPlateWithSamples)
{
    EditorRig rig;
    rig.editableCopy();
    const QUuid label = rig.add(Kind::cueLabel);
    rig.state.setOverlayWidgetVisible(label, false);
    test::processEvents();
    OverlayLayoutEditorWidget* view = rig.tab->canvas()->editorWidget(label);
    ASSERT_TRUE(view);
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // no window background
    // White at 0.04 over black where the plate shows (10 of 255), the sample
    // text far brighter, nothing outside the plate's rounded corner.
    int plate = 0;
    int brightest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int red = qRed(image.pixel(x, y));
            plate += red >= 8 && red <= 12 ? 1 : 0;
            brightest = std::max(brightest, red);
        }
    }
    EXPECT_GT(plate, 100);
    EXPECT_GT(brightest, 128);
    EXPECT_EQ(qRed(image.pixel(0, 0)), 0);
}

TEST(CustomLayoutsPreferencesTab, PresetListAndPaletteEditThroughTheStateAndMarkTheProject)
{
    EditorRig rig;
    // The locked default's menu: no rename, no delete.
    EXPECT_EQ(rig.tab->presetList()->presetMenuItems(), (QStringList{"Duplicate", "Rename\u2026 (disabled)"}));
    // "+" on the locked default makes an editable copy; again, an empty layout.
    rig.tab->presetList()->button("overlayLayoutNew")->click();
    EXPECT_EQ(rig.state.activeOverlayPreset().name, QStringLiteral("Default Copy"));
    EXPECT_FALSE(rig.state.activeOverlayPreset().isDefault);
    EXPECT_TRUE(rig.project.isDirty());
    EXPECT_EQ(rig.tab->selectedWidgetID(), rig.state.activeOverlayPreset().widgets.first().id);
    EXPECT_EQ(rig.tab->presetList()->presetMenuItems(), (QStringList{"Duplicate", "Rename\u2026", "Delete"}));

    // Every row has its own "…" menu for its own preset; the selected row
    // alone shows the accent dot.
    OverlayLayoutsView* list = rig.tab->presetList();
    ASSERT_TRUE(list->rowMenuButton(0) && list->rowMenuButton(1));
    EXPECT_TRUE(list->rowMenuButton(0)->isVisible());
    EXPECT_EQ(list->presetMenuItems(0), (QStringList{"Duplicate", "Rename\u2026 (disabled)"}));
    EXPECT_EQ(list->presetMenuItems(1), (QStringList{"Duplicate", "Rename\u2026", "Delete"}));
    EXPECT_FALSE(list->rowSelectionDot(0)->isVisible());
    EXPECT_TRUE(list->rowSelectionDot(1)->isVisible());
    // The locked default's row duplicates the default, though the copy is selected.
    QMenu* rowMenu = list->rowMenuButton(0)->menu();
    emit rowMenu->aboutToShow();
    ASSERT_EQ(rowMenu->actions().size(), 2);
    rowMenu->actions().first()->trigger();
    EXPECT_EQ(rig.state.activeOverlayPreset().name, QStringLiteral("Default Copy 2"));
    ASSERT_TRUE(list->rowSelectionDot(2));
    EXPECT_TRUE(list->rowSelectionDot(2)->isVisible());
    EXPECT_FALSE(list->rowSelectionDot(1)->isVisible());
    // Its own row deletes it again; the first remaining preset is selected.
    rowMenu = list->rowMenuButton(2)->menu();
    emit rowMenu->aboutToShow();
    ASSERT_EQ(rowMenu->actions().size(), 3);
    rowMenu->actions().last()->trigger();
    EXPECT_EQ(rig.state.overlayLayoutLibrary().presets.size(), 2);

    list->presetList()->setCurrentRow(1);
    ASSERT_EQ(rig.state.activeOverlayPreset().name, QStringLiteral("Default Copy"));
    rig.tab->presetList()->button("overlayLayoutNew")->click();
    EXPECT_EQ(rig.state.activeOverlayPreset().name, QStringLiteral("New Layout"));
    EXPECT_EQ(rig.tab->selectedWidgetID(), std::nullopt);
    EXPECT_EQ(rig.tab->inspector()->control<QLabel>("inspectorEmpty")->text(), OverlayWidgetInspector::emptyText());

    // Selecting a preset does not mark the project.
    rig.project.setIsDirty(false);
    rig.tab->presetList()->presetList()->setCurrentRow(1);
    EXPECT_EQ(rig.state.activeOverlayPreset().name, QStringLiteral("Default Copy"));
    EXPECT_FALSE(rig.project.isDirty());
    rig.tab->presetList()->presetList()->setCurrentRow(2);

    // The palette adds and selects; a placed kind is selected, not added again.
    const QUuid clock = rig.add(Kind::wallClock);
    EXPECT_TRUE(rig.project.isDirty());
    EXPECT_EQ(rig.tab->palette()->shownKinds().last(), Kind::wallClock);
    EXPECT_TRUE(rig.tab->palette()->row(Kind::wallClock)->property("placed").toBool());
    rig.project.setIsDirty(false);
    const QUuid other = rig.add(Kind::ltc);
    rig.tab->palette()->row(Kind::wallClock)->click();
    EXPECT_EQ(rig.tab->selectedWidgetID(), clock);
    EXPECT_NE(other, clock);
    EXPECT_EQ(rig.state.activeOverlayPreset().widgets.size(), 2);

    // Secondary cue lines stack downwards and never count as placed.
    QList<double> ys;
    for (int i = 0; i < 3; ++i) {
        rig.tab->palette()->row(Kind::secondaryCueLine)->click();
        ys.append(rig.widget(*rig.tab->selectedWidgetID()).frame.y);
    }
    EXPECT_LT(ys[0], ys[1]);
    EXPECT_LT(ys[1], ys[2]);
    EXPECT_FALSE(rig.tab->palette()->row(Kind::secondaryCueLine)->property("placed").toBool());
}

// The editor's preset rows are drawn by their row views alone: under each
// (the selected one too) the list draws no name of its own, so no name shows
// twice.
TEST(CustomLayoutsPreferencesTab, EachPresetNameIsDrawnOnceByItsRow)
{
    EditorRig rig;
    rig.editableCopy();
    test::processEvents();
    QListWidget* list = rig.tab->presetList()->presetList();
    ASSERT_EQ(list->count(), 2);
    ASSERT_EQ(list->currentRow(), 1);
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        QWidget* view = list->itemWidget(item);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(item->data(Qt::AccessibleTextRole).toString().startsWith(rig.state.overlayLayoutLibrary().presets.at(row).name));
        // What the list itself draws where the row view sits: nothing but
        // its background.
        view->hide();
        const QImage picture = list->viewport()->grab().toImage();
        view->show();
        const QRect area = list->visualItemRect(item).adjusted(2, 2, -2, -2);
        const QRgb background = picture.pixel(area.topLeft());
        int inked = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                const QColor base(background);
                if (std::abs(pixel.red() - base.red()) + std::abs(pixel.green() - base.green())
                        + std::abs(pixel.blue() - base.blue())
                    > 30)
                    ++inked;
            }
        }
        EXPECT_EQ(inked, 0) << "row " << row << (row == list->currentRow() ? " (selected)" : "");
    }
}

TEST(CustomLayoutsPreferencesTab, CanvasDragsAndResizesAreOneUndoStepEachAndMarkTheProject)
{
    EditorRig rig;
    rig.editableCopy();
    const QUuid id = rig.add(Kind::customText);
    rig.state.setOverlayWidgetFrame(id, 0.2, 0.2, 0.3, 0.1, true);
    rig.later(5);
    rig.project.setIsDirty(false);
    const QSizeF canvas = rig.tab->canvasDisplaySize();
    ASSERT_GT(canvas.width(), 100);
    OverlayLayoutSelectionBox* box = rig.tab->canvas()->selectionBox(id);
    ASSERT_NE(box, nullptr);
    const qsizetype before = rig.tab->undoRecorder().history().undoStack.size();

    // A drag of a tenth of the canvas, in several moves: the origin plus the
    // whole translation, one undo step, the project marked once it moved.
    EditorRig::drag(box, QPointF(5, 5), QPointF(canvas.width() * 0.1, canvas.height() * 0.1), 6);
    const NormalizedRect moved = rig.widget(id).frame;
    EXPECT_NEAR(moved.x, 0.3, 0.003);
    EXPECT_NEAR(moved.y, 0.3, 0.003);
    EXPECT_TRUE(rig.project.isDirty());
    EXPECT_EQ(rig.tab->undoRecorder().history().undoStack.size(), before + 1);
    EXPECT_EQ(rig.tab->selectedWidgetID(), id);

    // Dragged far right it stops at the edge.
    rig.later(5);
    EditorRig::drag(rig.tab->canvas()->selectionBox(id), QPointF(5, 5), QPointF(canvas.width(), 0));
    EXPECT_NEAR(rig.widget(id).frame.x, 0.7, 1e-9);

    // The bottom-right handle grows the widget; the chrome is drawn outside
    // the frame (its view is larger than the widget).
    rig.later(5);
    OverlayLayoutEditorChrome* chrome = rig.tab->canvas()->chrome();
    ASSERT_TRUE(chrome->isVisible());
    EXPECT_GT(chrome->width(), int(0.3 * canvas.width()));
    QWidget* handle = chrome->handle(3);
    ASSERT_TRUE(handle->isVisible());
    const NormalizedRect start = rig.widget(id).frame;
    EditorRig::drag(handle, QPointF(handle->width() / 2.0, handle->height() / 2.0),
                    QPointF(-canvas.width() * 0.1, canvas.height() * 0.1));
    const NormalizedRect resized = rig.widget(id).frame;
    EXPECT_NEAR(resized.width, start.width - 0.1, 0.003);
    EXPECT_NEAR(resized.height, start.height + 0.1, 0.003);
    EXPECT_NEAR(resized.x, start.x, 1e-9);

    // The outline is drawn in the accent colour on the selected widget.
    const QImage picture = rig.tab->canvas()->grab().toImage();
    const QRectF outline = chrome->outlinedRect();
    const QColor edge = picture.pixelColor(int(outline.center().x()), int(outline.top() + 1));
    EXPECT_GT(edge.blue(), 180) << edge.name().toStdString();
    EXPECT_LT(edge.red(), 120) << edge.name().toStdString();

    // Three steps: undone one by one back to where the drags began.
    rig.tab->applyUndo(false);
    rig.tab->applyUndo(false);
    rig.tab->applyUndo(false);
    const NormalizedRect back = rig.widget(id).frame;
    EXPECT_NEAR(back.x, 0.2, 1e-9);
    EXPECT_NEAR(back.y, 0.2, 1e-9);

    // A frame that is not made of finite numbers changes nothing.
    rig.state.setOverlayWidgetFrame(id, std::nan(""), 0.1, 0.2, 0.2, false);
    rig.state.setOverlayWidgetFrame(id, 0.1, 0.1, INFINITY, 0.2, true);
    EXPECT_NEAR(rig.widget(id).frame.x, 0.2, 1e-9);

    // A tap on the empty background clears the selection.
    QTest::mouseClick(rig.tab->canvas(), Qt::LeftButton, {}, QPoint(rig.tab->canvas()->width() - 3, 3));
    EXPECT_EQ(rig.tab->selectedWidgetID(), std::nullopt);
}

TEST(CustomLayoutsPreferencesTab, UndoStepsFollowTheClockClicksAndTheProject)
{
    EditorRig rig;
    rig.editableCopy();
    const QUuid id = rig.add(Kind::customText);
    rig.state.setOverlayWidgetFrame(id, 0.2, 0.2, 0.3, 0.1, true);
    rig.tab->canvas()->resize(800, 450);  // one point is 1/800 of the width
    test::processEvents();
    ASSERT_EQ(rig.tab->canvasDisplaySize().width(), 800);
    const auto steps = [&] { return rig.tab->undoRecorder().history().undoStack.size(); };

    struct Case {
        double gap;
        qsizetype newSteps;
    };
    for (const Case& c : {Case{0.3, 1}, Case{0.6, 2}}) {
        rig.later(5);
        const qsizetype before = steps();
        rig.tab->nudgeSelectedWidget(10, 0);
        rig.later(c.gap);
        rig.tab->nudgeSelectedWidget(10, 0);
        EXPECT_EQ(steps() - before, c.newSteps) << "gap " << c.gap;
    }
    EXPECT_NEAR(rig.widget(id).frame.x, 0.2 + 4 * 10.0 / 800, 1e-9);

    // An undone delete brings the widget back selected; redo removes it again.
    rig.later(5);
    rig.tab->deleteSelectedWidget();
    EXPECT_NE(rig.tab->selectedWidgetID(), id);
    rig.tab->applyUndo(false);
    EXPECT_EQ(rig.tab->selectedWidgetID(), id);
    rig.tab->applyUndo(true);
    bool present = false;
    for (const OverlayWidgetConfig& w : rig.state.activeOverlayPreset().widgets)
        present = present || w.id == id;
    EXPECT_FALSE(present);
    rig.tab->applyUndo(false);

    // Another project: the history starts afresh; an empty undo marks nothing.
    rig.project.setProjectURL(QUrl::fromLocalFile(rig.folder + QStringLiteral("/Other.corvallet")));
    rig.project.setIsDirty(false);
    const OverlayLayoutLibrary library = rig.state.overlayLayoutLibrary();
    rig.tab->applyUndo(false);
    EXPECT_EQ(rig.state.overlayLayoutLibrary(), library);
    EXPECT_FALSE(rig.project.isDirty());
    EXPECT_EQ(steps(), 0);
}

// Minimised and restored, the window comes back to the editing it left.
TEST(CustomLayoutsPreferencesTab, MinimisingAndRestoringKeepsTheHistoryAndTheSelection)
{
    EditorRig rig;
    rig.editableCopy();
    const QUuid id = rig.add(Kind::customText);
    rig.later(5);
    rig.tab->nudgeSelectedWidget(10, 0);
    const qsizetype steps = rig.tab->undoRecorder().history().undoStack.size();
    ASSERT_GT(steps, 0);
    ASSERT_EQ(rig.tab->selectedWidgetID(), id);

    rig.tab->showMinimized();
    ASSERT_TRUE(test::waitUntil([&] { return rig.tab->isMinimized(); }));
    rig.tab->showNormal();
    ASSERT_TRUE(test::waitUntil([&] { return !rig.tab->isMinimized() && rig.tab->isVisible(); }));
    test::processEvents();
    EXPECT_EQ(rig.tab->undoRecorder().history().undoStack.size(), steps);
    EXPECT_EQ(rig.tab->selectedWidgetID(), id);
    rig.tab->applyUndo(false);
    EXPECT_EQ(rig.tab->undoRecorder().history().undoStack.size(), steps - 1);
}

TEST(CustomLayoutsPreferencesTab, KeysUndoDeleteAndNudgeUnlessTextIsTyped)
{
    EditorRig rig;
    rig.editableCopy();
    const QUuid id = rig.add(Kind::customText);
    rig.state.setOverlayWidgetFrame(id, 0.2, 0.2, 0.3, 0.1, true);
    rig.tab->canvas()->resize(800, 450);
    test::processEvents();
    rig.later(5);
    QWidget* target = rig.tab->canvas();

    QTest::keyClick(target, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_NEAR(rig.widget(id).frame.x, 0.2125, 1e-9);
    rig.later(5);
    QTest::keyClick(target, Qt::Key_Up);
    EXPECT_NEAR(rig.widget(id).frame.y, 0.2 - 1.0 / 450, 1e-9);

    // With the cursor in a text field the keys are the field's.
    QLineEdit* text = rig.tab->inspector()->control<QLineEdit>("oscId");
    ASSERT_NE(text, nullptr);
    rig.tab->activateWindow();
    text->setFocus();
    test::processEvents();
    QTest::keyClick(text, Qt::Key_Delete);
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(rig.widget(id).frame.y, 0.2 - 1.0 / 450);
    EXPECT_EQ(rig.tab->selectedWidgetID(), id);
    text->clearFocus();
    target->setFocus();

    // Control-Alt-Z is no undo; Control-Z is.
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_NEAR(rig.widget(id).frame.y, 0.2 - 1.0 / 450, 1e-9);
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NEAR(rig.widget(id).frame.y, 0.2, 1e-9);
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NEAR(rig.widget(id).frame.y, 0.2 - 1.0 / 450, 1e-9);

    // Delete removes the selected widget and marks the project.
    rig.project.setIsDirty(false);
    rig.later(5);
    QTest::keyClick(target, Qt::Key_Delete);
    EXPECT_TRUE(rig.project.isDirty());
    EXPECT_NE(rig.tab->selectedWidgetID(), id);

    // On the locked default arrows and Delete are left alone.
    rig.tab->presetList()->presetList()->setCurrentRow(0);
    const OverlayLayoutLibrary locked = rig.state.overlayLayoutLibrary();
    QTest::keyClick(target, Qt::Key_Left);
    QTest::keyClick(target, Qt::Key_Backspace);
    EXPECT_EQ(rig.state.overlayLayoutLibrary(), locked);
}

// A frame changed through the library (the inspector, undo, a nudge) glides
// the widget, its box and its chrome there over 0.15 s (driven here); a
// drag follows the pointer at once, and so does everything with reduced
// motion.
TEST(CustomLayoutsPreferencesTab, ALibraryChangeGlidesTheWidgetWhileADragFollowsThePointer)
{
    EditorRig rig;
    rig.editableCopy();
    const QUuid id = rig.add(Kind::customText);
    rig.state.setOverlayWidgetFrame(id, 0.2, 0.2, 0.3, 0.1, true);
    OverlayLayoutCanvas* canvas = rig.tab->canvas();
    canvas->resize(800, 450);
    test::processEvents();
    const int startX = canvas->editorWidget(id)->geometry().x();
    const int boxStartX = canvas->selectionBox(id)->geometry().x();
    const auto gliding = [&] { return canvas->findChild<QVariantAnimation*>(QStringLiteral("libraryChange")); };

    Motion::setEnabled(true);
    rig.state.setOverlayWidgetFrame(id, 0.5, 0.2, 0.3, 0.1, true);
    ASSERT_NE(gliding(), nullptr);
    EXPECT_EQ(gliding()->duration(), 150);
    gliding()->setCurrentTime(0);
    EXPECT_NEAR(canvas->shownFrame(id)->x, 0.2, 1e-9);
    EXPECT_EQ(canvas->editorWidget(id)->geometry().x(), startX);
    gliding()->setCurrentTime(75);
    EXPECT_NEAR(canvas->shownFrame(id)->x, 0.35, 0.01);
    EXPECT_NEAR(canvas->editorWidget(id)->geometry().x(), startX + 120, 8);
    EXPECT_NEAR(canvas->selectionBox(id)->geometry().x(), boxStartX + 120, 8);
    gliding()->setCurrentTime(150);
    EXPECT_EQ(gliding(), nullptr);
    EXPECT_EQ(*canvas->shownFrame(id), rig.widget(id).frame);
    EXPECT_NEAR(canvas->editorWidget(id)->geometry().x(), startX + 240, 1);

    // A drag moves the widget with the pointer, no glide.
    EditorRig::drag(canvas->selectionBox(id), QPointF(5, 5), QPointF(-80, 0));
    EXPECT_EQ(gliding(), nullptr);
    EXPECT_NEAR(rig.widget(id).frame.x, 0.4, 1e-6);
    EXPECT_EQ(*canvas->shownFrame(id), rig.widget(id).frame);

    Motion::setReduceMotion(true);
    rig.state.setOverlayWidgetFrame(id, 0.1, 0.2, 0.3, 0.1, true);
    EXPECT_EQ(gliding(), nullptr);
    EXPECT_EQ(*canvas->shownFrame(id), rig.widget(id).frame);
    Motion::setReduceMotion(false);
    Motion::setEnabled(false);
}

// The mean difference of the colour channels of two pictures of one size
// (text drawn through an effect may be smoothed apart at its edges).
double meanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    const QImage first = a.convertToFormat(QImage::Format_ARGB32);
    const QImage second = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y);
            const QRgb q = second.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) +
                   std::abs(qAlpha(p) - qAlpha(q));
        }
    return sum / (4.0 * first.width() * first.height());
}

// A change of the presets glides the rows it moved from where they showed
// (drawn there at first, in place at the end), fades a new row in and leaves
// the others alone; nothing moves with reduced motion.
TEST(CustomLayoutsPreferencesTab, PresetRowsGlideToTheirPlacesAndANewOneFadesIn)
{
    EditorRig rig;
    const QUuid builtIn = rig.state.overlayLayoutLibrary().presets.first().id;
    rig.state.duplicateOverlayPreset(builtIn);
    rig.state.duplicateOverlayPreset(builtIn);
    test::processEvents();
    QListWidget* rows = rig.tab->presetList()->presetList();
    rows->setFixedHeight(240);  // room for every row: nothing scrolls
    test::processEvents();
    ASSERT_EQ(rows->count(), 3);
    const QUuid first = rows->item(1)->data(Qt::UserRole).toUuid();
    const QUuid second = rows->item(2)->data(Qt::UserRole).toUuid();
    const auto rowOf = [&](const QUuid& id) {
        for (int row = 0; row < rows->count(); ++row)
            if (rows->item(row)->data(Qt::UserRole).toUuid() == id)
                return row;
        return -1;
    };
    const auto fade = [&](int row) -> QVariantAnimation* {
        // Running while the row has the fade's effect (a finished one is
        // deleted later).
        QWidget* view = row >= 0 ? rows->itemWidget(rows->item(row)) : nullptr;
        return view && view->graphicsEffect() ? view->findChild<QVariantAnimation*>(QStringLiteral("fadeIn")) : nullptr;
    };
    const auto fadingRows = [&] {
        QList<int> fading;
        for (int row = 0; row < rows->count(); ++row)
            if (fade(row))
                fading.append(row);
        return fading;
    };
    const auto finish = [&] {
        for (int row = 0; row < rows->count(); ++row)
            if (QVariantAnimation* running = fade(row))
                running->setCurrentTime(running->duration());
        test::processEvents();
    };
    const auto picture = [&] { return rows->viewport()->grab().toImage(); };
    // A row's symbol and name (its width follows the scroll bar).
    const auto namePart = [](const QRect& row) { return QRect(row.topLeft(), QSize(120, row.height())); };
    const QRect secondShowed = namePart(rows->visualItemRect(rows->item(2)));
    const QImage before = picture().copy(secondShowed);

    Motion::setEnabled(true);
    // Removed: the row below glides up into its room.
    rig.state.deleteOverlayPreset(first);
    ASSERT_EQ(rows->count(), 2);
    EXPECT_EQ(fadingRows(), QList<int>({1}));
    EXPECT_EQ(fade(1)->duration(), 150);
    EXPECT_DOUBLE_EQ(fade(1)->easingCurve().valueForProgress(0.25),
                     Motion::easingCurve(Motion::easeInOut(0.15)).valueForProgress(0.25));
    fade(1)->pause();  // the test drives its time
    fade(1)->setCurrentTime(0);
    // Drawn where it showed rather than at its new place; at the end the other way round.
    const auto shows = [&](const QRect& place) { return meanDifference(picture().copy(place), before); };
    const QRect secondPlace = namePart(rows->visualItemRect(rows->item(1)));
    EXPECT_LT(shows(secondShowed), shows(secondPlace));
    finish();
    EXPECT_TRUE(fadingRows().isEmpty());
    EXPECT_EQ(rows->itemWidget(rows->item(1))->graphicsEffect(), nullptr);
    EXPECT_LT(shows(secondPlace), shows(secondShowed));

    // Added: the new row fades in, the rows above stay.
    rig.state.duplicateOverlayPreset(second);
    ASSERT_EQ(rows->count(), 3);
    const QUuid added = rig.state.overlayLayoutLibrary().selectedPresetID;
    EXPECT_EQ(fadingRows(), QList<int>({rowOf(added)}));
    finish();
    // Renamed: nothing moves.
    rig.state.renameOverlayPreset(second, QStringLiteral("Matinee"));
    EXPECT_TRUE(fadingRows().isEmpty());
    // Moved: both rows that changed places glide.
    OverlayLayoutLibrary library = rig.state.overlayLayoutLibrary();
    library.presets.swapItemsAt(1, 2);
    rig.state.setOverlayLayoutLibrary(library);
    EXPECT_EQ(fadingRows(), QList<int>({1, 2}));
    finish();

    Motion::setReduceMotion(true);
    library.presets.swapItemsAt(1, 2);
    rig.state.setOverlayLayoutLibrary(library);
    EXPECT_EQ(rowOf(second), 1);
    EXPECT_TRUE(fadingRows().isEmpty());
    Motion::setReduceMotion(false);
    Motion::setEnabled(false);
}

TEST(CustomLayoutsPreferencesTab, TheInspectorShowsTheKindsSectionsAndWritesBoundedValues)
{
    EditorRig rig;
    // The section table.
    EXPECT_FALSE(OverlayWidgetInspector::sectionTitles(Kind::videoSource).contains("Font Size"));
    EXPECT_FALSE(OverlayWidgetInspector::sectionTitles(Kind::videoSource).contains("Text Style"));
    EXPECT_FALSE(OverlayWidgetInspector::sectionTitles(Kind::videoSource).contains("Typeface"));
    EXPECT_EQ(OverlayWidgetInspector::sectionTitles(Kind::numberLine),
              (QStringList{"Visible", "Position & Size", "Font Size", "Typeface", "Number Line", "OSC ID"}));
    EXPECT_EQ(OverlayWidgetInspector::sectionTitles(Kind::customText),
              (QStringList{"Visible", "Position & Size", "Font Size", "Custom Text", "Text Style", "Typeface", "OSC ID"}));

    // The locked default: sections shown, disabled.
    EXPECT_FALSE(rig.tab->inspector()->control<QWidget>("inspectorSections")->isEnabled());

    rig.editableCopy();
    const QUuid id = rig.add(Kind::customText);
    OverlayWidgetInspector* inspector = rig.tab->inspector();
    EXPECT_TRUE(inspector->control<QWidget>("inspectorSections")->isEnabled());
    rig.state.setOverlayWidgetFontScale(id, 1.5);
    EXPECT_EQ(inspector->control<QSlider>("fontSize")->value(), 30 - 8);
    inspector->control<QSlider>("fontSize")->setValue(45 - 8);
    EXPECT_DOUBLE_EQ(rig.widget(id).fontScale, 2.25);
    EXPECT_TRUE(rig.project.isDirty());
    EXPECT_EQ(inspector->control<InspectorValueRow>("fontSizeRow")->valueText(), QStringLiteral("45"));
    // The reset marks the project like any edit.
    rig.project.setIsDirty(false);
    inspector->control<QToolButton>("fontSizeReset")->click();
    EXPECT_DOUBLE_EQ(rig.widget(id).fontScale, 1.0);
    EXPECT_TRUE(rig.project.isDirty());

    // Clearing the text stores the default; typing keeps the field.
    QLineEdit* text = inspector->control<CompanionVariableField>("customText")->lineEdit();
    QTest::keyClicks(text, "Act ");
    EXPECT_EQ(rig.widget(id).customText, QStringLiteral("CUSTOM TEXTAct "));
    text->selectAll();
    QTest::keyClick(text, Qt::Key_Backspace);
    EXPECT_EQ(rig.widget(id).customText, QStringLiteral("CUSTOM TEXT"));
    EXPECT_TRUE(test::waitUntil([&] { return text->text() == QStringLiteral("CUSTOM TEXT"); }));

    // Position & Size with the centre origin.
    rig.tab->setCenterOrigin(true);
    rig.state.setOverlayWidgetFrame(id, 0.4, 0.3, 0.2, 0.1, true);
    EXPECT_EQ(inspector->control<InspectorValueRow>("frameXRow")->valueText(), QStringLiteral("0.000"));
    inspector->control<QSlider>("frameX")->setValue(0);  // -0.5 from the centre
    EXPECT_DOUBLE_EQ(rig.widget(id).frame.x, 0.0);
    rig.tab->setCenterOrigin(false);
    test::processEvents();  // the rows built again are shown

    // The colour well opens a panel that is not modal; each colour picked in
    // it is written at once and marks the project.
    rig.project.setIsDirty(false);
    inspector->control<QPushButton>("colour")->click();
    QColorDialog* panel = inspector->colourPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isModal());
    panel->setCurrentColor(QColor(255, 0, 0));
    EXPECT_EQ(rig.widget(id).color, QStringLiteral("#FF0000"));
    EXPECT_TRUE(rig.project.isDirty());
    panel->close();

    // The colour row.
    WidgetFieldBinding binding(rig.state, {}, id);
    binding.setColor(QColor(0, 0, 255));
    EXPECT_EQ(rig.widget(id).color, QStringLiteral("#0000FF"));
    EXPECT_TRUE(inspector->control<QPushButton>("colourReset")->isVisible());
    inspector->control<QPushButton>("colourReset")->click();
    EXPECT_EQ(rig.widget(id).color, std::nullopt);
    EXPECT_FALSE(inspector->control<QPushButton>("colourReset")->isVisible());
    for (const auto& [text, white] : std::initializer_list<std::pair<const char*, bool>>{
             {"#ff8000", false}, {"FF8000", false}, {"#FFF", true}, {"#GG8000", true}, {"+12345", true}, {"12345", true}}) {
        EXPECT_EQ(WidgetFieldBinding::widgetColorFromHex(QString::fromLatin1(text)) == QColor(Qt::white), white) << text;
    }

    // Removal from the footer.
    inspector->control<QPushButton>("removeWidget")->click();
    EXPECT_NE(rig.tab->selectedWidgetID(), id);
}

TEST(CustomLayoutsPreferencesTab, MediaSectionsKeepTheirRangesAndCouplings)
{
    EditorRig rig;
    rig.editableCopy();

    const QUuid cues = rig.add(Kind::qlabRunningCues);
    auto* stepper = rig.tab->inspector()->control<InspectorStepperRow>("maxCues");
    ASSERT_NE(stepper, nullptr);
    for (int i = 0; i < 10; ++i)
        stepper->upButton()->click();
    EXPECT_EQ(rig.widget(cues).maxCues, 8);
    EXPECT_FALSE(stepper->upButton()->isEnabled());
    for (int i = 0; i < 10; ++i)
        stepper->downButton()->click();
    EXPECT_EQ(rig.widget(cues).maxCues, 1);

    const QUuid line = rig.add(Kind::numberLine);
    OverlayWidgetInspector* inspector = rig.tab->inspector();
    WidgetFieldBinding binding(rig.state, {}, line);
    binding.setNumberLine([](NumberLineConfiguration& l) { l.marksPerSide = 1000000000; });
    EXPECT_EQ(rig.widget(line).numberLine.marksPerSide, 8);  // a write holds the stepper's range
    EXPECT_EQ(rig.tab->inspector()->control<InspectorStepperRow>("marksPerSide")->value(), 8);
    rig.project.setIsDirty(false);
    inspector->control<QPushButton>("theatreStageMarks")->click();
    EXPECT_EQ(rig.widget(line).numberLine.labelStyle, NumberLineConfiguration::LabelStyle::stageSides);
    EXPECT_EQ(rig.widget(line).numberLine.marksPerSide, 4);
    EXPECT_TRUE(rig.project.isDirty());
    ASSERT_NE(rig.tab->inspector()->control<ToggleSwitch>("stageRightOnLeft"), nullptr);

    const QUuid feed = rig.add(Kind::videoSource);
    inspector = rig.tab->inspector();
    EXPECT_EQ(inspector->control<QToolButton>("pipSource")->text().split("  ").first(),
              QStringLiteral("Select camera source"));
    WidgetFieldBinding feedBinding(rig.state, {}, feed);
    PiPSourceMenu::chooseCamera(feedBinding, QStringLiteral("cam-1"));
    EXPECT_EQ(rig.widget(feed).pipSource, PiPSource::camera);
    EXPECT_EQ(pipSourceTitle(rig.widget(feed), {}), QStringLiteral("Camera (not connected)"));
    EXPECT_EQ(pipSourceTitle(rig.widget(feed), {{QStringLiteral("cam-1"), QStringLiteral("Desk Cam")}}),
              QStringLiteral("Desk Cam"));
    PiPSourceMenu::chooseNDI(feedBinding, QStringLiteral("STUDIO (Main)"));
    EXPECT_TRUE(rig.widget(feed).pipDeviceID.isEmpty());
    EXPECT_EQ(pipSourceTitle(rig.widget(feed), {}), QStringLiteral("STUDIO (Main)"));
    QSlider* opacity = inspector->control<QSlider>("pipOpacity");
    opacity->setValue(0);
    EXPECT_DOUBLE_EQ(rig.widget(feed).pipOpacity, 0.2);
    QSlider* crop = inspector->control<QSlider>("pipCropLeft");
    crop->setValue(crop->maximum());
    EXPECT_NEAR(rig.widget(feed).pipCropLeft, 0.45, 1e-9);
    feedBinding.setPiPValue(&OverlayWidgetConfig::pipZoom, std::nan(""), 1, 3);
    EXPECT_DOUBLE_EQ(rig.widget(feed).pipZoom, 1.0);
    // A feed's display rectangle exists before its first frame.
    EXPECT_TRUE(rig.tab->videoDisplayRect(rig.widget(feed), QSizeF(800, 450)).has_value());
    EXPECT_FALSE(rig.tab->videoDisplayRect(rig.widget(line), QSizeF(800, 450)).has_value());

    // Position data: the preview resolves its tokens.
    const QUuid position = rig.add(Kind::positionData);
    auto* data = rig.tab->inspector()->findChild<PositionDataInspector*>();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->previewText(), QStringLiteral("Shows: \u2014"));
    PSNTracker tracker;
    tracker.pos = {1.234f, 0, 0};
    tracker.ori = PSNVec3{0, 0, float(M_PI / 2)};
    const auto lookup = [&](int id) { return id == 1 ? std::optional(tracker) : std::nullopt; };
    EXPECT_EQ(PositionDataInspector::resolvedPreview("Left {psn:1:x}", false, lookup), QStringLiteral("Left +1.23m"));
    EXPECT_EQ(PositionDataInspector::resolvedPreview("Left {psn:1:X}", true, lookup), QStringLiteral("Left +4.05ft"));
    EXPECT_EQ(PositionDataInspector::resolvedPreview("{psn:1:rz} {psn:1:w} {psn:2:x}", false, lookup),
              QStringLiteral("90\u00B0 \u2014 \u2014"));
    EXPECT_EQ(PositionDataInspector::insertToken("", "{psn:3:x}"), QStringLiteral("{psn:3:x}"));
    EXPECT_EQ(PositionDataInspector::insertToken("{psn:3:x}", "{psn:3:x}"), QStringLiteral("{psn:3:x} {psn:3:x}"));
    EXPECT_EQ(PositionDataInspector::insertToken("A ", "{psn:3:x}"), QStringLiteral("A {psn:3:x}"));
    QTest::keyClicks(data->templateField(), "SL ");
    EXPECT_EQ(rig.widget(position).positionTemplate, QStringLiteral("SL "));
    // Two text items dropped on the field go to its end, each spaced as a tap.
    QMimeData dropped;
    dropped.setText(QStringLiteral("{psn:3:x}\n{psn:4:ry}"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(data->templateField(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(data->templateField(), &drop);
    EXPECT_EQ(rig.widget(position).positionTemplate, QStringLiteral("SL {psn:3:x} {psn:4:ry}"));
    EXPECT_EQ(data->templateField()->text(), QStringLiteral("SL {psn:3:x} {psn:4:ry}"));
}

TEST(CustomLayoutsPreferencesTab, APictureIsCopiedIntoTheProjectsLayoutAssets)
{
    EditorRig rig;
    const QString show = rig.folder + QStringLiteral("/Show");
    ASSERT_TRUE(QDir().mkpath(show));
    rig.project.setProjectURL(QUrl::fromLocalFile(show + QStringLiteral("/Gala.corvallet")));
    rig.editableCopy();
    const QUuid id = rig.add(Kind::pngImage);
    WidgetFieldBinding(rig.state, {}, id).setPNGOpacity(0.4);
    const QString picture = rig.folder + QStringLiteral("/logo.PNG");
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG");
    }
    rig.project.setIsDirty(false);
    rig.panels->answerOpen(QStringList{picture});
    QSignalSpy done(rig.tab.get(), &CustomLayoutsPreferencesTab::pictureChoiceFinished);
    rig.tab->inspector()->control<QPushButton>("choosePNG")->click();
    ASSERT_TRUE(test::waitUntil([&] { return done.count() == 1; }));
    EXPECT_TRUE(done.first().first().toBool());
    const OverlayWidgetConfig chosen = rig.widget(id);
    ASSERT_TRUE(chosen.pngFilename.has_value());
    EXPECT_TRUE(chosen.pngFilename->startsWith("logo-"));
    EXPECT_TRUE(chosen.pngFilename->endsWith(".png"));
    EXPECT_EQ(chosen.pngRelativePath, QStringLiteral("Layout Assets/") + *chosen.pngFilename);
    EXPECT_TRUE(QFile::exists(show + QStringLiteral("/Layout Assets/") + *chosen.pngFilename));
    EXPECT_EQ(Bookmark::resolve(*chosen.pngBookmarkData)->path, show + QStringLiteral("/Layout Assets/") + *chosen.pngFilename);
    EXPECT_DOUBLE_EQ(chosen.pngOpacity, 0.4);
    EXPECT_EQ(rig.tab->statusMessage(), QStringLiteral("PNG added: ") + *chosen.pngFilename);
    EXPECT_TRUE(rig.project.isDirty());

    // "Clear" forgets the picture, keeps the copy and marks the project.
    rig.project.setIsDirty(false);
    rig.tab->inspector()->control<QPushButton>("clearPNG")->click();
    EXPECT_EQ(rig.widget(id).pngFilename, std::nullopt);
    EXPECT_DOUBLE_EQ(rig.widget(id).pngOpacity, 1.0);
    EXPECT_FALSE(rig.tab->inspector()->control<QPushButton>("clearPNG")->isEnabled());
    EXPECT_TRUE(rig.project.isDirty());
    EXPECT_TRUE(QFile::exists(show + QStringLiteral("/Layout Assets/") + *chosen.pngFilename));

    // A file where the assets folder should be: the widget stays as it was.
    const QString blocked = rig.folder + QStringLiteral("/Blocked");
    ASSERT_TRUE(QDir().mkpath(blocked));
    QFile(blocked + QStringLiteral("/Layout Assets")).open(QIODevice::WriteOnly);
    rig.project.setProjectURL(QUrl::fromLocalFile(blocked + QStringLiteral("/B.corvallet")));
    rig.panels->answerOpen(QStringList{picture});
    rig.tab->choosePNG(id);
    ASSERT_TRUE(test::waitUntil([&] { return done.count() == 2; }));
    EXPECT_FALSE(done.last().first().toBool());
    EXPECT_TRUE(rig.tab->statusMessage()->startsWith(QStringLiteral("Could not create assets folder: ")));
    EXPECT_EQ(rig.widget(id).pngFilename, std::nullopt);
}

TEST(CustomLayoutsPreferencesTab, ExportThenImportOnRealFilesAndRepeatedIdsMadeUnique)
{
    EditorRig rig;
    auto alerts = std::make_shared<ScriptedAlertPresenter>();
    AlertPresenter::setShared(alerts);
    AlertPresenter::installAsDialogTrackerRunner();
    rig.state.setShowName(QStringLiteral("Spring Gala: Act 1/2"));
    rig.editableCopy();

    // Export names the file after the show.
    const QString file = rig.folder + QStringLiteral("/gala.qvlayout");
    rig.panels->answerSave(file);
    QSignalSpy status(rig.tab.get(), &CustomLayoutsPreferencesTab::statusMessageChanged);
    rig.tab->headerButton("previewExport")->click();
    ASSERT_TRUE(test::waitUntil([&] { return status.count() >= 1; }));
    EXPECT_EQ(rig.tab->statusMessage(), QStringLiteral("Exported layouts to gala.qvlayout"));
    EXPECT_FALSE(rig.project.isDirty());

    // Import: a new editable preset, selected with its first widget, marked.
    rig.later(5);
    rig.panels->answerOpen(QStringList{file});
    rig.tab->headerButton("previewImport")->click();
    ASSERT_TRUE(test::waitUntil([&] { return status.count() >= 2; }));
    EXPECT_EQ(rig.tab->statusMessage(), QStringLiteral("Imported layouts from gala.qvlayout"));
    EXPECT_EQ(rig.state.activeOverlayPreset().name, QStringLiteral("Default Copy 2"));
    EXPECT_EQ(rig.tab->selectedWidgetID(), rig.state.activeOverlayPreset().widgets.first().id);
    EXPECT_TRUE(rig.project.isDirty());
    // One undo takes the import back.
    rig.later(5);
    rig.tab->applyUndo(false);
    EXPECT_EQ(rig.state.overlayLayoutLibrary().presets.size(), 2);

    // A file repeating a widget id: every widget gets an id of its own.
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QJsonObject json = QJsonDocument::fromJson(written.readAll()).object();
    written.close();
    QJsonArray widgets = json.value("widgets").toArray();
    ASSERT_GE(widgets.size(), 2);
    QJsonObject second = widgets.at(1).toObject();
    second.insert("id", widgets.at(0).toObject().value("id"));
    widgets.replace(1, second);
    json.insert("widgets", widgets);
    const QString repeated = rig.folder + QStringLiteral("/repeated.qvlayout");
    QFile out(repeated);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(json).toJson());
    out.close();
    rig.panels->answerOpen(QStringList{repeated});
    rig.tab->importLayouts();
    ASSERT_TRUE(test::waitUntil([&] { return status.count() >= 3; }));
    QSet<QUuid> ids;
    for (const OverlayWidgetConfig& w : rig.state.activeOverlayPreset().widgets)
        ids.insert(w.id);
    EXPECT_EQ(ids.size(), rig.state.activeOverlayPreset().widgets.size());

    // An export that cannot be written says so, in the status and an alert.
    rig.panels->answerSave(rig.folder + QStringLiteral("/no/such/folder/out.qvlayout"));
    const int shown = alerts->count();
    rig.tab->exportLayouts();
    ASSERT_TRUE(test::waitUntil([&] { return status.count() >= 4; }));
    EXPECT_TRUE(rig.tab->statusMessage()->startsWith(QStringLiteral("Export failed: ")));
    ASSERT_EQ(alerts->count(), shown + 1);
    EXPECT_TRUE(alerts->last().messageText.startsWith(QStringLiteral("Export failed: ")));
    // "Rename…" asks through the "Rename Layout" alert; its text is trimmed.
    alerts->answerNext(0, QStringLiteral("  Gala night \n"));
    rig.tab->presetList()->renameSelected();
    EXPECT_EQ(alerts->last().messageText, QStringLiteral("Rename Layout"));
    EXPECT_EQ(alerts->last().informativeText, QStringLiteral("Enter a new preset name."));
    EXPECT_EQ(rig.state.activeOverlayPreset().name, QStringLiteral("Gala night"));
    alerts->answerNext(1, QStringLiteral("Ignored"));
    rig.tab->presetList()->renameSelected();
    EXPECT_EQ(rig.state.activeOverlayPreset().name, QStringLiteral("Gala night"));

    // No alert of a later test may reach a real dialog.
    DialogTracker::shared().setAlertRunner({});
    AlertPresenter::setShared(nullptr);
}

}  // namespace

}  // namespace CustomLayoutsPreferencesTabTest_cpp
