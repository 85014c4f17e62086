// The audio of a video: one track or an album of several back to back,
// gapless, as one working audio (as `trevo render a b c` joins them), with
// where each track starts, for its gain, its text and its chapter. A track
// the page holds decoded is used as it is; the others are decoded when first
// needed, and only the few in use are held, so an album's memory is that of
// its longest tracks, not of its length.

// Decoded tracks held at once: the records' track, the next one (a frame's
// window reaches into it), and the sound's, which may run ahead.
const kHeld = 3;

export class AlbumAudio {
  // tracks: [{channels (two Float32Arrays) or file, name, tags}];
  // decode(file) gives a file's channels at the working rate.
  constructor(tracks, decode) {
    this.tracks = tracks;
    this.decode = decode;
    this.held = new Map();  // track -> channels, oldest first
    this.starts = [];
    this.length = 0;
  }

  get count() { return this.tracks.length; }

  // Every track once, in order, for its length (and onTrack(k, channels),
  // for its loudness), so that the frames and chapters are known before
  // the first is drawn; a file that does not decode fails now, by name.
  async measure(onTrack = () => null, signal = null) {
    this.starts = [];
    let at = 0;
    for (let k = 0; k < this.tracks.length; ++k) {
      const channels = await this.channels(k);
      if (signal && signal.aborted) return;
      this.starts.push(at);
      at += channels[0].length;
      await onTrack(k, channels);
    }
    this.length = at;
  }

  async channels(k) {
    const track = this.tracks[k];
    if (track.channels) return track.channels;
    if (this.held.has(k)) {
      const channels = this.held.get(k);
      this.held.delete(k);
      this.held.set(k, channels);
      return channels;
    }
    let channels;
    try {
      channels = await this.decode(track.file);
    } catch (e) {
      throw new Error(track.name + ': this browser cannot decode it as audio' + (e && e.message ? ' (' + e.message + ')' : ''));
    }
    if (channels[0].length === 0) throw new Error(track.name + ': there is no audio in it');
    this.held.set(k, channels);
    while (this.held.size > kHeld) this.held.delete(this.held.keys().next().value);
    return channels;
  }

  // The track that working sample `sample` belongs to.
  trackAt(sample) {
    let k = 0;
    while (k + 1 < this.starts.length && this.starts[k + 1] <= sample) k += 1;
    return k;
  }

  // Samples at .. at + left.length into left and right, across the joins;
  // silence after the end. Returns how many are audio.
  async read(at, left, right) {
    const want = left.length;
    let filled = 0;
    for (let k = this.trackAt(at); k < this.count && filled < want; ++k) {
      const channels = await this.channels(k);
      const from = at + filled - this.starts[k];
      const n = Math.min(want - filled, channels[0].length - from);
      if (n <= 0) continue;
      left.set(channels[0].subarray(from, from + n), filled);
      right.set(channels[1].subarray(from, from + n), filled);
      filled += n;
    }
    left.fill(0, filled);
    right.fill(0, filled);
    return filled;
  }

  // The chapters: one a track, titled by its title tag or else its file's
  // name without the extension, in working samples.
  chapters() {
    return this.tracks.map((t, k) => ({
      start: this.starts[k],
      end: k + 1 < this.count ? this.starts[k + 1] : this.length,
      title: (t.tags && t.tags.title) || t.name.replace(/\.[^.]*$/, '') || t.name,
    }));
  }
}

// The video's tags for an album: the first track's, without its title and
// number, titled by the album's name.
export function albumVideoTags(first) {
  const tags = {...first};
  delete tags.title;
  delete tags.track;
  if (first.album) tags.title = first.album;
  return tags;
}
