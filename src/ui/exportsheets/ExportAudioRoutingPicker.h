#pragma once

#include "export/ExportAudioRouting.h"
#include "ui/kit/Binding.h"

#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace corvallet {

class ExportSheetModel;

// The AUDIO block of the export sheets: which audio goes into the file,
// down to single tracks for "Choose tracks…". Holds no state: it reads its
// owner's values and writes only through the two bindings, and refreshes
// when the owner says its values changed.
class ExportAudioRoutingPicker : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        Binding<ExportAudioRouting::Choice> routing;
        Binding<QSet<int>> customIndices;
        std::function<int()> trackCount;
        // May be empty: the tracks are then "Track 1", "Track 2"…
        std::function<QStringList()> trackNames;
        std::function<bool()> isLoading;
        // Connects the refresh to the owner's change signal (with `context`
        // as the receiver).
        std::function<QMetaObject::Connection(const QObject* context, std::function<void()> onChange)> observe;
    };

    explicit ExportAudioRoutingPicker(Inputs inputs, QWidget* parent = nullptr);
    // Over the clip export sheet's model.
    explicit ExportAudioRoutingPicker(ExportSheetModel& model, QWidget* parent = nullptr);

    // The inputs over a clip export sheet model.
    static Inputs modelInputs(ExportSheetModel& model);

    // The routings offered for a file, in menu order.
    static QList<ExportAudioRouting::Choice> offeredRoutings(int trackCount, const QStringList& names);
    static QString label(ExportAudioRouting::Choice choice);
    static QString helpText(ExportAudioRouting::Choice choice);
    // The name as stored when it holds more than spaces, else "Track n".
    static QString trackLabel(int index, const QStringList& names);

    QComboBox* menu() const { return m_menu; }
    QLabel* help() const { return m_help; }
    QLabel* noAudioLine() const { return m_noAudio; }
    QLabel* nothingSelectedWarning() const { return m_warning; }
    QList<QCheckBox*> trackBoxes() const { return m_boxes; }
    bool showsSpinner() const;

    // Reads the owner's values again.
    void refresh();

private:
    void setCustomTrack(int index, bool on);

    Inputs m_inputs;
    QStackedWidget* m_stack = nullptr;
    QComboBox* m_menu = nullptr;
    QLabel* m_help = nullptr;
    QLabel* m_noAudio = nullptr;
    QLabel* m_warning = nullptr;
    QWidget* m_customColumn = nullptr;
    QVBoxLayout* m_boxesLayout = nullptr;
    QList<QCheckBox*> m_boxes;
    QList<ExportAudioRouting::Choice> m_offered;
};

}  // namespace corvallet
