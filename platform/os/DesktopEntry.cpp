/*
 * Turns the text of a desktop entry into a program and its arguments, and adapts such a command to
 * a line number or a terminal. DesktopEntryCommand undoes escapes in two passes, first those of
 * the entry's strings in entryValue, then the quoting in splitExec, and expands field codes only
 * after the split, so blanks or quotes in the path never divide an argument. CommandAtLine and
 * InTerminal each build a new command and leave the one they are given as it was. CommandAtLine
 * also recognises an editor that follows a terminal's "-e".
 */
#include "platform/os/DesktopEntry.h"

#include "platform/core/Bytes.h"
#include "platform/os/Files.h"

#include <cstddef>

namespace Os {
namespace {

// Blanks off both ends, and the CR of a CR LF line end with them.
std::string_view trim(std::string_view s) {
    return Bytes::TrimRight(Bytes::TrimLeft(s), " \t\r");
}

// The value of `key` in the [Desktop Entry] group, with the string escapes undone.
std::optional<std::string> entryValue(std::string_view entry, std::string_view key) {
    // Keys count only between the [Desktop Entry] header and the next header, so an Exec of
    // another group is passed over; the first match wins.
    bool inGroup = false;
    while (!entry.empty()) {
        size_t eol = entry.find('\n');
        std::string_view line = trim(entry.substr(0, eol));
        // The last line may lack its line end; then the rest is consumed and the loop stops.
        entry.remove_prefix(eol == std::string_view::npos ? entry.size() : eol + 1);
        if (line.starts_with('[')) {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        size_t eq = line.find('=');
        if (!inGroup || eq == std::string_view::npos || trim(line.substr(0, eq)) != key) continue;
        std::string_view raw = trim(line.substr(eq + 1));
        std::string value;
        for (size_t i = 0; i < raw.size(); ++i) {
            // A backslash that ends the value has nothing to escape and stays.
            if (raw[i] != '\\' || i + 1 == raw.size()) {
                value += raw[i];
                continue;
            }
            // The string escapes; any other backslash stays for the Exec quoting rule.
            char c = raw[++i];
            switch (c) {
            case 's':
                value += ' ';
                break;
            case 'n':
                value += '\n';
                break;
            case 't':
                value += '\t';
                break;
            case 'r':
                value += '\r';
                break;
            case '\\':
                value += '\\';
                break;
            // Both characters are kept, so \" arrives at splitExec still escaped and can stand as
            // a literal quote there.
            default:
                value += '\\';
                value += c;
            }
        }
        return value;
    }
    return std::nullopt;
}

// Splits an Exec value into arguments: blanks separate them; inside double quotes, a backslash
// keeps the next " ` $ or \ as it is.
std::vector<std::string> splitExec(std::string_view exec) {
    std::vector<std::string> args;
    std::string arg;
    // `started` tells an empty argument from none: "" in quotes sets it and yields an empty
    // string, while a run of blanks yields nothing.
    bool started = false, quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size() &&
                std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos)
                arg += exec[++i];
            else if (c == '"')
                quoted = false;
            else
                arg += c;
        } else if (c == ' ' || c == '\t') {
            if (started) args.push_back(std::move(arg));
            // After the move the string's content is unspecified, so it is cleared before the next
            // argument.
            arg.clear();
            started = false;
        } else if (c == '"') {
            quoted = started = true;
        } else {
            arg += c;
            started = true;
        }
    }
    // The last argument has no blank after it; one whose closing quote is absent is taken as it
    // stands.
    if (started) args.push_back(std::move(arg));
    return args;
}

bool isFileCode(char c) {
    return c == 'f' || c == 'F' || c == 'u' || c == 'U';
}

// The program's file name up to its first dot ("vim.basic" is vim).
std::string_view programName(std::string_view program) {
    // The folder goes first, so that a dot in a folder's name does not cut the program name short.
    program = ExtractFileName(program);
    return program.substr(0, program.find('.'));
}

// How an editor's command line takes a line number.
enum class TLineStyle { None, Plus, LineOption, Goto };

TLineStyle lineStyle(std::string_view program) {
    program = programName(program);
    struct Editor {
        std::string_view name;
        TLineStyle style;
    };
    static constexpr Editor editors[] = {
        {"gedit", TLineStyle::Plus},
        {"gnome-text-editor", TLineStyle::Plus},
        {"pluma", TLineStyle::Plus},
        {"xed", TLineStyle::Plus},
        {"geany", TLineStyle::Plus},
        {"vi", TLineStyle::Plus},
        {"vim", TLineStyle::Plus},
        {"gvim", TLineStyle::Plus},
        {"nvim", TLineStyle::Plus},
        {"nano", TLineStyle::Plus},
        {"emacs", TLineStyle::Plus},
        {"emacsclient", TLineStyle::Plus},
        {"kate", TLineStyle::LineOption},
        {"kwrite", TLineStyle::LineOption},
        {"mousepad", TLineStyle::LineOption},
        {"code", TLineStyle::Goto},
        {"code-oss", TLineStyle::Goto},
        {"codium", TLineStyle::Goto},
    };
    // Names must match exactly; an editor not listed gets None, and CommandAtLine then gives no
    // command.
    for (const Editor& e : editors)
        if (e.name == program) return e.style;
    return TLineStyle::None;
}

} // namespace

