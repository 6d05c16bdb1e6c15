// The ag-psd peer of `liro export` for bench/export-vs-peers.sh: reads the document with ag-psd
// and writes every layer's pixels, and the composite, as PNG with pngjs (its default settings).
//   node ag-psd-export.js FILE OUTDIR      (ag-psd and pngjs found through NODE_PATH)
'use strict';
const fs = require('fs');
const path = require('path');
const { readPsd, initializeCanvas } = require('ag-psd');
const { PNG } = require('pngjs');

// No canvas package (it needs a native build): ag-psd only needs plain image data for pixels.
initializeCanvas(
    () => { throw new Error('no canvas: read with useImageData'); },
    (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }));

const [file, outDir] = process.argv.slice(2);
fs.mkdirSync(outDir, { recursive: true });
const psd = readPsd(fs.readFileSync(file), { useImageData: true, skipThumbnail: true });

// ag-psd gives 16-bit documents' pixels as Uint16Array and 32-bit ones as Float32Array: written as
// 8-bit RGBA, as liro and ImageMagick write them.
function eightBit(data) {
    if (data instanceof Uint8ClampedArray || data instanceof Uint8Array)
        return Buffer.from(data.buffer, data.byteOffset, data.byteLength);
    const out = Buffer.alloc(data.length);
    if (data instanceof Uint16Array)
        for (let i = 0; i < data.length; ++i) out[i] = Math.round(data[i] / 257);
    else
        for (let i = 0; i < data.length; ++i) out[i] = Math.round(Math.min(1, Math.max(0, data[i])) * 255);
    return out;
}

let written = 0;
function write(name, imageData) {
    if (!imageData || imageData.width === 0 || imageData.height === 0) return;
    const png = new PNG({ width: imageData.width, height: imageData.height });
    png.data = eightBit(imageData.data);
    fs.writeFileSync(path.join(outDir, name), PNG.sync.write(png));
    ++written;
}
function visit(layers, prefix) {
    (layers || []).forEach((layer, index) => {
        write(`${prefix}${index}.png`, layer.imageData);
        visit(layer.children, `${prefix}${index}-`);
    });
}
visit(psd.children, 'layer-');
write('composite.png', psd.imageData);
console.log(`${file}: wrote ${written} PNGs to ${outDir}`);
