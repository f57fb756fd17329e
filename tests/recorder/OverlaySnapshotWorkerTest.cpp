// The overlay's snapshots rendered on a queue of their own: the newest state
// asked for wins over requests not yet started, a clear is never undone by a
// render asked for before it, and the release waits for the renders.
#include "recorder/OverlaySnapshotWorker.h"

#include "foundation/MainThread.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace corvallet {
namespace OverlaySnapshotWorkerTest_cpp {

namespace {

struct Numbered : RecordingOverlay::State {
    explicit Numbered(int n) : number(n) {}
    int number;
};

std::shared_ptr<const RecordingOverlay::State> numbered(int n)
{
    return std::make_shared<Numbered>(n);
}

// Renders a state's number as its canvas; a render waits while the gate is
// shut, so a test can ask for more while one runs.
class GatedOverlay : public RecordingOverlay {
public:
    void shut()
    {
        std::lock_guard guard(m_lock);
        m_open = false;
    }
    void open()
    {
        {
            std::lock_guard guard(m_lock);
            m_open = true;
        }
        m_opened.notify_all();
    }

    std::vector<int> rendered() const
    {
        std::lock_guard guard(m_lock);
        return m_rendered;
    }
    std::vector<int> widgetRenders() const
    {
        std::lock_guard guard(m_lock);
        return m_widgets;
    }
    std::vector<std::string> events() const
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    // The canvas frames are drawn with (0: none yet).
    int canvas() const
    {
        std::lock_guard guard(m_lock);
        return m_canvas;
    }
    bool onMain() const { return m_onMain; }

    bool renderCanvasSnapshot(const State& state, QSize, const Keep& keep) override
    {
        const int number = static_cast<const Numbered&>(state).number;
        {
            std::unique_lock guard(m_lock);
            m_onMain = m_onMain || isMainThread();
            m_rendered.push_back(number);
            m_opened.wait(guard, [&] { return m_open; });
        }
        const bool kept = keep([&] { m_canvas = number; });
        std::lock_guard guard(m_lock);
        m_events.push_back((kept ? "stored " : "dropped ") + std::to_string(number));
        return true;
    }
    void refreshWidgetSnapshots(const State& state, QSize) override
    {
        std::lock_guard guard(m_lock);
        m_widgets.push_back(static_cast<const Numbered&>(state).number);
    }
    void composite(const State&, VideoFrame&) override {}
    void releaseRenderCaches(bool) override
    {
        std::lock_guard guard(m_lock);
        m_onMain = m_onMain || isMainThread();
        m_events.push_back("released");
        m_canvas = 0;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_opened;
    bool m_open = true;
    std::vector<int> m_rendered;
    std::vector<int> m_widgets;
    std::vector<std::string> m_events;
    int m_canvas = 0;  // written by the store under the worker's lock
    bool m_onMain = false;
};

struct Fixture {
    std::shared_ptr<GatedOverlay> overlay = std::make_shared<GatedOverlay>();
    OverlaySnapshotWorker worker;

    // A render still held ends before the worker goes.
    ~Fixture() { overlay->open(); }

    void ask(int number, bool widgets = false)
    {
        worker.request({overlay, numbered(number), QSize(64, 36), widgets, worker.generation()});
    }
    // A render of `number` is running, held at the gate.
    bool holdRenderOf(int number)
    {
        overlay->shut();
        ask(number);
        return test::waitUntil([&] {
            const std::vector<int> seen = overlay->rendered();
            return !seen.empty() && seen.back() == number;
        });
    }
    bool rendersEnded(std::uint64_t count)
    {
        return test::waitUntil([&] { return worker.storedRenders() + worker.droppedRenders() >= count; });
    }
};

}  // namespace

TEST(OverlaySnapshotWorker, TheNewestStateWinsOverRequestsNotYetStarted)
{
    Fixture f;
    ASSERT_TRUE(f.holdRenderOf(1));
    // Three changes while the first render runs: only the last is rendered,
    // with the widget images one of them asked for.
    f.ask(2, true);
    f.ask(3);
    f.ask(4);
    f.overlay->open();
    ASSERT_TRUE(f.rendersEnded(2));
    EXPECT_EQ(f.overlay->rendered(), (std::vector<int>{1, 4}));
    EXPECT_EQ(f.overlay->events(), (std::vector<std::string>{"stored 1", "stored 4"}));
    EXPECT_EQ(f.overlay->widgetRenders(), std::vector<int>{4});
    EXPECT_EQ(f.overlay->canvas(), 4);
    EXPECT_FALSE(f.overlay->onMain());
}

// A take's stop clears the state while a render of it is running, while one
// is still to start, or after a frame read the state but before it asked:
// none of them stores its canvas after the clear, and the release behind
// them leaves nothing. The next state asked for is rendered as before.
TEST(OverlaySnapshotWorker, AClearIsNeverUndoneByARenderAskedForBeforeIt)
{
    enum class When { running, notStarted, askedWithTheStateReadBefore };
    for (const When when : {When::running, When::notStarted, When::askedWithTheStateReadBefore}) {
        SCOPED_TRACE(int(when));
        Fixture f;
        f.ask(1);
        ASSERT_TRUE(f.rendersEnded(1));
        ASSERT_EQ(f.overlay->canvas(), 1);
        ASSERT_TRUE(f.holdRenderOf(2));
        std::vector<std::string> expected{"stored 1"};
        std::uint64_t ended = 2;
        switch (when) {
        case When::running:
            f.worker.clear();
            expected.push_back("dropped 2");
            break;
        case When::notStarted:
            f.ask(3);
            f.worker.clear();
            expected.push_back("dropped 2");
            break;
        case When::askedWithTheStateReadBefore: {
            const std::uint64_t read = f.worker.generation();
            f.worker.clear();
            f.worker.request({f.overlay, numbered(3), QSize(64, 36), false, read});
            expected.push_back("dropped 2");
            break;
        }
        }
        const auto released = std::make_shared<std::atomic<bool>>(false);
        f.worker.afterRenders([overlay = f.overlay, released] {
            overlay->releaseRenderCaches(false);
            *released = true;
        });
        expected.push_back("released");
        f.overlay->open();
        ASSERT_TRUE(test::waitUntil([&] { return released->load(); }));
        EXPECT_EQ(f.overlay->events(), expected);
        EXPECT_EQ(f.overlay->rendered(), (std::vector<int>{1, 2}));  // 3 never rendered
        EXPECT_EQ(f.overlay->canvas(), 0);

        f.ask(5);
        ++ended;
        ASSERT_TRUE(f.rendersEnded(ended));
        EXPECT_EQ(f.overlay->canvas(), 5);
        EXPECT_EQ(f.overlay->events().back(), "stored 5");
    }
}

}  // namespace OverlaySnapshotWorkerTest_cpp
}  // namespace corvallet
