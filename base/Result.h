// Result<T>: a value, or the failure that stopped it, with its message.
//
// The one way a fallible operation of this program answers: the GPU layer
// (libraries, pipelines, render targets), the shader reader and the renderer
// all return one, and the view turns a failure's message into the text it
// shows. It lives in base/, below every other folder, so that each layer can
// use it without depending on another.
//
//   Result<std::string> read = readShaderSource(path);
//   if (!read)
//       return Failure{"Cannot load: " + read.error()};
//   use(*read);
//
// A Result is never silently dropped ([[nodiscard]]); asking a failure for
// its value, or a value for its error, is a bug (asserted in debug builds).
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvane {

// Why something failed, in words fit to show the user.
struct Failure {
    std::string message;
    friend bool operator==(const Failure&, const Failure&) = default;
};

template <class T> class [[nodiscard]] Result {
  public:
    // Anything a T can be made from, such as a unique_ptr to a derived type.
    template <class U = T>
    requires(std::is_convertible_v<U&&, T> && !std::is_same_v<std::remove_cvref_t<U>, Failure> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result>) Result(U&& value)
        : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const {
        assert(!ok());
        return std::get<1>(state_).message;
    }
    // The failure itself, to pass on unchanged.
    Failure failure() const { return std::get<1>(state_); }

  private:
    std::variant<T, Failure> state_;
};

// An operation that gives nothing but success or a failure.
template <> class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)), failed_(true) {}

    bool ok() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return ok(); }

    const std::string& error() const {
        assert(!ok());
        return failure_.message;
    }
    Failure failure() const { return failure_; }

  private:
    Failure failure_;
    bool failed_ = false;
};

} // namespace orvane
