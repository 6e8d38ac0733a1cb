// The processor's question, asked once, and the width in force.
#include "machine/moves.h"

#include <cstring>

namespace machine {
namespace {

// Asked before the run-time's own constructor may have looked at the processor, hence
// the explicit init.
Moves askProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
    return Moves::Bytes64;
  if (__builtin_cpu_supports("avx2")) return Moves::Bytes32;
  return Moves::Bytes16;  // SSE2 is part of x86-64
#else
  return Moves::Bytes16;  // the compiler lowers a 16-byte vector to what the target has
#endif
}

Moves& inUse() {
  static Moves moves = widestMoves();
  return moves;
}

}  // namespace

Moves widestMoves() {
  static const Moves widest = askProcessor();
  return widest;
}

bool movesAvailable(Moves moves) { return uint8_t(moves) <= uint8_t(widestMoves()); }

const char* missingInstructions(Moves moves) {
  if (movesAvailable(moves)) return "";
  return moves == Moves::Bytes64 ? "AVX-512F and AVX-512BW" : "AVX2";
}

Moves movesInUse() { return inUse(); }

bool setMoves(Moves moves) {
  if (!movesAvailable(moves)) return false;
  inUse() = moves;
  return true;
}

namespace {

// Each width by the name the setting gives it.
const struct {
  const char* name;
  Moves moves;
} NAMES[] = {
    {"plain", Moves::Plain},    // a machine word at a time
    {"16", Moves::Bytes16},     // 16-byte vectors
    {"32", Moves::Bytes32},     // 32-byte vectors
    {"64", Moves::Bytes64},     // 64-byte vectors
};

}  // namespace

const char* movesName(Moves moves) {
  for (const auto& n : NAMES)
    if (n.moves == moves) return n.name;
  return "plain";
}

bool parseMoves(const char* text, Moves& moves) {
  if (std::strcmp(text, "auto") == 0) {
    moves = widestMoves();
    return true;
  }
  for (const auto& n : NAMES)
    if (std::strcmp(text, n.name) == 0) {
      moves = n.moves;
      return true;
    }
  return false;
}

}  // namespace machine
