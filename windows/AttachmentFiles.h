// The files of attachments: the checks on a name as sent, whether the
// desktop would run a file rather than show it, the private folder of the
// run that opened attachments are written to, and the save that replaces a
// file in one piece. No windows: the attachment command (FAttachment) asks
// the user and then calls these.
//
// Everything here runs in the window thread.
#pragma once

#include <cstddef>
#include <string>

#include "mail/UCustomIndy.h"
#include "platform/SysUtils.h"

// A file that could not be made: "Cannot create file <path>".
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};

// A write that failed or fell short: "Cannot write file <path>: <why>".
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};

// The last component of a name as sent: the text after its last "\", "/" or
// ":" (the whole name when it holds none).
std::string AttachmentBaseName(const std::string& Name);

// Whether a base name can be written as a file of its own: not empty, not
// "." or "..", no control characters.
bool IsWritableBaseName(const std::string& Name);

// Whether the desktop, asked to open a file of this name and these bytes
// (null: none), would run it rather than show it: desktop entries, scripts,
// programs and libraries, installers, Java archives, judged by the MIME
// types of the name and of the content.
bool DesktopWouldRun(const std::string& Name, const TNVPartStream* Data);

// The private folder of this run that opened attachments are written to:
// created on first use under the system's temporary folder, mode 0700, and
// removed with its contents when the program ends. Made again when it has
// gone. Empty when it cannot be made.
std::string AttachmentFolder();
// Removes the folder now (it is made again when next needed). The program's
// end does it by itself.
void RemoveAttachmentFolder();

// Writes Data (null: no bytes) as a new file, mode 0600, named by the last
// component of FileName in AttachmentFolder(); a file or link of that name
// there is removed first, never followed. Returns the file's path. Raises
// EFCreateError when the name is not writable (IsWritableBaseName) or the
// file cannot be made, EWriteError when a write fails; nothing is left
// behind then.
std::string WriteAttachmentToTemp(const std::string& FileName, const TNVPartStream* Data);

// Writes Data (null: no bytes) to Path as one replacement: a temporary file
// beside the file that Path names (through links), written, flushed and then
// renamed over it. A file that was there keeps its read and write
// permissions. Raises EFCreateError when the file cannot be made or put in
// place, EWriteError when a write fails; the old file then stays as it was
// and the temporary file is removed.
void SaveAttachmentToFile(const std::string& Path, const TNVPartStream* Data);

// The folder the save dialog starts in when nothing was saved yet in this
// run: the user's downloads folder, else the home folder.
std::string DefaultSaveFolder();
// Removes from DefaultSaveFolder() the temporary files of saves that a kill
// or a crash interrupted (RemoveStaleTemporaries of platform/AtomicFile.h).
// Returns how many went.
std::size_t RemoveStaleAttachmentSaves();
