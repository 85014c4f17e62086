// The page's audio tap, an AudioWorklet: passes its input on unchanged and
// hands a copy of every block (left, right; mono goes to both) to the page,
// which keeps the newest samples for the records of live frames.
class TrevoTap extends AudioWorkletProcessor {
  process(inputs, outputs) {
    const input = inputs[0];
    const output = outputs[0];
    if (input && input.length > 0) {
      for (let c = 0; c < output.length; ++c) output[c].set(input[Math.min(c, input.length - 1)]);
      const left = input[0].slice();
      const right = (input[1] || input[0]).slice();
      this.port.postMessage([left, right], [left.buffer, right.buffer]);
    }
    return true;
  }
}

registerProcessor('trevo-tap', TrevoTap);
