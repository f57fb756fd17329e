#pragma once

#include "model/AppStateTypes.h"
#include "ui/environment/Environment.h"
#include "ui/preferences/PreferenceCard.h"

#include <QHash>

class QVBoxLayout;

namespace corvallet {

class RefreshCoalescer;
class SourceChip;
class SourcePriorityRow;

// The Source Priority card: every timecode source in the order the input
// prefers them, their live state, the followed one, and reordering by
// dragging a row or with the arrows (refused while a take records).
class SourcePriorityCard : public PreferenceCard {
    Q_OBJECT

public:
    explicit SourcePriorityCard(Environment& env, QWidget* parent = nullptr);

    // Swaps row `index` with its neighbour above (-1) or below (+1).
    void moveSource(int index, int step);
    // Takes a row's raw text dropped on row `index`; false when refused.
    bool acceptPriorityDrop(const QStringList& texts, int index);

    // Rows in their shown order.
    QList<SourcePriorityRow*> rows() const;
    SourceChip* activeChip() const { return m_chip; }

private:
    void refresh();

    Environment& m_env;
    SourceChip* m_chip = nullptr;
    QVBoxLayout* m_list = nullptr;
    QHash<int, SourcePriorityRow*> m_rows;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
