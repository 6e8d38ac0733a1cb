#include "support/gamefolder.h"

#include <cstring>
#include <random>

#include "support/support.h"

namespace testing_support {

const char* const TEST_UNIT_NAMES[15] = {
    "\x83\x41\x83\x8B\x83\x78\x83\x8B\x83\x67",  // アルベルト
    "\x83\x5A\x83\x8A\x81\x5B\x83\x69",          // セリーナ
    "\x83\x4B\x83\x8B\x83\x80",                  // ガルム
    "\x83\x8A\x83\x85\x83\x56\x83\x41\x83\x93",  // リュシアン
    "\x83\x47\x83\x8B\x83\x74\x83\x42\x81\x5B\x83\x69",  // エルフィーナ
    "\x83\x68\x83\x89\x83\x4F\x81\x5B\x83\x93\x95\xBA",  // ドラグーン兵
    "\x83\x7E\x83\x8B\x83\x65\x83\x42\x83\x41",          // ミルティア
    "\x8D\x95\x8B\x52\x8E\x6D\x83\x94\x83\x40\x83\x8B\x83\x68",  // 黒騎士ヴァルド
    "\x83\x56\x83\x8B\x83\x74\x83\x42\x81\x5B\x83\x68",          // シルフィード
    "\x83\x53\x81\x5B\x83\x8C\x83\x80",                          // ゴーレム
    "\x91\xE5\x96\x82\x93\xB1\x8E\x6D\x83\x81\x83\x8B\x83\x4C\x83\x49\x81\x5B\x83\x8B",  // 大魔導士メルキオール
    "\x83\x8D\x83\x89\x83\x93",                  // ロラン
    "\x83\x74\x83\x46\x83\x93\x83\x8A\x83\x8B",  // フェンリル
    "\x83\x86\x81\x5B\x83\x8A",                  // ユーリ
    "\x83\x4A\x83\x43\x83\x93",                  // カイン
};

void GameFolder::write() const {
  for (int f = 0; f < 4; ++f)
    if (!flags[f].empty()) writeFile(path("FLAG" + std::to_string(f)), flags[f]);
  if (!unit.empty()) writeFile(path("unit.dat"), unit);
}

void setLevelEntry(std::vector<uint8_t>& flag, int u, uint16_t w0, uint16_t w1, uint16_t w2) {
  uint16_t w[3] = {w0, w1, w2};
  for (int i = 0; i < 3; ++i) {
    flag[798 + 6 * u + 2 * i] = uint8_t(w[i]);
    flag[798 + 6 * u + 2 * i + 1] = uint8_t(w[i] >> 8);
  }
}

std::vector<uint8_t> levelEntry(const std::vector<uint8_t>& flag, int u) {
  return std::vector<uint8_t>(flag.begin() + 798 + 6 * u, flag.begin() + 798 + 6 * u + 6);
}

GameFolder makeGameFolder(const std::string& tag, uint32_t seed) {
  GameFolder g;
  g.dir = makeTempDir(tag);
  std::mt19937 rng(seed);
  auto byte = [&] { return uint8_t(rng()); };
  for (int f = 0; f < 4; ++f) {
    g.flags[f].resize(978);
    for (auto& b : g.flags[f]) b = byte();
    for (int u = 0; u < 15; ++u) {
      int level = (u + f) % 3;
      setLevelEntry(g.flags[f], u, level == 0 ? 0 : 0xFFFF, level == 1 ? 0 : 0xFFFF,
                    level == 2 ? 0 : 0xFFFF);
    }
    setLevelEntry(g.flags[f], 6, 0xFFFF, 0xFFFF, 0xFFFF);
  }
  g.unit.resize(1620);
  for (auto& b : g.unit) b = byte();
  for (int r = 0; r < 45; ++r) {
    uint8_t* rec = g.unit.data() + 36 * r;
    rec[2] = uint8_t(20 + r);        // attack
    rec[3] = uint8_t(15 + r);        // defence
    rec[4] = uint8_t(1 + r % 5);     // attack range
    rec[8] = uint8_t(3 + r % 4);     // movement
    uint16_t hp = uint16_t(100 + 10 * r);
    rec[30] = uint8_t(hp);
    rec[31] = uint8_t(hp >> 8);
    std::memset(rec + 10, 0, 20);
    const char* name = TEST_UNIT_NAMES[r / 3];
    std::memcpy(rec + 10, name, std::min<size_t>(20, std::strlen(name)));
  }
  g.write();
  return g;
}

std::vector<size_t> differingBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<size_t> out;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) out.push_back(i);
  return out;
}

}  // namespace testing_support