std::optional<TCommand> DesktopEntryCommand(std::string_view entry, const AnsiString& path) {
    std::optional<std::string> exec = entryValue(entry, "Exec");
    if (!exec) return std::nullopt;
    std::vector<std::string> words = splitExec(*exec);
    std::vector<AnsiString> args;
    bool pathGiven = false;
    for (const std::string& word : words) {
        // The path goes in once: a second file code is dropped, and the flag also stops the path
        // being appended at the end.
        if (word.size() == 2 && word[0] == '%' && isFileCode(word[1])) {
            if (!pathGiven) args.push_back(path);
            pathGiven = true;
            continue;
        }
        std::string out;
        bool hadCode = false;
        for (size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '%' || i + 1 == word.size()) {
                out += word[i];
                continue;
            }
            char code = word[++i];
            // "%%" becomes a plain percent sign and its second half is not read again, so "%%f"
            // yields the text %f and no path.
            if (code == '%') {
                out += '%';
            } else if (isFileCode(code)) {
                return std::nullopt;
            } else {
                hadCode = true; // %i, %c, %k and the deprecated codes: dropped
            }
        }
        // A word made only of dropped codes, such as "%i", disappears, while "--name=%c" stays as
        // "--name=". An argument that was empty from the start has no code and is kept.
        if (!(hadCode && out.empty())) args.push_back(std::move(out));
    }
    if (args.empty()) return std::nullopt;
    if (!pathGiven) args.push_back(path);
    TCommand command;
    command.Program = args.front();
    command.Args.assign(args.begin() + 1, args.end());
    // Any value but exactly "true", or no such key, means no terminal.
    command.Terminal = entryValue(entry, "Terminal").value_or("") == "true";
    return command;
}

std::optional<TCommand> CommandAtLine(const TCommand& command, const AnsiString& path,
                                      int64_t line) {
    // In a terminal the editor is the program after -e, and its arguments follow it.
    const bool terminal = command.Args.size() > 1 && command.Args[0] == "-e";
    const TLineStyle style = lineStyle(terminal ? command.Args[1] : command.Program);
    if (style == TLineStyle::None || line < 1) return std::nullopt;
    if (style == TLineStyle::Goto && path.find(':') != AnsiString::npos) return std::nullopt;
    // Skips "-e" and the editor's name, which cannot be the path argument.
    const size_t first = terminal ? 2 : 0;
    size_t at = command.Args.size();
    while (at > first && command.Args[at - 1] != path)
        --at;
    if (at == first) return std::nullopt;
    TCommand out = command;
    const auto pos = out.Args.begin() + static_cast<std::ptrdiff_t>(at - 1);
    const std::string number = std::to_string(line);
    switch (style) {
    case TLineStyle::Plus:
        out.Args.insert(pos, "+" + number);
        break;
    case TLineStyle::LineOption:
        out.Args.insert(pos, {"--line", number});
        break;
    case TLineStyle::Goto:
        *pos = path + ":" + number;
        // The path is rewritten before this insert because inserting may move the elements and
        // leave `pos` invalid.
        out.Args.insert(pos, "--goto");
        break;
    case TLineStyle::None:
        break;
    }
    return out;
}

TCommand InTerminal(const TCommand& command, const AnsiString& terminal) {
    const std::string_view name = programName(terminal);
    std::string_view option = "-e";
    if (name == "gnome-terminal") option = "--";
    if (name == "xfce4-terminal" || name == "mate-terminal" || name == "terminator") option = "-x";
    // An empty option means that the program follows the terminal's name directly.
    if (name == "kitty" || name == "foot") option = {};
    // The terminal flag is false in the result: the command now brings its own terminal and must
    // not be wrapped a second time.
    TCommand out{terminal, {}, false};
    if (!option.empty()) out.Args.emplace_back(option);
    out.Args.push_back(command.Program);
    // The arguments are passed on one by one and never joined into a string, so blanks in a path
    // need no quoting here.
    out.Args.insert(out.Args.end(), command.Args.begin(), command.Args.end());
    return out;
}

} // namespace Os
