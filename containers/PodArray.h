#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// A growable array of plain values that grows with realloc. A large block is
// moved by remapping its pages rather than copied, so growing an array of
// hundreds of megabytes never holds the old and the new block at once, and
// capacity not yet written costs address space only.
template <class T>
class PodArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    PodArray() = default;
    PodArray(const PodArray&) = delete;
    PodArray& operator=(const PodArray&) = delete;
    PodArray(PodArray&& other) noexcept { Swap(other); }
    PodArray& operator=(PodArray&& other) noexcept
    {
        Release();
        Swap(other);
        return *this;
    }
    ~PodArray() { std::free(items); }

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T* data() { return items; }
    const T* data() const { return items; }
    T& operator[](size_t k) { return items[k]; }
    const T& operator[](size_t k) const { return items[k]; }
    T* begin() { return items; }
    T* end() { return items + count; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }

    void push_back(const T& value)
    {
        if (count == capacity) Grow(count + 1);
        items[count++] = value;
    }
    void append(const T* values, size_t n)
    {
        if (count + n > capacity) Grow(count + n);
        if (n) std::memcpy(static_cast<void*>(items + count), values, n * sizeof(T));
        count += n;
    }
    // Room for n more values at the end, to be written and then counted in
    // with Added.
    T* Room(size_t n)
    {
        if (count + n > capacity) Grow(count + n);
        return items + count;
    }
    void Added(size_t n) { count += n; }
    // Gives the memory back.
    void Release()
    {
        std::free(items);
        items = nullptr;
        count = capacity = 0;
    }

private:
    void Grow(size_t needed)
    {
        size_t grown = capacity ? capacity * 2 : 64;
        while (grown < needed) grown *= 2;
        void* moved = std::realloc(static_cast<void*>(items), grown * sizeof(T));
        if (!moved) throw std::bad_alloc();
        items = static_cast<T*>(moved);
        capacity = grown;
    }
    void Swap(PodArray& other)
    {
        std::swap(items, other.items);
        std::swap(count, other.count);
        std::swap(capacity, other.capacity);
    }

    T* items = nullptr;
    size_t count = 0, capacity = 0;
};
