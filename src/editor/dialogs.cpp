/*
 * Runs the editor's dialogs for rules, title, options, fairy pieces and board shifts: each prompts
 * for a line, reads it and changes the shared problem or options, or shows a message and waits for
 * a key. An empty answer changes nothing; a lone line end clears the rules in ruleDialog and
 * counts as no answer elsewhere. After a fairy change the piece keys are rebuilt and boardChanged
 * brings the derived data up to date. The small readers only parse, so the dialogs decide what is
 * changed.
 */
#include "editor/dialogs.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "console/charset.h"
#include "console/console.h"
#include "console/files.h"
#include "console/output.h"
#include "editor/board_edit.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "editor/prompt.h"
#include "editor/screen.h"
#include "frame/options.h"
#include "pieces/catalogue.h"
#include "pieces/definition.h"
#include "problem/given_moves.h"
#include "problem/problem.h"
#include "problem/reader.h"
#include "problem/setup.h"
#include "problem/stipulation.h"
#include "problem/writer.h"

namespace tavon {

namespace {

constexpr const char* kPrompt = ">> ";

bool inUse(int kind) { return hasAttr(kindRecord(kind), kAttrInUse); }

// A message of a dialog on the dialog line, after two beeps when asked; waits for a key.
void dialogMessage(const std::string& text, bool beep) {
    if (beep) editorBeep2();
    locate_win32(kHeaderRow, 1);
    clear_line_win32();
    out_write(text.data(), text.size());
    editorWaitKey();
    locate_win32(kHeaderRow, 1);
    clear_line_win32();
    // The message was placed with locate_win32, which leaves the editor's own row and column
    // alone, so the cursor can go back to them here.
    locate_win32(editor.row, editor.column);
}

// A refusal of the rule token or an option already went to the error stream; the key lets the
// user read it.
void waitAfterError() { editorWaitKey(); }

bool contains(const std::string& text, const char* needle) { return text.find(needle) != std::string::npos; }

// The pieces of slot kind (and of its promoted form when asked) off the board and out of the hands.
void removeSlotPieces(int slot, bool baseToo) {
    // The promoted form goes in either case; the base kind, with its hands and template count,
    // only with baseToo. The pieces are dropped, not returned to a hand.
    Position& p = problem.position;
    int base = slotKind(slot), promoted = promotedSlotKind(slot);
    for (int square = 0; square < kSquareCount; ++square) {
        uint8_t code = p.board[square];
        if (!(code & kOwnerMask)) continue;
        int kind = pieceKind(code);
        if (kind == promoted || (baseToo && kind == base)) p.board[square] = 0;
    }
    if (baseToo) {
        p.attackerHand[base] = 0;
        p.defenderHand[base] = 0;
        emptyTemplate.defenderHand[base] = 0;
    }
}

// The text of the options in force, one option line each.
std::vector<std::string> optionLinesInForce() {
    std::vector<std::string> lines;
    char* buffer = nullptr;
    size_t size = 0;
    // The stream allocates the buffer. Its address and size are settled by fclose, so the text is
    // copied after that, and the buffer is then freed here.
    FILE* stream = open_memstream(&buffer, &size);
    if (!stream) return lines;
    if (!options.outputName.empty() && options.outputName != "-")
        std::fprintf(stream, "/O%s\n", options.outputName.c_str());
    writeOptionLines(stream);
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line end is still taken.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// After "=" of PRMD/PYRAMID, ROCK or PIT: the objects of that kind taken off the board and the
// object board copied onto it, unless an object now stands where another piece is.
void placeObjects(const std::string& raw, int kind, std::initializer_list<const char*> keywords, const char* clash) {
    // The caller tries all three object kinds on the same line; a line that does not name this one
    // ends here.
    bool named = false;
    for (const char* keyword : keywords) named = named || contains(raw, keyword);
    if (!named) return;
    Position& p = problem.position;
    for (int square = 0; square < kSquareCount; ++square) {
        // The whole board is checked before a square is changed, so a clash leaves the position as
        // it was. An object of the same kind already standing there is no clash.
        if (problem.objectBoard[square] == kind && p.board[square] != 0 && p.board[square] != kind) {
            dialogMessage(clash, true);
            return;
        }
    }
    // Removing the kind first makes objects that the option took away disappear from the board as
    // well.
    for (int square = 0; square < kSquareCount; ++square)
        if (p.board[square] == kind) p.board[square] = 0;
    for (int square = 0; square < kSquareCount; ++square)
        if (problem.objectBoard[square]) p.board[square] = problem.objectBoard[square];
}

// The first letter is the E that chose this branch, hence the + 1 on both texts. They run in
// parallel: upper is for matching, typed keeps the case.
void optionE(const std::string& upper, const std::string& typed) {
    // Tested first, because a fairy definition has to go through fairyDialog, which also clears
    // the slot's old pieces and rebuilds the keys.
    if (namesFairyDefinition(upper)) {
        dialogMessage("*** フェアリー駒指定は @ 押下で行ってください...", true);
        return;
    }
    if (contains(upper, "MOVES=") || contains(upper, "MOVES+=")) {
        if (parseGivenMoveLine(upper) != 0) waitAfterError();
        return;
    }
    if (setE(upper.c_str() + 1, typed.c_str() + 1, false) != 0) waitAfterError();
    placeObjects(upper, kPyramid, {"PRMD=", "PRMD+=", "PRMD-", "PYRAMID=", "PYRAMID+=", "PYRAMID-"},
                 "*** 塔（◆）の指定が他と重複しています...");
    placeObjects(upper, kRock, {"ROCK=", "ROCK+=", "ROCK-"}, "*** 岩（●）の指定が他と重複しています...");
    placeObjects(upper, kPit, {"PIT=", "PIT+=", "PIT-"}, "*** 穽（○）の指定が他と重複しています...");
}

void optionO(const std::string& typed) {
    std::string name = typed.substr(1);
    if (name == "-") {
        options.outputName.clear();
        return;
    }
    // Append mode tests that the file can be written without cutting what it holds; a file that
    // does not exist is created. The name is stored only after this succeeds.
    FILE* file = openFile(name.c_str(), "ab");
    if (!file) {
        dialogMessage("*** 出力ファイル " + name + " オープンエラー...", true);
        return;
    }
    std::fclose(file);
    options.outputName = name;
}

// Answers 0 when all six are taken; for a promoted form only the promoted kinds are tested.
int firstFreeSlot(bool promoted) {
    for (int slot = 1; slot <= 6; ++slot)
        if (!inUse(promoted ? promotedSlotKind(slot) : slotKind(slot))) return slot;
    return 0;
}

}  // namespace

// Looks anywhere in the text for a letter, a slot and an operator in a row: "EF3=..." matches
// through "F3=", and "P*-" matches too.
bool namesFairyDefinition(const std::string& upper) {
    for (char letter : {'F', 'P'})
        for (char slot : {'P', '1', '2', '3', '4', '5', '6', '*'})
            for (char op : {'=', '-'}) {
                const char key[4] = {letter, slot, op, 0};
                if (contains(upper, key)) return true;
            }
    return false;
}

void ruleDialog() {
    drawPanel({"【ルール・条件・手数設定】", "H#(=) HS#(=) H@ # S#", "SH#(=) SS#(=) SHS#(=) SER-#(=)",
               "<n> | <n1>-<n2>（順次）", "!F !SF !AF !NP !ANP !NC !ANC !HNC !JD !NPL", "!MGY !US !NMO !MNO !2P !["});
    std::string answer = promptLine(kPrompt, ruleShortText(problem));
    if (answer.empty()) return;
    // The old rule is wiped before the answer is read, so the new text replaces it instead of
    // adding to it. With a lone line end the wiped state is the result.
    problem.positionSquares[0] = problem.positionSquares[1] = kNoSquare;
    problem.stipulation = 0;
    problem.conditions = 0;
    problem.moveCount = 0;
    problem.seqFrom = problem.seqTo = 0;
    if (answer != "\n") {
        // readRuleToken gets a writable buffer, so it works on this copy and not on the answer.
        std::string token = upperCase(answer);
        const char* error = nullptr;
        if (readRuleToken(token.data(), problem, &error) == kRuleError) {
            locate_win32(kHeaderRow, 1);
            clear_line_win32();
            reportProblemError(error);
            waitAfterError();
        }
    }
    // For a series of move counts the first one becomes the current count: a range from 3 to 7
    // starts with 3.
    if (problem.seqFrom != 0) problem.moveCount = problem.seqFrom;
}

void titleDialog() {
    std::string answer = promptLine(kPrompt, problem.title);
    if (answer.empty() || answer == "\n") return;
    // Leaves one byte for the terminator, which memcpy does not bring along.
    size_t cut = std::min(answer.size(), sizeof problem.title - 1);
    // If the first byte left out is of class 2, the byte before it goes too, so that a character
    // across the limit is not cut in half.
    if (cut < answer.size() && charClassAt(answer.c_str(), cut) == 2) --cut;
    std::memcpy(problem.title, answer.data(), cut);
    problem.title[cut] = '\0';
}

void optionDialog() {
    std::vector<std::string> panel = {"【設定済オプション】"};
    for (const std::string& line : optionLinesInForce()) panel.push_back(line);
    // The heading takes one of the 12 rows, so at most 11 option lines are shown.
    if (panel.size() > 12) panel.resize(12);
    drawPanel(panel);
    std::string typed = promptLine(kPrompt, "/");
    // A bare "/" is the unchanged proposal and means no option. The size test also makes sure a
    // letter is left once the slash is removed.
    if (typed.size() <= 1 || typed == "\n") return;
    if (typed[0] == '/') typed.erase(0, 1);
    // Quoted parts keep their case even in the upper-cased copy.
    std::string upper = typed;
    upperCaseOutsideQuotes(upper);
    switch (upper[0]) {
    case 'B':
        if (upper.compare(0, 2, "B2") == 0) options.noEcho = true;
        if (upper.compare(0, 2, "BM") == 0) options.bmSwitch = true;
        break;
    case 'E': optionE(upper, typed); break;
    case 'H': setH(upper.c_str() + 1, false); break;
    case 'L': setL(upper.c_str() + 1, false); break;
    case 'M': setM(upper.c_str() + 1); break;
    case 'T':
        if (setT(upper.c_str() + 1) != 0) waitAfterError();
        break;
    case 'X':
        if (setX(upper.c_str() + 1, false) != 0) waitAfterError();
        break;
    case 'O': optionO(typed); break;
    default: editorBeep2(); break;
    }
}

// Accepts the full form with "/E" in front. A path that sets no form returns the one the answer
// started with.
FairyAnswer readFairyAnswer(const std::string& upper) {
    FairyAnswer answer;
    static const char* const kBare[] = {"/EF1=", "/EF2=", "/EF3=", "/EF4=", "/EF5=", "/EF6=", "/EF*=",
                                        "/EP1=", "/EP2=", "/EP3=", "/EP4=", "/EP5=", "/EP6=", "/EP*="};
    // The proposal sent back with nothing after the "=" is no definition and must not clear the
    // slot.
    for (const char* bare : kBare)
        if (upper == bare) {
            answer.form = FairyAnswer::kNothing;
            return answer;
        }
    if (upper.compare(0, 4, "/ECX") == 0) {
        answer.form = FairyAnswer::kOtherOption;
        answer.option = upper.substr(2);
        return answer;
    }
    if (upper.size() < 5 || upper.compare(0, 2, "/E") != 0 || (upper[2] != 'F' && upper[2] != 'P')) return answer;
    if (upper[4] != '=' && upper[4] != '-') return answer;
    answer.promoted = upper[2] == 'P';
    char slot = upper[3];
    if (slot >= '1' && slot <= '6')
        answer.slot = slot - '0';
    else if (slot == 'P')
        answer.slot = 1;
    else if (slot == '*')
        answer.slot = firstFreeSlot(answer.promoted);
    else
        return answer;
    if (answer.slot == 0) return answer;
    answer.form = upper[4] == '=' ? FairyAnswer::kDefine : FairyAnswer::kClear;
    answer.option = upper.substr(2);
    // The slot sign becomes the digit found: "/EF*=X" with slot 3 free gives the option "F3=X".
    answer.option[1] = static_cast<char>('0' + answer.slot);
    return answer;
}

void fairyDialog(int count) {
    drawPanel({"【フェアリー駒設定】", "/EF{P1-9}=<駒情報> or /EP{1-9}=<成駒情報> or",
               "駒情報: <駒>[/<字>][:<面>][`<名>`][@[@]<属>]", "        {<動情報>[|<動情報>]...}[#<数>]",
               "    駒: 駒を特定する文字列。通常英数字", " 字/面: 入/出力用の駒文字。字:英数、面:全角",
               "    名: 出力用の駒の名称", "  属性: H(持駒) P(成) R(王) N(中立) U(不滅)",
               "動情報: <横><縦>[<種>[<距離>]] =<駒>(登録駒)", "動情報: *<v1><v2>[<種>[<距離>]]", "    種: L R[n]"});
    char proposal[16];
    if (count >= 1 && count <= 7)
        std::snprintf(proposal, sizeof proposal, "/EF%d=", count);
    else
        std::snprintf(proposal, sizeof proposal, "/EF*=");
    std::string typed = promptLine(kPrompt, proposal);
    if (typed.empty() || typed == "\n") return;
    std::string upper = upperCase(typed);
    FairyAnswer answer = readFairyAnswer(upper);
    // The name in backquotes keeps its case: the typed text goes with the upper-cased one.
    std::string typedOption = answer.option;
    // Positions in both texts match only when the lengths do; then the typed text is used, with
    // the slot digit copied over a "*" or "P". Otherwise the upper-cased option serves for both.
    if (typed.size() == upper.size() && answer.option.size() + 2 == typed.size()) {
        typedOption = typed.substr(2);
        if (typedOption.size() >= 2) typedOption[1] = answer.option[1];
    }
    switch (answer.form) {
    case FairyAnswer::kNothing: return;
    case FairyAnswer::kRefused: dialogMessage("*** フェアリー駒関連オプション以外エラー...", true); return;
    case FairyAnswer::kOtherOption:
        if (setE(answer.option.c_str(), typedOption.c_str(), false) != 0) waitAfterError();
        return;
    case FairyAnswer::kClear:
        // Clearing the promoted form leaves the base kind and its pieces in place; clearing the
        // base takes both.
        if (answer.promoted) {
            removeSlotPieces(answer.slot, false);
            clearPromotedFairySlot(answer.slot);
        } else {
            removeSlotPieces(answer.slot, true);
            clearFairySlot(answer.slot);
        }
        break;
    case FairyAnswer::kDefine: {
        // The old definition and its pieces go before the new text is read, so a refusal by setE
        // does not bring them back.
        if (answer.promoted) {
            removeSlotPieces(answer.slot, false);
            clearPromotedFairySlot(answer.slot);
        } else {
            removeSlotPieces(answer.slot, true);
            clearFairySlot(answer.slot);
        }
        if (setE(answer.option.c_str(), typedOption.c_str(), false) != 0) waitAfterError();
        completeFairyDefinitions();
        int kind = slotKind(answer.slot);
        computePieceTallies();
        // The defender receives the kind's whole standard count; a count of 0 leaves the hand
        // alone.
        if (inUse(kind) && standardCount(kind) != 0)
            problem.position.defenderHand[kind] = static_cast<int8_t>(standardCount(kind));
        break;
    }
    }
    // Reached only after a clear or a definition, since the other answers have returned. The keys
    // depend on which kinds are now in use.
    rebuildPieceKeys();
    boardChanged();
}

// "$U3" gives drop-off, up, 3 steps. Without a digit the count keeps its starting value, and text
// after the digit is ignored: "R25" moves 2.
ShiftAnswer readShiftAnswer(const std::string& upper) {
    ShiftAnswer shift;
    size_t at = 0;
    if (at < upper.size() && upper[at] == '$') {
        shift.dropOff = true;
        ++at;
    }
    if (at >= upper.size() || !std::strchr("UDRL", upper[at])) return shift;
    shift.direction = upper[at++];
    if (at < upper.size() && upper[at] >= '1' && upper[at] <= '9') shift.count = upper[at] - '0';
    shift.valid = true;
    return shift;
}

// False means that nothing was changed.
bool shiftBoard(const ShiftAnswer& shift) {
    // One step: the file and rank offsets of the move.
    int df = 0, dr = 0;
    switch (shift.direction) {
    case 'U': dr = -1; break;
    case 'D': dr = 1; break;
    // File numbers grow to the left, so right lowers the file.
    case 'R': df = -1; break;
    case 'L': df = 1; break;
    default: return false;
    }
    Position& p = problem.position;
    auto falls = [&](int file, int rank) {  // 0-based; does a piece here leave the board?
        int f = file + df * shift.count, r = rank + dr * shift.count;
        return f < 0 || f > 8 || r < 0 || r > 8;
    };
    // The full distance is tested before the first step, so a refusal finds the board untouched.
    // On 0-based file 7, two steps to the left give 9, which is off the board.
    if (!shift.dropOff) {
        for (int square = 0; square < kSquareCount; ++square)
            if (p.board[square] != 0 && falls(squareColumn(square), tavon::squareRow(square))) return false;
    }
    for (int step = 0; step < shift.count; ++step) {
        // Each step fills fresh boards, so that a piece is not overwritten by its neighbour before
        // it has moved itself.
        uint8_t board[kSquareCount] = {};
        uint8_t objects[kSquareCount] = {};
        for (int square = 0; square < kSquareCount; ++square) {
            uint8_t code = p.board[square];
            if (code == 0) continue;
            int f = squareColumn(square) + df, r = tavon::squareRow(square) + dr;
            if (f < 0 || f > 8 || r < 0 || r > 8) {
                // A piece that falls off goes to the defender's hand as its base kind, whoever
                // owned it.
                if ((code & kOwnerMask) && hasAttr(kindRecord(baseKind(code)), kAttrInUse | kAttrHoldable))
                    ++p.defenderHand[baseKind(code)];
                int object = objectIndex(pieceKind(code));
                // A fallen object is missing from the new object board, so its count must drop
                // with it.
                if (object >= 0 && !(code & kOwnerMask) && problem.objectBoard[square]) --problem.objectCounts[object];
                continue;
            }
            board[squareAt(f, r)] = code;
            if (problem.objectBoard[square]) objects[squareAt(f, r)] = problem.objectBoard[square];
        }
        std::memcpy(p.board, board, sizeof board);
        // Both boards move together, or a later resetPosition would put the objects back on their
        // old squares.
        std::memcpy(problem.objectBoard, objects, sizeof objects);
    }
    boardChanged();
    return true;
}

void shiftDialog() {
    std::string answer = promptLine(">> $", "");
    if (answer.empty() || answer == "\n") return;
    ShiftAnswer shift = readShiftAnswer(upperCase(answer));
    if (!shift.valid) {
        dialogMessage("*** シフトの方向には{U|D|R|L}のいずれかを指定してください...", true);
        return;
    }
    // The direction has been checked by now, so a refusal here means that a piece would fall off
    // without the "$".
    if (!shiftBoard(shift)) dialogMessage("*** 盤からこぼれる駒があります...", true);
}

}  // namespace tavon
