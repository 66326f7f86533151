// The base of every failure the program raises: an exception that carries the
// message text shown to the user (or put into the tasks window's error list).
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  // The message text, as the callers show it.
  std::string Message() const { return what(); }
};
