// Parsing the headless input script.  Each line is split into blank-separated words
// (a word starting with '#' ends the line), except a `type` line, whose text is taken
// verbatim.  Every check happens here, so the runner never meets a bad step; whatever a
// message repeats of the line is quoted through quoteText, never as its raw bytes.
#include "host/script.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string_view>

#include "host/stop_signal.h"
#include "host/text_quote.h"

namespace host {

namespace {

using machine::console::Key;

// One row of the table below, which is searched both ways: LineParser::key goes from name to key,
// keyName from key to name.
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
// Counts the rows against the value of SHIFT_HOME, so that key has to stay the last enumerator.
// The order of the rows is free, since both lookups search the table and do not index it.
static_assert(std::size(KEY_NAMES) == size_t(Key::SHIFT_HOME) + 1, "one name per key");

// Names are compared with the letters in any case: `key return` is RETURN.
bool sameLetters(std::string_view a, std::string_view b) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return upper(x) == upper(y); });
}

// A '#' ends the line only where it begins a word: `shot a#b.png` keeps its name whole, while `key
// UP #twice` gives two words. Extraction with >> yields no empty word, so w[0] exists.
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
  // A lone "-" has no digits and is refused here. The limit of seven characters keeps n at
  // 9,999,999 or less, so the sum cannot overflow a long before the range is tested; "-32768"
  // needs six.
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
  // The reference points into the vector and may dangle after the next add(), because push_back
  // can move the steps. Fill in one step before adding another, as click does.
  Step& add(StepKind kind) {
    steps.push_back(Step{});
    steps.back().kind = kind;
    steps.back().line = line;
    return steps.back();
  }
  bool arguments(const std::vector<std::string>& w, size_t min, size_t max, const char* usage) {
    // w[0] is the command, so size() - 1 counts the arguments. The subtraction is unsigned and
    // would wrap for an empty w; parse returns before that can happen.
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
    // The range given to parseInt makes this narrowing lossless.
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
    // Just one blank is dropped: with two blanks before x the text is a blank and x. parse has
    // already cut the blanks before the command, so the text begins at index 5.
    std::string chars = text.substr(5);
    for (char c : chars) {
      // Where char is signed, bytes from 80h up are negative and fail the first test; where it is
      // unsigned they fail the second. A tab inside the text is refused too.
      if (c < 0x20 || c > 0x7E) {
        char hex[8];
        // Without the uint8_t step a negative char would be sign-extended, and E3h would print as
        // FFFFFFE3.
        std::snprintf(hex, sizeof hex, "%02X", unsigned(uint8_t(c)));
        return fail(std::string("type takes printable ASCII only, not the byte ") + hex + "h");
      }
    }
    add(StepKind::type).text = std::move(chars);
    return true;
  }

  bool move(const std::vector<std::string>& w) {
    if (!arguments(w, 2, 2, "move X Y")) return false;
    // Holds X until Y has passed as well, so a bad Y adds no step.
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
    // Two or four words: a lone X without its Y is refused, which the range test in arguments()
    // could not express.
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
    // The name is stored as written and not opened here; being one word, it cannot contain a
    // blank.
    add(kind).file = w[1];
    return true;
  }

  bool parse(const std::string& text) {
    if (!checkText(text)) return false;
    std::vector<std::string> w = words(text);
    // A blank line or one with a comment alone succeeds without adding a step.
    if (w.empty()) return true;
    const std::string& command = w[0];
    // Must come before checkWords, or a long unbroken text would be refused as a word. The text is
    // cut from the raw line because words() would lose its blanks and anything from a '#' on.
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

constexpr size_t BUFFER_BYTES = 1 << 16;

// Splits what a source gives into lines as each line is complete, so that no more than
// one line (at most LINE_BYTES_MAX) and one buffer of the source are held at a time: a
// file without line breaks, or an endless device, is refused at its first long line.
struct Lines {
  // Up to `room` more bytes into `into`: how many, 0 at the end, -1 on failure (errno).
  std::function<long(char* into, size_t room)> more;
  std::unique_ptr<char[]> buffer{new char[BUFFER_BYTES]};  // not cleared: a short script
  size_t at = 0, size = 0;                                 // touches one page of it
  bool ended = false;
  bool atStart = true;
  int number = 0;    // of the line last given
  std::string line;  // that line, without its break

  enum class Got { line, end, malformed, unreadable };
  Got next(std::string& error) {
    line.clear();
    bool any = false;  // a last line without a break is a line too
    for (;;) {
      if (at == size) {
        if (ended) return any ? complete() : Got::end;
        long n = more(buffer.get(), BUFFER_BYTES);
        if (n < 0) {
          error = std::strerror(errno);
          return Got::unreadable;
        }
        at = 0;
        size = size_t(n);
        ended = n == 0;
        continue;
      }
      std::string_view piece(buffer.get() + at, size - at);
      size_t end = piece.find('\n');
      line.append(piece.substr(0, end));
      any = true;
      at = end == std::string_view::npos ? size : at + end + 1;
      if (atStart && line.size() >= UTF8_BOM.size()) {
        if (std::string_view(line).substr(0, UTF8_BOM.size()) == UTF8_BOM)
          line.erase(0, UTF8_BOM.size());
        atStart = false;
      }
      if (line.size() > LINE_BYTES_MAX) {
        error = "line " + std::to_string(number + 1) + ": a line longer than " +
                std::to_string(LINE_BYTES_MAX) + " bytes: " + quoteText(line);
        return Got::malformed;
      }
      if (end != std::string_view::npos) return complete();
    }
  }
  Got complete() {
    atStart = false;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return Got::line;
  }
};

// The lines of `lines` parsed into `steps` until the end or the first bad line.  With
// `keep` false, each line's steps are dropped once it is checked.
enum class Checked { good, malformed, unreadable };
Checked parseLines(Lines& lines, std::vector<Step>& steps, bool keep, std::string& error) {
  for (;;) {
    switch (lines.next(error)) {
      case Lines::Got::end: return Checked::good;
      case Lines::Got::malformed: return Checked::malformed;
      case Lines::Got::unreadable: return Checked::unreadable;
      case Lines::Got::line: break;
    }
    if (!keep) steps.clear();
    LineParser parser{lines.number, steps, error};
    if (!parser.parse(lines.line)) return Checked::malformed;
  }
}

// A source read through its descriptor; read() gives what a pipe holds at once, so a
// step can act as soon as its line is written.  A stop signal ends the wait for input
// (EINTR), however close before it it came.
long readSome(int fd, char* into, size_t room) {
  for (;;) {
    if (stopSignal()) {
      errno = EINTR;
      return -1;
    }
#if !defined(__EMSCRIPTEN__)  // node's file layer has no poll: its reads simply wait
    pollfd wait[2] = {{fd, POLLIN, 0}, {stopSignalDescriptor(), POLLIN, 0}};
    if (poll(wait, wait[1].fd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return -1;
    if (stopSignal()) continue;
    if (wait[0].revents == 0) continue;
#endif
    ssize_t n = ::read(fd, into, room);
    if (n >= 0 || errno != EINTR) return long(n);
  }
}

}  // namespace

struct ScriptReader::Source {
  std::string name;   // as given; "-" is standard input
  int fd = -1;
  bool owned = false; // opened here (standard input is not closed)
  Lines lines;
  std::vector<Step> pending;  // the steps of the line read last (a click is three)
  size_t taken = 0;
  bool done = false;

  std::string named(const std::string& what) const {
    return name == "-" ? what : name + ": " + what;
  }
  std::string unreadable(const std::string& why) const {
    return "cannot read the input script " + name + ": " + why;
  }
  void reset() {
    lines = Lines{};
    int in = fd;
    lines.more = [in](char* into, size_t room) { return readSome(in, into, room); };
  }
};

ScriptReader::ScriptReader() = default;
ScriptReader::~ScriptReader() {
  if (source && source->owned) ::close(source->fd);
}
ScriptReader::ScriptReader(ScriptReader&&) noexcept = default;
ScriptReader& ScriptReader::operator=(ScriptReader&&) noexcept = default;

bool ScriptReader::open(const std::string& name, std::string& error) {
  source = std::make_unique<Source>();
  Source& s = *source;
  s.name = name;
  s.fd = name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  s.owned = name != "-" && s.fd >= 0;
  struct stat st;
  if (s.fd < 0 || fstat(s.fd, &st) != 0) {
    error = s.unreadable(std::strerror(errno));
    source.reset();
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = s.unreadable(std::strerror(EISDIR));
    source.reset();
    return false;
  }
  s.reset();
  if (!S_ISREG(st.st_mode)) return true;
  // A file can be read twice: the whole of it is checked first, keeping nothing but the
  // verdict, so a mistake in its last line costs nothing; then it is read again as it runs.
  off_t startAt = lseek(s.fd, 0, SEEK_CUR);
  std::vector<Step> scratch;
  std::string why;
  Checked checked = parseLines(s.lines, scratch, false, why);
  if (checked == Checked::good && lseek(s.fd, startAt, SEEK_SET) == startAt) {
    s.reset();
    return true;
  }
  error = checked == Checked::malformed ? s.named(why)
                                         : s.unreadable(checked == Checked::unreadable
                                                            ? why
                                                            : std::strerror(errno));
  source.reset();
  return false;
}

ScriptReader::Next ScriptReader::next(Step& step, std::string& error) {
  Source& s = *source;
  while (s.taken == s.pending.size()) {
    if (s.done) return Next::end;
    s.pending.clear();
    s.taken = 0;
    switch (s.lines.next(error)) {
      case Lines::Got::end:
        s.done = true;
        return Next::end;
      case Lines::Got::malformed:
        s.done = true;
        error = s.named(error);
        return Next::refused;
      case Lines::Got::unreadable:
        s.done = true;
        error = s.unreadable(error);
        return Next::refused;
      case Lines::Got::line: break;
    }
    LineParser parser{s.lines.number, s.pending, error};
    if (!parser.parse(s.lines.line)) {
      s.done = true;
      s.pending.clear();
      error = s.named(error);
      return Next::refused;
    }
  }
  step = s.pending[s.taken++];
  return Next::step;
}

const char* keyName(Key key) {
  for (const KeyName& k : KEY_NAMES)
    if (k.key == key) return k.name;
  return nullptr;
}

bool parseScript(const std::string& text, std::vector<Step>& steps, std::string& error) {
  steps.clear();
  Lines lines;
  size_t at = 0;
  lines.more = [&](char* into, size_t room) {
    size_t n = text.copy(into, room, at);
    at += n;
    return long(n);
  };
  if (parseLines(lines, steps, true, error) == Checked::good) return true;
  steps.clear();
  return false;
}

bool readScript(const std::string& source, std::vector<Step>& steps, std::string& error) {
  steps.clear();
  ScriptReader reader;
  if (!reader.open(source, error)) return false;
  Step step;
  for (;;) {
    switch (reader.next(step, error)) {
      case ScriptReader::Next::step: steps.push_back(step); continue;
      case ScriptReader::Next::end: return true;
      case ScriptReader::Next::refused: steps.clear(); return false;
    }
  }
}

}  // namespace host
