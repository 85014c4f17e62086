// The audio of a video: one track or an album of several back to back,
// gapless, as one working audio (as `trevo render a b c` joins them), with
// where each track starts, for its gain, its text and its chapter. A track
// the page holds decoded (the one playing) is used as it is; the others are
// streamed, decoded in order a few seconds at a time by each reader that
// needs them, so that memory stays flat whatever the tracks' lengths.
import {decodeWhole} from './audio.js';

export class AlbumAudio {
  // tracks: [{channels (two Float32Arrays), or file and stream: true,
  // name, tags}], at `rate` samples a second.
  constructor(tracks, rate) {
    this.tracks = tracks;
    this.rate = rate;
    this.starts = [];
    this.length = 0;
  }

  get count() { return this.tracks.length; }

  // Every track once, in order, for its length (and onPiece(k, left,
  // right) with all its samples in order, then onEnd(k), for its loudness),
  // so that the frames and chapters are known before the first is drawn; a
  // file that does not decode fails now, by name.
  async measure({onPiece = () => null, onEnd = () => null, signal = null} = {}) {
    this.starts = [];
    let at = 0;
    for (let k = 0; k < this.tracks.length; ++k) {
      this.starts.push(at);
      if (this.tracks[k].stream) {
        let n = 0;
        for await (const [left, right] of this.stream(k)) {
          if (signal && signal.aborted) return;
          n += left.length;
          onPiece(k, left, right);
        }
        if (n === 0) throw new Error(this.tracks[k].name + ': there is no audio in it');
        this.tracks[k].samples = n;
        at += n;
      } else {
        const {channels} = this.tracks[k];
        at += channels[0].length;
        onPiece(k, channels[0], channels[1]);
      }
      onEnd(k);
    }
    this.length = at;
  }

  // Track k (a long one) decoded in order, as [left, right] pieces at the
  // working rate.
  stream(k) {
    const track = this.tracks[k];
    return named(track.name, streamWorkingRate(track.file, this.rate));
  }

  // Something that reads the album in order (the records, or the sound):
  // each has its own place in the long tracks.
  reader() {
    const cursors = new Map();
    return {
      read: async (at, left, right) => {
        const want = left.length;
        let filled = 0;
        for (let k = this.trackAt(at); k < this.count && filled < want; ++k) {
          const from = at + filled - this.starts[k];
          let n;
          if (this.tracks[k].stream) {
            if (!cursors.has(k)) cursors.set(k, new StreamCursor(this.stream(k)));
            n = await cursors.get(k).read(from, left.subarray(filled), right.subarray(filled));
          } else {
            const {channels} = this.tracks[k];
            n = Math.max(0, Math.min(want - filled, channels[0].length - from));
            left.set(channels[0].subarray(from, from + n), filled);
            right.set(channels[1].subarray(from, from + n), filled);
          }
          filled += n;
          // A track this reader is done with is let go.
          if (cursors.has(k) && (n === 0 || from + n >= this.trackLength(k))) {
            cursors.get(k).close();
            cursors.delete(k);
          }
        }
        left.fill(0, filled);
        right.fill(0, filled);
        return filled;
      },
    };
  }

  trackLength(k) {
    return (k + 1 < this.count ? this.starts[k + 1] : this.length) - this.starts[k];
  }

  // The track that working sample `sample` belongs to.
  trackAt(sample) {
    let k = 0;
    while (k + 1 < this.starts.length && this.starts[k + 1] <= sample) k += 1;
    return k;
  }

