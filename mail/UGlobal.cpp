#include "mail/UGlobal.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/RegExpr.h"

std::string AppPath;

std::string AppPathOf(const std::string& programFile) {
  const auto cut = programFile.find_last_of("/:");
  std::string folder = cut == std::string::npos ? std::string() : programFile.substr(0, cut + 1);
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

void UGlobalInitialization() {
  // /proc/self/exe names the program file even when started through a link
  // or a relative path.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  AppPath = AppPathOf(ec ? std::string() : exe.string());
}

void UGlobalFinalization() { AppPath.clear(); }

TSplitArray Split(const std::string& Text, const std::string& Separator) {
  TSplitArray result;
  std::size_t start = 0;
  if (!Separator.empty()) {
    for (std::size_t found; (found = Text.find(Separator, start)) != std::string::npos;
         start = found + Separator.size())
      result.push_back(Text.substr(start, found - start));
  }
  if (start < Text.size()) result.push_back(Text.substr(start));
  return result;
}

namespace {

// The three removals, each written so that one replacement pass costs time
// in proportion to the text. "<script[^>]*>" reaches the same ">" as
// "<script(.*?)>" (the nearest one), and a "<script" that has no ">" after it,
// or no "</script>" after that ">", proves the same for every later
// "<script": (*COMMIT) then ends the pass instead of trying every later
// opening, and every ">" after it, against the rest of the text: on a body
// of unclosed openings that search runs into PCRE2's match limit, at once
// without JIT and from a few megabytes with it. "<[^>]*>" is "<(.*?)>" on the
// same grounds. The matches are exactly those of "<script(.*?)>(.*?)</script>",
// "<style(.*?)>(.*?)</style>" and "<(.*?)>".
constexpr const char* kScriptElement = "<script(*COMMIT)[^>]*>.*?</script>";
constexpr const char* kStyleElement = "<style(*COMMIT)[^>]*>.*?</style>";
constexpr const char* kTag = "<(*COMMIT)[^>]*>";
constexpr std::uint64_t kBaseMatchLimit = 10'000'000;

}  // namespace

std::string StripHTML(const std::string& html) {
  try {
    TRegExpr expr;
    expr.ModifierI = true;
    // The removals need a few levels of depth and about one step per byte
    // they pass over, so these bounds never stop an honest body however
    // large, while any runaway search still ends.
    expr.MatchLimit = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(kBaseMatchLimit + 4 * std::uint64_t{html.size()}, UINT32_MAX));
    expr.DepthLimit = 1000;
    std::string text = html;
    for (const char* pattern : {kScriptElement, kStyleElement, kTag}) {
      expr.Expression = pattern;
      text = expr.Replace(text, std::string());
    }
    return text;
  } catch (const ERegExpr&) {
    // A body the engine cannot finish is still better shown raw than not at all.
    return html;
  }
}

namespace {

void QuickSort(std::span<std::int32_t> a, std::ptrdiff_t low, std::ptrdiff_t high) {
  // Recursing into the smaller side only keeps the depth logarithmic.
  while (low < high) {
    const std::int32_t pivot = a[low + (high - low) / 2];
    std::ptrdiff_t i = low;
    std::ptrdiff_t j = high;
    do {
      while (a[i] < pivot) ++i;
      while (a[j] > pivot) --j;
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - low < high - i) {
      QuickSort(a, low, j);
      low = i;
    } else {
      QuickSort(a, i, high);
      high = j;
    }
  }
}

}  // namespace

void SortIntegers(std::span<std::int32_t> values) {
  if (values.size() > 1) QuickSort(values, 0, static_cast<std::ptrdiff_t>(values.size()) - 1);
}
