// An album video's chapters, which mediabunny does not write: a target
// that passes mediabunny's positioned writes on to the file and, as the file
// is closed, adds the chapters where players look for them. In an MP4 that
// is a Nero chapter list (moov/udta/chpl) and a QuickTime chapter track, as
// FFmpeg writes both, in the movie box, which mediabunny writes last, so it
// grows in place (the chapter track's few bytes of titles after it). In a
// WebM it is a Chapters element in the segment's head, in room held there
// from the start by a placeholder tag; the head is laid out again (with a
// SeekHead entry for the chapters) in exactly its old length, so nothing
// after it moves.

// A chapter: {start, end} in working samples, and a title.
const kRoomTag = 'TREVO_CHAPTER_ROOM';

// Sample counts to a clock of `perSecond` ticks, rounded to the nearest as
// FFmpeg rescales them (exact beyond 2^53).
function ticks(samples, rate, perSecond) {
  const n = BigInt(samples) * BigInt(perSecond);
  const r = BigInt(rate);
  return (2n * n + r) / (2n * r);
}

// At most `limit` bytes of UTF-8, never cutting a character.
function utf8(text, limit = Infinity) {
  const bytes = new TextEncoder().encode(text);
  if (bytes.length <= limit) return bytes;
  let end = limit;
  while (end > 0 && (bytes[end] & 0xc0) === 0x80) end -= 1;
  return bytes.subarray(0, end);
}

function concat(parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// ---- MP4 ----------------------------------------------------------------

const fourcc = (text) => new TextEncoder().encode(text);

function u32(value) {
  const out = new Uint8Array(4);
  new DataView(out.buffer).setUint32(0, value);
  return out;
}

function box(type, ...payload) {
  const body = concat(payload);
  return concat([u32(8 + body.length), fourcc(type), body]);
}

// The Nero chapter list: version 1, the starts in 100 ns units, titles of
// at most 255 bytes; at most 255 chapters.
export function chplBox(chapters, rate) {
  const parts = [new Uint8Array([1, 0, 0, 0, 0, 0, 0, 0, Math.min(chapters.length, 255)])];
  for (const c of chapters.slice(0, 255)) {
    const start = new Uint8Array(8);
    new DataView(start.buffer).setBigUint64(0, ticks(c.start, rate, 10000000));
    const title = utf8(c.title, 255);
    parts.push(start, new Uint8Array([title.length]), title);
  }
  return box('chpl', ...parts);
}

// The movie box with the chapter list in its udta (made if it has none).
// Nothing in a movie box points into itself, so it may grow.
export function moovWithChapters(moov, chpl) {
  const view = new DataView(moov.buffer, moov.byteOffset, moov.byteLength);
  for (let at = 8; at + 8 <= moov.length;) {
    const size = view.getUint32(at);
    const type = String.fromCharCode(...moov.subarray(at + 4, at + 8));
    if (size < 8) break;
    if (type === 'udta') {
      const udta = concat([u32(size + chpl.length), moov.subarray(at + 4, at + size), chpl]);
      return concat([u32(moov.length + chpl.length), moov.subarray(4, at), udta, moov.subarray(at + size)]);
    }
    at += size;
  }
  const udta = box('udta', chpl);
  return concat([u32(moov.length + udta.length), moov.subarray(4), udta]);
}

// The movie box's children: [{type, start, end}] (start at the box's size).
function boxes(bytes, from, to) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const out = [];
  for (let at = from; at + 8 <= to;) {
    const size = view.getUint32(at);
    if (size < 8 || at + size > to) break;
    out.push({type: String.fromCharCode(...bytes.subarray(at + 4, at + 8)), start: at, end: at + size});
    at += size;
  }
  return out;
}

function u16(value) {
  return new Uint8Array([value >> 8 & 0xff, value & 0xff]);
}

function u64(value) {
  const out = new Uint8Array(8);
  new DataView(out.buffer).setBigUint64(0, BigInt(value));
  return out;
}

const kIdentity = [0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000];
const zeros = (n) => new Uint8Array(n);

