// The one way the programs open a file they read (skin bitmaps, cached
// messages, the settings file, a program's version record): only a regular
// file is read. A pipe, socket or device where a file is expected would hold
// the reading thread for ever, or act on its own when opened; it is refused
// without waiting, as is a folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Why a file that is no regular file is refused.
inline constexpr char SNotRegularFile[] = "it is not a regular file";

// Opens Path (links followed) for reading, close-on-exec. Returns the
// descriptor, whose reads block as usual; or -1, with errno the system's
// error and Why its text ("Is a directory" for a folder, SNotRegularFile for
// any other file that is not regular, errno then EINVAL).
int OpenRegularFile(const std::string& Path, std::string& Why);

// Reads the whole of the regular file Path into Bytes. False, with Why as
// OpenRegularFile gives it or the text of a failed read, when it cannot be
// read; Bytes is then empty.
bool ReadRegularFile(const std::string& Path, std::string& Bytes, std::string& Why);

// Whether Path names nothing (a missing file, or a missing folder on its
// way) or a regular file (links followed): a file that may be opened, or
// made, without waiting. Looks without opening anything.
bool IsRegularFileOrMissing(const std::string& Path);
