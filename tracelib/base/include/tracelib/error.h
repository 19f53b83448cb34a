// Error values returned by the library's entry points (no exceptions cross the API).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "tracelib/base_export.h"

namespace tracelib {

// What went wrong, for callers to decide on; the text is for people.
enum class Errc {
  Other = 1,           // a failure with no more specific code (the text tells)
  OutOfMemory,         // an allocation failed or a size cannot be allocated
  TracingFailed,       // tracing stopped without a result
  TracingIncomplete,   // tracing stopped early; the paths found so far are kept
  UnsupportedBackend,  // no such output backend, or it cannot draw what was asked
  UnsupportedFormat,   // an image pixel format the call does not take
  InvalidArgument,     // an argument breaks the call's contract (sizes, strides)
  InputOutput,         // opening, writing or closing a file or stream failed
};

// A short, stable English name of a code ("out of memory", "input/output failure", ...).
TRACELIB_BASE_EXPORT const char* ErrcName(Errc code);

// An error carrying its code and its English message text.
class Error {
 public:
  Error(Errc code, std::string text) : code_(code), text_(std::move(text)) {}
  // For callers outside the library whose failure has no code of its own.
  explicit Error(std::string text) : Error(Errc::Other, std::move(text)) {}

  Errc code() const { return code_; }
  const std::string& text() const { return text_; }

 private:
  Errc code_;
  std::string text_;
};

// The error of a failed allocation: code OutOfMemory, text "out of memory".
TRACELIB_BASE_EXPORT Error OutOfMemoryError();

// Success is std::nullopt.
using Status = std::optional<Error>;

// A value or an error.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}       // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::move(error)) {}   // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace tracelib