// The QuickTime chapter track (what Apple's players read, and FFmpeg
// before the Nero list): a disabled text track, a sample a chapter (its
// title, marked UTF-8), in milliseconds as FFmpeg writes it; every other
// track points to it (tref/chap). Its samples go in a media box of their
// own after the movie box, at file position `end` (where the movie box now
// ends): returns the movie box and that media box.
export function moovWithChapterTrack(moov, chapters, rate, moovAt) {
  const top = boxes(moov, 8, moov.length);
  const mvhd = top.find((b) => b.type === 'mvhd');
  const view = new DataView(moov.buffer, moov.byteOffset, moov.byteLength);
  const v1 = moov[mvhd.start + 8] === 1;
  const movieScale = view.getUint32(mvhd.start + (v1 ? 28 : 20));
  const nextIdAt = mvhd.end - 4;
  const trackId = view.getUint32(nextIdAt);

  const ms = (samples) => Number(ticks(samples, rate, 1000));
  const starts = chapters.map((c) => ms(c.start));
  const endMs = ms(chapters[chapters.length - 1].end);
  const durations = starts.map((start, i) => (i + 1 < starts.length ? starts[i + 1] : endMs) - start);
  const encd = new Uint8Array([0, 0, 0, 12, ...fourcc('encd'), 0, 0, 1, 0]);
  const samples = chapters.map((c) => {
    const title = utf8(c.title, 0xffff);
    return concat([u16(title.length), title, encd]);
  });
  const data = concat(samples);
  const movieDuration = Math.round(endMs * movieScale / 1000);

  const full = (type, version, flags, ...payload) => box(type, new Uint8Array([version, flags >> 16 & 0xff,
                                                                               flags >> 8 & 0xff, flags & 0xff]),
                                                       ...payload);
  const tkhd = full('tkhd', 0, 2, u32(0), u32(0), u32(trackId), u32(0), u32(movieDuration), zeros(8), u16(0), u16(0),
                    u16(0), u16(0), ...kIdentity.map(u32), u32(0), u32(0));
  const edts = box('edts', full('elst', 0, 0, u32(1), u32(movieDuration), u32(0), u32(0x10000)));
  const mdhd = full('mdhd', 0, 0, u32(0), u32(0), u32(1000), u32(endMs), u16(0), u16(0));
  const hdlr = full('hdlr', 0, 0, u32(0), fourcc('text'), zeros(12), fourcc('SubtitleHandler'), zeros(1));
  const gmhd = box('gmhd', full('gmin', 0, 0, u16(0x40), u16(0x8000), u16(0x8000), u16(0x8000), u16(0), u16(0)),
                   box('text', u16(1), u32(0), u32(0), u32(0), u32(1), u32(0), u32(0), u32(0), u32(0x4000), u16(0)));
  const dinf = box('dinf', full('dref', 0, 0, u32(1), full('url ', 0, 1)));
  // A text sample entry with a stub style: no box, one font.
  const entry = box('text', zeros(6), u16(1), u32(1), zeros(6), zeros(8), u16(0), u16(0), u16(1), zeros(6),
                    box('ftab', u16(1), u16(1), zeros(1)));
  const stsd = full('stsd', 0, 0, u32(1), entry);
  const stts = full('stts', 0, 0, u32(durations.length), ...durations.flatMap((d) => [u32(1), u32(d)]));
  const stsc = full('stsc', 0, 0, u32(1), u32(1), u32(samples.length), u32(1));
  const stsz = full('stsz', 0, 0, u32(0), u32(samples.length), ...samples.map((x) => u32(x.length)));
  const trakWith = (offset) => {
    const large = offset + data.length > 0xffffffff;
    const stco = large ? full('co64', 0, 0, u32(1), u64(offset)) : full('stco', 0, 0, u32(1), u32(offset));
    return box('trak', tkhd, edts, box('mdia', mdhd, hdlr, box('minf', gmhd, dinf,
                                                              box('stbl', stsd, stts, stsc, stsz, stco))));
  };

  // Every other track points to it, right after its header.
  const chap = box('tref', box('chap', u32(trackId)));
  const parts = [];
  for (const b of top) {
    const bytes = moov.subarray(b.start, b.end);
    if (b.type === 'mvhd') {
      const copy = bytes.slice();
      new DataView(copy.buffer).setUint32(nextIdAt - b.start, trackId + 1);
      parts.push(copy);
    } else if (b.type === 'trak' && !boxes(moov, b.start + 8, b.end).some((c) => c.type === 'tref')) {
      const tkhdEnd = boxes(moov, b.start + 8, b.end)[0].end;
      const inner = concat([moov.subarray(b.start + 8, tkhdEnd), chap, moov.subarray(tkhdEnd, b.end)]);
      parts.push(concat([u32(inner.length + 8), fourcc('trak'), inner]));
    } else {
      parts.push(bytes);
    }
  }
  // The new track after the last one, before the user data.
  const lastTrak = top.map((b) => b.type).lastIndexOf('trak');
  const build = (offset) => {
    const children = [...parts.slice(0, lastTrak + 1), trakWith(offset), ...parts.slice(lastTrak + 1)];
    return box('moov', ...children);
  };
  const length = build(0).length;
  const offset = moovAt + length + 8;
  const result = build(offset);
  // A co64 is 4 bytes longer: the offset moves with it.
  const final = result.length === length ? result : build(moovAt + result.length + 8);
  return {moov: final, mdat: box('mdat', data)};
}

