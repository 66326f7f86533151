/*
 * Runs PCRE2 searches over a stored copy of the input. Exec, ExecNext and ExecPos all go through
 * Search, which first recompiles if a public setting has changed. The match offsets live in the
 * match data that belongs to the compiled code, and FFound says whether they are valid; the
 * accessors test it before they read them. Compile replaces that data and therefore ends the
 * current match.
 */
#include "platform/RegExpr.h"

// Must come before the include: pcre2.h maps its generic names to the 8-bit functions by this
// value.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {

std::string ErrorText(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "regular expression error";
  return reinterpret_cast<const char*>(buffer);
}

}  // namespace

// Running out of memory counts as a limit too, so this is also true for the allocation failure
// that Compile raises.
bool ERegExpr::IsLimit() const {
  return ErrorCode == PCRE2_ERROR_MATCHLIMIT || ErrorCode == PCRE2_ERROR_DEPTHLIMIT ||
         ErrorCode == PCRE2_ERROR_HEAPLIMIT || ErrorCode == PCRE2_ERROR_JIT_STACKLIMIT ||
         ErrorCode == PCRE2_ERROR_NOMEMORY;
}

struct TRegExpr::Compiled {
  // PCRE2's free functions accept null, so a half-built object can be destroyed when Compile
  // raises midway.
  ~Compiled() {
    pcre2_match_data_free(matchData);
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
  pcre2_code* code = nullptr;
  pcre2_match_data* matchData = nullptr;
  pcre2_match_context* context = nullptr;
  // What the code was compiled from, to notice later changes.
  std::string expression;
  std::uint32_t options = 0;
  std::uint32_t matchLimit = 0;
  std::uint32_t depthLimit = 0;
};

TRegExpr::TRegExpr() = default;
TRegExpr::TRegExpr(const std::string& expression) : Expression(expression) {}
// Defined here because unique_ptr needs the complete Compiled type to delete it.
TRegExpr::~TRegExpr() = default;

void TRegExpr::Compile() {
  // Without DOLLAR_ENDONLY "$" would also match before a final line break.
  std::uint32_t options = PCRE2_DOLLAR_ENDONLY;
  if (ModifierI) options |= PCRE2_CASELESS;
  if (ModifierS) options |= PCRE2_DOTALL;
  // PCRE2's flag is the inverse of ModifierG: it makes plain quantifiers lazy and those followed
  // by "?" greedy.
  if (!ModifierG) options |= PCRE2_UNGREEDY;
  if (ModifierM) options = (options & ~PCRE2_DOLLAR_ENDONLY) | PCRE2_MULTILINE;
  if (ModifierX) options |= PCRE2_EXTENDED;

  // Built aside and moved into FCompiled only when complete. After a syntax error the earlier code
  // stays in place, but its recorded expression differs, so the next search compiles again and
  // raises again.
  auto compiled = std::make_unique<Compiled>();
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Expression.data()), Expression.size(),
                                 options, &error, &errorOffset, nullptr);
  if (!compiled->code)
    throw ERegExpr(ErrorText(error) + " at offset " + std::to_string(errorOffset) + " of \"" +
                       Expression + "\"",
                   error);
  // JIT is an optimisation only: where it is unavailable the interpreter runs.
  pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);
  // Sized by the pattern: one offset pair for the whole match and one per group, so "a(b)(c)" gets
  // three.
  compiled->matchData = pcre2_match_data_create_from_pattern(compiled->code, nullptr);
  compiled->context = pcre2_match_context_create(nullptr);
  if (!compiled->matchData || !compiled->context)
    throw ERegExpr(ErrorText(PCRE2_ERROR_NOMEMORY), PCRE2_ERROR_NOMEMORY);
  if (MatchLimit) pcre2_set_match_limit(compiled->context, MatchLimit);
  if (DepthLimit) pcre2_set_depth_limit(compiled->context, DepthLimit);
  // The settings are recorded for EnsureCompiled to compare with the public fields.
  compiled->expression = Expression;
  compiled->options = options;
  compiled->matchLimit = MatchLimit;
  compiled->depthLimit = DepthLimit;
  FCompiled = std::move(compiled);
  FFound = false;
}

