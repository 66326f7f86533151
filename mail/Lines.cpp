#include "mail/Lines.h"

#include <algorithm>
#include <utility>

namespace {

// A message header fits the first block; a large body gets blocks as large
// as the text so far, so a text of N bytes takes about log2(N / 4 KiB)
// allocations and wastes at most one line's worth at the end of each.
constexpr std::size_t kFirstBlock = 4096;
constexpr std::size_t kLargestBlock = std::size_t{4} << 20;

}  // namespace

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
    FLines = std::move(Other.FLines);
    FBlocks = std::move(Other.FBlocks);
    FEnd = std::exchange(Other.FEnd, nullptr);
    FLimit = std::exchange(Other.FLimit, nullptr);
    Other.clear();
  }
  return *this;
}

void TNVLines::OpenBlock(std::size_t Capacity) {
  if (!FBlocks.empty()) {
    TBlock& last = FBlocks.back();
    last.Used = static_cast<std::size_t>(FEnd - last.Data.get());
    // A block that holds no line yet is given up rather than left empty.
    if (last.Used == 0) FBlocks.pop_back();
  }
  TBlock block;
  // Left uninitialised: every byte is written before it is read.
  block.Data = std::make_unique_for_overwrite<char[]>(Capacity);
  block.Capacity = Capacity;
  FEnd = block.Data.get();
  FLimit = FEnd + Capacity;
  FBlocks.push_back(std::move(block));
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
  std::vector<std::string_view>().swap(FLines);
  std::vector<TBlock>().swap(FBlocks);
  FEnd = nullptr;
  FLimit = nullptr;
}

std::string_view TNVLines::Chunk(std::size_t Index) const {
  const TBlock& block = FBlocks[Index];
  const std::size_t used =
      Index + 1 == FBlocks.size() ? static_cast<std::size_t>(FEnd - block.Data.get()) : block.Used;
  return std::string_view(block.Data.get(), used);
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
