#include "recorder/HeldPictures.h"
#include "recorder/WriterMoveBound.h"

#include <thread>

namespace corvallet {

Expected<void> HeldPictures::drain(MovieWriter& writer, int input, const std::function<void(const Picture&)>& left)
{
    while (!m_pictures.empty() && writer.isReadyForMoreMediaData(input)) {
        const Picture picture = std::move(m_pictures.front());
        m_pictures.pop_front();
        const Expected<void> appended = writer.appendVideo(input, picture.frame, picture.output);
        if (left)
            left(picture);
        if (!appended)
            return appended;
    }
    return {};
}

Expected<void> HeldPictures::finish(MovieWriter& writer, int input, const std::function<void(const Picture&)>& left,
                                    const std::function<void(const Picture&)>& dropped,
                                    std::chrono::milliseconds limit)
{
    WriterMoveBound moving(&writer, limit);
    for (;;) {
        if (Expected<void> drained = drain(writer, input, left); !drained) {
            clear(dropped);
            return drained;
        }
        if (m_pictures.empty() || writer.status() != MovieWriter::Status::writing)
            break;
        if (moving.passed())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    clear(dropped);
    return {};
}

void HeldPictures::clear(const std::function<void(const Picture&)>& dropped)
{
    while (!m_pictures.empty()) {
        const Picture picture = std::move(m_pictures.front());
        m_pictures.pop_front();
        if (dropped)
            dropped(picture);
    }
}

}  // namespace corvallet
