// fsync and fdatasync of the headless front end under node (a --js-library): emscripten's
// own return at once, which suits its in-memory file systems, but under node the files are
// the host's own (NODERAWFS), and the backups are synced before they are renamed into
// place, as the native program syncs them.
mergeInto(LibraryManager.library, {
  $syncHostFile__deps: ['$SYSCALLS'],
  $syncHostFile: function (fd, dataOnly) {
    var stream = SYSCALLS.getStreamFromFD(fd);
    try {
      if (dataOnly) require('fs').fdatasyncSync(stream.nfd);
      else require('fs').fsyncSync(stream.nfd);
    } catch (e) {
      if (!e.code || !(e.code in ERRNO_CODES)) throw e;
      return ERRNO_CODES[e.code];
    }
    return 0;
  },
  fd_sync__deps: ['$syncHostFile', '$FS'],
  fd_sync__sig: 'ii',
  fd_sync: function (fd) {
    try {
      return syncHostFile(fd, false);
    } catch (e) {
      if (!(e instanceof FS.ErrnoError)) throw e;
      return e.errno;
    }
  },
  __syscall_fdatasync__deps: ['$syncHostFile', '$FS'],
  __syscall_fdatasync__sig: 'ii',
  __syscall_fdatasync: function (fd) {
    try {
      return -syncHostFile(fd, true);
    } catch (e) {
      if (!(e instanceof FS.ErrnoError)) throw e;
      return -e.errno;
    }
  },
});
