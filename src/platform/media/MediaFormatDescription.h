#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

struct AVCodecParameters;

namespace corvallet {

// What a track's samples are (codec, size, rate, extradata) and how the track
// is shown (its display matrix): the format description a pass-through writer
// input takes as its source format hint. Immutable; copies share it.
class MediaFormatDescription {
public:
    MediaFormatDescription() = default;
    // Copies `parameters` and, when given, a 3x3 display matrix (36 bytes).
    static MediaFormatDescription fromCodecParameters(const AVCodecParameters* parameters,
                                                      const std::int32_t* displayMatrix = nullptr);

    bool isNull() const { return m_d == nullptr; }
    QString codecName() const;
    const AVCodecParameters* codecParameters() const;
    // The track's preferred transform, or null when it has none.
    const std::int32_t* displayMatrix() const;

    // The stored sample description's four-character code ("avc1", "lpcm"),
    // the codec's name when the file stores none, "?" for a null description.
    QString fourCCText() const;
    // Picture width and height as stored (before the transform); 0 for sound.
    int width() const;
    int height() const;
    // Sound: frames per second and channels per frame; 0 for pictures.
    int sampleRate() const;
    int channelCount() const;
    // The transform's turn in whole degrees (counter-clockwise, -180 … 180); 0 without one.
    int rotationDegrees() const;
    // A digest of what decoding depends on: codec, tag, profile, level,
    // sizes, formats and the codec's private set-up (for H.264 and HEVC the
    // sequence and picture parameter sets). Two descriptions with equal
    // digests decode each other's samples.
    QByteArray parameterDigest() const;

private:
    struct Data;
    std::shared_ptr<const Data> m_d;
};

}  // namespace corvallet
