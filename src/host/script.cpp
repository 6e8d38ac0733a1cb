// Parsing the headless input script.  Each line is split into blank-separated words
// (a word starting with '#' ends the line), except a `type` line, whose text is taken
// verbatim.  Every check happens here, so the runner never meets a bad step; whatever a
// message repeats of the line is quoted through quoteText, never as its raw bytes.
#include "host/script.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string_view>

#include "host/text_quote.h"

namespace host {

namespace {

using machine::console::Key;

struct KeyName {
  const char* name;
  Key key;
};

// The keys a script can press, by the names written on the machine's keyboard.
const KeyName KEY_NAMES[] = {
    {"RETURN", Key::RETURN},         {"ESC", Key::ESC},
    {"UP", Key::UP},                 {"DOWN", Key::DOWN},
    {"LEFT", Key::LEFT},             {"RIGHT", Key::RIGHT},
    {"BS", Key::BS},                 {"TAB", Key::TAB},
    {"INS", Key::INS},               {"DEL", Key::DEL},
    {"HOME", Key::HOME},             {"HELP", Key::HELP},
    {"ROLLUP", Key::ROLLUP},         {"ROLLDOWN", Key::ROLLDOWN},
    {"F1", Key::F1},                 {"F2", Key::F2},
    {"F3", Key::F3},                 {"F4", Key::F4},
    {"F5", Key::F5},                 {"F6", Key::F6},
    {"F7", Key::F7},                 {"F8", Key::F8},
    {"F9", Key::F9},                 {"F10", Key::F10},
    {"SHIFT+F1", Key::SHIFT_F1},     {"SHIFT+F2", Key::SHIFT_F2},
    {"SHIFT+F3", Key::SHIFT_F3},     {"SHIFT+F4", Key::SHIFT_F4},
    {"SHIFT+F5", Key::SHIFT_F5},     {"SHIFT+F6", Key::SHIFT_F6},
    {"SHIFT+F7", Key::SHIFT_F7},     {"SHIFT+F8", Key::SHIFT_F8},
    {"SHIFT+F9", Key::SHIFT_F9},     {"SHIFT+F10", Key::SHIFT_F10},
    {"SHIFT+HOME", Key::SHIFT_HOME},
};
static_assert(std::size(KEY_NAMES) == size_t(Key::SHIFT_HOME) + 1, "one name per key");

// Names are compared with the letters in any case: `key return` is RETURN.
bool sameLetters(std::string_view a, std::string_view b) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return upper(x) == upper(y); });
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) {
    if (w[0] == '#') break;
    out.push_back(w);
  }
  return out;
}

// A signed decimal number within [min, max].
bool parseInt(const std::string& s, long min, long max, long& out) {
  size_t i = (s[0] == '-') ? 1 : 0;
  if (i == s.size() || s.size() > 7) return false;
  long n = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    n = n * 10 + (s[i] - '0');
  }
  if (s[0] == '-') n = -n;
  if (n < min || n > max) return false;
  out = n;
  return true;
}

struct LineParser {
  int line;
  std::vector<Step>& steps;
  std::string& error;

  bool fail(const std::string& reason) {
    error = "line " + std::to_string(line) + ": " + reason;
    return false;
  }
  // A line that is no text is refused before anything is read from it.
  bool checkText(const std::string& text) {
    if (const char* fault = textFault(text)) return fail(std::string(fault) + " in " + quoteText(text));
    return true;
  }
  // So is an endless word (the text of a `type` line is no word: it is keys, one each).
  bool checkWords(const std::string& text, const std::vector<std::string>& w) {
    for (const std::string& word : w)
      if (word.size() > WORD_BYTES_MAX)
        return fail("a word longer than " + std::to_string(WORD_BYTES_MAX) + " bytes in " +
                    quoteText(text));
    return true;
  }
  Step& add(StepKind kind) {
    steps.push_back(Step{});
    steps.back().kind = kind;
    steps.back().line = line;
    return steps.back();
  }
  bool arguments(const std::vector<std::string>& w, size_t min, size_t max, const char* usage) {
    if (w.size() - 1 < min || w.size() - 1 > max) return fail(std::string("usage: ") + usage);
    return true;
  }
  bool button(const std::string& s, Button& b) {
    if (s == "left") b = Button::left;
    else if (s == "right") b = Button::right;
    else return fail("the button is left or right, not " + quoteText(s));
    return true;
  }
  bool coordinate(const std::string& s, int16_t& v) {
    long n = 0;
    if (!parseInt(s, INT16_MIN, INT16_MAX, n))
      return fail("a coordinate is a whole number from -32768 to 32767, not " + quoteText(s));
    v = int16_t(n);
    return true;
  }

  bool key(const std::vector<std::string>& w) {
    if (!arguments(w, 1, 2, "key NAME [COUNT]")) return false;
    const KeyName* found = nullptr;
    for (const KeyName& k : KEY_NAMES)
      if (sameLetters(w[1], k.name)) found = &k;
    if (!found) {
      std::string names;
      for (const KeyName& k : KEY_NAMES) names += std::string(" ") + k.name;
      return fail("unknown key " + quoteText(w[1]) + "; the keys are" + names);
    }
    long count = 1;
    if (w.size() == 3 && !parseInt(w[2], 1, KEY_COUNT_MAX, count))
      return fail("the count is a whole number from 1 to " + std::to_string(KEY_COUNT_MAX) +
                  ", not " + quoteText(w[2]));
    Step& k = add(StepKind::key);
    k.key = found->key;
    k.count = uint16_t(count);
    return true;
  }

