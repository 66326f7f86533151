// The bar's paint on the window thread: a 1920-pixel bar in the Default skin
// with N ticker items, half of them read, the mouse over a button. The target
// is at most 1 ms per paint with 20,000 items; the item scans must grow
// linearly with N while the pixel work stays the same.
//
// Needs a GUI application (fonts, the bar window), so it has a main of its
// own; run it under QT_QPA_PLATFORM=offscreen without a display.
#include <benchmark/benchmark.h>
#include <QApplication>

#include <memory>
#include <string>

#include "bar/FMain.h"
#include "bar/UPaint.h"
#include "bar/USkin.h"
#include "bench/support/Bench.h"
#include "mail/UGlobal.h"
#include "mail/UOptions.h"
#include "tests/support/SkinFolder.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int Width = 1920;

// The Default skin, a shown bar of Width pixels and N items (every odd one
// read), each with a parsed message.
class PaintedBar {
 public:
  explicit PaintedBar(int n) {
    AppPath = FProgram.path();
    CopyShippedSkin(FProgram.path(), "Default", "Default");
    FSkin.LoadSkin("Default");
    SkinData = &FSkin;
    AppOptions.ButtonWidth = 100;
    Accounts.assign(2, TAccount());
    Accounts[0].AccountName = "Work";
    Accounts[0].Color = clNoAccountColor;
    Accounts[1].AccountName = "Home";
    Accounts[1].Color = static_cast<std::int32_t>(RGB(255, 196, 92));
    UPaintInitialization();
    // A floating bar with no stored place, so that showing it keeps its size.
    AppOptions.Edge = 5;
    AppOptions.Left = AppOptions.Top = AppOptions.Width = -1;
    FBar = std::make_unique<TfrmMain>();
    frmMain = FBar.get();
    FBar->show();
    FBar->resize(Width, FSkin.BarHeight);
    for (int i = 0; i < n; ++i) {
      TTickerItem item;
      item.AccountIndex = i % 3 == 0 ? 1 : 0;
      item.Caption = "Message number " + std::to_string(i) + " about the quarterly report (" +
                     Accounts[item.AccountIndex].AccountName + ")";
      item.Read = i % 2 == 1;
      item.Hint = "Account: " + Accounts[item.AccountIndex].AccountName;
      item.Message = std::make_unique<TNVMessageHeader>();
      item.Message->Priority = i % 5;
      FBar->FItems.push_back(std::move(item));
    }
    FBar->FHoverX = 400;
    FBar->FHoverY = 5;
  }

  ~PaintedBar() {
    FBar.reset();
    frmMain = nullptr;
    UPaintFinalization();
    SkinData = nullptr;
    Accounts.clear();
    AppPath.clear();
  }

  TfrmMain& Bar() { return *FBar; }
  const TSkinData& Skin() const { return FSkin; }

 private:
  TempDir FProgram;
  TSkinData FSkin;
  std::unique_ptr<TfrmMain> FBar;
};

// The whole paint: layout, composition and the copy to the window. The bar
// shows from the first item, so the scans run over every item.
void BM_PaintBar(benchmark::State& state) {
  PaintedBar bar(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    bar.Bar().FScrollPos = 0;
    PaintBar();
  }
  if (bar.Bar().width() != Width || (state.range(0) > 0 && bar.Bar().FHotSpot < hsFirstItem))
    state.SkipWithError("not the bar measured");
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PaintBar)->Apply(LinearSizes)->Unit(benchmark::kMicrosecond);

// The bar without items: the fixed elements and the copy to the window.
void BM_PaintEmptyBar(benchmark::State& state) {
  PaintedBar bar(0);
  for (auto _ : state) PaintBar();
}
BENCHMARK(BM_PaintEmptyBar)->Unit(benchmark::kMicrosecond);

// The same bar shown from its end: the scans run backwards from the last item.
void BM_PaintBarAtTheEnd(benchmark::State& state) {
  PaintedBar bar(static_cast<int>(state.range(0)));
  const int last = static_cast<int>(state.range(0)) - 1;
  for (auto _ : state) {
    bar.Bar().FScrollPos = last;
    PaintBar();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PaintBarAtTheEnd)->Apply(LinearSizes)->Unit(benchmark::kMicrosecond);

// The layout alone: what grows with the items.
void BM_LayoutBar(benchmark::State& state) {
  PaintedBar bar(static_cast<int>(state.range(0)));
  TBarLayoutInput in;
  in.Width = Width;
  in.HoverX = 400;
  in.HoverY = 5;
  in.ButtonWidth = 100;
  for (auto _ : state) {
    TBarLayout layout = LayoutBar(bar.Skin(), in, bar.Bar().FItems);
    benchmark::DoNotOptimize(layout);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LayoutBar)->Apply(LinearSizes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  UseOffscreenPlatform();
  QApplication app(argc, argv);
  return RunBenchmarks(argc, argv);
}
