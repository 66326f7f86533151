#include "mail/Lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Every piece of the text ends a line, and together they are the text.
void ExpectChunksAreTheText(const TNVLines& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.ChunkCount(); ++i) {
    const std::string_view chunk = lines.Chunk(i);
    if (!chunk.empty()) {
      EXPECT_TRUE(chunk.ends_with("\r\n")) << "piece " << i << " cuts a line";
    }
    joined += chunk;
  }
  EXPECT_EQ(joined, lines.Text());
  EXPECT_EQ(lines.TextSize(), joined.size());
}

TEST(Lines, KeepEveryLineAsGivenAndTheTextWithCRLF) {
  TNVLines lines;
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(lines.Text(), "");
  const std::vector<std::string> given = {"Subject: x", "",    "a\rb", std::string("nul\0in", 6),
                                          "\r\n",       "last"};
  for (const std::string& line : given) lines.push_back(line);
  ASSERT_EQ(lines.size(), given.size());
  for (std::size_t i = 0; i < given.size(); ++i) EXPECT_EQ(lines[i], given[i]) << i;
  EXPECT_EQ(lines.front(), "Subject: x");
  EXPECT_EQ(lines.back(), "last");
  std::vector<std::string> seen(lines.begin(), lines.end());
  EXPECT_EQ(seen, given);
  std::string text;
  for (const std::string& line : given) text += line + "\r\n";
  EXPECT_EQ(lines.Text(), text);
  ExpectChunksAreTheText(lines);
  EXPECT_EQ(TNVLines(given.begin(), given.end()), lines);
}

// Lines of every length, one larger than any block, many blocks in all: no
// stored line moves or changes while more arrive.
TEST(Lines, StoredLinesNeverMove) {
  TNVLines lines;
  std::vector<std::string> given;
  std::vector<const char*> where;
  for (std::size_t i = 0; i < 20000; ++i) {
    std::string line(i % 300, static_cast<char>('a' + i % 26));
    if (i == 7000) line.assign(std::size_t{6} << 20, 'L');
    lines.push_back(line);
    where.push_back(lines.back().data());
    given.push_back(std::move(line));
  }
  EXPECT_GT(lines.ChunkCount(), 3u);
  ASSERT_EQ(lines.size(), given.size());
  for (std::size_t i = 0; i < given.size(); ++i) {
    ASSERT_EQ(lines[i].data(), where[i]) << i;
    ASSERT_EQ(lines[i], given[i]) << i;
  }
  ExpectChunksAreTheText(lines);
}

TEST(Lines, ALineOfTheListItselfCanBeAppended) {
  TNVLines lines;
  lines.push_back(std::string(100, 'x'));
  // Fill the first block up, so that the copies go to later
  // blocks.
  while (lines.ChunkCount() < 3) lines.push_back(lines[0]);
  for (std::string_view line : lines) ASSERT_EQ(line, std::string(100, 'x'));
  lines.push_back(lines.back());
  EXPECT_EQ(lines.back(), std::string(100, 'x'));
}

TEST(Lines, ReservedRoomTakesTheLinesWithoutGrowing) {
  TNVLines lines{"kept"};
  const std::string line(76, 'B');
  constexpr std::size_t kCount = 50000;
  lines.reserve(kCount * (line.size() + 2), kCount);
  const std::size_t chunks = lines.ChunkCount();
  const std::size_t room = lines.TextCapacity();
  const std::size_t index = lines.capacity();
  EXPECT_GE(index, kCount + 1);
  for (std::size_t i = 0; i < kCount; ++i) lines.push_back(line);
  EXPECT_EQ(lines.ChunkCount(), chunks);
  EXPECT_EQ(lines.TextCapacity(), room);
  EXPECT_EQ(lines.capacity(), index);
  EXPECT_EQ(lines.front(), "kept");
  EXPECT_EQ(lines.size(), kCount + 1);
  ExpectChunksAreTheText(lines);
}

TEST(Lines, CopyMoveAndClear) {
  TNVLines lines{"one", "", "three"};
  const char* stored = lines[0].data();

  TNVLines copy(lines);
  EXPECT_EQ(copy, lines);
  EXPECT_NE(copy[0].data(), stored);
  copy.push_back("four");
  EXPECT_EQ(lines.size(), 3u);

  TNVLines moved(std::move(lines));
  EXPECT_EQ(moved[0].data(), stored);
  EXPECT_TRUE(lines.empty());  // NOLINT(bugprone-use-after-move):
                               // a moved list is empty
  EXPECT_EQ(lines.TextSize(), 0u);
  lines.push_back("again");
  EXPECT_EQ(lines, TNVLines{"again"});

  copy = moved;
  EXPECT_EQ(copy, (TNVLines{"one", "", "three"}));
  copy = std::move(moved);
  EXPECT_EQ(copy[0].data(), stored);

  copy.clear();
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy.ChunkCount(), 0u);
  EXPECT_EQ(copy.Text(), "");
  copy.push_back("after");
  EXPECT_EQ(copy, TNVLines{"after"});
  EXPECT_NE(copy, (TNVLines{"after", ""}));
}

// Large storage that a list lets go serves the next large
// list, which then holds only its own lines.
TEST(Lines, LargeStorageIsUsedAgain) {
  constexpr std::size_t kBytes = (std::size_t{8} << 20) + 12345;
  const char* first = nullptr;
  {
    TNVLines lines;
    lines.reserve(kBytes, 0);
    lines.push_back(std::string(1000, 'o'));
    first = lines[0].data();
  }
  TNVLines lines;
  lines.reserve(kBytes, 0);
  lines.push_back("new");
  EXPECT_EQ(lines[0].data(), first);
  EXPECT_EQ(lines.Text(), "new\r\n");
}

// Kept storage that is released goes: the next large list gets storage of
// its own, which reads as written.
TEST(Lines, ReleasedStorageIsNotUsedAgain) {
  constexpr std::size_t kBytes = (std::size_t{8} << 20) + 12345;
  {
    TNVLines lines;
    lines.reserve(kBytes, 0);
    lines.push_back(std::string(1000, 'o'));
  }
  TNVLines::ReleaseSpares();
  TNVLines lines;
  lines.reserve(kBytes, 0);
  const std::string line(kBytes / 4, 'n');
  for (int i = 0; i < 3; ++i) lines.push_back(line);
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], line);
  TNVLines::ReleaseSpares();  // with nothing kept
}

// Lists on several threads at once take and give back the kept storage.
TEST(Lines, ListsOnSeveralThreads) {
  std::vector<std::thread> threads;
  std::vector<int> good(4, 0);
  for (std::size_t t = 0; t < good.size(); ++t) {
    threads.emplace_back([t, &good] {
      for (int round = 0; round < 20; ++round) {
        TNVLines lines;
        lines.reserve((std::size_t{1} << 20) * (1 + (t + round) % 3), 0);
        const std::string line(100, static_cast<char>('a' + t));
        for (int i = 0; i < 5000; ++i) lines.push_back(line);
        if (lines.size() == 5000 && lines[4999] == line) ++good[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good, std::vector<int>(4, 20));
}

}  // namespace