  bool type(const std::string& text) {
    // The text follows the command and one blank.
    if (text.size() < 6 || (text[4] != ' ' && text[4] != '\t'))
      return fail("usage: type TEXT");
    std::string chars = text.substr(5);
    for (char c : chars) {
      if (c < 0x20 || c > 0x7E) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", unsigned(uint8_t(c)));
        return fail(std::string("type takes printable ASCII only, not the byte ") + hex + "h");
      }
    }
    add(StepKind::type).text = std::move(chars);
    return true;
  }

  bool move(const std::vector<std::string>& w) {
    if (!arguments(w, 2, 2, "move X Y")) return false;
    Step s;
    if (!coordinate(w[1], s.x) || !coordinate(w[2], s.y)) return false;
    Step& m = add(StepKind::move);
    m.x = s.x;
    m.y = s.y;
    return true;
  }

  bool pressOrRelease(const std::vector<std::string>& w, StepKind kind) {
    if (!arguments(w, 1, 1, kind == StepKind::press ? "press BUTTON" : "release BUTTON"))
      return false;
    Button b = Button::left;
    if (!button(w[1], b)) return false;
    add(kind).button = b;
    return true;
  }

  bool click(const std::vector<std::string>& w) {
    if (w.size() != 2 && w.size() != 4) return fail("usage: click BUTTON [X Y]");
    Button b = Button::left;
    if (!button(w[1], b)) return false;
    if (w.size() == 4) {
      int16_t x, y;
      if (!coordinate(w[2], x) || !coordinate(w[3], y)) return false;
      Step& m = add(StepKind::move);
      m.x = x;
      m.y = y;
    }
    add(StepKind::press).button = b;
    add(StepKind::release).button = b;
    return true;
  }

  bool file(const std::vector<std::string>& w, StepKind kind) {
    if (!arguments(w, 1, 1, kind == StepKind::shot ? "shot FILE" : "vram FILE")) return false;
    add(kind).file = w[1];
    return true;
  }

  bool parse(const std::string& text) {
    if (!checkText(text)) return false;
    std::vector<std::string> w = words(text);
    if (w.empty()) return true;
    const std::string& command = w[0];
    if (command == "type") return type(text.substr(text.find_first_not_of(" \t")));
    if (!checkWords(text, w)) return false;
    if (command == "key") return key(w);
    if (command == "move") return move(w);
    if (command == "press") return pressOrRelease(w, StepKind::press);
    if (command == "release") return pressOrRelease(w, StepKind::release);
    if (command == "click") return click(w);
    if (command == "shot") return file(w, StepKind::shot);
    if (command == "vram") return file(w, StepKind::vram);
    return fail("unknown command " + quoteText(command) +
                "; the commands are key, type, move, press, release, click, shot, vram");
  }
};

}  // namespace

namespace {

// Reads a script piece by piece, a line at a time as each line is complete, so a bad
// line stops the reading there and a file without line breaks (or an endless device)
// cannot take more than LINE_BYTES_MAX of memory.
struct ScriptReader {
  ScriptReader(std::vector<Step>& s, std::string& e) : steps(s), error(e) {}
  std::vector<Step>& steps;
  std::string& error;
  std::string line;  // the line read so far
  int number = 1;
  bool atStart = true;
  bool failed = false;

  bool refuse() {
    steps.clear();
    steps.shrink_to_fit();
    failed = true;
    return false;
  }
  bool endLine() {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    LineParser parser{number, steps, error};
    if (!parser.parse(line)) return refuse();
    line.clear();
    ++number;
    return true;
  }
  bool feed(std::string_view piece) {
    while (!piece.empty()) {
      size_t end = piece.find('\n');
      line.append(piece.substr(0, end));
      if (atStart && line.size() >= UTF8_BOM.size()) {
        if (std::string_view(line).substr(0, UTF8_BOM.size()) == UTF8_BOM)
          line.erase(0, UTF8_BOM.size());
        atStart = false;
      }
      if (line.size() > LINE_BYTES_MAX) {
        error = "line " + std::to_string(number) + ": a line longer than " +
                std::to_string(LINE_BYTES_MAX) + " bytes: " + quoteText(line);
        return refuse();
      }
      if (end == std::string_view::npos) return true;
      atStart = false;
      if (!endLine()) return false;
      piece.remove_prefix(end + 1);
    }
    return true;
  }
  bool finish() { return line.empty() || endLine(); }
};

}  // namespace

const char* keyName(Key key) {
  for (const KeyName& k : KEY_NAMES)
    if (k.key == key) return k.name;
  return nullptr;
}

bool parseScript(const std::string& text, std::vector<Step>& steps, std::string& error) {
  steps.clear();
  ScriptReader reader{steps, error};
  return reader.feed(text) && reader.finish();
}

bool readScript(const std::string& source, std::vector<Step>& steps, std::string& error) {
  steps.clear();
  std::ifstream file;
  if (source != "-") {
    file.open(source, std::ios::binary);
    if (!file) {
      error = "cannot read the input script " + source + ": " + std::strerror(errno);
      return false;
    }
  }
  std::istream& in = source == "-" ? std::cin : file;
  ScriptReader reader{steps, error};
  // Not cleared first: a script of a few lines then touches one page of it, not sixteen.
  constexpr size_t BUFFER_BYTES = 1 << 16;
  std::unique_ptr<char[]> buffer(new char[BUFFER_BYTES]);
  bool ok = true;
  while (ok && in) {
    in.read(buffer.get(), std::streamsize(BUFFER_BYTES));
    ok = reader.feed(std::string_view(buffer.get(), size_t(in.gcount())));
  }
  if (ok && in.bad()) {
    error = "cannot read the input script " + source + ": " + std::strerror(errno);
    steps.clear();
    return false;
  }
  ok = ok && reader.finish();
  if (!ok && source != "-") error = source + ": " + error;
  return ok;
}

}  // namespace host
