#include "mail/Lines.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define NV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NV_ASAN 1
#endif
#endif
#ifdef NV_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Kept storage is marked unusable for AddressSanitizer while it waits, and
// only the bytes handed out are usable again, so a use after free or past the
// end of kept storage is reported as it would be for malloc's.
void Poison(char* Begin, std::size_t Size) noexcept {
#ifdef NV_ASAN
  ASAN_POISON_MEMORY_REGION(Begin, Size);
#else
  (void)Begin;
  (void)Size;
#endif
}

void Unpoison(char* Begin, std::size_t Size) noexcept {
#ifdef NV_ASAN
  ASAN_UNPOISON_MEMORY_REGION(Begin, Size);
#else
  (void)Begin;
  (void)Size;
#endif
}

// A message header fits the first block; a large body gets blocks as large
// as the text so far, so a text of N bytes takes about log2(N / 4 KiB)
// allocations and wastes at most one line's worth at the end of each.
constexpr std::size_t kFirstBlock = 4096;
constexpr std::size_t kLargestBlock = std::size_t{4} << 20;

// Smaller storage is left to malloc, which reuses it well enough; larger
// storage that is let go is kept, up to kSpareBytes in kSpareCount pieces.
constexpr std::size_t kSpareMin = std::size_t{1} << 20;
constexpr std::size_t kSpareBytes = std::size_t{128} << 20;
constexpr std::size_t kSpareCount = 8;
// Kept storage carries its real size in front of the bytes handed out, so
// that a piece larger than asked for goes back whole; 64 keeps any alignment
// the index needs.
constexpr std::size_t kHeader = 64;

struct TSpare {
  char* Base;
  std::size_t Size;  // with the header
};

struct TSpares {
  TSpares() { Items.reserve(kSpareCount + 1); }
  std::mutex Lock;
  std::vector<TSpare> Items;
  std::size_t Bytes = 0;
};

// Never destroyed: a list may be freed by a thread that outlives static
// destruction.
TSpares& Spares() {
  static TSpares* spares = new TSpares;
  return *spares;
}

// Gives Advice for the whole pages inside [Base, Base + Size). Failing only
// costs the memory: the pages stay as they are.
void Advise(char* Base, std::size_t Size, int Advice) noexcept {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto first = (reinterpret_cast<std::uintptr_t>(Base) + page - 1) / page * page;
  const auto last = (reinterpret_cast<std::uintptr_t>(Base) + Size) / page * page;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, Advice);
}

// Tells the system that the pages inside [Base, Base + Size) may be taken
// back when memory runs short; until then they are reused without a fault.
void MayReclaim(char* Base, std::size_t Size) noexcept {
#ifdef MADV_FREE
  Advise(Base, Size, MADV_FREE);
#else
  (void)Base;
  (void)Size;
#endif
}

// Drops the pages inside [Base, Base + Size) at once: the storage stays
// usable and reads as zeros.
void GiveBack(char* Base, std::size_t Size) noexcept {
  Advise(Base, Size, MADV_DONTNEED);
}

}  // namespace

void* TNVLines::Allocate(std::size_t Bytes) {
  if (Bytes < kSpareMin) {
    void* data = std::malloc(Bytes ? Bytes : 1);
    if (!data) throw std::bad_alloc();
    return data;
  }
  if (Bytes > SIZE_MAX - kHeader) throw std::bad_alloc();
  const std::size_t need = Bytes + kHeader;
  char* base = nullptr;
  {
    TSpares& spares = Spares();
    const std::lock_guard<std::mutex> lock(spares.Lock);
    // The smallest piece that is large enough.
    auto best = spares.Items.end();
    for (auto it = spares.Items.begin(); it != spares.Items.end(); ++it)
      if (it->Size >= need && (best == spares.Items.end() || it->Size < best->Size)) best = it;
    if (best != spares.Items.end()) {
      base = best->Base;
      spares.Bytes -= best->Size;
      spares.Items.erase(best);
    }
  }
  if (!base) {
    base = static_cast<char*>(std::malloc(need));
    if (!base) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(base) = need;
    return base + kHeader;
  }
  Unpoison(base + kHeader, Bytes);
  return base + kHeader;
}

void TNVLines::Free(void* Data, std::size_t Bytes) noexcept {
  if (!Data) return;
  if (Bytes < kSpareMin) {
    std::free(Data);
    return;
  }
  char* base = static_cast<char*>(Data) - kHeader;
  const std::size_t size = *reinterpret_cast<std::size_t*>(base);
  if (size > kSpareBytes) {
    std::free(base);
    return;
  }
  MayReclaim(base + kHeader, size - kHeader);
  Poison(base + kHeader, size - kHeader);
  TSpares& spares = Spares();
  const std::lock_guard<std::mutex> lock(spares.Lock);
  // Room for one more than kept was made at the start: this cannot raise.
  spares.Items.push_back({base, size});
  spares.Bytes += size;
  // The smallest pieces go first: they cost the least to fault in again.
  while (spares.Bytes > kSpareBytes || spares.Items.size() > kSpareCount) {
    const auto smallest =
        std::min_element(spares.Items.begin(), spares.Items.end(),
                         [](const TSpare& A, const TSpare& B) { return A.Size < B.Size; });
    spares.Bytes -= smallest->Size;
    Unpoison(smallest->Base + kHeader, smallest->Size - kHeader);
    std::free(smallest->Base);
    spares.Items.erase(smallest);
  }
}

