// Regular expressions over byte strings, on PCRE2 (8-bit code units, no UTF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/SysUtils.h"

// Raised for an expression that does not compile and for a search the engine
// gave up on (match, depth or heap limit reached, out of memory). ErrorCode is
// PCRE2's error number.
class ERegExpr : public Exception {
 public:
  ERegExpr(const std::string& message, int errorCode) : Exception(message), ErrorCode(errorCode) {}
  // True when the engine stopped because a search grew past one of its limits
  // rather than because the expression or the call was wrong.
  bool IsLimit() const;
  int ErrorCode;
};

// One compiled expression and the result of its last search. Positions are
// byte offsets from 0; a group that took no part in the match has position
// std::string::npos and length 0. The expression is compiled on first use and
// again after Expression or a modifier changed.
class TRegExpr {
 public:
  TRegExpr();
  explicit TRegExpr(const std::string& expression);
  ~TRegExpr();
  TRegExpr(const TRegExpr&) = delete;
  TRegExpr& operator=(const TRegExpr&) = delete;

  std::string Expression;
  bool ModifierI = false;  // letters A to Z match either case
  bool ModifierS = true;   // "." matches every byte, CR and LF too
  bool ModifierG = true;   // quantifiers greedy, "?" after one makes it lazy; false swaps both
  bool ModifierM = false;  // "^" and "$" also at line starts and ends, else at the text's ends only
  bool ModifierX = false;  // extended syntax: blanks and "#" comments in the expression ignored
  // Bounds on the work of one search (0: the library's default). A search that
  // reaches one raises ERegExpr with IsLimit() true.
  std::uint32_t MatchLimit = 0;
  std::uint32_t DepthLimit = 0;

  // Compiles now; raises ERegExpr with the position of a syntax error.
  void Compile();
  // Searches `input` (kept as InputString) from its start; true when found.
  bool Exec(const std::string& input);
  // Searches InputString again after the last match (one byte further after
  // an empty match).
  bool ExecNext();
  // Searches InputString from byte `offset`.
  bool ExecPos(std::size_t offset);

  const std::string& InputString() const { return FInput; }
  // Number of groups of the expression that matched in the last search; 0
  // when the last search found nothing.
  int SubExprMatchCount() const;
  std::size_t MatchPos(int group = 0) const;
  std::size_t MatchLen(int group = 0) const;
  std::string Match(int group = 0) const;

  // `input` with every match (searching on after the end of each) replaced by
  // `replacement` taken literally.
  std::string Replace(const std::string& input, const std::string& replacement);

 private:
  struct Compiled;
  void EnsureCompiled();
  bool Search(std::size_t offset);

  std::unique_ptr<Compiled> FCompiled;
  std::string FInput;
  bool FFound = false;
};
