// The page around the web host: starts the program with the URL's
// parameters, shows its page, passes the keyboard, gamepads and on-screen
// controls to it as they come (the program's input layer decides what each
// is), plays its sound and keeps the user's own data files and keys. The
// program itself is walk13.js / walk13.wasm.
'use strict';
(() => {
  const params = new URLSearchParams(location.search);
  const speedMax = params.get('speed') === 'max';
  const soundWanted = params.get('sound') !== '0';
  // on-screen controls on a touch screen, or with touch=1 (touch=0: never)
  const touchMode = params.get('touch') === '1' ||
    (params.get('touch') !== '0' && (matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0));
  if (touchMode) document.body.classList.add('touch');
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
  // A notice (a screenshot saved, the sound off, ...) leads the status line
  // for a few seconds; the console keeps it.
  let noticeText = '', noticeTimer = 0;
  function notice(text) {
    console.log('walk13: ' + text);
    noticeText = text;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => { noticeText = ''; showState(); }, 4000);
    showState();
  }
  function showState() {
    if (ended) return;
    const parts = [];
    if (noticeText) parts.push(noticeText);
    if (paused) parts.push('paused');
    else if (soundWanted && !audio.context && flips > 0) parts.push(touchMode ? 'touch for sound' : 'click or press a key for sound');
    if (music.note) parts.push(music.note);
    if (dataNote) parts.push(dataNote);
    say(parts.join(' \u00b7 '));
  }

  // ---- the picture: enlarged by whole numbers without smoothing, then
  // brought to the 4:3 box with smoothing, so pixels stay sharp and even.
  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const staged = document.fullscreenElement === stage;
    const bar = staged ? 0 : $('bar').offsetHeight;
    let w = window.innerWidth, h = window.innerHeight - bar;
    if (touchMode && !staged) {   // the controls keep their room beside or below the picture
      if (window.innerWidth > window.innerHeight) w -= $('dpad').offsetWidth + $('actions').offsetWidth + 48;
      else h -= Math.max($('dpad').offsetHeight, $('actions').offsetHeight) + 24;
    }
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
    notice(muted ? 'sound off (Ctrl+F10 turns it on)' : 'sound on');
  }

  // ---- keys, gamepads and on-screen controls, each event as it comes to
  // the program's input layer, which says what it was: the browser's own
  // (-1: left alone), the program's (0), or one of the page's commands.
  let started = false;   // the program's runtime is up
  const running = () => started && !ended;
  // A call of the program's own, straight to its export: strings go on its
  // stack for the call. (ccall, while the program waits in a yield, hands
  // back a promise instead of the value.)
  const encoder = new TextEncoder();
  function wasm(name, ...args) {
    const sp = Module.stackSave();
    try {
      return Module['_' + name](...args.map((a) => {
        if (typeof a !== 'string') return a;
        const bytes = encoder.encode(a);
        const p = Module.stackAlloc(bytes.length + 1);
        Module.HEAPU8.set(bytes, p);
        Module.HEAPU8[p + bytes.length] = 0;
        return p;
      }));
    } finally {
      Module.stackRestore(sp);
    }
  }
  const wasmText = (name, ...args) => Module.UTF8ToString(wasm(name, ...args));
  const commands = { 1: () => toggleFullscreen(), 2: () => screenshot(), 5: () => toggleMute() };
  const modsOf = (e) => (e.ctrlKey ? 1 : 0) | (e.altKey ? 2 : 0) | (e.metaKey ? 4 : 0);
  const passKey = (e, down) => wasm('walk13_key', e.code, down ? 1 : 0, e.repeat ? 1 : 0, modsOf(e));
  let rebinding = null;   // the command the keys panel gives the next key to
  function onKeyDown(e) {
    if (ended) {
      if (e.code === 'Enter' || e.code === 'Space') location.reload();
      return;
    }
    startSound();
    if (e.target instanceof HTMLInputElement) return;
    if (rebinding) { e.preventDefault(); bindKey(e.code); return; }
    // Esc in fullscreen leaves fullscreen, as everywhere else; it does not
    // end the walk as well.
    if (e.code === 'Escape' && document.fullscreenElement) return;
    if (!running()) return;
    const r = passKey(e, true);
    if (r < 0) return;
    e.preventDefault();
    if (commands[r]) commands[r]();
  }
  function onKeyUp(e) {
    if (running() && passKey(e, false) >= 0) e.preventDefault();
  }
  function releaseAll() {
    if (running()) Module._walk13_release_all();
    for (const [id] of touches) touchControl(id, null);
  }
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('keyup', onKeyUp);
  window.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', () => { if (document.hidden) releaseAll(); });
  stage.addEventListener('pointerdown', () => { if (ended) location.reload(); else startSound(); });

  // Gamepads (the standard mapping), read at every animation frame; one
  // that is gone is said to be.
  const padsSeen = new Set();
  function pollPads() {
    requestAnimationFrame(pollPads);
    if (!running() || !navigator.getGamepads) return;
    const seen = new Set();
    for (const p of navigator.getGamepads()) {
      if (!p || !p.connected) continue;
      seen.add(p.index);
      p.buttons.forEach((b, i) => Module._walk13_pad_button(p.index, i, b.pressed ? 1 : 0, b.value));
      p.axes.forEach((v, i) => Module._walk13_pad_axis(p.index, i, v));
    }
    for (const i of padsSeen) if (!seen.has(i)) Module._walk13_pad_gone(i);
    padsSeen.clear();
    seen.forEach((i) => padsSeen.add(i));
  }
  requestAnimationFrame(pollPads);

  // On-screen controls: a touch that starts on a control holds its key
  // (data-key) until the finger lifts; a finger sliding along the arrows
  // goes from one to the next.
  const touches = new Map();   // pointerId -> the control held
  function touchControl(id, el) {
    const was = touches.get(id);
    if (was === el) return;
    if (was) {
      was.classList.remove('held');
      if (running()) wasm('walk13_control', was.dataset.key, 0);
      touches.delete(id);
    }
    if (el) {
      el.classList.add('held');
      if (running()) wasm('walk13_control', el.dataset.key, 1);
      touches.set(id, el);
    }
  }
  const touchBox = $('touch');
  for (const el of document.querySelectorAll('#touch [data-key]')) {
    el.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      startSound();
      touchControl(e.pointerId, el);
    });
  }
  document.addEventListener('pointermove', (e) => {
    const held = touches.get(e.pointerId);
    if (!held || !held.closest('#dpad')) return;
    const under = document.elementFromPoint(e.clientX, e.clientY);
    const next = under && under.closest('#dpad [data-key]');
    if (next) touchControl(e.pointerId, next);
  });
  for (const type of ['pointerup', 'pointercancel']) document.addEventListener(type, (e) => touchControl(e.pointerId, null));
  touchBox.addEventListener('contextmenu', (e) => e.preventDefault());

  // ---- the keys panel: the keys in force, the gamepad's, and keys of the
  // user's own, kept in this browser's storage
  const BINDINGS = 'walk13-bindings';
  function showKeys() {
    const table = window.Module && Module._walk13_keys_table ? Module.UTF8ToString(Module._walk13_keys_table()) : '';
    const keys = $('panel-keys'), pad = $('panel-pad');
    keys.textContent = '';
    pad.textContent = '';
    for (const line of table.split('\n').filter((l) => l)) {
      const f = line.split('\t');
      const tr = document.createElement('tr');
      const cell = (text, cls) => { const td = document.createElement('td'); td.textContent = text; if (cls) td.className = cls; tr.appendChild(td); return td; };
      if (f[0] === 'pad') {
        cell(f[1], 'k'); cell(f[2]); cell(f[3]);
        pad.appendChild(tr);
      } else {
        cell(f[2] || '(none)', 'k'); cell(f[1]);
        const b = document.createElement('button');
        b.textContent = rebinding === f[0] ? 'press a key...' : 'change';
        if (rebinding === f[0]) b.className = 'waiting';
        b.dataset.command = f[0];
        b.onclick = () => { rebinding = rebinding === f[0] ? null : f[0]; b.blur(); showKeys(); };
        cell('').appendChild(b);
        keys.appendChild(tr);
      }
    }
    $('panel').hidden = false;
  }
  function keepBindings() {
    const text = Module.UTF8ToString(Module._walk13_bindings());
    if (text) localStorage.setItem(BINDINGS, text); else localStorage.removeItem(BINDINGS);
  }
  function bindKey(code) {
    const command = rebinding;
    rebinding = null;
    if (code !== 'Escape') {
      const error = wasmText('walk13_bind', command, code);
      $('panel-note').textContent = error;
      if (!error) keepBindings();
    }
    showKeys();
  }
  $('showkeys').onclick = () => { if ($('panel').hidden) showKeys(); else $('panel').hidden = true; };
  $('panel-close').onclick = () => { rebinding = null; $('panel').hidden = true; };
  $('panel-defaults').onclick = () => {
    wasmText('walk13_set_bindings', '');
    keepBindings();
    showKeys();
  };

  // ---- the page's own commands
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    // on a touch screen the controls go fullscreen with the picture
    else (touchMode ? document.documentElement : stage).requestFullscreen().catch(() => {});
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
    const error = wasmText('walk13_screenshot', '/screenshot.png');
    if (error) { notice('screenshot not saved: ' + error); return; }
    const name = 'walk13-' + stamp() + '.png';
    download(name, Module.FS.readFile('/screenshot.png'), 'image/png');
    notice('screenshot saved to your downloads as ' + name);
  }
  function saveKeys() {
    const name = 'walk13-' + stamp() + '.keys';
    download(name, Module.UTF8ToString(Module._walk13_recording()), 'text/plain');
    notice('key script saved to your downloads as ' + name);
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
    if (params.get('sound-hash') === '1') args.push('--hash-sound');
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
        started = true;
        if (keysText !== null) {
          Module.FS.mkdir('/keys');
          Module.FS.writeFile(keysFile, keysText);
        }
        for (const [name, bytes] of own) Module.FS.writeFile('/data/' + name, bytes);
        const mine = localStorage.getItem(BINDINGS);
        if (mine) {
          const error = wasmText('walk13_set_bindings', mine);
          if (error) dataNote = 'your keys are not used: ' + error;
        }
        if (own.length) dataNote = 'data: ' + (note || 'your ' + own.map((o) => o[0]).join(', '));
        sessionStorage.removeItem('walk13-note');
        setTimeout(() => Module.callMain(args), 0);
      },
    };
    // the program and its data, counted in bytes as they come
    const loaded = { wasm: [0, 0], data: [0, 0] };
    const kb = (n) => Math.round(n / 1024).toLocaleString('en-US');
    const showLoad = () => {
      if (started) return;
      say(['wasm', 'data'].map((k) => k + ' ' + kb(loaded[k][0]) + (loaded[k][1] ? ' / ' + kb(loaded[k][1]) : '') + ' KB')
        .join(', ') + ' loaded');
    };
    Module.setStatus = (text) => {
      const m = /\((\d+)\/(\d+)\)/.exec(text || '');
      if (m) { loaded.data = [+m[1], +m[2]]; showLoad(); }
    };
    Module.instantiateWasm = (imports, receive) => {
      (async () => {
        const r = await fetch('walk13.wasm');
        if (!r.ok) throw new Error('walk13.wasm: HTTP ' + r.status);
        loaded.wasm[1] = +r.headers.get('Content-Length') || 0;
        const reader = r.body.getReader(), parts = [];
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          parts.push(value);
          loaded.wasm[0] += value.length;
          showLoad();
        }
        const bytes = new Uint8Array(loaded.wasm[0]);
        let at = 0;
        for (const part of parts) { bytes.set(part, at); at += part.length; }
        const result = await WebAssembly.instantiate(bytes, imports);
        receive(result.instance, result.module);
      })().catch((e) => say(lastError = 'walk13 cannot start: ' + e.message));
      return {};
    };
    showLoad();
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
    // the card's own samples made so far (before they are resampled for
    // the browser): their count at `rate` a second and, with sound-hash=1,
    // the SHA-256 of them as a WAV file holds them (else null); null before
    // the start and after the end
    cardSound() {
      const text = window.Module && Module._walk13_card_sound ? Module.UTF8ToString(Module._walk13_card_sound()) : '';
      const [samples, sha256] = text.split(' ');
      return sha256 ? { samples: Number(samples), rate: 49716, sha256: sha256 === '-' ? null : sha256 } : null;
    },
    // the loudest sample the audio graph has in its last 2,048
    soundLevel() {
      if (!audio.analyser) return 0;
      const data = new Float32Array(audio.analyser.fftSize);
      audio.analyser.getFloatTimeDomainData(data);
      return data.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
    },
  };
  // Opened as a file, the browser lets the page read none of its files.
  if (location.protocol === 'file:') {
    say('This page must be served, not opened as a file: run "bash scripts/web.sh" and open ' +
      'http://127.0.0.1:8013/ (or copy build-web/site/ to a web server).');
    return;
  }
  // Kept for offline use: the service worker holds the page's files.
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch((e) => console.warn('walk13: ' + e.message));
  start();
})();