void TNVLines::ReleaseSpares() noexcept {
  TSpares& spares = Spares();
  const std::lock_guard<std::mutex> lock(spares.Lock);
  for (const TSpare& spare : spares.Items) {
    // Freed storage may stay with malloc, its pages counted as the
    // program's until the system needs them: they go now.
    GiveBack(spare.Base + kHeader, spare.Size - kHeader);
    Unpoison(spare.Base + kHeader, spare.Size - kHeader);
    std::free(spare.Base);
  }
  spares.Items.clear();
  spares.Bytes = 0;
}

TNVLines::TNVLines(std::initializer_list<std::string_view> Lines) {
  std::size_t bytes = 0;
  for (std::string_view line : Lines) bytes += line.size() + 2;
  reserve(bytes, Lines.size());
  for (std::string_view line : Lines) push_back(line);
}

TNVLines::TNVLines(const TNVLines& Other) {
  reserve(Other.TextSize(), Other.size());
  for (std::string_view line : Other) push_back(line);
}

TNVLines& TNVLines::operator=(const TNVLines& Other) {
  if (this != &Other) *this = TNVLines(Other);
  return *this;
}

TNVLines::TNVLines(TNVLines&& Other) noexcept
    : FLines(std::move(Other.FLines)),
      FBlocks(std::move(Other.FBlocks)),
      FEnd(std::exchange(Other.FEnd, nullptr)),
      FLimit(std::exchange(Other.FLimit, nullptr)) {
  Other.clear();
}

TNVLines& TNVLines::operator=(TNVLines&& Other) noexcept {
  if (this != &Other) {
    clear();
    FLines = std::move(Other.FLines);
    FBlocks = std::move(Other.FBlocks);
    FEnd = std::exchange(Other.FEnd, nullptr);
    FLimit = std::exchange(Other.FLimit, nullptr);
    Other.clear();
  }
  return *this;
}

TNVLines::~TNVLines() {
  FreeBlocks();
}

void TNVLines::FreeBlocks() noexcept {
  for (const TBlock& block : FBlocks) Free(block.Data, block.Capacity);
  FBlocks.clear();
  FEnd = nullptr;
  FLimit = nullptr;
}

void TNVLines::OpenBlock(std::size_t Capacity) {
  if (!FBlocks.empty()) {
    TBlock& last = FBlocks.back();
    last.Used = static_cast<std::size_t>(FEnd - last.Data);
    // A block that holds no line yet is given up rather than left empty.
    if (last.Used == 0) {
      Free(last.Data, last.Capacity);
      FBlocks.pop_back();
      FEnd = FLimit = nullptr;
    }
  }
  FBlocks.reserve(FBlocks.size() + 1);
  TBlock block;
  // Left uninitialised: every byte is written before it is read.
  block.Data = static_cast<char*>(Allocate(Capacity));
  block.Capacity = Capacity;
  FEnd = block.Data;
  FLimit = FEnd + Capacity;
  FBlocks.push_back(block);
}

void TNVLines::StartBlock(std::size_t Need) {
  OpenBlock(std::max(Need, std::clamp(TextSize(), kFirstBlock, kLargestBlock)));
}

void TNVLines::reserve(std::size_t Bytes, std::size_t Lines) {
  FLines.reserve(FLines.size() + Lines);
  if (Bytes > static_cast<std::size_t>(FLimit - FEnd)) OpenBlock(std::max(Bytes, kFirstBlock));
}

std::size_t TNVLines::TextCapacity() const {
  std::size_t capacity = 0;
  for (const TBlock& block : FBlocks) capacity += block.Capacity;
  return capacity;
}

void TNVLines::clear() noexcept {
  TIndex().swap(FLines);
  FreeBlocks();
  std::vector<TBlock>().swap(FBlocks);
}

std::string_view TNVLines::Chunk(std::size_t Index) const {
  const TBlock& block = FBlocks[Index];
  const std::size_t used =
      Index + 1 == FBlocks.size() ? static_cast<std::size_t>(FEnd - block.Data) : block.Used;
  return std::string_view(block.Data, used);
}

std::size_t TNVLines::TextSize() const {
  std::size_t size = 0;
  for (std::size_t i = 0; i < FBlocks.size(); ++i) size += Chunk(i).size();
  return size;
}

std::string TNVLines::Text() const {
  std::string text;
  text.reserve(TextSize());
  for (std::size_t i = 0; i < FBlocks.size(); ++i) text += Chunk(i);
  return text;
}
