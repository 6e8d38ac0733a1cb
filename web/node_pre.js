// The headless front end under node.
//
// The whole module is compiled as it loads, on node's compiler threads, rather than each
// function when it is first called: the compiling then belongs to start-up (which it
// does not lengthen), not to the first steps of a script that reach new code.
require('v8').setFlagsFromString('--no-wasm-lazy-compilation');
// The JavaScript between the module and the host's files (emscripten's file system over
// node's, and node's own) runs a few hundred times a session, each function too seldom for
// V8 to leave its interpreter: it is compiled to V8's baseline code on its first call, and
// keeps what it learns of its values from the first call on, rather than after several.
require('v8').setFlagsFromString('--always-sparkplug');
require('v8').setFlagsFromString('--no-lazy-feedback-allocation');

// The process's environment is the program's, as a
// native process's is (emscripten starts with one of its own).
Module.preRun = Module.preRun || [];
Module.preRun.push(() => {
  for (const name of Object.keys(ENV)) delete ENV[name];
  Object.assign(ENV, process.env);
});
// tools/bench: when the run's work ended, measured from the process's start, before node
// waits for the compiler threads it started (which a native process does not have).
if (process.env.V2P_BENCH_CLOCK) {
  process.on('exit', () => {
    require('fs').appendFileSync(process.env.V2P_BENCH_CLOCK, performance.now() / 1000 + '\n');
  });
}
