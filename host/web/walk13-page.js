// The page around the web host: starts the program with the URL's
// parameters, shows its page, passes keys to it, plays its sound and keeps
// the user's own data files. The program itself is walk13.js / walk13.wasm.
'use strict';
(() => {
  const params = new URLSearchParams(location.search);
  const speedMax = params.get('speed') === 'max';
  const soundWanted = params.get('sound') !== '0';
  const $ = (id) => document.getElementById(id);
  const stage = $('stage'), screen = $('screen'), status = $('status');
  const page = document.createElement('canvas');   // the 320 x 200 page itself
  page.id = 'page';
  page.width = 320;
  page.height = 200;
  page.hidden = true;
  document.body.appendChild(page);
  const pageCtx = page.getContext('2d');
  const screenCtx = screen.getContext('2d');
  const DATA_FILES = ['d.dmp', 'd.pal', 'back2.spr', 'dgirl.spr', 'fire0001.act', 'd.mid', 'help.doc',
    'oeng.fnt', 'ohan.fnt', 'opil.fnt'];

  let flips = 0, paused = false, ended = false, startMs = 0, firstFlipMs = 0;
  let resolveReady;
  const ready = new Promise((resolve) => { resolveReady = resolve; });
  const say = (text) => { status.textContent = text; };
  let dataNote = '', lastError = '';   // which of the data files are the user's own
  // The music card: the FM card, or the MIDI interface with a Web MIDI
  // output behind it (music=mpu, or the page's choice, kept by the browser).
  const music = { wanted: (params.get('music') || localStorage.getItem('walk13-music') || 'fm') === 'mpu',
    output: null, sysex: false, note: '' };
  function showState() {
    if (ended) return;
    const parts = [];
    if (paused) parts.push('paused');
    else if (soundWanted && !audio.context && flips > 0) parts.push('click or press a key for sound');
    if (music.note) parts.push(music.note);
    if (dataNote) parts.push(dataNote);
    say(parts.join(' \u00b7 '));
  }

  // ---- the picture: enlarged by whole numbers without smoothing, then
  // brought to the 4:3 box with smoothing, so pixels stay sharp and even.
  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const bar = document.fullscreenElement ? 0 : $('bar').offsetHeight;
    let w = window.innerWidth, h = window.innerHeight - bar;
    if (w * 3 > h * 4) w = Math.floor(h * 4 / 3); else h = Math.floor(w * 3 / 4);
    screen.style.width = w + 'px';
    screen.style.height = h + 'px';
    screen.width = 320 * Math.max(1, Math.floor(w * dpr / 320));
    screen.height = 200 * Math.max(1, Math.floor(h * dpr / 200));
    screenCtx.imageSmoothingEnabled = false;
    screenCtx.drawImage(page, 0, 0, screen.width, screen.height);
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);

  // ---- what the program calls (web_host.cpp)
  const channel = new MessageChannel();
  const soon = [];
  channel.port1.onmessage = () => soon.shift()();
  const host = {
    yield(mode) {
      return new Promise((resolve) => {
        if (mode === 0 && !speedMax && document.visibilityState === 'visible') requestAnimationFrame(() => resolve());
        else if (mode === 0 && !speedMax) setTimeout(resolve, 20);
        else { soon.push(resolve); channel.port2.postMessage(0); }
      });
    },
    present(ptr) {
      pageCtx.putImageData(new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, ptr, 256000), 320, 200), 0, 0);
      screenCtx.drawImage(page, 0, 0, screen.width, screen.height);
    },
    sound(ptr, count) {
      if (!audio.node || muted) return;
      const samples = Module.HEAPF32.slice(ptr >> 2, (ptr >> 2) + count);
      audio.node.port.postMessage(samples, [samples.buffer]);
    },
    // one whole MIDI message from the program's MIDI interface
    midi(ptr, count) {
      if (!music.output) return;
      const bytes = Module.HEAPU8.slice(ptr, ptr + count);
      if (bytes[0] === 0xF0 && !music.sysex) return;   // not allowed without the user's leave
      try { music.output.send(bytes); } catch (e) { console.warn('walk13: MIDI output: ' + e.message); }
    },
    flipped(n) {
      flips = n;
      if (n === 1) {
        firstFlipMs = performance.now();
        showState();
        resolveReady();
      }
    },
    paused(p) {
      paused = !!p;
      $('pause').textContent = paused ? 'Resume' : 'Pause';
      document.title = paused ? 'walk13 (paused)' : 'walk13';
      showState();
    },
    ended(code) {
      ended = true;
      releaseAll();
      say(code === 0 ? 'The walk has ended: click or press Enter to walk again.'
        : (lastError || 'walk13 stopped') + ' (status ' + code + ')');
    },
  };

  // ---- sound: an AudioWorklet plays what the program posts, keeping
  // between 25 and 45 ms queued; it starts on the first key or click.
  const WORKLET = `
    class Speaker extends AudioWorkletProcessor {
      constructor() {
        super();
        this.chunks = []; this.offset = 0; this.queued = 0; this.playing = false;
        this.target = Math.round(sampleRate * 0.025); this.limit = Math.round(sampleRate * 0.045);
        this.stats = { maxQueuedMs: 0, underruns: 0, droppedMs: 0, peak: 0 }; this.sinceReport = 0;
        this.port.onmessage = (e) => {
          this.chunks.push(e.data); this.queued += e.data.length;
          while (this.queued > this.limit) {   // never more than the limit behind
            const drop = Math.min(this.queued - this.target, this.chunks[0].length - this.offset);
            this.skip(drop); this.stats.droppedMs += drop * 1000 / sampleRate;
          }
        };
      }
      skip(n) {
        this.offset += n; this.queued -= n;
        if (this.offset >= this.chunks[0].length) { this.chunks.shift(); this.offset = 0; }
      }
      process(inputs, outputs) {
        const out = outputs[0][0];
        this.stats.maxQueuedMs = Math.max(this.stats.maxQueuedMs, this.queued * 1000 / sampleRate);
        if (!this.playing && this.queued >= this.target) this.playing = true;
        let i = 0;
        while (this.playing && i < out.length && this.queued > 0) {
          const chunk = this.chunks[0];
          const n = Math.min(out.length - i, chunk.length - this.offset);
          out.set(chunk.subarray(this.offset, this.offset + n), i);
          for (let k = 0; k < n; ++k) this.stats.peak = Math.max(this.stats.peak, Math.abs(out[i + k]));
          i += n; this.skip(n);
        }
        if (i < out.length) { out.fill(0, i); if (this.playing) { this.playing = false; this.stats.underruns++; } }
        if ((this.sinceReport += out.length) >= sampleRate / 4) {
          this.sinceReport = 0;
          this.port.postMessage({ queuedMs: this.queued * 1000 / sampleRate, ...this.stats });
        }
        return true;
      }
    }
    registerProcessor('walk13-speaker', Speaker);`;
  const audio = { context: null, node: null, gain: null, analyser: null, stats: null };
  let muted = false;
  async function startSound() {
    if (!soundWanted || audio.context || ended) return;
    audio.context = new AudioContext({ latencyHint: 'interactive' });
    const url = URL.createObjectURL(new Blob([WORKLET], { type: 'application/javascript' }));
    await audio.context.audioWorklet.addModule(url);
    audio.node = new AudioWorkletNode(audio.context, 'walk13-speaker', { numberOfInputs: 0, outputChannelCount: [1] });
    audio.node.port.onmessage = (e) => { audio.stats = e.data; };
    audio.gain = audio.context.createGain();
    audio.analyser = audio.context.createAnalyser();
    audio.analyser.fftSize = 2048;
    audio.node.connect(audio.gain).connect(audio.analyser).connect(audio.context.destination);
    Module._walk13_start_sound(audio.context.sampleRate);
    showState();
  }
  function toggleMute() {
    muted = !muted;
    if (audio.gain) audio.gain.gain.value = muted ? 0 : 1;
    $('mute').textContent = muted ? 'Sound on' : 'Mute';
  }

  // ---- keys: KeyboardEvent.code to the PC keyboard (the table is the
  // host's). The page's own shortcuts, with the Ctrl or Alt that makes
  // them, never reach the program: a Ctrl or Alt press waits until the
  // next key shows whether it starts a shortcut.
  const sendKey = (code, down) => Module.ccall('walk13_key', null, ['string', 'number'], [code, down ? 1 : 0]);
  const MODIFIERS = ['ControlLeft', 'ControlRight', 'AltLeft', 'AltRight'];
  const BROWSER_KEYS = ['F5', 'F11', 'F12', 'Tab'];   // the program has no use for them
  const held = [], swallowed = new Set(), down = new Set();
  function shortcut(e) {
    if (e.altKey && (e.code === 'Enter' || e.code === 'NumpadEnter')) return toggleFullscreen;
    if (e.ctrlKey && e.code === 'F12') return screenshot;
    if (e.code === 'Pause' || (e.altKey && e.code === 'KeyP')) return togglePause;
    if (e.ctrlKey && e.code === 'F10') return toggleMute;
    return null;
  }
  function onKeyDown(e) {
    if (ended) {
      if (e.code === 'Enter' || e.code === 'Space') location.reload();
      return;
    }
    startSound();
    if (e.target instanceof HTMLInputElement) return;
    // Esc in fullscreen leaves fullscreen, as everywhere else; it does not
    // end the walk as well.
    if (e.code === 'Escape' && document.fullscreenElement) return;
    const action = shortcut(e);
    if (action) {
      e.preventDefault();
      if (!e.repeat) action();
      held.splice(0).forEach((c) => swallowed.add(c));
      swallowed.add(e.code);
      return;
    }
    if (MODIFIERS.includes(e.code)) {
      if (!e.repeat && !held.includes(e.code) && !down.has(e.code)) held.push(e.code);
      return;
    }
    if (e.ctrlKey || e.metaKey || BROWSER_KEYS.includes(e.code)) {
      held.splice(0).forEach((c) => swallowed.add(c));   // a browser shortcut
      return;
    }
    held.splice(0).forEach((c) => { sendKey(c, true); down.add(c); });
    sendKey(e.code, true);
    down.add(e.code);
    e.preventDefault();
  }
  function onKeyUp(e) {
    if (swallowed.delete(e.code)) return;
    const h = held.indexOf(e.code);
    if (h >= 0) {   // pressed and let go on its own
      held.splice(h, 1);
      sendKey(e.code, true);
      sendKey(e.code, false);
      return;
    }
    if (down.delete(e.code)) sendKey(e.code, false);
  }
  function releaseAll() {
    down.forEach((c) => sendKey(c, false));
    down.clear();
    held.length = 0;
    swallowed.clear();
  }
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('keyup', onKeyUp);
  window.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', () => { if (document.hidden) releaseAll(); });
  stage.addEventListener('pointerdown', () => { if (ended) location.reload(); else startSound(); });

  // ---- the page's own commands
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch(() => {});
  }
  // Toggles what is asked for, not what the page was last told: a second
  // press before the pause takes hold takes it back.
  function togglePause() { if (!ended) Module._walk13_set_paused(Module._walk13_pause_wanted() ? 0 : 1); }
  function download(name, bytes, type) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([bytes], { type }));
    a.download = name;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }
  const stamp = () => new Date().toISOString().replace(/[-:]/g, '').replace('T', '-').slice(0, 15);
  function screenshot() {
    const error = Module.UTF8ToString(Module.ccall('walk13_screenshot', 'number', ['string'], ['/screenshot.png']));
    if (error) { say('screenshot not saved: ' + error); return; }
    download('walk13-' + stamp() + '.png', Module.FS.readFile('/screenshot.png'), 'image/png');
  }
  function saveKeys() {
    download('walk13-' + stamp() + '.keys', Module.UTF8ToString(Module._walk13_recording()), 'text/plain');
  }
  $('fullscreen').onclick = toggleFullscreen;
  $('pause').onclick = togglePause;
  $('mute').onclick = () => { startSound(); toggleMute(); };
  $('shot').onclick = screenshot;
  $('keys').onclick = saveKeys;
  for (const b of document.querySelectorAll('#bar button')) b.addEventListener('keydown', (e) => e.preventDefault());

  // ---- the user's own data files, kept in the browser for the next start
  const openStore = () => new Promise((resolve, reject) => {
    const r = indexedDB.open('walk13', 1);
    r.onupgradeneeded = () => r.result.createObjectStore('files');
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
  async function storeFiles(files) {
    const use = [], ignored = [];
    for (const f of files) {
      const name = f.name.toLowerCase();
      if (DATA_FILES.includes(name)) use.push([name, new Uint8Array(await f.arrayBuffer())]);
      else ignored.push(f.name);
    }
    if (use.length === 0) { say('none of these is a data file of walk13 (' + DATA_FILES.join(', ') + ')'); return; }
    try {
      const db = await openStore();
      const tx = db.transaction('files', 'readwrite');
      for (const [name, bytes] of use) tx.objectStore('files').put(bytes, name);
      await new Promise((resolve, reject) => { tx.oncomplete = resolve; tx.onerror = tx.onabort = () => reject(tx.error); });
    } catch (err) {
      say('your files cannot be kept by the browser: ' + (err && err.message || err));
      return;
    }
    // every own file now kept, not only the ones just added
    const kept = (await storedFiles()).map((f) => f[0]);
    sessionStorage.setItem('walk13-note', 'your ' + kept.join(', ') +
      (ignored.length ? ' (not used: ' + ignored.join(', ') + ')' : ''));
    location.reload();
  }
  async function storedFiles() {
    try {
      const db = await openStore();
      const store = db.transaction('files').objectStore('files');
      const [keys, values] = await Promise.all([store.getAllKeys(), store.getAll()].map((r) =>
        new Promise((resolve) => { r.onsuccess = () => resolve(r.result); r.onerror = () => resolve([]); })));
      return keys.map((k, i) => [k, values[i]]).filter(([k]) => DATA_FILES.includes(k));
    } catch (e) {
      return [];
    }
  }
  $('files').onchange = (e) => storeFiles(e.target.files);
  // A key script from a file replays from a fresh start, as keys= does. It
  // waits for the start in the browser's store beside the own files (the
  // session's storage holds only a few MB), under a key that is no file's.
  const KEYS_KEY = ' key script';
  const MAX_SCRIPT = 64 * 1024 * 1024;   // as the native launcher takes
  $('script').onchange = async (e) => {
    const file = e.target.files[0];
    if (!file) return;
    if (file.size > MAX_SCRIPT) { say('key script ' + file.name + ' is longer than 64 MiB'); return; }
    try {
      const text = await file.text();
      const db = await openStore();
      const tx = db.transaction('files', 'readwrite');
      tx.objectStore('files').put({ name: file.name, text }, KEYS_KEY);
      await new Promise((resolve, reject) => { tx.oncomplete = resolve; tx.onerror = tx.onabort = () => reject(tx.error); });
      location.reload();
    } catch (err) {
      say('key script ' + file.name + ' cannot be kept for the start: ' + (err && err.message || err));
    }
  };
  // The key script waiting for this start, taken out of the store.
  async function takeKeyScript() {
    try {
      const db = await openStore();
      const tx = db.transaction('files', 'readwrite');
      const r = tx.objectStore('files').get(KEYS_KEY);
      const script = await new Promise((resolve) => { r.onsuccess = () => resolve(r.result); r.onerror = () => resolve(null); });
      if (script) tx.objectStore('files').delete(KEYS_KEY);
      return script || null;
    } catch (e) {
      return null;
    }
  }
  $('folder').onchange = (e) => storeFiles(e.target.files);
  $('builtin').onclick = async () => {
    const db = await openStore();
    const tx = db.transaction('files', 'readwrite');
    tx.objectStore('files').clear();
    tx.oncomplete = () => location.reload();
  };
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', async (e) => {
    e.preventDefault();
    const files = [];
    const walk = async (entry) => {
      if (entry.isFile) files.push(await new Promise((resolve) => entry.file(resolve)));
      else if (entry.isDirectory) {
        const entries = await new Promise((resolve) => entry.createReader().readEntries(resolve));
        for (const child of entries) await walk(child);
      }
    };
    for (const item of e.dataTransfer.items) {
      const entry = item.webkitGetAsEntry && item.webkitGetAsEntry();
      if (entry) await walk(entry); else if (item.getAsFile()) files.push(item.getAsFile());
    }
    storeFiles(files);
  });

  // ---- the MIDI output: asked for only when the MIDI interface is chosen
  // (the browser may ask the user); without one the FM card plays and the
  // status line says why.
  async function pickMidiOutput() {
    const select = $('music');
    const fallback = (why) => { music.note = 'music on the FM card: ' + why; };
    select.options[1].hidden = !navigator.requestMIDIAccess;   // "MIDI output", before one is known
    if (!music.wanted) return;
    if (!navigator.requestMIDIAccess) return fallback('this browser offers no Web MIDI');
    let access = await navigator.requestMIDIAccess({ sysex: true }).catch(() => null);
    music.sysex = !!access;
    if (!access) access = await navigator.requestMIDIAccess().catch(() => null);
    if (!access) return fallback('MIDI access was not allowed');
    const outputs = [...access.outputs.values()];
    if (!outputs.length) return fallback('no MIDI output is connected');
    const name = params.get('midi-out') || localStorage.getItem('walk13-midi-out');
    music.output = outputs.find((o) => o.name === name) || outputs[0];
    for (const o of outputs) {
      const option = document.createElement('option');
      option.value = 'mpu:' + o.name;
      option.textContent = 'Music: ' + o.name;
      select.appendChild(option);
    }
    select.options[1].hidden = true;
    select.value = 'mpu:' + music.output.name;
  }
  // The card is chosen before the program starts, as at a set-up: a new
  // choice starts it again.
  $('music').onchange = () => {
    const v = $('music').value;
    localStorage.setItem('walk13-music', v === 'fm' ? 'fm' : 'mpu');
    if (v.startsWith('mpu:')) localStorage.setItem('walk13-midi-out', v.slice(4));
    const url = new URL(location.href);
    url.searchParams.delete('music');
    url.searchParams.delete('midi-out');
    location.href = url.href;
  };

  // ---- start: the key script and the stored files, then the program
  async function start() {
    startMs = performance.now();
    layout();
    const args = ['--data', '/data'];
    // the script goes into the program's file system under its own name,
    // so that a message about it names it
    const fileName = (name) => '/keys/' + (name.split('/').pop().replace(/[^\w.-]/g, '_') || 'keys');
    // The own files first: the Built-in data button shows whatever the
    // parameters hold.
    const own = await storedFiles();
    $('builtin').hidden = own.length === 0;
    const picked = await takeKeyScript();
    let keysText = picked ? picked.text : null;
    let keysFile = fileName(picked ? picked.name : 'keys');
    if (keysText !== null) {
      args.push('--keys', keysFile);
    } else if (params.get('keys')) {
      keysFile = fileName(params.get('keys'));
      const r = await fetch(params.get('keys')).catch(() => null);
      if (!r || !r.ok) { say('key script ' + params.get('keys') + ' not found'); return; }
      keysText = await r.text();
      args.push('--keys', keysFile);
    }
    if (params.get('pause-at')) {
      if (!/^[0-9]+$/.test(params.get('pause-at'))) { say('pause-at needs a flip number'); return; }
      args.push('--pause-at', params.get('pause-at'));
    }
    if (speedMax) args.push('--speed', 'max');
    if (!soundWanted) args.push('--no-sound');
    await pickMidiOutput();
    if (music.output) args.push('--music', 'mpu');
    if (music.wanted && !music.output) $('music').value = 'mpu';
    const note = sessionStorage.getItem('walk13-note');
    window.Module = {
      walk13Host: host,
      print: (t) => console.log(t),
      printErr: (t) => { console.warn(t); if (t.startsWith('walk13:')) say(lastError = t); },
      onRuntimeInitialized() {
        if (keysText !== null) {
          Module.FS.mkdir('/keys');
          Module.FS.writeFile(keysFile, keysText);
        }
        for (const [name, bytes] of own) Module.FS.writeFile('/data/' + name, bytes);
        if (own.length) dataNote = 'data: ' + (note || 'your ' + own.map((o) => o[0]).join(', '));
        sessionStorage.removeItem('walk13-note');
        setTimeout(() => Module.callMain(args), 0);
      },
    };
    const script = document.createElement('script');
    script.src = 'walk13.js';
    document.body.appendChild(script);
  }

  // ---- what tests and tools read
  window.walk13 = {
    get flips() { return flips; },
    get paused() { return paused; },
    // the card the music plays on, and the MIDI output's name
    get music() { return music.output ? 'mpu' : 'fm'; },
    get midiOutput() { return music.output ? music.output.name : ''; },
    pageIndices() {
      const p = window.Module && Module._walk13_page ? Module._walk13_page() : 0;
      return p ? Module.HEAPU8.slice(p, p + 64000) : new Uint8Array(64000);
    },
    palette() {
      const p = window.Module && Module._walk13_dac ? Module._walk13_dac() : 0;
      return p ? Module.HEAPU8.slice(p, p + 768) : new Uint8Array(768);
    },
    resume() { if (window.Module && Module._walk13_resume) Module._walk13_resume(); },
    ready,
    // start-up (ms from navigation to the first flip), the page clock at
    // the first flip and every hundredth, and the sound's queue
    stats() {
      const times = [];
      for (let i = 0; i < Module._walk13_flip_time_count(); ++i) times.push(Module._walk13_flip_time(i));
      return { startupMs: firstFlipMs, scriptStartMs: startMs, flipTimes: times, audio: audio.stats,
        sampleRate: audio.context ? audio.context.sampleRate : 0, audioState: audio.context ? audio.context.state : 'none',
        outputLatencyMs: audio.context ? ((audio.context.baseLatency || 0) + (audio.context.outputLatency || 0)) * 1000 : 0 };
    },
    // every byte sent to the keyboard so far, as a key script
    recording() { return window.Module && Module._walk13_recording ? Module.UTF8ToString(Module._walk13_recording()) : ''; },
    // the loudest sample the audio graph has in its last 2,048
    soundLevel() {
      if (!audio.analyser) return 0;
      const data = new Float32Array(audio.analyser.fftSize);
      audio.analyser.getFloatTimeDomainData(data);
      return data.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    },
  };
  start();
})();
