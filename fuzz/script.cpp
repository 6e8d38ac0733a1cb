// Fuzz target "script": the headless front end's script reader over any text.
//
// A refusal must be clear: no steps, and a message "line N: reason" with N a line of the
// text, printable and short whatever the text held.  A parsed script must hold only steps the runner can apply (a known key, a
// printable character, a button, a file name that is one word) each naming a line of
// the text; and written out again one step a line it must parse to the same steps.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/script.h"

namespace {

using host::Step;
using host::StepKind;

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "script: %s %s\n", what, detail.c_str());
  std::abort();
}

int lineCount(const std::string& text) {
  // getline's count: a last line without a line break still counts.
  int n = 0;
  for (char c : text) n += c == '\n';
  if (!text.empty() && text.back() != '\n') ++n;
  return n;
}

bool plainWord(const std::string& s) {
  if (s.empty() || s[0] == '#') return false;
  for (unsigned char c : s)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return false;
  return true;
}

std::string button(host::Button b) { return b == host::Button::left ? "left" : "right"; }

// The step as a script line of its own.
std::string lineOf(const Step& s) {
  switch (s.kind) {
    case StepKind::key:
      return std::string("key ") + host::keyName(s.key) + " " + std::to_string(s.count);
    case StepKind::type: return "type " + s.text;
    case StepKind::move: return "move " + std::to_string(s.x) + " " + std::to_string(s.y);
    case StepKind::press: return "press " + button(s.button);
    case StepKind::release: return "release " + button(s.button);
    case StepKind::shot: return "shot " + s.file;
    case StepKind::vram: return "vram " + s.file;
  }
  fail("a step of no known kind");
}

bool same(const Step& a, const Step& b) {
  return a.kind == b.kind && a.key == b.key && a.count == b.count && a.text == b.text && a.x == b.x &&
         a.y == b.y && a.button == b.button && a.file == b.file;
}

void checkStep(const Step& s, int lines) {
  if (s.line < 1 || s.line > lines) fail("a step names a line outside the text");
  switch (s.kind) {
    case StepKind::key:
      if (!host::keyName(s.key)) fail("a key step with no key");
      if (s.count < 1 || s.count > host::KEY_COUNT_MAX) fail("a key count out of its range");
      break;
    case StepKind::type:
      if (s.text.empty()) fail("a type step with no text");
      for (char c : s.text)
        if (c < 0x20 || c > 0x7E) fail("a typed character that is not printable");
      break;
    case StepKind::press:
    case StepKind::release:
      if (s.button != host::Button::left && s.button != host::Button::right)
        fail("a button that is neither");
      break;
    case StepKind::shot:
    case StepKind::vram:
      if (!plainWord(s.file)) fail("a file name that is not one word", s.file);
      if (s.file.size() > host::WORD_BYTES_MAX) fail("a file name longer than a word may be");
      break;
    case StepKind::move: break;
    default: fail("a step of no known kind");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<Step> steps;
  std::string error;
  int lines = lineCount(text);
  if (!host::parseScript(text, steps, error)) {
    if (!steps.empty()) fail("a refused script left steps behind");
    int n = 0;
    if (std::sscanf(error.c_str(), "line %d: ", &n) != 1 || error.find(": ") == std::string::npos)
      fail("a refusal that names no line", error);
    if (n < 1 || n > lines) fail("a refusal names a line outside the text", error);
    if (error.size() <= error.find(": ") + 2) fail("a refusal that gives no reason", error);
    // What a refusal repeats of the script is quoted: no control byte of it reaches the
    // terminal, and a long line is cut short.
    for (char c : error)
      if ((c >= 0 && c < 0x20) || c == 0x7F) fail("a refusal with a control byte in it");
    if (error.size() > 1000) fail("a refusal that repeats too much of the script");
    return 0;
  }
  for (const Step& s : steps) checkStep(s, lines);

  std::string again;
  for (const Step& s : steps) again += lineOf(s) + "\n";
  std::vector<Step> reread;
  if (!host::parseScript(again, reread, error)) fail("the steps written out were refused", error);
  if (reread.size() != steps.size()) fail("the steps written out parse to another count");
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!same(steps[i], reread[i]))
      fail("a step written out parses to another step", lineOf(steps[i]));
    if (reread[i].line != int(i) + 1) fail("a step of the written-out script names another line");
  }
  return 0;
}
