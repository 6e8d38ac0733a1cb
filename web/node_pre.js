// The headless front end under node: the process's environment is the program's, as a
// native process's is (emscripten starts with one of its own).
Module.preRun = Module.preRun || [];
Module.preRun.push(() => {
  for (const name of Object.keys(ENV)) delete ENV[name];
  Object.assign(ENV, process.env);
});
