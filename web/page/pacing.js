// The picture follows the sound's clock by the native live player's rule
// (host/play/frame_scheduler, compiled into the wasm): frame n is due once
// the sound heard has reached n / fps; a pass draws every frame index since
// the last one, once and in order, up to the player's catch-up cap (the
// older ones are skipped and counted), and requestAnimationFrame only
// decides when the newest is shown.

// The frame due at `seconds` heard, held to the track's last frame; -1
// before the start.
export function dueFrame(engine, seconds, frames) {
  if (!(seconds >= 0)) return -1;
  return Math.min(engine.frameAtSeconds(seconds), frames - 1);
}

// The frames this pass draws ({first, last}, the last shown) or null.
export function framesToDraw(engine, seconds, frames) {
  const due = dueFrame(engine, seconds, frames);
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
