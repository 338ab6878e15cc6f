// Listing the solutions of a finished best-play tree and printing its annotations. A listed
// solution is replayed into the path positions and the final-line moves first, so that the
// solution block (analysis/help_output.h) writes it like any current line.
#include "analysis/solution_listing.h"

#include <cstdio>
#include <cstring>

#include "analysis/driver.h"
#include "analysis/help_output.h"
#include "analysis/stamp_line.h"
#include "search/run_counters.h"
#include "analysis/solution_records.h"
#include "analysis/solution_tree.h"
#include "console/output.h"
#include "base/settings.h"
#include "pieces/catalogue.h"
#include "problem/notation.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "problem/writer.h"
#include "rules/make_move.h"
#include "search/keys.h"
#include "search/pools.h"

namespace tavon {

namespace {

// Turns the record and annotation lists held in solutionRecords into text. list_solutions has the
// tree walked and the records classified, then replays each record that is to be listed into
// setupState, from which the solution block is printed. print_annotations works on the entries
// that classification left behind, so it has to come after it, and it marks each entry as printed
// in place. Annotations refer to records by index and records point at tree nodes, so both the
// records and the tree must still exist when the text is made.
SolutionRecordState& S = solutionRecords;

bool isDropMove(const MoveEntry* move) { return move && move->from == kNoSquare; }
// The first entry of a move carries the number of entries; a count of zero still means one entry,
// so loops over a move run at least once.
int entryCount(const MoveEntry* move) { return move->count > 0 ? move->count : 1; }

const MoveEntry* moveOf(const SolutionRecord& record, int ply) {
    const Node* node = recordNode(record, ply);
    return node ? node->move : nullptr;
}

// Replays a record's line into the path positions and the final-line moves; answers the ply of
// its last move.
int replayRecord(const SolutionRecord& record) {
    int last = 0;
    // Each position is built from the one before it, so positions[0] must already hold the root
    // position. recordNode answers null past the record's own final ply: in a tree 7 plies deep, a
    // record that mates at ply 5 stops at k = 6 and 5 is returned.
    for (int k = 1; k <= analysis.deepest_ply; ++k) {
        const Node* node = recordNode(record, k);
        if (!node) break;
        auto* entries = const_cast<MoveEntry*>(node->move);
        setupState.finalLine[k] = node->move;
        const Position* parent = setupState.positions[k - 1];
        Position* child = setupState.positions[k];
        // The move of ply k was made by the side to move at ply k - 1.
        if (attackerToMoveAt(k - 1))
            replayAttackerMove(parent, entries, child);
        else
            replayDefenderMove(parent, entries, child);
        keys_step(*parent, *child);
        last = k;
    }
    return last;
}

std::string moveTextOf(const Annotation& entry) {
    const SolutionRecord& record = S.records[entry.record];
    // The side to move at entry.ply is the one that did not make this move, so attacker to move
    // there means that the defender moved.
    return annotationMoveText(moveOf(record, entry.ply), moveOf(record, entry.ply - 1), attackerToMoveAt(entry.ply));
}

// Drops of the same number of entries onto the same squares, annotated alike at the same ply.
bool mergeableDrops(const Annotation& a, const Annotation& b) {
    // The printed bit is masked out because print_annotations sets it on the first entry before
    // asking for its text; compared unmasked, that entry would never match its unprinted
    // neighbours.
    if (a.ply != b.ply || (a.kind & ~kAnnotationPrinted) != (b.kind & ~kAnnotationPrinted)) return false;
    const MoveEntry* x = moveOf(S.records[a.record], a.ply);
    const MoveEntry* y = moveOf(S.records[b.record], b.ply);
    if (!isDropMove(x) || !isDropMove(y) || entryCount(x) != entryCount(y)) return false;
    for (int i = 0; i < entryCount(x); ++i)
        if (x[i].to != y[i].to) return false;
    return true;
}

// The move of a variation: a run of interposed drops onto the same squares becomes one text,
// "55[歩香]打"; the merged entries count as printed.
std::string interpositionText(int index) {
    Annotation& entry = S.annotations[index];
    int next = index + 1;
    // Only directly following entries can join, so merging relies on sortAnnotations having
    // ordered the list. An entry without a partner keeps the ordinary move text.
    if (next > S.lastAnnotation || (S.annotations[next].kind & kAnnotationPrinted) ||
        !mergeableDrops(entry, S.annotations[next]))
        return moveTextOf(entry);
    const MoveEntry* move = moveOf(S.records[entry.record], entry.ply);
    char head[16];
    std::snprintf(head, sizeof head, "%d[", squareNumber(move->to));
    std::string text = head;
    text += kindFace(move->kind);
    for (int k = next; k <= S.lastAnnotation; ++k) {
        Annotation& other = S.annotations[k];
        if ((other.kind & kAnnotationPrinted) || !mergeableDrops(entry, other)) break;
        text += kindFace(moveOf(S.records[other.record], other.ply)->kind);
        // Marked here because the caller's loop still has to come past this entry and would
        // otherwise print it a second time.
        other.kind |= kAnnotationPrinted;
    }
    return text + "]打";
}

void printLine(const std::string& text, bool& printed) {
    report_line(text.c_str(), 1, 0, 1);
    printed = true;
}

}  // namespace

std::string annotationMoveText(const MoveEntry* move, const MoveEntry* previous, bool defenderMoved) {
    // A missing move and the null move both give an empty text.
    if (!move || move->kind == kNoKind) return "";
    char number[8];
    auto face = [&](int kind) -> std::string { return kind == kKing ? kingFace(!defenderMoved) : kindFace(kind); };
    std::string text;
    if (move->flags & kEntryCompound) {
        text = "(";
        for (int i = 0; i < entryCount(move); ++i) {
            const MoveEntry& entry = move[i];
            std::snprintf(number, sizeof number, "%d", squareNumber(entry.to));
            text += number;
            text += face(entry.kind);
            if (entry.flags & kEntryPromotes) text += "成";
            if (entry.from == kNoSquare) {
                text += "打";
            } else if (entry.from == entry.to) {
                // An entry that ends on the square it started from is shown as staying, without an
                // origin.
                text += "居";
            } else {
                std::snprintf(number, sizeof number, "<%d", squareNumber(entry.from));
                text += number;
            }
            text += ",";
        }
        // Each entry ended with a comma, and the last one becomes the closing bracket. This relies
        // on entryCount being at least 1; with no entries the opening bracket would be
        // overwritten.
        text.back() = ')';
        return text;
    }
    std::snprintf(number, sizeof number, "%d", squareNumber(move->to));
    text = number;
    // A compound move has several target squares, so the move after it is never written as a
    // recapture. Otherwise a 歩 going from 56 to 55 after a move to 55 reads "55同歩<56".
    bool same = previous && previous->kind != kNoKind && !(previous->flags & kEntryCompound) &&
                previous->to == move->to;
    if (same) text += "同";
    text += face(move->kind);
    if (move->flags & kEntryPromotes) text += "成";
    if (move->from == kNoSquare) {
        text += "打";
    } else {
        std::snprintf(number, sizeof number, "<%d", squareNumber(move->from));
        text += number;
    }
    return text;
}

void print_listed_solution(const Position* position) {
    setupState.blankPosition = *position;
    if (FILE* file = options.outputFile) {
        if (outputFileQuiet()) {
            std::string rule = ruleText();
            std::fwrite(rule.data(), 1, rule.size(), file);
        }
        print_solution(position, file);
        std::fflush(file);
    }
    print_solution(position, stdout);
}

void list_solutions(Node* root, int pass) {
    // collect_records sets the run mode to 6 for its walk, so the caller's mode is kept here and
    // put back on both ways out.
    const uint8_t runMode = options.runMode;
    collect_records(root, pass);
    classify_records(pass);
    // The later pass only adds records and annotations; its new lines reach the output through
    // print_annotations.
    if (pass == 1) {
        options.runMode = runMode;
        return;
    }
    for (int i = 0; i <= S.last; ++i) {
        const SolutionRecord& record = S.records[i];
        // marks also carries the leftover marks of the ranking, so only the annotation bits are
        // tested here.
        if ((record.status & kRecordEarlierPass) || (record.marks & kAnnotateKinds)) continue;
        ++runCounters.solution_count;
        int last = replayRecord(record);
        if (!outputFileQuiet()) {
            // bmSwitch suppresses the stamp on the console only; the output file still gets its
            // own.
            if (!options.bmSwitch) {
                stamp_line(stdout, 0);
                out_puts("\n\n");
            }
            if (options.outputFile) {
                stamp_line(options.outputFile, 0);
                std::fputs("\n\n", options.outputFile);
            }
        }
        // The block ends at the record's own last move (a listed line may be shorter than the
        // deepest line of the tree).
        print_listed_solution(setupState.positions[last]);
    }
    options.runMode = runMode;
}

void print_annotations() {
    bool printed = false;
    char head[64];
    // Pass 1: non-unique moves, cooks and variations.
    for (int k = 0; k <= S.lastAnnotation; ++k) {
        Annotation& entry = S.annotations[k];
        // The printed bit stays in the list between calls, so a call after the later pass prints
        // just the entries which that pass added.
        if (entry.kind & kAnnotationPrinted) continue;
        const uint16_t kind = entry.kind;
        // This is a comparison by value, not a bit test: it needs kAnnotateRejoins to be the
        // lowest of the four non-unique kinds and the cook and variation kinds to lie below it.
        // The copy in kind was taken before the printed bit was set, so the equality tests below
        // still match.
        if (kind >= kAnnotateRejoins) {
            entry.kind |= kAnnotationPrinted;
            std::snprintf(head, sizeof head, "非限定：%d手目〔", entry.ply);
            std::string text = head + moveTextOf(entry);
            // A nonzero until is the last ply of a stretch that differs. Lines that part at ply 3
            // and meet again at ply 6 have until = 5 and read "3手目〔…〕から5手目まで".
            if (entry.until != 0) {
                std::snprintf(head, sizeof head, "〕から%d手目まで\n", entry.until);
                text += head;
            } else {
                text += "〕";
                if (kind == kAnnotateCaptureOrder) text += "獲順";
                if (kind == kAnnotateInterposed) text += "合駒";
                if (kind == kAnnotatePromotion) text += "成生";
                text += "\n";
            }
            printLine(text, printed);
        } else if (kind & kAnnotateCook) {
            entry.kind |= kAnnotationPrinted;
            std::snprintf(head, sizeof head, "余詰：%d手目〔", entry.ply);
            std::string text = head + moveTextOf(entry) + "〕以下";
            const Node* node = recordNode(S.records[entry.record], entry.ply);
            // length counts the plies from the node to the mate, so a cook at ply 5 with length 10
            // ends at 15. With a startCount of 13 that adds " 15手"; an end within startCount, or
            // an unknown length, adds nothing.
            int end = node ? node->ply + node->length : 0;
            if (node && node->length != kLengthUnknown && end > problem.startCount) {
                std::snprintf(head, sizeof head, " %d手", end);
                text += head;
            }
            printLine(text + "\n", printed);
            ++runCounters.cook_count;
        } else if (kind & kAnnotateVariation) {
            entry.kind |= kAnnotationPrinted;
            std::snprintf(head, sizeof head, "変化：%d手目〔", entry.ply);
            printLine(head + interpositionText(k) + "〕以下\n", printed);
        }
    }
    // Pass 2: the last two moves differ.
    for (int k = 0; k <= S.lastAnnotation; ++k) {
        Annotation& entry = S.annotations[k];
        if ((entry.kind & kAnnotationPrinted) || !(entry.kind & kAnnotateLastTwo)) continue;
        entry.kind |= kAnnotationPrinted;
        printLine("最終手前変化〔" + interpositionText(k) + "〕\n", printed);
    }
    // Pass 3: the last move differs.
    for (int k = 0; k <= S.lastAnnotation; ++k) {
        Annotation& entry = S.annotations[k];
        if ((entry.kind & kAnnotationPrinted) || !(entry.kind & kAnnotateLastMove)) continue;
        entry.kind |= kAnnotationPrinted;
        // Last-move differences are not merged, so each drop gets a line of its own.
        printLine("最終手余詰〔" + moveTextOf(entry) + "〕\n", printed);
    }
    // The closing blank line appears only if this call printed something.
    if (printed) report_line("\n", 0, 0, 1);
}

}  // namespace tavon