// ---- Matroska -------------------------------------------------------------

const kId = {
  segment: 0x18538067, seekHead: 0x114d9b74, seek: 0x4dbb, seekId: 0x53ab, seekPosition: 0x53ac, info: 0x1549a966,
  tracks: 0x1654ae6b, tags: 0x1254c367, tag: 0x7373, simpleTag: 0x67c8, tagName: 0x45a3, cues: 0x1c53bb6b,
  chapters: 0x1043a770, editionEntry: 0x45b9, chapterAtom: 0xb6, chapterUid: 0x73c4, chapterStart: 0x91,
  chapterEnd: 0x92, chapterDisplay: 0x80, chapString: 0x85, chapLanguage: 0x437c, void: 0xec,
};

function idBytes(id) {
  const out = [];
  for (let v = id; v > 0; v = Math.floor(v / 256)) out.unshift(v & 0xff);
  return new Uint8Array(out);
}

// A size as an EBML variable-length integer, of `width` bytes if given
// (a longer one than needed is as valid).
function vint(value, width = 0) {
  let w = 1;
  while (value >= 2 ** (7 * w) - 1) w += 1;
  w = Math.max(w, width);
  const out = new Uint8Array(w);
  let v = value;
  for (let i = w - 1; i >= 0; --i) {
    out[i] = v % 256;
    v = Math.floor(v / 256);
  }
  out[0] |= 0x80 >> (w - 1);
  return out;
}

function element(id, body, sizeWidth = 0) {
  return concat([idBytes(id), vint(body.length, sizeWidth), body]);
}

function uint(id, value, width = 8) {
  const body = new Uint8Array(width);
  let v = BigInt(value);
  for (let i = width - 1; i >= 0; --i) {
    body[i] = Number(v & 0xffn);
    v >>= 8n;
  }
  return element(id, body);
}

// Reads the element at `at`: its id, where its body starts and ends.
function readElement(bytes, at) {
  const first = bytes[at];
  let idLength = 1;
  while (idLength <= 4 && !(first & (0x80 >> (idLength - 1)))) idLength += 1;
  let id = 0;
  for (let i = 0; i < idLength; ++i) id = id * 256 + bytes[at + i];
  const s = at + idLength;
  let sizeLength = 1;
  while (sizeLength <= 8 && !(bytes[s] & (0x80 >> (sizeLength - 1)))) sizeLength += 1;
  let size = bytes[s] & (0xff >> sizeLength);
  for (let i = 1; i < sizeLength; ++i) size = size * 256 + bytes[s + i];
  const body = s + sizeLength;
  return {id, start: at, body, end: body + size};
}

function children(bytes, from, to) {
  const out = [];
  for (let at = from; at < to;) {
    const e = readElement(bytes, at);
    out.push(e);
    at = e.end;
  }
  return out;
}

function readUint(bytes, e) {
  let v = 0;
  for (let i = e.body; i < e.end; ++i) v = v * 256 + bytes[i];
  return v;
}

// The Chapters element: one edition, a chapter atom a chapter, times in
// nanoseconds (always 8 bytes, so its size is known before its times).
export function chaptersElement(chapters, rate) {
  const atoms = chapters.map((c, i) => element(kId.chapterAtom, concat([
    uint(kId.chapterUid, i + 1),
    uint(kId.chapterStart, ticks(c.start, rate, 1e9)),
    uint(kId.chapterEnd, ticks(c.end, rate, 1e9)),
    element(kId.chapterDisplay, concat([element(kId.chapString, utf8(c.title)),
                                        element(kId.chapLanguage, fourcc('und'))])),
  ])));
  return element(kId.chapters, element(kId.editionEntry, concat(atoms)));
}

// The placeholder tag's bytes: room for the chapters and the SeekHead
// entry that finds them, with some to spare for the sizes laid out anew.
export function chapterRoom(chapters, rate) {
  return new Uint8Array(chaptersElement(chapters, rate).length + 64);
}

