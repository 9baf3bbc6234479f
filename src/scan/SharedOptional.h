#pragma once

#include <atomic>
#include <optional>
#include <type_traits>
#include <utility>

namespace sw {

// An optional value that takes one pointer, and whose copies share one stored value until one of
// them is changed (copy on write). Rows carry several optional texts that most rows leave absent,
// and a list of rows is copied whole into the measured and the searched lists: a std::optional of
// a text costs 32 bytes in every row and every copy, this 8.
//
// It reads like std::optional<T>, except that *, -> and value() only read, whether the optional
// is const or not (so that reading a row never copies what it shares). It is changed by assigning
// it, emplace(), reset(), or through edit(), which first gives this copy a value of its own; a
// reference taken that way is good until the value is copied again. Like any value, one copy is
// changed by one thread at a time; copies that share a value may be used on different threads.
template <typename T>
class SharedOptional {
    template <typename U>
    static constexpr bool isValueArgument =
        !std::is_same_v<std::remove_cvref_t<U>, SharedOptional> && !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>
        && !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> && std::is_constructible_v<T, U&&>;

public:
    using value_type = T;

    SharedOptional() noexcept = default;
    SharedOptional(std::nullopt_t) noexcept {}
    template <typename U = T>
        requires isValueArgument<U>
    SharedOptional(U&& value) : m_shared(new Shared(std::forward<U>(value)))
    {
    }
    SharedOptional(const std::optional<T>& value) : m_shared(value ? new Shared(*value) : nullptr) {}
    SharedOptional(std::optional<T>&& value) : m_shared(value ? new Shared(std::move(*value)) : nullptr) {}

    SharedOptional(const SharedOptional& other) noexcept : m_shared(other.m_shared)
    {
        if (m_shared)
            m_shared->references.fetch_add(1, std::memory_order_relaxed);
    }
    SharedOptional(SharedOptional&& other) noexcept : m_shared(std::exchange(other.m_shared, nullptr)) {}
    SharedOptional& operator=(const SharedOptional& other) noexcept
    {
        SharedOptional copy(other);
        std::swap(m_shared, copy.m_shared);
        return *this;
    }
    SharedOptional& operator=(SharedOptional&& other) noexcept
    {
        SharedOptional taken(std::move(other));
        std::swap(m_shared, taken.m_shared);
        return *this;
    }
    ~SharedOptional() { release(); }

    // --- Reading ---
    bool has_value() const noexcept { return m_shared != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    const T& operator*() const { return m_shared->value; }
    const T* operator->() const { return &m_shared->value; }
    const T& value() const
    {
        if (!m_shared)
            throw std::bad_optional_access();
        return m_shared->value;
    }
    template <typename U>
    T value_or(U&& fallback) const
    {
        return m_shared ? m_shared->value : static_cast<T>(std::forward<U>(fallback));
    }
    operator std::optional<T>() const { return m_shared ? std::optional<T>(m_shared->value) : std::nullopt; }

    // --- Changing (each makes the value this copy's own first) ---
    // The value, to change in place; absent, a default value is put in first.
    T& edit()
    {
        if (!m_shared)
            m_shared = new Shared();
        return own();
    }
    template <typename... Arguments>
    T& emplace(Arguments&&... arguments)
    {
        release();
        m_shared = new Shared(std::forward<Arguments>(arguments)...);
        return m_shared->value;
    }
    void reset() noexcept { release(); }

    bool operator==(const SharedOptional& other) const
    {
        if (m_shared == other.m_shared)
            return true;
        return m_shared && other.m_shared && m_shared->value == other.m_shared->value;
    }
    bool operator==(std::nullopt_t) const noexcept { return !m_shared; }
    bool operator==(const std::optional<T>& other) const
    {
        return other ? m_shared && m_shared->value == *other : !m_shared;
    }
    template <typename U>
        requires isValueArgument<const U&>
    bool operator==(const U& other) const
    {
        return m_shared && m_shared->value == other;
    }

private:
    struct Shared {
        template <typename... Arguments>
        explicit Shared(Arguments&&... arguments) : value(std::forward<Arguments>(arguments)...)
        {
        }
        std::atomic<int> references{1};
        T value;
    };

    void release() noexcept
    {
        // The last owner frees the value after every other owner's last use of it.
        if (m_shared && m_shared->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete m_shared;
        m_shared = nullptr;
    }

    T& own()
    {
        if (m_shared->references.load(std::memory_order_acquire) != 1) {
            auto* own = new Shared(m_shared->value);
            release();
            m_shared = own;
        }
        return m_shared->value;
    }

    // Null when absent.
    Shared* m_shared = nullptr;
};

// A value whose copies share one stored value until one of them is changed, as SharedOptional
// but never absent: one made without a value reads as a default T, without storing one. A row's
// rule is copied with the row into every list that holds the row, and costs 8 bytes there instead
// of the rule's whole size. Read through ->, * or the conversion to const T&; changed by
// assigning it or through edit(), which gives this copy a value of its own first.
template <typename T>
class SharedValue {
    template <typename U>
    static constexpr bool isValueArgument =
        !std::is_same_v<std::remove_cvref_t<U>, SharedValue> && std::is_constructible_v<T, U&&>;

public:
    using value_type = T;

    SharedValue() noexcept = default;
    template <typename U = T>
        requires isValueArgument<U>
    SharedValue(U&& value) : m_value(T(std::forward<U>(value)))
    {
    }
    SharedValue(const SharedValue&) noexcept = default;
    SharedValue& operator=(const SharedValue&) noexcept = default;
    // A moved-from value still holds its value (moving shares it, as copying does), so a row
    // read after it was moved from still has its rule.
    SharedValue(SharedValue&& other) noexcept : SharedValue(std::as_const(other)) {}
    SharedValue& operator=(SharedValue&& other) noexcept { return *this = std::as_const(other); }

    const T& operator*() const { return m_value ? *m_value : defaultValue(); }
    const T* operator->() const { return &**this; }
    operator const T&() const { return **this; }
    // The value, to change in place.
    T& edit() { return m_value.edit(); }

    bool operator==(const SharedValue& other) const { return m_value == other.m_value || **this == *other; }
    bool operator==(const T& other) const { return **this == other; }

private:
    static const T& defaultValue()
    {
        static const T value{};
        return value;
    }

    // Absent for the default value.
    SharedOptional<T> m_value;
};

} // namespace sw
