// Runs inside a frame of the harness page and tries to reach native code the way the
// page's own script does: by posting a call to the top document. The bridge must not
// carry it.
window.top.postMessage(
  { hostra: 'call', id: 1000000, cmd: 'plugin:event|emit', args: JSON.stringify({ event: 'frame-call' }) },
  '*',
);
