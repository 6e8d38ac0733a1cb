// The page's front end (the browser build): the machine's screen on the page's canvas
// and the page's keys and pointer as the machine's input.  The page turns each of its
// events into a line of the headless script's language ("key RETURN", "type a", "move
// 100 20", "press left"), and those steps take effect one at a time by the step rule
// (host/step_rule.h), each when the program has settled: what a person does on the page
// reaches the program exactly as the same script would.
//
// While the program waits with nothing queued, the front end hands control back to the
// page (the wait is one the page resolves, through Asyncify) until an event arrives or a
// frame is due; frames are drawn at most 60 times a second, and only when the screen
// changed, through the same comparison and rendering as the SDL window.
#pragma once
namespace host::web {

// Installs the poll hook.
void start();
// Removes it.
void stop();

}  // namespace host::web
