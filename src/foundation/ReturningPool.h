#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

namespace corvallet {

// Blocks of one size for objects that one thread makes (a cue input's
// real-time reader) and others let go of: a block let go of anywhere goes
// back to the pool (a lock-free push), never to the heap, and the maker
// takes it again, so in steady state the making thread neither takes from
// the heap nor frees onto another thread's part of it (where a preempted
// thread of normal scheduling may hold the heap's lock). Blocks are taken
// from the heap only while fewer are out than ever were. The pool lives as
// long as any block of it is out (each allocator holds it).
//
// take: one thread at a time (the maker, under its own lock); give: any thread.
class ReturningPool {
public:
    explicit ReturningPool(std::size_t blockBytes) : m_blockBytes(blockBytes) {}
    ~ReturningPool()
    {
        release(m_free);
        release(m_returned.exchange(nullptr));
    }
    ReturningPool(const ReturningPool&) = delete;
    ReturningPool& operator=(const ReturningPool&) = delete;

    std::size_t blockBytes() const { return m_blockBytes; }

    void* take()
    {
        if (!m_free)
            m_free = m_returned.exchange(nullptr, std::memory_order_acquire);
        if (!m_free)
            return ::operator new(std::max(m_blockBytes, sizeof(Block)));
        Block* block = m_free;
        m_free = block->next;
        return block;
    }
    void give(void* memory)
    {
        auto* block = ::new (memory) Block{m_returned.load(std::memory_order_relaxed)};
        while (!m_returned.compare_exchange_weak(block->next, block, std::memory_order_release,
                                                 std::memory_order_relaxed)) {
        }
    }

    // An allocator for std::allocate_shared: what fits a block comes from
    // `pool`, anything larger from the heap. `PoolRef` is how it names the
    // pool: shared, or a plain pointer where the pool outlives every block.
    template <typename T, typename PoolRef = std::shared_ptr<ReturningPool>>
    struct Allocator {
        using value_type = T;
        PoolRef pool;

        explicit Allocator(PoolRef from) : pool(std::move(from)) {}
        template <typename U>
        Allocator(const Allocator<U, PoolRef>& other) : pool(other.pool)
        {
        }
        T* allocate(std::size_t n)
        {
            if (n * sizeof(T) > pool->blockBytes() || alignof(T) > alignof(std::max_align_t))
                return static_cast<T*>(::operator new(n * sizeof(T)));
            return static_cast<T*>(pool->take());
        }
        void deallocate(T* memory, std::size_t n)
        {
            if (n * sizeof(T) > pool->blockBytes() || alignof(T) > alignof(std::max_align_t))
                ::operator delete(memory);
            else
                pool->give(memory);
        }
        template <typename U>
        bool operator==(const Allocator<U, PoolRef>& other) const
        {
            return pool == other.pool;
        }
    };

private:
    struct Block {
        Block* next;
    };
    static void release(Block* block)
    {
        while (block) {
            Block* next = block->next;
            ::operator delete(block);
            block = next;
        }
    }

    const std::size_t m_blockBytes;
    Block* m_free = nullptr;  // the taker's
    std::atomic<Block*> m_returned{nullptr};
};

}  // namespace corvallet
