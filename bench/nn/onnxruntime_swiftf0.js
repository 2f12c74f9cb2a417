// Runs the SwiftF0 graph through onnxruntime (npm package onnxruntime-node) for the side-by-side
// rows of bench_nn: reads float32 audio from a file, times `runs` runs at the given thread
// count and writes the last run's pitch and confidence as float32 values.
// Usage: node onnxruntime_swiftf0.js model.onnx audio.f32 threads runs out.f32 [optimise: all|disabled]
'use strict';
const fs = require('fs');
const ort = require('onnxruntime-node');

async function main() {
  const [model, audioPath, threadsText, runsText, outPath, level] = process.argv.slice(2);
  const bytes = fs.readFileSync(audioPath);
  const audio = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
  const threads = parseInt(threadsText, 10);
  const session = await ort.InferenceSession.create(model, {
    intraOpNumThreads: threads,
    interOpNumThreads: 1,
    graphOptimizationLevel: level || 'all',
  });
  const feeds = {
    audio: new ort.Tensor('float32', audio, [1, audio.length]),
    fmin: new ort.Tensor('float32', new Float32Array([46.875]), []),
    fmax: new ort.Tensor('float32', new Float32Array([2093.75]), []),
  };
  let out = await session.run(feeds);   // warm-up
  const times = [];
  for (let r = 0; r < parseInt(runsText, 10); r++) {
    const t0 = process.hrtime.bigint();
    out = await session.run(feeds);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  const pitch = out.pitch.data, confidence = out.confidence.data;
  const result = new Float32Array(pitch.length + confidence.length);
  for (let i = 0; i < pitch.length; i++) result[i] = pitch[i];
  result.set(confidence, pitch.length);
  fs.writeFileSync(outPath, Buffer.from(result.buffer));
  times.sort((a, b) => a - b);
  console.log(JSON.stringify({ frames: pitch.length, median_ms: times[Math.floor(times.length / 2)], min_ms: times[0] }));
}

main().catch((e) => { console.error(e.message || e); process.exit(1); });