void TRegExpr::EnsureCompiled() {
  if (!FCompiled || FCompiled->expression != Expression || FCompiled->matchLimit != MatchLimit ||
      FCompiled->depthLimit != DepthLimit)
    return Compile();
  // Modifiers are compared through the options they produce.
  const std::uint32_t before = FCompiled->options;
  // DOLLAR_ENDONLY needs no comparison of its own, since it follows from ModifierM.
  const bool same = ((before & PCRE2_CASELESS) != 0) == ModifierI &&
                    ((before & PCRE2_DOTALL) != 0) == ModifierS &&
                    ((before & PCRE2_UNGREEDY) == 0) == ModifierG &&
                    ((before & PCRE2_MULTILINE) != 0) == ModifierM &&
                    ((before & PCRE2_EXTENDED) != 0) == ModifierX;
  if (!same) Compile();
}

bool TRegExpr::Search(std::size_t offset) {
  EnsureCompiled();
  // Cleared before anything can return or raise, so a failed search leaves no earlier match
  // readable.
  FFound = false;
  // An offset equal to the size is still searched, because an empty match at the very end is
  // possible.
  if (offset > FInput.size()) return false;
  const int rc = pcre2_match(FCompiled->code, reinterpret_cast<PCRE2_SPTR>(FInput.data()),
                             FInput.size(), offset, 0, FCompiled->matchData, FCompiled->context);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) throw ERegExpr(ErrorText(rc), rc);
  FFound = true;
  return true;
}

bool TRegExpr::Exec(const std::string& input) {
  FInput = input;
  return Search(0);
}

bool TRegExpr::ExecNext() {
  if (!FFound) return false;
  const std::size_t pos = MatchPos(0);
  const std::size_t len = MatchLen(0);
  // Stepping one byte on keeps an empty match from being found again without end. "x*" on "ab"
  // matches at 0, 1 and 2; offset 3 is then past the end and stops the loop.
  return Search(len == 0 ? pos + 1 : pos + len);
}

bool TRegExpr::ExecPos(std::size_t offset) {
  return Search(offset);
}

int TRegExpr::SubExprMatchCount() const {
  if (!FFound) return 0;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(FCompiled->matchData);
  const std::uint32_t pairs = pcre2_get_ovector_count(FCompiled->matchData);
  int count = 0;
  // Keeps the highest group that took part, so lower ones may be unset: "(a)|(b)" on "b" gives 2.
  for (std::uint32_t i = 1; i < pairs; ++i)
    if (ovector[2 * i] != PCRE2_UNSET) count = static_cast<int>(i);
  return count;
}

std::size_t TRegExpr::MatchPos(int group) const {
  if (!FFound || group < 0) return std::string::npos;
  if (static_cast<std::uint32_t>(group) >= pcre2_get_ovector_count(FCompiled->matchData))
    return std::string::npos;
  // Group n has its start at index 2n and its end at 2n + 1.
  const PCRE2_SIZE start = pcre2_get_ovector_pointer(FCompiled->matchData)[2 * group];
  return start == PCRE2_UNSET ? std::string::npos : start;
}

std::size_t TRegExpr::MatchLen(int group) const {
  const std::size_t start = MatchPos(group);
  if (start == std::string::npos) return 0;
  return pcre2_get_ovector_pointer(FCompiled->matchData)[2 * group + 1] - start;
}

std::string TRegExpr::Match(int group) const {
  const std::size_t start = MatchPos(group);
  if (start == std::string::npos) return std::string();
  return FInput.substr(start, MatchLen(group));
}

// Copies the text between matches and puts the replacement in place of each. With "x*", input "ab"
// and replacement "-", the result is "-a-b-". InputString is input afterwards, and the loop ends
// with no current match.
std::string TRegExpr::Replace(const std::string& input, const std::string& replacement) {
  std::string result;
  std::size_t copied = 0;
  for (bool found = Exec(input); found; found = ExecNext()) {
    const std::size_t pos = MatchPos(0);
    result.append(FInput, copied, pos - copied);
    result += replacement;
    copied = pos + MatchLen(0);
  }
  result.append(FInput, copied, std::string::npos);
  return result;
}
