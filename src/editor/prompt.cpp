/*
 * Lets the user edit one line of CP932 text and turns the result into an answer. promptLine
 * redraws the row, reads a key and passes it to LineEdit::apply until the outcome is accepted or
 * cancelled; acceptedAnswer then shapes the text for the caller. The text and cursor live in the
 * LineEdit, and the boundary helpers keep the cursor from landing inside a two-byte character.
 */
#include "editor/prompt.h"

#include "console/charset.h"
#include "console/console.h"
#include "console/output.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "problem/reader.h"

namespace tavon {

namespace {

// A trail byte can have the same value as a one-byte character, so the byte before the cursor is
// classed in the context of the whole text. With a two-byte character at offsets 3 and 4, offset 5
// steps back to 3.
size_t previousBoundary(const std::string& text, size_t at) {
    if (at == 0) return 0;
    return (at >= 2 && charClassAt(text.c_str(), at - 1) == 2) ? at - 2 : at - 1;
}

size_t nextBoundary(const std::string& text, size_t at) {
    if (at >= text.size()) return text.size();
    return isLeadByte(static_cast<uint8_t>(text[at])) && at + 1 < text.size() ? at + 2 : at + 1;
}

// An insertion that does not fit is dropped whole, never split: at 1,022 bytes a two-byte
// character changes nothing, while a one-byte one still goes in.
void insertBytes(LineEdit& edit, const std::string& bytes) {
    if (edit.text.size() + bytes.size() > kAnswerLimit) return;
    edit.text.insert(edit.cursor, bytes);
    edit.cursor += bytes.size();
}

}  // namespace

LineEdit::Outcome LineEdit::apply(int key) {
    switch (key) {
    case kEditorEnter:
    case 10: return kAccepted;
    case kEditorEscape:
    case ctrlKey('Q'):
    case ctrlKey('C'): return kCancelled;
    case ctrlKey('A'):
    case kEditorHome: cursor = 0; return kEditing;
    case ctrlKey('B'):
    case kEditorLeft: cursor = previousBoundary(text, cursor); return kEditing;
    case ctrlKey('F'):
    case kEditorRight: cursor = nextBoundary(text, cursor); return kEditing;
    case ctrlKey('E'):
    case kEditorEnd: cursor = text.size(); return kEditing;
    case ctrlKey('D'):
    case kEditorDelete:
        // The cursor stays where it is and the following text moves up to it; at the end of the
        // text nothing happens.
        if (cursor < text.size()) text.erase(cursor, nextBoundary(text, cursor) - cursor);
        return kEditing;
    case kEditorBackspace:
    case kEditorRubout:
        if (cursor > 0) {
            size_t from = previousBoundary(text, cursor);
            text.erase(from, cursor - from);
            cursor = from;
        }
        return kEditing;
    default: break;
    }
    if (key >= 0x20 && key < 0x7F) {
        insertBytes(*this, std::string(1, static_cast<char>(key)));
        return kEditing;
    }
    // A two-byte character arrives as its code added to the base, lead byte high: code 0x82A0 is
    // stored as 0x82, then 0xA0.
    if (key >= kEditorWideBase && key < 2 * kEditorWideBase) {
        int code = key - kEditorWideBase;
        std::string bytes;
        bytes += static_cast<char>(code >> 8);
        bytes += static_cast<char>(code & 0xFF);
        insertBytes(*this, bytes);
        return kEditing;
    }
    if (key >= 0xA1 && key <= 0xDF) {  // a half-width kana, one byte
        insertBytes(*this, std::string(1, static_cast<char>(key)));
        return kEditing;
    }
    return kRefusedKey;
}

std::string acceptedAnswer(const LineEdit& edit, LineEdit::Outcome outcome) {
    if (outcome != LineEdit::kAccepted) return std::string();
    size_t at = 0;
    while (at < edit.text.size()) {
        size_t n = blankLength(edit.text.c_str() + at);
        if (n == 0) break;
        at += n;
    }
    std::string answer = edit.text.substr(at);
    // Text of nothing but blanks also becomes "\n", so callers can tell an accepted blank line
    // from a cancel.
    return answer.empty() ? std::string("\n") : answer;
}

std::string promptLine(const std::string& prompt, const std::string& proposal) {
    LineEdit edit;
    edit.text = proposal.substr(0, kAnswerLimit);
    edit.cursor = edit.text.size();
    LineEdit::Outcome outcome = LineEdit::kEditing;
    while (outcome != LineEdit::kAccepted && outcome != LineEdit::kCancelled) {
        locate_win32(kHeaderRow, 1);
        clear_line_win32();
        out_write(prompt.data(), prompt.size());
        out_write(edit.text.data(), edit.text.size());
        // Bytes serve as columns, since a two-byte character is two columns wide: a prompt of 17
        // bytes and a cursor at 4 give column 22.
        locate_win32(kHeaderRow, 1 + static_cast<int>(prompt.size() + edit.cursor));
        outcome = edit.apply(readEditorKey());
        if (outcome == LineEdit::kRefusedKey) editorBeep();
    }
    locate_win32(kHeaderRow, 1);
    clear_line_win32();
    locate_win32(editor.row, editor.column);
    return acceptedAnswer(edit, outcome);
}

}  // namespace tavon
