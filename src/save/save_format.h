// The binary part of a save file: after the 0x1A that ends the text part, "#PO#" when the search
// is to pass over solutions printed before the save, then the sections "#LM#"
// (the current line), "#MT#" (the last solution), "#HN#" (the help-search tree), for the escape
// tables in use "#HE#" and "#YE#", and with them "#KD#" (their reuse depth) and "#FL#" (the
// floors of the nodes of the line). Each section starts and ends with its tag. Plies and
// escape depths take the key width w: 1 byte for a move count up to 255, else 2. Every integer is
// little-endian. The file goes through a buffer of 256 KB both ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/position.h"

namespace tavon {

struct Node;
struct EscapeTable;

constexpr size_t kSaveBufferBytes = 256 * 1024;
constexpr char kSaveSeparator = 0x1A;
constexpr int kSaveTagBytes = 4;
constexpr const char* kTagPassOver = "#PO#";
constexpr const char* kTagLine = "#LM#";
constexpr const char* kTagSolution = "#MT#";
constexpr const char* kTagTree = "#HN#";
constexpr const char* kTagAttackerEscapes = "#HE#";
constexpr const char* kTagDefenderEscapes = "#YE#";
constexpr const char* kTagReuseDepth = "#KD#";
constexpr const char* kTagFloors = "#FL#";

// Node record flags of the tree section.
constexpr uint8_t kSavedHasPosition = 0x01;
constexpr uint8_t kSavedLastSibling = 0x02;
constexpr uint8_t kSavedChildrenFollow = 0x04;

// 1 byte up to a move count of 255, else 2.
inline int saveKeyWidth(int moveCount) { return moveCount <= 255 ? 1 : 2; }

struct SaveWriter {
    FILE* file;
    int width;  // the key width
    void bytes(const void* data, size_t count) { std::fwrite(data, 1, count, file); }
    void tag(const char* tag) { bytes(tag, kSaveTagBytes); }
    void unsignedLE(uint64_t value, int count);
    void key(uint64_t value) { unsignedLE(value, width); }
    // A move: its entry count n (1 byte), then n entries of 7 bytes.
    void move(const MoveEntry* entries);
};

struct SaveReader {
    FILE* file;
    int width;
    bool failed;  // a read ran past the end of the file
    bool bytes(void* data, size_t count);
    uint64_t unsignedLE(int count);
    uint64_t key() { return unsignedLE(width); }
    // Reads four bytes and answers whether they are the tag.
    bool tag(const char* tag);
    // Reads four bytes into text (5 bytes, terminated); false at the end of the file.
    bool anyTag(char* text);
};

// "#PO#", first when present: the number of solutions below the node at the end of the saved
// line that were printed before the save (4 bytes); the resumed search counts them without
// printing them again. It comes before "#LM#" so that a reader that does not know it refuses
// the file instead of printing those solutions twice.
void writePassOverSection(SaveWriter& out, uint32_t count);
// After the opening tag; false when the section is not closed.
bool readPassOverSection(SaveReader& in, uint32_t* count);

// "#LM#": the moves of the current line, plies 1 .. count (count written in 2 bytes).
void writeLineSection(SaveWriter& out, const MoveEntry* const* line, int count);
// The results of the section readers.
enum SectionResult { kSectionRead = 0, kSectionNotOpened = 1, kSectionNotClosed = 2 };
// Reads the section after its opening tag was checked (kSectionNotOpened when it is missing):
// moves from the move pool into line[1 .. count], null from count + 1 to slots - 1; *count gets
// the count. line[0] is left null.
SectionResult readLineSection(SaveReader& in, const MoveEntry** line, int slots, int* count);

// "#MT#": the position image of the last solution, its move when it has one, and the solution
// text (length in 2 bytes, without terminator).
void writeSolutionSection(SaveWriter& out, const Position& solution, const char* text);
// After the opening tag: fills solution (its lastMove a move block from the pool, or null) and
// text (capacity bytes, terminated). An image that no search could have made (its ply not below
// plySlots among them) leaves solution as it was and is answered as not closed.
SectionResult readSolutionSection(SaveReader& in, Position& solution, char* text, size_t capacity, int plySlots);

// "#HN#": the root's record, then every node in depth-first pre-order. withChildren tells which
// nodes have their children written (the tree of the current line); the others are written alone.
void writeTreeSection(SaveWriter& out, const Node* root, bool (*withChildren)(const Node* node));

// How the tree reader makes a child's position from its parent's and its move.
using ReplayChild = void (*)(const Position* parent, MoveEntry* move, Position* child);
struct TreeRestore {
    ReplayChild attackerMove;  // the attacker made the move
    ReplayChild defenderMove;
    int moveCount;             // N
    bool attackerMovesOnEven;  // the attacker made the move when ply + N is even (H#)
    Position** pathPositions;  // slot p gets the position of the node at ply p that has children
    Node** lineNodes;          // nodes whose children were read, by ply (may be null)
    int lineSlots;
    void (*tick)();  // after every 100,000 nodes and at the end (may be null)
    uint64_t nodesRead;
};
// After the opening tag: the root record into root (its position's lastMove from the pool when
// the record has a move), then the children. Answers false when the file ends or a record is
// malformed; the caller then reports the section as not closed.
bool readTreeSection(SaveReader& in, Node* root, TreeRestore& restore);

// "#HE#" / "#YE#": the table's entries bucket by bucket.
void writeEscapeSection(SaveWriter& out, const EscapeTable& table, const char* tag);
// After the opening tag: entries into the table up to the closing tag. areaName names the
// table's memory for a failed allocation. Answers false when the file ends or a bucket number is
// outside the table.
bool readEscapeSection(SaveReader& in, EscapeTable& table, const char* tag, const char* areaName);

// "#KD#", after the escape sections: the depth below which the tables reuse entries, which the
// sweeps move up and down as they go (2 bytes). A reader that does not know the section stops
// before it; a file without it leaves the depth where the set-up put it.
void writeReuseDepthSection(SaveWriter& out, uint16_t keepDepth);
// After the opening tag; false when the section is not closed.
bool readReuseDepthSection(SaveReader& in, uint16_t* keepDepth);

// "#FL#", after "#KD#": for the nodes of the saved line that were searching their children, root
// first, the shallowest ply of the line that a cut below the node had depended on (4 bytes each,
// 0xFFFFFFFF for none), after their count (2 bytes). A node may store its escape when it is done
// only if none of its cuts, before the save or after it, depended on the line above it.
void writeFloorSection(SaveWriter& out, const int* floors, int count);
// After the opening tag: floors[0 .. count - 1] (at most capacity); false when the section is not
// closed or holds more than capacity.
bool readFloorSection(SaveReader& in, int* floors, int capacity, int* count);

}  // namespace tavon
