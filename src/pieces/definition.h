// Fairy piece definitions: the six fairy slots (kinds 8-13) and their promoted forms (kinds 24-29),
// defined from piece information such as "KN", "F*{*12}" or "GI:歩@@H`Silver`#2".
//
//   piece information := key [ "/" code ] [ ":" face ] [ `name` ] [ "@" [ "@" ] attributes ]
//                        [ "{" move [ "|" move ]... "}" ] [ "#" count ]
//
// Slot n is defined into catalogue template 169 + n, its promoted form into 175 + n. A key that
// names a catalogue piece copies that entry first; a definition of the slot's own template needs
// move items. Installing a definition as a kind compares its face with the kinds in use and
// takes a standard kind with the same face out of use.
#pragma once

#include <cstdint>
#include <string>

#include "pieces/kinds.h"

namespace tavon {

constexpr int kFairySlots = 6;
constexpr int kMoveTextSize = 128;  // the stored move text of a template, for the echo

// Slot n's kinds and templates.
inline int slotKind(int slot) { return 7 + slot; }
inline int promotedSlotKind(int slot) { return 23 + slot; }
inline int slotTemplate(int slot) { return 169 + slot; }
inline int promotedSlotTemplate(int slot) { return 175 + slot; }
// The letter that names the slot in messages: 'P' for slot 1, the digit for slots 2-6.
inline char slotLetter(int slot) { return slot == 1 ? 'P' : static_cast<char>('0' + slot); }

// Process-wide definition state (the writable templates live in the catalogue).
struct DefinitionState {
    int replacementCount;  // standard kinds replaced by fairy pieces; 0 before the options are read
    // Restores every writable template (160-165, 170-181) and forgets their texts; the kinds
    // themselves are the catalogue's (catalogueState.reset / installStandardKinds).
    void reset();
};
extern DefinitionState definitionState;

// /EF: defines slot n from "F%d=..." (upper-cased; typed keeps the case for the name).
// 0, or -1 after the message.
int defineFairyPiece(int slot, const char* upper, const char* typed);
// /EP: defines the promoted form of slot n.
int definePromotedFairyPiece(int slot, const char* upper, const char* typed);
// "F%d-": undefines slot n and its promoted form. "P%d-": only the promoted form.
void clearFairySlot(int slot);
void clearPromotedFairySlot(int slot);
// Gives every slot that still asks for a promoted form the promoted form of the piece it copied.
int completeFairyDefinitions();

// An /E text holding piece definitions ("F1=" ... "PP-"), upper-cased and as typed: splits it at
// the commas that precede a definition and applies them slot by slot (for each slot "F%d=", then
// "F%d-", "P%d=", "P%d-"). 0 = accepted, 1 = refused (the message is written).
int defineFairyFromOption(const char* upper, const char* typed);

// The key a definition line names a fairy kind's piece by, so that the line reads back to the same
// piece: the piece's code, or the name of the piece it was copied from (or "F*" / "P*" for the
// slot's own piece) followed by "/" and the code when the code alone would name another entry.
std::string definitionLineKey(int kind);

// The move text a template was defined from (null when it has none), and the replacement count.
const char* templateMoveText(int templateIndex);
int fairyReplacementCount();

// Defines environment template 160 + number from one definition line of the environment file.
// 0 = defined; 1 = the line is refused (message written, reading goes on); -1 = a parse error
// (message written, reading stops).
int defineEnvironmentPiece(int number, const char* upper, const char* typed);

}  // namespace tavon
