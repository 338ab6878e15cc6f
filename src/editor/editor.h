// The problem editor: a full-screen board on which a problem is composed with single keys, with
// one-line dialogs, problem files, a child solve run and the help viewer. Started when the solver
// has neither an input file nor a save file to resume.
#pragma once

#include <string>

namespace tavon {

// The editor; ends the process itself (code 0, or 7 when a problem's fairy definitions do not fit
// in its history; 1 at once when standard input is not a terminal).
[[noreturn]] void runEditor();

// One key of the editor (editor/editor_state.h gives the forms). Ctrl+Z ends the editor at once,
// whichever command is reading.
int readEditorKey();
// Waits for any key.
void editorWaitKey();
// Two beeps.
void editorBeep2();
// One beep.
void editorBeep();

// Ends the editor: the cursor to the top left, the screen erased, code 0.
[[noreturn]] void leaveEditor();

// The commands that Parts of the editor share.
void redrawHeader();
void requestRedraw();

// The seven built-in legend lines, replaced by the [基本情報] lines of the help file text.
void loadLegendLines(const std::string& helpFileBytes, bool fileFound);

}  // namespace tavon