// The segment's head (from the Segment's id to its first cluster, with
// every later write to it already made) laid out again with the chapters:
// SeekHead, Info, Tracks, Chapters, Tags without the placeholder, then a
// Void over what is left, in the same length.
export function segmentHeadWithChapters(head, chaptersBytes) {
  const segment = readElement(head, 0);
  const dataStart = segment.body;
  const top = children(head, dataStart, head.length);
  const find = (id) => top.find((e) => e.id === id);
  const seekHead = find(kId.seekHead);
  // The Cues, after the clusters, stay where they are.
  let cues = null;
  for (const seek of children(head, seekHead.body, seekHead.end)) {
    const [idElement, position] = children(head, seek.body, seek.end);
    if (readUint(head, idElement) === kId.cues) cues = readUint(head, position);
  }
  let tags = null;
  const oldTags = find(kId.tags);
  if (oldTags) {
    const kept = [];
    for (const tag of children(head, oldTags.body, oldTags.end)) {
      const parts = children(head, tag.body, tag.end).filter((e) => {
        if (e.id !== kId.simpleTag) return true;
        const name = children(head, e.body, e.end).find((c) => c.id === kId.tagName);
        return !name || new TextDecoder().decode(head.subarray(name.body, name.end)) !== kRoomTag;
      });
      if (parts.some((e) => e.id === kId.simpleTag)) {
        kept.push(element(kId.tag, concat(parts.map((e) => head.subarray(e.start, e.end)))));
      }
    }
    if (kept.length) tags = element(kId.tags, concat(kept));
  }
  // Info, Tracks and whatever else mediabunny put there (attachments) as
  // they are.
  const kept = top.filter((e) => e.id !== kId.seekHead && e.id !== kId.tags && e.id !== kId.void);
  const body = [...kept.map((e) => head.subarray(e.start, e.end)), chaptersBytes, ...(tags ? [tags] : [])];
  const ids = [...kept.map((e) => e.id), kId.chapters, ...(tags ? [kId.tags] : [])];
  const seekFor = (positions) => {
    const entries = ids.map((id, i) => [id, positions[i]]);
    if (cues !== null) entries.push([kId.cues, cues]);
    return element(kId.seekHead, concat(entries.map(([id, position]) => element(kId.seek, concat([
      element(kId.seekId, idBytes(id)), uint(kId.seekPosition, position, 5)])))));
  };
  // Its own length does not depend on the positions (5 bytes each).
  const seekLength = seekFor(ids.map(() => 0)).length;
  const positions = [];
  let at = seekLength;
  for (const part of body) {
    positions.push(at);
    at += part.length;
  }
  const laidOut = concat([head.subarray(0, dataStart), seekFor(positions), ...body]);
  // The room held is far more than the 2 bytes of the smallest Void.
  const left = head.length - laidOut.length;
  if (left !== 0 && left < 2) throw new Error('no room left for the chapters');
  if (left === 0) return laidOut;
  const voidBody = left - 1 - (left - 2 <= 126 ? 1 : 8);
  return concat([laidOut, element(kId.void, new Uint8Array(voidBody), left - 2 <= 126 ? 1 : 8)]);
}

// ---- The target -----------------------------------------------------------

// What exportVideo needs to give a video chapters: the format's options
// (mediabunny's callbacks) and tags to add (the WebM's room), and a
// writable over `writable` that adds the chapters as it closes. No
// chapters: the writable itself.
export function withChapters(writable, container, chapters, rate) {
  if (!chapters || chapters.length === 0) return {writable, formatOptions: {}, rawTags: {}};
  const writer = writable.getWriter();
  let moov = null;
  let head = null;
  const formatOptions = container === 'mp4'
    ? {onMoov: (data, position) => { moov = {data: data.slice(), position}; }}
    : {onSegmentHeader: (data, position) => { head = {data: data.slice(), position}; }};
  const rawTags = container === 'mp4' ? {} : {[kRoomTag]: chapterRoom(chapters, rate)};
  const wrapped = new WritableStream({
    async write(chunk) {
      // Later writes into the head (its sizes, the duration, the SeekHead)
      // are kept in the copy that is laid out again.
      if (head && chunk.position !== undefined) {
        const from = Math.max(chunk.position, head.position);
        const to = Math.min(chunk.position + chunk.data.length, head.position + head.data.length);
        if (from < to) {
          head.data.set(chunk.data.subarray(from - chunk.position, to - chunk.position), from - head.position);
        }
      }
      await writer.write(chunk);
    },
    async close() {
      if (moov) {
        const tracked = moovWithChapterTrack(moovWithChapters(moov.data, chplBox(chapters, rate)), chapters, rate,
                                             moov.position);
        const data = concat([tracked.moov, tracked.mdat]);
        await writer.write({type: 'write', data, position: moov.position});
      } else if (head) {
        const data = segmentHeadWithChapters(head.data, chaptersElement(chapters, rate));
        await writer.write({type: 'write', data, position: head.position});
      }
      await writer.close();
    },
    async abort(reason) {
      await writer.abort(reason);
    },
  });
  return {writable: wrapped, formatOptions, rawTags};
}
