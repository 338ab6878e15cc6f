// The option slots of batch mode: the option lines of a batch file kept for the problems that
// follow them, one line (or a few, for /M, /H and /E) per option, in two sets. The per-problem set
// serves the next problem only; the persistent set, written by "//" lines and filled at the start
// from the settings in force, serves every problem whose own slot is empty.
//
// All texts are CP932. A slot holds the lines exactly as the one-problem file receives them
// ("/L5", "/MHAS\n/MYE=2000000"); the board-object slots are kept as their meaning (replace, add
// to, or remove the objects of one kind) and written as one /E line.
#pragma once

#include <string>

namespace tavon {

// In the order in which the slots are written to the one-problem file.
enum BatchSlot {
    kSlotO,
    kSlotB,
    kSlotL,
    kSlotEF1,  // then EP1, EF2, EP2, ... EF6, EP6
    kSlotECX = kSlotEF1 + 12,
    kSlotE,
    kSlotPyramid,
    kSlotRock,
    kSlotPit,
    kSlotM,
    kSlotH,
    kSlotT,
    kSlotX,
    kSlotCount
};

inline int definitionSlot(int n, bool promoted) { return kSlotEF1 + 2 * (n - 1) + (promoted ? 1 : 0); }

// The byte size of each slot's content.
size_t slotCapacity(int slot);

// A board-object slot: what the problem's /E line for that kind does.
struct ObjectSlot {
    enum Op : char { kNone = 0, kReplace = '=', kAdd = '+', kRemove = '-' };
    Op op = kNone;
    std::string squares;  // "11 22 33"
};

struct BatchSlotSet {
    std::string text[kSlotCount];  // object slots are kept in objects, not here
    ObjectSlot objects[3];         // pyramid, rock, pit
    void clear() { *this = BatchSlotSet(); }
    bool empty(int slot) const;
    // The slot's lines as written, without a final line end; empty when the slot is empty.
    std::string lines(int slot) const;
};

// Stores one option line of the batch file (rest of the line from its first "/") in the set the
// line names: "//" lines in persistent, "/" lines in perProblem. Answers 0, or the option letter
// whose slot would outgrow its size (the line is then not stored).
char storeBatchOptionLine(const std::string& line, BatchSlotSet& perProblem, BatchSlotSet& persistent);

// Fills the persistent slots from the settings in force (the command line).
void fillPersistentSlots(BatchSlotSet& persistent);

// The per-problem slots a problem starts from: each empty one takes the persistent content; an
// object slot that adds to the objects adds to those of the persistent slot.
BatchSlotSet slotsForProblem(const BatchSlotSet& perProblem, const BatchSlotSet& persistent);

// The head of a one-problem file: the title line (when there is a title) and every non-empty
// slot, each line ended. outputLine, when given, stands in place of the /O slot.
std::string oneProblemHead(const BatchSlotSet& slots, const std::string& title,
                           const std::string* outputLine = nullptr);

// The output file an /O slot names ("QZ000.QZO" for a bare /O); empty when the slot is empty.
std::string slotOutputName(const BatchSlotSet& slots);

}  // namespace tavon
