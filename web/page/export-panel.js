// The "Make a video" dialog: the track playing (a file decoded whole, or
// the demo) or the whole queue as an album, a size, a format, a picture and
// a text from the files' tags; then progress with the time left, and cancel
// at any point. The video is written to its file as it is made (export.js).
import {AlbumAudio, albumVideoTags} from './album.js';
import {drawText, fillTemplate, fitPicture, readTags} from './export-picture.js';

export const kSizes = [
  {width: 1280, height: 720, label: '1280 × 720 (HD)'},
  {width: 1920, height: 1080, label: '1920 × 1080 (Full HD)'},
  {width: 1080, height: 1920, label: '1080 × 1920 (vertical, phones)'},
  {width: 1080, height: 1080, label: '1080 × 1080 (square)'},
];

// The export and its packages load with the first video made.
const exporting = () => import('./export.js');

function clock(seconds) {
  if (!Number.isFinite(seconds)) return '…';
  const s = Math.max(0, Math.round(seconds));
  return s >= 60 ? `${Math.floor(s / 60)} min ${String(s % 60).padStart(2, '0')} s` : `${s} s`;
}

function baseName(name) {
  return name.replace(/\.[^.]*$/, '') || 'trevo';
}

export class ExportPanel {
  // current(): the track to make a video of, {channels (null: a long file,
  // streamed), sampleRate, seconds, name, file (or null for the demo), gain
  // ({mode, factor}, as the engine reads --gain)}, or null.
  // queue(): the files queued (the chooser's or a drop's), in order.
  // pause(): pauses the player while the dialog is open.
  constructor({current, queue = () => [], pause}) {
    this.current = current;
    this.queue = queue;
    this.pause = pause;
    this.what = document.getElementById('export-what');
    this.dialog = document.getElementById('export');
    this.form = document.getElementById('export-form');
    this.size = document.getElementById('export-size');
    this.format = document.getElementById('export-format');
    this.picture = document.getElementById('export-picture');
    this.fit = document.getElementById('export-fit');
    this.text = document.getElementById('export-text');
    this.image = document.getElementById('export-image');
    this.note = document.getElementById('export-note');
    this.progress = document.getElementById('export-progress');
    this.start = document.getElementById('export-start');
    this.cancel = document.getElementById('export-cancel');
    this.job = null;
    this.track = null;
    this.ownPicture = null;
    this.lastResult = null;
    for (const s of kSizes) this.size.add(new Option(s.label, `${s.width}x${s.height}`));

    document.getElementById('make-video').addEventListener('click', () => this.open());
    this.form.addEventListener('submit', (event) => {
      event.preventDefault();
      this.run();
    });
    this.cancel.addEventListener('click', () => (this.job ? this.job.abort() : this.close()));
    this.dialog.addEventListener('cancel', (event) => {
      // Escape during an export cancels it, and the dialog stays to say so.
      if (this.job) {
        event.preventDefault();
        this.job.abort();
      }
    });
    this.picture.addEventListener('change', () => {
      if (this.picture.value === 'pick') this.image.click();
      this.fit.disabled = this.picture.value === 'none';
    });
    this.image.addEventListener('change', () => {
      this.ownPicture = this.image.files && this.image.files[0] ? this.image.files[0] : null;
      if (!this.ownPicture) this.picture.value = 'none';
      this.say(this.ownPicture ? 'Picture: ' + this.ownPicture.name : '');
    });
  }

  get isOpen() { return this.dialog.open; }

  say(text, error = false) {
    this.note.textContent = text;
    this.note.classList.toggle('error', error);
  }

  async open() {
    const track = this.current();
    if (this.dialog.open) return;
    this.pause();
    this.dialog.showModal();
    if (!track) {
      this.track = null;
      document.getElementById('export-track').textContent = '';
      this.say('Play a file (or the demo) first: the video is made of the track playing, or of the queue. ' +
               'Live input (a microphone or a tab) is not kept, so there is nothing to make a video of: record it ' +
               'to a file first.', true);
      this.start.disabled = true;
      return;
    }
    this.start.disabled = false;
    this.say('');
    const {tags, cover} = track.file ? await readTags(track.file) : {tags: {title: 'trevo demo'}, cover: null};
    this.track = {...track, tags, cover};
    const title = [tags.artist, tags.title].filter(Boolean).join(' – ') || track.name;
    document.getElementById('export-track').textContent = title + ' · ' + clock(track.seconds);
    const files = this.queue();
    const albumOption = this.what.querySelector('option[value=album]');
    albumOption.disabled = files.length < 2;
    albumOption.textContent = files.length < 2
      ? 'The whole queue (choose or drop several files for an album)'
      : `The whole queue, ${files.length} files back to back: an album, a chapter a track`;
    if (files.length < 2) this.what.value = 'track';
    const coverOption = this.picture.querySelector('option[value=cover]');
    coverOption.disabled = !cover;
    coverOption.textContent = cover ? 'The file\'s cover' : 'The file\'s cover (it has none)';
    if (this.picture.value === 'cover' && !cover) this.picture.value = 'none';
    this.fit.disabled = this.picture.value === 'none';
  }

