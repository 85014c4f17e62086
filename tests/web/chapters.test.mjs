// The chapters the page adds to mediabunny's files, in node on files made
// of stand-in packets: what ffprobe reads back (count, times to the tick,
// titles), with the video's own tags there or not, and the rest of the file
// as it was (every packet, the duration, a WebM's cues still found); the
// MP4's Nero list, which ffprobe reads only without the chapter track, on its
// own (a title cut to its 255 bytes on a character's edge).
import assert from 'node:assert/strict';
import {readFileSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {after, test} from 'node:test';

import {run, tempDir} from './harness.mjs';

const site = process.env.TREVO_WEB_SITE;
const ffprobe = process.env.TREVO_FFPROBE || 'ffprobe';
const mb = await import(join(site, 'mediabunny.js'));
const {chplBox, withChapters} = await import(join(site, 'chapters.js'));
const scratch = tempDir();
after(() => scratch.remove());

const kRate = 44100;
const kFrames = 90;

// A file of kFrames stand-in VP9 packets at 30 a second, written through
// the page's chapter target as the export writes it.
async function make(container, chapters, tags) {
  const parts = [];
  const file = new WritableStream({write: ({data, position}) => parts.push({data: data.slice(), position})});
  const chaptered = withChapters(file, container, chapters, kRate);
  const output = new mb.Output({
    format: container === 'mp4' ? new mb.Mp4OutputFormat({fastStart: false, ...chaptered.formatOptions})
                                : new mb.WebMOutputFormat(chaptered.formatOptions),
    target: new mb.StreamTarget(chaptered.writable, {chunked: true, chunkSize: 1 << 16}),
  });
  const video = new mb.EncodedVideoPacketSource('vp9');
  output.addVideoTrack(video, {frameRate: 30});
  const written = {...tags};
  if (Object.keys(chaptered.rawTags).length) written.raw = chaptered.rawTags;
  if (Object.keys(written).length) output.setMetadataTags(written);
  await output.start();
  for (let i = 0; i < kFrames; ++i) {
    const data = new Uint8Array(200).fill(i);
    const packet = new mb.EncodedPacket(data, i % 30 === 0 ? 'key' : 'delta', i / 30, 1 / 30);
    await video.add(packet, i === 0 ? {decoderConfig: {codec: 'vp09.00.10.08', codedWidth: 64, codedHeight: 64}}
                                    : undefined);
  }
  video.close();
  await output.finalize();
  const end = parts.reduce((m, p) => Math.max(m, p.position + p.data.length), 0);
  const bytes = new Uint8Array(end);
  for (const p of parts) bytes.set(p.data, p.position);
  const path = join(scratch.dir, `out-${Math.random().toString(36).slice(2)}.${container}`);
  writeFileSync(path, bytes);
  return path;
}

function probe(path) {
  return JSON.parse(run(ffprobe, ['-v', 'error', '-count_packets', '-show_chapters', '-show_format', '-show_streams',
                                   '-of', 'json', path]).toString());
}

const long = 'é'.repeat(150);  // 300 bytes of UTF-8
const cases = [
  {name: 'three chapters', tags: {title: 'Test Album', artist: 'The Testers'},
   chapters: [{start: 0, end: 54243, title: 'Opening'}, {start: 54243, end: 101871, title: 'Quiet One'},
              {start: 101871, end: 132300, title: 'last song'}]},
  {name: 'no tags of the video\'s own', tags: {},
   chapters: [{start: 0, end: 66150, title: 'A'}, {start: 66150, end: 132300, title: 'B'}]},
  {name: 'a title longer than 255 bytes, and many chapters', tags: {title: 'Long'},
   chapters: Array.from({length: 40},
                        (_, i) => ({start: i * 3307, end: (i + 1) * 3307, title: i ? `Track ${i + 1}` : long}))},
];

for (const container of ['mp4', 'webm']) {
  for (const c of cases) {
    test(`${container}: ${c.name}`, async () => {
      const info = probe(await make(container, c.chapters, c.tags));
      assert.equal(info.chapters.length, c.chapters.length);
      info.chapters.forEach((got, i) => {
        const want = c.chapters[i];
        // The chapter track counts in ms, Matroska in ns.
        assert.equal(got.time_base, container === 'mp4' ? '1/1000' : '1/1000000000');
        const [num, den] = got.time_base.split('/').map(Number);
        assert.equal(got.start, Math.round(want.start * den / (num * kRate)), `chapter ${i}'s start`);
        assert.equal(got.end, Math.round(want.end * den / (num * kRate)), `chapter ${i}'s end`);
        assert.equal(got.tags.title, want.title);
      });
      assert.equal(Number(info.streams[0].nb_read_packets), kFrames);
      // The MP4's chapter track is a data stream, as in FFmpeg's files.
      assert.deepEqual(info.streams.map((x) => x.codec_type), container === 'mp4' ? ['video', 'data'] : ['video']);
      assert.ok(Math.abs(Number(info.format.duration) - kFrames / 30) < 0.05, `duration ${info.format.duration}`);
      // Matroska's tags name their target (MOVIE/TITLE).
      const tags = Object.fromEntries(Object.entries(info.format.tags || {})
                                          .map(([k, v]) => [k.toLowerCase().replace(/^movie\//, ''), v]));
      if (c.tags.title) assert.equal(tags.title, c.tags.title);
      assert.equal(tags.trevo_chapter_room, undefined);
    });
  }
}

// An EBML element at `at`: its id, and where its body starts and ends.
function ebml(bytes, at) {
  let idLength = 1;
  while (!(bytes[at] & (0x80 >> (idLength - 1)))) idLength += 1;
  const id = bytes.subarray(at, at + idLength).reduce((v, b) => v * 256 + b, 0);
  const s = at + idLength;
  let sizeLength = 1;
  while (!(bytes[s] & (0x80 >> (sizeLength - 1)))) sizeLength += 1;
  let size = bytes[s] & (0xff >> sizeLength);
  for (let i = 1; i < sizeLength; ++i) size = size * 256 + bytes[s + i];
  return {id, body: s + sizeLength, end: s + sizeLength + size};
}

test('webm: every SeekHead entry finds its element, the cues too, and the segment ends with the file', async () => {
  const path = await make('webm', cases[0].chapters, cases[0].tags);
  const bytes = new Uint8Array(readFileSync(path));
  const segment = ebml(bytes, ebml(bytes, 0).end);
  assert.equal(segment.id, 0x18538067);
  assert.equal(segment.end, bytes.length);
  const seekHead = ebml(bytes, segment.body);
  assert.equal(seekHead.id, 0x114d9b74);
  const found = [];
  for (let at = seekHead.body; at < seekHead.end;) {
    const seek = ebml(bytes, at);
    const id = ebml(bytes, seek.body);
    const position = ebml(bytes, id.end);
    const want = bytes.subarray(id.body, id.end).reduce((v, b) => v * 256 + b, 0);
    const target = bytes.subarray(position.body, position.end).reduce((v, b) => v * 256 + b, 0);
    assert.equal(ebml(bytes, segment.body + target).id, want, `the SeekHead's entry for ${want.toString(16)}`);
    found.push(want);
    at = seek.end;
  }
  // Info, Tracks, Chapters, Tags, Cues.
  assert.deepEqual(found, [0x1549a966, 0x1654ae6b, 0x1043a770, 0x1254c367, 0x1c53bb6b]);
  // A seek to the last second reads from its key frame, through the cues.
  const packets = JSON.parse(run(ffprobe, ['-v', 'error', '-read_intervals', '2.5%+0.2', '-show_packets', '-of', 'json',
                                           path]).toString()).packets;
  assert.ok(packets.length > 0);
  assert.equal(Number(packets[0].pts_time), 2);
  assert.ok(readFileSync(path).includes(Buffer.from('Quiet One')));
});

test('mp4: the Nero list holds the starts in 100 ns and titles cut to 255 bytes between characters', () => {
  const bytes = chplBox([{start: 0, end: 44100, title: long}, {start: 44100, end: 88200, title: 'Zwei'}], kRate);
  const view = new DataView(bytes.buffer, bytes.byteOffset);
  assert.equal(view.getUint32(0), bytes.length);
  assert.equal(Buffer.from(bytes.subarray(4, 8)).toString(), 'chpl');
  assert.equal(bytes[8], 1);  // version
  assert.equal(bytes[16], 2);  // chapters
  let at = 17;
  const read = [];
  for (let i = 0; i < 2; ++i) {
    const start = view.getBigUint64(at);
    const length = bytes[at + 8];
    read.push([start, Buffer.from(bytes.subarray(at + 9, at + 9 + length)).toString()]);
    at += 9 + length;
  }
  assert.equal(at, bytes.length);
  assert.deepEqual(read, [[0n, 'é'.repeat(127)], [10000000n, 'Zwei']]);
});

test('no chapters: the writable is passed on as it is', () => {
  const writable = new WritableStream();
  assert.equal(withChapters(writable, 'mp4', [], kRate).writable, writable);
  assert.equal(withChapters(writable, 'webm', null, kRate).writable, writable);
});
