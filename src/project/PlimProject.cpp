/*
 * Gives a new project its default tracks, buses and routing, taking the matrix width from the
 * default bus list so the two agree.
 */
#include "project/PlimProject.h"

namespace corvallet {

PlimProject::PlimProject()
    : audioTracks(defaultAudioTracks()), outputBuses(defaultOutputBuses()), outputMatrix(defaultOutputMatrix())
{
}

QList<AudioTrack> PlimProject::defaultAudioTracks()
{
    return AudioTrack::defaultTracks();
}

QList<OutputBus> PlimProject::defaultOutputBuses()
{
    return OutputBus::defaultBuses();
}

QList<QList<bool>> PlimProject::defaultOutputMatrix()
{
    return diagonalMatrix(5, static_cast<int>(defaultOutputBuses().size()));
}

QList<QList<bool>> PlimProject::diagonalMatrix(int rows, int buses)
{
    QList<QList<bool>> matrix;
    for (int r = 0; r < rows; ++r) {
        QList<bool> row(buses, false);
        // Rows past the last bus stay all false: 3 rows over 2 buses give {true, false}, {false,
        // true}, {false, false}.
        if (r < buses) {
            row[r] = true;
        }
        matrix.append(row);
    }
    return matrix;
}

}  // namespace corvallet
