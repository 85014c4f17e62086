// What is seen: the canvas, one pixel per device pixel at the window's
// size, into which the frames computed in wasm are put as they are, and the
// message line. Also the timing of each shown frame's steps, for the
// page-frame benchmark.

const kMaxCanvasSide = 8192;
const kTimingsKept = 4096;

export class View {
  constructor(canvas, messageLine) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', {alpha: false});
    this.messageLine = messageLine;
    this.messageTimer = 0;
    this.deviceSize = null;
    this.timings = [];
    if (typeof ResizeObserver === 'function') {
      const observer = new ResizeObserver((entries) => {
        const entry = entries[entries.length - 1];
        const box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
        this.deviceSize = box ? {width: box.inlineSize, height: box.blockSize} : null;
      });
      try {
        observer.observe(canvas, {box: 'device-pixel-content-box'});
      } catch (e) {
        observer.observe(canvas);
      }
    }
    this.fit();
  }

  get usable() { return Boolean(this.context); }

  wantedSize() {
    const ratio = window.devicePixelRatio || 1;
    let width = Math.round(this.canvas.clientWidth * ratio);
    let height = Math.round(this.canvas.clientHeight * ratio);
    // The observer's count is exact where the product rounds either way;
    // under device emulation it may be in CSS pixels, so only when it agrees.
    const device = this.deviceSize;
    if (device && Math.abs(device.width - width) <= 1 && Math.abs(device.height - height) <= 1) {
      width = device.width;
      height = device.height;
    }
    const side = (n) => Math.min(kMaxCanvasSide, Math.max(1, n));
    return {width: side(width), height: side(height)};
  }

  fit() {
    const size = this.wantedSize();
    if (this.canvas.width !== size.width) this.canvas.width = size.width;
    if (this.canvas.height !== size.height) this.canvas.height = size.height;
  }

  get width() { return this.canvas.width; }
  get height() { return this.canvas.height; }

  clear() {
    this.fit();
    this.context.fillStyle = '#000';
    this.context.fillRect(0, 0, this.canvas.width, this.canvas.height);
  }

  // Draws frames plan.first..plan.last with draw(frame) and shows the last:
  // its canvas bytes, converted in wasm, go to the canvas as they are.
  drawAndShow(engine, plan, draw) {
    const size = this.wantedSize();
    if (size.width !== this.canvas.width || size.height !== this.canvas.height) this.fit();
    const started = performance.now();
    for (let frame = plan.first; frame <= plan.last; ++frame) draw(frame, this.canvas.width, this.canvas.height);
    const drawn = performance.now();
    const bytes = engine.rgba(this.canvas.width, this.canvas.height);
    const converted = performance.now();
    this.context.putImageData(new ImageData(bytes, this.canvas.width, this.canvas.height), 0, 0);
    const put = performance.now();
    if (this.timings.length >= kTimingsKept) this.timings.shift();
    this.timings.push({
      ...engine.steps(), frames: plan.last - plan.first + 1, draw: drawn - started, rgba: converted - drawn,
      put: put - converted, whole: put - started, width: this.canvas.width, height: this.canvas.height,
    });
  }

  takeTimings() {
    const taken = this.timings;
    this.timings = [];
    return taken;
  }

  showMessage(text, {error = false, seconds = 0} = {}) {
    clearTimeout(this.messageTimer);
    this.messageLine.textContent = text;
    this.messageLine.classList.toggle('error', error);
    this.messageLine.hidden = false;
    if (seconds > 0) this.messageTimer = setTimeout(() => { this.messageLine.hidden = true; }, seconds * 1000);
  }

  hideMessage() {
    clearTimeout(this.messageTimer);
    this.messageLine.hidden = true;
  }

  get message() { return this.messageLine.hidden ? '' : this.messageLine.textContent; }
}
