// A list of text lines stored end to end: what a captured multi-line
// response (a message, its header, a listing) becomes.
//
// The bytes of the lines sit in large blocks, each line followed by CR LF,
// and an index holds where each line lies. A block never moves once written
// and a line never spans two blocks, so appending never copies what is
// stored, a line's view stays valid until clear(), assignment or
// destruction, and the blocks in order are the text of the lines with CR LF
// line ends. Moving a list keeps its views valid; copying stores the lines
// anew. One list is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TNVLines {
  // Storage of a megabyte and more is kept for the next list when a list
  // lets it go (up to a bound, and given back to the system lazily, under
  // memory pressure): memory fresh from the system costs a page fault per
  // 4 KiB, and for a large message those faults took longer than receiving
  // it. Both raise std::bad_alloc; Bytes must be what Allocate() was given.
  static void* Allocate(std::size_t Bytes);
  static void Free(void* Data, std::size_t Bytes) noexcept;
  template <class T>
  struct TAllocator {
    using value_type = T;
    TAllocator() = default;
    template <class U>
    TAllocator(const TAllocator<U>&) noexcept {}
    T* allocate(std::size_t N) { return static_cast<T*>(Allocate(N * sizeof(T))); }
    void deallocate(T* P, std::size_t N) noexcept { Free(P, N * sizeof(T)); }
    friend bool operator==(const TAllocator&, const TAllocator&) { return true; }
  };
  using TIndex = std::vector<std::string_view, TAllocator<std::string_view>>;

 public:
  using value_type = std::string_view;
  using size_type = std::size_t;
  using const_iterator = TIndex::const_iterator;
  using iterator = const_iterator;

  TNVLines() = default;
  TNVLines(std::initializer_list<std::string_view> Lines);
  // The lines of any range of strings or views.
  template <class Iterator>
  TNVLines(Iterator First, Iterator Last) {
    for (; First != Last; ++First) push_back(std::string_view(*First));
  }
  TNVLines(const TNVLines& Other);
  TNVLines& operator=(const TNVLines& Other);
  TNVLines(TNVLines&& Other) noexcept;
  TNVLines& operator=(TNVLines&& Other) noexcept;
  ~TNVLines();

  std::size_t size() const { return FLines.size(); }
  bool empty() const { return FLines.empty(); }
  // Index must be below size().
  std::string_view operator[](std::size_t Index) const { return FLines[Index]; }
  std::string_view front() const { return FLines.front(); }
  std::string_view back() const { return FLines.back(); }
  const_iterator begin() const { return FLines.begin(); }
  const_iterator end() const { return FLines.end(); }

  // Appends a copy of Line, which may be a view into this list: a block that
  // fills up is kept, never freed or moved. Raises std::bad_alloc.
  void push_back(std::string_view Line) {
    const std::size_t need = Line.size() + 2;
    if (static_cast<std::size_t>(FLimit - FEnd) < need) StartBlock(need);
    char* at = FEnd;
    if (!Line.empty()) std::memcpy(at, Line.data(), Line.size());
    at[Line.size()] = '\r';
    at[Line.size() + 1] = '\n';
    FEnd = at + need;
    FLines.emplace_back(at, Line.size());
  }
  void emplace_back(std::string_view Line) { push_back(Line); }

  // Makes room for Lines more lines holding Bytes bytes in all, each line
  // counted with its CR LF, so that appending them allocates nothing more.
  // Raises std::bad_alloc.
  void reserve(std::size_t Bytes, std::size_t Lines);
  // Lines the index holds room for.
  std::size_t capacity() const { return FLines.capacity(); }
  // Bytes the blocks hold room for, used or not.
  std::size_t TextCapacity() const;

  // Removes every line and lets the storage go.
  void clear() noexcept;
  // Frees the storage that lists let go and that is kept for the next one
  // (see Allocate): once a large message is done with, its memory goes back
  // to the system.
  static void ReleaseSpares() noexcept;

  // The size of the text: every line with its CR LF.
  std::size_t TextSize() const;
  // The text in pieces, in order, each one whole lines with their CR LF;
  // Index must be below ChunkCount().
  std::size_t ChunkCount() const { return FBlocks.size(); }
  std::string_view Chunk(std::size_t Index) const;
  // Every line followed by CR LF, as one string.
  std::string Text() const;

  friend bool operator==(const TNVLines& A, const TNVLines& B) { return A.FLines == B.FLines; }

 private:
  struct TBlock {
    char* Data = nullptr;
    std::size_t Capacity = 0;
    std::size_t Used = 0;  // of the last block: see FEnd
  };
  // Opens a block that holds at least Need bytes, larger as the text grows.
  void StartBlock(std::size_t Need);
  void OpenBlock(std::size_t Capacity);
  void FreeBlocks() noexcept;

  TIndex FLines;
  std::vector<TBlock> FBlocks;
  // The free room of the last block: from FEnd up to FLimit.
  char* FEnd = nullptr;
  char* FLimit = nullptr;
};