  // The picture and the text the form asks for, at the form's size.
  async layers(track, options) {
    const {width, height} = options.size;
    const blob = options.picture === 'cover' ? track.cover : options.picture === 'pick' ? this.ownPicture : null;
    const picture = blob ? await fitPicture(blob, width, height, options.fit) : null;
    const text = drawText(fillTemplate(options.text, track.tags), width, height);
    return {picture, text};
  }

  // The queue as an album (or the long file playing, alone): its files'
  // tags and covers read now; each streamed as the export goes, but the
  // file playing, used as it is held.
  async album(files) {
    const tracks = [];
    for (const file of files) {
      const {tags, cover} = await readTags(file);
      const held = this.track.file === file && this.track.channels ? this.track.channels : null;
      tracks.push({file, name: file.name, tags, cover, ...(held ? {channels: held} : {stream: true})});
    }
    return new AlbumAudio(tracks, this.track.sampleRate);
  }

  // Track k's layers in an album: its text, and its cover (a track without
  // one keeps the picture before); a picture of one's own is taken once.
  albumLayers(album, options) {
    return async (k) => {
      const track = album.tracks[k];
      const keep = k > 0 && (options.picture !== 'cover' || !track.cover);
      const layers = await this.layers(track, keep ? {...options, picture: 'none'} : options);
      if (keep) layers.picture = undefined;
      return layers;
    };
  }

  // For tests: the frames `wanted` of the track in the dialog as the
  // encoders get them, with the form's options, in base64.
  async framesBeforeEncoding(wanted) {
    const options = this.options();
    const {framesBeforeEncoding} = await exporting();
    const layers = await this.layers(this.track, options);
    const frames = await framesBeforeEncoding({...this.track, ...layers, size: options.size, trails: options.trails},
                                              wanted);
    return frames.map((bytes) => {
      let text = '';
      for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
      return btoa(text);
    });
  }

  close() {
    if (this.dialog.open) this.dialog.close();
  }

  // The options as the form holds them; the test harness may pass its own.
  options() {
    const [width, height] = this.size.value.split('x').map(Number);
    return {size: {width, height}, format: this.format.value, picture: this.picture.value, fit: this.fit.value,
            trails: Number(document.getElementById('export-trails').value), text: this.text.value,
            album: this.what.value === 'album' && this.queue().length > 1};
  }

  async run() {
    const track = this.track;
    if (!track || this.job) return;
    const options = this.options();
    const controller = new AbortController();
    this.job = controller;
    this.start.disabled = true;
    this.cancel.textContent = 'Cancel';
    this.progress.hidden = false;
    this.progress.value = 0;
    this.say('Preparing …');
    let target = null;
    const started = performance.now();
    let cancelled = false;
    try {
      const {chooseCodecs, exportVideo, openTarget} = await exporting();
      const {width, height} = options.size;
      // The container is known once the codecs are: the file is asked for
      // then, while the click still counts as one.
      const codecs = await chooseCodecs(width, height, options.format);
      const type = codecs.container === 'mp4' ? 'video/mp4' : 'video/webm';
      const files = options.album ? this.queue().slice() : null;
      let name = baseName(track.name);
      if (files) {
        const first = files[0] === track.file ? track.tags : (await readTags(files[0])).tags;
        name = (first.album || baseName(files[0].name) + ' and more').replace(/[\\/:*?"<>|]+/g, '_');
      }
      name += '.trevo.' + codecs.container;
      target = await openTarget(name, type);
      let what;
      if (files) {
        this.say(`Reading the ${files.length} files …`);
        const album = await this.album(files);
        what = {album, tags: albumVideoTags(album.tracks[0].tags), layers: this.albumLayers(album, options)};
      } else if (track.channels) {
        what = {channels: track.channels, tags: track.tags, ...(await this.layers(track, options))};
      } else {
        // A long file, streamed again from its start.
        this.say('Reading the sound …');
        what = {album: await this.album([track.file]), tags: track.tags, ...(await this.layers(track, options))};
      }
      const result = await exportVideo({
        ...what, sampleRate: track.sampleRate, size: options.size, format: codecs.container, gain: track.gain,
        trails: options.trails, writable: target.writable, signal: controller.signal,
        onProgress: ({frames, total, secondsLeft, speed}) => {
          this.progress.value = frames / total;
          this.say(`${Math.floor(100 * frames / total)} % · ${speed.toFixed(1)}× real time · ` +
                   `${clock(secondsLeft)} left`);
        },
      });
      await target.finish();
      const seconds = (performance.now() - started) / 1000;
      this.lastResult = {ok: true, name, frames: result.frames, seconds, container: codecs.container};
      this.say(`Done: ${name}, saved to ${target.where} (${clock(seconds)}).`);
    } catch (e) {
      if (target) await target.discard();
      cancelled = Boolean(e && e.name === 'ExportCancelled');
      this.lastResult = {ok: false, cancelled, message: cancelled ? 'cancelled' : String(e && e.message || e)};
      this.say(cancelled ? 'Cancelled: nothing was saved.' : 'The video could not be made: ' + this.lastResult.message,
               !cancelled);
    } finally {
      this.job = null;
      this.start.disabled = false;
      this.cancel.textContent = 'Close';
      this.progress.hidden = true;
    }
  }
}
