#pragma once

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

private:
    struct Data;
    std::shared_ptr<const Data> m_d;
};

}  // namespace corvallet
