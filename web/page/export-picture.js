// What a video shows besides the light: the file's tags and cover (read by
// mediabunny), the picture fitted to the frame as `trevo render` fits it
// (cover, contain, or blur: the whole picture over a blurred, darkened copy
// that fills the frame), and the text from a template of the tags, drawn
// with the browser's fonts as trevo draws it (white on a soft shadow, a
// share of the frame's height, in one of nine places).

// The tags of an audio file, and its first attached picture as a Blob (or
// null). A file mediabunny cannot read has no tags.
export async function readTags(file) {
  let input = null;
  try {
    // Loaded when first needed: the page plays without it.
    const mb = await import('./mediabunny.js');
    input = new mb.Input({source: new mb.BlobSource(file), formats: mb.ALL_FORMATS});
    const tags = await input.getMetadataTags();
    const image = (tags.images || []).find((i) => i.kind === 'coverFront') || (tags.images || [])[0];
    const cover = image ? new Blob([image.data], {type: image.mimeType || 'image/jpeg'}) : null;
    const text = {};
    for (const key of ['title', 'artist', 'album', 'albumArtist', 'genre', 'comment']) {
      if (typeof tags[key] === 'string' && tags[key]) text[key] = tags[key];
    }
    if (tags.trackNumber) text.track = String(tags.trackNumber);
    if (tags.date instanceof Date && !Number.isNaN(tags.date.getTime())) text.date = String(tags.date.getUTCFullYear());
    return {tags: text, cover};
  } catch (e) {
    return {tags: {}, cover: null};
  } finally {
    if (input && typeof input.dispose === 'function') input.dispose();
  }
}

// The template filled from tags, by trevo's rule: {name} is a tag (empty
// when missing), {{ and }} are braces, \n starts a line, and a line whose
// placeholders are all empty is left out.
export function fillTemplate(template, tags) {
  const lines = [];
  for (const line of template.replace(/\\n/g, '\n').split('\n')) {
    let out = '';
    let placeholders = 0;
    let filled = 0;
    for (let i = 0; i < line.length; ++i) {
      const two = line.slice(i, i + 2);
      if (two === '{{' || two === '}}') {
        out += two[0];
        i += 1;
      } else if (line[i] === '{') {
        const end = line.indexOf('}', i);
        if (end < 0) {
          out += line.slice(i);
          break;
        }
        const value = tags[line.slice(i + 1, end).trim()] || '';
        placeholders += 1;
        if (value) filled += 1;
        out += value;
        i = end;
      } else {
        out += line[i];
      }
    }
    if (placeholders === 0 || filled > 0) lines.push(out);
  }
  return lines.join('\n').trim() ? lines.join('\n') : '';
}

function canvas(width, height) {
  const c = new OffscreenCanvas(width, height);
  return [c, c.getContext('2d', {willReadFrequently: true})];
}

function drawFitted(ctx, image, width, height, mode) {
  const scale = mode === 'cover' ? Math.max(width / image.width, height / image.height)
                                 : Math.min(width / image.width, height / image.height);
  const w = image.width * scale;
  const h = image.height * scale;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(image, (width - w) / 2, (height - h) / 2, w, h);
}

// The picture (a Blob of any image the browser decodes) at width x height
// by fit, its channels multiplied by dim, as R, G, B, A bytes on black.
export async function fitPicture(blob, width, height, fit = 'cover', dim = 1) {
  const image = await createImageBitmap(blob);
  const [c, ctx] = canvas(width, height);
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, width, height);
  if (fit === 'blur') {
    ctx.filter = `blur(${Math.round(height / 20)}px) brightness(0.45)`;
    drawFitted(ctx, image, width, height, 'cover');
    ctx.filter = 'none';
  }
  drawFitted(ctx, image, width, height, fit === 'cover' ? 'cover' : 'contain');
  image.close();
  if (dim < 1) {
    ctx.fillStyle = `rgba(0, 0, 0, ${1 - Math.max(0, dim)})`;
    ctx.fillRect(0, 0, width, height);
  }
  return new Uint8Array(ctx.getImageData(0, 0, width, height).data.buffer);
}

export const kPositions = ['top-left', 'top', 'top-right', 'left', 'center', 'right', 'bottom-left', 'bottom',
                           'bottom-right'];

// The text as R, G, B, A bytes over a transparent frame, or null for none.
export function drawText(text, width, height, {position = 'bottom-left', size = 0.05, font = 'sans-serif'} = {}) {
  if (!text) return null;
  const [c, ctx] = canvas(width, height);
  const pixels = Math.max(1, Math.round(size * height));
  const margin = Math.round(0.04 * Math.min(width, height));
  ctx.font = `bold ${pixels}px ${font}`;
  // Lines wider than the frame wrap at spaces.
  const lines = [];
  for (const line of text.split('\n')) {
    let current = '';
    for (const word of line.split(' ')) {
      const next = current ? current + ' ' + word : word;
      if (current && ctx.measureText(next).width > width - 2 * margin) {
        lines.push(current);
        current = word;
      } else {
        current = next;
      }
    }
    lines.push(current);
  }
  const lineHeight = Math.round(pixels * 1.25);
  const block = lineHeight * lines.length;
  const index = Math.max(0, kPositions.indexOf(position));
  const column = index % 3;
  const row = Math.floor(index / 3);
  const top = row === 0 ? margin : row === 1 ? (height - block) / 2 : height - margin - block;
  ctx.textBaseline = 'top';
  ctx.textAlign = column === 0 ? 'left' : column === 1 ? 'center' : 'right';
  const x = column === 0 ? margin : column === 1 ? width / 2 : width - margin;
  ctx.shadowColor = 'rgba(0, 0, 0, 0.75)';
  ctx.shadowBlur = Math.max(1, pixels / 8);
  ctx.shadowOffsetX = ctx.shadowOffsetY = Math.max(1, Math.round(pixels / 16));
  ctx.fillStyle = '#fff';
  lines.forEach((line, i) => ctx.fillText(line, x, top + i * lineHeight));
  return new Uint8Array(ctx.getImageData(0, 0, width, height).data.buffer);
}
