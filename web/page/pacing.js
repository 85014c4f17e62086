// The picture follows the sound's clock by the native live player's rules
// (host/schedule, linked into the wasm): the frame due when the sound heard
// reaches a time, and a pass that draws every frame index since the last
// one, once and in order, up to the player's catch-up cap (the older ones
// are skipped and counted); requestAnimationFrame only decides when the
// newest is shown.

// The frames this pass draws ({first, last}, the last shown) or null, for
// `seconds` of a track of `frames` frames (Infinity: no end known) heard.
export function framesToDraw(engine, seconds, frames) {
  const due = engine.dueFrame(seconds, frames);
  return due < 0 ? null : engine.schedule(due);
}

// A start or a seek to `seconds`: the animation goes on from the frame
// there; the frames in between are not drawn (a seek is not a stall).
export function restartAt(engine, seconds) {
  engine.scheduleFrom(Math.max(0, engine.frameAtSeconds(Math.max(0, seconds))));
}

// Calls onPass(time) on every display frame until stop() is called.
export function everyDisplayFrame(onPass) {
  let running = true;
  const step = (time) => {
    if (!running) return;
    requestAnimationFrame(step);
    onPass(time);
  };
  requestAnimationFrame(step);
  return {stop: () => { running = false; }};
}
