// The bar over the picture: play/pause, the time and the length, a seek
// slider, the track's name, a file button, live input and full screen. It
// moves out of the way after a few seconds of playing untouched, and stays
// as it is while paused. Every control is
// a real button or input, so it works by keyboard, by touch and with a
// screen reader. It comes on mouse moves, taps and Tab (keyboard focus),
// not on the keys that act by themselves (Space, the arrows, f), so that
// a picture paused by a key stays whole.

const kHideAfterMs = 2500;

export function clockText(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) seconds = 0;
  const whole = Math.floor(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor(whole / 60) % 60;
  const s = String(whole % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

export class Controls {
  // actions: playPause(), seek(seconds), file(File), live(kind), fullscreen().
  constructor(actions) {
    this.actions = actions;
    this.bar = document.getElementById('bar');
    this.play = document.getElementById('play');
    this.time = document.getElementById('time');
    this.seek = document.getElementById('seek');
    this.length = document.getElementById('length');
    this.name = document.getElementById('name');
    this.hideTimer = 0;
    this.dragging = false;
    this.playing = false;
    this.active = false;

    this.play.addEventListener('click', () => actions.playPause());
    document.getElementById('fullscreen').addEventListener('click', () => actions.fullscreen());
    for (const button of document.querySelectorAll('.live-mic')) button.addEventListener('click', () => actions.live('microphone'));
    for (const button of document.querySelectorAll('.live-tab')) {
      button.hidden = !actions.canShareTab;
      button.addEventListener('click', () => actions.live('tab'));
    }
    for (const input of [document.getElementById('file'), document.getElementById('file-bar')]) {
      input.addEventListener('change', () => {
        const file = input.files && input.files[0];
        input.value = '';
        input.blur();
        if (file) actions.file(file);
      });
    }
    this.seek.addEventListener('input', () => {
      this.dragging = true;
      this.time.textContent = clockText(Number(this.seek.value));
    });
    this.seek.addEventListener('change', () => {
      this.dragging = false;
      actions.seek(Number(this.seek.value));
    });
    this.bar.addEventListener('focusin', () => this.wake());
    this.bar.addEventListener('focusout', () => this.wake());
    for (const type of ['mousemove', 'pointerdown', 'touchstart']) {
      window.addEventListener(type, () => this.wake(), {passive: true});
    }
    window.addEventListener('keydown', (event) => {
      if (event.key === 'Tab') this.wake();
    });
  }

  get away() { return this.bar.classList.contains('away'); }

  // Brings the bar back and starts the wait before it goes again.
  wake() {
    if (!this.active) return;
    this.bar.classList.remove('away');
    document.body.classList.remove('quiet');
    clearTimeout(this.hideTimer);
    if (this.playing) this.hideTimer = setTimeout(() => this.rest(), kHideAfterMs);
  }

  rest() {
    if (!this.playing || this.dragging || this.bar.contains(document.activeElement)) return;
    this.bar.classList.add('away');
    document.body.classList.add('quiet');
  }

  // What the bar shows: a track or live input (or nothing: the bar hides).
  update({active, playing, position, duration, name, live}) {
    if (active !== this.active) {
      this.active = active;
      this.bar.hidden = !active;
      // A track starts with the whole picture; the bar is one move away.
      if (active && !this.bar.contains(document.activeElement)) {
        this.bar.classList.add('away');
        document.body.classList.add('quiet');
      }
    }
    if (!active) return;
    if (playing !== this.playing) {
      this.playing = playing;
      this.play.textContent = playing ? '\u23F8' : '\u25B6';
      this.play.setAttribute('aria-label', playing ? 'Pause' : 'Play');
      clearTimeout(this.hideTimer);
      if (playing && !this.away) this.hideTimer = setTimeout(() => this.rest(), kHideAfterMs);
    }
    const finite = Number.isFinite(duration);
    this.seek.disabled = live || !finite;
    if (!this.dragging) {
      this.time.textContent = clockText(position);
      if (finite) {
        if (Number(this.seek.max) !== duration) this.seek.max = String(duration);
        this.seek.value = String(Math.min(duration, Math.max(0, position)));
      }
    }
    this.seek.setAttribute('aria-valuetext', `${clockText(position)} of ${live ? 'live input' : clockText(duration)}`);
    this.length.textContent = live ? 'live' : clockText(duration);
    if (this.name.textContent !== name) this.name.textContent = name;
  }
}
