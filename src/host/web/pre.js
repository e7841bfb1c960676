// The page's side of the web host: the canvas, the keyboard, Web Audio and
// the program's directory in the browser's storage.
//
// Storage: /pilemax is an IDBFS folder. Before the program starts it is read
// back from IndexedDB; a page seen for the first time copies PILEMAX.DAT
// from the server into it (the options block is written into that file, so
// the stored copy is the one that counts from then on). After every file
// the program closes with writes, the folder is written back. When the
// browser's storage is blocked or full the game runs on from memory and the
// page says that scores and options will not be kept.

Module.pilemax = (function() {
  'use strict';
  var DIR = '/pilemax';
  var DATA = 'PILEMAX.DAT';
  var O_ACCMODE = 3;

  var el = function(id) { return document.getElementById(id); };
  var canvas = el('screen');
  var statusEl = el('status');
  var storageEl = el('storage');

  var state = {
    stdout: '',         // the program's standard output, as ASCII
    frames: 0,          // pictures drawn
    graphics: false,
    exitStatus: null,   // the program's exit status once it has ended
    storage: 'pending', // 'kept', 'not-kept'
    syncs: 0,           // completed write-backs
    syncing: false,
    audio: 'off',
  };

  function setStatus(text) { if (statusEl) statusEl.textContent = text; }
  function storageFailed(why) {
    if (state.storage === 'not-kept') return;
    state.storage = 'not-kept';
    var text = 'The browser\'s storage is ' + why +
               ': high scores and options will not be kept after this page is closed.';
    if (storageEl) { storageEl.textContent = text; storageEl.hidden = false; }
    console.warn('pilemax: ' + text);
  }

  // ---- storage -----------------------------------------------------------

  var persistent = false;
  var syncWanted = false;
  var syncTimer = null;
  var syncFailures = 0;

  function runSync() {
    syncTimer = null;
    if (!persistent) return;
    if (state.syncing) { syncWanted = true; return; }
    state.syncing = true;
    syncWanted = false;
    FS.syncfs(false, function(err) {
      state.syncing = false;
      if (err) {
        // A file renamed or removed while the write-back ran makes it fail
        // once; storage that refuses the writes fails again.
        if (++syncFailures >= 3) {
          persistent = false;
          storageFailed(err && err.name === 'QuotaExceededError' ? 'full' : 'not writable');
          return;
        }
        syncWanted = true;
      } else {
        syncFailures = 0;
        state.syncs++;
      }
      if (syncWanted) scheduleSync(err ? 100 : 0);
    });
  }

  function scheduleSync(delay) {
    if (!persistent) return;
    // Deferred to the program's next wait, so a file written and then
    // renamed in one go is written back in its final place.
    if (syncTimer === null) syncTimer = setTimeout(runSync, delay || 0);
  }

  function watchClosedFiles() {
    var close = FS.close;
    FS.close = function(stream) {
      var wrote = stream && typeof stream.path === 'string' && stream.path.indexOf(DIR + '/') === 0 &&
                  (stream.flags & O_ACCMODE) !== 0;
      var r = close.apply(this, arguments);
      if (wrote) scheduleSync(0);
      return r;
    };
  }

  function haveFile(path) {
    try { FS.stat(path); return true; } catch (e) { return false; }
  }

  function fetchData(done) {
    if (haveFile(DIR + '/' + DATA)) { done(); return; }
    fetch(DATA, {cache: 'no-cache'}).then(function(r) {
      if (!r.ok) throw new Error(r.status + ' ' + r.statusText);
      return r.arrayBuffer();
    }).then(function(buf) {
      FS.writeFile(DIR + '/' + DATA, new Uint8Array(buf));
      scheduleSync(0);
      done();
    }).catch(function(e) {
      // The program itself says what is missing.
      console.warn('pilemax: ' + DATA + ' could not be fetched (' + e.message + ')');
      done();
    });
  }

  function openStorage() {
    FS.mkdir(DIR);
    addRunDependency('pilemax-storage');
    var finish = function() {
      if (persistent && state.storage === 'pending') state.storage = 'kept';
      fetchData(function() { removeRunDependency('pilemax-storage'); });
    };
    try {
      FS.mount(IDBFS, {}, DIR);
    } catch (e) {
      storageFailed('not available');
      finish();
      return;
    }
    try {
      FS.syncfs(true, function(err) {
        if (err) {
          storageFailed('blocked');
        } else {
          persistent = true;
          watchClosedFiles();
        }
        finish();
      });
    } catch (e) {
      storageFailed('blocked');
      finish();
    }
  }

  // ---- picture -----------------------------------------------------------

  var src = document.createElement('canvas');  // the picture, one pixel each
  var srcCtx = src.getContext('2d');
  var mid = document.createElement('canvas');  // whole multiples of it
  var midCtx = mid.getContext('2d');
  var ctx = canvas ? canvas.getContext('2d', {alpha: false}) : null;
  var image = null;
  var disp = {w: 320, h: 240};  // the 4:3 size the picture is shown at
  var dirty = false;

  function frame(rgb, w, h, dw, dh) {
    if (!image || image.width !== w || image.height !== h) {
      image = srcCtx.createImageData(w, h);
      src.width = w;
      src.height = h;
    }
    var d = image.data, s = HEAPU8, n = w * h;
    for (var i = 0, j = rgb, k = 0; i < n; ++i, j += 3, k += 4) {
      d[k] = s[j];
      d[k + 1] = s[j + 1];
      d[k + 2] = s[j + 2];
      d[k + 3] = 255;
    }
    srcCtx.putImageData(image, 0, 0);
    disp.w = dw;
    disp.h = dh;
    state.frames++;
    if (!dirty) {
      dirty = true;
      requestAnimationFrame(present);
    }
  }

  // The largest whole multiple of the 4:3 size that fits the page, in
  // device pixels; the canvas is shown at exactly that size.
  function layout() {
    if (!canvas) return;
    var dpr = window.devicePixelRatio || 1;
    var box = canvas.parentElement.getBoundingClientRect();
    var availW = Math.max(1, Math.floor(box.width * dpr));
    var availH = Math.max(1, Math.floor((window.innerHeight - box.top - 8) * dpr));
    var k = Math.max(1, Math.min(Math.floor(availW / disp.w), Math.floor(availH / disp.h)));
    var w = disp.w * k, h = disp.h * k;
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      canvas.style.width = (w / dpr) + 'px';
      canvas.style.height = (h / dpr) + 'px';
    }
  }

  function present() {
    dirty = false;
    if (!ctx || !image) return;
    layout();
    var W = canvas.width, H = canvas.height, w = image.width, h = image.height;
    var kx = Math.ceil(W / w), ky = Math.ceil(H / h);
    if (w * kx === W && h * ky === H) {
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(src, 0, 0, W, H);
      return;
    }
    // Sharp scaling: whole multiples with square pixels first, then the
    // small rest (200 lines to 240) with filtering, so rows stay even.
    if (mid.width !== w * kx || mid.height !== h * ky) {
      mid.width = w * kx;
      mid.height = h * ky;
    }
    midCtx.imageSmoothingEnabled = false;
    midCtx.drawImage(src, 0, 0, mid.width, mid.height);
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'medium';
    ctx.drawImage(mid, 0, 0, W, H);
  }

  window.addEventListener('resize', function() {
    if (!dirty) { dirty = true; requestAnimationFrame(present); }
  });

  // ---- audio -------------------------------------------------------------

  // Played from a queue kept short. The machine hands over its sound once
  // per turn it gives the browser, up to 10 ms at a time plus the browser
  // timer's lateness, so playing starts when 16 ms are queued: with the
  // output's own buffer, about 30 ms from the machine to the speakers. When
  // the queue is full (the cap), a block is dropped, so the delay stays
  // short when the machine's clock runs a little ahead of the sound card's.
  var MAX_QUEUE_S = 0.040, START_QUEUE_S = 0.016;
  var actx = null, node = null, rate = 0;
  var processorSource = [
    'class PilemaxOut extends AudioWorkletProcessor {',
    '  constructor(o) { super(); var p = o.processorOptions;',
    '    this.q = []; this.head = 0; this.queued = 0; this.max = p.max; this.start = p.start;',
    '    this.playing = false;',
    '    this.port.onmessage = (e) => { var b = e.data; var n = b.length >> 1;',
    '      if (this.queued + n > this.max) return; this.q.push(b); this.queued += n; }; }',
    '  process(inputs, outputs) { var L = outputs[0][0], R = outputs[0][1] || L, n = L.length;',
    '    if (!this.playing && this.queued >= this.start) this.playing = true;',
    '    for (var i = 0; i < n; ++i) {',
    '      if (!this.playing || this.q.length === 0) { L[i] = 0; R[i] = 0; this.playing = false; continue; }',
    '      var b = this.q[0]; L[i] = b[this.head] / 32768; R[i] = b[this.head + 1] / 32768;',
    '      this.head += 2; this.queued--;',
    '      if (this.head >= b.length) { this.q.shift(); this.head = 0; } }',
    '    return true; } }',
    'registerProcessor("pilemax-out", PilemaxOut);'
  ].join('\n');

  // The queue of the older ScriptProcessorNode, for browsers without worklets.
  var fallback = {q: [], head: 0, queued: 0, playing: false};

  function openAudio() {
    var AC = window.AudioContext || window.webkitAudioContext;
    if (!AC) return;
    try {
      actx = new AC({latencyHint: 'interactive'});
    } catch (e) {
      return;
    }
    rate = actx.sampleRate | 0;
    actx.addEventListener('statechange', function() { updateStatus(); });
    var max = Math.round(rate * MAX_QUEUE_S), start = Math.round(rate * START_QUEUE_S);
    if (actx.audioWorklet && window.Blob && window.URL) {
      var url = URL.createObjectURL(new Blob([processorSource], {type: 'application/javascript'}));
      actx.audioWorklet.addModule(url).then(function() {
        node = new AudioWorkletNode(actx, 'pilemax-out', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
          processorOptions: {max: max, start: start}});
        node.connect(actx.destination);
        state.audio = 'worklet';
        updateStatus();
      }).catch(function(e) { console.warn('pilemax: no audio worklet (' + e.message + ')'); });
    } else if (actx.createScriptProcessor) {
      node = actx.createScriptProcessor(512, 0, 2);
      node.onaudioprocess = function(e) {
        var L = e.outputBuffer.getChannelData(0), R = e.outputBuffer.getChannelData(1), f = fallback;
        if (!f.playing && f.queued >= start) f.playing = true;
        for (var i = 0; i < L.length; ++i) {
          if (!f.playing || f.q.length === 0) { L[i] = R[i] = 0; f.playing = false; continue; }
          var b = f.q[0];
          L[i] = b[f.head] / 32768;
          R[i] = b[f.head + 1] / 32768;
          f.head += 2;
          f.queued--;
          if (f.head >= b.length) { f.q.shift(); f.head = 0; }
        }
      };
      fallback.max = max;
      node.connect(actx.destination);
      state.audio = 'script-processor';
      updateStatus();
    }
  }

  function audio(frames, count) {
    if (!node || !actx || actx.state !== 'running') return;
    var block = HEAP16.slice(frames >> 1, (frames >> 1) + count * 2);
    if (node.port) {
      node.port.postMessage(block, [block.buffer]);
    } else if (fallback.queued + count <= fallback.max) {
      fallback.q.push(block);
      fallback.queued += count;
    }
  }

  // Browsers start sound only after the person has pressed a key or clicked.
  function startAudio() {
    if (actx && actx.state !== 'running') actx.resume();
  }

  // The status line asks for a click or a key until the sound plays.
  var STATUS_ASK = 'Click the picture or press a key to hear the sound.';
  function updateStatus() {
    if (state.exitStatus !== null) {
      setStatus('PILEMAX has ended. Reload the page to play again.');
    } else if (!runtimeReady) {
      setStatus('Loading\u2026');
    } else if (actx && actx.state !== 'running') {
      setStatus(STATUS_ASK);
    } else {
      setStatus('');
    }
  }

  // ---- keyboard ----------------------------------------------------------

  var codeBuf = 0;
  function key(e, down) {
    startAudio();
    if (!runtimeReady || state.exitStatus !== null) return;
    var browserShortcut = e.ctrlKey && !e.altKey || e.metaKey;  // Ctrl+R, Ctrl+W, Ctrl+Shift+I ...
    if (e.repeat) {  // the emulated keyboard makes its own repeats
      if (!browserShortcut) e.preventDefault();
      return;
    }
    if (!codeBuf) codeBuf = _malloc(64);
    stringToUTF8(e.code || '', codeBuf, 64);
    var ours = _pilemax_web_key(codeBuf, down ? 1 : 0);
    // Arrows, Space, Backspace, Tab, F1, F5 ... are the game's while it has
    // the focus.
    if (ours && !browserShortcut) e.preventDefault();
  }

  var runtimeReady = false;
  if (canvas) {
    canvas.addEventListener('keydown', function(e) { key(e, true); });
    canvas.addEventListener('keyup', function(e) { key(e, false); });
    canvas.addEventListener('blur', function() { if (runtimeReady) _pilemax_web_focus_lost(); });
    canvas.addEventListener('mousedown', function() { startAudio(); canvas.focus(); });
    canvas.addEventListener('touchstart', function() { startAudio(); canvas.focus(); });
  }

  // ---- the program -------------------------------------------------------

  function stdout(data, n) {
    var s = '';
    for (var i = 0; i < n; ++i) {
      var c = HEAPU8[data + i];
      s += c === 10 || c === 13 || (c >= 32 && c < 127) ? String.fromCharCode(c) : '?';
    }
    state.stdout += s;
  }

  function notice(text) { console.log('pilemax: ' + text); }

  function exited(status) {
    state.exitStatus = status;
    updateStatus();
    scheduleSync(0);
  }

  openAudio();

  return {
    state: state,
    audioRate: function() { return rate; },
    frame: frame,
    mode: function(graphics) { state.graphics = graphics; },
    audio: audio,
    stdout: stdout,
    notice: notice,
    exited: exited,
    openStorage: openStorage,
    started: function() {
      runtimeReady = true;
      updateStatus();
      if (canvas) canvas.focus();
    },
    // The picture as drawn, one pixel each (for tests and screenshots).
    picture: function() {
      if (!image) return null;
      return {width: image.width, height: image.height, data: srcCtx.getImageData(0, 0, image.width, image.height).data};
    },
    syncNow: function() { scheduleSync(0); },
    // Retraces scanned out and turns given to the browser (for the measure).
    counts: function() { return {retraces: _pilemax_web_retraces(), sleeps: _pilemax_web_sleeps()}; },
  };
})();

Module.preRun = (Module.preRun || []).concat([function() { Module.pilemax.openStorage(); }]);
Module.onRuntimeInitialized = function() { Module.pilemax.started(); };
