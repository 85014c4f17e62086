// The bar over the picture: play/pause, the time and the length, a seek
// slider, the track's name, a file button, live input and full screen. It
// moves out of the way after a few seconds of playing untouched, and stays
// as it is while paused. Every control is
// a real button or input, so it works by keyboard, by touch and with a
// screen reader. It comes on mouse moves, taps and Tab (keyboard focus),
// not on the keys that act by themselves (Space, the arrows, f), so that
// a picture paused by a key stays whole.

import {setVolume} from './audio.js';

const kHideAfterMs = 2500;
const kSeekStep = 10;

export function clockText(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) seconds = 0;
  const whole = Math.floor(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor(whole / 60) % 60;
  const s = String(whole % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

export class Controls {
  // actions: playPause(), seek(seconds), seekBy(seconds), files(File[]),
  // live(kind), stop() (live input), step(+1 or -1: the queue),
  // gain(text: as ?gain=), trails(text: as ?trails=), fullscreen(); canShareTab, insecure (no live
  // input on this address).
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
    document.getElementById('stop-live').addEventListener('click', () => actions.stop());
    document.getElementById('prev').addEventListener('click', () => actions.step(-1));
    document.getElementById('next').addEventListener('click', () => actions.step(1));
    this.help = document.getElementById('help');
    for (const button of document.querySelectorAll('.help-open')) button.addEventListener('click', () => this.toggleHelp());
    this.setUpVolume();
    // The gain, as the address gives it; a number not in the list is added.
    const gain = document.getElementById('gain');
    const given = new URLSearchParams(location.search).get('gain') || 'auto';
    if (![...gain.options].some((o) => o.value === given)) gain.add(new Option(`×${given}`, given));
    gain.value = given;
    gain.addEventListener('change', () => actions.gain(gain.value));
    // The trails likewise.
    const trails = document.getElementById('trails');
    const trailsGiven = new URLSearchParams(location.search).get('trails') || '0';
    if (![...trails.options].some((o) => o.value === trailsGiven)) trails.add(new Option(trailsGiven, trailsGiven));
    trails.value = trailsGiven;
    trails.addEventListener('change', () => actions.trails(trails.value));
    document.getElementById('fullscreen').addEventListener('click', () => actions.fullscreen());
    for (const button of document.querySelectorAll('.live-mic')) button.addEventListener('click', () => actions.live('microphone'));
    for (const button of document.querySelectorAll('.live-tab')) {
      // On an insecure address the button stays, to say why it cannot work.
      button.hidden = !actions.canShareTab && !actions.insecure;
      button.addEventListener('click', () => actions.live('tab'));
    }
    for (const input of [document.getElementById('file'), document.getElementById('file-bar')]) {
      input.addEventListener('change', () => {
        const files = input.files ? [...input.files] : [];
        input.value = '';
        input.blur();
        if (files.length) actions.files(files);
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
    // A slider clicked or dragged gives the focus back, so the arrows seek
    // 10 s again and the bar can go; one reached by Tab keeps it, and its
    // keys seek as the page's do.
    this.seek.addEventListener('pointerup', () => this.seek.blur());
    this.seek.addEventListener('keydown', (event) => {
      const step = {ArrowLeft: -kSeekStep, ArrowDown: -kSeekStep, ArrowRight: kSeekStep, ArrowUp: kSeekStep,
                    PageDown: -60, PageUp: 60}[event.key];
      if (step !== undefined) {
        actions.seekBy(step);
      } else if (event.key === 'Home') {
        actions.seek(0);
      } else if (event.key === 'End') {
        actions.seek(Number(this.seek.max));
      } else {
        return;
      }
      event.preventDefault();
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

  // The volume and mute, kept for the next visit.
  setUpVolume() {
    const mute = document.getElementById('mute');
    const slider = document.getElementById('volume');
    let saved = {};
    try {
      saved = JSON.parse(localStorage.getItem('trevo-volume') || '{}');
    } catch (e) {
      saved = {};
    }
    let level = Number.isFinite(saved.level) ? saved.level : 1;
    let muted = Boolean(saved.muted);
    const apply = () => {
      setVolume(level, muted);
      slider.value = String(level);
      slider.setAttribute('aria-valuetext', muted ? 'muted' : `${Math.round(level * 100)} %`);
      mute.setAttribute('aria-pressed', String(muted));
      mute.setAttribute('aria-label', muted ? 'Unmute' : 'Mute');
      mute.title = muted ? 'Unmute' : 'Mute';
      try {
        localStorage.setItem('trevo-volume', JSON.stringify({level, muted}));
      } catch (e) {
        // a browser that keeps nothing
      }
    };
    mute.addEventListener('click', () => {
      muted = !muted;
      apply();
    });
    slider.addEventListener('input', () => {
      level = Number(slider.value);
      muted = level === 0;
      apply();
    });
    slider.addEventListener('pointerup', () => slider.blur());
    apply();
  }

  toggleHelp() {
    if (this.help.open) {
      this.help.close();
    } else {
      this.help.showModal();
    }
  }

  // Asks that the screen stay on while a track plays (phones dim and lock
  // it otherwise); the browser lets the lock go when the page is hidden,
  // so it is asked for again when the page is seen.
  keepAwake(on) {
    this.wanted = on;
    if (!navigator.wakeLock) return;
    if (on && !this.lock && document.visibilityState === 'visible') {
      navigator.wakeLock.request('screen').then((lock) => {
        this.lock = lock;
        lock.addEventListener('release', () => { this.lock = null; });
        if (!this.wanted) lock.release();
      }).catch(() => null);
    } else if (!on && this.lock) {
      this.lock.release().catch(() => null);
      this.lock = null;
    }
    if (!this.watching) {
      this.watching = true;
      document.addEventListener('visibilitychange', () => this.keepAwake(this.wanted));
    }
  }

  get awake() { return Boolean(this.lock); }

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
  update({active, playing, position, duration, name, live, queue = {at: 0, length: 1}}) {
    if (active !== this.active) {
      this.active = active;
      this.bar.hidden = !active;
      // A track starts with the whole picture; the bar is one move away.
      if (active && !this.bar.contains(document.activeElement)) {
        this.bar.classList.add('away');
        document.body.classList.add('quiet');
      }
    }
    if (!active) {
      if (this.wanted) this.keepAwake(false);
      return;
    }
    document.getElementById('stop-live').hidden = !live;
    document.getElementById('prev').hidden = queue.length < 2;
    document.getElementById('next').hidden = queue.length < 2;
    document.getElementById('prev').disabled = queue.at <= 0;
    document.getElementById('next').disabled = queue.at >= queue.length - 1;
    if (playing !== this.playing) {
      this.playing = playing;
      this.play.classList.toggle('playing', playing);
      this.play.setAttribute('aria-label', playing ? 'Pause' : 'Play');
      this.keepAwake(playing);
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
