// Speed of StripHTML on an ordinary HTML mail and on hostile bodies, at
// growing sizes so that the cost per byte shows whether growth is linear.
#include "mail/UGlobal.h"
#include "platform/RegExpr.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string Repeat(const std::string& unit, std::size_t size) {
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() < size) text += unit;
  return text;
}

// What a newsletter looks like: a style block, a script, nested tables,
// links and entities, line breaks throughout.
std::string OrdinaryMail(std::size_t size) {
  std::string html =
      "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>Weekly news</title>\r\n"
      "<style type=\"text/css\">\r\nbody { font-family: sans-serif; }\r\n"
      "td.item > a { color: #0645ad; }\r\n</style>\r\n"
      "<script type=\"text/javascript\">\r\nvar seen = 1; if (seen < 2) track();\r\n</script>\r\n"
      "</head><body>\r\n";
  const std::string row =
      "<table width=\"100%\" cellpadding=\"4\"><tr><td class=\"item\">\r\n"
      "<a href=\"https://example.com/story?id=42&amp;ref=mail\">A headline &mdash; with "
      "<b>bold</b> and <i>italic</i> words</a><br>\r\n"
      "<p style=\"margin:0\">Some paragraph text that goes on for a while, as mail text does, "
      "with a &lt;quoted&gt; bit and 3 &lt; 4 in it.</p>\r\n</td></tr></table>\r\n";
  html += Repeat(row, size - html.size());
  return html + "</body></html>\r\n";
}

std::string UnclosedScripts(std::size_t count) {
  return Repeat("<script>x", count * 9);
}

std::string UnclosedScriptOpenings(std::size_t count) {
  return Repeat("<script x", count * 9);
}

std::string NoClosingBracket(std::size_t size) {
  return Repeat("a < b and c <d ", size);
}

std::string DeeplyRepeatedTags(std::size_t size) {
  return Repeat("<div><span><b><i>", size / 2) + Repeat("</i></b></span></div>", size / 2);
}

template <std::string (*Make)(std::size_t)>
void StripHTMLOn(benchmark::State& state) {
  const std::string html = Make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(StripHTML(html));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
  state.SetComplexityN(static_cast<int64_t>(html.size()));
}

constexpr int64_t kMB = 1 << 20;

BENCHMARK(StripHTMLOn<OrdinaryMail>)
    ->Name("OrdinaryMail")
    ->RangeMultiplier(2)
    ->Range(kMB, 8 * kMB)
    ->Arg(5 * kMB)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
// A typical single mail: the cost of setting up the three searches shows.
BENCHMARK(StripHTMLOn<OrdinaryMail>)
    ->Name("OrdinaryMail/Small")
    ->Arg(4096)
    ->Arg(64 * 1024)
    ->Unit(benchmark::kMicrosecond);
// Counts of openings: 10,000 is the size asked about; more show the growth.
BENCHMARK(StripHTMLOn<UnclosedScripts>)
    ->Name("UnclosedScripts")
    ->RangeMultiplier(4)
    ->Range(10000, 640000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(StripHTMLOn<UnclosedScriptOpenings>)
    ->Name("UnclosedScriptOpeningsWithoutBracket")
    ->RangeMultiplier(4)
    ->Range(10000, 640000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(StripHTMLOn<NoClosingBracket>)
    ->Name("NoClosingBracket")
    ->RangeMultiplier(2)
    ->Range(kMB, 8 * kMB)
    ->Arg(5 * kMB)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(StripHTMLOn<DeeplyRepeatedTags>)
    ->Name("DeeplyRepeatedTags")
    ->RangeMultiplier(2)
    ->Range(kMB, 8 * kMB)
    ->Arg(5 * kMB)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The three removals searched in the plain way, for comparison. PCRE2 keeps
// them from running away only through its match limit: limit_hit=1 means the
// text would have been left as it was.
template <std::string (*Make)(std::size_t)>
void PlainRemovalsOn(benchmark::State& state) {
  const std::string html = Make(static_cast<std::size_t>(state.range(0)));
  bool limited = false;
  for (auto _ : state) {
    TRegExpr expr;
    expr.ModifierI = true;
    std::string text = html;
    try {
      for (const char* pattern :
           {"<script(.*?)>(.*?)</script>", "<style(.*?)>(.*?)</style>", "<(.*?)>"}) {
        expr.Expression = pattern;
        text = expr.Replace(text, "");
      }
    } catch (const ERegExpr&) {
      limited = true;
    }
    benchmark::DoNotOptimize(text);
  }
  state.counters["limit_hit"] = limited ? 1 : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

BENCHMARK(PlainRemovalsOn<OrdinaryMail>)
    ->Name("PlainRemovals/OrdinaryMail")
    ->Arg(5 * kMB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRemovalsOn<UnclosedScripts>)
    ->Name("PlainRemovals/UnclosedScripts")
    ->RangeMultiplier(4)
    ->Range(10000, 640000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRemovalsOn<NoClosingBracket>)
    ->Name("PlainRemovals/NoClosingBracket")
    ->RangeMultiplier(2)
    ->Range(kMB, 8 * kMB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRemovalsOn<DeeplyRepeatedTags>)
    ->Name("PlainRemovals/DeeplyRepeatedTags")
    ->Arg(5 * kMB)
    ->Unit(benchmark::kMillisecond);

}  // namespace
