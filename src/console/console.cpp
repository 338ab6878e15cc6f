#include "console/console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "console/keys.h"
#include "console/output.h"

namespace tavon {

ConsoleState console;

namespace {

struct TerminalMode {
    termios kept{};
    bool failing = false;  // the fatal path is running; do not report again
    bool hungUp = false;   // the terminal has gone: the screen operations do nothing from now on
};
TerminalMode terminalMode;

// A terminal that has hung up (its window closed, its line dropped) answers every call with EIO.
// That is the loss of the terminal, no fault of a screen operation: from then on the screen
// operations act as off a terminal, and the run is stopped as by the hang-up signal (in a search
// at its next checkpoint: the report, the save, code 9). The system sends that signal to the
// session's leader only, so a run started from a shell that outlives the hang-up (one that
// ignores the signal) would get none and search on for nobody: the first EIO raises it. True
// when the failed call (errno) says so.
bool terminalHungUp() {
    if (errno != EIO) return false;
    if (!terminalMode.hungUp) {
        terminalMode.hungUp = true;
        std::raise(SIGHUP);
    }
    return true;
}

void restoreQuietly() {
    if (console.modeKept && console.raw) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminalMode.kept);
        console.raw = false;
    }
}

// A failing terminal call on a real terminal: the operation's message with errno, code 6.
[[noreturn]] void consoleFailure(const char* message) {
    int code = errno;
    if (!terminalMode.failing) {
        terminalMode.failing = true;
        restoreQuietly();
        err_printf(message, code);
    }
    std::exit(6);
}

// Writes a control sequence straight to the terminal (it bypasses the charset conversion).
void writeSequence(const char* sequence, const char* failureMessage) {
    if (terminalMode.hungUp) return;
    size_t length = std::strlen(sequence);
    while (length > 0) {
        ssize_t n = ::write(STDOUT_FILENO, sequence, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (terminalHungUp()) return;
            consoleFailure(failureMessage);
        }
        sequence += n;
        length -= static_cast<size_t>(n);
    }
}

// Off a terminal: a line end unless the output already stands at the start of a line.
void lineEndIfNeeded() {
    if (!out_atLineStart()) out_write("\n", 1);
}

void atExitRestore() { restoreQuietly(); }

}  // namespace

void ConsoleState::reset() {
    inputTerminal = outputTerminal = modeKept = raw = false;
    terminalMode.failing = false;
    terminalMode.hungUp = false;
}

void init_console_win32() {
    console.inputTerminal = isatty(STDIN_FILENO) == 1;
    console.outputTerminal = isatty(STDOUT_FILENO) == 1;
    if (!console.inputTerminal) return;
    if (tcgetattr(STDIN_FILENO, &terminalMode.kept) != 0)
        consoleFailure("init_console_win32(): GetConsoleMode() error - %d\n");
    if (!console.modeKept) {
        // A terminal left in raw mode would be unusable after the program; whatever way the
        // process ends, the kept mode goes back.
        std::atexit(atExitRestore);
    }
    console.modeKept = true;
    set_console_win32();
}

void set_console_win32() {
    if (!console.modeKept) return;
    termios mode = terminalMode.kept;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) {
        if (terminalHungUp()) return;
        consoleFailure("set_console_win32(): SetConsoleMode() error - %d\n");
    }
    console.raw = true;
}

void reset_console_win32() {
    if (!console.modeKept || !console.raw) return;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &terminalMode.kept) != 0 && !terminalHungUp())
        consoleFailure("reset_console_win32(): SetConsoleMode() error - %d\n");
    console.raw = false;
}

void release_console_on_signal() {
    restoreQuietly();
    if (!console.outputTerminal) return;
    static const char kCursorOn[] = "\x1b[?25h";
    ssize_t written = ::write(STDOUT_FILENO, kCursorOn, sizeof kCursorOn - 1);
    (void)written;
}

void clear_line_win32() {
    if (!console.outputTerminal) return lineEndIfNeeded();
    writeSequence("\r\x1b[2K", "clear_line_win32(): FillConsoleOutputCharacter() error - %d\n");
}

void erase_eos_win32() {
    if (!console.outputTerminal) return lineEndIfNeeded();
    writeSequence("\r\x1b[J", "erase_eos_win32(): FillConsoleOutputCharacter() error - %d\n");
}

void erase_csb_win32() {
    if (!console.outputTerminal) return lineEndIfNeeded();
    writeSequence("\r\x1b[J", "erase_csb_win32(): FillConsoleOutputCharacter() error - %d\n");
}

void erase_eof_win32() {
    if (!console.outputTerminal) return;
    writeSequence("\x1b[K", "erase_eof_win32(): FillConsoleOutputCharacter() error - %d\n");
}

void cursor_on_win32() {
    if (!console.outputTerminal) return;
    writeSequence("\x1b[?25h", "cursor_on_win32(): SetConsoleCursorInfo() error - %d\n");
}

void cursor_off_win32() {
    if (!console.outputTerminal) return;
    writeSequence("\x1b[?25l", "cursor_on_win32(): SetConsoleCursorInfo() error - %d\n");
}

void locate_win32(int row, int column) {
    if (!console.outputTerminal) return;
    char sequence[32];
    std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row < 1 ? 1 : row, column < 1 ? 1 : column);
    writeSequence(sequence, "locate_win32(): SetConsoleScreenBufferInfo() error - %d\n");
}

void get_cursor_position_win32(int& row, int& column) {
    row = column = 1;
    // The report comes back on the input; without a raw input terminal there is none to read.
    if (!console.outputTerminal || !console.raw) return;
    static const char* const kMessage = "get_cursor_position_win32(): GetConsoleScreenBufferInfo() error - %d\n";
    writeSequence("\x1b[6n", kMessage);
    if (terminalMode.hungUp) return;
    // The answer is ESC [ row ; column R; keys typed meanwhile are kept for the key reader.
    std::string seen;
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int r = poll(&p, 1, 1000);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = ETIMEDOUT;
            consoleFailure(kMessage);
        }
        char c;
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // a raw terminal reads no end unless it has hung up
            if (terminalHungUp()) return;
            consoleFailure(kMessage);
        }
        seen.push_back(c);
        if (c != 'R') continue;
        size_t start = seen.rfind("\x1b[");
        int r0 = 0, c0 = 0;
        if (start != std::string::npos && std::sscanf(seen.c_str() + start, "\x1b[%d;%dR", &r0, &c0) == 2) {
            row = r0;
            column = c0;
            if (start > 0) keysUnread(seen.data(), static_cast<int>(start));
            return;
        }
    }
}

void console_size(int& rows, int& columns) {
    rows = 24;
    columns = 80;
    if (!console.outputTerminal) return;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return;  // a size is only a layout hint
    if (ws.ws_row > 0) rows = ws.ws_row;
    if (ws.ws_col > 0) columns = ws.ws_col;
}

}  // namespace tavon