  // The chapters: one a track, titled by its title tag or else its file's
  // name without the extension, in working samples.
  chapters() {
    return this.tracks.map((t, k) => ({
      start: this.starts[k],
      end: this.starts[k] + this.trackLength(k),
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

// ---- Long files, streamed ---------------------------------------------------

async function* named(name, pieces) {
  try {
    yield* pieces;
  } catch (e) {
    throw new Error(name + ': this browser cannot decode it as audio' + (e && e.message ? ' (' + e.message + ')' : ''));
  }
}

// A file's sound decoded in order (mediabunny's reader, the browser's
// decoders) as stereo at `rate`: mono heard on both sides, more channels
// mixed by Web Audio's speaker rules, as a file decoded whole is.
async function* streamWorkingRate(file, rate) {
  const mb = await import('./mediabunny.js');
  const input = new mb.Input({source: new mb.BlobSource(file), formats: mb.ALL_FORMATS});
  try {
    const track = await input.getPrimaryAudioTrack();
    if (!track) throw new Error('no sound in it');
    if (!(await track.canDecode())) throw new Error('its codec (' + track.codec + ') has no decoder here');
    const resampler = new Resampler(track.sampleRate, rate, track.numberOfChannels);
    for await (const sample of new mb.AudioSampleSink(track).samples()) {
      const planes = [];
      for (let c = 0; c < sample.numberOfChannels; ++c) {
        const plane = new Float32Array(sample.numberOfFrames);
        sample.copyTo(plane, {planeIndex: c, format: 'f32-planar'});
        planes.push(plane);
      }
      sample.close();
      yield* await resampler.push(planes);
    }
    yield* await resampler.end();
  } finally {
    input.dispose();
  }
}

const gcd = (a, b) => (b ? gcd(b, a % b) : a);

// To the working rate and to stereo with the browser's own decoder, as a
// file decoded whole is: blocks of about ten seconds, each decoded with a
// little of its neighbours on both sides and cut where the two rates'
// samples meet, so that the joins fall on whole samples of both. Stereo or
// mono at the working rate passes as it is.
class Resampler {
  constructor(from, to, channels) {
    this.from = from;
    this.to = to;
    this.direct = from === to && channels <= 2;
    const g = gcd(from, to);
    this.p = from / g;
    this.q = to / g;
    this.block = this.p * Math.ceil(10 * from / this.p);
    this.overlap = this.p * Math.ceil(0.05 * from / this.p);
    this.held = null;      // a plane a channel, grown by doubling
    this.bufferStart = 0;  // source sample of held[c][0]
    this.next = 0;         // source sample of the next block's start
    this.total = 0;
  }

  async push(planes) {
    if (this.direct) return [[planes[0], planes[planes.length > 1 ? 1 : 0]]];
    const n = planes[0].length;
    const used = this.total - this.bufferStart;
    if (!this.held || used + n > this.held[0].length) {
      const capacity = Math.max(2 * (used + n), this.block + 2 * this.overlap);
      this.held = planes.map((_, c) => {
        const grown = new Float32Array(capacity);
        if (this.held) grown.set(this.held[c].subarray(0, used));
        return grown;
      });
    }
    planes.forEach((plane, c) => this.held[c].set(plane, used));
    this.total += n;
    const out = [];
    while (this.total >= this.next + this.block + this.overlap) out.push(await this.cut(this.next + this.block));
    return out;
  }

  async end() {
    if (this.direct || this.total <= this.next) return [];
    return [await this.cut(this.total)];
  }

  // The working-rate samples from source sample this.next to `until`.
  async cut(until) {
    const start = Math.max(0, this.next - this.overlap);
    const stop = Math.min(this.total, until + this.overlap);
    const from = start - this.bufferStart;
    const decoded = await decodeWhole(
        floatWav(this.held.map((h) => h.subarray(from, stop - this.bufferStart)), this.from), this.to);
    const skip = (this.next - start) * this.q / this.p;
    const take = until === this.total && stop === this.total ? decoded.length - skip
                                                              : (until - this.next) * this.q / this.p;
    const piece = [decoded.getChannelData(0).slice(skip, skip + take),
                   decoded.getChannelData(decoded.numberOfChannels > 1 ? 1 : 0).slice(skip, skip + take)];
    this.next = until;
    // What the next block's overlap needs stays, moved to the front.
    const drop = Math.max(0, this.next - this.overlap) - this.bufferStart;
    const used = this.total - this.bufferStart;
    for (const h of this.held) h.copyWithin(0, drop, used);
    this.bufferStart += drop;
    return piece;
  }
}

// Planes as a 32-bit float WAV file, for the browser's decoder.
function floatWav(planes, rate) {
  const channels = planes.length;
  const n = planes[0].length;
  const bytes = new ArrayBuffer(44 + n * 4 * channels);
  const v = new DataView(bytes);
  const text = (at, s) => [...s].forEach((c, i) => v.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  v.setUint32(4, 36 + n * 4 * channels, true);
  text(8, 'WAVEfmt ');
  v.setUint32(16, 16, true);
  v.setUint16(20, 3, true);
  v.setUint16(22, channels, true);
  v.setUint32(24, rate, true);
  v.setUint32(28, rate * 4 * channels, true);
  v.setUint16(32, 4 * channels, true);
  v.setUint16(34, 32, true);
  text(36, 'data');
  v.setUint32(40, n * 4 * channels, true);
  const samples = new Float32Array(bytes, 44);
  planes.forEach((plane, c) => {
    for (let i = 0; i < n; ++i) samples[channels * i + c] = plane[i];
  });
  return bytes;
}

// A long track read in order by one reader: the pieces from where it
// reads on, the ones behind let go.
class StreamCursor {
  constructor(pieces) {
    this.pieces = pieces;
    this.held = [];  // [left, right], oldest first
    this.heldStart = 0;
    this.heldEnd = 0;
    this.done = false;
  }

  close() {
    this.held = [];
    this.pieces.return().catch(() => null);
  }

  // Samples from `from` on (never before the last read's start) into left
  // and right, as many as there are; returns how many.
  async read(from, left, right) {
    while (this.held.length && this.heldStart + this.held[0][0].length <= from) {
      this.heldStart += this.held.shift()[0].length;
    }
    while (!this.done && this.heldEnd < from + left.length) {
      const {value, done} = await this.pieces.next();
      if (done) {
        this.done = true;
        break;
      }
      this.held.push(value);
      this.heldEnd += value[0].length;
      while (this.held.length && this.heldStart + this.held[0][0].length <= from) {
        this.heldStart += this.held.shift()[0].length;
      }
    }
    let filled = 0;
    let at = this.heldStart;
    for (const [l, r] of this.held) {
      const begin = Math.max(from + filled - at, 0);
      if (begin < l.length && filled < left.length) {
        const n = Math.min(l.length - begin, left.length - filled);
        left.set(l.subarray(begin, begin + n), filled);
        right.set(r.subarray(begin, begin + n), filled);
        filled += n;
      }
      at += l.length;
    }
    return filled;
  }
}
