#pragma once

// RowList: the growable array a markdown row keeps its lists in (its prefixes, hidden ranges,
// markers, spans, links, code runs, table cells). A large document has a row for every few
// lines and each row several such lists, most of them short or empty, so the handle is one
// pointer (a `std::vector` is three) and an empty list owns no memory. The length and capacity
// live in front of the elements, in the same block.
//
// It reads like a `std::vector` where the rows' code uses one, compares with one, and converts
// to one, so a caller that wants a vector of its own takes a copy.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/panic.h"

namespace zephrin::markdown_preview {

template <typename T>
class RowList {
public:
    using value_type = T;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    RowList() = default;
    RowList(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
    RowList(const std::vector<T>& items) { assign(items.begin(), items.end()); }
    RowList(const RowList& other) { assign(other.begin(), other.end()); }
    RowList(RowList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    ~RowList() { release(); }

    RowList& operator=(const RowList& other) {
        if (this != &other) {
            clear();
            assign(other.begin(), other.end());
        }
        return *this;
    }
    RowList& operator=(RowList&& other) noexcept {
        if (this != &other) {
            release();
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    RowList& operator=(const std::vector<T>& items) {
        clear();
        assign(items.begin(), items.end());
        return *this;
    }
    RowList& operator=(std::vector<T>&& items) {
        clear();
        reserve(items.size());
        for (T& item : items)
            push_back(std::move(item));
        return *this;
    }

    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    // ---- Size
    size_t size() const { return block_ ? block_->size : 0; }
    size_t capacity() const { return block_ ? block_->capacity : 0; }
    bool empty() const { return size() == 0; }

    // ---- Elements
    T* data() { return block_ ? items() : nullptr; }
    const T* data() const { return block_ ? items() : nullptr; }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    T& operator[](size_t i) { return items()[i]; }
    const T& operator[](size_t i) const { return items()[i]; }
    T& at(size_t i) {
        ZCHECK(i < size(), "a row list read past its end");
        return items()[i];
    }
    const T& at(size_t i) const {
        ZCHECK(i < size(), "a row list read past its end");
        return items()[i];
    }
    T& front() { return items()[0]; }
    const T& front() const { return items()[0]; }
    T& back() { return items()[size() - 1]; }
    const T& back() const { return items()[size() - 1]; }

    // ---- Changes
    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (size() == capacity()) {
            // The argument may be one of the elements: build it before the elements move.
            T item(std::forward<Args>(args)...);
            grow(std::max<size_t>(4, 2 * capacity()));
            return *new (items() + block_->size++) T(std::move(item));
        }
        return *new (items() + block_->size++) T(std::forward<Args>(args)...);
    }
    void pop_back() { std::destroy_at(items() + --block_->size); }
    iterator insert(const_iterator at, T item) {
        const size_t i = static_cast<size_t>(at - begin());
        push_back(std::move(item));
        std::rotate(begin() + i, end() - 1, end());
        return begin() + i;
    }
    template <typename It>
    iterator insert(const_iterator at, It first, It last) {
        const size_t i = static_cast<size_t>(at - begin());
        const size_t before = size();
        for (; first != last; ++first)
            push_back(*first);
        std::rotate(begin() + i, begin() + before, end());
        return begin() + i;
    }
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        const size_t i = static_cast<size_t>(first - begin());
        const size_t n = static_cast<size_t>(last - first);
        if (n == 0)
            return begin() + i;
        std::move(begin() + i + n, end(), begin() + i);
        for (size_t k = 0; k < n; ++k)
            pop_back();
        return begin() + i;
    }
    void resize(size_t n, const T& fill = T{}) {
        while (size() > n)
            pop_back();
        reserve(n);
        while (size() < n)
            push_back(fill);
    }
    template <typename It>
    void assign(It first, It last) {
        clear();
        if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                        typename std::iterator_traits<It>::iterator_category>)
            reserve(static_cast<size_t>(std::distance(first, last)));
        for (; first != last; ++first)
            push_back(*first);
    }
    void assign(size_t n, const T& fill) {
        clear();
        resize(n, fill);
    }
    void clear() {
        while (!empty())
            pop_back();
    }
    void reserve(size_t n) {
        if (n > capacity())
            grow(n);
    }
    // Gives back the room past the last element (all of it when the list is empty).
    void shrink_to_fit() {
        if (empty())
            release();
        else if (capacity() > size())
            grow(size());
    }

    friend bool operator==(const RowList& a, const RowList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const RowList& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    struct Block {
        uint32_t size{0};
        uint32_t capacity{0};
    };
    static_assert(alignof(T) <= alignof(std::max_align_t));
    static constexpr size_t kItemsAt = (sizeof(Block) + alignof(T) - 1) / alignof(T) * alignof(T);

    T* items() const {
        return std::launder(reinterpret_cast<T*>(reinterpret_cast<std::byte*>(block_) + kItemsAt));
    }

    // Moves the elements into a block with room for `n` (at least the size).
    void grow(size_t n) {
        ZCHECK(n <= UINT32_MAX, "a row list grew past its size's range");
        void* raw = ::operator new(kItemsAt + n * sizeof(T));
        Block* next = new (raw) Block{0, static_cast<uint32_t>(n)};
        T* to = std::launder(reinterpret_cast<T*>(static_cast<std::byte*>(raw) + kItemsAt));
        const size_t count = size();
        for (size_t i = 0; i < count; ++i)
            new (to + i) T(std::move(items()[i]));
        next->size = static_cast<uint32_t>(count);
        release();
        block_ = next;
    }
    void release() {
        if (!block_)
            return;
        std::destroy(items(), items() + block_->size);
        ::operator delete(block_);
        block_ = nullptr;
    }

    Block* block_{nullptr};
};

}  // namespace zephrin::markdown_preview
