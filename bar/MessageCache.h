// The message cache: one file per retrieved message in AppPath + "/cache",
// named by its MessageId. A cache file is one flag byte (1 the whole
// message, 0 only its first lines) followed by the message text, every line
// ending with CR LF.
//
// Reading and writing a cache file raise Exception, whose text names the
// file and the reason as the bar's error list shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mail/UOptions.h"

// The cache file of a message: AppPath + "/cache/" + MessageId + ".dat";
// empty when MessageId is not 32 lower-case hexadecimal digits, for such a
// name never reaches the file system.
std::string CacheFileOf(const std::string& MessageId);

// Reads the cache file Path into Text (read straight into it: a message of
// tens of megabytes is not held twice) and returns its flag byte. Raises
// Exception ("Unable to read <path>: <reason>") when it cannot be read, also
// when it is no regular file (a pipe is never waited on), and ("The cached
// message <path> is incomplete") when it is no whole cache file (empty, a
// bad flag byte, text that does not end with a line break); Text is then
// empty.
std::uint8_t ReadCacheFile(const std::string& Path, std::string& Text);

// Replaces the cache file Path atomically (TAtomicFile) with Flag and Text.
// Raises Exception ("Unable to write to <path>: <reason>") and leaves the
// old file whole when that fails.
void WriteCacheFile(const std::string& Path, std::uint8_t Flag, const std::string& Text);

// Deletes every "*.dat" file of CacheFolder whose name without its last four
// characters is listed by no account's MailList (compared without regard to
// case). Files that cannot be deleted, and folders, are skipped. Remove
// deletes one file and returns whether it did (tests replace it).
void PruneMessageCache(const std::string& CacheFolder, const std::vector<TAccount>& Accounts,
                       const std::function<bool(const std::filesystem::path&)>& Remove = {});

// Removes from CacheFolder the temporary files of cache writes that a kill
// or a crash interrupted (RemoveStaleTemporaries of platform/AtomicFile.h),
// also those of the form earlier versions used: "." + the file's name +
// "." + six letters or digits. Returns how many went.
std::size_t RemoveStaleCacheWrites(const std::string& CacheFolder);
