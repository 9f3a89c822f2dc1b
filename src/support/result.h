// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small expected-style result: a value, or an Error that says what went wrong and where.
// Parsers use ErrorKind::Corrupt for "read fine, structure is bad: skip it and carry on" and
// ErrorKind::Io for "could not read", which goes through the medium-removed rules.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace pellorin {

enum class ErrorKind {
    Io,               // the medium or a file could not be read or written
    Corrupt,          // bytes were read but do not form a valid structure
    NotFound,         // the thing asked for does not exist
    OutOfRange,       // a position outside the medium or the allowed range
    InvalidArgument,  // the caller's input is malformed
    PermissionDenied,
    NoSpace,
    NameTooLong,
    Unsupported,
    Cancelled,  // the user stopped the job
};

const char* errorKindName(ErrorKind kind);

struct Error {
    ErrorKind kind = ErrorKind::Io;
    std::string message;  // human-readable, already names the thing and the reason
    int sysErrno = 0;     // errno when the error came from the system, else 0

    // Prefixes the message with where the error happened ("FAT32 boot sector at 2048: ...").
    Error withContext(const std::string& context) const {
        Error e = *this;
        e.message = context + ": " + message;
        return e;
    }
};

Error makeError(ErrorKind kind, std::string message, int sysErrno = 0);
// An Io/PermissionDenied/NotFound/NoSpace/NameTooLong error built from errno.
Error errnoError(int err, const std::string& what);

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, Error> v_;
};

// Result of an operation that yields nothing on success.
class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(Error error) : error_(std::move(error)), ok_(false) {}
    static Status success() { return {}; }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const { return error_; }

  private:
    Error error_;
    bool ok_ = true;
};

}  // namespace pellorin
