#include "platform/media/MediaFormatDescription.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <array>
#include <optional>

namespace corvallet {

struct MediaFormatDescription::Data {
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    std::optional<std::array<std::int32_t, 9>> matrix;

    Data() = default;
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    ~Data() { avcodec_parameters_free(&parameters); }
};

MediaFormatDescription MediaFormatDescription::fromCodecParameters(const AVCodecParameters* parameters,
                                                                   const std::int32_t* displayMatrix)
{
    if (!parameters)
        return {};
    auto data = std::make_shared<Data>();
    if (!data->parameters || avcodec_parameters_copy(data->parameters, parameters) < 0)
        return {};
    if (displayMatrix) {
        std::array<std::int32_t, 9> matrix{};
        std::copy_n(displayMatrix, 9, matrix.begin());
        data->matrix = matrix;
    }
    MediaFormatDescription out;
    out.m_d = std::move(data);
    return out;
}

QString MediaFormatDescription::codecName() const
{
    return m_d ? QString::fromLatin1(avcodec_get_name(m_d->parameters->codec_id)) : QString();
}

const AVCodecParameters* MediaFormatDescription::codecParameters() const
{
    return m_d ? m_d->parameters : nullptr;
}

const std::int32_t* MediaFormatDescription::displayMatrix() const
{
    return m_d && m_d->matrix ? m_d->matrix->data() : nullptr;
}

}  // namespace corvallet
