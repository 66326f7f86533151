// Program-wide globals and shared helpers of the mail engine.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class QWidget;

// Folder of the running program file, without a trailing separator. Every data
// path of the program (settings file, Skins, cache) is built on it. Set by
// UGlobalInitialization().
extern std::string AppPath;

// The folder part of a program file's full path: everything up to and
// including the last "/" or ":", then one trailing "/" removed.
std::string AppPathOf(const std::string& programFile);

// Module start-up: sets AppPath from the running program file.
void UGlobalInitialization();
// Module shut-down, the last of all: clears AppPath.
void UGlobalFinalization();

using TSplitArray = std::vector<std::string>;

// The pieces of Text between the occurrences of Separator (compared byte for
// byte), in order and untrimmed. Empty pieces are kept except after the last
// separator: "a,,b" gives a, "", b; "a," gives a; "" gives no piece. An empty
// Separator is never found, so a non-empty Text is then the one piece.
TSplitArray Split(const std::string& Text, const std::string& Separator);

// Plain text of an HTML body: script elements and style elements with their
// content, then every remaining tag, are removed (names in any case, tags
// across lines). Character references, blanks and line breaks stay, and so
// does a "<" without a later ">". Raises nothing: should the expression
// engine give up on a text, that text is returned as it was.
std::string StripHTML(const std::string& html);

// Sorts `values` in place into ascending order (quicksort on the middle
// element of each range).
void SortIntegers(std::span<std::int32_t> values);

// Brings a top-level window to the front: restores it when minimised, raises
// and activates it, on X11 through the window manager. Returns whether it is
// the active window afterwards; a window already active is left as it is.
// Defined on the window side (platform/ForegroundWindow.cpp, in
// nv_platform_gui): only a program that links that library can call it.
bool ForceForegroundWindow(QWidget* window);
