// The console screen layer: raw key input and the screen operations used by the progress line,
// the search monitor and the editor. On a terminal the screen operations are ANSI sequences on
// standard output; when standard output is not a terminal they degrade to plain line ends (the
// operations that clear a whole line or the screen from it) or to nothing, so that logs stay
// readable and nothing fails. A failing terminal call on a real terminal is fatal: the
// operation's message with errno, exit code 6; a terminal that has hung up (EIO) is no failure,
// and from then on the operations do nothing. Positions are 1-based (row, column).
#pragma once

namespace tavon {

struct ConsoleState {
    bool inputTerminal = false;   // standard input is a terminal (raw key mode applies)
    bool outputTerminal = false;  // standard output is a terminal (screen sequences apply)
    bool modeKept = false;        // the terminal mode found at start is kept for the reset
    bool raw = false;             // the raw mode is in force
    void reset();
};
extern ConsoleState console;

// Notes which standard streams are terminals, keeps the input terminal's mode and switches it
// to raw keys (no line input, no echo, no signals from keys, no flow control).
void init_console_win32();
// Sets the raw key mode from the kept mode.
void set_console_win32();
// Puts the kept mode back.
void reset_console_win32();
// What a process ending from a signal handler leaves the terminal with: the kept mode and a
// visible cursor. Only calls a handler may make; a terminal that has gone is not an error here.
void release_console_on_signal();

void clear_line_win32();  // blanks the cursor's line, cursor to its start
void erase_eos_win32();   // blanks from the start of the cursor's line to the end of the window
void erase_csb_win32();   // blanks from the start of the cursor's line to the end of the screen
void erase_eof_win32();   // blanks from the cursor to the end of its line
void cursor_on_win32();
void cursor_off_win32();
void locate_win32(int row, int column);
// The cursor position, (1, 1) when standard output is not a terminal.
void get_cursor_position_win32(int& row, int& column);
// Window size in rows and columns (24 x 80 when unknown).
void console_size(int& rows, int& columns);

}  // namespace tavon
