#pragma once
// What the desktop tells about a file (type name and icon), and starting the text editor or the
// file manager.

#include "platform/core/SysUtils.h"
#include "platform/os/DesktopEntry.h"

#include <QIcon>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct TShellFileInfo {
    AnsiString TypeName; // the MIME type's comment in the UI language; empty when unknown
    int IconIndex = -1;  // index in the system image list; -1 when there is no icon
};

// The type name and icon of a file from its MIME type. The icon index points into the system
// image list, which holds every icon the MIME database names, in a fixed order.
TShellFileInfo ShellFileInfo(const AnsiString& path);
// The process-wide small-icon list the indexes point into.
const std::vector<QIcon>& SystemSmallIcons();
// When the desktop names no icon theme (or only the bare hicolor one), looks for themes in
// /usr/share/icons too and takes Adwaita, or no icons show. Once per process; the icon list and
// the start-up both ask for it.
void EnsureIconTheme();

// Starts the desktop's text editor on `path`, detached, the path as one argument, no shell.
// Tests replace the launcher to see the program and its arguments.
using TLauncher =
    std::function<void(const AnsiString& program, const std::vector<AnsiString>& args)>;
void ShellOpenInEditor(const AnsiString& path);
// Starts the desktop's file manager on `folder`, in the same way.
void ShellOpenFolder(const AnsiString& folder);
void SetLauncher(TLauncher launcher); // an empty function restores the real one
// Starts a command the way the editor and file-manager actions do (through the test launcher when
// one is set): a program that asks for a terminal runs in the desktop's terminal emulator
// (InDesktopTerminal). Raises Exception "Cannot start %s", the command's words in place of %s,
// when it could not be started: no terminal for it, or the program could not be executed.
void Launch(const Os::TCommand& command);
// `command` run in the user's $TERMINAL, or else in the first of Os::KnownTerminals found in
// PATH; nothing when there is none.
std::optional<Os::TCommand> InDesktopTerminal(const Os::TCommand& command);
// The command that opens `path` with the desktop's default handler of `mimeType`: that handler's
// Exec line (marked Terminal when it asks for a terminal), else xdg-open. Never this program's
// own entry (OwnDesktopEntry), should the user have made it the default: then the first other
// handler the desktop lists for the type, and without one the error "Cannot start %s".
Os::TCommand HandlerCommand(const char* mimeType, const AnsiString& path);
// This program's desktop entry's file name ("zelmora.desktop").
QString OwnDesktopEntry();
// HandlerCommand for text/plain (the text editor) and inode/directory (the file manager).
Os::TCommand TextEditorCommand(const AnsiString& path);
Os::TCommand FileManagerCommand(const AnsiString& folder);
// Starts the text editor on `path` at line `line` (from 1) when the desktop's editor takes a line
// number on its command line (Os::CommandAtLine); otherwise opens the file as ShellOpenInEditor
// does. Through the same launcher.
void ShellOpenInEditorAt(const AnsiString& path, int64_t line);
