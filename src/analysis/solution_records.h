// Solution records and annotations of a best-play tree: one record per mate line of the finished
// tree, the main line chosen among them, and every other line described against it as a
// non-unique move (非限定), a variation (変化), a cook (余詰) or a difference in the last moves
// (最終手前変化, 最終手余詰). Only records without an annotation are listed as solutions.
//
// Pass 0 starts afresh; pass 1 (after a cook check that found cooks) keeps the records of pass 0
// and annotates only the lines that are new.
#pragma once

#include <cstdint>

#include "base/position.h"

namespace tavon {

struct Node;

// status bits.
constexpr uint16_t kRecordEarlierPass = 0x1000;
constexpr uint16_t kRecordMember = 0x4000;          // a non-chosen member of its group
constexpr uint16_t kRecordRepresentative = 0x8000;  // the chosen member of its group

// marks, low byte: leftover pieces compared with the best record.
constexpr uint16_t kMarkMoreLeftover = 0x20;
constexpr uint16_t kMarkLaterFirstLeftover = 0x40;
constexpr uint16_t kMarkLeftoverWhileNone = 0x80;
constexpr uint16_t kMarkLeftoverMask = 0xE0;
// marks, high byte, and the kind of an annotation.
constexpr uint16_t kAnnotateLastMove = 0x0100;      // 最終手余詰
constexpr uint16_t kAnnotateLastTwo = 0x0200;       // 最終手前変化
constexpr uint16_t kAnnotateVariation = 0x0400;     // 変化
constexpr uint16_t kAnnotateCook = 0x0800;          // 余詰
constexpr uint16_t kAnnotateRejoins = 0x1000;       // 非限定 ... から%d手目まで
constexpr uint16_t kAnnotateCaptureOrder = 0x2000;  // 非限定 獲順
constexpr uint16_t kAnnotateInterposed = 0x4000;    // 非限定 合駒
constexpr uint16_t kAnnotatePromotion = 0x8000;     // 非限定 成生
constexpr uint16_t kAnnotateKinds = 0xFF00;
constexpr uint16_t kAnnotationPrinted = 0x0001;  // bit 0 of an annotation's kind

constexpr uint8_t kNoLeftover = 255;

struct SolutionRecord {
    Node** path;      // nodes by ply, entry 0 the root; an empty entry ends the line
    Position* final;  // copy of the position at the end of the line (position pool)
    uint16_t status;
    uint16_t marks;
    uint16_t group;           // 0 = none
    uint16_t leftover;        // pieces in the attacker's hand in final
    uint16_t pieces;          // occupied squares of final
    uint16_t attackerWeight;  // owner bit 7 pieces: (code & 0x0F) * 2, + 5 if promoted
    uint16_t otherWeight;     // the same over the other owned pieces
    uint16_t area;            // width * height of the rectangle holding every owned piece
    uint8_t firstLeftover;    // first kind of the hand-kind order in the attacker's hand; 255 none
};

struct Annotation {
    int16_t record;
    uint16_t kind;  // bit 0: printed
    uint16_t ply;
    uint16_t until;  // 0 none
};

constexpr int kRecordsInitial = 4096;
constexpr int kRecordsMax = 16384;
constexpr int kAnnotationsMax = 128;

struct SolutionRecordState {
    SolutionRecord* records;  // null until the first record
    int capacity;
    int allocated;            // records whose path and final exist
    int last;                 // index of the last record, -1 none
    int pathSlots;            // entries of every path array
    Annotation* annotations;  // null until first used
    int lastAnnotation;       // -1 empty
    bool overflowReported;  // "★詰手順の枝分れの多過ぎた分を無視しました" printed (once per run)
    void reset();           // gives the arrays back (tests); the final positions stay in their pool
};
extern SolutionRecordState solutionRecords;

// Makes one record per mate line of the tree below root (proven nodes only); pass 1 keeps the
// earlier records and makes records only for lines that are new.
void collect_records(Node* root, int pass);

// Ranks by leftover pieces, groups the records, chooses the main line and annotates the others
// against it; then sorts the annotation list.
void classify_records(int pass);

// The moves of two records at a ply: -1 exactly one is missing, 0 equal (both missing too),
// 1 equal but for promotion, 2 also but for the kind, 3 the same kind from another origin, 4 else.
int compare_moves(const SolutionRecord& a, const SolutionRecord& b, int ply);

// The non-unique annotation kind of a compare_moves answer 1-4.
uint16_t nonUniqueKind(int answer);

// Appends an annotation unless an equal one exists (same kind, ply, until and the same move at
// that ply); answers the entry's index, or -1 when the list is full.
int add_annotation(int record, uint16_t kind, int ply, int until);

// The node of a record at a ply; null past the end of its line.
Node* recordNode(const SolutionRecord& record, int ply);

// Parts of classify_records, for tests.
void rankByLeftover();
int groupRecords();  // answers 0 or 1: the number of representatives, 1 once there are two or more
void annotateAgainstMainLine(int pass);
void sortAnnotations();

// Index of the main record: the first record of the earlier pass, or 0.
int mainRecordIndex();

}  // namespace tavon
