#pragma once

#include <string>
#include <utility>
#include <variant>

namespace hostra {

// A failure that travels as a value. Its message is the human-readable text that
// ends up as a command's error string in the page, so it is written for users.
struct Error {
    std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_value(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_value); }
    const T& value() const& { return std::get<0>(m_value); }
    T&& value() && { return std::get<0>(std::move(m_value)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(m_value).message; }
    Error take_error() && { return std::get<1>(std::move(m_value)); }

private:
    std::variant<T, Error> m_value;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    void value() const {}
    const std::string& error() const { return m_error.message; }
    Error take_error() && { return std::move(m_error); }

private:
    Error m_error;
    bool m_failed = false;
};

} // namespace hostra

// Propagates a failed Result from the enclosing function, SerenityOS-style.
#define HOSTRA_TRY(expr)                                        \
    ({                                                          \
        auto _hostra_result = (expr);                           \
        if (!_hostra_result.ok())                               \
            return std::move(_hostra_result).take_error();      \
        std::move(_hostra_result).value();                      \
    })
