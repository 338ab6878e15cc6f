// Solution records: the mate lines of the finished tree in the order of a walk in child-list
// order (the generator's order at attacker nodes, the reply order at defender nodes), which also
// decides ties and group numbers.
//
// Grouping puts together the lines whose final positions are the same (board and hand keys) or
// agree on one side's pieces with the same hand; each group is represented by its simplest
// final position (fewest pieces, smallest area, heaviest attacker, lightest defender), and the
// simplest representative without leftover pieces becomes the main line. Every other line is
// then described by where it leaves the main line.
#include "analysis/solution_records.h"

#include <cstdlib>
#include <cstring>

#include "analysis/driver.h"
#include "analysis/solution_tree.h"
#include "console/finish.h"
#include "base/settings.h"
#include "problem/problem.h"
#include "problem/setup.h"
#include "search/pools.h"

namespace tavon {

SolutionRecordState solutionRecords = {nullptr, 0, 0, -1, 0, nullptr, -1, false};

void SolutionRecordState::reset() {
    for (int i = 0; i < allocated; ++i) std::free(records[i].path);
    std::free(records);
    std::free(annotations);
    *this = SolutionRecordState{nullptr, 0, 0, -1, 0, nullptr, -1, false};
}

namespace {

constexpr uint16_t kNodeOnEarlierLine = 0x0001;  // node flag bit 0: on a line of the earlier pass

SolutionRecordState& S = solutionRecords;

int requiredPathSlots() {
    int count = problem.startCount > problem.moveCount ? problem.startCount : problem.moveCount;
    return count + (options.XXD > 0 ? options.XXD : 0) + 3;
}

void makeFresh(SolutionRecord& record) {
    Node** path = record.path;
    Position* final = record.final;
    std::memset(&record, 0, sizeof record);
    record.path = path;
    record.final = final;
    record.firstLeftover = kNoLeftover;
    std::memset(path, 0, sizeof(Node*) * size_t(S.pathSlots));
    std::memcpy(static_cast<void*>(final), &emptyTemplate, sizeof *final);
    final->poolLink = nullptr;
}

// Every path array has room for the longest line the analysis may list.
void ensurePathSlots(int slots) {
    if (slots <= S.pathSlots) return;
    for (int i = 0; i < S.allocated; ++i) {
        void* grown = std::realloc(S.records[i].path, sizeof(Node*) * size_t(slots));
        if (!grown) fatalAllocation("詰手順ノード構造体領域");
        S.records[i].path = static_cast<Node**>(grown);
        std::memset(S.records[i].path + S.pathSlots, 0, sizeof(Node*) * size_t(slots - S.pathSlots));
    }
    S.pathSlots = slots;
}

// The next record, growing the array if needed; null when it cannot grow any more.
SolutionRecord* nextRecord() {
    int index = S.last + 1;
    if (index >= S.capacity) {
        int capacity = S.capacity == 0 ? kRecordsInitial : S.capacity * 2;
        if (capacity > kRecordsMax) return nullptr;
        void* grown = std::realloc(S.records, sizeof(SolutionRecord) * size_t(capacity));
        if (!grown) fatalAllocation("詰手順情報構造体配列領域");
        S.records = static_cast<SolutionRecord*>(grown);
        S.capacity = capacity;
    }
    if (index >= S.allocated) {
        SolutionRecord& record = S.records[index];
        record.path = static_cast<Node**>(std::calloc(size_t(S.pathSlots), sizeof(Node*)));
        if (!record.path) fatalAllocation("詰手順ノード構造体領域");
        record.final = position_alloc();
        S.allocated = index + 1;
        makeFresh(record);
    }
    S.last = index;
    return &S.records[index];
}

bool proven(const Node* node) { return node->proof == 0 && node->disproof == PN_INFINITY; }
bool isMateLeaf(const Node* node) { return proven(node) && !node->first_child && node->length == 0; }

// Pass 1: a line is new when one of its nodes is on no line of the earlier pass.
bool lineIsNew(int leafPly) {
    for (int ply = 1; ply <= leafPly; ++ply) {
        const Node* node = setupState.nodes[ply];
        if (!node) break;
        if (!(node->flags & kNodeOnEarlierLine)) return true;
    }
    return false;
}

void recordLeaf(Node* leaf, int pass) {
    int ply = leaf->ply;
    if (pass == 1 && !lineIsNew(ply)) return;
    ensurePathSlots(ply + 2);
    SolutionRecord* record = nextRecord();
    if (!record) {
        if (!S.overflowReported) {
            S.overflowReported = true;
            report_line("★詰手順の枝分れの多過ぎた分を無視しました...\n\n", 1, 0, 1);
        }
        return;
    }
    for (int k = 0; k <= ply; ++k) record->path[k] = setupState.nodes[k];
    record->path[ply + 1] = nullptr;
    std::memcpy(static_cast<void*>(record->final), setupState.positions[ply], sizeof(Position));
    record->final->poolLink = nullptr;
}

void walk(Node* node, int pass) {
    rebuild_position(node);
    if (isMateLeaf(node)) {
        recordLeaf(node, pass);
        return;
    }
    for (Node* child = node->first_child; child; child = child->next_sibling)
        if (proven(child)) walk(child, pass);
}

// --- Keys of a final position ---

void computeLeftover(SolutionRecord& record) {
    const Position& p = *record.final;
    int count = 0;
    for (int kind = 1; kind < kHandSize; ++kind)
        if (p.attackerHand[kind] > 0) count += p.attackerHand[kind];
    record.leftover = uint16_t(count);
    record.firstLeftover = kNoLeftover;
    for (const uint8_t* k = HandKindOrder; *k != kKindListEnd; ++k) {
        if (p.attackerHand[*k] > 0) {
            record.firstLeftover = *k;
            break;
        }
    }
}

int pieceWeight(uint8_t code) { return (code & kBaseKindMask) * 2 + ((code & kPromotedBit) ? 5 : 0); }

void computeShapeKeys(SolutionRecord& record) {
    const Position& p = *record.final;
    int pieces = 0, attacker = 0, other = 0;
    int minColumn = 9, maxColumn = -1, minRow = 9, maxRow = -1;
    for (int square = 0; square < kSquareCount; ++square) {
        uint8_t code = p.board[square];
        if (code == 0) continue;
        ++pieces;
        if ((code & kOwnerMask) == 0) continue;  // board objects have no owner
        if (code & kOwnerAttacker)
            attacker += pieceWeight(code);
        else
            other += pieceWeight(code);
        int column = squareColumn(square), row = squareRow(square);
        if (column < minColumn) minColumn = column;
        if (column > maxColumn) maxColumn = column;
        if (row < minRow) minRow = row;
        if (row > maxRow) maxRow = row;
    }
    record.pieces = uint16_t(pieces);
    record.attackerWeight = uint16_t(attacker);
    record.otherWeight = uint16_t(other);
    record.area = maxColumn < 0 ? 0 : uint16_t((maxColumn - minColumn + 1) * (maxRow - minRow + 1));
}

bool sameKeys(const Position& a, const Position& b) { return a.board_key == b.board_key && a.hand_key == b.hand_key; }

// One side's pieces (owner bit) stand on the same squares with the same faces.
bool sameSide(const Position& a, const Position& b, uint8_t owner) {
    for (int square = 0; square < kSquareCount; ++square) {
        uint8_t x = (a.board[square] & owner) ? a.board[square] : 0;
        uint8_t y = (b.board[square] & owner) ? b.board[square] : 0;
        if (x != y) return false;
    }
    return true;
}

// Is a better than b: fewer pieces, smaller area, heavier attacker, lighter rest.
bool simpler(const SolutionRecord& a, const SolutionRecord& b) {
    if (a.pieces != b.pieces) return a.pieces < b.pieces;
    if (a.area != b.area) return a.area < b.area;
    if (a.attackerWeight != b.attackerWeight) return a.attackerWeight > b.attackerWeight;
    return a.otherWeight < b.otherWeight;
}

// Swapping two records also exchanges their indices in the annotation list.
void swapRecords(int i, int j) {
    if (i == j) return;
    SolutionRecord t = S.records[i];
    S.records[i] = S.records[j];
    S.records[j] = t;
    for (int k = 0; k <= S.lastAnnotation; ++k) {
        Annotation& entry = S.annotations[k];
        if (entry.record == i)
            entry.record = int16_t(j);
        else if (entry.record == j)
            entry.record = int16_t(i);
    }
}

int firstOfEarlierPass() {
    int a = 0;
    for (int i = 0; i <= S.last; ++i)
        if (S.records[i].status & kRecordEarlierPass) a = i + 1;
    return a;
}

// Step 2 of the grouping: r takes a group and shares it with every record of the same final.
void groupBySameFinal(int r, int& g) {
    SolutionRecord& rec = S.records[r];
    if (rec.group == 0) rec.group = uint16_t(++g);
    for (int s = 0; s <= S.last; ++s) {
        SolutionRecord& other = S.records[s];
        if (other.group == 0 && sameKeys(*other.final, *rec.final)) other.group = rec.group;
    }
}

// Step 3: records whose final agrees with r's on one side's pieces, with equal hand keys.
void groupBySameSide(int r) {
    SolutionRecord& rec = S.records[r];
    for (int s = 0; s <= S.last; ++s) {
        SolutionRecord& other = S.records[s];
        if (other.group != 0) continue;
        if (other.final->hand_key != rec.final->hand_key) continue;
        if (sameSide(*other.final, *rec.final, kOwnerAttacker) || sameSide(*other.final, *rec.final, kOwnerDefender))
            other.group = rec.group;
    }
}

const MoveEntry* moveAt(const SolutionRecord& record, int ply) {
    const Node* node = recordNode(record, ply);
    return node ? node->move : nullptr;
}

bool nodesMeet(const Node* a, const Node* b) {
    return a && b && a->board_key == b->board_key && a->hand_key == b->hand_key;
}

bool movesEqualBetween(const SolutionRecord& j, const SolutionRecord& m, int from, int to) {
    for (int ply = from; ply <= to; ++ply)
        if (compare_moves(j, m, ply) != 0) return false;
    return true;
}

}  // namespace

Node* recordNode(const SolutionRecord& record, int ply) {
    if (ply < 0 || ply > record.final->ply || ply >= S.pathSlots) return nullptr;
    return record.path[ply];
}

int compare_moves(const SolutionRecord& ra, const SolutionRecord& rb, int ply) {
    const Node* a = recordNode(ra, ply);
    const Node* b = recordNode(rb, ply);
    if (!a && !b) return 0;
    if (!a || !b) return -1;
    const MoveEntry* x = a->move;
    const MoveEntry* y = b->move;
    if (!x || !y) return x == y ? 0 : 4;
    int n = x->count > 0 ? x->count : 1;
    int m = y->count > 0 ? y->count : 1;
    if (n != m) return 4;
    // Levels: 0 all but the captured kind; 1 also without promotion; 2 also without the kind;
    // 3 the kind again but without the origin. Byte 5 carries only the searches' own marks.
    bool equal[4] = {true, true, true, true};
    for (int i = 0; i < n; ++i) {
        const MoveEntry& p = x[i];
        const MoveEntry& q = y[i];
        bool to = p.to == q.to, count = p.count == q.count;
        bool scratch = (p.scratch & 0x3F) == (q.scratch & 0x3F);
        bool flags = p.flags == q.flags, flagsLow = (p.flags & 0x7F) == (q.flags & 0x7F);
        bool kind = p.kind == q.kind, from = p.from == q.from;
        if (!(kind && from && to && flags && scratch && count)) equal[0] = false;
        if (!(kind && from && to && flagsLow && scratch && count)) equal[1] = false;
        if (!(from && to && flagsLow && scratch && count)) equal[2] = false;
        if (!(kind && to && flagsLow && scratch && count)) equal[3] = false;
    }
    for (int level = 0; level < 4; ++level)
        if (equal[level]) return level;
    return 4;
}

uint16_t nonUniqueKind(int answer) {
    switch (answer) {
    case 1: return kAnnotatePromotion;
    case 2: return kAnnotateInterposed;
    case 3: return kAnnotateCaptureOrder;
    default: return kAnnotateRejoins;
    }
}

int add_annotation(int record, uint16_t kind, int ply, int until) {
    if (!S.annotations) {
        S.annotations = static_cast<Annotation*>(std::calloc(kAnnotationsMax, sizeof(Annotation)));
        if (!S.annotations) fatalAllocation("詰手順情報構造体配列領域");
    }
    for (int k = 0; k <= S.lastAnnotation; ++k) {
        const Annotation& entry = S.annotations[k];
        if ((entry.kind & ~kAnnotationPrinted) == kind && entry.ply == ply && entry.until == until &&
            compare_moves(S.records[entry.record], S.records[record], ply) == 0)
            return k;
    }
    if (S.lastAnnotation + 1 >= kAnnotationsMax) return -1;
    Annotation& entry = S.annotations[++S.lastAnnotation];
    entry.record = int16_t(record);
    entry.kind = kind;
    entry.ply = uint16_t(ply);
    entry.until = uint16_t(until);
    return S.lastAnnotation;
}

void collect_records(Node* root, int pass) {
    options.runMode = 6;
    if (S.pathSlots == 0) S.pathSlots = requiredPathSlots();
    ensurePathSlots(requiredPathSlots());
    if (pass == 1) {
        for (int i = 0; i <= S.last; ++i) {
            SolutionRecord& record = S.records[i];
            record.status |= kRecordEarlierPass;
            for (int ply = 1; ply <= analysis.deepest_ply; ++ply) {
                Node* node = recordNode(record, ply);
                if (!node) break;
                node->flags |= kNodeOnEarlierLine;
            }
        }
    } else {
        for (int i = 0; i < S.allocated; ++i) makeFresh(S.records[i]);
        S.last = -1;
        S.lastAnnotation = -1;
    }
    walk(root, pass);
}

void rankByLeftover() {
    int a = firstOfEarlierPass();
    bool someWithout = false;
    for (int i = a; i <= S.last; ++i) {
        computeLeftover(S.records[i]);
        if (S.records[i].leftover == 0) someWithout = true;
    }
    if (a > S.last) return;
    if (someWithout) {
        for (int i = a; i <= S.last; ++i) {
            if (S.records[i].leftover == 0) continue;
            S.records[i].marks |= kMarkLeftoverWhileNone;
            for (int j = i + 1; j <= S.last; ++j) {
                if (S.records[j].leftover == 0) {
                    swapRecords(i, j);
                    break;
                }
            }
        }
        return;
    }
    int best = a;
    for (int i = a + 1; i <= S.last; ++i) {
        const SolutionRecord& r = S.records[i];
        const SolutionRecord& b = S.records[best];
        if (r.leftover < b.leftover || (r.leftover == b.leftover && r.firstLeftover < b.firstLeftover)) best = i;
    }
    swapRecords(a, best);
    const SolutionRecord& b = S.records[a];
    for (int i = a; i <= S.last; ++i) {
        SolutionRecord& r = S.records[i];
        if (r.leftover > b.leftover)
            r.marks |= kMarkMoreLeftover;
        else if (r.leftover == b.leftover && r.firstLeftover > b.firstLeftover)
            r.marks |= kMarkLaterFirstLeftover;
    }
}

int groupRecords() {
    // 1. The shape keys of the new records; g is the last group of the earlier pass.
    int g = 0;
    for (int i = 0; i <= S.last; ++i) {
        SolutionRecord& r = S.records[i];
        if (r.status & kRecordEarlierPass) {
            if (r.group > g) g = r.group;
        } else {
            computeShapeKeys(r);
        }
    }
    // 2-3. Records without leftover marks first, then (4.) those with.
    bool anyMarked = false;
    for (int r = 0; r <= S.last; ++r) {
        if ((S.records[r].marks & 0xFF) < 32)
            groupBySameFinal(r, g);
        else
            anyMarked = true;
    }
    for (int r = 0; r <= S.last; ++r)
        if (!(S.records[r].marks & kMarkLeftoverMask)) groupBySameSide(r);
    if (anyMarked) {
        for (int r = 0; r <= S.last; ++r)
            if ((S.records[r].marks & 0xFF) >= 32) groupBySameFinal(r, g);
        for (int r = 0; r <= S.last; ++r)
            if (S.records[r].marks & kMarkLeftoverMask) groupBySameSide(r);
    }
    // 5. A new line that ends like a line of the earlier pass counts as one of the earlier pass.
    for (int r = 0; r <= S.last; ++r) {
        if (!(S.records[r].status & kRecordEarlierPass)) continue;
        for (int s = r + 1; s <= S.last; ++s)
            if (!(S.records[s].status & kRecordEarlierPass) && S.records[s].group == S.records[r].group)
                S.records[s].status |= kRecordEarlierPass;
    }
    // 6. The representative of every group.
    for (int group = 1; group <= g; ++group) {
        int f = -1, best = -1;
        bool later = false;
        for (int i = 0; i <= S.last; ++i) {
            SolutionRecord& r = S.records[i];
            if (r.group != group) continue;
            if (f < 0) {
                f = best = i;
                continue;
            }
            later = true;
            r.status |= kRecordMember;
            if (simpler(r, S.records[best])) best = i;
        }
        if (f < 0) continue;
        SolutionRecord& first = S.records[f];
        if (!later) {
            first.status |= kRecordRepresentative;
        } else if (!(first.status & kRecordRepresentative)) {
            if (best == f) {
                first.status |= kRecordRepresentative;
            } else {
                S.records[best].status = uint16_t((S.records[best].status & ~kRecordMember) | kRecordRepresentative);
                first.status |= kRecordMember;
                swapRecords(f, best);
            }
        }
    }
    // 7. The main line: the simplest representative without leftover marks. A later pass keeps
    // the main line of the earlier one: its new lines are cooks of that solution, and the
    // annotations are made against the first record of the earlier pass.
    bool earlierPass = false;
    for (int i = 0; i <= S.last; ++i) earlierPass = earlierPass || (S.records[i].status & kRecordEarlierPass);
    int representatives = 0, firstClean = -1, best = -1;
    for (int i = 0; i <= S.last; ++i) {
        const SolutionRecord& r = S.records[i];
        if (!(r.status & kRecordRepresentative)) continue;
        ++representatives;
        if (r.marks & kMarkLeftoverMask) continue;
        if (firstClean < 0) {
            firstClean = best = i;
        } else if (simpler(r, S.records[best])) {
            best = i;
        }
    }
    if (representatives < 2) return representatives;
    if (firstClean >= 0 && !earlierPass) swapRecords(firstClean, best);
    return 1;
}

int mainRecordIndex() {
    for (int i = 0; i <= S.last; ++i)
        if (S.records[i].status & kRecordEarlierPass) return i;
    return 0;
}

void annotateAgainstMainLine(int pass) {
    if (S.last < 0) return;
    const int e = analysis.deepest_ply;
    if (e <= 1) return;
    const int mi = mainRecordIndex();
    const SolutionRecord& m = S.records[mi];

    for (int ji = 0; ji <= S.last; ++ji) {
        SolutionRecord& j = S.records[ji];
        if (ji == mi || (j.status & kRecordEarlierPass)) continue;
        const bool sameEnd = sameKeys(*j.final, *m.final) && j.final->ply == m.final->ply;

        if (sameEnd) {
            // The lines leave each other and meet again: each stretch is one non-unique move.
            for (int k = 1; k <= e - 1; ++k) {
                int answer = compare_moves(j, m, k);
                if (answer == 0) continue;
                if (k + 1 == e) {
                    add_annotation(ji, kAnnotateLastTwo, k, 0);
                    j.marks |= kAnnotateLastTwo;
                    break;
                }
                int d = k + 1;
                for (; d <= e && recordNode(j, d); ++d)
                    if (nodesMeet(recordNode(j, d), recordNode(m, d))) break;
                if (d > e || !recordNode(j, d)) d = j.final->ply;
                uint16_t kind = nonUniqueKind(answer);
                int until = d - 1;
                if (answer == 1 || answer == 2) {
                    until = 0;
                } else if (answer == 3) {
                    if (movesEqualBetween(j, m, k + 1, d - 1))
                        until = 0;
                    else
                        kind = kAnnotateRejoins;
                }
                add_annotation(ji, kind, k, until);
                j.marks |= kind;
                k = d;  // the loop goes on with d + 1
            }
            continue;
        }

        bool found = false;
        if (e >= 3) {
            for (int p = 1; p <= e - 2; ++p) {
                int answer = compare_moves(j, m, p);
                if (answer == 0) continue;
                found = true;
                if (answer >= 1 && answer <= 3) {
                    bool meets = false;
                    for (int d = p + 1; !meets && recordNode(j, d) && recordNode(m, d); ++d)
                        meets = nodesMeet(recordNode(j, d), recordNode(m, d)) &&
                                (answer != 3 || movesEqualBetween(j, m, p + 1, d - 1));
                    if (meets) {
                        if (pass == 0) {
                            uint16_t kind = nonUniqueKind(answer);
                            add_annotation(ji, kind, p, 0);
                            j.marks |= kind;
                        }
                        break;
                    }
                }
                uint16_t kind;
                if (attackerToMoveAt(p)) {
                    if (pass == 1) break;
                    kind = kAnnotateVariation;
                } else {
                    kind = kAnnotateCook;
                }
                add_annotation(ji, kind, p, 0);
                j.marks |= kind;
                break;
            }
        }
        if (found || j.final->ply != m.final->ply) continue;
        if (compare_moves(j, m, e - 1) != 0) {
            add_annotation(ji, kAnnotateLastTwo, e - 1, 0);
            j.marks |= kAnnotateLastTwo;
        } else if (compare_moves(j, m, e) != 0) {
            add_annotation(ji, kAnnotateLastMove, e, 0);
            j.marks = kAnnotateLastMove;
        }
    }
}

namespace {

// Two entries at one ply with single moves between the same squares: the unpromoted move first,
// and of two drops of different kinds the larger kind code first.
bool precedes(const Annotation& a, const Annotation& b) {
    if (a.ply != b.ply) return a.ply < b.ply;
    const MoveEntry* x = moveAt(S.records[a.record], a.ply);
    const MoveEntry* y = moveAt(S.records[b.record], b.ply);
    if (!x || !y || (x->flags & kEntryCompound) || (y->flags & kEntryCompound)) return false;
    if (x->from != y->from || x->to != y->to) return false;
    if (x->kind == y->kind) return !(x->flags & kEntryPromotes) && (y->flags & kEntryPromotes);
    return x->from == kNoSquare && x->kind > y->kind;
}

}  // namespace

void sortAnnotations() {
    // A stable insertion sort of the entries not yet printed, in their own places.
    int places[kAnnotationsMax];
    Annotation entries[kAnnotationsMax];
    int count = 0;
    for (int k = 0; k <= S.lastAnnotation; ++k) {
        if (S.annotations[k].kind & kAnnotationPrinted) continue;
        places[count] = k;
        entries[count++] = S.annotations[k];
    }
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && precedes(entries[j], entries[j - 1]); --j) {
            Annotation t = entries[j];
            entries[j] = entries[j - 1];
            entries[j - 1] = t;
        }
    for (int i = 0; i < count; ++i) S.annotations[places[i]] = entries[i];
}

void classify_records(int pass) {
    rankByLeftover();
    int answer = groupRecords();
    annotateAgainstMainLine(pass);
    sortAnnotations();
    if (answer > 0 && pass == 0) report_line("変化別詰・非限定を除去します...\n\n", 1, 9, options.x.V >= 1 ? 1 : 0);
}

}  // namespace tavon
